// Our mixed-radix transform against FFTW (single precision, estimate mode) on the lengths that
// occur: 10 ms recordings of 10, 12 and 60 s and 10 min, a power of two, the largest allowed
// prime and twice it. Plans of both are made before timing.

#include "fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <random>
#include <vector>

namespace {

std::vector<ostiv::TComplex> Input(size_t n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<ostiv::TComplex> v(n);
    for (auto& c : v)
        c = {d(rng), d(rng)};
    return v;
}

void BM_FftOurs(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const auto in = Input(n);
    std::vector<ostiv::TComplex> out(n);
    ostiv::Fft(in.data(), out.data(), n); // plan
    for (auto _ : state) {
        ostiv::Fft(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FftFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto in = Input(size_t(n));
    auto* buf = fftwf_alloc_complex(size_t(n));
    auto* out = fftwf_alloc_complex(size_t(n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        buf[i][0] = in[size_t(i)].Re;
        buf[i][1] = in[size_t(i)].Im;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    fftwf_free(out);
}

#define OSTIV_FFT_LENGTHS                                                                          \
    ->Arg(1000)->Arg(1024)->Arg(1200)->Arg(6000)->Arg(60000)->Arg(4093)->Arg(8186)
BENCHMARK(BM_FftOurs) OSTIV_FFT_LENGTHS;
BENCHMARK(BM_FftFftw) OSTIV_FFT_LENGTHS;

} // namespace
