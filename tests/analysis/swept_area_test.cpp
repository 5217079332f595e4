#include "analysis/data_list.h"
#include "analysis/recording_file.h"
#include "store/ostiv_error.h"
#include "tests/analysis/list_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace ostiv {
namespace {

using test::ClosedList;
using test::TPoint;

// The area rule written out literally: every cell of every triangle's box is tested.
double BruteForceSweptArea(const std::vector<TPoint>& p)
{
    const size_t n = p.size();
    if (n < 3)
        return 0;
    double minX = p[0].x, maxX = minX, minY = p[0].y, maxY = minY, sumX = 0, sumY = 0;
    for (const TPoint& q : p) {
        sumX += q.x;
        sumY += q.y;
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    const double mx = sumX / double(n), my = sumY / double(n);
    minX -= mx, maxX -= mx, minY -= my, maxY -= my;
    const auto w = long(2 * std::nearbyint(2 * std::max(std::fabs(minX), std::fabs(maxX))) + 2);
    const auto h = long(2 * std::nearbyint(2 * std::max(std::fabs(minY), std::fabs(maxY))) + 2);
    std::vector<unsigned char> grid(size_t(w * h), 0);
    double bx = -1000, by = 0;
    for (const TPoint& q : p) {
        const double qx = 2 * (q.x - mx), qy = 2 * (q.y - my);
        if (bx == -1000) {
            bx = qx, by = qy;
            continue;
        }
        const double x0 = std::min({0.0, bx, qx}), x1 = std::max({0.0, bx, qx});
        const double y0 = std::min({0.0, by, qy}), y1 = std::max({0.0, by, qy});
        for (long gy = long(std::trunc(y0)); gy <= long(std::trunc(y1)); ++gy) {
            for (long gx = long(std::trunc(x0)); gx <= long(std::trunc(x1)); ++gx) {
                const double d = bx * qy - qx * by;
                const double s = d != 0 ? (double(gx) * qy - qx * double(gy)) / d : 2;
                const double e = qx * by - bx * qy;
                const double t = e != 0 ? (double(gx) * by - bx * double(gy)) / e : 2;
                if (s >= 0 && t >= 0 && s + t <= 1)
                    grid[size_t((gx + w / 2) * h + gy + h / 2)] = 1;
            }
        }
        bx = qx, by = qy;
    }
    return double(std::count(grid.begin(), grid.end(), 1)) * 0.0025;
}

std::vector<TPoint> Timed(const std::vector<std::pair<double, double>>& xy)
{
    std::vector<TPoint> p;
    for (size_t i = 0; i < xy.size(); ++i)
        p.push_back({int32_t(i) * 10, xy[i].first, xy[i].second});
    return p;
}

TEST(SweptArea, HandCountedFixtures)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<double, double>> path;
        double cells;
    } cases[] = {
        // Diamond |x| + |y| <= 10 half-mm has 221 points; three of its quadrants (closed)
        // leave out the 45 points with x > 0 > y.
        {"three quadrants", {{5, 0}, {0, 5}, {-5, 0}, {0, -5}}, 176},
        {"two laps count each point once",
         {{5, 0}, {0, 5}, {-5, 0}, {0, -5}, {5, 0}, {0, 5}, {-5, 0}, {0, -5}},
         221},
        {"back and forth through the mean", {{-4, -2}, {4, 2}, {-2, -1}, {2, 1}}, 0},
        {"standing still", {{1, 1}, {1, 1}, {1, 1}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ClosedList(Timed(c.path)).SweptArea(), c.cells * 0.0025) << c.what;
        EXPECT_DOUBLE_EQ(BruteForceSweptArea(Timed(c.path)), c.cells * 0.0025) << c.what;
    }
}

TEST(SweptArea, SampleZeroOutsideTheRangeOnlyWidensTheGrid)
{
    const auto inner = Timed({{3, 1}, {-2, 4}, {-3, -3}, {4, -2}, {1, 2}});
    auto whole = inner;
    whole.insert(whole.begin(), TPoint{-10, 150, -120});
    TDataList list = ClosedList(whole);
    list.SetLowerBound(1);
    EXPECT_GT(list.SweptArea(), 0);
    EXPECT_EQ(list.SweptArea(), ClosedList(inner).SweptArea());
}

TEST(SweptArea, ExcursionsNoPlatformProducesAreRefused)
{
    EXPECT_THROW(ClosedList(Timed({{0, 0}, {9000, 0}, {0, 9000}})).SweptArea(), TOstivError);
}

// Random paths against the literal rule: smooth sway, large jumps, and points on the half-mm
// lattice (where many grid points lie exactly on triangle edges).
TEST(SweptArea, RowRasterMatchesBruteForceOnRandomPaths)
{
    std::mt19937 rng(20261212);
    std::normal_distribution<double> step(0, 1);
    std::uniform_int_distribution<int> lattice(-16, 16);
    std::uniform_real_distribution<double> scaleDist(0.05, 20);
    for (int trial = 0; trial < 300; ++trial) {
        const int kind = trial % 3;
        const double scale = scaleDist(rng);
        std::vector<TPoint> p;
        double x = 0, y = 0;
        const int n = 3 + trial % 120;
        for (int i = 0; i < n; ++i) {
            if (kind == 0) {
                x += step(rng) * scale * 0.2;
                y += step(rng) * scale * 0.2;
            } else if (kind == 1) {
                x = step(rng) * scale;
                y = step(rng) * scale;
            } else {
                x = lattice(rng) * 0.25; // the mean then often lies on the lattice too
                y = lattice(rng) * 0.25;
            }
            p.push_back({i * 10, x, y});
        }
        ASSERT_EQ(ClosedList(p).SweptArea(), BruteForceSweptArea(p)) << "trial " << trial;
    }
}

// The four real recordings, whole and clipped, and the quiet one played forwards and backwards
// (the path of the benchmark): the scan gives exactly the literal rule's count. Sway paths are
// mostly long slivers from the mean, in every direction, which the scan handles along rows or
// columns.
TEST(SweptArea, RecordingsMatchBruteForce)
{
    for (const char* file : {"quiet-standing-eyes-open.csv", "quiet-standing-eyes-open-2.csv",
                             "quiet-standing-eyes-closed.csv", "foam-eyes-closed.csv"}) {
        std::ifstream in(std::string(OSTIV_RECORDINGS_DIR) + "/" + file);
        const TDataList whole = ReadCopRecording(in);
        ASSERT_GT(whole.Count(), 1000) << file;
        std::vector<TPoint> all;
        for (const PlatformSample& s : whole.Samples())
            all.push_back({s.Timestamp, s.X_mm, s.Y_mm});
        EXPECT_EQ(whole.SweptArea(), BruteForceSweptArea(all)) << file;
        EXPECT_GT(whole.SweptArea(), 0) << file;

        // Clipped to a later part: the grid is sized from sample 0 as well, which does not
        // change the count (the brute force sizes it from the range).
        TDataList clipped = whole;
        clipped.SetLowerBound(1234);
        clipped.SetUpperBound(whole.Count() - 777);
        const std::vector<TPoint> part(all.begin() + 1234, all.end() - 776);
        EXPECT_EQ(clipped.SweptArea(), BruteForceSweptArea(part)) << file;

        std::vector<TPoint> there = all;
        there.insert(there.end(), all.rbegin(), all.rend());
        EXPECT_EQ(ClosedList(there).SweptArea(), BruteForceSweptArea(there)) << file;
    }
}

} // namespace
} // namespace ostiv
