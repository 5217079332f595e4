// The replay and the time diagram of a 10-minute measurement at 10 ms (60,000 samples), on a
// copy of the database template filled by the store:
//   DrawFrame/<zoom>: one replay frame at 1000 × 1000 with the whole trace and swept area.
//   ReplayTickAtSpeed500: one timer tick at speed 500 (clock step and frame); its time over the
//     50 ms interval is the share of one core the replay takes.
//   DiagramPaint: the diagram with its cursor at 1000 × 400.
// Run with QT_QPA_PLATFORM=offscreen.

#include "render/plate_pictures.h"
#include "store/logger.h"
#include "store/store.h"
#include "workbench/model/diagram.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/replay.h"

#include <QGuiApplication>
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

constexpr int kSamples = 60000;

// Quiet standing: slow sway with a little tremor, around 700 counts of load per sensor.
std::vector<TMesswert> Sway(int count)
{
    std::vector<TMesswert> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = i / 100.0;
        const double x = 60 * std::sin(2 * M_PI * 0.2 * t) + 15 * std::sin(2 * M_PI * 1.1 * t) +
                         5 * std::sin(2 * M_PI * 3.7 * t);
        const double y = 40 * std::cos(2 * M_PI * 0.13 * t) + 10 * std::sin(2 * M_PI * 0.45 * t);
        const auto c = [](double load) { return static_cast<int32_t>(std::lround(2816 - load)); };
        rows.push_back({i * 10, c(700 - x + y), c(700 - x - y), c(700 + x + y), c(700 + x - y)});
    }
    return rows;
}

// One database file with the measurement, selected in a model, for the whole run.
struct TFixture
{
    TFixture()
        : file(fs::temp_directory_path() /
               ("ostiv-bench-replay-" + std::to_string(::getpid()) + ".sqb"))
    {
        fs::copy_file(OSTIV_DB_TEMPLATE, file, fs::copy_options::overwrite_existing);
        db = std::make_unique<TDatabase>(file.string());
        TPatient p;
        p.Name = "Bench";
        p.Vorname = "Mark";
        p.Geburtsdatum = {1960, 1, 1};
        p.ID = MakePatientId(p.Name, p.Vorname, p.Geburtsdatum);
        InsertPatient(*db, p);
        TMessung m;
        m.ID = 1;
        m.Session = 1;
        m.Programm = "FreieMessung";
        m.Patient = p.ID;
        m.Datum = {2008, 1, 1, 10, 0, 0};
        m.Name = "Lang";
        m.Aufloesung = 10;
        m.Zoom = 1;
        m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
        m.UnterGrenze = 6000;
        m.OberGrenze = kSamples - 1;
        SaveMeasurement(*db, m, Sway(kSamples), 0);
        model = std::make_unique<TEvaluationModel>(*db, nullptr, logger);
        model->LoadTree();
        model->Select(model->FindMeasurement(1));
        replay = std::make_unique<TReplay>(*model, nullptr, DrawPlatePicture(512),
                                           DrawPointerPicture(25));
        replay->SelectionChanged();
        diagram = std::make_unique<TDiagram>(*model, *replay);
    }
    ~TFixture()
    {
        replay.reset();
        model.reset();
        db.reset();
        std::error_code ec;
        fs::remove(file, ec);
    }

    fs::path file;
    TLogger logger;
    std::unique_ptr<TDatabase> db;
    std::unique_ptr<TEvaluationModel> model;
    std::unique_ptr<TReplay> replay;
    std::unique_ptr<TDiagram> diagram;
};

TFixture& Fixture()
{
    static TFixture fixture;
    return fixture;
}

void DrawFrame(benchmark::State& state)
{
    TReplay& replay = *Fixture().replay;
    replay.SetPlaying(false);
    replay.SetBoxSize({1000, 1000});
    replay.SetZoom(static_cast<int>(state.range(0)));
    replay.SetShowTrace(true);
    replay.SetShowArea(true);
    replay.SetSliderPosition(kSamples - 1);
    for (auto _ : state) {
        replay.DrawFrame();
        benchmark::DoNotOptimize(replay.ShownFrame().constBits());
    }
}
BENCHMARK(DrawFrame)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void ReplayTickAtSpeed500(benchmark::State& state)
{
    TReplay& replay = *Fixture().replay;
    replay.SetPlaying(false);
    replay.SetBoxSize({1000, 1000});
    replay.SetZoom(1);
    replay.SetShowTrace(true);
    replay.SetShowArea(true);
    replay.SetSpeed(500);
    replay.SetSliderPosition(0);
    replay.SetPlaying(true);
    for (auto _ : state) {
        replay.Tick(50);
        if (!replay.Playing())
            replay.SetPlaying(true);
    }
    replay.SetPlaying(false);
}
BENCHMARK(ReplayTickAtSpeed500)->Unit(benchmark::kMillisecond);

void DiagramPaint(benchmark::State& state)
{
    TFixture& f = Fixture();
    f.replay->SetPlaying(false);
    f.replay->SetSliderPosition(kSamples / 2);
    for (auto _ : state) {
        f.diagram->Paint({1000, 400});
        benchmark::DoNotOptimize(f.diagram->DiagramImage().constBits());
    }
}
BENCHMARK(DiagramPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
