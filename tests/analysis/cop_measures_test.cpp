#include "analysis/cop_measures.h"
#include "analysis/recording_file.h"
#include "tests/analysis/list_fixture.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace ostiv {
namespace {

using test::ClosedList;

TEST(CopMeasures, FQuantileWithTwoNumeratorDegrees)
{
    // Table values of F(0.95; 2, d); for large d it tends to χ²(0.95; 2) / 2 = −ln 0.05.
    const struct
    {
        double d, f, tolerance;
    } cases[] = {
        {2, 19.0, 1e-12}, {10, 4.1028, 1e-4}, {30, 3.3158, 1e-4}, {1e7, -std::log(0.05), 1e-5}};
    for (const auto& c : cases)
        EXPECT_NEAR(FQuantile2(0.95, c.d), c.f, c.tolerance) << c.d;
}

TEST(CopMeasures, SquarePathByHand)
{
    // Corners of a diamond of radius 1 mm around the origin, 100 ms apart.
    const TCopMeasures m =
        ComputeCopMeasures(ClosedList({{0, 1, 0}, {100, 0, 1}, {200, -1, 0}, {300, 0, -1}}));
    const double pi = std::numbers::pi;
    EXPECT_DOUBLE_EQ(m.mean_distance, 1);
    EXPECT_DOUBLE_EQ(m.rms_distance, 1);
    EXPECT_DOUBLE_EQ(m.rms_ml, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(m.rms_ap, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(m.range_ml, 2);
    EXPECT_DOUBLE_EQ(m.range_ap, 2);
    EXPECT_DOUBLE_EQ(m.mean_velocity, 3 * std::sqrt(2.0) / 0.3);
    EXPECT_DOUBLE_EQ(m.mean_velocity_ml, 10);
    EXPECT_DOUBLE_EQ(m.mean_velocity_ap, 10);
    EXPECT_DOUBLE_EQ(m.sway_area_per_second, 1.5 / 0.3); // three triangles of ½ mm²
    EXPECT_DOUBLE_EQ(m.mean_frequency, m.mean_velocity / (2 * pi));
    // n = 4: S = diag(2/3, 2/3), F(0.95; 2, 2) = 19, factor 2·3·5 / (4·2).
    EXPECT_NEAR(m.ellipse_area_95, pi * 19 * 30.0 / 8 * (2.0 / 3), 1e-9);
}

TEST(CopMeasures, TooShortOrWithoutDurationIsAllZero)
{
    const TDataList cases[] = {
        ClosedList({{0, 1, 0}, {100, 5, 1}}),
        ClosedList({{40, 1, 0}, {40, 5, 1}, {40, -2, 3}}),
        test::RecordingList({{0, 1, 0}, {100, 5, 1}, {200, -2, 3}}),
    };
    for (const TDataList& list : cases) {
        const TCopMeasures m = ComputeCopMeasures(list);
        EXPECT_EQ(m.mean_distance + m.rms_distance + m.range_ml + m.mean_velocity +
                      m.ellipse_area_95 + m.sway_area_per_second + m.mean_frequency +
                      m.median_frequency + m.power_frequency_95,
                  0);
    }
}

TEST(CopMeasures, TranslationAndSwappedAxesChangeNothing)
{
    const TDataList a = ClosedList({{0, 1, 2}, {10, 3, -1}, {20, -2, 0.5}, {30, 0.5, 4}});
    const TDataList b = ClosedList({{0, 102, 51}, {10, 99, 53}, {20, 100.5, 48}, {30, 104, 50.5}});
    const TCopMeasures ma = ComputeCopMeasures(a), mb = ComputeCopMeasures(b);
    EXPECT_NEAR(ma.ellipse_area_95, mb.ellipse_area_95, 1e-9);
    EXPECT_NEAR(ma.mean_velocity, mb.mean_velocity, 1e-9);
    EXPECT_NEAR(ma.sway_area_per_second, mb.sway_area_per_second, 1e-9);
    EXPECT_NEAR(ma.rms_ml, mb.rms_ap, 1e-12);
    EXPECT_NEAR(ma.range_ap, mb.range_ml, 1e-12);
}

// The distance from the mean position swings at 0.5 Hz with 9 times the power of a swing at
// 2 Hz (the COP circles the mean, so neither the circling nor the mean adds a line). Half the
// band's power lies at or below 0.5 Hz, 95 % only with the 2 Hz line.
TEST(CopMeasures, PowerFrequenciesOfAKnownSway)
{
    const double pi = std::numbers::pi;
    for (const double cutoff : {0.0, 10.0}) {
        std::vector<test::TPoint> points;
        for (int i = 0; i < 2000; ++i) { // 20 s at 100 Hz: lines 0.05 Hz apart
            const double t = i / 100.0;
            const double r = 20 + 3 * std::sin(2 * pi * 0.5 * t) + std::sin(2 * pi * 2 * t);
            points.push_back(
                {i * 10, r * std::cos(2 * pi * 0.25 * t), r * std::sin(2 * pi * 0.25 * t)});
        }
        const TCopMeasures m = ComputeCopMeasures(ClosedList(points), cutoff);
        EXPECT_NEAR(m.median_frequency, 0.5, 1e-9) << cutoff;
        EXPECT_NEAR(m.power_frequency_95, 2.0, 1e-9) << cutoff;
    }
    // Without the 2 Hz swing, 95 % of the power lie within the 0.5 Hz line's window.
    std::vector<test::TPoint> points;
    for (int i = 0; i < 2000; ++i) {
        const double t = i / 100.0;
        const double r = 20 + 3 * std::sin(2 * pi * 0.5 * t);
        points.push_back(
            {i * 10, r * std::cos(2 * pi * 0.25 * t), r * std::sin(2 * pi * 0.25 * t)});
    }
    const TCopMeasures m = ComputeCopMeasures(ClosedList(points));
    EXPECT_NEAR(m.median_frequency, 0.5, 1e-9);
    EXPECT_NEAR(m.power_frequency_95, 0.55, 1e-9);
}

// Published values of the public balance data set (Santos & Duarte 2016). Their velocity
// divides by N / 100 Hz, ours by the duration (N − 1) / 100 Hz: ours is N / (N − 1) times
// theirs. Both are given to three decimals.
TEST(CopMeasures, PublishedValuesOfTheRecordings)
{
    const struct
    {
        const char* file;
        double velocity, ellipse;
    } cases[] = {
        {"quiet-standing-eyes-open.csv", 6.202, 94.47},
        {"quiet-standing-eyes-closed.csv", 6.042, 47.03},
        {"foam-eyes-closed.csv", 20.674, 645.51},
        {"quiet-standing-eyes-open-2.csv", 9.226, 258.46},
        // The further four to more places, from the data set's table.
        {"foam-eyes-open.csv", 20.05028, 394.9595},
        {"foam-eyes-open-2.csv", 28.80648, 3003.4186},
        {"foam-eyes-closed-2.csv", 40.30380, 4943.5728},
        {"quiet-standing-eyes-closed-2.csv", 13.02842, 429.0680},
    };
    for (const auto& c : cases) {
        std::ifstream in(std::string(OSTIV_RECORDINGS_DIR) + "/" + c.file);
        ASSERT_TRUE(in) << c.file;
        const TDataList list = ReadCopRecording(in);
        ASSERT_EQ(list.Count(), 6000) << c.file;
        const TCopMeasures m = ComputeCopMeasures(list);
        const double n = list.Count();
        EXPECT_NEAR(m.mean_velocity * (n - 1) / n, c.velocity, 0.0006) << c.file;
        EXPECT_NEAR(m.mean_velocity, c.velocity * n / (n - 1), 0.0006) << c.file;
        EXPECT_NEAR(m.ellipse_area_95, c.ellipse, 0.006) << c.file;
        EXPECT_DOUBLE_EQ(m.mean_velocity, list.AverageSpeed()) << c.file;
    }
}

} // namespace
} // namespace ostiv
