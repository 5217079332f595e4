#pragma once

#include "render/raster.h"

#include <QPoint>
#include <QPolygon>
#include <algorithm>

namespace ostiv {

// A curve of the time diagram through points whose x never falls. Thousands of samples share
// one column; between its first and last point the path only runs up and down that column, so
// the column is kept as first, lowest, highest and last point: the same pixels.
class TColumnCurve
{
public:
    void Add(QPoint p)
    {
        if (m_open && p.x() == m_first.x()) {
            m_low = std::min(m_low, p.y());
            m_high = std::max(m_high, p.y());
            m_last = p;
            return;
        }
        Close();
        m_first = m_last = p;
        m_low = m_high = p.y();
        m_open = true;
    }
    // Draws the curve; a single point (one sample) is a line of no length and draws nothing.
    void Draw(TRaster& raster)
    {
        Close();
        if (m_path.size() >= 2)
            raster.Polyline(m_path.constData(), m_path.size());
    }

private:
    void Close()
    {
        if (!m_open)
            return;
        for (const QPoint q :
             {m_first, QPoint(m_first.x(), m_low), QPoint(m_first.x(), m_high), m_last})
            if (m_path.isEmpty() || m_path.constLast() != q)
                m_path.append(q);
        m_open = false;
    }

    QPolygon m_path;
    QPoint m_first, m_last;
    int m_low = 0, m_high = 0;
    bool m_open = false;
};

} // namespace ostiv
