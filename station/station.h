#pragma once

#include "analysis/data_list.h"
#include "render/live_trace.h"
#include "render/ostiv_graphics.h"
#include "script/script_binding.h"
#include "station/acquisition.h"
#include "station/console_session.h"
#include "station/ostiv_host.h"
#include "store/logger.h"
#include "store/store.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace ostiv {

class TConsoleServer;
class TControlScript;
class TDatabase;
class TPlatformLink;
class TValueStream;

// The four positional arguments of the station; a missing one is empty.
struct TStationArgs
{
    std::string PatientId;
    std::string Program;
    std::string Database;
    std::string Soundscape;

    static TStationArgs FromList(const QStringList& arguments); // arguments[0] is the program
};

// The station's title: who stands on the plate and which program runs, e.g.
// "Ostiv – Muster, Erika (01.02.1950) – Rombergtest". The birth date is the last part of the
// person's ID (Name_Vorname_date); without a person only the program is named.
QString StationTitle(const std::string& patientId, const TFieldList& person,
                     const std::string& program);

// What of the station's state a view shows; the view reads the new value from the station.
enum class TStationChange
{
    Zoom,
    Duration,
    OpticalFeedback,
    StartButtonText,
    Title,
    DisplayMaximized
};

// What the station needs from whoever shows it: the display's size, the controls it cannot
// hold itself (panes, summary and info windows, the platform's keys) and change notifications.
class TStationView
{
public:
    virtual ~TStationView() = default;
    virtual void StationChanged(TStationChange what) = 0;
    // The area the live picture is drawn into, in pixels.
    virtual QSize DisplaySize() const = 0;
    // Frame() holds a new picture.
    virtual void FrameReady() = 0;
    virtual void ShowOptions(bool visible) = 0;
    virtual void ShowSummary() = 0;
    virtual void ShowInfoForm() = 0;
    // The operator's override of a calibration that waits for an empty plate.
    virtual void OfferCalibrationOverride(bool offer) = 0;
    virtual bool StartButtonFocused() const = 0;
    // A platform key: hadEvent when the platform reported any key, stroke what it means.
    virtual void PlatformKey(bool hadEvent, TAcquisition::KeyStroke stroke) = 0;
    // Clicks the start button as a person would; its click comes back as StartButtonClicked.
    virtual void ClickStartButton() = 0;
    // The script classes of the view's panes, windows and dialogs (the interpreter is running).
    virtual void BindScriptClasses() = 0;
};

// The station's run without a window: the state of a test run, the three timers, the sample
// list, the renderer, the database connection, the value stream, the console and the control
// script. Everything runs on the UI thread; timer handlers may run nested inside a waiting
// platform command.
class TStation : public QObject, public TConsoleHost, public TOstivHost
{
public:
    static constexpr const char* kStartCaption = "Messung starten";
    static constexpr const char* kRemoteCaption = "Die Software wird Fernbedient";

    // The view must outlive the station; nothing of it is used before Open().
    TStation(TStationArgs args, TPlatformLink& link, TStationView& view);
    ~TStation() override;

    // Opens the database given on the command line and starts acquisition and script timers.
    void Open();
    // Platform search, zero values, interpreter and control script, streaming, paint timer.
    // False when no platform was found: the station must end.
    bool StartUp();
    // A quit request that came while the start-up still ran, before the message loop.
    bool QuitRequested() const { return m_quitRequested; }
    // The window closes: database, value stream, console and platform are let go.
    void Shutdown();

    // --- station operations (console and script class) ---
    int Zoom() override { return m_zoom; }
    void SetZoom(int value) override;
    int Duration() override { return m_duration; }
    void SetDuration(int value) override;
    int Resolution() override { return m_resolution; }
    void SetResolution(int value) override;
    bool OpticalFeedback() override { return m_opticalFeedback; }
    void SetOpticalFeedback(bool on) override;
    void CenterBalancePoint() override;
    std::optional<std::pair<double, double>> BalancePoint() override;
    void SaveTestData() override;
    void PaintFrame(bool hookErrorsPropagate = false);

    // --- TConsoleHost ---
    bool IsRecording() override { return m_list.Enabled(); }
    double WeightEstimate() override { return m_acquisition.WeightEstimate(); }
    void PressStartButtonForConsole() override;
    void Quit() override;
    void ConsoleConnected() override;
    void ConsoleDisconnected() override;
    char DecimalSeparator() override;
    bool PlatformLost() override { return m_acquisition.PlatformLost(); }
    bool ControlScriptRunning() override { return m_scriptRunning; }

    // --- TOstivHost ---
    std::string OstivType() override;
    void SetBackgroundImage(const std::string& path) override;
    void ShowBackground(bool on) override;
    void ShowTarget(bool on) override;
    int CurrentTimestamp() override;
    void SaveGraphics(const std::string& name) override;
    void SaveSwayPicture(const std::string& name) override;
    void EnableTrace(bool on) override { m_trace = on; }
    std::string TestName() override { return m_testName; }
    void SetTestName(const std::string& text) override { m_testName = text; }
    std::string Annotations() override { return m_annotations; }
    void SetAnnotations(const std::string& text) override { m_annotations = text; }
    std::string AdditionalData() override { return m_additionalData; }
    void SetAdditionalData(const std::string& text) override { m_additionalData = text; }
    void ShowOptions(bool visible) override { m_view.ShowOptions(visible); }
    void SetButtonText(const std::string& text) override;
    bool DisplayMaximized() override { return m_maximized; }
    void SetDisplayMaximized(bool on) override;
    void SetLabelText(const std::string& text) override;
    void EnableDataList(bool on) override;
    void SetTrigger(bool on) override;
    void ShowSummary() override { m_view.ShowSummary(); }
    void ShowInfoForm() override { m_view.ShowInfoForm(); }
    bool PersonOnBoard() override { return m_acquisition.PersonOnBoard(); }
    std::optional<std::string> PatientData(const std::string& column) override;
    std::string Soundscape() override;
    void Exit() override { Quit(); }

    // --- what the view forwards ---
    // The start button was clicked (by a person, a platform key or on the console's behalf).
    void StartButtonClicked();
    // The operator declares the plate empty while the calibration waits for it.
    void AcceptCalibration();
    // An event of a script's dialog.
    void DialogEvent(int32_t controlId, const std::string& eventName);

    // What the view shows.
    QString StartButtonText() const { return m_buttonText; }
    QString Title() const;
    const QImage& Frame() const { return m_drawing; }
    const std::string& LabelText() const { return m_labelText; }
    const TLogger& Logger() const { return m_logSink; }

    // For the tests and the measurements.
    const TDataList& List() const { return m_list; }
    int32_t SessionId() const { return m_sessionId; }
    const TFieldList& PersonFields() const { return m_person; }
    TAcquisition& Acquisition() { return m_acquisition; }

private:
    void OpenDatabase();
    void ConnectDatabase();
    void PrepareDatabaseForSave();
    bool ConfirmWeightUpdate(double estimate, int deviceType);
    void LoadZeroValues();
    void StartScripting();
    void AcquisitionTick();
    void UpdateCalibrationState();
    void UpdateExpectedWeight();
    void TakePerson(TFieldList fields);
    void ScriptTick();
    void ReportError(const std::exception& e, bool showBox);
    void OnPlatformLost(bool lost);

    TStationArgs m_args;
    TPlatformLink& m_link;
    TStationView& m_view;
    TLogger m_logSink;
    TTaggedLogger m_log{m_logSink};

    // State of the run.
    int m_zoom = 1;
    int m_duration = 30;
    int m_resolution = 0;
    int m_foundPort = -1;
    int32_t m_sessionId = 0;
    TFieldList m_person;
    bool m_opticalFeedback = true;
    bool m_showBackground = true;
    bool m_showTarget = true;
    bool m_trace = true;
    std::string m_labelText;
    std::string m_testName;
    std::string m_annotations;
    std::string m_additionalData;
    QString m_buttonText = QString::fromUtf8(kStartCaption);
    QString m_savedButtonText;
    bool m_consoleConnected = false;
    bool m_consoleClick = false;
    bool m_backgroundDirty = true;
    bool m_maximized = false;
    bool m_painting = false;
    bool m_inScriptTick = false;
    bool m_quitRequested = false;
    bool m_inGo = false;
    bool m_scriptRunning = false; // program_start has returned: clicks reach the script
    bool m_clickPending = false;
    bool m_inLostHook = false;
    bool m_dbReady = false; // opened, upgraded and the person found
    uint64_t m_dbInode = 0; // the file the connection holds
    uint64_t m_dbDevice = 0;
    std::string m_saveReported; // what the operator was told of the last failed save
    long m_weightQuestion = -1; // the measured kg the operator was asked about
    bool m_weightAnswer = false;

    TDataList m_list;
    TOstivGraphics m_graphics;
    // The background with the trace so far; each frame adds only the new samples.
    TLiveTrace m_liveTrace{m_graphics};
    TAcquisition m_acquisition;
    QImage m_plate;
    QImage m_pointer;
    QImage m_background;
    QImage m_drawing;

    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TValueStream> m_stream;
    TConsoleServer* m_console = nullptr;
    std::unique_ptr<TControlScript> m_script;
    TScriptBinding m_ostivBinding;
    TScriptBinding m_dataListBinding;
    TScriptBinding m_graphicsBinding;

    QTimer* m_acquisitionTimer;
    QTimer* m_paintTimer;
    QTimer* m_scriptTimer;
};

} // namespace ostiv
