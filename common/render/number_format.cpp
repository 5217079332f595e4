#include "render/number_format.h"

#include "store/decimal_text.h"

#include <QLocale>
#include <string>

namespace ostiv {

QString FormatFixedHalfAway(double value, int width, int precision, const QString& separator)
{
    // One rule for every number people read: the CSV files round with the same function.
    const std::string text = ostiv::FormatFixedHalfAway(value, precision, "\x01");
    QString out = QString::fromStdString(text);
    out.replace(QLatin1Char('\x01'), separator);
    if (out.size() < width)
        out = QString(width - out.size(), QLatin1Char(' ')) + out;
    return out;
}

QString SystemDecimalSeparator()
{
    return QLocale::system().decimalPoint();
}

} // namespace ostiv
