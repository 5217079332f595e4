#pragma once

#include <string>

namespace ostiv {

// The program's float-to-text form: the shortest general form with at most 15 significant
// digits, fixed notation from 0.0001 up to 15 integer digits and otherwise mantissa and
// exponent ("1E-7", "1.5E20"), no thousands separators, the given decimal separator.
// Not-a-number and the infinities read "NAN", "INF" and "-INF".
std::string FormatGeneral15(double value, char decimalSeparator);

// The same number as Ruby source text: always a point, whatever the locale; the non-finite
// values as Float::NAN and (-)Float::INFINITY, so the text always parses.
std::string RubyNumber(double value);

// The decimal separator of the user's regional settings.
char LocaleDecimalPoint();

} // namespace ostiv
