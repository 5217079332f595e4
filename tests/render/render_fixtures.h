#pragma once

#include "analysis/data_list.h"
#include "platform/platform_sample.h"
#include "tests/support/sample_builder.h"

#include <QImage>
#include <QPoint>
#include <QRgb>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostiv::test {

// Fills a list the way the station does: enable, add, disable (with no measuring mode, so the
// time stamps stay as given).
void Fill(TDataList& list, const std::vector<PlatformSample>& samples);

// Samples of a recording under data/recordings ("t_ms;x_mm;y_mm" lines), repeated until there
// are at least minCount of them, with time stamps running on.
std::vector<PlatformSample> LoadRecording(const std::string& name, size_t minCount = 0);

// A list that never asks the platform link for its measuring mode.
inline TDataList MakeList()
{
    return TDataList(TDataList::KeepTimestamps());
}

using PixelSet = std::set<std::pair<int, int>>;

// Brute-force references of the raster: the pixels inside an image of the given size of
// - a line: for each step along the longer axis, the nearest pixel on the other (halves up);
PixelSet BruteLine(QPoint a, QPoint b, QSize clip);
// - a triangle: every pixel on or inside it; none when it has no area.
PixelSet BruteTriangle(QPoint a, QPoint b, QPoint c, QSize clip);

// Positions of the pixels that have exactly this colour.
PixelSet PixelsOf(const QImage& image, QRgb colour);
// Number of pixels whose colour differs between two images of one size.
int DifferingPixels(const QImage& a, const QImage& b);

} // namespace ostiv::test
