#include "workbench/model/workbench.h"

#include "store/database_files.h"
#include "store/database_info.h"
#include "store/ostiv_error.h"
#include "store/settings.h"
#include "store/store.h"

#include <filesystem>

namespace ostiv::workbench {

namespace fs = std::filesystem;

namespace {

// The same file, whatever path text leads to it; false when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

} // namespace

std::vector<TOpenEntry> MakeOpenEntries(const std::vector<std::string>& databaseNames)
{
    std::vector<TOpenEntry> entries{{TOpenEntry::Kind::Standard, kStandardEntry},
                                    {TOpenEntry::Kind::Separator, {}}};
    for (const std::string& name : databaseNames)
        entries.push_back({TOpenEntry::Kind::Database, name});
    if (!databaseNames.empty())
        entries.push_back({TOpenEntry::Kind::Separator, {}});
    entries.push_back({TOpenEntry::Kind::FromFile, kFromFileEntry});
    return entries;
}

TWorkbench::TWorkbench(std::string programDir, IMessageBox& boxes)
    : m_programDir(std::move(programDir)), m_boxes(boxes)
{
    while (m_programDir.size() > 1 && m_programDir.back() == '/')
        m_programDir.pop_back();
    m_openEntries = MakeOpenEntries(ListDatabaseNames(m_programDir));
}

TWorkbench::~TWorkbench() = default;

std::string TWorkbench::StatusText() const
{
    return m_db ? kActiveDatabasePrefix + m_databasePath : kNoDatabaseText;
}

std::string TWorkbench::Caption() const
{
    return m_db ? std::string(kProgramTitle) + " [" + m_databasePath + "]" : kProgramTitle;
}

void TWorkbench::SetEvaluationOpen(bool open)
{
    if (open == m_evaluationOpen)
        return;
    m_evaluationOpen = open;
    NotifyChanged();
}

bool TWorkbench::OpenStandard()
{
    return Open(kDefaultDatabasePath);
}

bool TWorkbench::OpenEntry(const std::string& caption)
{
    return Open(ostiv::DatabasePath(caption));
}

bool TWorkbench::OpenChosenFile(const std::optional<std::string>& chosen)
{
    // A cancelled dialog keeps the open database and the one remembered for the next start.
    if (!chosen || chosen->empty())
        return DatabaseOpen();
    return Open(*chosen);
}

bool TWorkbench::Open(const std::string& path)
{
    if (path.empty())
        return DatabaseOpen();
    try {
        // The file must exist: an empty file created at a mistyped or stale path would only
        // fail the version check and stay behind.
        auto db = std::make_unique<TDatabase>(path, TDatabase::Mode::ReadWrite);
        CheckAndUpgrade(*db, m_logger);
        m_db = std::move(db);
        m_openPath = path;
        m_databasePath = path;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
    NotifyChanged();
    return true;
}

void TWorkbench::OpenAtStartUp(const std::optional<std::string>& commandLinePath)
{
    if (commandLinePath && !commandLinePath->empty()) {
        (void)Open(*commandLinePath);
        return;
    }
    const std::optional<std::string> remembered = settings::ReadText(settings::kDbName);
    if (!remembered) {
        if (settings::KeyExists() && settings::ValueExists(settings::kDbName))
            m_logger.LogError("Der Eintrag \"db_name\" der Einstellungen kann nicht gelesen "
                              "werden.");
        return;
    }
    (void)Open(*remembered);
}

void TWorkbench::RememberDatabase()
{
    if (m_databasePath.empty())
        return;
    // Without a settings file the launcher has never run here; the workbench creates it so that
    // its database is remembered all the same.
    if (!settings::CreateKey() || !settings::WriteText(settings::kDbName, m_databasePath))
        m_logger.LogError("Der Eintrag \"db_name\" kann nicht in die Einstellungen " +
                          settings::FilePath() + " geschrieben werden.");
}

TWorkbench::ImportOutcome TWorkbench::Import(const std::optional<std::string>& chosen)
{
    if (!chosen || chosen->empty())
        return ImportOutcome::Cancelled;
    if (!m_db)
        return ImportOutcome::Cancelled;
    const std::string& source = *chosen;
    if (SameFile(source, m_openPath)) {
        m_boxes.Error(kErrorCaption, kImportIntoItself);
        return ImportOutcome::Refused;
    }
    try {
        CheckImportSource(source);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return ImportOutcome::Refused;
    }
    const bool measurements = m_boxes.Question(kQuestionCaption, kImportMeasurementsQuestion);
    TImportResult r;
    try {
        r = ImportDatabase(*m_db, source, measurements);
        m_logger.LogString("Importiert aus " + source + ": " + std::to_string(r.Patienten) +
                           " Patienten, " + std::to_string(r.Messungen) + " Messungen, " +
                           std::to_string(r.Messwerte) + " Messwerte");
    } catch (const std::exception& e) {
        m_logger.LogError(std::string("Import aus ") + source + ": " + e.what());
        m_boxes.Error(kInfoCaption, std::string(kImportFailed) + "\n\nUrsache: " + e.what());
        return ImportOutcome::RolledBack;
    }
    std::string done = kImportDone;
    if (r.UnlesbareZeilen > 0)
        done += "\n\n" + std::to_string(r.UnlesbareZeilen) +
                " Zeilen mit unlesbaren Werten wurden nicht übernommen (jede ist im Protokoll mit "
                "Tabelle, Schlüssel und Spalte aufgeführt).";
    m_boxes.Information(kInfoCaption, done);
    return ImportOutcome::Done;
}

void TWorkbench::ShowError(const std::string& text) const
{
    m_logger.LogError(text);
    m_boxes.Error(kErrorCaption, text);
}

void TWorkbench::NotifyChanged() const
{
    if (m_changed)
        m_changed();
}

} // namespace ostiv::workbench
