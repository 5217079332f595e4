#include "workbench/windows/replay_tab.h"

#include "workbench/model/replay.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace ostiv {

namespace {

// The square box the frame is copied into.
class TReplayBox : public QWidget
{
public:
    TReplayBox(TReplay& replay, QWidget* parent) : QWidget(parent), m_replay(replay)
    {
        setAccessibleName(QStringLiteral("Wiedergabe"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QImage& frame = m_replay.ShownFrame();
        if (frame.isNull()) {
            p.fillRect(rect(), Qt::white);
            return;
        }
        p.drawImage(0, 0, frame);
        // Until the next frame follows a resize, the rest of the box stays white.
        if (frame.width() < width())
            p.fillRect(frame.width(), 0, width() - frame.width(), height(), Qt::white);
        if (frame.height() < height())
            p.fillRect(0, frame.height(), width(), height() - frame.height(), Qt::white);
    }

private:
    TReplay& m_replay;
};

// The white panel holding the box, kept square and centred.
class TDisplayArea : public QFrame
{
public:
    TDisplayArea(std::function<void(QSize)> resized, QWidget* parent)
        : QFrame(parent), m_resized(std::move(resized))
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        m_resized(event->size());
    }

private:
    std::function<void(QSize)> m_resized;
};

// The strip above the position slider with the excluded parts of the recording.
class TPositionBar : public QWidget
{
public:
    TPositionBar(TReplay& replay, QWidget* parent) : QWidget(parent), m_replay(replay)
    {
        setFixedHeight(12);
        setAccessibleName(QStringLiteral("Datenbereich der Aufnahme"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage bar(size(), QImage::Format_RGB32);
        m_replay.DrawPositionBar(bar);
        QPainter(this).drawImage(0, 0, bar);
    }

private:
    TReplay& m_replay;
};

QIcon PlayIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 120, 40));
    p.drawPolygon(QPolygon({{8, 4}, {28, 16}, {8, 28}}));
    return QIcon(pm);
}

QSlider* Slider(int minimum, int maximum, int value, const QString& name)
{
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(minimum, maximum);
    s->setValue(value);
    s->setTickPosition(QSlider::NoTicks);
    s->setAccessibleName(name);
    return s;
}

} // namespace

TReplayTab::TReplayTab(TReplay& replay, std::function<void(const std::exception&)> onError,
                       QWidget* parent)
    : QWidget(parent), m_replay(replay), m_onError(std::move(onError))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_display = new TDisplayArea(
        [this](QSize area) {
            const QRect geometry = TReplay::BoxGeometry(area);
            m_box->setGeometry(geometry);
            Run([&] { m_replay.SetBoxSize(geometry.size()); });
        },
        this);
    m_display->setAccessibleName(QStringLiteral("Anzeige"));
    m_box = new TReplayBox(m_replay, m_display);
    layout->addWidget(m_display, 1);

    auto* strip = new QWidget(this);
    // At least the strip it always was; as high as its controls need in a wider font or at a
    // larger scale, instead of cutting the last check box.
    strip->setMinimumWidth(623);
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(strip);
    m_play = new QToolButton(strip);
    m_play->setCheckable(true);
    m_play->setFixedSize(44, 44);
    m_play->setIcon(PlayIcon());
    m_play->setIconSize(QSize(32, 32));
    m_play->setAccessibleName(QStringLiteral("Abspielen"));
    m_play->setToolTip(QStringLiteral("Abspielen"));
    grid->addWidget(m_play, 0, 0, 2, 1, Qt::AlignTop);

    m_bar = new TPositionBar(m_replay, strip);
    m_position = Slider(0, 0, 0, QStringLiteral("Position"));
    auto* track = new QVBoxLayout;
    track->setSpacing(0);
    track->addWidget(m_bar);
    track->addWidget(m_position);
    grid->addLayout(track, 0, 1, 1, 3);

    m_time = new QLabel(QStringLiteral("Zeit:"), strip);
    m_time->setAccessibleName(QStringLiteral("Zeit"));
    grid->addWidget(m_time, 1, 1);
    m_marker = new QCheckBox(QStringLiteral("Marker anzeigen"), strip);
    m_marker->setChecked(true);
    m_trace = new QCheckBox(QStringLiteral("Spur anzeigen"), strip);
    m_trace->setChecked(true);
    m_area = new QCheckBox(QString::fromUtf8("Beschriebene Fläche anzeigen"), strip);
    for (QCheckBox* box : {m_marker, m_trace, m_area})
        box->setAccessibleName(box->text());
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(m_marker);
    boxes->addWidget(m_trace);
    boxes->addWidget(m_area);
    grid->addLayout(boxes, 2, 1);

    m_speed = Slider(TReplay::kMinSpeed, TReplay::kMaxSpeed, TReplay::kDefaultSpeed,
                     QStringLiteral("Geschwindigkeit"));
    m_zoom = Slider(TReplay::kMinZoom, TReplay::kMaxZoom, 1, QStringLiteral("Zoom"));
    auto* speedLabel = new QLabel(QStringLiteral("Geschwindigkeit"), strip);
    speedLabel->setBuddy(m_speed);
    auto* zoomLabel = new QLabel(QStringLiteral("Zoom"), strip);
    zoomLabel->setBuddy(m_zoom);
    auto* right = new QGridLayout;
    right->addWidget(speedLabel, 0, 0);
    right->addWidget(m_speed, 0, 1);
    right->addWidget(zoomLabel, 1, 0);
    right->addWidget(m_zoom, 1, 1);
    grid->addLayout(right, 1, 3, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(2, 1);
    strip->setMinimumHeight(std::max(116, strip->sizeHint().height()));
    layout->addWidget(strip);

    m_timer = new QTimer(this);
    m_timer->setInterval(TReplay::kTimerIntervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);

    connect(m_timer, &QTimer::timeout, this,
            [this] { Run([&] { m_replay.Tick(TReplay::kTimerIntervalMs); }); });
    connect(m_play, &QToolButton::toggled, this, [this](bool down) {
        if (!m_syncing)
            Run([&] { m_replay.SetPlaying(down); });
    });
    connect(m_position, &QSlider::valueChanged, this, [this](int value) {
        if (!m_syncing)
            Run([&] { m_replay.SetSliderPosition(value); });
    });
    connect(m_zoom, &QSlider::valueChanged, this, [this](int value) {
        if (!m_syncing)
            Run([&] { m_replay.SetZoom(value); });
    });
    connect(m_speed, &QSlider::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_replay.SetSpeed(value);
        m_speed->setToolTip(m_replay.SpeedHint());
    });
    connect(m_marker, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            Run([&] { m_replay.SetShowMarker(on); });
    });
    connect(m_trace, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            Run([&] { m_replay.SetShowTrace(on); });
    });
    connect(m_area, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            Run([&] { m_replay.SetShowArea(on); });
    });
}

void TReplayTab::Run(const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        // A failing frame (a plug-in's paint error) would fail again at every tick: stop.
        m_replay.SetPlaying(false);
        Sync();
        if (m_onError)
            m_onError(e);
    }
}

void TReplayTab::Sync()
{
    m_syncing = true;
    m_position->setMaximum(m_replay.SliderMaximum());
    m_position->setValue(m_replay.SliderPosition());
    m_play->setChecked(m_replay.Playing());
    m_zoom->setValue(m_replay.Zoom());
    m_speed->setValue(m_replay.Speed());
    m_marker->setChecked(m_replay.ShowMarker());
    m_trace->setChecked(m_replay.ShowTrace());
    m_area->setChecked(m_replay.ShowArea());
    m_syncing = false;
    if (m_replay.Playing() && !m_timer->isActive())
        m_timer->start();
    else if (!m_replay.Playing())
        m_timer->stop();
    if (!m_replay.ShownFrame().isNull())
        m_time->setText(m_replay.TimeText());
    m_box->update();
    m_bar->update();
}

} // namespace ostiv
