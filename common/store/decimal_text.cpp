#include "store/decimal_text.h"

#include <algorithm>
#include <charconv>

namespace ostiv {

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
