// The simulator's lean generator: the displacement over time of one lean, the parsing of its
// description, the eight-direction series, and the centre of pressure that the simulated plate
// reports while a lean runs (recomputed from the sensor counts it sends).

#include "tools/platform_sim/platform_simulator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace ostiv::sim;

TEST(LeanGenerator, OffsetRisesHoldsAndReturnsAtConstantSpeed)
{
    const Lean lean{90, 120, 1000, 800, 1500, 400}; // to the right, 120 mm
    struct Case
    {
        int64_t t;
        double x;
    };
    const Case cases[] = {{0, 0},      {1000, 0},  {1200, 30}, {1400, 60}, {1800, 120}, {2500, 120},
                          {3300, 120}, {3400, 90}, {3700, 0},  {3701, 0},  {9000, 0}};
    for (const Case& c : cases) {
        const CopPoint p = LeanOffset(lean, c.t);
        EXPECT_NEAR(p.xMm, c.x, 1e-9) << "t = " << c.t;
        EXPECT_NEAR(p.yMm, 0, 1e-9) << "t = " << c.t;
    }
}

TEST(LeanGenerator, DirectionsAreClockwiseFromForward)
{
    struct Case
    {
        double deg, x, y;
    };
    const double d = 100 / std::sqrt(2.0);
    const Case cases[] = {{0, 0, 100},    {45, d, d},    {90, 100, 0},   {135, d, -d},
                          {180, 0, -100}, {225, -d, -d}, {270, -100, 0}, {315, -d, d}};
    for (const Case& c : cases) {
        const CopPoint p = LeanOffset({c.deg, 100, 0, 100, 1000, 100}, 500);
        EXPECT_NEAR(p.xMm, c.x, 1e-9) << c.deg;
        EXPECT_NEAR(p.yMm, c.y, 1e-9) << c.deg;
    }
}

TEST(LeanGenerator, ParsesDescriptionsAndRefusesBrokenOnes)
{
    const Lean full = ParseLean("45,80.5,2000,600,1200,700");
    EXPECT_EQ(full.directionDeg, 45);
    EXPECT_EQ(full.excursionMm, 80.5);
    EXPECT_EQ(full.startMs, 2000);
    EXPECT_EQ(full.moveMs, 600);
    EXPECT_EQ(full.holdMs, 1200);
    EXPECT_EQ(full.returnMs, 700);
    const Lean shortForm = ParseLean("270,50");
    EXPECT_EQ(shortForm.startMs, 0);
    EXPECT_EQ(shortForm.moveMs, 1000);
    EXPECT_EQ(shortForm.holdMs, 2000);
    EXPECT_EQ(shortForm.returnMs, 1000);
    for (const char* bad : {"", "45", "45,x", "45,50,", "45,50,1,2,3,4,5", "45,-5", "45,50,0,0",
                            "45,50,0,100,100,0", "45,50mm", "nan,50"})
        EXPECT_THROW(ParseLean(bad), std::runtime_error) << bad;
}

TEST(LeanGenerator, EightLeansGoRoundInOrder)
{
    const auto leans = EightLeans(90, 3000, 5000, 700, 1500, 800);
    ASSERT_EQ(leans.size(), 8u);
    for (size_t i = 0; i < leans.size(); ++i) {
        EXPECT_EQ(leans[i].directionDeg, 45.0 * double(i));
        EXPECT_EQ(leans[i].startMs, 3000 + 5000 * int64_t(i));
        EXPECT_EQ(leans[i].excursionMm, 90);
        EXPECT_EQ(leans[i].moveMs, 700);
        EXPECT_EQ(leans[i].holdMs, 1500);
        EXPECT_EQ(leans[i].returnMs, 800);
    }
}

// The centre of pressure implied by the counts the plate sends (the bilinear split of the
// simulator, inverted).
std::pair<double, double> CopFromCounts(const TPlatformSimulator& sim, const CopPoint& p)
{
    const auto c = sim.CountsFor(p.xMm, p.yMm, true);
    const auto z = SimOptions{}.zeroCounts;
    const double lo = z[0] - c[0], ro = z[1] - c[1], lu = z[2] - c[2], ru = z[3] - c[3];
    const double total = lo + ro + lu + ru;
    return {(ro + ru - lo - lu) / total * TPlatformSimulator::kHalfWidthMm,
            (lo + ro - lu - ru) / total * TPlatformSimulator::kHalfWidthMm};
}

TEST(LeanGenerator, LeansAddToTheCourseAndCountFromTheCommand)
{
    SimOptions o;
    o.course = {{0, 10, -5}, {100000, 10, -5}}; // standing still, a little off centre
    o.loop = false;
    o.leans = {{0, 100, 1000, 500, 1000, 500}}; // forward, from the person's second 1
    TPlatformSimulator sim(o);
    sim.SetPersonOnBoard(true, 50000);
    EXPECT_NEAR(sim.CopNow(50000).yMm, -5, 1e-9);
    EXPECT_NEAR(sim.CopNow(51250).yMm, 45, 1e-9); // half way out
    EXPECT_NEAR(sim.CopNow(52000).yMm, 95, 1e-9); // held
    EXPECT_NEAR(sim.CopNow(52000).xMm, 10, 1e-9);
    // A lean by command counts from the command, on top of what runs.
    sim.AddLean({90, 60, 200, 400, 1000, 400}, 51800);
    EXPECT_NEAR(sim.CopNow(52000).xMm, 10, 1e-9);
    EXPECT_NEAR(sim.CopNow(52200).xMm, 40, 1e-9);
    EXPECT_NEAR(sim.CopNow(52400).xMm, 70, 1e-9);
    const auto [x, y] = CopFromCounts(sim, sim.CopNow(52400));
    EXPECT_NEAR(x, 70, 0.5); // counts are whole numbers
    EXPECT_NEAR(y, 95, 0.5);
    // Off the plate nothing leans.
    sim.SetPersonOnBoard(false, 52500);
    EXPECT_EQ(sim.CopNow(52500).xMm, 0);
}

} // namespace
