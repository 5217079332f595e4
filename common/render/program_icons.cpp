#include "render/program_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ostiv {

namespace {

// A sway trace: a few overlapping loops around the centre, as a person standing still draws.
QPainterPath SwayTrace(QPointF centre, double radius)
{
    QPainterPath path;
    constexpr int kSteps = 240;
    for (int k = 0; k <= kSteps; ++k) {
        const double t = 2.0 * M_PI * k / kSteps;
        const double x = std::sin(2.0 * t) * 0.7 + std::sin(5.0 * t + 0.4) * 0.3;
        const double y = std::sin(3.0 * t + 1.1) * 0.6 + std::cos(7.0 * t) * 0.25;
        const QPointF p = centre + QPointF(x * radius, y * radius * 0.8);
        if (k == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

QImage Blank(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage LauncherIcon(int size)
{
    QImage image = Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF plate(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
    p.setPen(QPen(QColor(70, 70, 80), std::max(1.0, s / 40)));
    p.setBrush(QColor(205, 210, 218));
    p.drawRoundedRect(plate, s * 0.12, s * 0.12);
    // The four load sensors under the corners.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 70));
    const double d = s * 0.09;
    for (const QPointF c :
         {QPointF(0.22, 0.22), QPointF(0.78, 0.22), QPointF(0.22, 0.78), QPointF(0.78, 0.78)})
        p.drawEllipse(QPointF(c.x() * s, c.y() * s), d / 2, d / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 90, 170), std::max(1.0, s / 36)));
    p.drawPath(SwayTrace({s / 2, s / 2}, s * 0.2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 0, 0));
    p.drawEllipse(QPointF(s * 0.53, s * 0.47), s * 0.07, s * 0.07);
    return image;
}

QImage WorkbenchIcon(int size)
{
    QImage image = Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(QPen(QColor(70, 70, 80), std::max(1.0, s / 40)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.06, s * 0.8, s * 0.88), s * 0.06, s * 0.06);
    // Spectrum bars at the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    const double heights[] = {0.22, 0.3, 0.16, 0.1, 0.06};
    for (int k = 0; k < 5; ++k)
        p.drawRect(
            QRectF(s * (0.2 + 0.125 * k), s * (0.86 - heights[k]), s * 0.09, s * heights[k]));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 90, 170), std::max(1.0, s / 36)));
    p.drawPath(SwayTrace({s / 2, s * 0.33}, s * 0.2));
    return image;
}

QImage DatabaseFileIcon(int size)
{
    QImage image = Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF body(s * 0.18, s * 0.14, s * 0.64, s * 0.72);
    const double rim = s * 0.12;
    p.setPen(QPen(QColor(70, 70, 80), std::max(1.0, s / 40)));
    p.setBrush(QColor(205, 210, 218));
    p.drawRect(QRectF(body.left(), body.top() + rim / 2, body.width(), body.height() - rim));
    p.drawEllipse(QRectF(body.left(), body.bottom() - rim, body.width(), rim));
    p.setBrush(QColor(225, 230, 236));
    p.drawEllipse(QRectF(body.left(), body.top(), body.width(), rim));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 90, 170), std::max(1.0, s / 36)));
    p.drawPath(SwayTrace({s / 2, s * 0.55}, s * 0.17));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 0, 0));
    p.drawEllipse(QPointF(s * 0.52, s * 0.53), s * 0.06, s * 0.06);
    return image;
}

QIcon ProgramIcon(TProgramIcon which)
{
    // The installed theme's icon where there is one (the same pictures, as the package ships
    // them); drawn here otherwise, so that a program run from its build folder has it too.
    const bool launcher = which == TProgramIcon::Launcher;
    QIcon drawn;
    for (const int size : kProgramIconSizes)
        drawn.addPixmap(QPixmap::fromImage(launcher ? LauncherIcon(size) : WorkbenchIcon(size)));
    return QIcon::fromTheme(launcher ? QStringLiteral("ostiv") : QStringLiteral("vivivaro"), drawn);
}

} // namespace ostiv
