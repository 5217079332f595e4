#include "store/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostiv {

std::string FormatFixedHalfAway(double value, int decimals, std::string_view separator)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    decimals = std::clamp(decimals, 0, 20);

    // Sixty decimals hold the exact binary value far enough to see a true tie at any precision
    // we use; the rounding is then done on the decimal digits.
    constexpr int kExactDigits = 60;
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, kExactDigits);
    const std::string digits(buffer, result.ptr);
    const size_t point = digits.find('.');
    std::string integer = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, static_cast<size_t>(decimals));
    if (digits[point + 1 + static_cast<size_t>(decimals)] >= '5') {
        // Carry through the fraction, then the integer part.
        int i = decimals - 1;
        for (; i >= 0; --i) {
            if (fraction[static_cast<size_t>(i)] != '9') {
                ++fraction[static_cast<size_t>(i)];
                break;
            }
            fraction[static_cast<size_t>(i)] = '0';
        }
        if (i < 0) {
            int j = static_cast<int>(integer.size()) - 1;
            for (; j >= 0; --j) {
                if (integer[static_cast<size_t>(j)] != '9') {
                    ++integer[static_cast<size_t>(j)];
                    break;
                }
                integer[static_cast<size_t>(j)] = '0';
            }
            if (j < 0)
                integer.insert(integer.begin(), '1');
        }
    }
    const bool zero = integer.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    std::string text;
    if (value < 0 && !zero)
        text.push_back('-');
    text += integer;
    if (decimals > 0) {
        text += separator;
        text += fraction;
    }
    return text;
}

std::string FormatFixedHalfEven(double value, int decimals, char separator)
{
    // std::to_chars with a precision is printf's "%.*f" in the C locale; 400 characters hold
    // the largest double with the most decimals any caller asks for.
    char buffer[400];
    decimals = std::clamp(decimals, 0, 60);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    if (const size_t point = text.find('.'); point != std::string::npos)
        text[point] = separator;
    return text;
}

} // namespace ostiv
