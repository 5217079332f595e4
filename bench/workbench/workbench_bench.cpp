// The evaluation model's two costly steps, on copies of the database template filled by the
// store:
//   SelectMeasurement: selecting a 10-minute measurement at 10 ms (60,000 rows): read the rows,
//     compute every sample, the characteristics and the band shares (no plug-ins).
//   LoadTree: 1,000 patients with 20,000 measurements in 5,000 runs.

#include "store/logger.h"
#include "store/store.h"
#include "workbench/model/evaluation.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ostiv;
namespace fs = std::filesystem;

fs::path FreshCopy(const std::string& name)
{
    const fs::path file =
        fs::temp_directory_path() / ("ostiv-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::copy_file(OSTIV_DB_TEMPLATE, file, fs::copy_options::overwrite_existing);
    return file;
}

TPatient Patient(int i)
{
    TPatient p;
    p.Name = "Name" + std::to_string(100000 + i);
    p.Vorname = "Vorname";
    p.Geburtsdatum = {1950 + i % 50, 1 + i % 12, 1 + i % 28};
    p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
    return p;
}

TMessung Measurement(int32_t id, int32_t session, const std::string& patient, int rows)
{
    TMessung m;
    m.ID = id;
    m.Session = session;
    m.Programm = "Rombergtest";
    m.Patient = patient;
    m.Gewicht = 72400;
    m.Datum = {2008, 1 + id % 12, 1 + id % 28, id % 24, id % 60, 0};
    m.Name = id % 2 ? "Augen offen" : "Augen geschlossen";
    m.Aufloesung = 10;
    m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
    m.OberGrenze = rows - 1;
    return m;
}

// Quiet standing: slow sway with a little tremor, around 700 counts of load per sensor.
std::vector<TMesswert> Sway(int count)
{
    std::vector<TMesswert> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = i / 100.0;
        const double x = 60 * std::sin(2 * M_PI * 0.2 * t) + 15 * std::sin(2 * M_PI * 1.1 * t);
        const double y = 40 * std::cos(2 * M_PI * 0.13 * t) + 10 * std::sin(2 * M_PI * 0.45 * t);
        const auto c = [](double load) { return static_cast<int32_t>(std::lround(2816 - load)); };
        rows.push_back({i * 10, c(700 - x + y), c(700 - x - y), c(700 + x + y), c(700 + x - y)});
    }
    return rows;
}

void SelectMeasurement(benchmark::State& state)
{
    const fs::path file = FreshCopy("select.sqb");
    TDatabase db(file.string());
    const TPatient p = Patient(1);
    InsertPatient(db, p);
    SaveMeasurement(db, Measurement(1, 1, p.ID, 60000), Sway(60000), 0);
    TLogger logger;
    TEvaluationModel model(db, nullptr, logger);
    model.LoadTree();
    const int node = model.FindMeasurement(1);
    for (auto _ : state) {
        model.Select(node);
        benchmark::DoNotOptimize(model.CharacteristicTexts());
        benchmark::DoNotOptimize(model.Gauges());
    }
    if (model.ReplayList().Count() != 60000 || model.CharacteristicTexts()[0] == "--")
        state.SkipWithError("the measurement was not evaluated");
    fs::remove(file);
}
BENCHMARK(SelectMeasurement)->Unit(benchmark::kMillisecond);

void LoadTree(benchmark::State& state)
{
    const fs::path file = FreshCopy("tree.sqb");
    TDatabase db(file.string());
    {
        TTransaction t(db);
        int32_t id = 1;
        for (int i = 0; i < 1000; ++i) {
            const TPatient p = Patient(i);
            InsertPatient(db, p);
            for (int run = 0; run < 5; ++run)
                for (int k = 0; k < 4; ++k, ++id)
                    InsertMessung(db, Measurement(id, i * 5 + run + 1, p.ID, 0));
        }
        t.Commit();
    }
    TLogger logger;
    TEvaluationModel model(db, nullptr, logger);
    for (auto _ : state) {
        model.LoadTree();
        benchmark::DoNotOptimize(model.Nodes().data());
    }
    if (model.Nodes().size() != 1000 + 5000 + 20000)
        state.SkipWithError("the tree is incomplete");
    fs::remove(file);
}
BENCHMARK(LoadTree)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
