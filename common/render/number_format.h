#pragma once

#include <QString>

namespace ostiv {

// Text of a number as people read it in pictures: like printf's "%<width>.<precision>f", but with
// the given decimal separator and independent of the process's C locale (QGuiApplication sets it
// from the environment). Unlike printf (FormatFixedHalfEven), exact ties round away from zero, as
// in the CSV files (the same rule: FormatFixedHalfAway of store/decimal_text.h)
// (22.25 with one decimal reads 22.3), and a value that rounds to zero never shows a minus sign.
// Shorter texts are padded with spaces on the left to width.
QString FormatFixedHalfAway(double value, int width, int precision, const QString& separator);

// The decimal separator of the user's locale ("," in a German session).
QString SystemDecimalSeparator();

} // namespace ostiv
