#include "platform/frame_parser.h"
#include "platform/sensor_conversion.h"
#include "tools/platform_sim/platform_simulator.h"

#include <benchmark/benchmark.h>

using namespace ostiv;

namespace {

// Ten seconds of frames at 1 ms from the simulator, with a person on the plate.
std::string Stream()
{
    sim::SimOptions opt;
    opt.emptyMs = 0;
    sim::TPlatformSimulator s(opt);
    s.Receive("\x80"
              "B9\r",
              19200, 0); // 5 ms: the counter advances every frame
    std::string bytes = s.Advance(0);
    for (int64_t t = 1000; t <= 10'000; t += 1000)
        bytes += s.Advance(t);
    return bytes;
}

void BM_FrameParser(benchmark::State& state)
{
    const std::string bytes = Stream();
    int64_t frames = 0;
    for (auto _ : state) {
        TFrameParser p;
        for (const char c : bytes)
            frames += p.Feed(static_cast<uint8_t>(c));
        benchmark::DoNotOptimize(p.Frame());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameParser);

void BM_ComputeSample(benchmark::State& state)
{
    TConversionParams params;
    params.ZeroValues = {3810, 3795, 3822, 3801};
    params.ZeroValuesValid = state.range(0) != 0;
    params.DeviceType = 1;
    PlatformSample s;
    int i = 0;
    for (auto _ : state) {
        s.Sensor_lo = 3000 + (i & 63);
        s.Sensor_ro = 3050 - (i & 31);
        s.Sensor_lu = 3100 + (i & 15);
        s.Sensor_ru = 3020;
        ComputeSample(s, params);
        benchmark::DoNotOptimize(s);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeSample)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
