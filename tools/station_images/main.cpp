// ostiv-make-station-images FOLDER: writes plavo.jpg (the plate seen from above) and Pointer.bmp
// (the live marker; pure white is transparent when it is drawn) into FOLDER.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage Plate()
{
    constexpr int kSize = 800;
    QImage img(kSize, kSize, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 250));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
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

QImage Pointer()
{
    constexpr int kSize = 25;
    QImage img(kSize, kSize, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // No antialiasing: blended edge pixels would not be pure white and would show as a halo.
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.setBrush(QColor(220, 20, 20));
    p.drawEllipse(QRect(2, 2, kSize - 5, kSize - 5));
    p.setPen(QPen(QColor(255, 220, 220), 2));
    p.drawLine(kSize / 2, 7, kSize / 2, kSize - 8);
    p.drawLine(7, kSize / 2, kSize - 8, kSize / 2);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: ostiv-make-station-images ORDNER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = Plate().save(folder + QStringLiteral("/plavo.jpg"), "JPG", 90) &&
                    Pointer().save(folder + QStringLiteral("/Pointer.bmp"), "BMP");
    if (!ok) {
        std::fprintf(stderr, "Die Bilder konnten nicht geschrieben werden.\n");
        return 1;
    }
    return 0;
}
