#include "fft.h"
#include "ostiv_error.h"

#include <cmath>
#include <complex>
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

// Straightforward DFT in double; twiddles from a table indexed by j·k mod n.
std::vector<std::complex<double>> NaiveDft(const std::vector<TComplex>& in)
{
    const size_t n = in.size();
    std::vector<std::complex<double>> w(n), out(n);
    for (size_t m = 0; m < n; ++m)
        w[m] = std::polar(1.0, -2 * std::numbers::pi * double(m) / double(n));
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        size_t idx = 0;
        for (size_t j = 0; j < n; ++j) {
            sum += std::complex<double>(in[j].Re, in[j].Im) * w[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        out[k] = sum;
    }
    return out;
}

class FftAgainstDft : public ::testing::TestWithParam<size_t>
{
};

TEST_P(FftAgainstDft, AgreesWithinSinglePrecision)
{
    const size_t n = GetParam();
    std::mt19937 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<TComplex> in(n);
    for (auto& c : in)
        c = {dist(rng), dist(rng)};
    const auto expected = NaiveDft(in);

    std::vector<TComplex> out(n);
    Fft(in.data(), out.data(), n);
    double largest = 0, worst = 0;
    for (size_t k = 0; k < n; ++k) {
        largest = std::max(largest, std::abs(expected[k]));
        worst = std::max(worst, std::abs(std::complex<double>(out[k].Re, out[k].Im) - expected[k]));
    }
    EXPECT_LT(worst / largest, 1e-4) << "n = " << n;

    // In place gives the same values as out of place.
    std::vector<TComplex> inPlace = in;
    Fft(inPlace.data(), inPlace.data(), n);
    for (size_t k = 0; k < n; ++k) {
        ASSERT_EQ(inPlace[k].Re, out[k].Re) << k;
        ASSERT_EQ(inPlace[k].Im, out[k].Im) << k;
    }
}

// Every dedicated butterfly, the merge rule, the general odd butterfly (small and at the limit)
// and mixed lengths.
INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstDft,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 15, 16, 20, 24, 30,
                                           36, 40, 45, 49, 64, 75, 80, 100, 154, 1000, 1024, 1200,
                                           4093, 6000, 8186));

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

TEST(Fft, PrimeFactorAboveLimitFailsAndLeavesOutputAlone)
{
    for (const size_t n : {4099u, 2u * 4099u, 3u * 4099u}) {
        std::vector<TComplex> in(n, TComplex{1, 0}), out(n, TComplex{7, 7});
        try {
            Fft(in.data(), out.data(), n);
            ADD_FAILURE() << "no error for n = " << n;
        } catch (const TOstivError& e) {
            EXPECT_STREQ(e.what(), "Prime factor for FFT length too large. Change value for "
                                   "cMaxPrimeFactor in FFTs unit");
        }
        EXPECT_EQ(out[0].Re, 7);
    }
}

TEST(Fft, LengthZeroDoesNothing)
{
    TComplex c{3, 4};
    Fft(&c, &c, 0);
    EXPECT_EQ(c.Re, 3);
    EXPECT_EQ(c.Im, 4);
}

} // namespace
} // namespace ostiv
