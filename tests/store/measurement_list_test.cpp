#include "platform/sensor_conversion.h"
#include "store/measurement_list.h"
#include "tests/store/store_test_util.h"

namespace ostiv::test {
namespace {

TMessung Stored(int32_t lower, int32_t upper)
{
    TMessung m;
    m.ID = 31;
    m.Patient = "P";
    m.Datum = {2008, 3, 14, 9, 5, 0};
    m.Nullval_lo = 2800;
    m.Nullval_ro = 2790;
    m.Nullval_lu = 2810;
    m.Nullval_ru = 2805;
    m.UnterGrenze = lower;
    m.OberGrenze = upper;
    return m;
}

// Irregular stamps: a stored list keeps them as saved.
const std::vector<TMesswert> kRows = {{0, 2000, 2100, 2200, 2300},  {20, 2050, 2050, 2150, 2350},
                                      {45, 1900, 2200, 2100, 2400}, {60, 2400, 2400, 2400, 2400},
                                      {85, 2100, 2000, 2300, 2200}, {100, 2000, 2000, 2000, 2000}};

TEST(MeasurementList, RebuildsFromRawRowsWithStoredZeroValues)
{
    const TMessung m = Stored(1, 4);
    TDataList list(TDataList::KeepTimestamps());
    FillDataList(list, m, kRows);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(kRows.size()));
    EXPECT_FALSE(list.Enabled());
    EXPECT_EQ(list.LowerBound(), 1);
    EXPECT_EQ(list.UpperBound(), 4);

    TConversionParams params;
    params.ZeroValues = {2800, 2790, 2810, 2805};
    params.ZeroValuesValid = true;
    for (size_t i = 0; i < kRows.size(); ++i) {
        PlatformSample expected;
        expected.Timestamp = kRows[i].Timestamp;
        expected.Sensor_lo = kRows[i].Sensor_lo;
        expected.Sensor_lu = kRows[i].Sensor_lu;
        expected.Sensor_ro = kRows[i].Sensor_ro;
        expected.Sensor_ru = kRows[i].Sensor_ru;
        ComputeSample(expected, params);
        const PlatformSample got = list.Get(static_cast<int32_t>(i));
        EXPECT_EQ(got.Timestamp, kRows[i].Timestamp) << i;
        EXPECT_EQ(got.Sensor_lo, expected.Sensor_lo) << i;
        EXPECT_EQ(got.X, expected.X) << i;
        EXPECT_EQ(got.Y, expected.Y) << i;
        EXPECT_EQ(got.R_mm, expected.R_mm) << i;
    }
    EXPECT_NE(list.Get(0).X, 0.0) << "the fixture must move the centre of pressure";
}

TEST(MeasurementList, RangeBeyondTheRowsIsCut)
{
    TDataList list(TDataList::KeepTimestamps());
    FillDataList(list, Stored(0, 999), kRows);
    EXPECT_EQ(list.UpperBound(), static_cast<int32_t>(kRows.size()) - 1);
    FillDataList(list, Stored(0, 0), {});
    EXPECT_EQ(list.Count(), 0);
}

class MeasurementListDb : public TempDirTest
{
};

TEST_F(MeasurementListDb, LoadsTheSavedRows)
{
    const fs::path file = CopyTemplate("m.sqb");
    TDatabase db(file.string());
    const TMessung m = Stored(0, 5);
    SaveMeasurement(db, m, kRows, 0);
    TDataList fromDb(TDataList::KeepTimestamps());
    LoadMeasurement(db, *LoadMessung(db, m.ID), fromDb);
    TDataList direct(TDataList::KeepTimestamps());
    FillDataList(direct, m, kRows);
    ASSERT_EQ(fromDb.Count(), direct.Count());
    for (int32_t i = 0; i < direct.Count(); ++i) {
        EXPECT_EQ(fromDb.Get(i).Timestamp, direct.Get(i).Timestamp);
        EXPECT_EQ(fromDb.Get(i).R, direct.Get(i).R);
    }
}

} // namespace
} // namespace ostiv::test
