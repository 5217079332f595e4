// Inserts 100,000 Messwerte rows in one transaction and reads them back, through the store and
// through the sqlite3 shell, each on a fresh copy of the database template; prints the medians
// and the ratio store / shell. Usage: bench_store [ROWS] [REPEATS]
//
// The shell does the work twice over: as 100,000 INSERT statements of one script (how a person
// would feed it) and with ".import" of a CSV file (the shell's own prepared insert). The ratio is
// taken against the faster of the two. Both sides commit with SQLite's default durability and
// write the rows they read to /dev/null or into memory; the shell's times include starting the
// process (a few milliseconds).

#include "store/database.h"
#include "store/store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<ostiv::TMesswert> MakeRows(int n)
{
    std::vector<ostiv::TMesswert> rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({i * 20, 2000 + i % 97, 2100 - i % 89, 2200 + i % 83, 2300 - i % 79});
    return rows;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Time of one run in ms; prepare runs untimed before it.
double Timed(const std::function<void()>& prepare, const std::function<void()>& work)
{
    prepare();
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Shell(const std::string& args)
{
    const std::string command = "sqlite3 " + args;
    if (std::system(command.c_str()) != 0) {
        std::cerr << "sqlite3 fehlgeschlagen: " << command << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const fs::path dir = fs::temp_directory_path() / ("ostiv-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path db = dir / "bench.sqb";
    const auto rows = MakeRows(n);
    auto fresh = [&] {
        fs::remove(db);
        fs::copy_file(OSTIV_DB_TEMPLATE, db);
    };

    // Shell inputs, written once outside the timing.
    const fs::path script = dir / "insert.sql", csv = dir / "rows.csv",
                   importScript = dir / "import.sql";
    {
        std::ofstream s(script);
        s << "begin transaction;\n";
        for (const auto& r : rows)
            s << "INSERT INTO Messwerte VALUES (1, " << r.Timestamp << ", " << r.Sensor_lo << ", "
              << r.Sensor_lu << ", " << r.Sensor_ro << ", " << r.Sensor_ru << ");\n";
        s << "commit transaction;\nSELECT * FROM Messwerte WHERE Messung = 1 ORDER BY rowid;\n";
        std::ofstream c(csv);
        for (const auto& r : rows)
            c << 1 << ',' << r.Timestamp << ',' << r.Sensor_lo << ',' << r.Sensor_lu << ','
              << r.Sensor_ro << ',' << r.Sensor_ru << '\n';
        std::ofstream i(importScript);
        i << ".mode csv\nbegin transaction;\n.import '" << csv.string() << "' Messwerte\n"
          << "commit transaction;\n.mode list\nSELECT * FROM Messwerte WHERE Messung = 1 ORDER BY "
             "rowid;\n";
    }

    std::vector<double> store, shellSql, shellImport;
    size_t readBack = 0;
    for (int k = 0; k < repeats; ++k) {
        store.push_back(Timed(fresh, [&] {
            ostiv::TDatabase database(db.string());
            {
                ostiv::TTransaction t(database);
                ostiv::InsertMesswerte(database, 1, rows);
                t.Commit();
            }
            readBack = ostiv::LoadMesswerte(database, 1).size();
        }));
        if (readBack != rows.size()) {
            std::cerr << "Zurückgelesen: " << readBack << " statt " << rows.size() << "\n";
            return 1;
        }
        shellSql.push_back(Timed(fresh, [&] {
            Shell("'" + db.string() + "' < '" + script.string() + "' > /dev/null");
        }));
        shellImport.push_back(Timed(fresh, [&] {
            Shell("'" + db.string() + "' < '" + importScript.string() + "' > /dev/null");
        }));
    }
    fs::remove_all(dir);

    const double s = Median(store), q = Median(shellSql), i = Median(shellImport);
    const double shellBest = std::min(q, i);
    std::printf("Messwerte rows: %d, runs: %d (medians)\n", n, repeats);
    std::printf("store (prepared, bound, one transaction) + read back: %8.1f ms\n", s);
    std::printf("sqlite3 shell, INSERT script + read back:              %8.1f ms\n", q);
    std::printf("sqlite3 shell, .import CSV + read back:                %8.1f ms\n", i);
    std::printf("ratio store / fastest shell: %.2f\n", s / shellBest);
    return 0;
}
