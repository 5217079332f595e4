#pragma once

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace ostiv {

class TReplay;

// The "Visualisierung" tab: the replay box in its display area and the control strip. A thin
// view over TReplay: it forwards the controls and the 50 ms timer to it and shows what it
// composed. Errors of the replay's commands (a plug-in's paint error) go to onError after the
// replay has been stopped.
class TReplayTab : public QWidget
{
public:
    TReplayTab(TReplay& replay, std::function<void(const std::exception&)> onError,
               QWidget* parent = nullptr);

    // Brings every control in line with the replay and repaints the box and the position bar;
    // starts or stops the timer with the play state.
    void Sync();

    QToolButton* PlayButton() const { return m_play; }
    QSlider* PositionSlider() const { return m_position; }
    QSlider* SpeedSlider() const { return m_speed; }
    QSlider* ZoomSlider() const { return m_zoom; }
    QCheckBox* MarkerBox() const { return m_marker; }
    QCheckBox* TraceBox() const { return m_trace; }
    QCheckBox* AreaBox() const { return m_area; }
    QLabel* TimeLabel() const { return m_time; }
    QWidget* ReplayBox() const { return m_box; }
    QWidget* PositionBar() const { return m_bar; }
    QTimer* Timer() const { return m_timer; }

private:
    // Runs a command of the replay; its error stops the replay and is reported.
    void Run(const std::function<void()>& command);

    TReplay& m_replay;
    std::function<void(const std::exception&)> m_onError;
    bool m_syncing = false;
    QWidget* m_display = nullptr;
    QWidget* m_box = nullptr;
    QWidget* m_bar = nullptr;
    QToolButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_speed = nullptr;
    QSlider* m_zoom = nullptr;
    QCheckBox* m_marker = nullptr;
    QCheckBox* m_trace = nullptr;
    QCheckBox* m_area = nullptr;
    QLabel* m_time = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace ostiv
