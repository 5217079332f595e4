// Every evaluation of a 10-minute recording at 10 ms (60,000 samples): the quiet-standing
// recording played forwards and backwards in turn, so the path stays continuous.

#include "analysis/analysis_report.h"
#include "analysis/cop_measures.h"
#include "analysis/data_list.h"
#include "analysis/recording_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ostiv;

TDataList TenMinutes(const char* file)
{
    std::ifstream in(std::string(OSTIV_RECORDINGS_DIR) + "/" + file);
    const TDataList one = ReadCopRecording(in);
    if (one.Count() != 6000)
        throw std::runtime_error("recording missing");
    TDataList list(TDataList::KeepTimestamps());
    list.SetEnabled(true);
    for (int lap = 0; lap < 10; ++lap) {
        for (int i = 0; i < one.Count(); ++i) {
            PlatformSample s = one.Get(lap % 2 == 0 ? i : one.Count() - 1 - i);
            s.Timestamp = (lap * one.Count() + i) * 10;
            list.Add(s);
        }
    }
    list.SetEnabled(false);
    return list;
}

// 0: quiet standing, eyes open (excursions of a few mm); 1: eyes closed on foam (up to 30 mm).
const TDataList& Recording(int which = 0)
{
    static const TDataList quiet = TenMinutes("quiet-standing-eyes-open.csv");
    static const TDataList foam = TenMinutes("foam-eyes-closed.csv");
    return which == 0 ? quiet : foam;
}

// Characteristics, band intensities and standard measures, as the evaluation window and the
// export need them (the cached spectrum excluded).
void BM_AllEvaluations(benchmark::State& state)
{
    const TDataList& list = Recording();
    for (auto _ : state) {
        double sum = list.AverageRadius() + list.SwayDirection() + list.AverageDeviation() +
                     list.AverageSpeed() + list.SweptArea() + list.PathLength();
        for (const double o : list.BandIntensities())
            sum += o;
        sum += ComputeCopMeasures(list).ellipse_area_95;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AllEvaluations)->Unit(benchmark::kMillisecond);

// A 90 s test at 10 ms: 9,001 samples (a prime length), the quiet recording forwards and then
// backwards.
const TDataList& NinetySeconds()
{
    static const TDataList list = [] {
        const TDataList& ten = Recording(0);
        TDataList l(TDataList::KeepTimestamps());
        l.SetEnabled(true);
        for (int i = 0; i < 9001; ++i)
            l.Add(ten.Get(i));
        l.SetEnabled(false);
        return l;
    }();
    return list;
}

// One full evaluation, everything ostiv-analyze prints: characteristics, swept area, spectrum
// and its shares, band intensities, the four groups, the standard measures; on a fresh copy
// each time, so nothing is cached from the run before (the transform's plan for the length is:
// it is made once per length and thread). Argument: 0 quiet and 1 foam (60,000 samples each),
// 2 the 90 s test (9,001).
void BM_AnalysisJson(benchmark::State& state)
{
    const int which = int(state.range(0));
    const TDataList& source = which == 2 ? NinetySeconds() : Recording(which);
    for (auto _ : state) {
        state.PauseTiming();
        TDataList list = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(AnalysisJsonFields(list));
    }
    state.counters["samples"] = source.Count();
}
BENCHMARK(BM_AnalysisJson)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SweptArea(benchmark::State& state)
{
    const TDataList& list = Recording(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.SweptArea());
}
BENCHMARK(BM_SweptArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same grid points found by testing every cell of each triangle's box: the yardstick the
// row rasteriser replaces.
void BM_SweptAreaBoxScan(benchmark::State& state)
{
    const auto& s = Recording(int(state.range(0))).Samples();
    for (auto _ : state) {
        double sumX = 0, sumY = 0, ex = 0, ey = 0;
        for (const auto& p : s)
            sumX += p.X_mm, sumY += p.Y_mm;
        const double mx = sumX / double(s.size()), my = sumY / double(s.size());
        for (const auto& p : s)
            ex = std::max(ex, std::fabs(p.X_mm - mx)), ey = std::max(ey, std::fabs(p.Y_mm - my));
        const long w = long(2 * std::nearbyint(2 * ex) + 2),
                   h = long(2 * std::nearbyint(2 * ey) + 2);
        std::vector<unsigned char> grid(size_t(w * h), 0);
        for (size_t i = 1; i < s.size(); ++i) {
            const double bx = 2 * (s[i - 1].X_mm - mx), by = 2 * (s[i - 1].Y_mm - my);
            const double qx = 2 * (s[i].X_mm - mx), qy = 2 * (s[i].Y_mm - my);
            const double d = bx * qy - qx * by, e = qx * by - bx * qy;
            for (long gy = long(std::min({0.0, by, qy})); gy <= long(std::max({0.0, by, qy})); ++gy)
                for (long gx = long(std::min({0.0, bx, qx})); gx <= long(std::max({0.0, bx, qx}));
                     ++gx) {
                    const double sv = d != 0 ? (double(gx) * qy - qx * double(gy)) / d : 2;
                    const double tv = e != 0 ? (double(gx) * by - bx * double(gy)) / e : 2;
                    if (sv >= 0 && tv >= 0 && sv + tv <= 1)
                        grid[size_t((gx + w / 2) * h + gy + h / 2)] = 1;
                }
        }
        benchmark::DoNotOptimize(std::count(grid.begin(), grid.end(), 1));
    }
}
BENCHMARK(BM_SweptAreaBoxScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
