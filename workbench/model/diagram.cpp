#include "workbench/model/diagram.h"

#include "analysis/data_list.h"
#include "render/number_format.h"
#include "render/picture_text.h"
#include "render/time_chart.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/replay.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>

namespace ostiv {

namespace {

constexpr QRgb kExcludedZone = qRgb(238, 238, 238);

} // namespace

TDiagram::TDiagram(TEvaluationModel& model, TReplay& replay)
    : m_model(model), m_replay(replay), m_separator(SystemDecimalSeparator())
{
}

void TDiagram::Paint(QSize area)
{
    if (m_model.CurrentMeasurement() == nullptr || area.width() < 1 || area.height() < 1)
        return;
    if (m_image.size() != area)
        m_image = QImage(area, QImage::Format_RGB32);
    DrawDiagram();
    if (m_model.ReplayList().Count() > 0)
        DrawCursor();
}

void TDiagram::DrawDiagram()
{
    const TDataList& list = m_model.ReplayList();
    const auto& samples = list.Samples();
    const int32_t count = list.Count();
    const int w = m_image.width();
    const int h = m_image.height();
    const int64_t oldMargin = m_margin;

    QPainter painter;
    BeginChart(m_image, painter);

    // Excluded zones with the margin the previous paint left.
    if (count > 0) {
        const QColor zone(kExcludedZone);
        const int32_t lower = list.LowerBound();
        const int32_t upper = list.UpperBound();
        if (lower > 0) {
            const int x = static_cast<int>((w - oldMargin) * lower / count + oldMargin);
            painter.fillRect(
                QRect(static_cast<int>(oldMargin), 0, x - static_cast<int>(oldMargin), h), zone);
        }
        if (upper < count - 1) {
            const int x = static_cast<int>((w - oldMargin) * upper / count + oldMargin);
            painter.fillRect(QRect(x, 0, w - 1 - x, h), zone);
        }
    }

    // The largest amplitude of the range in millimetres sets the scale.
    const double a = std::max({list.MaxAbsX(), list.MaxAbsY(), list.MaxR()});
    const QString unit = QStringLiteral(" cm");
    const QString lowerLabel = FormatFixedHalfAway(-a / 10, 2, 2, m_separator) + unit;
    const QString upperLabel = FormatFixedHalfAway(a / 10, 2, 2, m_separator) + unit;
    const QString zero = QStringLiteral("0 cm");
    const int labelWidth = TextWidth(painter, lowerLabel);
    const int h0 = TextHeight(painter);
    painter.setPen(Qt::black);
    TextOut(painter, labelWidth - TextWidth(painter, upperLabel), 0, upperLabel);
    TextOut(painter, labelWidth - TextWidth(painter, zero), h / 2 - h0 / 2, zero);
    TextOut(painter, 0, h - h0, lowerLabel);
    m_margin = labelWidth + 2;
    const int m = m_margin;

    painter.drawLine(m, 0, m, h);
    painter.drawLine(m, h / 2, w - 1, h / 2);

    // Each tick names the time of the samples drawn under it, counted from the recording's first
    // sample: the curves span the whole recording whatever the range, and stored stamps need
    // not start at 0.
    const std::array<double, 10> ticks = TickSeconds();
    const int step = (w - m) / 10;
    for (int i = 1; i <= 10; ++i) {
        const int x = i * step + m;
        painter.drawLine(x, h / 2 - 3, x, h / 2 + 3);
        const QString label =
            FormatFixedHalfAway(ticks[static_cast<size_t>(i - 1)], 1, 1, m_separator);
        TextOut(painter, x - TextWidth(painter, label) / 2, h / 2 + 6, label);
    }
    const QString timeUnit = QStringLiteral("t in s");
    TextOut(painter, w - TextWidth(painter, timeUnit), h / 2 + h0 + 6, timeUnit);
    painter.end();

    // A recording that never leaves the centre (A = 0) lies on the zero line.
    DrawTimeCurves(m_image, samples, m, a);

    painter.begin(&m_image);
    painter.setFont(PictureFont(kChartFontPoints));
    DrawTimeLegend(painter, labelWidth + 10, h - h0, {kLegendX, kLegendY, kLegendR});
}

double TDiagram::SecondsAt(double index) const
{
    const auto& samples = m_model.ReplayList().Samples();
    const size_t count = samples.size();
    if (count < 2 || !(index > 0))
        return 0;
    // Between two samples the time goes on evenly; past the last one at the last interval.
    const size_t k = std::min(static_cast<size_t>(index), count - 2);
    const double t0 = samples.front().Timestamp;
    const double a = samples[k].Timestamp;
    const double b = samples[k + 1].Timestamp;
    return (a + (b - a) * (index - static_cast<double>(k)) - t0) / 1000.0;
}

std::array<double, 10> TDiagram::TickSeconds() const
{
    std::array<double, 10> seconds{};
    const int w = m_image.width();
    const int m = m_margin;
    const int32_t count = m_model.ReplayList().Count();
    if (w - m <= 0 || count == 0)
        return seconds;
    // A curve point of sample i lies at x = i × (W − m) / Count + m; a tick at x_i =
    // i × ((W − m) div 10) + m therefore lies over sample (x_i − m) × Count / (W − m).
    const int step = (w - m) / 10;
    for (int i = 1; i <= 10; ++i)
        seconds[static_cast<size_t>(i - 1)] =
            SecondsAt(static_cast<double>(i) * step * count / (w - m));
    return seconds;
}

void TDiagram::DrawCursor()
{
    const TDataList& list = m_model.ReplayList();
    const int32_t count = list.Count();
    const int32_t index = std::clamp(m_replay.ReplayIndex(), 0, count - 1);
    const int w = m_image.width();
    const int h = m_image.height();
    const int64_t m = m_margin;
    const int xc = static_cast<int>((w - m) * index / count + m);
    const PlatformSample& s = list.Samples()[static_cast<size_t>(index)];

    QPainter painter(&m_image);
    painter.setFont(PictureFont(kChartFontPoints));
    painter.setPen(Qt::black);
    painter.drawLine(xc, 0, xc, h);
    const int th = TextHeight(painter);
    const int x = m_margin + 8;
    const auto number = [&](double v) { return FormatFixedHalfAway(v, 0, 2, m_separator); };
    // Counted from the first sample, like the axis below it.
    TextOut(painter, x, 0,
            QStringLiteral("Zeit : ") + FormatFixedHalfAway(SecondsAt(index), 2, 2, m_separator) +
                QStringLiteral(" s"));
    painter.setPen(QColor(kRed));
    TextOut(painter, x, th, QStringLiteral("x : ") + number(s.X_mm) + QStringLiteral(" mm"));
    painter.setPen(QColor(kGreen));
    TextOut(painter, x, 2 * th, QStringLiteral("y : ") + number(s.Y_mm) + QStringLiteral(" mm"));
    painter.setPen(QColor(kBlue));
    TextOut(painter, x, 3 * th, QStringLiteral("r : ") + number(s.R_mm) + QStringLiteral(" mm"));
}

bool TDiagram::Position(int x, int areaWidth)
{
    const int32_t count = m_model.ReplayList().Count();
    if (m_model.CurrentMeasurement() == nullptr || count == 0)
        return false;
    if (!(m_margin < x && x < areaWidth))
        return false;
    const int64_t index = int64_t{count} * (x - m_margin) / (areaWidth - m_margin);
    m_replay.JumpTo(static_cast<int32_t>(index));
    return true;
}

} // namespace ostiv
