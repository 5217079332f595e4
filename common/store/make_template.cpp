// Build step: turns schema.sql into the empty database file that new databases are copied from.
// Usage: ostiv_make_template SCHEMA.sql OUTPUT
// Statements run one at a time in one transaction; the file appears under its name only when
// complete, so an interrupted build never leaves a half-made template behind.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sqlite3.h>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "Aufruf: ostiv_make_template SCHEMA.sql AUSGABE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "Die Datei " << argv[1] << " kann nicht gelesen werden.\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string sql = buffer.str();
    const std::string output = argv[2];
    const std::string partial = output + ".part";
    std::remove(partial.c_str());

    sqlite3* db = nullptr;
    auto fail = [&](const std::string& what) {
        std::cerr << what << ": " << (db ? sqlite3_errmsg(db) : "") << "\n";
        sqlite3_close(db);
        std::remove(partial.c_str());
        return 1;
    };
    if (sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return fail(partial);
    if (sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("begin transaction");
    const char* next = sql.c_str();
    while (*next) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &stmt, &tail) != SQLITE_OK)
            return fail(std::string(next, 60));
        if (stmt) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
            }
            if (sqlite3_finalize(stmt) != SQLITE_OK)
                return fail(std::string(next).substr(0, 60));
        }
        next = tail;
    }
    if (sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("commit transaction");
    if (sqlite3_close(db) != SQLITE_OK)
        return fail("close");
    db = nullptr;
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
