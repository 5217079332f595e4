#pragma once

#include "store/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ostiv {

class TDatabase;

// One prepared statement. Values from outside always travel as bound parameters (1-based), never
// spliced into the SQL text. Must not outlive its TDatabase. Not thread-safe; like the
// connection it belongs to the thread that opened it.
class TStatement
{
public:
    TStatement(TDatabase& db, std::string_view sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int index, int64_t value);
    TStatement& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
    TStatement& Bind(int index, double value);
    TStatement& Bind(int index, std::string_view value);
    TStatement& Bind(int index, const char* value) { return Bind(index, std::string_view(value)); }
    TStatement& Bind(int index, const std::string& value)
    {
        return Bind(index, std::string_view(value));
    }
    TStatement& BindNull(int index);
    // Binds the bytes as they are, typed BLOB; the SQL writes "CAST(? AS TEXT)" to compare them
    // with or store them as text byte for byte, whatever their encoding.
    TStatement& BindBytes(int index, std::string_view bytes);

    // Advances to the next row; false when there is none. Throws TOstivError with SQLite's
    // message on failure.
    bool Step();
    // Runs a statement that yields no rows (or ignores them).
    void Execute();
    // Clears the bindings and makes the statement ready to run again.
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    // Column index by case-insensitive name; throws TOstivError when the result has no such column.
    int ColumnIndex(std::string_view name) const;

    // Readers of the current row. Text that is not valid UTF-8 (files written on Windows) is
    // read as Windows-1252. NULL reads as "", 0, 0.0; the number and date readers throw with the
    // stored value quoted when it is not one (rows that must not hide others use the Try readers
    // below).
    bool IsNull(std::string_view column) const { return IsNull(ColumnIndex(column)); }
    std::string Text(std::string_view column) const { return Text(ColumnIndex(column)); }
    std::string Raw(std::string_view column) const { return Raw(ColumnIndex(column)); }
    int32_t Int(std::string_view column) const { return Int(ColumnIndex(column)); }
    int64_t Int64(std::string_view column) const { return Int64(ColumnIndex(column)); }
    double Float(std::string_view column) const { return Float(ColumnIndex(column)); }
    TDateTime Date(std::string_view column) const { return Date(ColumnIndex(column)); }
    TDateTime DateTime(std::string_view column) const { return DateTime(ColumnIndex(column)); }

    bool IsNull(int column) const;
    // The value as a person would check it with the sqlite3 shell, for messages: "NULL", a
    // number as SQLite writes it ("1.5e+300"), text (shortened to 80 characters).
    std::string Shown(int column) const;
    std::string Text(int column) const;
    // The column's bytes as stored, without any decoding (the key of a row written elsewhere).
    std::string Raw(int column) const;
    int32_t Int(int column) const;
    int64_t Int64(int column) const;
    double Float(int column) const;
    TDateTime Date(int column) const;
    TDateTime DateTime(int column) const;

    // Lenient readers of one value: nullopt when the stored value is not of the kind (text in a
    // number column, a number beyond 64 bits, no date, NULL); `problem` then receives why, with
    // the stored value quoted ("'gross' ist keine ganze Zahl"). Empty text reads as 0, as the
    // record macros write an unset field; a real number in an integer column is cut to its
    // whole part, as SQLite's own CAST does.
    std::optional<int64_t> TryInt64(int column, std::string* problem) const;
    std::optional<double> TryFloat(int column, std::string* problem) const;
    std::optional<TDateTime> TryDateTime(int column, std::string* problem) const;

private:
    [[noreturn]] void Fail() const;

    TDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// An SQLite database file. Statements are sent one at a time; there is no script execution.
// Owns the connection; UI thread only (SQLite's own file locking serialises separate programs,
// and the busy timeout lets a writer wait for another program's transaction instead of failing).
class TDatabase
{
public:
    enum class Mode
    {
        CreateIfMissing,
        ReadWrite,
        ReadOnly
    };

    // Throws TOstivError when the file cannot be opened (for ReadWrite/ReadOnly also when it is
    // missing). A file that is not a database only shows at its first statement. A file opened
    // for writing is checked first (CheckIntegrity); a damaged one stays open for reading only.
    explicit TDatabase(const std::string& path, Mode mode = Mode::CreateIfMissing);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const std::string& Path() const { return m_path; }
    sqlite3* Handle() const { return m_db; }

    // Runs one statement without parameters and without result.
    void Execute(std::string_view sql);

    void BeginTransaction();
    void Commit();
    void Rollback();
    // Rolls back if a transaction is open and ignores any error: the clean-up path of a failed
    // write, where the original error is the one to report.
    void RollbackQuietly() noexcept;
    bool InTransaction() const;

    // Case-insensitive match against the names in the schema catalogue.
    bool TableExists(std::string_view name);
    // Column names of a table in table order (the columns that "SELECT * FROM" it yields).
    std::vector<std::string> Columns(std::string_view table);

    int64_t Changes() const;
    std::string ErrorMessage() const;

    // The file can only be read: opened so, or write-protected when it was opened.
    bool IsReadOnly() const;
    // Why this connection refuses to write (a failed integrity check); empty when it may write.
    // BeginTransaction throws it, and the connection is switched to queries only.
    const std::string& WriteRefusal() const { return m_writeRefusal; }

    enum class Integrity
    {
        Intact,
        Damaged,
        Unchecked // the time ran out first; nothing was found until then
    };
    // SQLite's structural check of the whole file, stopped after `maxMs`. `detail` receives the
    // first problem found.
    Integrity CheckIntegrity(int maxMs, std::string* detail = nullptr);

    static constexpr int kBusyTimeoutMs = 5000;
    // The check at opening for writing; a 100 MB file takes well under a second.
    static constexpr int kIntegrityCheckMs = 3000;

private:
    std::string m_path;
    sqlite3* m_db = nullptr;
    std::string m_writeRefusal;
};

// Begins a transaction and rolls it back on destruction unless committed: writes that belong
// together either all land or leave the file as it was.
class TTransaction
{
public:
    explicit TTransaction(TDatabase& db) : m_db(db) { m_db.BeginTransaction(); }
    ~TTransaction()
    {
        if (!m_done)
            m_db.RollbackQuietly();
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit()
    {
        m_db.Commit();
        m_done = true;
    }

private:
    TDatabase& m_db;
    bool m_done = false;
};

// Quotes a name for use as an SQL identifier ("a""b"); only for names from the schema catalogue.
std::string QuoteIdentifier(std::string_view name);

} // namespace ostiv
