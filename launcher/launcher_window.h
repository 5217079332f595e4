#pragma once

#include "launcher/launcher.h"

#include <QString>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ostiv::launcher {

class TDatabaseDialog;
class TPatientDialog;

// The program's name on the desktop: the window class is the application name, and the menu
// entry "ostiv.desktop" names it as StartupWMClass, so that a task bar puts the window under that
// entry with its icon. The station, started from the launcher, shares entry and icon.
inline constexpr const char* kApplicationName = "OstivStarter";
inline constexpr const char* kDesktopFileName = "ostiv";
// Sets the application's name, desktop file name and window icon. Call after QApplication.
void SetUpApplicationIdentity();

// The launcher's main window: database, person and test program, the calibration request, and
// the start of the station. A view over its TLauncher: it lays out the controls, passes the
// operator's choices on and shows the launcher's lists, selections and state whenever they
// change. The dialogs for a new person and a new database are its own.
class TLauncherWindow final : public QWidget
{
    Q_OBJECT

public:
    using State = TLauncher::State;

    explicit TLauncherWindow(std::unique_ptr<TLauncher> launcher, QWidget* parent = nullptr);
    ~TLauncherWindow() override;

    TLauncher& Launcher() const { return *m_launcher; }
    State CurrentState() const { return m_launcher->CurrentState(); }
    // The database open now, relative to the start directory ("" when none could be opened).
    QString OpenDatabasePath() const;
    int PortIndex() const { return m_launcher->PortIndex(); }
    // The command line of the last station start, as logged.
    QString LastCommandLine() const;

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows what the launcher holds now.
    void Refresh();
    void StateChanged(State state);

    std::unique_ptr<TLauncher> m_launcher;
    bool m_firstDisplay = true;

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
