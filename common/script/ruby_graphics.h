#pragma once

#include "script/script_binding.h"

class QImage;

namespace ostiv {

// The script class Graphics: class methods drawing on the given frame while it is composed.
// Positions are fractions of the frame, mapped through the drawing zoom (set by scripts) and the
// view zoom (set by the window). The frame stays bound while the returned binding lives (or
// until the next definition); afterwards every method answers with a script error. No QPainter
// may be active on the frame while a script draws. Call after RubyStart.
[[nodiscard]] TScriptBinding DefineRubyGraphicsClass(QImage& target);

// The workbench's view zoom, clamped to 0 … 100; 1 in the station.
void SetRubyGraphicsViewZoom(int zoom);

// The pixel of a fraction of the frame's size: (f - 0.5) * viewZoom / drawingZoom + 0.5, times
// size, halves to the even neighbour. Throws TScriptError for a position that is no number.
int GraphicsPixel(double fraction, int size, int viewZoom, int drawingZoom);

// At most this many points in one polygon or Bézier list.
inline constexpr int kMaxGraphicsPoints = 512;

} // namespace ostiv
