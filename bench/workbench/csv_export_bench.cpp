// The CSV export with every kind of file: 100 measurements of 3,000 samples each (30 s at 10 ms)
// with their raw courses, on a copy of the database template filled by the store. Each
// iteration reads every measurement again, evaluates it and writes Patienten.csv,
// Messungen.csv and 100 Messwerte files.

#include "store/logger.h"
#include "store/store.h"
#include "workbench/model/csv_export.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ostiv;
namespace fs = std::filesystem;

std::vector<TMesswert> Sway(int count, int seed)
{
    std::vector<TMesswert> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = i / 100.0;
        const double x =
            60 * std::sin(2 * M_PI * (0.2 + seed * 0.001) * t) + 15 * std::sin(2 * M_PI * 1.1 * t);
        const double y = 40 * std::cos(2 * M_PI * 0.13 * t) + 10 * std::sin(2 * M_PI * 0.45 * t);
        const auto c = [](double load) { return static_cast<int32_t>(std::lround(2816 - load)); };
        rows.push_back({i * 10, c(700 - x + y), c(700 - x - y), c(700 + x + y), c(700 + x - y)});
    }
    return rows;
}

void CsvExportWithCourses(benchmark::State& state)
{
    const std::string stem = "ostiv-bench-csv-" + std::to_string(::getpid());
    const fs::path file = fs::temp_directory_path() / (stem + ".sqb");
    const fs::path folder = fs::temp_directory_path() / stem;
    fs::copy_file(OSTIV_DB_TEMPLATE, file, fs::copy_options::overwrite_existing);
    fs::create_directories(folder);
    {
        TDatabase db(file.string());
        TTransaction t(db);
        for (int i = 0; i < 10; ++i) {
            TPatient p;
            p.Name = "Name" + std::to_string(i);
            p.Vorname = "Vorname";
            p.Geburtsdatum = {1950 + i, 1 + i, 1 + i};
            p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
            InsertPatient(db, p);
            for (int k = 0; k < 10; ++k) {
                const int32_t id = i * 10 + k + 1;
                TMessung m;
                m.ID = id;
                m.Session = i * 2 + k / 5 + 1;
                m.Programm = "Rombergtest";
                m.Patient = p.ID;
                m.Gewicht = 72400;
                m.Datum = {2008, 1 + k, 1 + i, 9, k, 0};
                m.Name = "Teilmessung " + std::to_string(k);
                m.Bemerkungen = "stand ruhig; kein Schwindel";
                m.Aufloesung = 10;
                m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
                m.OberGrenze = 2999;
                InsertMessung(db, m);
                InsertMesswerte(db, id, Sway(3000, id));
            }
        }
        t.Commit();
    }
    TDatabase db(file.string());
    TLogger logger;
    TEvaluationModel model(db, nullptr, logger);
    model.LoadTree();
    TCsvExport exporter(model, db, ',');
    TCsvExport::TOptions options;
    options.rawCourse = true;
    options.folder = folder.string();
    size_t files = 0;
    for (auto _ : state)
        files = exporter.Run(options, {}).size();
    if (files != 102)
        state.SkipWithError("not every file was written");
    fs::remove_all(folder);
    fs::remove(file);
}
BENCHMARK(CsvExportWithCourses)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
