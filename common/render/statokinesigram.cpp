// The statokinesigram of TOstivGraphics: the sway drawn at its own scale for summaries.

#include "analysis/data_list.h"
#include "render/number_format.h"
#include "render/ostiv_graphics.h"
#include "render/picture_text.h"

#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace ostiv {

namespace {

// The view's half-widths in mm; the last one holds the whole plate.
constexpr std::array<double, 8> kHalfWidths{1, 2, 5, 10, 20, 50, 100, 200};

// Margins around the square plot: room for the direction names and, below, the scale bar and
// the legend.
constexpr int kMarginSide = 44;
constexpr int kMarginTop = 24;
constexpr int kMarginBottom = 64;

struct TMean
{
    double x = 0;
    double y = 0;
    int count = 0;
};

TMean RangeMean(const TDataList& list)
{
    const TDataList::TRange r = list.EvaluatedRange();
    const auto& samples = list.Samples();
    TMean m;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        m.x += samples[static_cast<size_t>(i)].X_mm;
        m.y += samples[static_cast<size_t>(i)].Y_mm;
    }
    m.count = r.Count;
    if (m.count > 0) {
        m.x /= m.count;
        m.y /= m.count;
    }
    return m;
}

// The text of a length in mm: whole millimetres without decimals, else one decimal.
QString MmText(double mm, const QString& separator)
{
    const bool whole = std::fabs(mm - std::round(mm)) < 1e-9;
    return FormatFixedHalfAway(mm, 0, whole ? 0 : 1, separator) + QStringLiteral(" mm");
}

} // namespace

double TOstivGraphics::StatokinesigramHalfWidth() const
{
    const TMean m = RangeMean(m_list);
    const TDataList::TRange r = m_list.EvaluatedRange();
    const auto& samples = m_list.Samples();
    double largest = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const PlatformSample& s = samples[static_cast<size_t>(i)];
        largest = std::max({largest, std::fabs(s.X_mm - m.x), std::fabs(s.Y_mm - m.y)});
    }
    for (const double h : kHalfWidths) {
        if (largest <= h)
            return h;
    }
    return kHalfWidths.back();
}

void TOstivGraphics::DrawStatokinesigram(QImage& bitmap) const
{
    if (bitmap.isNull())
        return;
    bitmap.fill(Qt::white);
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int side = std::max(1, std::min(w - 2 * kMarginSide, h - kMarginTop - kMarginBottom));
    const QRect plot((w - side) / 2, kMarginTop, side, side);
    const double half = StatokinesigramHalfWidth();
    const double pxPerMm = side / (2 * half);
    const TMean mean = RangeMean(m_list);
    const QPointF centre = QRectF(plot).center();
    const auto toPoint = [&](double xMm, double yMm) {
        return QPointF(centre.x() + (xMm - mean.x) * pxPerMm,
                       centre.y() - (yMm - mean.y) * pxPerMm);
    };

    QPainter p(&bitmap);
    p.setFont(PictureFont(kRingFontPoints));
    // Grid every tenth of the width, the axes through the mean a little darker.
    p.setPen(QPen(QColor(kSilver), 1));
    for (int i = 1; i < 10; ++i) {
        const double at = plot.left() + side * i / 10.0;
        const double down = plot.top() + side * i / 10.0;
        p.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
        p.drawLine(QPointF(plot.left(), down), QPointF(plot.right(), down));
    }
    p.setPen(QPen(QColor(kGray), 1));
    p.drawLine(QPointF(centre.x(), plot.top()), QPointF(centre.x(), plot.bottom()));
    p.drawLine(QPointF(plot.left(), centre.y()), QPointF(plot.right(), centre.y()));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);

    // The directions as the person stands: front up, right to the right.
    p.setPen(Qt::black);
    const int th = TextHeight(p);
    const auto centred = [&](const QString& t, double x, int top) {
        TextOut(p, RoundToPixel(x - TextWidth(p, t) / 2.0), top, t);
    };
    centred(QStringLiteral("vorn"), centre.x(), plot.top() - th - 2);
    centred(QStringLiteral("hinten"), centre.x(), plot.bottom() + 3);
    TextOut(p, plot.left() - TextWidth(p, QStringLiteral("links")) - 4,
            RoundToPixel(centre.y() - th / 2.0), QStringLiteral("links"));
    TextOut(p, plot.right() + 4, RoundToPixel(centre.y() - th / 2.0), QStringLiteral("rechts"));

    const TDataList::TRange r = m_list.EvaluatedRange();
    if (r.Count < 2) {
        centred(QStringLiteral("Keine Messwerte"), centre.x(), RoundToPixel(centre.y() - th));
    } else {
        const auto& samples = m_list.Samples();
        QPainterPath path(toPoint(samples[static_cast<size_t>(r.Lower)].X_mm,
                                  samples[static_cast<size_t>(r.Lower)].Y_mm));
        for (int32_t i = r.Lower + 1; i <= r.Upper; ++i) {
            const PlatformSample& s = samples[static_cast<size_t>(i)];
            path.lineTo(toPoint(s.X_mm, s.Y_mm));
        }
        p.setPen(QPen(QColor(kRed), 1));
        p.drawPath(path);
        // The mean as a small black cross.
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(centre + QPointF(-5, 0), centre + QPointF(5, 0));
        p.drawLine(centre + QPointF(0, -5), centre + QPointF(0, 5));
    }

    // The scale bar: a fifth of the width (two grid squares), with its length.
    const double barMm = 2 * half / 5;
    const int barTop = plot.bottom() + th + 10;
    const QPointF a(plot.left(), barTop + 4);
    const QPointF b(plot.left() + barMm * pxPerMm, barTop + 4);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(a, b);
    p.drawLine(a + QPointF(0, -4), a + QPointF(0, 4));
    p.drawLine(b + QPointF(0, -4), b + QPointF(0, 4));
    p.setPen(Qt::black);
    TextOut(p, RoundToPixel(b.x()) + 8, barTop + 4 - th / 2, MmText(barMm, m_separator));
    p.setPen(QColor(kGray));
    TextOut(p, plot.left(), barTop + th,
            QStringLiteral("Ausschnitt ±%1 um den Mittelpunkt, Gitter %2, ungefiltert")
                .arg(MmText(half, m_separator), MmText(half / 5, m_separator)));
}

} // namespace ostiv
