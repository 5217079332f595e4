// Our transform against FFTW in the same run: single precision, plans made with FFTW_MEASURE
// before timing. The complex transform against FFTW's complex one (c2c), the spectrum's real
// transform against FFTW's real-input one (r2c). Lengths: 10 ms recordings of 10, 12, 30, 60 s
// and 5 and 10 min, powers of two, primes (3001, 4093, 4099, 9001 — a 90 s test — and 65521)
// and twice a prime (8186).
//
// BM_FftMethod times each method of ours on its own, which is how the cut-over between the
// mixed-radix passes and the chirp-z transform was chosen.

#include "analysis/fft.h"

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

std::vector<float> RealInput(size_t n)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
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
    state.counters["chirp"] = ostiv::FftMethod(n) == ostiv::TFftMethod::ChirpZ ? 1 : 0;
}

void BM_FftFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto in = Input(size_t(n));
    auto* buf = fftwf_alloc_complex(size_t(n));
    auto* out = fftwf_alloc_complex(size_t(n));
    // FFTW_MEASURE overwrites the arrays while planning: fill them afterwards.
    fftwf_plan plan = fftwf_plan_dft_1d(n, buf, out, FFTW_FORWARD, FFTW_MEASURE);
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

void BM_FftRealOurs(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const auto in = RealInput(n);
    std::vector<ostiv::TComplex> out(n / 2 + 1);
    ostiv::FftReal(in.data(), out.data(), n); // plan
    for (auto _ : state) {
        ostiv::FftReal(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FftRealFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto in = RealInput(size_t(n));
    auto* buf = fftwf_alloc_real(size_t(n));
    auto* out = fftwf_alloc_complex(size_t(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, buf, out, FFTW_MEASURE);
    std::copy(in.begin(), in.end(), buf);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(buf);
    fftwf_free(out);
}

// Argument 1: 0 mixed-radix passes, 1 chirp-z.
void BM_FftMethod(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const auto method =
        state.range(1) == 0 ? ostiv::TFftMethod::MixedRadix : ostiv::TFftMethod::ChirpZ;
    const auto in = Input(n);
    std::vector<ostiv::TComplex> out(n);
    ostiv::Fft(in.data(), out.data(), n, method);
    for (auto _ : state) {
        ostiv::Fft(in.data(), out.data(), n, method);
        benchmark::DoNotOptimize(out.data());
    }
}

#define OSTIV_FFT_LENGTHS                                                                          \
    ->Arg(1000)                                                                                    \
        ->Arg(1024)                                                                                \
        ->Arg(1200)                                                                                \
        ->Arg(3000)                                                                                \
        ->Arg(3001)                                                                                \
        ->Arg(4093)                                                                                \
        ->Arg(4099)                                                                                \
        ->Arg(6000)                                                                                \
        ->Arg(8186)                                                                                \
        ->Arg(9001)                                                                                \
        ->Arg(30000)                                                                               \
        ->Arg(60000)                                                                               \
        ->Arg(65521)                                                                               \
        ->Arg(65536)
BENCHMARK(BM_FftOurs) OSTIV_FFT_LENGTHS;
BENCHMARK(BM_FftFftw) OSTIV_FFT_LENGTHS;
BENCHMARK(BM_FftRealOurs) OSTIV_FFT_LENGTHS;
BENCHMARK(BM_FftRealFftw) OSTIV_FFT_LENGTHS;
// Primes and products with one large prime around the cut-over.
BENCHMARK(BM_FftMethod)
    ->ArgsProduct({{7,      11,     13,     17,      19,        23,        31,
                    47,     61,     89,     127,     251,       509,       6 * 13,
                    6 * 17, 6 * 31, 6 * 61, 6 * 127, 1000 * 13, 1000 * 31, 1000 * 61},
                   {0, 1}});

} // namespace
