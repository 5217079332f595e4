// The zero-phase low-pass: gain below and above the cut-off, no shift in time, constant and
// short courses unchanged, cut-offs it cannot realise refused.

#include "analysis/cop_measures.h"
#include "analysis/lowpass.h"
#include "store/ostiv_error.h"
#include "tests/analysis/list_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace ostiv {
namespace {

constexpr double kRate = 100; // Hz, the platform's 10 ms

std::vector<double> Sine(double hz, size_t n, double phase = 0)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = std::sin(2 * std::numbers::pi * hz * double(i) / kRate + phase);
    return v;
}

// |H|² of the 2nd-order section, the gain of the forward and backward pass: 1 / (1 + (f/fc)^4)
// with the frequencies warped by the bilinear transform.
double Expected(double f, double fc)
{
    const double w =
        std::tan(std::numbers::pi * f / kRate) / std::tan(std::numbers::pi * fc / kRate);
    return 1 / (1 + std::pow(w, 4));
}

// RMS over the middle half, away from both ends.
double MiddleRms(const std::vector<double>& v)
{
    double s = 0;
    const size_t from = v.size() / 4, to = 3 * v.size() / 4;
    for (size_t i = from; i < to; ++i)
        s += v[i] * v[i];
    return std::sqrt(s / double(to - from));
}

TEST(LowPass, GainOfAFourthOrderButterworthRunBothWays)
{
    const struct
    {
        double f, fc;
    } cases[] = {{0.5, 5}, {2, 5}, {5, 5}, {10, 5}, {20, 5}, {1, 10}, {30, 10}};
    for (const auto& c : cases) {
        const std::vector<double> in = Sine(c.f, 6000);
        const std::vector<double> out = LowPassZeroPhase(in, c.fc, kRate);
        const double gain = MiddleRms(out) / MiddleRms(in);
        EXPECT_NEAR(gain, Expected(c.f, c.fc), 2e-3) << c.f << " Hz at " << c.fc;
    }
    // In words: what lies well below passes, the cut-off is halved, well above is gone.
    EXPECT_GT(MiddleRms(LowPassZeroPhase(Sine(1, 6000), 5, kRate)),
              0.99 * MiddleRms(Sine(1, 6000)));
    EXPECT_LT(MiddleRms(LowPassZeroPhase(Sine(20, 6000), 5, kRate)), 0.01);
}

TEST(LowPass, ZeroPhaseKeepsPeaksInPlace)
{
    for (const double f : {0.3, 1.0, 3.0}) {
        const std::vector<double> in = Sine(f, 4000, 0.7);
        const std::vector<double> out = LowPassZeroPhase(in, 8, kRate);
        // The lag that best aligns output with input is zero, to the sample.
        double best = -1e300;
        int bestLag = 99;
        for (int lag = -10; lag <= 10; ++lag) {
            double s = 0;
            for (size_t i = 1000; i < 3000; ++i)
                s += in[i] * out[size_t(int(i) + lag)];
            if (s > best) {
                best = s;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0) << f << " Hz";
        // Not only the best lag: every sample is the input scaled by the gain, unshifted.
        const double gain = Expected(f, 8);
        for (size_t i = 1000; i < 3000; ++i)
            ASSERT_NEAR(out[i], gain * in[i], 1e-3) << f << " Hz at " << i;
    }
}

TEST(LowPass, ConstantAndRampsPassAndEndsDoNotRing)
{
    const std::vector<double> constant(500, 12.5);
    for (const double v : LowPassZeroPhase(constant, 5, kRate))
        EXPECT_NEAR(v, 12.5, 1e-9);
    std::vector<double> ramp(500);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 3 + 0.01 * double(i);
    const std::vector<double> out = LowPassZeroPhase(ramp, 5, kRate);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(out[i], ramp[i], 1e-6) << i;
    EXPECT_EQ(LowPassZeroPhase({}, 5, kRate).size(), 0u);
    EXPECT_EQ(LowPassZeroPhase({4.0}, 5, kRate), std::vector<double>{4.0});
    EXPECT_EQ(LowPassZeroPhase({1.0, 2.0, 3.0}, 5, kRate).size(), 3u);
}

TEST(LowPass, RefusesCutOffsItCannotRealise)
{
    const std::vector<double> v = Sine(1, 100);
    for (const double fc : {0.0, -1.0, 50.0, 80.0, std::nan("")})
        EXPECT_THROW(LowPassZeroPhase(v, fc, kRate), TOstivError) << fc;
    EXPECT_THROW(LowPassZeroPhase(v, 5, 0), TOstivError);
}

// A stair-stepped course (counts quantised to 0.5 mm) reads a higher velocity than the smooth
// sway it samples; the filter brings the velocity back while areas and distances stay.
TEST(LowPass, StandardMeasuresOfAQuantisedCourse)
{
    std::vector<test::TPoint> smooth, stepped;
    for (int i = 0; i < 3000; ++i) {
        const double t = i / kRate;
        const double x = 4 * std::sin(2 * std::numbers::pi * 0.3 * t);
        const double y = 3 * std::cos(2 * std::numbers::pi * 0.2 * t);
        smooth.push_back({i * 10, x, y});
        stepped.push_back(
            {i * 10, std::round(x * 2) / 2 + (i % 2 ? 0.25 : -0.25), std::round(y * 2) / 2});
    }
    const TCopMeasures truth = ComputeCopMeasures(test::ClosedList(smooth));
    const TDataList list = test::ClosedList(stepped);
    const TCopMeasures raw = ComputeCopMeasures(list);
    const TCopMeasures filtered = ComputeCopMeasures(list, 5);
    EXPECT_GT(raw.mean_velocity, 2 * truth.mean_velocity);
    EXPECT_NEAR(filtered.mean_velocity, truth.mean_velocity, 0.05 * truth.mean_velocity);
    EXPECT_NEAR(filtered.rms_distance, truth.rms_distance, 0.02 * truth.rms_distance);
    EXPECT_EQ(ComputeCopMeasures(list, 0).mean_velocity, raw.mean_velocity);
    EXPECT_THROW(ComputeCopMeasures(list, 60), TOstivError);
}

} // namespace
} // namespace ostiv
