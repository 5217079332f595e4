// The listing of "ostiv-db list" on a practice database of N measurements: N / 40 patients with
// four runs of ten measurements each, five raw values per measurement (the count is what the
// listing reads of them). Reports the time per listing and per measurement; the latter stays
// flat from 10,000 to 40,000 when the listing is linear.

#include "store/database.h"
#include "store/listing.h"
#include "store/store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path MakeDatabase(int measurements)
{
    const fs::path file =
        fs::temp_directory_path() / ("ostiv-bench-list-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(measurements) + ".sqb");
    fs::copy_file(OSTIV_DB_TEMPLATE, file, fs::copy_options::overwrite_existing);
    ostiv::TDatabase db(file.string());
    ostiv::TTransaction transaction(db);
    const int patients = measurements / 40;
    ostiv::TStatement patient(db, "INSERT INTO Patienten VALUES (?, ?, ?, '1961-03-12', 'w', 168, "
                                  "64, 'n', '', '')");
    ostiv::TStatement messung(
        db, "INSERT INTO Messungen VALUES (?, ?, 'Rombergtest', ?, 64000, ?, ?, '', 30, 1, 1, 20, "
            "2800, 2810, 2790, 2805, 0.0, 0.0, 0, 4, '')");
    ostiv::TStatement wert(db, "INSERT INTO Messwerte VALUES (?, ?, 2000, 2100, 2200, 2300)");
    int id = 1;
    for (int p = 0; p < patients; ++p) {
        const std::string name = "Name" + std::to_string(p);
        const std::string key = name + "_Vorname_12.03.1961";
        patient.Bind(1, key).Bind(2, name).Bind(3, "Vorname").Execute();
        patient.Reset();
        for (int run = 0; run < 4; ++run) {
            for (int k = 0; k < 10; ++k, ++id) {
                char date[32];
                std::snprintf(date, sizeof date, "20%02d-%02d-%02d %02d:%02d:00", 10 + run,
                              1 + p % 12, 1 + p % 28, k, p % 60);
                messung.Bind(1, id).Bind(2, p * 4 + run).Bind(3, key).Bind(4, date);
                messung.Bind(5, "Teil " + std::to_string(k)).Execute();
                messung.Reset();
                for (int i = 0; i < 5; ++i) {
                    wert.Bind(1, id).Bind(2, i * 20).Execute();
                    wert.Reset();
                }
            }
        }
    }
    transaction.Commit();
    return file;
}

void BM_List(benchmark::State& state)
{
    const int measurements = static_cast<int>(state.range(0));
    static std::map<int, fs::path> files;
    if (!files.count(measurements))
        files[measurements] = MakeDatabase(measurements);
    ostiv::TDatabase db(files[measurements].string(), ostiv::TDatabase::Mode::ReadOnly);
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out, problems;
        ostiv::WriteListing(db, out, problems);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["Messungen"] = measurements;
    state.counters["s/Messung"] = benchmark::Counter(static_cast<double>(measurements),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(bytes) + " Zeichen");
}

BENCHMARK(BM_List)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The files live in the temporary folder only while the benchmark runs.
struct TCleanup
{
    ~TCleanup()
    {
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("ostiv-bench-list-" + std::to_string(::getpid()) + "-"))
                fs::remove(entry.path());
        }
    }
} cleanup;

} // namespace
