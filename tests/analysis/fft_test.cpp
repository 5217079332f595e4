#include "analysis/fft.h"

#include <cmath>
#include <complex>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace ostiv {
namespace {

TEST(FftFactors, FollowRadixOrderMergeRuleAndReversal)
{
    const struct
    {
        size_t n;
        std::vector<int> passes;
    } cases[] = {
        {1, {}},
        {2, {2}},
        {12, {3, 4}},         // 4, 3 reversed
        {16, {4, 4}},         // 8 × 2 taken as 4 × 4
        {160, {4, 4, 10}},    // 10, 8, 2 → 10, 4, 4
        {1024, {4, 4, 8, 8}}, // 8, 8, 8, 2 → 8, 8, 4, 4
        {1000, {10, 10, 10}},
        {1200, {3, 4, 10, 10}},
        {6000, {2, 3, 10, 10, 10}},
        {7, {7}},
        {49, {7, 7}},
        {4093, {4093}},
        {8186, {4093, 2}},
        {2 * 7 * 11 * 13, {13, 11, 7, 2}},
        {4099, {4099}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FftFactors(c.n), c.passes) << "n = " << c.n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::vector<TComplex> RandomInput(size_t n, bool real = false)
{
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<TComplex> in(n);
    for (auto& c : in)
        c = {dist(rng), real ? 0.0f : dist(rng)};
    return in;
}

// The transform by its definition in long double, bins 0 to bins − 1; twiddles from a table
// indexed by j·k mod n, products written out (std::complex's checked product is slow).
std::vector<std::complex<long double>> NaiveDft(const std::vector<TComplex>& in, size_t bins)
{
    const size_t n = in.size();
    std::vector<long double> wr(n), wi(n);
    for (size_t m = 0; m < n; ++m) {
        const long double a =
            -2 * std::numbers::pi_v<long double> * (long double)m / (long double)n;
        wr[m] = std::cos(a);
        wi[m] = std::sin(a);
    }
    std::vector<std::complex<long double>> out(n);
    for (size_t k = 0; k < bins; ++k) {
        long double sr = 0, si = 0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            const long double xr = in[j].Re, xi = in[j].Im;
            sr += xr * wr[idx] - xi * wi[idx];
            si += xr * wi[idx] + xi * wr[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        out[k] = {sr, si};
    }
    return out;
}

// The same transform by FFTW in double precision.
std::vector<std::complex<long double>> FftwDouble(const std::vector<TComplex>& in)
{
    const int n = int(in.size());
    fftw_complex* buf = fftw_alloc_complex(size_t(n));
    for (int i = 0; i < n; ++i) {
        buf[i][0] = in[size_t(i)].Re;
        buf[i][1] = in[size_t(i)].Im;
    }
    fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    std::vector<std::complex<long double>> out(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        out[size_t(k)] = {buf[k][0], buf[k][1]};
    fftw_destroy_plan(plan);
    fftw_free(buf);
    return out;
}

// The reference: the definition up to 10,000 values (up to 3,000 in the sanitizer build, where
// it would take too long), FFTW in double above.
std::vector<std::complex<long double>> Reference(const std::vector<TComplex>& in, size_t bins)
{
    return in.size() <= (kSanitized ? 3000u : 10000u) ? NaiveDft(in, bins) : FftwDouble(in);
}

// Largest deviation from the reference over the largest reference magnitude. Single precision
// with O(log n) rounding steps gives about 1e-7 per step; 2e-6 leaves room for the chirp-z
// transform's two extra products and still catches any wrong bin, sign or twiddle (those give
// deviations of the order of 1).
constexpr double kTolerance = 2e-6;

double RelativeError(const TComplex* out, const std::vector<std::complex<long double>>& ref,
                     size_t bins)
{
    long double largest = 0, worst = 0;
    for (size_t k = 0; k < bins; ++k) {
        largest = std::max(largest, std::abs(ref[k]));
        worst = std::max(worst, std::abs(std::complex<long double>(out[k].Re, out[k].Im) - ref[k]));
    }
    return double(worst / largest);
}

class FftAgainstReference : public ::testing::TestWithParam<size_t>
{
};

TEST_P(FftAgainstReference, EveryMethodAgreesWithinSinglePrecision)
{
    const size_t n = GetParam();
    const auto in = RandomInput(n);
    const auto expected = Reference(in, n);

    std::vector<TComplex> out(n);
    Fft(in.data(), out.data(), n);
    EXPECT_LT(RelativeError(out.data(), expected, n), kTolerance)
        << "n = " << n << (FftMethod(n) == TFftMethod::ChirpZ ? " (chirp-z)" : " (mixed radix)");

    // In place gives the same values as out of place.
    std::vector<TComplex> inPlace = in;
    Fft(inPlace.data(), inPlace.data(), n);
    for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(inPlace[k].Re, out[k].Re) << k;
        ASSERT_EQ(inPlace[k].Im, out[k].Im) << k;
    }

    // Both methods, forced, give the same transform (the passes only where they are not O(n²)).
    if (n > 1 && n <= 10000) {
        for (const TFftMethod m : {TFftMethod::MixedRadix, TFftMethod::ChirpZ}) {
            if (m == TFftMethod::MixedRadix && FftFactors(n).front() > 600)
                continue;
            Fft(in.data(), out.data(), n, m);
            EXPECT_LT(RelativeError(out.data(), expected, n), kTolerance)
                << "n = " << n << (m == TFftMethod::ChirpZ ? " chirp-z" : " mixed radix");
        }
    }

    // A real sequence: bins 0 to n/2 of the complex transform of it.
    if (n > 0) {
        const auto real = RandomInput(n, true);
        const auto realExpected = Reference(real, n / 2 + 1);
        std::vector<float> x(n);
        for (size_t j = 0; j < n; ++j)
            x[j] = real[j].Re;
        std::vector<TComplex> bins(n / 2 + 1, TComplex{99, 99});
        FftReal(x.data(), bins.data(), n);
        EXPECT_LT(RelativeError(bins.data(), realExpected, n / 2 + 1), kTolerance)
            << "real, n = " << n;
    }
}

// Every path: the dedicated butterflies and powers of two, the radix order and merge rule, the
// general odd butterfly on small primes, primes and prime multiples on both sides of the
// cut-over to the chirp-z transform (between 23 and 29 for a prime alone), the old limit 4093 and
// the primes beyond it (4099, 9001 = a 90 s test at 10 ms), twice a prime (8186), products of two
// large primes (3127 = 53 · 59, 10403 = 101 · 103) and the long recordings with FFTW above.
INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstReference,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 20,
                                           23, 24, 29, 30, 31, 36, 40, 41, 43, 45, 47, 49, 53, 64,
                                           75, 80, 100, 127, 154, 366, 1000, 1024, 1200, 3001, 3127,
                                           4093, 4096, 4099, 6000, 8186, 9001, 10403, 30000, 31000,
                                           59994, 60000, 65521, 65536));

TEST(Fft, UnitImpulseAndConstant)
{
    // An impulse at 1 is a pure rotation; a constant puts everything into bin 0.
    constexpr size_t n = 60;
    std::vector<TComplex> x(n), y(n);
    x[1] = {1, 0};
    Fft(x.data(), y.data(), n);
    for (size_t k = 0; k < n; ++k) {
        const double a = -2 * std::numbers::pi * double(k) / n;
        EXPECT_NEAR(y[k].Re, std::cos(a), 1e-6);
        EXPECT_NEAR(y[k].Im, std::sin(a), 1e-6);
    }
    std::fill(x.begin(), x.end(), TComplex{2, 0});
    Fft(x.data(), y.data(), n);
    EXPECT_NEAR(y[0].Re, 120, 1e-4);
    for (size_t k = 1; k < n; ++k)
        EXPECT_NEAR(std::hypot(y[k].Re, y[k].Im), 0, 1e-4);
}

TEST(Fft, LengthZeroDoesNothing)
{
    TComplex c{3, 4};
    Fft(&c, &c, 0);
    EXPECT_EQ(c.Re, 3);
    EXPECT_EQ(c.Im, 4);
    FftReal(nullptr, &c, 0);
    EXPECT_EQ(c.Re, 3);
}

} // namespace
} // namespace ostiv
