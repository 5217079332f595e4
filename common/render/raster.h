#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

namespace ostiv {

// Aliased lines and triangles written straight into a 32-bit image in one opaque colour.
//
// Every pixel is decided by integer arithmetic on the pixel positions, so the same figure gives
// the same pixels whatever direction it is drawn in, clipped or not, and a brute-force
// reference can check it exactly:
// - a line from a to b covers, for each step along its longer axis (both ends included), the
//   pixel nearest to the exact line on the other axis, halves rounded toward +x or +y;
// - a filled triangle covers every pixel whose position lies inside it or on its edges.
// It is the renderer's workhorse for the trace, the swept area and the diagram curves, where a
// long recording means tens of thousands of segments per picture.
class TRaster
{
public:
    // The image must be Format_RGB32, Format_ARGB32 or Format_ARGB32_Premultiplied (see
    // Prepare); it must stay alive and unpainted by others while the raster is in use.
    TRaster(QImage& image, QRgb colour);

    // Turns an image of any other format into Format_RGB32, keeping its pixels.
    static void Prepare(QImage& image);

    void SetColour(QRgb colour) { m_colour = 0xff000000u | colour; }
    void Plot(int x, int y)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            Row(y)[x] = m_colour;
    }
    void Line(QPoint a, QPoint b);
    // Lines through consecutive points.
    void Polyline(const QPoint* points, qsizetype count);
    void FillTriangle(QPoint a, QPoint b, QPoint c);

private:
    QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(m_bits + y * m_stride); }
    void Span(int y, int x0, int x1);

    uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    QRgb m_colour;
};

} // namespace ostiv
