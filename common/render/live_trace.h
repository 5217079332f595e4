#pragma once

#include "platform/platform_sample.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <cstddef>

namespace ostiv {

class TOstivGraphics;

// The live display's background with the trace over it, drawn incrementally: a kept picture of
// the background with the trace so far, to which each frame adds only the samples that came
// since the last one. The trace's pixels are the union of its segments' pixels, so the result
// is pixel for pixel what copying the background and DrawTrace over every sample give.
//
// The kept picture is rebuilt from the background whenever the picture can no longer be
// extended: another background (size or contents), another zoom, centering offset or centring
// state, or samples that are not the ones drawn so far (a list cleared, clipped or refilled).
// UI thread only, like the renderer it draws for; the renderer must outlive it.
class TLiveTrace
{
public:
    explicit TLiveTrace(const TOstivGraphics& graphics) : m_graphics(graphics) {}
    TLiveTrace(const TLiveTrace&) = delete;
    TLiveTrace& operator=(const TLiveTrace&) = delete;

    // Writes the background with the trace of every stored sample into `frame` (made the
    // background's size and Format_RGB32 if it is not). A null background leaves `frame` alone.
    void Compose(const QImage& background, QImage& frame);
    // Forgets the kept picture; the next Compose draws the whole trace again.
    void Reset() { m_valid = false; }

    // Samples drawn into the kept picture (for the tests).
    std::size_t DrawnSamples() const { return m_drawn; }
    // How often the kept picture was rebuilt from the background (for the tests).
    int Rebuilds() const { return m_rebuilds; }

private:
    bool StillValid(const QImage& background) const;
    void Rebuild(const QImage& background);
    void Extend();

    const TOstivGraphics& m_graphics;
    QImage m_layer;
    bool m_valid = false;
    int m_rebuilds = 0;
    // What the kept picture was drawn for.
    qint64 m_backgroundKey = 0;
    QSize m_size;
    int m_zoom = 0;
    double m_offsetX = 0;
    double m_offsetY = 0;
    bool m_centering = false;
    // The samples drawn so far: how many, the first and the last of them, and the pixel of the
    // last one (the start of the next segment).
    std::size_t m_drawn = 0;
    PlatformSample m_first;
    PlatformSample m_lastDrawn;
    QPoint m_lastPixel;
    bool m_havePixel = false;
};

} // namespace ostiv
