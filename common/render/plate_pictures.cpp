#include "render/plate_pictures.h"

#include "store/logger.h"

#include <QPainter>
#include <QPainterPath>

namespace ostiv {

QImage DrawPlatePicture(int size)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 250));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything is laid out for 800 pixels and scaled.
    p.scale(size / 800.0, size / 800.0);
    constexpr int kSize = 800;
    // The plate's top: 390 mm of a picture 445 mm wide, as the display scales it.
    const double plate = kSize * 390.0 / 445.0;
    const QRectF top((kSize - plate) / 2, (kSize - plate) / 2, plate, plate);
    QLinearGradient g(top.topLeft(), top.bottomRight());
    g.setColorAt(0, QColor(214, 218, 222));
    g.setColorAt(1, QColor(186, 191, 197));
    p.setPen(QPen(QColor(120, 126, 132), 6));
    p.setBrush(g);
    p.drawRoundedRect(top, 28, 28);
    // The four sensor corners.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 156, 162));
    for (const QPointF c : {top.topLeft(), top.topRight(), top.bottomLeft(), top.bottomRight()}) {
        const QPointF in = QPointF(c.x() < kSize / 2 ? 40 : -40, c.y() < kSize / 2 ? 40 : -40);
        p.drawEllipse(c + in, 16, 16);
    }
    // Two foot marks, toes to the front (up).
    p.setBrush(QColor(165, 171, 178));
    for (const double dx : {-95.0, 95.0}) {
        QPainterPath foot;
        const QPointF c(kSize / 2 + dx, kSize / 2);
        foot.addEllipse(c + QPointF(0, -60), 52, 95);
        foot.addEllipse(c + QPointF(0, 85), 40, 55);
        p.drawPath(foot.simplified());
    }
    p.setPen(QColor(110, 116, 122));
    QFont f(QStringLiteral("DejaVu Sans"), 22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(top.left(), top.bottom() - 70, top.width(), 50), Qt::AlignCenter,
               QStringLiteral("PLAVO"));
    return img;
}

QImage DrawPointerPicture(int size)
{
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // No antialiasing: blended edge pixels would not be pure white and would show as a halo.
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.setBrush(QColor(220, 20, 20));
    p.drawEllipse(QRect(2, 2, size - 5, size - 5));
    p.setPen(QPen(QColor(255, 220, 220), 2));
    p.drawLine(size / 2, 7, size / 2, size - 8);
    p.drawLine(7, size / 2, size - 8, size / 2);
    return img;
}

QImage LoadPictureOrDraw(const QString& path, const QImage& drawn, const TLogger& logger)
{
    QImage img(path);
    if (img.isNull()) {
        logger.LogWarning("Das Bild " + path.toStdString() +
                          " fehlt oder ist nicht lesbar; ein gezeichnetes Bild wird verwendet.");
        return drawn.convertToFormat(QImage::Format_RGB32);
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

} // namespace ostiv
