#include "platform/sensor_conversion.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace ostiv;

namespace {

PlatformSample Counts(int lo, int ro, int lu, int ru)
{
    PlatformSample s;
    s.Sensor_lo = lo;
    s.Sensor_ro = ro;
    s.Sensor_lu = lu;
    s.Sensor_ru = ru;
    return s;
}

TConversionParams Calibrated(int zero)
{
    TConversionParams p;
    p.ZeroValues = {zero, zero, zero, zero};
    p.ZeroValuesValid = true;
    return p;
}

} // namespace

TEST(ComputeSample, Geometry)
{
    struct Case
    {
        const char* what;
        int lo, ro, lu, ru;
        double x, y, direction;
    };
    // Zero 3000 on every sensor; a count of 2500 is a load of 500.
    const Case cases[] = {
        {"equal loads", 2500, 2500, 2500, 2500, 0, 0, 0},
        {"right sensors only", 3000, 2500, 3000, 2500, 1, 0, 270},
        {"left sensors only", 2500, 3000, 2500, 3000, -1, 0, 90},
        {"front sensors only", 2500, 2500, 3000, 3000, 0, 1, 180},
        {"rear sensors only", 3000, 3000, 2500, 2500, 0, -1, 0},
        {"front right corner", 2700, 2100, 2900, 2700, 0.5, 0.5, 225},
        {"rear left corner", 2700, 2900, 2100, 2700, -0.5, -0.5, 45},
    };
    for (const Case& c : cases) {
        PlatformSample s = Counts(c.lo, c.ro, c.lu, c.ru);
        ComputeSample(s, Calibrated(3000));
        EXPECT_NEAR(s.X, c.x, 1e-12) << c.what;
        EXPECT_NEAR(s.Y, c.y, 1e-12) << c.what;
        EXPECT_NEAR(s.R, std::hypot(c.x, c.y), 1e-12) << c.what;
        EXPECT_NEAR(s.Direction, c.direction, 1e-9) << c.what;
        EXPECT_NEAR(s.X_mm, c.x * 195, 1e-9) << c.what;
        EXPECT_NEAR(s.Y_mm, c.y * 195, 1e-9) << c.what;
        EXPECT_NEAR(s.R_mm, s.R * 195, 1e-9) << c.what;
    }
}

TEST(ComputeSample, CalibratedLoadThresholds)
{
    // One sensor loaded alone is a disturbance: everything zero.
    PlatformSample s = Counts(2700, 2816, 2816, 2816);
    ComputeSample(s, Calibrated(2816));
    EXPECT_EQ(s.X, 0);
    EXPECT_EQ(s.Y, 0);
    EXPECT_EQ(s.R, 0);
    EXPECT_EQ(s.Direction, 0);

    // A load below 2 % of its zero value counts as 0: lo 50 < 60 drops, ro alone is left,
    // which the single-sensor rule zeroes too; with lu loaded as well both stay.
    s = Counts(2950, 2000, 3000, 3000);
    ComputeSample(s, Calibrated(3000));
    EXPECT_EQ(s.R, 0);
    s = Counts(2950, 2000, 2000, 3000);
    ComputeSample(s, Calibrated(3000));
    EXPECT_NEAR(s.X, 0, 1e-12); // ro and lu balance across
    EXPECT_NEAR(s.Y, 0, 1e-12);

    // Exactly 2 % stays.
    s = Counts(2940, 2000, 2000, 3000);
    ComputeSample(s, Calibrated(3000));
    EXPECT_NEAR(s.Y, 60.0 / 2060.0, 1e-12);
}

TEST(ComputeSample, UncalibratedDeviceFormulas)
{
    struct Case
    {
        int type;
        int count; // on lo, the others unloaded
        bool loaded;
    };
    const Case cases[] = {
        {0, 2806, false}, {0, 2805, true}, {2, 2805, true},
        {1, 4081, false}, {1, 4080, true}, {3, 4080, true},
    };
    for (const Case& c : cases) {
        const int unloaded = c.type == 1 || c.type == 3 ? 4096 : 2816;
        PlatformSample s = Counts(c.count, unloaded, unloaded, unloaded);
        TConversionParams p;
        p.DeviceType = c.type;
        ComputeSample(s, p);
        // No single-sensor rule without calibration: a lone load moves the COP to its corner.
        EXPECT_EQ(s.R > 0, c.loaded) << c.type << " " << c.count;
        if (c.loaded) {
            EXPECT_NEAR(s.X, -1, 1e-12);
            EXPECT_NEAR(s.Y, 1, 1e-12);
        }
    }
}

TEST(ComputeSample, DiffRatioUsesCountsAfterOffsets)
{
    PlatformSample s = Counts(2000, 2100, 2200, 2400);
    ComputeSample(s, Calibrated(3000));
    EXPECT_DOUBLE_EQ(s.DiffRatio, 400.0 / 2400.0);

    TConversionParams p = Calibrated(3000);
    p.ChannelOffsets = {1, 2, 3, 4}; // channels 1..4 = lu, ru, ro, lo
    s = Counts(2000, 2100, 2200, 2400);
    ComputeSample(s, p);
    EXPECT_EQ(s.Sensor_lu, 2201);
    EXPECT_EQ(s.Sensor_ru, 2402);
    EXPECT_EQ(s.Sensor_ro, 2103);
    EXPECT_EQ(s.Sensor_lo, 2004);
    EXPECT_DOUBLE_EQ(s.DiffRatio, 398.0 / 2402.0);
}
