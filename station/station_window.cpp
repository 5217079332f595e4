#include "station/station_window.h"

#include "platform/platform_link.h"
#include "script/ruby_webbrowser.h"
#include "script/ui/html_view.h"
#include "script/ui/window_accessible.h"
#include "station/windows/info_window.h"
#include "station/windows/key_strokes.h"
#include "station/windows/result_window.h"
#include "station/windows/rich_button.h"
#include "station/windows/window_pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostiv {

namespace {

constexpr int kStartButtonWidth = 241;
constexpr int kStartButtonHeight = 65;
// The least height of "Körperschwerpunkt zentrieren".
constexpr int kCenterButtonHeight = 65;

QFont GroupFont(int size)
{
    QFont f(QStringLiteral("Tahoma"), size);
    f.setBold(true);
    return f;
}

} // namespace

void TDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_frame);
}

TStationWindow::TStationWindow(TStationArgs args, TPlatformLink& link)
    : m_station(std::move(args), link, *this)
{
    setWindowFlag(Qt::FramelessWindowHint);
    ExposeAsWindow(staticMetaObject);
    setWindowTitle(QStringLiteral("Ostiv"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(243, 243, 243));
    setPalette(pal);

    BuildControls();
    setWindowTitle(m_station.Title());
    m_station.Open();
}

TStationWindow::~TStationWindow()
{
    // Scripts must not reach the panes and dialogs once the window is gone.
    m_topBinding.Release();
    m_sideBinding.Release();
    m_dialogBinding.Release();
}

void TStationWindow::BuildControls()
{
    // The script's panes never show scroll bars; a page that refuses is logged, not shown.
    auto pane = [this] {
        auto* view = new THtmlView(this);
        view->SetHideScrollBars(true, [this](const std::string& error) { m_log.LogError(error); });
        return view;
    };
    m_topPane = pane();
    m_sidePane = pane();
    m_resultWindow = new TResultWindow(this);
    m_infoWindow = new TInfoWindow(this);
    m_drawingPanel = new QWidget(this);
    m_drawingPanel->setAutoFillBackground(true);
    QPalette white = m_drawingPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_drawingPanel->setPalette(white);
    m_display = new TDisplay(m_station.Frame(), m_drawingPanel);

    auto toolButton = [this](TToolGlyph glyph, const QString& tip) {
        auto* b = new QToolButton(m_drawingPanel);
        b->setIcon(QIcon(ToolGlyph(glyph)));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(23, 22);
        return b;
    };
    m_maximizeButton = toolButton(TToolGlyph::Maximize, QStringLiteral("Anzeige maximieren"));
    m_minimizeButton = toolButton(TToolGlyph::Minimize, QStringLiteral("Minimieren"));
    m_closeButton = toolButton(TToolGlyph::Close, QStringLiteral("Schließen"));
    // Reached by Tab and by Alt+K as well as by the mouse: the operator at the platform may have
    // only the keyboard (or the platform's keys, which send Tab and Enter).
    const QString overrideCaption = QString::fromUtf8(TAcquisition::kOverrideCaption);
    m_calibrateButton = new QPushButton(
        QString(overrideCaption)
            .replace(QStringLiteral("Kalibrierung"), QStringLiteral("&Kalibrierung")),
        m_drawingPanel);
    m_calibrateButton->setAccessibleName(overrideCaption);
    m_calibrateButton->setFocusPolicy(Qt::StrongFocus);
    m_calibrateButton->hide();
    connect(m_calibrateButton, &QPushButton::clicked, this,
            [this] { m_station.AcceptCalibration(); });
    connect(m_maximizeButton, &QToolButton::clicked, this,
            [this] { m_station.SetDisplayMaximized(!m_station.DisplayMaximized()); });
    connect(m_minimizeButton, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);

    m_options = new QGroupBox(QStringLiteral(" Optionen "), this);
    m_options->setFont(GroupFont(16));
    auto* optionsLayout = new QVBoxLayout(m_options);

    auto valueGroup = [&](const QString& caption, QLabel*& value, auto plus, auto minus) {
        auto* group = new QGroupBox(caption, m_options);
        group->setFont(GroupFont(16));
        auto* row = new QHBoxLayout(group);
        value = new QLabel(group);
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        value->setAutoFillBackground(true);
        QPalette grey = value->palette();
        grey.setColor(QPalette::Window, QColor(218, 218, 218));
        value->setPalette(grey);
        value->setFont(GroupFont(21));
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(70);
        auto* up = new TRichButton(QStringLiteral(" + "), group);
        auto* down = new TRichButton(QStringLiteral(" – "), group);
        const QString what = caption.trimmed();
        value->setAccessibleName(what);
        up->setAccessibleName(what + QStringLiteral(" erhöhen"));
        down->setAccessibleName(what + QStringLiteral(" verringern"));
        for (TRichButton* b : {up, down}) {
            b->setFont(GroupFont(21));
            b->setFixedSize(60, 60);
        }
        connect(up, &TRichButton::clicked, this, plus);
        connect(down, &TRichButton::clicked, this, minus);
        row->addWidget(value, 1);
        row->addWidget(up);
        row->addWidget(down);
        optionsLayout->addWidget(group);
    };
    valueGroup(
        QStringLiteral(" Vergrößerung "), m_zoomValue,
        [this] { m_station.SetZoom(m_station.Zoom() + 1); },
        [this] { m_station.SetZoom(m_station.Zoom() - 1); });
    valueGroup(
        QStringLiteral(" Messdauer "), m_durationValue,
        [this] { m_station.SetDuration(m_station.Duration() + 5); },
        [this] { m_station.SetDuration(m_station.Duration() - 5); });

    m_feedback = new QCheckBox(QStringLiteral("Optisches Feedback"), m_options);
    m_feedback->setChecked(m_station.OpticalFeedback());
    connect(m_feedback, &QCheckBox::toggled, this,
            [this](bool on) { m_station.SetOpticalFeedback(on); });
    m_feedback->setStyleSheet(
        QStringLiteral("QCheckBox { color: black; } QCheckBox:focus { color: maroon; }"));
    optionsLayout->addWidget(m_feedback);

    m_centerButton = new TRichButton(QStringLiteral("Körperschwerpunkt zentrieren"), m_options);
    m_centerButton->setFont(GroupFont(16));
    m_centerButton->SetPicture(ButtonPicture(TButtonPicture::Center));
    // At least the height it always had; LayoutControls makes it higher when its caption needs
    // a second line in the side column (a 1280 × 1024 screen, a larger font).
    m_centerButton->setMinimumHeight(kCenterButtonHeight);
    m_centerButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_centerButton, &TRichButton::clicked, this,
            [this] { m_station.CenterBalancePoint(); });
    optionsLayout->addWidget(m_centerButton);

    m_startButton = new TRichButton(m_station.StartButtonText(), this);
    m_startButton->setFont(GroupFont(16));
    // No picture: the caption needs the whole width to stay on one line.
    m_startButton->setFixedSize(kStartButtonWidth, kStartButtonHeight);
    connect(m_startButton, &TRichButton::clicked, this, [this] { m_station.StartButtonClicked(); });
    m_startButton->setFocus();
}

// The layout the station has always had: web pane across the top, the square drawing panel at
// the right, the side pane with options and start button filling the left.
void TStationWindow::LayoutControls()
{
    const int w = width();
    const int h = height();
    const int t = kTopPaneHeight;
    m_topPane->setGeometry(0, 0, w, t);
    if (m_station.DisplayMaximized()) {
        m_drawingPanel->setGeometry(0, 0, w, h);
        m_drawingPanel->raise();
    } else {
        const int side = std::max(0, h - t);
        m_drawingPanel->setGeometry(w - side, t, side, side);
    }
    const int panelLeft =
        m_station.DisplayMaximized() ? w - std::max(0, h - t) : m_drawingPanel->x();
    m_sidePane->setGeometry(0, t, std::max(0, panelLeft), std::max(0, h - t));
    const int startTop = h - kStartButtonHeight - 8;
    m_startButton->move(panelLeft - kStartButtonWidth - 8, startTop);
    const int optionsWidth = std::max(0, m_sidePane->width() - 16);
    const auto placeOptions = [&] {
        const int optionsHeight = m_options->sizeHint().height();
        m_options->setGeometry(8, std::max(t + 8, startTop - optionsHeight - 8), optionsWidth,
                               optionsHeight);
    };
    placeOptions();
    // The column's width decides whether "Körperschwerpunkt zentrieren" needs a second line;
    // the button's width is known once the options are placed.
    const int needed =
        std::max(kCenterButtonHeight, m_centerButton->heightForWidth(m_centerButton->width()));
    if (needed != m_centerButton->minimumHeight()) {
        m_centerButton->setMinimumHeight(needed);
        placeOptions();
    }
    LayoutDisplay();
}

void TStationWindow::LayoutDisplay()
{
    const int pw = m_drawingPanel->width();
    const int ph = m_drawingPanel->height();
    m_display->setGeometry((pw - ph) / 2, 0, ph, ph);
    m_closeButton->move(pw - 23 - 2, ph - 22 - 2);
    m_minimizeButton->move(pw - 2 * 23 - 2, ph - 22 - 2);
    m_maximizeButton->move(pw - 3 * 23 - 2, ph - 22 - 2);
    for (QToolButton* b : {m_maximizeButton, m_minimizeButton, m_closeButton})
        b->raise();
    m_calibrateButton->adjustSize();
    m_calibrateButton->move(16, 56);
    m_calibrateButton->raise();
}

void TStationWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

bool TStationWindow::StartUp()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    move(0, 0);
    return m_station.StartUp();
}

QString TStationWindow::StartButtonText() const
{
    return m_startButton->Text();
}

void TStationWindow::StationChanged(TStationChange what)
{
    switch (what) {
    case TStationChange::Zoom:
        m_zoomValue->setText(QString::number(m_station.Zoom()));
        break;
    case TStationChange::Duration:
        m_durationValue->setText(QString::number(m_station.Duration()));
        break;
    case TStationChange::OpticalFeedback:
        m_feedback->setChecked(m_station.OpticalFeedback());
        break;
    case TStationChange::StartButtonText:
        m_startButton->SetText(m_station.StartButtonText());
        break;
    case TStationChange::Title:
        setWindowTitle(m_station.Title());
        break;
    case TStationChange::DisplayMaximized: {
        const bool on = m_station.DisplayMaximized();
        m_maximizeButton->setIcon(
            QIcon(ToolGlyph(on ? TToolGlyph::Restore : TToolGlyph::Maximize)));
        LayoutControls();
        break;
    }
    }
}

QSize TStationWindow::DisplaySize() const
{
    return m_display->size();
}

void TStationWindow::FrameReady()
{
    m_display->update();
}

void TStationWindow::ShowOptions(bool visible)
{
    m_options->setVisible(visible);
}

void TStationWindow::ShowSummary()
{
    m_resultWindow->ShowSummary();
}

void TStationWindow::ShowInfoForm()
{
    m_infoWindow->ShowInfo();
}

void TStationWindow::OfferCalibrationOverride(bool offer)
{
    if (m_calibrateButton->isVisible() != offer) {
        m_calibrateButton->setVisible(offer);
        if (offer)
            m_calibrateButton->raise();
    }
}

bool TStationWindow::StartButtonFocused() const
{
    return QApplication::focusWidget() == m_startButton;
}

void TStationWindow::PlatformKey(bool hadEvent, TAcquisition::KeyStroke stroke)
{
    // The summary and info windows come to the front first, so the keys act on them.
    if (hadEvent)
        RaiseFrontWindows({m_resultWindow, m_infoWindow});
    if (stroke != TAcquisition::KeyStroke::None)
        PostKeyStroke(stroke, KeyStrokeTarget({m_resultWindow, m_infoWindow}, this));
}

void TStationWindow::ClickStartButton()
{
    m_startButton->Click();
}

void TStationWindow::BindScriptClasses()
{
    m_topBinding = CreateWebBrowser("top_browser", *m_topPane);
    m_sideBinding = CreateWebBrowser("side_browser", *m_sidePane);
    m_resultWindow->BindScript();
    m_infoWindow->BindScript();
    SeedProgramRandom(static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch()));
    m_dialogBinding = DefineRubyDialogClass(*this);
}

void TStationWindow::DialogEvent(int32_t controlId, const std::string& eventName)
{
    m_station.DialogEvent(controlId, eventName);
}

void TStationWindow::closeEvent(QCloseEvent* event)
{
    m_station.Shutdown();
    event->accept();
}

} // namespace ostiv
