#pragma once

#include "acquisition.h"
#include "console_session.h"
#include "data_list.h"
#include "live_trace.h"
#include "logger.h"
#include "ostiv_graphics.h"
#include "ostiv_host.h"
#include "ruby_dialog.h"
#include "script_binding.h"
#include "store.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace ostiv {

class TConsoleServer;
class THtmlView;
class TInfoWindow;
class TResultWindow;
class TRichButton;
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

// The area the live picture is drawn into; shows the frame that PaintFrame composed.
class TDisplay : public QWidget
{
public:
    TDisplay(const QImage& frame, QWidget* parent) : QWidget(parent), m_frame(frame) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& m_frame;
};

// The station's main window: owns the state of a test run, the three timers, the sample list,
// the renderer, the database connection, the value stream, the console and the control script.
// Everything runs on the UI thread; timer handlers may run nested inside a waiting platform
// command.
// The station's title: who stands on the plate and which program runs, e.g.
// "Ostiv – Muster, Erika (01.02.1950) – Rombergtest". The birth date is the last part of the
// person's ID (Name_Vorname_date); without a person only the program is named.
QString StationTitle(const std::string& patientId, const TFieldList& person,
                     const std::string& program);

class TStationWindow : public QWidget, public TConsoleHost, public TOstivHost, public TDialogHost
{
public:
    static constexpr int kTopPaneHeight = 121;

    TStationWindow(TStationArgs args, TPlatformLink& link);
    ~TStationWindow() override;

    // Platform search, zero values, interpreter and control script, streaming, paint timer.
    // False when no platform was found: the station must end.
    bool StartUp();
    // A quit request that came while the start-up still ran, before the message loop.
    bool QuitRequested() const { return m_quitRequested; }

    // --- station operations (console and script class) ---
    int Zoom() override { return m_zoom; }
    void SetZoom(int value) override;
    int Duration() override { return m_duration; }
    void SetDuration(int value) override;
    int Resolution() override { return m_resolution; }
    void SetResolution(int value) override;
    bool OpticalFeedback() override;
    void SetOpticalFeedback(bool on) override;
    void CenterBalancePoint() override;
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
    void EnableTrace(bool on) override { m_trace = on; }
    std::string TestName() override { return m_testName; }
    void SetTestName(const std::string& text) override { m_testName = text; }
    std::string Annotations() override { return m_annotations; }
    void SetAnnotations(const std::string& text) override { m_annotations = text; }
    std::string AdditionalData() override { return m_additionalData; }
    void SetAdditionalData(const std::string& text) override { m_additionalData = text; }
    void ShowOptions(bool visible) override;
    void SetButtonText(const std::string& text) override;
    bool DisplayMaximized() override { return m_maximized; }
    void SetDisplayMaximized(bool on) override;
    void SetLabelText(const std::string& text) override;
    void EnableDataList(bool on) override;
    void SetTrigger(bool on) override;
    void ShowSummary() override;
    void ShowInfoForm() override;
    bool PersonOnBoard() override { return m_acquisition.PersonOnBoard(); }
    std::optional<std::string> PatientData(const std::string& column) override;
    std::string Soundscape() override;
    void Exit() override { Quit(); }

    // --- TDialogHost ---
    QWidget* DialogOwner() override { return this; }
    void DialogEvent(int32_t controlId, const std::string& eventName) override;

    // For the tests and the measurements.
    const TDataList& List() const { return m_list; }
    int32_t SessionId() const { return m_sessionId; }
    const TFieldList& PersonFields() const { return m_person; }
    QString StartButtonText() const;
    const QImage& Frame() const { return m_drawing; }
    TResultWindow& ResultWindow() { return *m_resultWindow; }
    TInfoWindow& InfoWindow() { return *m_infoWindow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void LayoutControls();
    void LayoutDisplay();
    void OpenDatabase();
    void ConnectDatabase();
    void PrepareDatabaseForSave();
    void LoadZeroValues();
    void StartScripting();
    void AcquisitionTick();
    void UpdateCalibrationState();
    void AcceptCalibration();
    void UpdateExpectedWeight();
    void UpdateTitle();
    void ScriptTick();
    void PostKeyStroke(TAcquisition::KeyStroke stroke);
    void StartButtonClicked();
    void ReportError(const std::exception& e, bool showBox);
    void OnPlatformLost(bool lost);

    TStationArgs m_args;
    TPlatformLink& m_link;
    TLogger m_log;

    // State of the run.
    int m_zoom = 1;
    int m_duration = 30;
    int m_resolution = 0;
    int m_foundPort = -1;
    int32_t m_sessionId = 0;
    TFieldList m_person;
    bool m_showBackground = true;
    bool m_showTarget = true;
    bool m_trace = true;
    std::string m_labelText;
    std::string m_testName;
    std::string m_annotations;
    std::string m_additionalData;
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
    TScriptBinding m_topBinding;
    TScriptBinding m_sideBinding;
    TScriptBinding m_dialogBinding;

    QTimer* m_acquisitionTimer;
    QTimer* m_paintTimer;
    QTimer* m_scriptTimer;

    // Controls.
    THtmlView* m_topPane = nullptr;
    THtmlView* m_sidePane = nullptr;
    QWidget* m_drawingPanel = nullptr;
    TDisplay* m_display = nullptr;
    QToolButton* m_maximizeButton = nullptr;
    QToolButton* m_minimizeButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QGroupBox* m_options = nullptr;
    QLabel* m_zoomValue = nullptr;
    QLabel* m_durationValue = nullptr;
    QCheckBox* m_feedback = nullptr;
    TRichButton* m_centreButton = nullptr;
    TRichButton* m_startButton = nullptr;
    QPushButton* m_calibrateButton = nullptr;
    TResultWindow* m_resultWindow = nullptr;
    TInfoWindow* m_infoWindow = nullptr;
};

} // namespace ostiv
