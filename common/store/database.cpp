#include "store/database.h"

#include "store/logger.h"
#include "store/ostiv_error.h"
#include "store/text_encoding.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

namespace ostiv {

namespace {

std::string ColumnRaw(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

} // namespace

// --- TDatabase ------------------------------------------------------------------------------

TDatabase::TDatabase(const std::string& path, Mode mode) : m_path(path)
{
    struct stat st
    {
    };
    if (mode != Mode::CreateIfMissing && ::stat(path.c_str(), &st) != 0)
        throw TOstivError("Die Datenbankdatei \"" + path + "\" existiert nicht.");
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Mode::CreateIfMissing:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw TOstivError("Die Datenbank \"" + path + "\" kann nicht geöffnet werden: " + message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    // Writing into a damaged file reports success while rows land in broken pages: look first.
    if (mode != Mode::ReadOnly && !IsReadOnly()) {
        std::string detail;
        const Integrity integrity = CheckIntegrity(kIntegrityCheckMs, &detail);
        if (integrity == Integrity::Unchecked && detail.empty())
            ModuleLogger().LogWarning("Die Prüfung der Datenbank \"" + path + "\" wurde nach " +
                                      std::to_string(kIntegrityCheckMs / 1000) +
                                      " s ohne Befund beendet.");
        if (integrity == Integrity::Damaged) {
            m_writeRefusal = "Die Datenbank \"" + path +
                             "\" ist beschädigt und wird nicht beschrieben (" + detail +
                             "). Bitte eine Sicherung zurückspielen.";
            sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        }
    }
}

bool TDatabase::IsReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

TDatabase::Integrity TDatabase::CheckIntegrity(int maxMs, std::string* detail)
{
    // On a connection of its own: the check leaves nothing behind in this one (no temporary
    // schema, no progress handler), and it can roll back a journal left by a killed writer.
    using Clock = std::chrono::steady_clock;
    struct Deadline
    {
        Clock::time_point until;
        bool expired = false;
    } deadline{Clock::now() + std::chrono::milliseconds(maxMs)};
    sqlite3* check = nullptr;
    const int flags = IsReadOnly() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    Integrity result = Integrity::Intact;
    std::string first;
    if (sqlite3_open_v2(m_path.c_str(), &check, flags, nullptr) != SQLITE_OK) {
        first = check ? sqlite3_errmsg(check) : "";
        sqlite3_close(check);
        if (detail)
            *detail = first;
        return Integrity::Unchecked;
    }
    sqlite3_busy_timeout(check, kBusyTimeoutMs);
    sqlite3_progress_handler(
        check, 10000,
        [](void* p) {
            auto* d = static_cast<Deadline*>(p);
            d->expired = Clock::now() >= d->until;
            return d->expired ? 1 : 0;
        },
        &deadline);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(check, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        first = ColumnRaw(stmt, 0);
        if (first != "ok")
            result = Integrity::Damaged;
    } else if (deadline.expired) {
        result = Integrity::Unchecked;
    } else if (rc != SQLITE_DONE) {
        const int code = rc & 0xFF;
        first = sqlite3_errmsg(check);
        // Busy, locked or read-only: another program writes, or a journal waits for a writer;
        // that says nothing about the file. Not a database at all: its first statement says so
        // in SQLite's own words.
        const bool unclear = code == SQLITE_BUSY || code == SQLITE_LOCKED ||
                             code == SQLITE_READONLY || code == SQLITE_NOTADB ||
                             code == SQLITE_CANTOPEN || code == SQLITE_IOERR;
        result = unclear ? Integrity::Unchecked : Integrity::Damaged;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(check);
    if (detail)
        *detail = first;
    return result;
}

TDatabase::~TDatabase()
{
    if (m_db) {
        // A transaction left open by a failed caller must not keep its lock until process end.
        RollbackQuietly();
        sqlite3_close_v2(m_db);
    }
}

void TDatabase::Execute(std::string_view sql)
{
    TStatement(*this, sql).Execute();
}

void TDatabase::BeginTransaction()
{
    if (!m_writeRefusal.empty())
        throw TOstivError(m_writeRefusal);
    Execute("begin transaction");
}

void TDatabase::Commit()
{
    Execute("commit transaction");
}

void TDatabase::Rollback()
{
    Execute("rollback transaction");
}

void TDatabase::RollbackQuietly() noexcept
{
    if (!InTransaction())
        return;
    try {
        Rollback();
    } catch (...) {
        // The error that made the caller roll back is the one worth reporting.
    }
}

bool TDatabase::InTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

bool TDatabase::TableExists(std::string_view name)
{
    TStatement query(*this, "SELECT name FROM sqlite_master");
    while (query.Step()) {
        const std::string found = query.Text(0);
        if (found.size() == name.size() && strncasecmp(found.data(), name.data(), name.size()) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> TDatabase::Columns(std::string_view table)
{
    TStatement query(*this, "SELECT * FROM " + QuoteIdentifier(table) + " WHERE 0 = 1");
    std::vector<std::string> names;
    for (int i = 0; i < query.ColumnCount(); ++i)
        names.push_back(query.ColumnName(i));
    return names;
}

int64_t TDatabase::Changes() const
{
    return sqlite3_changes64(m_db);
}

std::string TDatabase::ErrorMessage() const
{
    return m_db ? sqlite3_errmsg(m_db) : "";
}

// --- TStatement -----------------------------------------------------------------------------

TStatement::TStatement(TDatabase& db, std::string_view sql) : m_db(db)
{
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, &tail) !=
        SQLITE_OK)
        Fail();
    if (!m_stmt)
        throw TOstivError("Leere SQL-Anweisung");
    // One statement per call: a second one in the text would silently not run.
    for (; tail && tail < sql.data() + sql.size(); ++tail) {
        if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw TOstivError("Es darf nur eine SQL-Anweisung auf einmal ausgeführt werden.");
        }
    }
}

TStatement::~TStatement()
{
    sqlite3_finalize(m_stmt);
}

void TStatement::Fail() const
{
    throw TOstivError(sqlite3_errmsg(m_db.Handle()));
}

TStatement& TStatement::Bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        Fail();
    return *this;
}

TStatement& TStatement::Bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        Fail();
    return *this;
}

TStatement& TStatement::Bind(int index, std::string_view value)
{
    // A null pointer would bind NULL; empty text must stay the empty string.
    const char* data = value.data() ? value.data() : "";
    if (sqlite3_bind_text64(m_stmt, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        Fail();
    return *this;
}

TStatement& TStatement::BindBytes(int index, std::string_view bytes)
{
    // A null pointer would bind NULL; no bytes must stay an empty value.
    const char* data = bytes.data() ? bytes.data() : "";
    if (sqlite3_bind_blob64(m_stmt, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail();
    return *this;
}

TStatement& TStatement::BindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        Fail();
    return *this;
}

bool TStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const std::string message = sqlite3_errmsg(m_db.Handle());
    sqlite3_reset(m_stmt);
    throw TOstivError(message);
}

void TStatement::Execute()
{
    while (Step()) {
    }
    sqlite3_reset(m_stmt);
}

void TStatement::Reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int TStatement::ColumnCount() const
{
    return sqlite3_column_count(m_stmt);
}

std::string TStatement::ColumnName(int column) const
{
    const char* name = sqlite3_column_name(m_stmt, column);
    return name ? name : "";
}

int TStatement::ColumnIndex(std::string_view name) const
{
    const int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(m_stmt, i);
        if (c && std::string_view(c).size() == name.size() &&
            strncasecmp(c, name.data(), name.size()) == 0)
            return i;
    }
    throw TOstivError("Feld '" + std::string(name) + "' nicht gefunden");
}

bool TStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string TStatement::Text(int column) const
{
    return DatabaseTextToUtf8(ColumnRaw(m_stmt, column));
}

std::string TStatement::Raw(int column) const
{
    return ColumnRaw(m_stmt, column);
}

std::string TStatement::Shown(int column) const
{
    if (IsNull(column))
        return "NULL";
    std::string text = Text(column);
    constexpr size_t kLongest = 80;
    if (text.size() > kLongest) {
        size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        text = text.substr(0, cut) + "…";
    }
    return text;
}

std::optional<int64_t> TStatement::TryInt64(int column, std::string* problem) const
{
    const auto fail = [&](const char* why) -> std::optional<int64_t> {
        if (problem != nullptr)
            *problem =
                IsNull(column) ? std::string("kein Wert (NULL)") : "'" + Shown(column) + "' " + why;
        return std::nullopt;
    };
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return fail("");
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, column);
    case SQLITE_FLOAT: {
        // SQLite saturates what does not fit; such a number must not pass as the largest one.
        const double d = sqlite3_column_double(m_stmt, column);
        if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18))
            return fail("ist kein gültiger Integerwert (zu groß)");
        return static_cast<int64_t>(d);
    }
    default:
        break;
    }
    // Records write unset fields as empty text; they read back as 0. Any other text that is no
    // number is an error, not a silent 0.
    const std::string text = ColumnRaw(m_stmt, column);
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0')
        return fail("ist kein gültiger Integerwert");
    if (errno != 0)
        return fail("ist kein gültiger Integerwert (zu groß)");
    return value;
}

std::optional<double> TStatement::TryFloat(int column, std::string* problem) const
{
    const auto fail = [&](const char* why) -> std::optional<double> {
        if (problem != nullptr)
            *problem =
                IsNull(column) ? std::string("kein Wert (NULL)") : "'" + Shown(column) + "' " + why;
        return std::nullopt;
    };
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return fail("");
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(m_stmt, column);
        if (!std::isfinite(d))
            return fail("ist kein gültiger Gleitkommawert");
        return d;
    }
    default:
        break;
    }
    const std::string text = ColumnRaw(m_stmt, column);
    if (text.empty())
        return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
        return fail("ist kein gültiger Gleitkommawert");
    return value;
}

std::optional<TDateTime> TStatement::TryDateTime(int column, std::string* problem) const
{
    const auto fail = [&]() -> std::optional<TDateTime> {
        if (problem != nullptr)
            *problem = IsNull(column) ? std::string("kein Wert (NULL)")
                                      : "'" + Shown(column) + "' ist kein gültiges Datum";
        return std::nullopt;
    };
    const int type = sqlite3_column_type(m_stmt, column);
    if (type == SQLITE_NULL)
        return fail();
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        // A day count since 1899-12-30, as date values travel in files written elsewhere.
        if (auto t = FromDayCount(sqlite3_column_double(m_stmt, column)))
            return t;
        return fail();
    }
    if (auto parsed = ParseDate(Text(column)))
        return parsed;
    return fail();
}

int64_t TStatement::Int64(int column) const
{
    if (IsNull(column))
        return 0;
    std::string problem;
    if (const auto value = TryInt64(column, &problem))
        return *value;
    throw TOstivError(problem);
}

int32_t TStatement::Int(int column) const
{
    const int64_t value = Int64(column);
    if (value < INT32_MIN || value > INT32_MAX)
        throw TOstivError("'" + Shown(column) + "' ist kein gültiger Integerwert (zu groß)");
    return static_cast<int32_t>(value);
}

double TStatement::Float(int column) const
{
    if (IsNull(column))
        return 0.0;
    std::string problem;
    if (const auto value = TryFloat(column, &problem))
        return *value;
    throw TOstivError(problem);
}

TDateTime TStatement::Date(int column) const
{
    TDateTime t = DateTime(column);
    t.Hour = t.Minute = t.Second = t.Millisecond = 0;
    return t;
}

TDateTime TStatement::DateTime(int column) const
{
    if (IsNull(column))
        return TDateTime{};
    std::string problem;
    if (const auto value = TryDateTime(column, &problem))
        return *value;
    throw TOstivError(problem);
}

std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace ostiv
