#pragma once

// The parts of the charts that the renderer's pictures and the workbench's time diagram share.

#include "platform/platform_sample.h"

#include <QImage>
#include <QPainter>
#include <array>
#include <vector>

namespace ostiv {

// Starts a chart: the picture in Format_RGB32 and all white, the painter active on it with the
// charts' font, no brush and a black pen. False, with nothing done, for a null picture.
bool BeginChart(QImage& image, QPainter& painter);

// The curves of X_mm (red), Y_mm (green) and R_mm (blue) over the samples: sample i of n at
// column left + (width − left)·i/n, `amplitude` millimetres at the top and bottom edge and 0 at
// half the height; an amplitude of 0 puts every curve on that middle line. Draws straight into
// the pixels: no painter may be active on the image.
void DrawTimeCurves(QImage& image, const std::vector<PlatformSample>& samples, int left,
                    double amplitude);

// The legend of those curves: each text in its curve's colour, from x to the right, 8 pixels
// apart, with the top of its cell at y.
void DrawTimeLegend(QPainter& painter, int x, int y, const std::array<const char*, 3>& texts);

} // namespace ostiv
