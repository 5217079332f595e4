#include "render/raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace ostiv {

namespace {

// Floor of n / d for d > 0.
int64_t FloorDiv(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// Exact position of an edge (ya < yb) on the rows from ya on, kept as floor and remainder:
// at row y, x = x0 + (y - ya) · dx / dy = floor + rem / dy with 0 <= rem < dy.
class TEdgeWalk
{
public:
    TEdgeWalk(QPoint a, QPoint b, int row)
        : m_dx(int64_t(b.x()) - a.x()), m_dy(int64_t(b.y()) - a.y())
    {
        m_step = FloorDiv(m_dx, m_dy);
        m_stepRem = m_dx - m_step * m_dy;
        const int64_t n = (int64_t(row) - a.y()) * m_dx;
        const int64_t q = FloorDiv(n, m_dy);
        m_floor = a.x() + q;
        m_rem = n - q * m_dy;
    }
    int64_t Floor() const { return m_floor; }
    int64_t Ceil() const { return m_floor + (m_rem > 0 ? 1 : 0); }
    void Next()
    {
        m_floor += m_step;
        m_rem += m_stepRem;
        if (m_rem >= m_dy) {
            ++m_floor;
            m_rem -= m_dy;
        }
    }

private:
    int64_t m_dx, m_dy, m_step, m_stepRem, m_floor, m_rem;
};

} // namespace

TRaster::TRaster(QImage& image, QRgb colour)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
      m_height(image.height()), m_colour(0xff000000u | colour)
{
}

void TRaster::Prepare(QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return;
    default:
        image.convertTo(QImage::Format_RGB32);
    }
}

void TRaster::Span(int y, int x0, int x1)
{
    if (y < 0 || y >= m_height)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_width - 1);
    if (x0 > x1)
        return;
    std::fill(Row(y) + x0, Row(y) + x1 + 1, m_colour);
}

void TRaster::Line(QPoint a, QPoint b)
{
    int64_t dx = int64_t(b.x()) - a.x();
    int64_t dy = int64_t(b.y()) - a.y();
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    // Walk along the longer axis from its lower end; u is that axis, v the other one.
    int64_t u0 = xMajor ? a.x() : a.y();
    int64_t v0 = xMajor ? a.y() : a.x();
    int64_t du = xMajor ? dx : dy;
    int64_t dv = xMajor ? dy : dx;
    if (du < 0) {
        u0 += du;
        v0 += dv;
        du = -du;
        dv = -dv;
    }
    if (du == 0) {
        Plot(a.x(), a.y());
        return;
    }
    const int64_t uLimit = xMajor ? m_width : m_height;
    const int64_t vLimit = xMajor ? m_height : m_width;
    const int64_t first = std::max<int64_t>(u0, 0);
    const int64_t last = std::min<int64_t>(u0 + du, uLimit - 1);
    if (first > last)
        return;
    // v = v0 + floor(((u - u0) · 2dv + du) / 2du), i.e. the exact v rounded half up; kept as
    // v and a remainder 0 <= rem < 2du while u steps by one.
    const int64_t den = 2 * du;
    const int64_t n = (first - u0) * 2 * dv + du;
    const int64_t q = FloorDiv(n, den);
    int64_t v = v0 + q;
    int64_t rem = n - q * den;
    const int64_t remStep = 2 * dv;
    for (int64_t u = first;; ++u) {
        if (v >= 0 && v < vLimit) {
            if (xMajor)
                Row(int(v))[u] = m_colour;
            else
                Row(int(u))[v] = m_colour;
        }
        if (u == last)
            break;
        // |dv| <= du, so v moves by at most one per step.
        rem += remStep;
        if (rem >= den) {
            ++v;
            rem -= den;
        } else if (rem < 0) {
            --v;
            rem += den;
        }
    }
}

void TRaster::Polyline(const QPoint* points, qsizetype count)
{
    if (count == 1)
        Plot(points[0].x(), points[0].y());
    for (qsizetype i = 1; i < count; ++i)
        Line(points[i - 1], points[i]);
}

void TRaster::FillTriangle(QPoint a, QPoint b, QPoint c)
{
    // Sort by row: a on top, c at the bottom.
    if (b.y() < a.y())
        std::swap(a, b);
    if (c.y() < b.y())
        std::swap(b, c);
    if (b.y() < a.y())
        std::swap(a, b);
    const int64_t area = (int64_t(b.x()) - a.x()) * (int64_t(c.y()) - a.y()) -
                         (int64_t(c.x()) - a.x()) * (int64_t(b.y()) - a.y());
    // A triangle without area covers only the points of its edges, which lines draw.
    if (area == 0)
        return;

    const int top = std::max(a.y(), 0);
    const int bottom = std::min(c.y(), m_height - 1);
    if (top > bottom)
        return;
    // The long edge a-c crosses every row; a-b the upper rows, b-c the lower ones. An edge
    // lying on a row adds both its ends.
    TEdgeWalk longEdge(a, c, top);
    const bool upperFlat = a.y() == b.y();
    const bool lowerFlat = b.y() == c.y();
    TEdgeWalk upper = upperFlat ? longEdge : TEdgeWalk(a, b, std::min(top, b.y()));
    TEdgeWalk lower = lowerFlat ? longEdge : TEdgeWalk(b, c, std::max(top, b.y()));
    for (int y = top; y <= bottom; ++y) {
        int64_t left = longEdge.Ceil();
        int64_t right = longEdge.Floor();
        auto take = [&](int64_t lo, int64_t hi) {
            left = std::min(left, lo);
            right = std::max(right, hi);
        };
        if (y <= b.y()) {
            if (upperFlat)
                take(std::min(a.x(), b.x()), std::max(a.x(), b.x()));
            else
                take(upper.Ceil(), upper.Floor());
        }
        if (y >= b.y()) {
            if (lowerFlat)
                take(std::min(b.x(), c.x()), std::max(b.x(), c.x()));
            else
                take(lower.Ceil(), lower.Floor());
        }
        Span(y, int(std::clamp<int64_t>(left, -1, m_width)),
             int(std::clamp<int64_t>(right, -1, m_width)));
        longEdge.Next();
        if (y < b.y() && !upperFlat)
            upper.Next();
        if (y >= b.y() && !lowerFlat)
            lower.Next();
    }
}

} // namespace ostiv
