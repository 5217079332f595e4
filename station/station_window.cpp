#include "station_window.h"

#include "console_server.h"
#include "control_script.h"
#include "database.h"
#include "database_info.h"
#include "hook_watch.h"
#include "html_view.h"
#include "info_window.h"
#include "key_strokes.h"
#include "measurement_save.h"
#include "message_box.h"
#include "number_text.h"
#include "ostiv_error.h"
#include "platform_link.h"
#include "result_window.h"
#include "rich_button.h"
#include "ruby_datalist.h"
#include "ruby_graphics.h"
#include "ruby_host.h"
#include "ruby_logger.h"
#include "ruby_ostiv.h"
#include "ruby_webbrowser.h"
#include "settings.h"
#include "value_stream.h"
#include "window_accessible.h"
#include "window_pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace ostiv {

namespace {

constexpr const char* kStartCaption = "Messung starten";
constexpr const char* kRemoteCaption = "Die Software wird Fernbedient";
constexpr int kStartButtonWidth = 241;
constexpr int kStartButtonHeight = 65;
constexpr int kDefaultHookTimeLimitMs = 5000;
constexpr const char* kNoPatient = "Der angegebene Patient existiert nicht.";
constexpr const char* kNotSaved =
    " Die Messung wurde nicht gespeichert; die Messwerte bleiben erhalten.";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

bool ValidResolution(int n)
{
    for (const int r : {0, 1, 2, 5, 10, 20, 25, 30, 40, 50, 60, 70, 80, 100}) {
        if (n == r)
            return true;
    }
    return false;
}

QFont GroupFont(int size)
{
    QFont f(QStringLiteral("Tahoma"), size);
    f.setBold(true);
    return f;
}

} // namespace

TStationArgs TStationArgs::FromList(const QStringList& arguments)
{
    auto at = [&](qsizetype i) {
        return i < arguments.size() ? arguments[i].toStdString() : std::string();
    };
    return {at(1), at(2), at(3), at(4)};
}

void TDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_frame);
}

TStationWindow::TStationWindow(TStationArgs args, TPlatformLink& link)
    : m_args(std::move(args)), m_link(link), m_list([&link] { return link.Resolution; }),
      m_graphics(m_list),
      m_acquisition(link, m_list, m_log,
                    {[this](const PlatformSample& s, bool recording) {
                         if (m_stream)
                             m_stream->Send(s, recording);
                     },
                     [this](const std::array<int32_t, 4>& zero) {
                         m_labelText.clear();
                         // Without the launcher's settings file the values are simply not kept.
                         (void)settings::WriteZeroValues(m_link.SerialNumber(), zero);
                     },
                     [this](double x, double y) {
                         if (m_graphics.Centering())
                             m_graphics.AddCenterSample(x, y);
                     },
                     [this](bool lost) { OnPlatformLost(lost); }}),
      m_acquisitionTimer(new QTimer(this)), m_paintTimer(new QTimer(this)),
      m_scriptTimer(new QTimer(this))
{
    setWindowFlag(Qt::FramelessWindowHint);
    ExposeAsWindow(staticMetaObject);
    setWindowTitle(QStringLiteral("Ostiv"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(243, 243, 243));
    setPalette(pal);

    m_link.BaudRate = 19200;
    m_log.LogString("Ostiv4 : Programmstart");
    m_acquisition.SetLostAfterMs(settings::ReadMilliseconds(
        settings::kPlatformTimeoutMs, TAcquisition::kDefaultLostAfterMs, 100, 60000));

    m_stream = std::make_unique<TValueStream>();
    m_log.LogString("Ostiv4 : Messwerte werden an UDP Adresse " + m_stream->Host().toStdString() +
                    ":" + std::to_string(m_stream->Port()) + " gesendet.");
    m_console = new TConsoleServer(*this, m_log, this);
    const quint16 consolePort = ConsolePort();
    if (m_console->Listen(consolePort))
        m_log.LogString("Ostiv4 : Die Programmsteuerung ist über TCP Port " +
                        std::to_string(consolePort) + " möglich.");

    const QString plate = QStringLiteral("Daten/images/plavo.jpg");
    if (QFileInfo::exists(plate))
        m_plate.load(plate);
    m_pointer.load(QStringLiteral("Daten/images/Pointer.bmp"));
    m_background = QImage(10, 10, QImage::Format_RGB32);
    m_drawing = QImage(10, 10, QImage::Format_RGB32);

    BuildControls();
    UpdateTitle();

    if (!m_args.Database.empty())
        OpenDatabase();

    connect(m_acquisitionTimer, &QTimer::timeout, this, &TStationWindow::AcquisitionTick);
    connect(m_paintTimer, &QTimer::timeout, this, [this] { PaintFrame(false); });
    connect(m_scriptTimer, &QTimer::timeout, this, &TStationWindow::ScriptTick);
    m_acquisitionTimer->start(50);
    m_scriptTimer->start(1000);
}

TStationWindow::~TStationWindow()
{
    m_acquisitionTimer->stop();
    m_paintTimer->stop();
    m_scriptTimer->stop();
    m_link.SetEventPump({});
    // Scripts must not reach this window once it is gone.
    m_ostivBinding.Release();
    m_dataListBinding.Release();
    m_graphicsBinding.Release();
    m_topBinding.Release();
    m_sideBinding.Release();
    m_dialogBinding.Release();
}

void TStationWindow::BuildControls()
{
    // The script's panes never show scroll bars; a page that refuses is logged, not shown.
    auto pane = [this] {
        auto* view = new THtmlView(this);
        view->SetHideScrollBars(
            true, [this](const std::string& error) { m_log.LogError("Ostiv4 : " + error); });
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
    m_display = new TDisplay(m_drawing, m_drawingPanel);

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
    m_calibrateButton =
        new QPushButton(QString::fromUtf8(TAcquisition::kOverrideCaption), m_drawingPanel);
    m_calibrateButton->setFocusPolicy(Qt::NoFocus);
    m_calibrateButton->hide();
    connect(m_calibrateButton, &QPushButton::clicked, this, &TStationWindow::AcceptCalibration);
    connect(m_maximizeButton, &QToolButton::clicked, this,
            [this] { SetDisplayMaximized(!m_maximized); });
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
        QStringLiteral(" Vergrößerung "), m_zoomValue, [this] { SetZoom(m_zoom + 1); },
        [this] { SetZoom(m_zoom - 1); });
    valueGroup(
        QStringLiteral(" Messdauer "), m_durationValue, [this] { SetDuration(m_duration + 5); },
        [this] { SetDuration(m_duration - 5); });

    m_feedback = new QCheckBox(QStringLiteral("Optisches Feedback"), m_options);
    m_feedback->setChecked(true);
    m_feedback->setStyleSheet(
        QStringLiteral("QCheckBox { color: black; } QCheckBox:focus { color: maroon; }"));
    optionsLayout->addWidget(m_feedback);

    m_centreButton = new TRichButton(QStringLiteral("Körperschwerpunkt zentrieren"), m_options);
    m_centreButton->setFont(GroupFont(16));
    m_centreButton->SetPicture(ButtonPicture(TButtonPicture::Centre));
    m_centreButton->setFixedHeight(65);
    connect(m_centreButton, &TRichButton::clicked, this, [this] { CenterBalancePoint(); });
    optionsLayout->addWidget(m_centreButton);

    m_startButton = new TRichButton(QString::fromUtf8(kStartCaption), this);
    m_startButton->setFont(GroupFont(16));
    // No picture: the caption needs the whole width to stay on one line.
    m_startButton->setFixedSize(kStartButtonWidth, kStartButtonHeight);
    connect(m_startButton, &TRichButton::clicked, this, &TStationWindow::StartButtonClicked);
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
    if (m_maximized) {
        m_drawingPanel->setGeometry(0, 0, w, h);
        m_drawingPanel->raise();
    } else {
        const int side = std::max(0, h - t);
        m_drawingPanel->setGeometry(w - side, t, side, side);
    }
    const int panelLeft = m_maximized ? w - std::max(0, h - t) : m_drawingPanel->x();
    m_sidePane->setGeometry(0, t, std::max(0, panelLeft), std::max(0, h - t));
    const int startTop = h - kStartButtonHeight - 8;
    m_startButton->move(panelLeft - kStartButtonWidth - 8, startTop);
    const int optionsHeight = m_options->sizeHint().height();
    m_options->setGeometry(8, std::max(t + 8, startTop - optionsHeight - 8),
                           std::max(0, m_sidePane->width() - 16), optionsHeight);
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

void TStationWindow::OpenDatabase()
{
    try {
        ConnectDatabase();
    } catch (const std::exception& e) {
        if (m_db)
            m_db->RollbackQuietly();
        ReportError(e, true);
    }
    if (m_db && m_db->IsReadOnly()) {
        const std::string message =
            "Die Datenbank \"" + m_args.Database +
            "\" ist schreibgeschützt. Tests können durchgeführt, aber nicht gespeichert werden.";
        m_log.LogWarning("Ostiv4 : " + message);
        MessageBoxes().Error(kErrorCaption, message);
    }
}

// Opens the file, checks and upgrades its schema and loads the person. Throws on failure; the
// connection stays open for what it can still do (reading a write-protected file).
void TStationWindow::ConnectDatabase()
{
    m_dbReady = false;
    m_db.reset();
    m_db = std::make_unique<TDatabase>(m_args.Database, TDatabase::Mode::ReadWrite);
    if (!m_db->WriteRefusal().empty())
        throw TOstivError(m_db->WriteRefusal());
    TDatabaseInfo info(*m_db);
    info.ReadVersion();
    m_log.LogString("Datenbankversion von " + m_args.Database + ": " + info.Version() + " (" +
                    std::to_string(info.IntVersion()) + ")");
    if (!m_db->IsReadOnly())
        info.Upgrade();
    TTransaction transaction(*m_db);
    std::optional<TFieldList> fields = LoadPatientFields(*m_db, m_args.PatientId);
    if (!fields) {
        m_person.clear();
        throw TOstivError(kNoPatient);
    }
    // A person already loaded keeps its fields: the weight may have been updated since.
    if (m_person.empty())
        m_person = std::move(*fields);
    UpdateExpectedWeight();
    UpdateTitle();
    if (m_sessionId == 0)
        m_sessionId = FreeSessionId(*m_db, NewId());
    transaction.Commit();
    m_dbReady = true;
}

bool TStationWindow::StartUp()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    move(0, 0);
    SetZoom(1);
    SetDuration(30);

    // Waiting platform commands run the window's timers, so the acquisition tick polls the
    // link while a command waits for its answer.
    m_link.SetEventPump([] {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });

    m_foundPort = m_link.SearchPlatform();
    if (m_foundPort < 0) {
        m_log.LogError(kNoPlatformMessage);
        MessageBoxes().Error(kErrorCaption, kNoPlatformMessage);
        return false;
    }
    // The search leaves the port open, stopped and triggered.
    SetResolution(0);
    LoadZeroValues();
    StartScripting();
    if (m_resolution == 0)
        SetResolution(50);
    m_paintTimer->start(50);
    return true;
}

void TStationWindow::LoadZeroValues()
{
    const uint32_t serial = m_link.SerialNumber();
    if (!settings::HasZeroValues(serial))
        return;
    const std::optional<std::array<int32_t, 4>> zero =
        settings::ReadZeroValues(serial, m_link.ZeroValues);
    if (!zero)
        return;
    m_acquisition.UseStoredZeroValues(*zero);
    m_labelText.clear();
}

void TStationWindow::StartScripting()
{
    try {
        RubyStart("Ostiv");
        // One endless loop in a test program must not freeze the station with its recording.
        SetHookTimeLimit(settings::ReadMilliseconds(settings::kScriptTimeLimitMs,
                                                    kDefaultHookTimeLimitMs, 100, 600000));
        DefineRubyLoggerClass();
        m_ostivBinding = DefineOstivOptionsClass(*this);
        m_dataListBinding = DefineRubyDataListClass(m_list);
        m_graphicsBinding = DefineRubyGraphicsClass(m_drawing);
        DefineWebBrowserClass();
        m_topBinding = CreateWebBrowser("top_browser", *m_topPane);
        m_sideBinding = CreateWebBrowser("side_browser", *m_sidePane);
        m_resultWindow->BindScript();
        m_infoWindow->BindScript();
        SeedProgramRandom(static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch()));
        m_dialogBinding = DefineRubyDialogClass(*this);
        m_script = std::make_unique<TControlScript>(
            ControlScriptPath(CurrentDirectory(), m_args.Program), "ControlScript");
        m_script->ProgramStartLogged(m_log);
        m_scriptRunning = true;
    } catch (const std::exception& e) {
        ReportError(e, true);
    }
}

void TStationWindow::ReportError(const std::exception& e, bool showBox)
{
    m_log.LogError(e.what());
    if (showBox)
        MessageBoxes().Error(kErrorCaption, e.what());
}

// --- Timers -----------------------------------------------------------------------------------

void TStationWindow::AcquisitionTick()
{
    try {
        m_acquisition.Tick();
        UpdateCalibrationState();
        bool hadEvent = false;
        const TAcquisition::KeyStroke stroke =
            m_acquisition.TakeKeyStroke(QApplication::focusWidget() == m_startButton, &hadEvent);
        // The summary and info windows come to the front first, so the keys act on them.
        if (hadEvent)
            RaiseFrontWindows({m_resultWindow, m_infoWindow});
        if (stroke != TAcquisition::KeyStroke::None)
            PostKeyStroke(stroke);
    } catch (const std::exception& e) {
        ReportError(e, false);
    }
}

void TStationWindow::UpdateCalibrationState()
{
    const bool calibrating = m_acquisition.Calibrating() && m_acquisition.Current().Sensor_lo > 0;
    if (calibrating)
        m_labelText = m_acquisition.CalibrationLabel();
    // The operator may know better than the counts: offered only once the station asks for
    // the plate to be left, so a normal start is not cut short.
    const bool offer = calibrating && m_acquisition.PlateLoaded();
    if (m_calibrateButton->isVisible() != offer) {
        m_calibrateButton->setVisible(offer);
        if (offer)
            m_calibrateButton->raise();
    }
}

void TStationWindow::AcceptCalibration()
{
    m_acquisition.AcceptCalibrationNow();
    UpdateCalibrationState();
}

QString StationTitle(const std::string& patientId, const TFieldList& person,
                     const std::string& program)
{
    std::string name;
    std::string first;
    for (const auto& [column, value] : person) {
        if (column == "Name")
            name = value;
        else if (column == "Vorname")
            first = value;
    }
    const size_t cut = patientId.rfind('_');
    const std::string born = cut == std::string::npos ? std::string() : patientId.substr(cut + 1);
    QString who = Q(name);
    if (!first.empty())
        who += (who.isEmpty() ? QString() : QStringLiteral(", ")) + Q(first);
    if (who.isEmpty() && !patientId.empty())
        who = Q(patientId);
    if (!born.empty() && !person.empty())
        who += QStringLiteral(" (") + Q(born) + QStringLiteral(")");
    QString title = QStringLiteral("Ostiv");
    if (!who.isEmpty())
        title += QStringLiteral(" – ") + who;
    if (!program.empty())
        title += QStringLiteral(" – ") + Q(program);
    return title;
}

void TStationWindow::UpdateTitle()
{
    setWindowTitle(StationTitle(m_args.PatientId, m_person, m_args.Program));
}

void TStationWindow::UpdateExpectedWeight()
{
    double kg = 0;
    for (const auto& [column, value] : m_person) {
        if (column == "Gewicht" && !value.empty())
            kg = std::atof(value.c_str());
    }
    m_acquisition.SetExpectedWeight(kg);
}

void TStationWindow::OnPlatformLost(bool lost)
{
    const std::string message = TAcquisition::kLostMessage;
    if (!lost) {
        if (m_labelText == message)
            m_labelText.clear();
        return;
    }
    m_labelText = message;
    // The test program decides what a lost plate means for its test (stop the phase, keep what
    // was recorded, offer to save or repeat). Without the hook the recording ends here, so the
    // time-stamp repair cannot quietly bridge the gap.
    bool handled = false;
    if (m_script && !m_inLostHook) {
        m_inLostHook = true;
        try {
            handled = m_script->HasHook("platform_lost");
            if (handled)
                m_script->PlatformLost();
        } catch (const std::exception& e) {
            handled = false;
            ReportError(e, false);
        }
        m_inLostHook = false;
    }
    if (!handled && m_list.Enabled()) {
        EnableDataList(false);
        m_log.LogWarning("Ostiv4 : Die Aufzeichnung wurde beendet; " +
                         std::to_string(m_list.Count()) + " Messwerte bleiben erhalten.");
    }
    // Shown once the tick is over: a modal box inside the tick would run the timers nested.
    QTimer::singleShot(0, this, [message] { MessageBoxes().Error(kErrorCaption, message); });
}

void TStationWindow::PostKeyStroke(TAcquisition::KeyStroke stroke)
{
    ostiv::PostKeyStroke(stroke, KeyStrokeTarget({m_resultWindow, m_infoWindow}, this));
}

void TStationWindow::ScriptTick()
{
    if (!m_list.Enabled() || !m_script || m_inScriptTick)
        return;
    // A hook that waits for the platform runs the timers inside it; one call at a time.
    m_inScriptTick = true;
    m_script->TimerFunctionLogged(m_log);
    m_inScriptTick = false;
}

void TStationWindow::PaintFrame(bool hookErrorsPropagate)
{
    if (m_painting)
        return; // a frame is being drawn further up the stack; the next tick draws again
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_painting);

    const QSize area = m_display->size();
    const int w = area.width();
    const int h = area.height();
    const PlatformSample& current = m_acquisition.Current();
    const QPoint offset = m_graphics.PointerOffset(area, current.X, current.Y);

    if (m_backgroundDirty || m_background.size() != area) {
        if (w > 0 && h > 0) {
            m_background = QImage(area, QImage::Format_RGB32);
            m_drawing = QImage(area, QImage::Format_RGB32);
            if (m_showBackground)
                m_graphics.DrawPlateImage(m_background, m_plate);
            else
                m_background.fill(Qt::white);
            if (m_showTarget)
                m_graphics.DrawRings(m_background);
        }
        m_backgroundDirty = false;
    }
    if (w <= 0 || h <= 0)
        return;
    const bool feedback = OpticalFeedback();
    if (feedback && m_trace)
        m_liveTrace.Compose(m_background, m_drawing);
    else
        std::copy_n(m_background.constBits(), m_background.sizeInBytes(), m_drawing.bits());

    if (m_script) {
        const double x = (w / 2.0 + offset.x()) / w;
        const double y = (h / 2.0 + offset.y()) / h;
        if (hookErrorsPropagate) {
            m_script->Paint(x, y);
        } else if (!m_script->PaintLogged(m_log, x, y)) {
            return; // the screen keeps the previous frame
        }
    }

    if (feedback) {
        const bool onBoard = m_acquisition.PersonOnBoard();
        m_graphics.DrawPointer(m_drawing, m_pointer, onBoard ? offset.x() : 0,
                               onBoard ? offset.y() : 0);
    }

    const std::string& weightText = m_acquisition.WeightText();
    if (!m_labelText.empty() || !weightText.empty()) {
        QPainter p(&m_drawing);
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(16);
        p.setFont(f);
        p.setPen(QColor(128, 128, 128));
        const QFontMetrics fm(f);
        if (!m_labelText.empty())
            p.drawText(16, 16 + fm.ascent(), Q(m_labelText));
        if (!weightText.empty())
            p.drawText(16, h - fm.height() - 16 + fm.ascent(), Q(weightText));
    }
    m_display->update();
}

// --- Station operations -----------------------------------------------------------------------

void TStationWindow::SetZoom(int value)
{
    if (value >= TOstivGraphics::kMinZoom && value <= TOstivGraphics::kMaxZoom)
        m_zoom = value;
    m_zoomValue->setText(QString::number(m_zoom));
    m_backgroundDirty = true;
    m_graphics.SetZoom(m_zoom);
}

void TStationWindow::SetDuration(int value)
{
    if (value >= 1)
        m_duration = value;
    m_durationValue->setText(QString::number(m_duration));
    m_backgroundDirty = true;
}

void TStationWindow::SetResolution(int value)
{
    if (!ValidResolution(value))
        value = 0;
    // The acknowledgement is not needed: a platform that missed the command keeps its old mode
    // and the next command tries again.
    (void)m_link.SetMeasuringMode(value);
    m_resolution = value;
}

bool TStationWindow::OpticalFeedback()
{
    return m_feedback->isChecked();
}

void TStationWindow::SetOpticalFeedback(bool on)
{
    m_feedback->setChecked(on);
}

void TStationWindow::CenterBalancePoint()
{
    m_graphics.StartCentering();
}

void TStationWindow::SetBackgroundImage(const std::string& path)
{
    const QString file = Q(path);
    if (!QFileInfo::exists(file))
        return;
    QImage image;
    if (!image.load(file))
        throw TOstivError("Das Bild \"" + path + "\" konnte nicht geladen werden.");
    m_plate = image;
}

void TStationWindow::ShowBackground(bool on)
{
    m_showBackground = on;
    m_backgroundDirty = true;
}

void TStationWindow::ShowTarget(bool on)
{
    m_showTarget = on;
}

int TStationWindow::CurrentTimestamp()
{
    if (!isEnabled() || m_list.Count() == 0)
        return 0;
    return m_list.Samples().back().Timestamp;
}

void TStationWindow::SaveGraphics(const std::string& name)
{
    m_graphics.SaveGraphics(Q(name), m_plate);
}

void TStationWindow::ShowOptions(bool visible)
{
    m_options->setVisible(visible);
}

void TStationWindow::SetButtonText(const std::string& text)
{
    if (m_consoleConnected)
        m_savedButtonText = Q(text);
    else
        m_startButton->SetText(Q(text));
}

QString TStationWindow::StartButtonText() const
{
    return m_startButton->Text();
}

void TStationWindow::SetDisplayMaximized(bool on)
{
    m_maximized = on;
    m_maximizeButton->setIcon(QIcon(ToolGlyph(on ? TToolGlyph::Restore : TToolGlyph::Maximize)));
    LayoutControls();
}

void TStationWindow::SetLabelText(const std::string& text)
{
    m_labelText = text;
    // A failing paint hook is logged like every other repaint's; it does not make the script's
    // set_label_text fail.
    PaintFrame(false);
}

void TStationWindow::EnableDataList(bool on)
{
    m_list.SetEnabled(on);
}

void TStationWindow::SetTrigger(bool on)
{
    m_link.SetTrigger(on);
}

void TStationWindow::ShowSummary()
{
    m_resultWindow->ShowSummary();
}

void TStationWindow::ShowInfoForm()
{
    m_infoWindow->ShowInfo();
}

void TStationWindow::DialogEvent(int32_t controlId, const std::string& eventName)
{
    if (m_script)
        m_script->EventHandler(controlId, eventName);
}

std::optional<std::string> TStationWindow::PatientData(const std::string& column)
{
    for (const auto& [name, value] : m_person) {
        if (name == column)
            return value;
    }
    return std::nullopt;
}

std::string TStationWindow::Soundscape()
{
    return m_args.Soundscape.empty() ? std::string("Daten/soundscapes/Keine.rb")
                                     : m_args.Soundscape;
}

std::string TStationWindow::OstivType()
{
    return OstivTypeName(m_link.DeviceType(), m_link.BaudRate);
}

char TStationWindow::DecimalSeparator()
{
    return LocaleDecimalPoint();
}

void TStationWindow::SaveTestData()
{
    if (m_args.PatientId.empty() || m_args.Database.empty() || m_list.Enabled())
        return;
    // A recording without a person is not passed off as a valid test: the operator decides; an
    // unattended station answers no, and the recording stays in the list for another try.
    const std::string implausible = ImplausibleLoad(m_list, m_link.ZeroValues, m_link.DeviceType());
    const bool markImplausible = !implausible.empty();
    if (markImplausible) {
        m_log.LogWarning("Ostiv4 : " + implausible);
        if (!MessageBoxes().Question(kQuestionCaption,
                                     implausible + "\nSoll sie trotzdem gespeichert werden?")) {
            const std::string message = "Die Messung wurde nicht gespeichert: " + implausible;
            m_log.LogError("Ostiv4 : " + message);
            throw TOstivError(message);
        }
    }
    try {
        PrepareDatabaseForSave();
        TSaveContext c;
        c.PatientId = m_args.PatientId;
        c.Program = m_args.Program;
        c.Session = m_sessionId;
        c.WeightEstimate = m_acquisition.WeightEstimate();
        c.DeviceType = m_link.DeviceType();
        c.Name = m_testName;
        c.Annotations = m_annotations;
        c.AdditionalData = m_additionalData;
        c.Duration = m_duration;
        c.OpticalFeedback = OpticalFeedback();
        c.Zoom = m_zoom;
        c.Resolution = m_resolution;
        c.ZeroValues = m_link.ZeroValues;
        c.DeviationX = m_graphics.CenterOffsetX();
        c.DeviationY = m_graphics.CenterOffsetY();
        if (markImplausible)
            c.Annotations +=
                c.Annotations.empty() ? kImplausibleMark : std::string(" ") + kImplausibleMark;
        // Writing a long recording is the program's time, not the script's.
        const THookModalWait notCounted;
        const auto start = std::chrono::steady_clock::now();
        const TMessung saved = SaveRecording(*m_db, m_list, c, m_person, Now());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        m_log.LogString("Ostiv4 : Messung " + std::to_string(saved.ID) + " gespeichert (" +
                        std::to_string(m_list.Count()) + " Messwerte, " + std::to_string(ms) +
                        " ms)");
        UpdateExpectedWeight();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        m_log.LogError("Fehler beim Speichern der Messdaten: " + message);
        MessageBoxes().Error(kErrorCaption, message);
        // The recording stays in the list; the script learns of the failure and may save again.
        throw TOstivError(message);
    }
}

// What went wrong at start-up may have been put right since (a lock released, write protection
// lifted, the person entered in the launcher): open again and read the person anew, so a test is
// never saved without its person or into a connection that can only read.
void TStationWindow::PrepareDatabaseForSave()
{
    if (!m_db || !m_dbReady || m_db->IsReadOnly() || !m_db->WriteRefusal().empty()) {
        try {
            ConnectDatabase();
        } catch (const std::exception& e) {
            if (m_db)
                m_db->RollbackQuietly();
            if (std::string(e.what()) == kNoPatient)
                throw TOstivError(std::string(kNoPatient) + kNotSaved);
            throw;
        }
    }
    if (m_db->IsReadOnly())
        throw TOstivError("Die Datenbank \"" + m_args.Database + "\" ist schreibgeschützt." +
                          kNotSaved);
    std::optional<TFieldList> fields = LoadPatientFields(*m_db, m_args.PatientId);
    if (!fields)
        throw TOstivError(std::string(kNoPatient) + kNotSaved);
    if (m_person.empty())
        m_person = std::move(*fields);
    UpdateExpectedWeight();
    UpdateTitle();
    if (m_sessionId == 0)
        m_sessionId = FreeSessionId(*m_db, NewId());
}

// --- Start button and console -----------------------------------------------------------------

void TStationWindow::StartButtonClicked()
{
    if (m_consoleConnected && !m_consoleClick)
        return; // remote-controlled: only the console's clicks count
    if (m_inGo) {
        // The go hook is waiting for the platform and the loop delivered this click: it is
        // handled once the hook is done, never in the middle of it.
        m_clickPending = true;
        return;
    }
    m_consoleClick = false;
    if (!m_script)
        return;
    m_inGo = true;
    try {
        m_script->Go();
    } catch (const std::exception& e) {
        m_inGo = false;
        ReportError(e, true);
    }
    m_inGo = false;
    if (m_clickPending) {
        m_clickPending = false;
        m_consoleClick = true; // it passed the remote-control check already
        QTimer::singleShot(0, m_startButton, &TRichButton::Click);
    }
}

void TStationWindow::PressStartButtonForConsole()
{
    m_consoleClick = true;
    QTimer::singleShot(0, m_startButton, &TRichButton::Click);
}

void TStationWindow::Quit()
{
    m_quitRequested = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TStationWindow::ConsoleConnected()
{
    m_consoleConnected = true;
    m_savedButtonText = m_startButton->Text();
    m_startButton->SetText(QString::fromUtf8(kRemoteCaption));
}

void TStationWindow::ConsoleDisconnected()
{
    m_consoleConnected = false;
    m_startButton->SetText(m_savedButtonText);
    m_savedButtonText.clear();
}

void TStationWindow::closeEvent(QCloseEvent* event)
{
    m_db.reset();
    if (m_stream)
        m_stream->Close();
    if (m_console)
        m_console->Shutdown();
    m_link.StopMeasuring();
    m_link.ClosePlatform();
    m_paintTimer->stop();
    m_acquisitionTimer->stop();
    m_scriptTimer->stop();
    event->accept();
}

} // namespace ostiv
