#pragma once

#include <QPixmap>
#include <vector>

namespace ostiv {

// The pictures of the station's windows, drawn here rather than shipped as files, so that no
// picture can be missing at run time. Each call draws afresh; the results are deterministic.

enum class TButtonPicture
{
    Center,
    Print,
    Save,
    Close,
    Ok
};
// A square picture of the given edge for a TRichButton.
QPixmap ButtonPicture(TButtonPicture which, int size = 40);

enum class TToolGlyph
{
    Maximize,
    Restore,
    Minimize,
    Close
};
// The 16 × 16 glyphs of the display's three small tool buttons.
QPixmap ToolGlyph(TToolGlyph which);

// The splash window's picture, 500 × 375.
QPixmap SplashPicture();
inline constexpr int kSplashFrames = 12;
// The 12 frames of the splash window's 55 × 55 animation, a turning ring of dots.
std::vector<QPixmap> SplashAnimationFrames();

} // namespace ostiv
