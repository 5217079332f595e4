// The clip range of a sample list: whatever bounds a stored file or a caller hands in, both stay
// inside the samples and every evaluation reads only inside them.

#include "tests/analysis/list_fixture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace ostiv::test {
namespace {

// Ten samples stamped 0, 100, ... 900; sample i lies at x = i + 1, y = -(i + 1) mm.
TDataList Ten()
{
    std::vector<TPoint> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({i * 100, i + 1.0, -(i + 1.0)});
    return ClosedList(points);
}

struct BoundsCase
{
    const char* name;
    std::function<void(TDataList&)> steps;
    int32_t count;
    int32_t lower;
    int32_t upper;
    int32_t rangeCount;
};

TEST(DataListBounds, StayInsideTheSamples)
{
    const std::vector<BoundsCase> cases = {
        // The edge cases of the list itself.
        {"lower 8 leaves two", [](TDataList& l) { l.SetLowerBound(8); }, 10, 0, 9, 10},
        {"lower 7 leaves three", [](TDataList& l) { l.SetLowerBound(7); }, 10, 7, 9, 3},
        {"upper 2 leaves three", [](TDataList& l) { l.SetUpperBound(2); }, 10, 0, 2, 3},
        // Stored values from the whole 32-bit range.
        {"lower 2^31 - 1", [](TDataList& l) { l.SetLowerBound(INT32_MAX); }, 10, 0, 9, 10},
        {"lower 2^31 - 2", [](TDataList& l) { l.SetLowerBound(INT32_MAX - 1); }, 10, 0, 9, 10},
        {"lower -2^31", [](TDataList& l) { l.SetLowerBound(INT32_MIN); }, 10, 0, 9, 10},
        {"lower -1", [](TDataList& l) { l.SetLowerBound(-1); }, 10, 0, 9, 10},
        {"upper 2^31 - 1", [](TDataList& l) { l.SetUpperBound(INT32_MAX); }, 10, 0, 9, 10},
        {"upper -2^31", [](TDataList& l) { l.SetUpperBound(INT32_MIN); }, 10, 0, 9, 10},
        {"upper at Count", [](TDataList& l) { l.SetUpperBound(10); }, 10, 0, 9, 10},
        {"upper beyond, then lower",
         [](TDataList& l) {
             l.SetUpperBound(5000);
             l.SetLowerBound(4000);
         },
         10, 0, 9, 10},
        // Clipping the time after a lower bound was set.
        {"clip below the lower bound",
         [](TDataList& l) {
             l.SetLowerBound(7);
             l.ClipTime(0, 300);
         },
         4, 0, 3, 4},
        {"clip leaving two after the lower bound",
         [](TDataList& l) {
             l.SetLowerBound(3);
             l.ClipTime(0, 400);
         },
         5, 0, 4, 5},
        {"clip keeping the lower bound",
         [](TDataList& l) {
             l.SetLowerBound(1);
             l.ClipTime(0, 500);
         },
         6, 1, 5, 5},
        {"clip to nothing",
         [](TDataList& l) {
             l.SetLowerBound(2);
             l.ClipTime(5000, 6000);
         },
         0, 0, 0, 0},
        {"cleared with both bounds set",
         [](TDataList& l) {
             l.SetLowerBound(2);
             l.SetUpperBound(6);
             l.Clear();
         },
         0, 0, 0, 0},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDataList list = Ten();
        c.steps(list);
        ASSERT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.LowerBound(), c.lower);
        EXPECT_EQ(list.UpperBound(), c.upper);
        EXPECT_EQ(list.RangeCount(), c.rangeCount);
        // Every evaluation reads only the samples between the bounds as read.
        if (c.count == 0) {
            EXPECT_EQ(list.MaxAbsX(), 0);
            EXPECT_EQ(list.MaxR(), 0);
            EXPECT_EQ(list.AverageRadius(), 0);
            continue;
        }
        const double largest = list.Get(c.upper).X_mm; // x grows with the index
        EXPECT_EQ(list.MaxAbsX(), largest);
        EXPECT_EQ(list.MaxAbsY(), largest);
        EXPECT_DOUBLE_EQ(list.MaxR(), largest * std::sqrt(2.0));
        const TDataList::TRange r = list.EvaluatedRange();
        EXPECT_EQ(r.Lower, c.lower);
        EXPECT_EQ(r.Upper, c.upper);
        EXPECT_GT(list.AverageRadius(), 0);
    }
}

TEST(DataListBounds, MaximaStartAtTheLowerBound)
{
    // The largest excursion lies before the clip range: it must not count.
    std::vector<TPoint> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({i * 20, i == 0 ? -40.0 : 1.0 + i, i == 0 ? 40.0 : -1.0});
    TDataList list = ClosedList(points);
    EXPECT_EQ(list.MaxAbsX(), 40);
    list.SetLowerBound(1);
    EXPECT_EQ(list.MaxAbsX(), 8);
    EXPECT_EQ(list.MaxAbsY(), 1);
}

} // namespace
} // namespace ostiv::test
