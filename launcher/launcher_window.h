#pragma once

#include "database.h"
#include "logger.h"

#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ostiv::launcher {

class TDatabaseDialog;
class TPatientDialog;

// The launcher's main window: database, person and test program, the calibration request, and
// the start of the station, which it waits for with its controls disabled.
//
// It owns the platform link (the process's one) except while the station runs: then the port is
// closed so the station can open it. Everything runs on the UI thread; the platform's waiting
// commands run this thread's event loop while they wait, so the drain timer keeps polling.
class TLauncherWindow final : public QWidget
{
    Q_OBJECT

public:
    enum class State
    {
        Created,   // not yet displayed
        Searching, // lists built, looking for the platform
        Ready,
        Running, // the station runs
        Failed   // no platform: the window has closed itself
    };

    // startDirectory: where "Daten" and the station "./Ostiv" live; the station runs there.
    explicit TLauncherWindow(const QString& startDirectory, QWidget* parent = nullptr);
    ~TLauncherWindow() override;

    State CurrentState() const { return m_state; }
    const QString& StartDirectory() const { return m_startDir; }
    // The database open now, relative to the start directory ("" when none could be opened).
    QString OpenDatabasePath() const { return m_openPath; }
    int PortIndex() const { return m_portIndex; }
    // The command line of the last station start, as logged.
    const QString& LastCommandLine() const { return m_lastCommandLine; }

    QComboBox* DatabaseList() const { return m_databases; }
    QComboBox* PersonList() const { return m_persons; }
    QComboBox* ProgramList() const { return m_programs; }
    QComboBox* SoundscapeList() const { return m_soundscapes; }
    QLabel* SoundscapeLabel() const { return m_soundscapeLabel; }
    QCheckBox* CalibrationBox() const { return m_calibrate; }
    QLabel* WarningLabel() const { return m_warning; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* QuitButton() const { return m_quit; }
    QPushButton* NewPatientButton() const { return m_newPatient; }
    QPushButton* NewDatabaseButton() const { return m_newDatabase; }
    TPatientDialog* PatientDialog() const { return m_patientDialog; }
    TDatabaseDialog* DatabaseDialog() const { return m_databaseDialog; }
    // The ID held by person entry k.
    QString PersonId(int k) const;

    // The operator's actions, as the controls trigger them.
    void PickDatabase(int k);
    void NewPatient();
    void NewDatabase();
    void StartStation();

Q_SIGNALS:
    void StateChanged(ostiv::launcher::TLauncherWindow::State state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FirstDisplay();
    void SetState(State state);
    void SetControlsEnabled(bool enabled);
    void UpdateStartButton();
    void UpdateCalibrationBox();

    void EnsureDefaultDatabase();
    void BuildDatabaseList();
    void BuildPersonList();
    void BuildProgramList();
    void BuildSoundscapeList();
    void SelectDatabaseEntry(const QString& path);
    // Opens the file of a database entry with the version check; false (error shown) when that
    // fails, with the previous database still open.
    bool OpenDatabase(const QString& path);

    void Drain();
    void PumpEvents();
    void StationEnded();
    void TakePlatformBack();

    std::filesystem::path Absolute(const QString& relative) const;

    QString m_startDir;
    State m_state = State::Created;
    bool m_firstDisplay = true;
    bool m_closing = false;
    int m_portIndex = -1;
    QString m_openPath;
    QString m_lastCommandLine;
    std::unique_ptr<TDatabase> m_db;
    TLogger m_logger;
    QTimer m_drainTimer;
    QProcess* m_station = nullptr;

    QComboBox* m_databases;
    QComboBox* m_persons;
    QComboBox* m_programs;
    QComboBox* m_soundscapes;
    QLabel* m_soundscapeLabel;
    QCheckBox* m_calibrate;
    QLabel* m_warning;
    QPushButton* m_start;
    QPushButton* m_quit;
    QPushButton* m_newPatient;
    QPushButton* m_newDatabase;
    TPatientDialog* m_patientDialog;
    TDatabaseDialog* m_databaseDialog;
};

} // namespace ostiv::launcher
