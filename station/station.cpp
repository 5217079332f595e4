#include "station/station.h"

#include "platform/platform_link.h"
#include "script/control_script.h"
#include "script/hook_watch.h"
#include "script/number_text.h"
#include "script/ruby_datalist.h"
#include "script/ruby_graphics.h"
#include "script/ruby_host.h"
#include "script/ruby_logger.h"
#include "script/ruby_webbrowser.h"
#include "script/ui/qt_text.h"
#include "station/console_server.h"
#include "station/measurement_save.h"
#include "station/ruby_ostiv.h"
#include "station/value_stream.h"
#include "store/database.h"
#include "store/database_info.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>

namespace ostiv {

namespace {

constexpr int kDefaultHookTimeLimitMs = 5000;
constexpr const char* kNoPatient = "Der angegebene Patient existiert nicht.";
constexpr const char* kNotSaved =
    " Die Messung wurde nicht gespeichert; die Messwerte bleiben erhalten.";
constexpr const char* kInfoCaption = "Hinweis";
constexpr const char* kDatabaseBusyQuestion =
    "Die Datenbank wird gerade von einem anderen Programm benutzt. Die Messung ist noch nicht "
    "gespeichert; die Messwerte bleiben erhalten.\nSpeichern erneut versuchen?";

// SQLite's words for a write the disk refused (full, size limit, input/output error).
bool IsWriteFailure(const std::string& message)
{
    return message.find("database or disk is full") != std::string::npos ||
           message.find("disk I/O error") != std::string::npos;
}

// SQLite's words for a file another connection holds (busy) or a table it locks.
bool IsLockedDatabaseError(const std::string& message)
{
    return message.find("database is locked") != std::string::npos ||
           message.find("database table is locked") != std::string::npos;
}

bool ValidResolution(int n)
{
    for (const int r : {0, 1, 2, 5, 10, 20, 25, 30, 40, 50, 60, 70, 80, 100}) {
        if (n == r)
            return true;
    }
    return false;
}

} // namespace

TStationArgs TStationArgs::FromList(const QStringList& arguments)
{
    auto at = [&](qsizetype i) {
        return i < arguments.size() ? arguments[i].toStdString() : std::string();
    };
    return {at(1), at(2), at(3), at(4)};
}

TStation::TStation(TStationArgs args, TPlatformLink& link, TStationView& view)
    : m_args(std::move(args)), m_link(link), m_view(view),
      m_list([&link] { return link.Resolution; }), m_graphics(m_list),
      m_acquisition(link, m_list, m_logSink,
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
    m_link.BaudRate = 19200;
    // Frames are taken off the line the moment they arrive, whatever the station is busy with:
    // drop-outs are judged by that moment, and a stall loses nothing.
    m_link.SerialPort().SetBackgroundReading(true);
    m_log.LogString("Programmstart");
    m_acquisition.SetLostAfterMs(settings::ReadMilliseconds(
        settings::kPlatformTimeoutMs, TAcquisition::kDefaultLostAfterMs, 100, 60000));

    m_stream = std::make_unique<TValueStream>();
    if (!m_stream->Problem().empty())
        m_log.LogError(m_stream->Problem());
    m_log.LogString("Messwerte werden an UDP Adresse " + m_stream->Host().toStdString() + ":" +
                    std::to_string(m_stream->Port()) + " gesendet.");
    m_console = new TConsoleServer(*this, m_logSink, this);
    const quint16 consolePort = ConsolePort();
    if (m_console->Listen(consolePort))
        m_log.LogString("Die Programmsteuerung ist über TCP Port " + std::to_string(consolePort) +
                        " möglich.");

    const QString plate = QStringLiteral("Daten/images/plavo.jpg");
    if (QFileInfo::exists(plate))
        m_plate.load(plate);
    m_pointer.load(QStringLiteral("Daten/images/Pointer.bmp"));
    m_background = QImage(10, 10, QImage::Format_RGB32);
    m_drawing = QImage(10, 10, QImage::Format_RGB32);

    connect(m_acquisitionTimer, &QTimer::timeout, this, &TStation::AcquisitionTick);
    connect(m_paintTimer, &QTimer::timeout, this, [this] { PaintFrame(false); });
    connect(m_scriptTimer, &QTimer::timeout, this, &TStation::ScriptTick);
}

TStation::~TStation()
{
    m_acquisitionTimer->stop();
    m_paintTimer->stop();
    m_scriptTimer->stop();
    m_link.SetEventPump({});
    // Scripts must not reach the station once it is gone.
    m_ostivBinding.Release();
    m_dataListBinding.Release();
    m_graphicsBinding.Release();
}

void TStation::Open()
{
    if (!m_args.Database.empty())
        OpenDatabase();
    m_acquisitionTimer->start(50);
    m_scriptTimer->start(1000);
}

void TStation::Shutdown()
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
}

void TStation::OpenDatabase()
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
        m_log.LogWarning(message);
        MessageBoxes().Error(kErrorCaption, message);
    }
}

// Opens the file, checks and upgrades its schema and loads the person. Throws on failure; the
// connection stays open for what it can still do (reading a write-protected file).
void TStation::ConnectDatabase()
{
    m_dbReady = false;
    m_db.reset();
    m_db = std::make_unique<TDatabase>(m_args.Database, TDatabase::Mode::ReadWrite);
    // The file this connection holds: one put in its place later is a different file.
    struct stat st
    {
    };
    if (::stat(m_args.Database.c_str(), &st) == 0) {
        m_dbInode = st.st_ino;
        m_dbDevice = st.st_dev;
    }
    if (!m_db->WriteRefusal().empty())
        throw TOstivError(m_db->WriteRefusal());
    TDatabaseInfo info(*m_db);
    info.ReadVersion();
    m_logSink.LogString("Datenbankversion von " + m_args.Database + ": " + info.Version() + " (" +
                        std::to_string(info.IntVersion()) + ")");
    if (!m_db->IsReadOnly())
        info.Upgrade();
    TTransaction transaction(*m_db);
    std::optional<TFieldList> fields = LoadPatientFields(*m_db, m_args.PatientId);
    if (!fields) {
        m_person.clear();
        throw TOstivError(kNoPatient);
    }
    TakePerson(std::move(*fields));
    transaction.Commit();
    m_dbReady = true;
}

bool TStation::StartUp()
{
    SetZoom(1);
    SetDuration(30);

    // Waiting platform commands run the station's timers, so the acquisition tick polls the
    // link while a command waits for its answer.
    m_link.SetEventPump([] {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });

    m_foundPort = m_link.SearchPlatform();
    if (m_foundPort < 0) {
        m_logSink.LogError(kNoPlatformMessage);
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

void TStation::LoadZeroValues()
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

void TStation::StartScripting()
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
        m_view.BindScriptClasses();
        m_script = std::make_unique<TControlScript>(
            ControlScriptPath(CurrentDirectory(), m_args.Program), "ControlScript");
        m_script->ProgramStartLogged(m_logSink);
        m_scriptRunning = true;
    } catch (const std::exception& e) {
        ReportError(e, true);
    }
}

void TStation::ReportError(const std::exception& e, bool showBox)
{
    m_logSink.LogError(e.what());
    if (showBox)
        MessageBoxes().Error(kErrorCaption, e.what());
}

// --- Timers -----------------------------------------------------------------------------------

void TStation::AcquisitionTick()
{
    try {
        m_acquisition.Tick();
        UpdateCalibrationState();
        bool hadEvent = false;
        const TAcquisition::KeyStroke stroke =
            m_acquisition.TakeKeyStroke(m_view.StartButtonFocused(), &hadEvent);
        if (hadEvent || stroke != TAcquisition::KeyStroke::None)
            m_view.PlatformKey(hadEvent, stroke);
    } catch (const std::exception& e) {
        ReportError(e, false);
    }
}

void TStation::UpdateCalibrationState()
{
    const bool calibrating = m_acquisition.Calibrating() && m_acquisition.Current().Sensor_lo > 0;
    // While a phase records the label is the test's: the calibration waits for the phase's end.
    if (calibrating && !m_list.Enabled())
        m_labelText = m_acquisition.CalibrationLabel();
    // The operator may know better than the counts: offered only once the station asks for
    // the plate to be left, so a normal start is not cut short.
    const bool offer = calibrating && m_acquisition.PlateLoaded();
    m_view.OfferCalibrationOverride(offer);
}

void TStation::AcceptCalibration()
{
    const std::string refused = m_acquisition.AcceptCalibrationNow();
    UpdateCalibrationState();
    if (!refused.empty())
        MessageBoxes().Error(kErrorCaption, refused);
}

QString TStation::Title() const
{
    return StationTitle(m_args.PatientId, m_person, m_args.Program);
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
    QString who = QtText(name);
    if (!first.empty())
        who += (who.isEmpty() ? QString() : QStringLiteral(", ")) + QtText(first);
    if (who.isEmpty() && !patientId.empty())
        who = QtText(patientId);
    if (!born.empty() && !person.empty())
        who += QStringLiteral(" (") + QtText(born) + QStringLiteral(")");
    QString title = QStringLiteral("Ostiv");
    if (!who.isEmpty())
        title += QStringLiteral(" – ") + who;
    if (!program.empty())
        title += QStringLiteral(" – ") + QtText(program);
    return title;
}

void TStation::UpdateExpectedWeight()
{
    double kg = 0;
    for (const auto& [column, value] : m_person) {
        if (column == "Gewicht" && !value.empty())
            kg = std::atof(value.c_str());
    }
    m_acquisition.SetExpectedWeight(kg);
}

void TStation::OnPlatformLost(bool lost)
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
        m_log.LogWarning("Die Aufzeichnung wurde beendet; " + std::to_string(m_list.Count()) +
                         " Messwerte bleiben erhalten.");
    }
    // Shown once the tick is over: a modal box inside the tick would run the timers nested.
    QTimer::singleShot(0, this, [message] { MessageBoxes().Error(kErrorCaption, message); });
}

void TStation::ScriptTick()
{
    if (!m_list.Enabled() || !m_script || m_inScriptTick)
        return;
    // A hook that waits for the platform runs the timers inside it; one call at a time.
    m_inScriptTick = true;
    m_script->TimerFunctionLogged(m_logSink);
    m_inScriptTick = false;
}

void TStation::PaintFrame(bool hookErrorsPropagate)
{
    if (m_painting)
        return; // a frame is being drawn further up the stack; the next tick draws again
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_painting);

    const QSize area = m_view.DisplaySize();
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
        } else if (!m_script->PaintLogged(m_logSink, x, y)) {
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
            p.drawText(16, 16 + fm.ascent(), QtText(m_labelText));
        if (!weightText.empty())
            p.drawText(16, h - fm.height() - 16 + fm.ascent(), QtText(weightText));
    }
    m_view.FrameReady();
}

// --- Station operations -----------------------------------------------------------------------

void TStation::SetZoom(int value)
{
    if (value >= TOstivGraphics::kMinZoom && value <= TOstivGraphics::kMaxZoom)
        m_zoom = value;
    m_backgroundDirty = true;
    m_graphics.SetZoom(m_zoom);
    m_view.StationChanged(TStationChange::Zoom);
}

void TStation::SetDuration(int value)
{
    if (value >= 1)
        m_duration = value;
    m_backgroundDirty = true;
    m_view.StationChanged(TStationChange::Duration);
}

void TStation::SetResolution(int value)
{
    if (!ValidResolution(value))
        value = 0;
    // A recording's time base is its resolution: switching the platform mid-recording restarts
    // its time stamps, and the repair at the end would re-stamp every sample at the new
    // interval, stretching or squeezing the whole recording.
    if (m_list.Enabled()) {
        if (value == m_resolution)
            return;
        const std::string message =
            "Die Auflösung kann nicht geändert werden, solange eine Messung aufgezeichnet wird "
            "(die Zeitstempel der Messung beruhen auf der Auflösung " +
            std::to_string(m_resolution) + " ms).";
        m_log.LogError(message);
        throw TOstivError(message);
    }
    // The acknowledgement is not needed: a platform that missed the command keeps its old mode
    // and the next command tries again.
    (void)m_link.SetMeasuringMode(value);
    m_resolution = value;
}

void TStation::SetOpticalFeedback(bool on)
{
    m_opticalFeedback = on;
    m_view.StationChanged(TStationChange::OpticalFeedback);
}

void TStation::CenterBalancePoint()
{
    m_graphics.StartCentering();
}

std::optional<std::pair<double, double>> TStation::BalancePoint()
{
    if (m_graphics.Centering())
        return std::nullopt;
    return std::pair{m_graphics.CenterOffsetX() * kPlateHalfWidthMm,
                     m_graphics.CenterOffsetY() * kPlateHalfWidthMm};
}

void TStation::SetBackgroundImage(const std::string& path)
{
    const QString file = QtText(path);
    if (!QFileInfo::exists(file))
        return;
    QImage image;
    if (!image.load(file))
        throw TOstivError("Das Bild \"" + path + "\" konnte nicht geladen werden.");
    m_plate = image;
}

void TStation::ShowBackground(bool on)
{
    m_showBackground = on;
    m_backgroundDirty = true;
}

void TStation::ShowTarget(bool on)
{
    m_showTarget = on;
}

int TStation::CurrentTimestamp()
{
    if (m_list.Count() == 0)
        return 0;
    return m_list.Samples().back().Timestamp;
}

void TStation::SaveGraphics(const std::string& name)
{
    m_graphics.SaveGraphics(QtText(name), m_plate);
}

void TStation::SaveSwayPicture(const std::string& name)
{
    m_graphics.SaveStatokinesigram(QtText(name));
}

void TStation::SetButtonText(const std::string& text)
{
    if (m_consoleConnected) {
        m_savedButtonText = QtText(text);
        return;
    }
    m_buttonText = QtText(text);
    m_view.StationChanged(TStationChange::StartButtonText);
}

void TStation::SetDisplayMaximized(bool on)
{
    m_maximized = on;
    m_view.StationChanged(TStationChange::DisplayMaximized);
}

void TStation::SetLabelText(const std::string& text)
{
    m_labelText = text;
    // A failing paint hook is logged like every other repaint's; it does not make the script's
    // set_label_text fail.
    PaintFrame(false);
}

void TStation::EnableDataList(bool on)
{
    const bool was = m_list.Enabled();
    m_list.SetEnabled(on);
    if (on) {
        m_acquisition.StartRecordingLoss();
        return;
    }
    if (!was)
        return;
    const std::string lostNote =
        LostFramesNote(m_acquisition.RecordingLostFrames(), m_list.Count());
    if (!lostNote.empty())
        m_log.LogWarning(lostNote);
    // What the acquisition doubted while the phase ran, told now that the person may move.
    const std::string doubt = m_acquisition.TakeCalibrationDoubt();
    if (!doubt.empty())
        QTimer::singleShot(0, this, [doubt] { MessageBoxes().Information(kInfoCaption, doubt); });
}

void TStation::SetTrigger(bool on)
{
    m_link.SetTrigger(on);
}

void TStation::DialogEvent(int32_t controlId, const std::string& eventName)
{
    if (m_script)
        m_script->EventHandler(controlId, eventName);
}

std::optional<std::string> TStation::PatientData(const std::string& column)
{
    for (const auto& [name, value] : m_person) {
        if (name == column)
            return value;
    }
    return std::nullopt;
}

std::string TStation::Soundscape()
{
    return m_args.Soundscape.empty() ? std::string("Daten/soundscapes/Keine.rb")
                                     : m_args.Soundscape;
}

std::string TStation::OstivType()
{
    return OstivTypeName(m_link.DeviceType(), m_link.BaudRate);
}

char TStation::DecimalSeparator()
{
    return LocaleDecimalPoint();
}

void TStation::SaveTestData()
{
    if (m_args.PatientId.empty() || m_args.Database.empty() || m_list.Enabled())
        return;
    // Everything the save waits for (the operator's answers, another program's lock on the file,
    // a slow disk) is the program's time, not the script's.
    const THookModalWait notCounted;
    // A recording without a person is not passed off as a valid test: the operator decides; an
    // unattended station answers no, and the recording stays in the list for another try.
    const std::string implausible = ImplausibleLoad(m_list, m_link.ZeroValues, m_link.DeviceType());
    const bool markImplausible = !implausible.empty();
    if (markImplausible) {
        m_log.LogWarning(implausible);
        if (!MessageBoxes().Question(kQuestionCaption,
                                     implausible + "\nSoll sie trotzdem gespeichert werden?")) {
            const std::string message = "Die Messung wurde nicht gespeichert: " + implausible;
            m_log.LogError(message);
            m_saveReported = message;
            throw TOstivError(message);
        }
    }
    // A recording with gaps is the operator's call; an unattended run keeps it, marked.
    const int64_t lost = m_acquisition.RecordingLostFrames();
    const std::string lostNote = LostFramesNote(lost, m_list.Count());
    if (!lostNote.empty()) {
        m_log.LogWarning(lostNote);
        if (!Unattended() &&
            !MessageBoxes().Question(kQuestionCaption,
                                     lostNote + "\nSoll sie trotzdem gespeichert werden?")) {
            const std::string message = "Die Messung wurde nicht gespeichert: " + lostNote;
            m_log.LogError(message);
            m_saveReported = message;
            throw TOstivError(message);
        }
    }
    for (;;) {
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
            auto mark = [&c](const std::string& text) {
                c.Annotations += c.Annotations.empty() ? text : " " + text;
            };
            if (markImplausible)
                mark(kImplausibleMark);
            if (!lostNote.empty())
                mark(LostFramesMark(lost, m_list.Count()));
            c.KeepStoredWeight = !ConfirmWeightUpdate(c.WeightEstimate, c.DeviceType);
            const auto start = std::chrono::steady_clock::now();
            const TMessung saved = SaveRecording(*m_db, m_list, c, m_person, Now());
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            m_log.LogString("Messung " + std::to_string(saved.ID) + " gespeichert (" +
                            std::to_string(m_list.Count()) + " Messwerte, " + std::to_string(ms) +
                            " ms)");
            UpdateExpectedWeight();
            return;
        } catch (const std::exception& e) {
            const std::string message = e.what();
            m_logSink.LogError("Fehler beim Speichern der Messdaten: " + message);
            // Another program holds the file (the workbench importing, a backup): waiting for it
            // is the operator's choice, asked once, not three boxes about locks and timeouts.
            if (IsLockedDatabaseError(message)) {
                if (MessageBoxes().Question(kQuestionCaption, kDatabaseBusyQuestion))
                    continue;
                const std::string refused =
                    std::string("Die Datenbank wird von einem anderen Programm benutzt.") +
                    kNotSaved;
                m_log.LogError(refused);
                m_saveReported = refused;
                throw TOstivError(refused);
            }
            // A full disk and the file-size limit fail the same way; SQLite says it in English.
            const std::string shown =
                IsWriteFailure(message)
                    ? "Die Messung konnte nicht in die Datenbank geschrieben werden: der "
                      "Datenträger ist voll, oder die Datei darf nicht weiter wachsen (" +
                          message + ")." + kNotSaved
                    : message;
            MessageBoxes().Error(kErrorCaption, shown);
            m_saveReported = shown;
            // The recording stays in the list; the script learns of the failure and may save
            // again.
            throw TOstivError(shown);
        }
    }
}

// A weighing platform's weight that differs much from the person's stored one may be a new
// weight, or a wrong record, or a zero taken under load: the person's record is changed only with
// the operator's word (asked once per run; an unattended station keeps the record).
bool TStation::ConfirmWeightUpdate(double estimate, int deviceType)
{
    if (!(deviceType == 1 || deviceType == 3) || estimate <= 0)
        return true; // nothing weighed: the stored weight is kept anyway
    const std::optional<std::string> storedText = PatientData("Gewicht");
    const double stored = storedText ? std::atof(storedText->c_str()) : 0;
    if (!WeightDisagrees(estimate, stored))
        return true;
    const long measured = std::lround(estimate);
    const long kept = std::lround(stored);
    if (m_weightQuestion == measured)
        return m_weightAnswer;
    const std::string text = "Das gemessene Gewicht (" + std::to_string(measured) +
                             " kg) weicht vom gespeicherten Gewicht des Patienten (" +
                             std::to_string(kept) +
                             " kg) ab.\nSoll das Gewicht des Patienten auf " +
                             std::to_string(measured) + " kg geändert werden?";
    m_log.LogWarning("Das gemessene Gewicht (" + std::to_string(measured) +
                     " kg) weicht vom gespeicherten (" + std::to_string(kept) + " kg) ab.");
    m_weightQuestion = measured;
    m_weightAnswer = MessageBoxes().Question(kQuestionCaption, text);
    if (!m_weightAnswer)
        m_log.LogString("Das gespeicherte Gewicht des Patienten bleibt unverändert.");
    return m_weightAnswer;
}

// What went wrong at start-up may have been put right since (a lock released, write protection
// lifted, the person entered in the launcher): open again and read the person anew, so a test is
// never saved without its person or into a connection that can only read. A file deleted or
// replaced under the running station is found here, before a write fails on it.
void TStation::PrepareDatabaseForSave()
{
    bool reopened = false;
    if (m_db && m_dbReady) {
        struct stat st
        {
        };
        if (::stat(m_args.Database.c_str(), &st) != 0) {
            const std::string message = "Die Datenbankdatei \"" + m_args.Database +
                                        "\" ist nicht mehr vorhanden (gelöscht oder verschoben, "
                                        "während die Station lief)." +
                                        kNotSaved;
            throw TOstivError(message);
        }
        if (st.st_ino != m_dbInode || st.st_dev != m_dbDevice) {
            m_log.LogWarning("Die Datenbankdatei \"" + m_args.Database +
                             "\" wurde ersetzt, während die Station lief; sie wird neu geöffnet.");
            m_dbReady = false;
            reopened = true;
        }
    }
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
        if (reopened)
            MessageBoxes().Information(
                kInfoCaption, "Die Datenbankdatei \"" + m_args.Database +
                                  "\" wurde ersetzt, während die Station lief. Sie wurde neu "
                                  "geöffnet; die Messung wird in die neue Datei gespeichert.");
    }
    if (m_db->IsReadOnly())
        throw TOstivError("Die Datenbank \"" + m_args.Database + "\" ist schreibgeschützt." +
                          kNotSaved);
    std::optional<TFieldList> fields = LoadPatientFields(*m_db, m_args.PatientId);
    if (!fields)
        throw TOstivError(std::string(kNoPatient) + kNotSaved);
    TakePerson(std::move(*fields));
}

// The person of the run and its session number, once the database has them.
void TStation::TakePerson(TFieldList fields)
{
    // A person already loaded keeps its fields: the weight may have been updated since.
    if (m_person.empty())
        m_person = std::move(fields);
    UpdateExpectedWeight();
    m_view.StationChanged(TStationChange::Title);
    if (m_sessionId == 0)
        m_sessionId = FreeSessionId(*m_db, NewId());
}

// --- Start button and console -----------------------------------------------------------------

void TStation::StartButtonClicked()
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
    m_saveReported.clear();
    try {
        m_script->Go();
    } catch (const std::exception& e) {
        m_inGo = false;
        // A save the operator was already told about (or asked about) ends the hook with the
        // same words: logged, not shown a second time.
        const bool told = !m_saveReported.empty() &&
                          std::string(e.what()).find(m_saveReported) != std::string::npos;
        ReportError(e, !told);
    }
    m_inGo = false;
    if (m_clickPending) {
        m_clickPending = false;
        m_consoleClick = true; // it passed the remote-control check already
        QTimer::singleShot(0, this, [this] { m_view.ClickStartButton(); });
    }
}

void TStation::PressStartButtonForConsole()
{
    m_consoleClick = true;
    QTimer::singleShot(0, this, [this] { m_view.ClickStartButton(); });
}

void TStation::Quit()
{
    m_quitRequested = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void TStation::ConsoleConnected()
{
    m_consoleConnected = true;
    m_savedButtonText = m_buttonText;
    m_buttonText = QString::fromUtf8(kRemoteCaption);
    m_view.StationChanged(TStationChange::StartButtonText);
}

void TStation::ConsoleDisconnected()
{
    m_consoleConnected = false;
    m_buttonText = m_savedButtonText;
    m_savedButtonText.clear();
    m_view.StationChanged(TStationChange::StartButtonText);
}

} // namespace ostiv
