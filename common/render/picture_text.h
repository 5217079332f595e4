#pragma once

// Drawing helpers shared by the renderer's files; not part of its interface.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>

namespace ostiv {

inline constexpr QRgb kGray = qRgb(128, 128, 128);
inline constexpr QRgb kSilver = qRgb(192, 192, 192);
inline constexpr QRgb kRed = qRgb(255, 0, 0);
inline constexpr QRgb kGreen = qRgb(0, 128, 0);
inline constexpr QRgb kBlue = qRgb(0, 0, 255);

inline constexpr int kRingFontPoints = 10;
// The time diagram and the frequency chart.
inline constexpr int kChartFontPoints = 8;

// Font sizes are points on a 96 dpi screen, where the pictures were laid out; the pixel size is
// fixed so that every picture comes out the same whatever screen (if any) the process has.
inline QFont PictureFont(int points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize((points * 96 + 36) / 72);
    return font;
}

// Nearest integer, halves to the even one, whatever the floating-point rounding mode. Values far
// outside any picture are held at a bound the rasteriser still clips exactly (no overflow), and
// a value that is not a number lands on 0.
inline int RoundToPixel(double v)
{
    constexpr double kLimit = 1 << 22;
    if (!(v > -kLimit))
        return std::isnan(v) ? 0 : -static_cast<int>(kLimit);
    if (v > kLimit)
        return static_cast<int>(kLimit);
    const double lower = std::floor(v);
    const double rest = v - lower;
    double r = lower;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(lower, 2.0) != 0))
        r = lower + 1;
    return static_cast<int>(r);
}

inline int TextWidth(const QPainter& painter, const QString& text)
{
    return painter.fontMetrics().horizontalAdvance(text);
}

inline int TextHeight(const QPainter& painter)
{
    return painter.fontMetrics().height();
}

// Writes text with the top-left corner of its cell at (x, y), in the pen's colour, without
// filling the background.
inline void TextOut(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

} // namespace ostiv
