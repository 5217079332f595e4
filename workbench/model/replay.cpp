#include "workbench/model/replay.h"

#include "analysis/data_list.h"
#include "render/number_format.h"
#include "render/ostiv_graphics.h"
#include "render/picture_text.h"
#include "render/raster.h"
#include "script/ruby_graphics.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace ostiv {

namespace {

constexpr QRgb kTraceInRange = qRgb(255, 0, 0);
constexpr QRgb kTraceExcluded = qRgb(255, 170, 170);
constexpr QRgb kArea = qRgb(192, 192, 192);
constexpr QRgb kPositionBarZone = qRgb(221, 221, 221);
constexpr int kCoordinatesFontPoints = 10;

} // namespace

// Nearest integer, halves to the even one; for the bounded pixel positions of the frame, where
// it runs once per sample.
int TReplay::Nearest(double v)
{
    double f = std::floor(v + 0.5);
    if (f - v == 0.5 && std::fmod(f, 2.0) != 0)
        f -= 1;
    return static_cast<int>(f);
}

namespace {

} // namespace

TReplay::TReplay(TEvaluationModel& model, TPluginHost* plugins, const QImage& background,
                 const QImage& pointer)
    : m_model(model), m_plugins(plugins),
      m_renderer(std::make_unique<TOstivGraphics>(model.ReplayList())),
      m_background(background.convertToFormat(QImage::Format_RGB32)),
      m_pointer(pointer.convertToFormat(QImage::Format_RGB32)),
      m_separator(SystemDecimalSeparator())
{
    m_box = m_background.isNull() ? QSize(512, 512) : m_background.size();
    m_frame = QImage(m_box, QImage::Format_RGB32);
    m_frame.fill(Qt::white);
    m_layer = QImage(m_frame.size(), QImage::Format_RGB32);
    m_layer.fill(Qt::white);
}

TReplay::~TReplay() = default;

const TDataList& TReplay::List() const
{
    return m_model.ReplayList();
}

const TMessung* TReplay::Measurement() const
{
    return m_model.CurrentMeasurement();
}

int TReplay::SliderMaximum() const
{
    return std::max(List().Count() - 1, 0);
}

void TReplay::Notify()
{
    if (changed)
        changed();
}

// --- Commands --------------------------------------------------------------------------------

void TReplay::SelectionChanged()
{
    // A new list may reuse the old one's storage and length: the cached positions are stale.
    m_pointsKey = TPointsKey{};
    m_playing = false;
    m_index = 0;
    m_time = 0;
    m_slider = 0;
    m_sample = PlatformSample{};
    if (const TMessung* m = Measurement()) {
        m_zoom = std::clamp(m->Zoom, kMinZoom, kMaxZoom);
        m_layerDirty = true;
        SetRubyGraphicsViewZoom(m_zoom);
        // A measurement without raw rows has no sample 0 to show.
        if (List().Count() > 0)
            m_sample = List().Samples().front();
    } else {
        m_shown = QImage();
    }
    Notify();
}

void TReplay::SetPlaying(bool playing)
{
    m_playing = playing;
    Notify();
}

void TReplay::ShowSample(int32_t index)
{
    m_index = index;
    m_sample = List().Samples()[static_cast<size_t>(index)];
}

void TReplay::Tick(int elapsedMs)
{
    if (!m_playing)
        return;
    const int32_t count = List().Count();
    if (m_index < count) {
        // At speed 100 the clock runs in real time; at speed 1 a 50 ms step is half a
        // millisecond, which rounds to 0: the replay stands still.
        m_time += RoundToPixel(static_cast<double>(m_speed) * elapsedMs / 100.0);
        const auto& samples = List().Samples();
        while (m_index < count && samples[static_cast<size_t>(m_index)].Timestamp < m_time)
            ++m_index;
        if (m_index < count) {
            m_slider = m_index;
            ShowSample(m_index);
            DrawFrame();
        } else {
            Notify(); // the end was passed: nothing is drawn until the next tick
        }
        return;
    }
    // The end was passed in an earlier tick: back to the first sample.
    m_playing = false;
    m_index = 0;
    m_time = 0;
    if (count > 0)
        m_sample = List().Samples().front();
    const bool sliderMoves = m_slider != 0;
    m_slider = 0;
    if (sliderMoves)
        SetSliderPosition(0);
    else
        Notify();
}

void TReplay::SetSliderPosition(int position)
{
    if (m_playing)
        return; // the timer owns the position while it runs
    const int32_t count = List().Count();
    if (count == 0)
        return;
    m_slider = std::clamp(position, 0, count - 1);
    ShowSample(m_slider);
    m_time = m_sample.Timestamp;
    DrawFrame();
    Notify();
}

void TReplay::JumpTo(int32_t index)
{
    const int32_t count = List().Count();
    if (count == 0)
        return;
    m_index = std::clamp(index, 0, count - 1);
    if (m_playing) {
        // The clock stays; the next tick goes on from here.
        m_slider = m_index;
        Notify();
        return;
    }
    SetSliderPosition(m_index);
}

void TReplay::SetZoom(int zoom)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    m_layerDirty = true;
    SetRubyGraphicsViewZoom(m_zoom);
    RedrawUnlessPlaying();
}

void TReplay::SetSpeed(int speed)
{
    m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    Notify();
}

void TReplay::SetShowMarker(bool on)
{
    if (m_showMarker == on)
        return; // a box set to what it shows is not clicked
    m_showMarker = on;
    RedrawUnlessPlaying();
}

void TReplay::SetShowTrace(bool on)
{
    if (m_showTrace == on)
        return; // a box set to what it shows is not clicked
    m_showTrace = on;
    RedrawUnlessPlaying();
}

void TReplay::SetShowArea(bool on)
{
    if (m_showArea == on)
        return; // a box set to what it shows is not clicked
    m_showArea = on;
    RedrawUnlessPlaying();
}

void TReplay::RedrawUnlessPlaying()
{
    // A plug-in may switch a box from inside its paint hook: the change shows in the next frame
    // instead of starting a frame inside this one.
    if (!m_playing && !m_drawing)
        DrawFrame();
    Notify();
}

void TReplay::SetBoxSize(QSize box)
{
    if (box.width() < 1 || box.height() < 1 || box == m_box)
        return;
    m_box = box;
    RedrawUnlessPlaying();
}

// --- Geometry --------------------------------------------------------------------------------

QRect TReplay::BoxGeometry(QSize area)
{
    const int pw = area.width();
    const int ph = area.height();
    if (ph < pw) {
        const int size = std::max(ph - 16, 0);
        return {(pw - size) / 2, 8, size, size};
    }
    const int size = std::max(pw - 16, 0);
    return {8, (ph - size) / 2, size, size};
}

TReplay::TMapping TReplay::Mapping() const
{
    const TMessung* m = Measurement();
    const double devX = m ? m->Deviation_X : 0.0;
    const double devY = m ? m->Deviation_Y : 0.0;
    const int w = m_frame.width();
    const int h = m_frame.height();
    TMapping map;
    // Formed as integers first, as the picture's geometry is defined.
    map.wz = static_cast<double>(w * m_zoom);
    map.hz = static_cast<double>(h * m_zoom);
    map.x0 = w / 2 - RoundToPixel(map.wz * devX * 0.5 * kPlateSpanMm / kFrameWidthMm);
    map.y0 =
        h / 2 + RoundToPixel(m_zoom * devY * 0.5 * m_box.height() * kPlateSpanMm / kFrameWidthMm);
    return map;
}

QPoint TReplay::TMapping::operator()(double xMm, double yMm) const
{
    return {x0 + Nearest(wz * xMm / kFrameWidthMm), y0 - Nearest(hz * yMm / kFrameWidthMm)};
}

QPoint TReplay::MapPoint(double xMm, double yMm) const
{
    return Mapping()(xMm, yMm);
}

const std::vector<QPoint>& TReplay::MappedSamples()
{
    const auto& samples = List().Samples();
    const TMapping map = Mapping();
    const TPointsKey key{samples.data(), samples.size(), map.wz, map.hz, map.x0, map.y0};
    if (!(key == m_pointsKey)) {
        m_points.resize(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            m_points[i] = map(samples[i].X_mm, samples[i].Y_mm);
        m_pointsKey = key;
    }
    return m_points;
}

QPoint TReplay::MarkerOffset() const
{
    const TMessung* m = Measurement();
    const double devX = m ? m->Deviation_X : 0.0;
    const double devY = m ? m->Deviation_Y : 0.0;
    const double scale = m_zoom * 0.5 * kPlateSpanMm / kFrameWidthMm;
    return {RoundToPixel((m_sample.X - devX) * scale * m_box.width()),
            -RoundToPixel((m_sample.Y - devY) * scale * m_box.height())};
}

// --- Texts -----------------------------------------------------------------------------------

QString TReplay::TimeText() const
{
    return QStringLiteral("Zeit: ") + QString::number(m_time) + QStringLiteral(" ms");
}

QString TReplay::SpeedHint() const
{
    return FormatFixedHalfAway(m_speed / 100.0, 2, 2, m_separator) + QStringLiteral("-fach");
}

QString TReplay::CoordinatesText() const
{
    return QStringLiteral("(") + FormatFixedHalfAway(m_sample.X_mm, 2, 2, m_separator) +
           QStringLiteral("; ") + FormatFixedHalfAway(m_sample.Y_mm, 2, 2, m_separator) +
           QStringLiteral(")");
}

QString TReplay::RingLabel(int ring) const
{
    m_renderer->SetZoom(m_zoom);
    m_renderer->SetDecimalSeparator(m_separator);
    return m_renderer->RingLabel(ring);
}

// --- Frame -----------------------------------------------------------------------------------

void TReplay::RebuildLayer()
{
    m_frame = QImage(m_box, QImage::Format_RGB32);
    m_layer = QImage(m_box, QImage::Format_RGB32);
    m_renderer->SetZoom(m_zoom);
    m_renderer->SetDecimalSeparator(m_separator);
    // The picture centred and z times the frame's size, then the rings over it.
    m_renderer->DrawPlateImage(m_layer, m_background);
    m_renderer->DrawRings(m_layer);
    m_layerDirty = false;
}

void TReplay::DrawFrame()
{
    if (Measurement() == nullptr)
        return;
    const QPoint offset = MarkerOffset();
    if (m_layerDirty || m_layer.size() != m_box)
        RebuildLayer();
    m_frame = m_layer;
    m_frame.detach();
    if (m_showArea)
        DrawArea();
    if (m_showTrace)
        DrawTrace();
    if (m_plugins != nullptr && m_plugins->Ready()) {
        // The plug-ins draw on the frame through Graphics.
        m_drawing = true;
        try {
            m_plugins->Paint(m_time);
        } catch (...) {
            m_drawing = false;
            throw;
        }
        m_drawing = false;
    }
    // Without samples there is no position to mark: the plate and its rings only.
    const bool haveSample = List().Count() > 0;
    if (m_showMarker && haveSample && !m_pointer.isNull()) {
        const int left = m_frame.width() / 2 + offset.x() - m_pointer.width() / 2;
        const int top = m_frame.height() / 2 + offset.y() - m_pointer.height() / 2;
        // Each pixel combined by AND: white in the marker leaves the frame, dark darkens it.
        const int x0 = std::max(left, 0);
        const int x1 = std::min(left + m_pointer.width(), m_frame.width());
        for (int y = std::max(top, 0); y < std::min(top + m_pointer.height(), m_frame.height());
             ++y) {
            auto* dst = reinterpret_cast<QRgb*>(m_frame.scanLine(y));
            const auto* src = reinterpret_cast<const QRgb*>(m_pointer.constScanLine(y - top));
            for (int x = x0; x < x1; ++x)
                dst[x] = 0xff000000u | (dst[x] & src[x - left]);
        }
    }
    if (haveSample) {
        QPainter painter(&m_frame);
        painter.setFont(PictureFont(kCoordinatesFontPoints));
        painter.setPen(QColor(kGray));
        TextOut(painter, 4, 4, CoordinatesText());
    }
    m_shown = m_frame;
    Notify();
}

void TReplay::DrawTrace()
{
    const TDataList& list = List();
    const int32_t count = list.Count();
    if (count < 2)
        return;
    const std::vector<QPoint>& points = MappedSamples();
    const int32_t lower = list.LowerBound();
    const int32_t upper = list.UpperBound();
    const int32_t last = std::min(m_index, count - 1);
    TRaster raster(m_frame, kTraceInRange);
    QPoint prev = points[0];
    for (int32_t i = 0; i <= last; ++i) {
        const QPoint q = points[static_cast<size_t>(i)];
        // A segment ending on the pixel it starts from adds nothing.
        if (q == prev)
            continue;
        raster.SetColour(lower <= i && i <= upper ? kTraceInRange : kTraceExcluded);
        raster.Line(prev, q);
        prev = q;
    }
}

void TReplay::DrawArea()
{
    const TDataList& list = List();
    const auto& samples = list.Samples();
    const int32_t count = list.Count();
    if (count < 3)
        return;
    const TDataList::TRange range = list.EvaluatedRange();
    if (range.Count == 0)
        return;
    double sumX = 0;
    double sumY = 0;
    for (int32_t i = range.Lower; i <= range.Upper; ++i) {
        sumX += samples[static_cast<size_t>(i)].X_mm;
        sumY += samples[static_cast<size_t>(i)].Y_mm;
    }
    // Divided by the samples summed: with only one end of the range set RangeCount would count
    // the whole recording and move the centre off the range.
    const QPoint c = Mapping()(sumX / range.Count, sumY / range.Count);
    const std::vector<QPoint>& points = MappedSamples();
    // The fan: for i from 1 on, the triangle of the centre, the previous point and point i,
    // where i lies in the range; the previous point of i = 1 is the range's first.
    const int32_t first = std::max(range.Lower, 1);
    const int32_t last = std::min({m_index, range.Upper, count - 1});
    if (first > last)
        return;
    const auto previous = [&](int32_t i) {
        return points[static_cast<size_t>(i == 1 ? range.Lower : i - 1)];
    };
    int64_t reach = 0;
    for (int32_t i = first - 1; i <= last; ++i) {
        const QPoint d = points[static_cast<size_t>(i)] - c;
        reach = std::max<int64_t>(reach, int64_t{d.x()} * d.x() + int64_t{d.y()} * d.y());
    }
    if (reach <= int64_t{kExactAreaRadius} * kExactAreaRadius) {
        // A small fan: each triangle filled and outlined in one colour. Consecutive triangles
        // share the edge to the centre, so each edge is drawn once.
        TRaster raster(m_frame, kArea);
        bool started = false;
        for (int32_t i = first; i <= last; ++i) {
            const QPoint prev = previous(i);
            const QPoint p = points[static_cast<size_t>(i)];
            if (p == prev)
                continue;
            if (!started)
                raster.Line(c, prev);
            started = true;
            raster.FillTriangle(c, prev, p);
            raster.Line(prev, p);
            raster.Line(p, c);
        }
        return;
    }
    FillFan(c, first, last, previous);
}

void TReplay::FillFan(QPoint c, int32_t first, int32_t last,
                      const std::function<QPoint(int32_t)>& previous)
{
    // A long recording at a high zoom overlays tens of thousands of large triangles; filling
    // each would cost their summed area many times over. All of them contain the centre, so
    // their union is star-shaped around it: along each ray from the centre it reaches as far as
    // the farthest triangle edge that ray meets. That outline is found for enough rays that
    // neighbouring rays are at most a pixel apart where they leave the frame, and filled once.
    const std::vector<QPoint>& points = MappedSamples();
    const double cx = c.x();
    const double cy = c.y();
    double clip = 0;
    for (const QPointF corner :
         {QPointF(0, 0), QPointF(m_frame.width(), 0), QPointF(0, m_frame.height()),
          QPointF(m_frame.width(), m_frame.height())})
        clip = std::max(clip, std::hypot(corner.x() - cx, corner.y() - cy));
    const int rays = std::clamp(static_cast<int>(std::ceil(2 * M_PI * clip)) + 1, 64, 1 << 15);
    if (static_cast<int>(m_rayCos.size()) != rays) {
        m_rayCos.resize(static_cast<size_t>(rays));
        m_raySin.resize(static_cast<size_t>(rays));
        for (int k = 0; k < rays; ++k) {
            m_rayCos[static_cast<size_t>(k)] = std::cos(2 * M_PI * k / rays);
            m_raySin[static_cast<size_t>(k)] = std::sin(2 * M_PI * k / rays);
        }
    }
    std::vector<double> reach(static_cast<size_t>(rays), 0.0);
    const double perRadian = rays / (2 * M_PI);
    const auto rayOf = [&](double x, double y) { return std::atan2(y, x) * perRadian; };

    double prevRay = 0;
    QPoint prevPoint(INT_MIN, INT_MIN);
    for (int32_t i = first; i <= last; ++i) {
        const QPoint pa = previous(i);
        const QPoint pb = points[static_cast<size_t>(i)];
        double ax = pa.x() - cx, ay = pa.y() - cy;
        double bx = pb.x() - cx, by = pb.y() - cy;
        const double cross = ax * by - ay * bx;
        double ta = pa == prevPoint ? prevRay : rayOf(ax, ay);
        double tb = rayOf(bx, by);
        prevPoint = pb;
        prevRay = tb;
        if (cross == 0)
            continue; // no area: the centre and both points on one line
        if (cross < 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            std::swap(ta, tb);
        }
        if (tb < ta)
            tb += rays;
        const double dx = bx - ax;
        const double dy = by - ay;
        const double num = ax * dy - ay * dx;
        const double far = std::max(std::hypot(ax, ay), std::hypot(bx, by));
        // Each wedge also takes the ray just outside either edge. The triangles' edges are
        // part of them: pixels on an edge that no ray runs inside would otherwise be lost, and
        // a ray along an edge shared by two triangles could slip between them by a rounding of
        // the angles. Neighbouring rays are at most a pixel apart, so this widens the outline
        // by less than a pixel.
        const int k1 = static_cast<int>(std::floor(tb)) + 1;
        for (int k = static_cast<int>(std::ceil(ta)) - 1; k <= k1; ++k) {
            const size_t kk = static_cast<size_t>(((k % rays) + rays) % rays);
            const double den = m_rayCos[kk] * dy - m_raySin[kk] * dx;
            // The ray meets the far edge at num / den from the centre.
            const double r = den != 0 ? std::clamp(num / den, 0.0, far) : far;
            reach[kk] = std::max(reach[kk], r);
        }
    }
    QPolygonF outline;
    outline.reserve(rays);
    for (int k = 0; k < rays; ++k) {
        const double r = reach[static_cast<size_t>(k)];
        // Pixel centres lie half a pixel in from the positions the triangles are drawn to.
        outline.append(QPointF(cx + 0.5 + r * m_rayCos[static_cast<size_t>(k)],
                               cy + 0.5 + r * m_raySin[static_cast<size_t>(k)]));
    }
    QPainter painter(&m_frame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kArea));
    painter.drawPolygon(outline, Qt::WindingFill);
}

void TReplay::DrawPositionBar(QImage& bar) const
{
    if (bar.isNull())
        return;
    bar.fill(Qt::white);
    const int32_t count = List().Count();
    if (Measurement() == nullptr || count == 0)
        return;
    const int64_t bw = bar.width();
    QPainter painter(&bar);
    const int32_t lower = List().LowerBound();
    const int32_t upper = List().UpperBound();
    if (lower > 0) {
        const int x = static_cast<int>(lower * bw / count);
        painter.fillRect(QRect(0, 0, x, bar.height()), QColor(kPositionBarZone));
    }
    if (upper < count - 1) {
        const int x = static_cast<int>(upper * bw / count);
        painter.fillRect(QRect(x, 0, static_cast<int>(bw) - 1 - x, bar.height()),
                         QColor(kPositionBarZone));
    }
}

} // namespace ostiv
