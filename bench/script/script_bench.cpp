// Cost of the calls the programs make into scripts and scripts make into the program.

#include "analysis/data_list.h"
#include "bench/script/paint_script.h"
#include "script/control_script.h"
#include "script/ruby_datalist.h"
#include "script/ruby_graphics.h"
#include "script/ruby_host.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace ostiv;

struct TBenchWorld
{
    QImage frame{512, 512, QImage::Format_RGB32};
    TDataList list{[] { return 10; }};
    TScriptBinding graphics;
    TScriptBinding dataList;
    std::unique_ptr<TControlScript> control;
};

TBenchWorld* g_world = nullptr;

void PaintHook(benchmark::State& state)
{
    for (auto _ : state)
        g_world->control->Paint(0.5, 0.25);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PaintHook);

// The bare price of one evaluated text: a hook that does nothing.
void EmptyHookText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RubyEval("$empty.paint(0.5, 0.25)"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EmptyHookText);

// DataList.get_x from inside a script loop: the method call alone (including its trace line).
void DataListGetXFromScript(benchmark::State& state)
{
    constexpr int kCalls = 1000;
    for (auto _ : state)
        RubyEval("i = 0; while i < 1000; DataList.get_x(i); i += 1; end");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(DataListGetXFromScript);

// One evaluated text that calls get_x once, as a program would.
void DataListGetXText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RubyEval("DataList.get_x(5)"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DataListGetXText);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    RubyStart("bench_script");
    TBenchWorld world;
    g_world = &world;
    world.frame.fill(Qt::white);
    world.list.SetEnabled(true);
    for (int i = 0; i < 1000; ++i) {
        PlatformSample s;
        s.Timestamp = i * 10;
        s.X = 0.1 * std::sin(i * 0.01);
        world.list.Add(s);
    }
    world.list.SetEnabled(false);
    world.graphics = DefineRubyGraphicsClass(world.frame);
    world.dataList = DefineRubyDataListClass(world.list);
    const auto dir = std::filesystem::temp_directory_path() / "ostiv_bench_script";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "index.rb") << kBenchControlScript;
    world.control = std::make_unique<TControlScript>((dir / "index.rb").string(), "ControlScript");
    RubyEval("$empty = Object.new; def $empty.paint(x, y) = nil");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.control.reset();
    return 0;
}
