#include "render/ostiv_graphics.h"

#include "analysis/data_list.h"
#include "render/number_format.h"
#include "render/picture_text.h"
#include "render/raster.h"

#include <QPainter>
#include <QPolygon>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace ostiv {

QString TempFolder()
{
    for (const char* name : {"TMP", "TMPDIR"}) {
        const QString folder = qEnvironmentVariable(name);
        if (!folder.isEmpty())
            return folder;
    }
    return QStringLiteral("/tmp");
}

TOstivGraphics::TOstivGraphics(TDataList& list)
    : m_list(list), m_separator(SystemDecimalSeparator())
{
}

void TOstivGraphics::SetZoom(int zoom)
{
    if (zoom >= kMinZoom && zoom <= kMaxZoom)
        m_zoom = zoom;
}

void TOstivGraphics::StartCentering()
{
    m_centeringCount = 0;
    m_offsetX = m_offsetY = 0;
    m_centering = true;
}

void TOstivGraphics::AddCenterSample(double x, double y)
{
    if (!m_centering)
        return;
    if (m_centeringCount == kCenterSamples) {
        m_offsetX /= kCenterSamples;
        m_offsetY /= kCenterSamples;
        m_centeringCount = 0;
        m_centering = false;
        return;
    }
    m_offsetX += x;
    m_offsetY += y;
    ++m_centeringCount;
}

QPoint TOstivGraphics::ToPixel(QSize size, double xMm, double yMm) const
{
    const double w = size.width();
    const double h = size.height();
    // While a new centre is collected the old one no longer holds and the new one is not known.
    if (!m_centering) {
        xMm -= m_offsetX * kPlateHalfWidthMm;
        yMm -= m_offsetY * kPlateHalfWidthMm;
    }
    return {size.width() / 2 + RoundToPixel(w * m_zoom * xMm / kPictureWidthMm),
            size.height() / 2 - RoundToPixel(h * m_zoom * yMm / kPictureWidthMm)};
}

QPoint TOstivGraphics::PointerOffset(QSize area, double x, double y) const
{
    if (!m_centering) {
        x -= m_offsetX;
        y -= m_offsetY;
    }
    constexpr double kPlateWidthMm = 2 * kPlateHalfWidthMm;
    return {RoundToPixel(m_zoom * x * 0.5 * area.width() * kPlateWidthMm / kPictureWidthMm),
            -RoundToPixel(m_zoom * y * 0.5 * area.height() * kPlateWidthMm / kPictureWidthMm)};
}

void TOstivGraphics::DrawPlateImage(QImage& bitmap, const QImage& plate) const
{
    if (bitmap.isNull())
        return;
    bitmap.fill(Qt::white);
    if (plate.isNull())
        return;
    const double w = bitmap.width();
    const double h = bitmap.height();
    const int left = RoundToPixel((w - w * m_zoom) / 2);
    const int top = RoundToPixel((h - h * m_zoom) / 2);
    const int right = RoundToPixel(w * m_zoom + left);
    const int bottom = RoundToPixel(h * m_zoom + top);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(left, top, right - left, bottom - top), plate);
}

void TOstivGraphics::DrawRings(QImage& bitmap) const
{
    if (bitmap.isNull())
        return;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int a = w / 10;
    const int cx = w / 2;
    const int cy = h / 2;

    QPainter painter(&bitmap);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(kGray));
    painter.setFont(PictureFont(kRingFontPoints));
    // A ring's box (l, t)-(r, b) holds its pixels up to r - 1 and b - 1, so the outer ring
    // touches all four edges of the picture.
    for (int i = 0; i <= 4; ++i) {
        // In a picture much wider than high the inner boxes turn over; they are drawn the
        // right way round, and not at all when they have no width or height.
        const int l = std::min(i * a, w - i * a);
        const int r = std::max(i * a, w - i * a);
        const int t = std::min(i * a, h - i * a);
        const int b = std::max(i * a, h - i * a);
        if (r > l && b > t)
            painter.drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    }

    for (int i = 1; i <= 5; ++i) {
        const QString label = RingLabel(i);
        const int tw = TextWidth(painter, label);
        const int th = TextHeight(painter);
        TextOut(painter, cx - tw / 2, cy - i * a, label);
        TextOut(painter, cx - tw / 2, cy + i * a - th, label);
        TextOut(painter, cx + i * a - tw, cy - th / 2, label);
        TextOut(painter, cx - i * a + 2, cy - th / 2, label);
    }
}

QString TOstivGraphics::RingLabel(int ring) const
{
    return FormatFixedHalfAway(ring * kPictureWidthMm / 10 / m_zoom, 3, 1, m_separator);
}

void TOstivGraphics::DrawTrace(QImage& bitmap) const
{
    const auto& samples = m_list.Samples();
    if (samples.size() < 2 || bitmap.isNull())
        return;
    TRaster::Prepare(bitmap);
    const QSize size = bitmap.size();
    // Consecutive samples on one pixel add nothing to the picture; leaving them out keeps the
    // live frame fast with a long recording at a small zoom.
    QPolygon path;
    path.reserve(static_cast<qsizetype>(samples.size()));
    for (const PlatformSample& s : samples) {
        const QPoint q = ToPixel(size, s.X_mm, s.Y_mm);
        if (path.isEmpty() || path.constLast() != q)
            path.append(q);
    }
    // All samples on one pixel: a line of no length, which shows nothing.
    if (path.size() < 2)
        return;
    TRaster(bitmap, kRed).Polyline(path.constData(), path.size());
}

void TOstivGraphics::DrawSweptArea(QImage& bitmap) const
{
    const auto& samples = m_list.Samples();
    if (samples.size() < 3 || bitmap.isNull())
        return;
    TRaster::Prepare(bitmap);
    const QSize size = bitmap.size();
    double sumX = 0;
    double sumY = 0;
    for (const PlatformSample& s : samples) {
        sumX += s.X_mm;
        sumY += s.Y_mm;
    }
    const double n = static_cast<double>(samples.size());
    const QPoint m = ToPixel(size, sumX / n, sumY / n);

    // Each triangle is filled and outlined in the same colour. Consecutive triangles share the
    // edge from the mean point, so each edge is drawn once; a triangle whose two path corners
    // fall on one pixel has no area and only that shared edge.
    TRaster raster(bitmap, kSilver);
    QPoint b = ToPixel(size, samples[0].X_mm, samples[0].Y_mm);
    raster.Line(m, b);
    for (size_t i = 1; i < samples.size(); ++i) {
        const QPoint q = ToPixel(size, samples[i].X_mm, samples[i].Y_mm);
        if (q == b)
            continue;
        raster.FillTriangle(m, b, q);
        raster.Line(b, q);
        raster.Line(q, m);
        b = q;
    }
}

void TOstivGraphics::DrawPointer(QImage& target, const QImage& pointer, int dx, int dy) const
{
    if (target.isNull() || pointer.isNull())
        return;
    // The pointer's colours where it is not pure white, the target elsewhere: what masking the
    // target with the pointer's white (AND) and adding the pointer on black (OR) gives.
    QImage sprite = pointer.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < sprite.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(sprite.scanLine(y));
        for (int x = 0; x < sprite.width(); ++x) {
            const QRgb rgb = line[x] & 0x00ffffffu;
            line[x] = rgb == 0x00ffffffu ? 0u : (0xff000000u | rgb);
        }
    }
    const int left = dx + target.width() / 2 - pointer.width() / 2;
    const int top = dy + target.height() / 2 - pointer.height() / 2;
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(left, top, sprite);
}

} // namespace ostiv
