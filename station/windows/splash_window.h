#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <vector>

class QTimer;

namespace ostiv {

// The picture shown while the station starts, with a small animation that turns until the
// main window has been the active window for a while. Borderless, always on top.
class TSplashWindow : public QWidget
{
public:
    static constexpr int kWidth = 502;
    static constexpr int kHeight = 377;
    static constexpr int kTickMs = 200;
    static constexpr int kLingerTicks = 7;
    static constexpr QRect kAnimation{426, 306, 55, 55};

    // mainWindowActive tells, on each tick, whether the main window is the active window.
    explicit TSplashWindow(std::function<bool()> mainWindowActive);

    // Centres the window on the desktop, shows it and starts the animation.
    void Start();
    // No platform: the station ends, the picture goes at once.
    void HideNow();
    // One tick of the animation timer.
    void Advance();

    int Frame() const { return m_frame; }
    int Countdown() const { return m_countdown; }
    bool Running() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_mainWindowActive;
    QPixmap m_picture;
    std::vector<QPixmap> m_frames;
    QTimer* m_timer;
    int m_frame = 0;
    int m_countdown = kLingerTicks;
};

} // namespace ostiv
