#pragma once

#include "store/database.h"
#include "store/logger.h"
#include "store/message_box.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostiv::workbench {

inline constexpr const char* kProgramTitle = "Ostiv Auswertungssoftware";
inline constexpr const char* kNoDatabaseText =
    "Keine Datenbank geladen. Unter Datei->Öffnen kann eine Datenbank geöffnet werden.";
inline constexpr const char* kActiveDatabasePrefix = "Aktive Datenbank: ";
inline constexpr const char* kFromFileEntry = "Aus Datei...";
inline constexpr const char* kImportIntoItself =
    "Kann die Datenbank nicht in sich selbst importieren";
inline constexpr const char* kImportMeasurementsQuestion =
    "Sollen auch die Messungen importiert werden?";
inline constexpr const char* kImportDone = "Der Import wurde erfolgreich ausgeführt.";
inline constexpr const char* kImportFailed =
    "Beim Import sind Fehler aufgetreten. Eventuell hat die zu importierende Datenbank eine "
    "ältere Datenbankversion. Um die Datenbank auf die aktuelle Version zu konvertieren, reicht "
    "es, die Datenbank normal zu öffnen.";
inline constexpr const char* kInfoCaption = "Info";

// One entry of the "Öffnen" submenu, in menu order.
struct TOpenEntry
{
    enum class Kind
    {
        Standard, // "Standarddatenbank"
        Separator,
        Database, // a file of the database folder; caption is its name without ".sqb"
        FromFile  // "Aus Datei..."
    };
    Kind kind;
    std::string caption;

    friend bool operator==(const TOpenEntry&, const TOpenEntry&) = default;
};

// What the workbench's windows share, without any widget: the program directory, the one
// database connection with the path it was opened under, the opening steps with the version
// check and upgrade, the import, the remembered database ("db_name") and the evaluation-open
// flag. The main window is a view over it: it asks for file names, closes its child windows and
// shows what this object says.
//
// The connection is replaced only by a successful opening, so a reference taken from
// Database() stays valid until the next successful Open (the main window closes every child
// window that holds one before it opens another database). UI thread only.
class TWorkbench
{
public:
    // programDir: the directory the program was started in; relative database paths are
    // resolved against the process's current directory, which is the same.
    TWorkbench(std::string programDir, IMessageBox& boxes);
    ~TWorkbench();
    TWorkbench(const TWorkbench&) = delete;
    TWorkbench& operator=(const TWorkbench&) = delete;

    const std::string& ProgramDir() const { return m_programDir; }
    const TLogger& Logger() const { return m_logger; }
    IMessageBox& Boxes() const { return m_boxes; }

    // The open database, or null before the first successful opening.
    TDatabase* Database() const { return m_db.get(); }
    bool DatabaseOpen() const { return m_db != nullptr; }
    // The path of the open database exactly as chosen (relative for the menu entries, absolute
    // from the file dialog, as given on the command line or stored in "db_name"); "" when none.
    const std::string& DatabasePath() const { return m_databasePath; }
    // The path last handed to the connection; the import compares against it.
    const std::string& OpenPath() const { return m_openPath; }

    // The status bar's text and the main window's caption.
    std::string StatusText() const;
    std::string Caption() const;

    // True from the moment the evaluation window has loaded its tree until it closes.
    bool EvaluationOpen() const { return m_evaluationOpen; }
    void SetEvaluationOpen(bool open);

    // The "Öffnen" submenu: "Standarddatenbank", a separator, one entry per database file of
    // "Daten/databases" other than "ostiv.sqb", a separator when there was at least one, and
    // "Aus Datei...". Listed once, when the workbench is created.
    const std::vector<TOpenEntry>& OpenEntries() const { return m_openEntries; }

    // The opening steps from the choice of the path on; each reports its own errors ("Fehler"
    // box and error log line) and returns whether the database is open now. A failed opening
    // changes nothing: the previous database stays open under its path, with its status text
    // and caption.
    bool OpenStandard();
    bool OpenEntry(const std::string& caption);
    // The file dialog's answer; nullopt when it was cancelled (then nothing happens).
    bool OpenChosenFile(const std::optional<std::string>& chosen);
    bool Open(const std::string& path);

    // Start-up: the file named on the command line when there is one, otherwise the database
    // remembered in "db_name" (a missing or empty value opens nothing).
    void OpenAtStartUp(const std::optional<std::string>& commandLinePath);
    // Shut-down: remembers the open database in "db_name".
    void RememberDatabase();

    enum class ImportOutcome
    {
        Cancelled, // no file chosen
        Refused,   // same file, another schema version, or an unreadable source
        RolledBack,
        Done
    };
    // "Importieren": the file dialog's answer (nullopt when cancelled), then the checks, the
    // question whether measurements are wanted, the import and its report.
    ImportOutcome Import(const std::optional<std::string>& chosen);

    // Called after every change of what the main window shows (path, status, flag).
    void SetChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void ShowError(const std::string& text) const;
    void NotifyChanged() const;

    std::string m_programDir;
    IMessageBox& m_boxes;
    TLogger m_logger;
    std::unique_ptr<TDatabase> m_db;
    std::string m_databasePath;
    std::string m_openPath;
    bool m_evaluationOpen = false;
    std::vector<TOpenEntry> m_openEntries;
    std::function<void()> m_changed;
};

// The submenu entries for the given database names, in menu order.
std::vector<TOpenEntry> MakeOpenEntries(const std::vector<std::string>& databaseNames);

} // namespace ostiv::workbench
