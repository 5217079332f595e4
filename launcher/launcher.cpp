#include "launcher/launcher.h"

#include "launcher/launcher_files.h"
#include "platform/platform_link.h"
#include "store/database_info.h"
#include "store/date_time.h"
#include "store/ostiv_error.h"
#include "store/patient_rules.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>

namespace ostiv::launcher {

namespace {

class TStationProcess final : public IStation
{
public:
    ~TStationProcess() override
    {
        // QProcess would kill a running station with its measurement.
        WaitForEnd();
    }

    void Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& workingDir, THandlers handlers) override
    {
        m_process = std::make_unique<QProcess>();
        QProcess* process = m_process.get();
        process->setProgram(QString::fromStdString(program));
        QStringList list;
        for (const std::string& a : arguments)
            list << QString::fromStdString(a);
        process->setArguments(list);
        process->setWorkingDirectory(QString::fromStdString(workingDir.string()));
        // The station's output goes where the launcher's goes (nobody reads a pipe), and it gets
        // no input from the launcher.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [ended = handlers.ended](int code, QProcess::ExitStatus status) {
                             if (status == QProcess::CrashExit)
                                 ended({TEnd::Kind::Crashed, code, {}});
                             else
                                 ended({TEnd::Kind::Exited, code, {}});
                         });
        // A process that never started reports no end of its own.
        QObject::connect(
            process, &QProcess::errorOccurred, process,
            [process, ended = handlers.ended](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    ended({TEnd::Kind::FailedToStart, 0, process->errorString().toStdString()});
            });
        QObject::connect(process, &QProcess::started, process, handlers.started);
        process->start();
    }

    void WaitForEnd() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            // Its end is not reported any more: the launcher is going away.
            m_process->disconnect();
            m_process->waitForFinished(-1);
        }
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace

std::unique_ptr<IStation> MakeStationProcess()
{
    return std::make_unique<TStationProcess>();
}

TLauncher::TLauncher(const std::filesystem::path& startDirectory, TPlatformLink& link,
                     IMessageBox& boxes, std::unique_ptr<IStation> station, QObject* parent)
    : QObject(parent),
      m_startDir(
          QDir(QString::fromStdString(startDirectory.string())).absolutePath().toStdString()),
      m_link(link), m_boxes(boxes), m_station(station ? std::move(station) : MakeStationProcess())
{
    // The platform's waiting commands need this loop to turn; the drain timer polls from the
    // start on, so it also feeds the platform search.
    m_link.SetEventPump([this] { PumpEvents(); });
    m_drainTimer.setInterval(kDrainIntervalMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &TLauncher::Drain);
    m_drainTimer.start();
}

TLauncher::~TLauncher()
{
    // Killing a running station would lose its measurement; wait for it instead.
    if (m_state == State::Running)
        m_station->WaitForEnd();
    m_drainTimer.stop();
    m_link.SetEventPump(nullptr);
    if (m_state != State::Running && m_link.PortOpen())
        m_link.ClosePlatform();
}

std::filesystem::path TLauncher::Absolute(const std::string& relative) const
{
    const std::filesystem::path path(relative);
    if (path.is_absolute())
        return path;
    return m_startDir / path;
}

std::string TLauncher::NameInUse(const std::string& name) const
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(Absolute(DatabasePath(name)), ec)))
        return DatabaseExistsMessage(name);
    return {};
}

bool TLauncher::CanStart() const
{
    return m_state == State::Ready && !m_persons.empty() && !m_programs.empty() && m_db != nullptr;
}

void TLauncher::ShowError(const std::string& text) const
{
    m_log.LogError(text);
    m_boxes.Error(kErrorCaption, text);
}

// --- States ----------------------------------------------------------------------------------

void TLauncher::Begin()
{
    if (m_state != State::Created)
        return;
    SetState(State::Searching);
    EnsureDefaultDatabase();
    (void)settings::CreateKey(); // without the key the choices are simply not remembered

    BuildDatabaseList();
    int databaseIndex =
        settings::ReadListIndex(settings::kDefaultDatabase, static_cast<int>(m_databases.size()));
    if (m_databases[static_cast<size_t>(databaseIndex)].separator)
        databaseIndex = 0;
    const std::string wanted = m_databases[static_cast<size_t>(databaseIndex)].path;
    if (!OpenDatabase(wanted) && databaseIndex != 0)
        (void)OpenDatabase(kDefaultDatabasePath);
    SelectDatabaseEntry(m_openPath);

    BuildPersonList();
    BuildProgramList();
    BuildSoundscapeList();
    if (!m_persons.empty())
        m_personIndex =
            settings::ReadListIndex(settings::kDefaultPatient, static_cast<int>(m_persons.size()));
    // A stored program index wins; without one (or beyond the list) the pre-selection stays.
    if (const auto test = settings::ReadInteger(settings::kDefaultTest);
        test && *test >= 0 && *test < static_cast<int>(m_programs.size()))
        m_programIndex = *test;
    Q_EMIT Changed();

    m_portIndex = m_link.SearchPlatform();
    if (m_portIndex < 0) {
        m_boxes.Error(kErrorCaption, kNoPlatformMessage);
        m_drainTimer.stop();
        SetState(State::Failed);
        return;
    }
    UpdateCalibration();
    SetState(State::Ready);
}

void TLauncher::SetState(State state)
{
    m_state = state;
    UpdateCalibration();
    Q_EMIT StateChanged(state);
    Q_EMIT Changed();
}

void TLauncher::UpdateCalibration()
{
    if (m_portIndex < 0) {
        m_calibrateEnabled = false;
        return;
    }
    // A platform without stored zero values must be calibrated: the box is then fixed.
    const bool stored = settings::HasZeroValues(m_link.SerialNumber());
    if (m_state != State::Running)
        m_calibrate = !stored;
    m_calibrateEnabled = stored && m_state == State::Ready;
}

void TLauncher::SetCalibration(bool on)
{
    if (m_calibrateEnabled)
        m_calibrate = on;
    Q_EMIT Changed();
}

bool TLauncher::Close()
{
    // While searching or while the station runs, the launcher waits for something it cannot
    // abandon: the platform search in progress, or the station it has to take the platform back
    // from.
    if (m_state == State::Searching || m_state == State::Running || m_closing)
        return false;
    // Stopping the platform waits in the event loop, where a second close may arrive.
    m_closing = true;
    if (m_link.PortOpen()) {
        m_link.StopMeasuring();
        m_link.ClosePlatform();
    }
    m_drainTimer.stop();
    m_closing = false;
    return true;
}

// --- Lists -----------------------------------------------------------------------------------

void TLauncher::EnsureDefaultDatabase()
{
    const auto path = Absolute(kDefaultDatabasePath);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return;
    try {
        CreateDatabaseFile(Absolute(kTemplatePath), path, "ostiv");
        m_log.LogString(std::string("Standarddatenbank angelegt: ") + kDefaultDatabasePath);
    } catch (const std::exception& e) {
        ShowError("Die Standarddatenbank kann nicht angelegt werden. " + std::string(e.what()));
    }
}

void TLauncher::BuildDatabaseList()
{
    m_databaseNames = ListDatabaseNames(Absolute(std::string()));
    m_databases.clear();
    m_databases.push_back({kStandardEntry, false, kDefaultDatabasePath});
    m_databases.push_back({kSeparatorEntry, true, {}});
    for (const std::string& name : m_databaseNames)
        m_databases.push_back({name, false, DatabasePath(name)});
    m_databaseIndex = 0;
    Q_EMIT DatabasesListed();
}

void TLauncher::SelectDatabaseEntry(const std::string& path)
{
    m_databaseIndex = 0;
    for (size_t k = 0; k < m_databases.size(); ++k) {
        if (!m_databases[k].separator && m_databases[k].path == path) {
            m_databaseIndex = static_cast<int>(k);
            return;
        }
    }
}

void TLauncher::BuildPersonList()
{
    m_persons.clear();
    if (m_db) {
        try {
            TStatement q(*m_db, "SELECT * FROM Patienten ORDER BY Name");
            while (q.Step()) {
                // A birth date that cannot be read shows as "--"; the others stay listed.
                const TPatient p = PatientFromRow(q);
                for (const std::string& message : p.Unreadable.Messages())
                    m_log.LogWarning(message);
                const std::string born = p.Unreadable.Readable("Geburtsdatum")
                                             ? FormatShortDate(p.Geburtsdatum)
                                             : std::string("--");
                m_persons.push_back({p.Name + ", " + p.Vorname + "     " + born, q.Text("ID")});
            }
        } catch (const std::exception& e) {
            // The entries read so far stay usable.
            ShowError(e.what());
        }
    }
    m_personIndex = m_persons.empty() ? -1 : 0;
}

void TLauncher::BuildProgramList()
{
    const std::string chosen =
        m_programIndex >= 0 && m_programIndex < static_cast<int>(m_programs.size())
            ? m_programs[static_cast<size_t>(m_programIndex)]
            : std::string();
    m_programs = ListPrograms(Absolute(std::string()));
    const auto find = [this](const std::string& name) {
        const auto it = std::find(m_programs.begin(), m_programs.end(), name);
        return it == m_programs.end() ? -1 : static_cast<int>(it - m_programs.begin());
    };
    int k = chosen.empty() ? -1 : find(chosen);
    if (k < 0)
        k = find(kPreferredProgram);
    if (k < 0 && !m_programs.empty())
        k = 0;
    m_programIndex = k;
}

void TLauncher::BuildSoundscapeList()
{
    m_soundscapes = ListSoundscapes(Absolute(std::string()));
    m_soundscapes.insert(m_soundscapes.begin(), kNoSoundscapeEntry);
    m_soundscapeIndex = 0;
}

bool TLauncher::OpenDatabase(const std::string& path)
{
    try {
        auto db = std::make_unique<TDatabase>(Absolute(path).string(), TDatabase::Mode::ReadWrite);
        CheckAndUpgrade(*db, m_sink);
        m_db = std::move(db);
        m_openPath = path;
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

void TLauncher::RebuildAfterDatabaseChange()
{
    SelectDatabaseEntry(m_openPath);
    BuildPersonList();
    BuildProgramList();
    BuildSoundscapeList();
}

void TLauncher::PickDatabase(int k)
{
    if (m_state != State::Ready || k < 0)
        return;
    if (k >= static_cast<int>(m_databases.size()) ||
        m_databases[static_cast<size_t>(k)].separator ||
        m_databases[static_cast<size_t>(k)].path == m_openPath) {
        SelectDatabaseEntry(m_openPath);
    } else if (!OpenDatabase(m_databases[static_cast<size_t>(k)].path)) {
        SelectDatabaseEntry(m_openPath);
    } else {
        BuildDatabaseList();
        RebuildAfterDatabaseChange();
    }
    Q_EMIT Changed();
}

void TLauncher::SelectPerson(int k)
{
    if (k >= -1 && k < static_cast<int>(m_persons.size()))
        m_personIndex = k;
    Q_EMIT Changed();
}

void TLauncher::SelectProgram(int k)
{
    if (k >= -1 && k < static_cast<int>(m_programs.size()))
        m_programIndex = k;
    Q_EMIT Changed();
}

void TLauncher::SelectSoundscape(int k)
{
    if (k >= -1 && k < static_cast<int>(m_soundscapes.size()))
        m_soundscapeIndex = k;
    Q_EMIT Changed();
}

// --- New patient, new database ---------------------------------------------------------------

void TLauncher::NewPatient(const std::optional<TPatient>& entered)
{
    if (m_state != State::Ready)
        return;
    std::string selectId = m_personIndex >= 0 && m_personIndex < static_cast<int>(m_persons.size())
                               ? m_persons[static_cast<size_t>(m_personIndex)].id
                               : std::string();
    if (entered) {
        TPatient p = *entered;
        if (TrimBlanks(p.Name).empty() || TrimBlanks(p.Vorname).empty()) {
            m_boxes.Error(kErrorCaption, kRequiredNames);
        } else if (!m_db) {
            ShowError(
                "Es ist keine Datenbank geöffnet; der Patient kann nicht gespeichert werden.");
        } else {
            try {
                p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
                CheckNewPatient(p);
                if (LoadPatient(*m_db, p.ID))
                    throw TOstivError("Ein Patient mit der ID \"" + p.ID +
                                      "\" ist in dieser Datenbank bereits vorhanden.");
                InsertPatient(*m_db, p);
                m_log.LogString("Neuer Patient " + p.ID);
                selectId = p.ID;
            } catch (const std::exception& e) {
                ShowError(e.what());
            }
        }
    }
    BuildPersonList();
    for (size_t k = 0; k < m_persons.size(); ++k) {
        if (m_persons[k].id == selectId) {
            m_personIndex = static_cast<int>(k);
            break;
        }
    }
    Q_EMIT Changed();
}

bool TLauncher::NewDatabase(const TNewDatabase& request)
{
    if (m_state != State::Ready)
        return false;
    const std::string& name = request.name;
    try {
        CreateDatabaseFile(
            Absolute(kTemplatePath), Absolute(DatabasePath(name)), name, [&](TDatabase& db) {
                if (!request.import)
                    return;
                // A failed import is rolled back; the new database stays, empty.
                try {
                    if (request.source.empty())
                        throw TOstivError("Es wurde keine Datenbank zum Importieren ausgewählt.");
                    CheckImportSource(Absolute(request.source));
                    const TImportResult r =
                        ImportDatabase(db, Absolute(request.source).string(), request.measurements);
                    m_log.LogString("Importiert aus " + request.source + ": " +
                                    std::to_string(r.Patienten) + " Patienten, " +
                                    std::to_string(r.Messungen) + " Messungen");
                } catch (const std::exception& e) {
                    ShowError(e.what());
                }
            });
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
    m_log.LogString("Neue Datenbank " + DatabasePath(name));
    BuildDatabaseList();
    // Found by its file, not its text: a file may be called like a fixed entry.
    std::string path = kDefaultDatabasePath;
    bool listed = false;
    for (size_t k = 0; k < m_databases.size(); ++k) {
        if (m_databases[k].path == DatabasePath(name)) {
            if (k >= 2) {
                path = m_databases[k].path;
                listed = true;
            }
            break;
        }
    }
    if (path != m_openPath)
        (void)OpenDatabase(path);
    RebuildAfterDatabaseChange();
    Q_EMIT Changed();
    return listed;
}

// --- Station ---------------------------------------------------------------------------------

void TLauncher::StartStation()
{
    if (!CanStart() || m_personIndex < 0 || m_programIndex < 0)
        return;
    // Registry errors are of no consequence here: the choices are then not remembered.
    (void)settings::CreateKey();
    (void)settings::WriteInteger(settings::kDefaultDatabase, m_databaseIndex);
    (void)settings::WriteInteger(settings::kDefaultPatient, m_personIndex);
    (void)settings::WriteInteger(settings::kDefaultTest, m_programIndex);
    (void)settings::WriteInteger(settings::kDefaultSoundscape, m_soundscapeIndex);

    const std::vector<std::string> arguments =
        StationArguments(m_persons[static_cast<size_t>(m_personIndex)].id,
                         m_programs[static_cast<size_t>(m_programIndex)], m_openPath);
    m_lastCommandLine = CommandLineText(arguments);

    if (m_calibrate) {
        const uint32_t serial = m_link.SerialNumber();
        if (settings::HasZeroValues(serial))
            (void)settings::DeleteZeroValues(serial);
    }

    // Controls off before the platform is released: releasing waits in the event loop.
    SetState(State::Running);
    m_link.StopMeasuring();
    m_link.ClosePlatform();
    m_drainTimer.stop();
    m_link.ClearKeys();
    m_sink.LogWarning("=== Ausführung starten");
    m_log.LogString(m_lastCommandLine);

    m_station->Start(StationProgram(), arguments, m_startDir,
                     {[this] { Q_EMIT StationStarted(); },
                      [this](const IStation::TEnd& end) { StationEnded(end); }});
}

void TLauncher::StationEnded(const IStation::TEnd& end)
{
    if (m_state != State::Running)
        return;
    switch (end.kind) {
    case IStation::TEnd::Kind::Crashed:
        m_log.LogError("Die Messstation wurde unerwartet beendet.");
        break;
    case IStation::TEnd::Kind::Exited:
        if (end.code != 0)
            m_log.LogWarning("Die Messstation endete mit dem Code " + std::to_string(end.code) +
                             ".");
        break;
    case IStation::TEnd::Kind::FailedToStart:
        ShowError("Die Messstation " + StationProgram() +
                  " konnte nicht gestartet werden: " + end.error);
        break;
    }
    m_sink.LogWarning("=== Ausführung beendet");
    m_link.ClearKeys();
    m_drainTimer.start();
    // The platform is taken back before the controls come back, so no click lands in the
    // middle of it.
    TakePlatformBack();
    SetState(State::Ready);
}

void TLauncher::TakePlatformBack()
{
    const std::string port = m_link.PortName(m_portIndex);
    if (!m_link.OpenPlatform(port)) {
        ShowError("Die Messplattform an " + port +
                  " kann nicht wieder geöffnet werden. Bitte prüfen Sie die Verbindung und "
                  "starten Sie das Programm neu.");
        return;
    }
    m_link.StopMeasuring();
    m_link.SetTrigger(true);
}

void TLauncher::Drain()
{
    try {
        // Frames are dropped unread: the launcher only keeps the port from filling up.
        (void)m_link.Poll();
        while (m_link.PollKeys() > 0)
            (void)m_link.NextKey();
    } catch (const std::exception& e) {
        m_log.LogError(e.what());
    }
}

void TLauncher::PumpEvents()
{
    if (m_drainTimer.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    // Without the timer nothing would wake the loop: poll at the timer's pace directly.
    QThread::msleep(kDrainIntervalMs);
    (void)m_link.Poll();
}

} // namespace ostiv::launcher
