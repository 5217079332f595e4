#pragma once

#include <QImage>
#include <QString>

namespace ostiv {

class TLogger;

// The pictures of the plate and of the marker, drawn in code: the build tool writes them into
// "Daten/images", and a program whose picture file is missing draws them instead.

// The plate seen from above, size × size pixels, as the plate view scales it (390 mm of
// 445 mm across).
QImage DrawPlatePicture(int size);
// The marker: a red disc with a light cross on pure white, which is transparent when the marker
// is copied onto a frame.
QImage DrawPointerPicture(int size);

// The picture in the file, or — when it is missing or unreadable — the drawn one, with a warning
// in the log naming the file. Converted to Format_RGB32.
QImage LoadPictureOrDraw(const QString& path, const QImage& drawn, const TLogger& logger);

} // namespace ostiv
