// The time diagram and the frequency chart of TOstivGraphics.

#include "analysis/data_list.h"
#include "render/number_format.h"
#include "render/ostiv_graphics.h"
#include "render/picture_text.h"
#include "render/raster.h"
#include "render/time_chart.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace ostiv {

void TOstivGraphics::DrawTimeDiagram(QImage& bitmap) const
{
    QPainter painter;
    if (!BeginChart(bitmap, painter))
        return;
    const int w = bitmap.width();
    const int h = bitmap.height();

    // The vertical scale is the largest radius of the clip range, in centimetres. Adding 0
    // turns -0 into 0, so an empty list reads "0,00 cm" at both ends.
    const double r = m_list.MaxR();
    const QString unit = QStringLiteral(" cm");
    const QString lower = FormatFixedHalfAway(-r / 10 + 0.0, 2, 2, m_separator) + unit;
    const QString upper = FormatFixedHalfAway(r / 10, 2, 2, m_separator) + unit;
    const QString zero = QStringLiteral("0 cm");
    const int wl = TextWidth(painter, lower);
    const int th = TextHeight(painter);
    TextOut(painter, wl - TextWidth(painter, upper), 0, upper);
    TextOut(painter, wl - TextWidth(painter, zero), h / 2 - th / 2, zero);
    TextOut(painter, 0, h - th, lower);

    const int g = wl + 2;
    painter.drawLine(g, 0, g, h);
    painter.drawLine(g, h / 2, w - 1, h / 2);

    const int step = (w - g) / 10;
    for (int i = 1; i <= 10; ++i) {
        const int x = step * i + g;
        painter.drawLine(x, h / 2 - 3, x, h / 2 + 3);
        // Centred on its tick; the last one is moved left so that it is not cut off.
        const QString label = TimeTickLabel(i);
        const int tw = TextWidth(painter, label);
        TextOut(painter, std::min(x - tw / 2, w - tw), h / 2 + 6, label);
    }
    const QString timeUnit = QStringLiteral("t in s");
    TextOut(painter, w - TextWidth(painter, timeUnit), h / 2 + th + 6, timeUnit);

    painter.end();

    // A list whose largest radius is 0 has every curve on the axis.
    DrawTimeCurves(bitmap, m_list.Samples(), g, r);

    painter.begin(&bitmap);
    painter.setFont(PictureFont(kChartFontPoints));
    DrawTimeLegend(painter, wl + 10, h - th, {"Medial-Lateral", "Anterior-Posterior", "Radius"});
}

QString TOstivGraphics::TimeTickLabel(int tick) const
{
    // Ten ticks over the time of the clip range's last sample. An upper bound beyond the list
    // (a stored range longer than the stored samples) is read as the last sample.
    const int count = m_list.Count();
    double lastMs = 0;
    if (count > 0)
        lastMs = m_list.Samples()[static_cast<size_t>(std::min(m_list.UpperBound(), count - 1))]
                     .Timestamp;
    return FormatFixedHalfAway(lastMs / 10000 * tick, 1, 1, m_separator);
}

void TOstivGraphics::DrawSpectrum(QImage& bitmap) const
{
    QPainter painter;
    if (!BeginChart(bitmap, painter))
        return;
    const int w = bitmap.width();
    const int h = bitmap.height();

    const int w0 = TextWidth(painter, QStringLiteral("0"));
    const int w1 = TextWidth(painter, QStringLiteral("1"));
    const int th = TextHeight(painter);
    int base = h - 2 * th - 1;
    TextOut(painter, w0 - w1, 0, QStringLiteral("1"));
    TextOut(painter, w0 - w1, base - th, QStringLiteral("0"));
    const QString unit = QStringLiteral("f in Hz");
    TextOut(painter, w - TextWidth(painter, unit), h - th, unit);

    base -= 4;
    const int x0 = w0 + 2;
    painter.drawLine(x0, 0, x0, base);
    painter.drawLine(x0, base, w - 1, base);

    // Without a spectrum (a recording list, fewer than two samples in the range, a range of no
    // duration) there is no frequency scale: the chart keeps its axes and ticks only.
    const double binWidth = m_list.BinWidth();
    const double maxFrequency = m_list.MaxFrequency();
    const bool haveSpectrum = !m_list.Spectrum().empty() && std::isfinite(binWidth) &&
                              binWidth > 0 && std::isfinite(maxFrequency) && maxFrequency > 0;

    // Column c shows binWidth · q^c, so the first column is the lowest frequency above the
    // constant term and the axis reaches the maximum frequency one column before its end.
    const int columns = w - x0;
    double q = 1;
    if (haveSpectrum && columns > 2) {
        q = std::exp(std::log(maxFrequency / binWidth) / (columns - 2));
        if (q == 0)
            q = 1;
    }

    const int tickEvery = (columns - 1) / 5;
    if (tickEvery > 0) {
        double f = binWidth;
        for (int c = 0; c < columns; ++c, f *= q) {
            if (c % tickEvery != 0)
                continue;
            painter.drawLine(x0 + c, base + 2, x0 + c, base - 2);
            if (!haveSpectrum)
                continue;
            const QString label = FormatFixedHalfAway(f, 2, 4, m_separator);
            const int tw = TextWidth(painter, label);
            int left = x0 + c - tw / 2;
            if (left < x0)
                left = x0;
            if (left + tw > w)
                left = w - tw;
            TextOut(painter, left, base + 4, label);
        }
    }

    painter.end();
    if (!haveSpectrum || columns < 1)
        return;
    QPolygon curve;
    curve.reserve(columns + 1);
    curve.append({x0, base});
    double f = binWidth;
    for (int c = 0; c < columns; ++c, f *= q)
        curve.append({x0 + c, base - RoundToPixel(m_list.SpectrumAt(f) * base)});
    TRaster(bitmap, qRgb(0, 0, 0)).Polyline(curve.constData(), curve.size());
}

} // namespace ostiv
