#pragma once

#include <string>
#include <string_view>

namespace ostiv {

// Numbers as fixed-point text, one function per rounding rule.

// What people read, on screen, in pictures and in the CSV files: the exact binary value rounded
// to the nearest, an exact tie away from zero (1.125 with two decimals reads "1.13", -22.25 with
// one "-22.3"). "Half" is judged on the value the double holds, not on a shorter decimal that
// prints the same: 1.005 is stored as 1.00499999999999989… and reads "1.00", as it does in every
// program that rounds the stored number. A value that rounds to zero shows no minus sign;
// not-a-number and the infinities read "nan", "inf" and "-inf". `separator` replaces the point.
std::string FormatFixedHalfAway(double value, int decimals, std::string_view separator);

// printf's "%.<decimals>f" as the C locale writes it, whatever the process's locale, with
// `separator` for the point: the exact binary value rounded to the nearest, exact ties to the
// even digit (0.125 with two decimals reads "0.12"). A negative value that rounds to zero keeps
// its minus sign ("-0.00"); not-a-number and the infinities read "nan" ("-nan" with the sign
// bit set), "inf" and "-inf". What the console and the value stream send (their clients parse
// printf's numbers).
std::string FormatFixedHalfEven(double value, int decimals, char separator);

} // namespace ostiv
