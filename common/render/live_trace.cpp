#include "render/live_trace.h"

#include "analysis/data_list.h"
#include "render/ostiv_graphics.h"
#include "render/picture_text.h"
#include "render/raster.h"

#include <cstring>

namespace ostiv {

namespace {

// The fields the trace is drawn from; a sample that differs in them is another sample.
bool SameForTheTrace(const PlatformSample& a, const PlatformSample& b)
{
    return a.Timestamp == b.Timestamp && a.X_mm == b.X_mm && a.Y_mm == b.Y_mm;
}

} // namespace

bool TLiveTrace::StillValid(const QImage& background) const
{
    if (!m_valid || background.cacheKey() != m_backgroundKey || background.size() != m_size ||
        m_graphics.Zoom() != m_zoom || m_graphics.Centering() != m_centering)
        return false;
    // While a centre is collected the offsets grow but are not applied.
    if (!m_centering &&
        (m_graphics.CenterOffsetX() != m_offsetX || m_graphics.CenterOffsetY() != m_offsetY))
        return false;
    const auto& samples = m_graphics.List().Samples();
    if (samples.size() < m_drawn)
        return false;
    return m_drawn == 0 || (SameForTheTrace(samples.front(), m_first) &&
                            SameForTheTrace(samples[m_drawn - 1], m_lastDrawn));
}

void TLiveTrace::Rebuild(const QImage& background)
{
    // A deep copy of its own: drawing into it must never reach the caller's background.
    m_layer = background.format() == QImage::Format_RGB32
                  ? background.copy()
                  : background.convertToFormat(QImage::Format_RGB32);
    m_backgroundKey = background.cacheKey();
    m_size = background.size();
    m_zoom = m_graphics.Zoom();
    m_centering = m_graphics.Centering();
    m_offsetX = m_graphics.CenterOffsetX();
    m_offsetY = m_graphics.CenterOffsetY();
    m_drawn = 0;
    m_havePixel = false;
    m_valid = true;
    ++m_rebuilds;
}

void TLiveTrace::Extend()
{
    const auto& samples = m_graphics.List().Samples();
    if (samples.size() == m_drawn)
        return;
    const QSize size = m_layer.size();
    TRaster raster(m_layer, kRed);
    for (std::size_t i = m_drawn; i < samples.size(); ++i) {
        const PlatformSample& s = samples[i];
        const QPoint q = m_graphics.ToPixel(size, s.X_mm, s.Y_mm);
        // As DrawTrace: a sample on the pixel of the one before adds nothing, and the first
        // line is drawn once a second pixel is reached.
        if (m_havePixel && q != m_lastPixel)
            raster.Line(m_lastPixel, q);
        m_lastPixel = q;
        m_havePixel = true;
    }
    m_first = samples.front();
    m_lastDrawn = samples.back();
    m_drawn = samples.size();
}

void TLiveTrace::Compose(const QImage& background, QImage& frame)
{
    if (background.isNull())
        return;
    if (!StillValid(background))
        Rebuild(background);
    Extend();
    if (frame.size() != m_layer.size() || frame.format() != QImage::Format_RGB32)
        frame = QImage(m_layer.size(), QImage::Format_RGB32);
    // One copy of the whole picture; the frame is then drawn over (pointer, texts) by others.
    std::memcpy(frame.bits(), m_layer.constBits(), static_cast<std::size_t>(m_layer.sizeInBytes()));
}

} // namespace ostiv
