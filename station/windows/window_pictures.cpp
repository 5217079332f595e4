#include "station/windows/window_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace ostiv {

namespace {

const QColor kInk(60, 64, 72);
const QColor kAccent(192, 32, 32);
const QColor kPaper(252, 252, 250);

QPixmap Blank(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

QPen Pen(const QColor& c, double width)
{
    QPen p(c, width);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// Everything below is drawn on a 40 × 40 grid and scaled to the requested size.
void DrawCenter(QPainter& p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kInk, 2));
    p.drawEllipse(QPointF(20, 20), 15, 15);
    p.drawEllipse(QPointF(20, 20), 8, 8);
    p.drawLine(QPointF(20, 2), QPointF(20, 10));
    p.drawLine(QPointF(20, 30), QPointF(20, 38));
    p.drawLine(QPointF(2, 20), QPointF(10, 20));
    p.drawLine(QPointF(30, 20), QPointF(38, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(20, 20), 3.5, 3.5);
}

void DrawPrint(QPainter& p)
{
    p.setPen(Pen(kInk, 2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(11, 4, 18, 12)); // the sheet going in
    p.setBrush(QColor(170, 176, 186));
    p.drawRoundedRect(QRectF(4, 14, 32, 15), 3, 3);
    p.setBrush(kPaper);
    p.drawRect(QRectF(11, 24, 18, 12)); // the printed sheet
    p.setPen(Pen(kInk, 1.5));
    p.drawLine(QPointF(14, 29), QPointF(26, 29));
    p.drawLine(QPointF(14, 32.5), QPointF(23, 32.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 160, 70));
    p.drawEllipse(QPointF(31, 19), 1.8, 1.8);
}

void DrawSave(QPainter& p)
{
    QPainterPath body;
    body.moveTo(5, 5);
    body.lineTo(30, 5);
    body.lineTo(35, 10);
    body.lineTo(35, 35);
    body.lineTo(5, 35);
    body.closeSubpath();
    p.setPen(Pen(kInk, 2));
    p.setBrush(QColor(70, 110, 170));
    p.drawPath(body);
    p.setBrush(kPaper);
    p.drawRect(QRectF(11, 5, 16, 10)); // shutter
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(22, 7, 3, 6));
    p.setPen(Pen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(QRectF(10, 21, 20, 14)); // label
    p.drawLine(QPointF(13, 26), QPointF(27, 26));
    p.drawLine(QPointF(13, 30), QPointF(24, 30));
}

void DrawClose(QPainter& p)
{
    p.setPen(Pen(kInk, 2));
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QRectF(3, 3, 34, 34));
    p.setPen(Pen(kAccent, 4.5));
    p.drawLine(QPointF(13, 13), QPointF(27, 27));
    p.drawLine(QPointF(27, 13), QPointF(13, 27));
}

void DrawOk(QPainter& p)
{
    p.setPen(Pen(QColor(30, 120, 50), 2));
    p.setBrush(QColor(60, 170, 80));
    p.drawEllipse(QRectF(3, 3, 34, 34));
    QPainterPath tick;
    tick.moveTo(11, 21);
    tick.lineTo(17.5, 27.5);
    tick.lineTo(29.5, 13.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(Qt::white, 4.5));
    p.drawPath(tick);
}

} // namespace

QPixmap ButtonPicture(TButtonPicture which, int size)
{
    QPixmap pm = Blank(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 40.0, size / 40.0);
    switch (which) {
    case TButtonPicture::Center:
        DrawCenter(p);
        break;
    case TButtonPicture::Print:
        DrawPrint(p);
        break;
    case TButtonPicture::Save:
        DrawSave(p);
        break;
    case TButtonPicture::Close:
        DrawClose(p);
        break;
    case TButtonPicture::Ok:
        DrawOk(p);
        break;
    }
    return pm;
}

QPixmap ToolGlyph(TToolGlyph which)
{
    QPixmap pm = Blank(16, 16);
    QPainter p(&pm);
    const QPen thin(kInk, 1);
    p.setPen(thin);
    switch (which) {
    case TToolGlyph::Maximize:
        p.drawRect(2, 2, 11, 11);
        p.fillRect(2, 2, 12, 3, kInk);
        break;
    case TToolGlyph::Restore:
        p.drawRect(5, 2, 8, 8);
        p.fillRect(5, 2, 9, 2, kInk);
        p.fillRect(2, 6, 9, 9, Qt::white);
        p.drawRect(2, 6, 8, 8);
        p.fillRect(2, 6, 9, 2, kInk);
        break;
    case TToolGlyph::Minimize:
        p.fillRect(3, 11, 10, 3, kInk);
        break;
    case TToolGlyph::Close:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    }
    return pm;
}

QPixmap SplashPicture()
{
    constexpr int w = 500;
    constexpr int h = 375;
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(250, 250, 252));
    sky.setColorAt(1, QColor(214, 220, 230));
    p.fillRect(0, 0, w, h, sky);

    // The plate seen at a slant, with the rings of the live display and a wandering trace.
    const QPointF c(250, 232);
    p.save();
    p.translate(c);
    p.scale(1.0, 0.42);
    p.setPen(Pen(QColor(120, 126, 138), 3));
    p.setBrush(QColor(236, 238, 242));
    p.drawRoundedRect(QRectF(-190, -190, 380, 380), 28, 28);
    p.setBrush(Qt::NoBrush);
    for (int r = 40; r <= 160; r += 40) {
        p.setPen(Pen(QColor(150, 160, 176), r == 160 ? 2 : 1.2));
        p.drawEllipse(QPointF(0, 0), r, r);
    }
    QPainterPath trace;
    for (int i = 0; i <= 240; ++i) {
        const double t = i / 240.0 * 2 * std::numbers::pi;
        const QPointF q(38 * std::sin(3 * t) + 22 * std::cos(5 * t + 0.4),
                        30 * std::cos(2 * t) + 20 * std::sin(7 * t));
        if (i == 0)
            trace.moveTo(q);
        else
            trace.lineTo(q);
    }
    p.setPen(Pen(kAccent, 2.5));
    p.drawPath(trace);
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(c + QPointF(22, -4), 7, 7);

    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(kInk);
    p.drawText(QRect(0, 34, w, 80), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Ostiv"));
    QFont sub(QStringLiteral("Tahoma"));
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(96, 102, 114));
    p.drawText(QRect(0, 108, w, 30), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Gleichgewichtsmessung"));
    sub.setPixelSize(13);
    p.setFont(sub);
    p.drawText(QRect(16, h - 34, 380, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Die Messstation wird gestartet …"));
    return pm;
}

std::vector<QPixmap> SplashAnimationFrames()
{
    std::vector<QPixmap> frames;
    frames.reserve(kSplashFrames);
    for (int f = 0; f < kSplashFrames; ++f) {
        QPixmap pm = Blank(55, 55);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int d = 0; d < kSplashFrames; ++d) {
            // The lead dot is the frame's; the ones behind it fade like a tail.
            const int age = (f - d + kSplashFrames) % kSplashFrames;
            const double a = d * 2 * std::numbers::pi / kSplashFrames - std::numbers::pi / 2;
            QColor c = age == 0 ? kAccent : QColor(120, 126, 138);
            c.setAlphaF(age == 0 ? 1.0 : std::max(0.15, 0.8 - age * 0.12));
            p.setBrush(c);
            const double r = age == 0 ? 4.6 : 3.6;
            p.drawEllipse(QPointF(27.5 + 20 * std::cos(a), 27.5 + 20 * std::sin(a)), r, r);
        }
        frames.push_back(pm);
    }
    return frames;
}

} // namespace ostiv
