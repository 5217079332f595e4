#include "station/windows/splash_window.h"

#include "station/windows/window_pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace ostiv {

TSplashWindow::TSplashWindow(std::function<bool()> mainWindowActive)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_mainWindowActive(std::move(mainWindowActive)), m_picture(SplashPicture()),
      m_frames(SplashAnimationFrames()), m_timer(new QTimer(this))
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_timer, &QTimer::timeout, this, &TSplashWindow::Advance);
}

void TSplashWindow::Start()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - kWidth) / 2, s.y() + (s.height() - kHeight) / 2);
    }
    m_frame = 0;
    m_countdown = kLingerTicks;
    show();
    raise();
    m_timer->start(kTickMs);
}

void TSplashWindow::HideNow()
{
    m_timer->stop();
    hide();
}

bool TSplashWindow::Running() const
{
    return m_timer->isActive();
}

void TSplashWindow::Advance()
{
    m_frame = (m_frame + 1) % kSplashFrames;
    update(kAnimation);
    if (m_mainWindowActive && m_mainWindowActive()) {
        --m_countdown;
        if (m_countdown <= 0)
            HideNow();
    }
}

void TSplashWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(164, 164, 164));
    p.drawPixmap(1, 1, m_picture);
    const QPixmap& frame = m_frames[static_cast<size_t>(m_frame)];
    // The frames are transparent: the picture shows through around the dots.
    p.drawPixmap(kAnimation.topLeft(), m_picture, kAnimation.translated(-1, -1));
    p.drawPixmap(kAnimation.topLeft(), frame);
}

} // namespace ostiv
