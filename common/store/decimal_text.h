#pragma once

#include <string>

namespace ostiv {

// Numbers as fixed-point text, one function per rounding rule. (The pictures round exact ties
// away from zero: FormatFixedHalfAway in the renderer; scripts read the general form of
// FormatGeneral15.)

// printf's "%.<decimals>f" as the C locale writes it, whatever the process's locale, with
// `separator` for the point: the exact binary value rounded to the nearest, exact ties to the
// even digit (0.125 with two decimals reads "0.12"). A negative value that rounds to zero keeps
// its minus sign ("-0.00"); not-a-number and the infinities read "nan" ("-nan" with the sign
// bit set), "inf" and "-inf".
std::string FormatFixedHalfEven(double value, int decimals, char separator);

} // namespace ostiv
