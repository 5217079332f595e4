/*
 * Checks the sway characteristics that a TDataList computes over its evaluated range: average
 * radius, sway direction, average deviation, path length, average speed and swept area. A shared
 * table runs all six through the cases that apply to each of them: a list still recording and
 * ranges of zero or one sample. The remaining tests pin single values with small hand-worked
 * paths, bounded ranges and edge cases of the timestamps.
 */
#include "analysis/data_list.h"
#include "tests/analysis/list_fixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostiv {
namespace {

using test::ClosedList;
using test::RecordingList;
using test::TPoint;

using TCharacteristic = std::function<double(const TDataList&)>;
// Pairs each characteristic with a getter, so a rule that holds for all of them runs as one loop
// that reports the failing name.
const struct
{
    const char* name;
    TCharacteristic get;
} kCharacteristics[] = {
    {"AverageRadius", [](const TDataList& l) { return l.AverageRadius(); }},
    {"SwayDirection", [](const TDataList& l) { return l.SwayDirection(); }},
    {"AverageDeviation", [](const TDataList& l) { return l.AverageDeviation(); }},
    {"PathLength", [](const TDataList& l) { return l.PathLength(); }},
    {"AverageSpeed", [](const TDataList& l) { return l.AverageSpeed(); }},
    {"SweptArea", [](const TDataList& l) { return l.SweptArea(); }},
};

// Four samples 100 ms apart; once the list is closed they give every characteristic a non-zero
// value.
const std::vector<TPoint> kPath = {{0, 0, 0}, {100, 5, 1}, {200, -8, 2}, {300, 1, -6}};

TEST(SwayCharacteristics, EveryOneAnswersZeroWhileRecording)
{
    const TDataList recording = RecordingList(kPath);
    const TDataList closed = ClosedList(kPath);
    for (const auto& c : kCharacteristics) {
        EXPECT_EQ(c.get(recording), 0) << c.name;
        EXPECT_NE(c.get(closed), 0) << c.name; // the same samples, evaluated
    }
}

TEST(SwayCharacteristics, ShortRanges)
{
    const TDataList empty = ClosedList({});
    const TDataList one = ClosedList({{0, 3, 4}});
    const TDataList two = ClosedList({{0, 0, 0}, {500, 3, 4}});
    for (const auto& c : kCharacteristics)
        EXPECT_EQ(c.get(empty), 0) << c.name;
    // One sample at (3, 4) has radius 5, and every other characteristic needs at least two
    // samples.
    EXPECT_DOUBLE_EQ(one.AverageRadius(), 5);
    for (const auto& c : kCharacteristics) {
        if (std::string(c.name) != "AverageRadius") {
            EXPECT_EQ(c.get(one), 0) << c.name;
        }
    }
    // Two samples: everything but the swept area is computed.
    EXPECT_DOUBLE_EQ(two.PathLength(), 5);
    EXPECT_DOUBLE_EQ(two.AverageSpeed(), 10); // 5 mm in 0.5 s
    // The radius is the average of 0 and 5.
    EXPECT_DOUBLE_EQ(two.AverageRadius(), 2.5);
    EXPECT_EQ(two.SweptArea(), 0);
}

TEST(SwayCharacteristics, AverageDeviationUsesHalfTheMeanAsReference)
{
    const struct
    {
        std::vector<TPoint> points;
        double expected;
    } cases[] = {
        {{{0, 10, 0}, {10, -10, 0}}, 10}, // mean 0, reference (0, 0)
        {{{0, 10, 0}, {10, 30, 0}}, 10},  // mean 20, reference (10, 0): distances 0 and 20
        {{{0, 0, 8}, {10, 0, 8}, {20, 0, 8}}, 4},
    };
    // Third case: mean (0, 8) and reference (0, 4), so each sample lies 4 away.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ClosedList(c.points).AverageDeviation(), c.expected);
}

TEST(SwayCharacteristics, StraightPathSpeedAndLength)
{
    std::vector<TPoint> points;
    // 1001 samples 25 ms apart step x by 0.1 mm, so 1000 steps cover 100 mm.
    for (int i = 0; i <= 1000; ++i)
        points.push_back({i * 25, -50 + 0.1 * i, 7});
    const TDataList list = ClosedList(points);
    EXPECT_NEAR(list.PathLength(), 100, 1e-9);
    EXPECT_NEAR(list.AverageSpeed(), 4, 1e-12); // D = 25 s
}

TEST(SwayCharacteristics, AverageSpeedWithoutDurationIsZero)
{
    // The duration is the last stamp minus the first. Equal stamps give zero and a last stamp
    // before the first gives a negative span, and either way the speed is zero while the path
    // length still counts.
    const std::vector<TPoint> cases[] = {
        {{40, 0, 0}, {40, 3, 4}, {40, 0, 0}},
        {{0, 0, 0}, {10, 3, 4}, {20, 0, 0}, {-100, 1, 1}}, // last stamped before the first
    };
    for (const auto& points : cases) {
        const TDataList list = ClosedList(points);
        EXPECT_GT(list.PathLength(), 0);
        EXPECT_EQ(list.AverageSpeed(), 0);
    }
}

TEST(SwayCharacteristics, PathLengthStartsAtTheFirstSampleOfTheRange)
{
    TDataList list = ClosedList({{0, 100, 0}, {10, 0, 0}, {20, 3, 4}, {30, 3, 0}, {40, 50, 50}});
    list.SetLowerBound(1);
    list.SetUpperBound(3);
    // Range 1..3 walks (0,0) → (3,4) → (3,0): 5 + 4 = 9 mm over 30 − 10 = 20 ms.
    EXPECT_DOUBLE_EQ(list.PathLength(), 9);
    EXPECT_DOUBLE_EQ(list.AverageSpeed(), 9 / 0.02);
}

// Builds a path from x, y pairs with stamps 10 ms apart.
std::vector<TPoint> Path(const std::vector<std::pair<double, double>>& xy)
{
    std::vector<TPoint> points;
    for (size_t i = 0; i < xy.size(); ++i)
        points.push_back({int32_t(i) * 10, xy[i].first, xy[i].second});
    return points;
}

TEST(SwayCharacteristics, SwayDirection)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<double, double>> path;
        double expected;
    } cases[] = {
        {"|X| grows more than |Y|", {{0, 0}, {1, 0.1}, {2, 0}, {3, 0.2}}, 90},
        {"|X| shrinks more than |Y|", {{3, 0}, {2, 0.1}, {1, 0}, {0, 0.2}}, 90},
        {"|Y| grows", {{0, 0}, {0, 1}, {0.5, 2}, {0, 3}}, 0},
        {"|Y| shrinks", {{0, 3}, {0, 2}, {0.5, 1}, {0, 0}}, 180},
        {"five up in x and y",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}},
         45},
        {"five down in x, five up in y",
         {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
         135},
        {"no net count", {{0, 0}, {0, 1}, {0, 0}}, 180},
    };
    // Net growth of |Y| alone gives 0, and |X| changing more than |Y| gives 90. Shrinking |Y| or
    // no net count gives 180, and equal x and y counts give 45 or 135.
    for (const auto& c : cases)
        EXPECT_NEAR(ClosedList(Path(c.path)).SwayDirection(), c.expected, 1e-12) << c.what;
}

TEST(SwayCharacteristics, SwayDirectionSeedsFromSignedSampleZeroOfTheWholeList)
{
    // Range 1..3, walked from i = 2. Seed (0, −20) signed: +y step, then an x step → 45°.
    // Seeding with |Y| of sample 0 or with sample 1 would count a −y step (135°); walking
    // from sample 1 would cancel the y count (90°).
    TDataList list = ClosedList(Path({{0, -20}, {0, 40}, {0, 10}, {30, 10}}));
    list.SetLowerBound(1);
    list.SetUpperBound(3);
    ASSERT_EQ(list.LowerBound(), 1);
    EXPECT_NEAR(list.SwayDirection(), 45, 1e-12);
}

TEST(SwayCharacteristics, OnlyLowerBoundSetAveragesTheWalkedSamples)
{
    // Lower bound 5 stays while the upper one becomes unset: RangeCount reads 10, but the
    // evaluations walk samples 5 to 9 and divide by 5.
    std::vector<TPoint> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({i * 10, i < 5 ? 100.0 : 2.0, 0});
    TDataList list = ClosedList(points);
    list.SetLowerBound(5);
    list.SetUpperBound(6);
    ASSERT_EQ(list.LowerBound(), 5);
    ASSERT_EQ(list.RangeCount(), 10);
    EXPECT_EQ(list.EvaluatedRange().Count, 5);
    // Samples 5 to 9 all sit at (2, 0): radius 2, mean (2, 0) and reference (1, 0), so each
    // deviation is 1. The samples at x = 100 before the bound would raise both values if they were
    // averaged.
    EXPECT_DOUBLE_EQ(list.AverageRadius(), 2);
    EXPECT_DOUBLE_EQ(list.AverageDeviation(), 1);
    // The spectrum is also taken over the walked samples and does not throw when only the lower
    // bound is set.
    EXPECT_NO_THROW(list.ComputeSpectrum());
    EXPECT_EQ(list.Spectrum().size(), 2u);
}

} // namespace
} // namespace ostiv
