#pragma once

// Reads a database file the way a person checks it with the sqlite3 shell: the rows of a query
// as text, columns separated by "|", rows by line feeds, NULL as "NULL". Opens read-only, so a
// check never changes what it checks. Link SQLite where this is used.

#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace ostiv::test {

inline std::string QueryText(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!out.empty())
                out += "\n";
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                out += (i ? "|" : "") + std::string(t ? t : "NULL");
            }
        }
    } else {
        out = std::string("SQL-Fehler: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace ostiv::test
