#include "render/number_format.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace ostiv {

QString FormatFixedHalfAway(double value, int width, int precision, const QString& separator)
{
    if (!std::isfinite(value))
        return QString::fromLatin1(std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
    precision = std::clamp(precision, 0, 20);

    // Sixty decimals hold the exact binary value far enough to see a true tie at any precision
    // we use; the rounding is then done on the decimal digits.
    constexpr int kExactDigits = 60;
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, kExactDigits);
    std::string digits(buffer, result.ptr);
    const size_t point = digits.find('.');
    std::string integer = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1, static_cast<size_t>(precision));
    if (digits[point + 1 + static_cast<size_t>(precision)] >= '5') {
        // Carry through the fraction, then the integer part.
        int i = precision - 1;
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

    QString text;
    if (value < 0 && !zero)
        text += QLatin1Char('-');
    text += QString::fromLatin1(integer);
    if (precision > 0) {
        text += separator;
        text += QString::fromLatin1(fraction);
    }
    if (text.size() < width)
        text = QString(width - text.size(), QLatin1Char(' ')) + text;
    return text;
}

QString SystemDecimalSeparator()
{
    return QLocale::system().decimalPoint();
}

} // namespace ostiv
