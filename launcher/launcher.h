#pragma once

#include "store/database.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/store.h"

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostiv {
class TPlatformLink;
}

namespace ostiv::launcher {

// The station as a child process, seen from the launcher: started once, it reports that it runs
// and, exactly once, that it ended. Reports come from the event loop, never from inside Start.
class IStation
{
public:
    struct TEnd
    {
        enum class Kind
        {
            Exited,
            Crashed,
            FailedToStart
        };
        Kind kind = Kind::Exited;
        int code = 0;      // the exit code, for Exited
        std::string error; // why it could not start, for FailedToStart
    };
    struct THandlers
    {
        std::function<void()> started;
        std::function<void(const TEnd&)> ended;
    };

    virtual ~IStation() = default;
    virtual void Start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingDir, THandlers handlers) = 0;
    // Blocks until a started station has ended, without reporting it (the launcher goes away).
    virtual void WaitForEnd() = 0;
};

// The station as a real process (QProcess); its output goes where the launcher's goes.
std::unique_ptr<IStation> MakeStationProcess();

// What "Neue Datenbank" asks for, as the dialog hands it over.
struct TNewDatabase
{
    std::string name;
    bool import = false;
    bool measurements = false;
    std::string source; // relative to the start directory or absolute; "" when none was chosen
};

// The launcher without its window: the lists of databases, persons, test programs and sound
// scenes with their selections, the calibration request, the platform it holds, and the station
// it starts and waits for. The window shows what this object holds, passes the operator's
// choices in and reacts to its notifications.
//
// It holds the platform link except while the station runs: then the port is closed so the
// station can open it, and taken back when the station has ended. Everything runs on the UI
// thread; the platform's waiting commands run this thread's event loop while they wait, so the
// drain timer keeps polling.
class TLauncher final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Created,   // not yet begun
        Searching, // lists built, looking for the platform
        Ready,
        Running, // the station runs
        Failed   // no platform: the launcher ends
    };

    struct TDatabaseEntry
    {
        std::string text;
        bool separator = false;
        std::string path; // relative to the start directory; "" for the separator
    };
    struct TPerson
    {
        std::string text; // Name, Vorname     dd.mm.yyyy
        std::string id;
    };

    static constexpr int kDrainIntervalMs = 100;

    // startDirectory: where "Daten" and the station "./Ostiv" live; the station runs there.
    // station: null for the real process.
    TLauncher(const std::filesystem::path& startDirectory, TPlatformLink& link, IMessageBox& boxes,
              std::unique_ptr<IStation> station = nullptr, QObject* parent = nullptr);
    ~TLauncher() override;

    State CurrentState() const { return m_state; }
    const std::filesystem::path& StartDirectory() const { return m_startDir; }
    // The database open now, relative to the start directory ("" when none could be opened).
    const std::string& OpenDatabasePath() const { return m_openPath; }
    TDatabase* Database() const { return m_db.get(); }
    // The platform's port in the port list (from 1), -1 while none was found.
    int PortIndex() const { return m_portIndex; }
    // The command line of the last station start, as logged.
    const std::string& LastCommandLine() const { return m_lastCommandLine; }

    const std::vector<TDatabaseEntry>& Databases() const { return m_databases; }
    int DatabaseIndex() const { return m_databaseIndex; }
    // The names of the database files other than the default one (the import's sources).
    const std::vector<std::string>& DatabaseNames() const { return m_databaseNames; }
    const std::vector<TPerson>& Persons() const { return m_persons; }
    int PersonIndex() const { return m_personIndex; }
    const std::vector<std::string>& Programs() const { return m_programs; }
    int ProgramIndex() const { return m_programIndex; }
    const std::vector<std::string>& Soundscapes() const { return m_soundscapes; }
    int SoundscapeIndex() const { return m_soundscapeIndex; }

    bool CalibrationChecked() const { return m_calibrate; }
    bool CalibrationEnabled() const { return m_calibrateEnabled; }
    // The operator's controls work only while ready.
    bool ControlsEnabled() const { return m_state == State::Ready; }
    // Without a person or a program the station would run a test nobody can save or name.
    bool CanStart() const;

    // Resolves a path relative to the start directory (an absolute one stays).
    std::filesystem::path Absolute(const std::string& relative) const;
    // The error text for a new database's name whose file exists already, else "".
    std::string NameInUse(const std::string& name) const;

    // Builds the lists, restores the stored choices and searches the platform. Once.
    void Begin();
    // The operator's choices.
    void PickDatabase(int k);
    void SelectPerson(int k);
    void SelectProgram(int k);
    void SelectSoundscape(int k);
    void SetCalibration(bool on);
    // A person entered in "Neuer Patient" (nullopt: cancelled). Written when valid and new, then
    // selected; otherwise the person selected before stays.
    void NewPatient(const std::optional<TPatient>& entered);
    // Creates the database file (with its import) and opens it. True when the new database is
    // listed now (the dialog then forgets the name).
    bool NewDatabase(const TNewDatabase& request);
    void StartStation();
    // Closing: false while the launcher must stay (searching, station running); otherwise the
    // platform is stopped and closed.
    bool Close();

Q_SIGNALS:
    void StateChanged(ostiv::launcher::TLauncher::State state);
    // Lists, selections, the calibration box or the start condition changed.
    void Changed();
    // The database list was built anew (the import's sources follow it).
    void DatabasesListed();
    // The station process runs.
    void StationStarted();

private:
    void SetState(State state);
    void UpdateCalibration();
    void ShowError(const std::string& text) const;

    void EnsureDefaultDatabase();
    void BuildDatabaseList();
    void BuildPersonList();
    void BuildProgramList();
    void BuildSoundscapeList();
    void SelectDatabaseEntry(const std::string& path);
    // Opens the file of a database entry with the version check; false (error shown) when that
    // fails, with the previous database still open.
    bool OpenDatabase(const std::string& path);
    void RebuildAfterDatabaseChange();

    void Drain();
    void PumpEvents();
    void StationEnded(const IStation::TEnd& end);
    void TakePlatformBack();

    std::filesystem::path m_startDir;
    TPlatformLink& m_link;
    IMessageBox& m_boxes;
    std::unique_ptr<IStation> m_station;
    TLogger m_sink;
    TTaggedLogger m_log{m_sink};
    State m_state = State::Created;
    bool m_closing = false;
    int m_portIndex = -1;
    std::string m_openPath;
    std::string m_lastCommandLine;
    std::unique_ptr<TDatabase> m_db;
    QTimer m_drainTimer;

    std::vector<TDatabaseEntry> m_databases;
    std::vector<std::string> m_databaseNames;
    int m_databaseIndex = -1;
    std::vector<TPerson> m_persons;
    int m_personIndex = -1;
    std::vector<std::string> m_programs;
    int m_programIndex = -1;
    std::vector<std::string> m_soundscapes;
    int m_soundscapeIndex = -1;
    bool m_calibrate = false;
    bool m_calibrateEnabled = false;
};

} // namespace ostiv::launcher
