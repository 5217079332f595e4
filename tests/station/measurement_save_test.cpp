// Saving a recording into a real database file made from the shipped template.

#include "analysis/data_list.h"
#include "station/measurement_save.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "tests/store/store_test_util.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <tuple>
#include <unistd.h>

namespace ostiv {
namespace {

namespace fs = std::filesystem;

struct TWeightCase
{
    double estimate;
    int deviceType;
    const char* stored; // nullptr: the person has no Gewicht column
    double weight;
    const char* storedAfter;
};

TEST(ChooseWeight, EstimateOnlyFromWeighingPlatformsWithALoad)
{
    const TWeightCase cases[] = {
        {71.6, 1, "70", 71.6, "72"}, {71.6, 3, "70", 71.6, "72"}, {72.5, 1, "70", 72.5, "72"},
        {71.6, 0, "72", 72, "72"},   {71.6, 2, "72", 72, "72"},   {0, 1, "72", 72, "72"},
        {-3, 1, "72", 72, "72"},     {71.6, 0, "", 0, ""},        {71.6, 1, nullptr, 71.6, nullptr},
        {0, 0, nullptr, 0, nullptr},
    };
    for (const TWeightCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.estimate) + " type " + std::to_string(c.deviceType));
        TFieldList person{{"ID", "x"}};
        if (c.stored)
            person.push_back({"Gewicht", c.stored});
        EXPECT_DOUBLE_EQ(ChooseWeight(c.estimate, c.deviceType, person), c.weight);
        if (c.storedAfter) {
            EXPECT_EQ(person[1].second, c.storedAfter);
        }
    }
    TFieldList bad{{"Gewicht", "zweiundsiebzig"}};
    EXPECT_THROW(ChooseWeight(50, 0, bad), TOstivError);
}

class SaveRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = folder / "test.sqb";
        fs::copy_file(std::string(OSTIV_RUN_DIR) + "/Daten/databases/ostiv.sq_", file);
        db = std::make_unique<TDatabase>(file.string(), TDatabase::Mode::ReadWrite);
        const TPatient p = test::TestPatient();
        InsertPatient(*db, p);
        person = *LoadPatientFields(*db, p.ID);
        context.PatientId = p.ID;
        context.Program = "Rombergtest";
        context.Session = 4711;
        context.WeightEstimate = 71.6;
        context.DeviceType = 1;
        context.Name = "Augen offen";
        context.Annotations = "Rombergtest";
        context.AdditionalData = "Romberg-Quotient Fläche: 1.25";
        context.Duration = 30;
        context.Zoom = 2;
        context.Resolution = 10;
        context.ZeroValues = {3210, 3190, 3220, 3195};
        context.DeviationX = 0.125;
        context.DeviationY = -0.25;
    }
    void TearDown() override { db.reset(); }
    void Record(int samples)
    {
        list.SetEnabled(true);
        for (int i = 0; i < samples; ++i) {
            PlatformSample s;
            s.Timestamp = 1000 + 10 * i;
            s.Sensor_lo = 2000 + i % 97;
            s.Sensor_lu = 2100 + i % 89;
            s.Sensor_ro = 2200 + i % 83;
            s.Sensor_ru = 2300 + i % 79;
            list.Add(s);
        }
        list.SetEnabled(false);
    }
    std::string Query(const std::string& sql) { return ostiv::test::QueryText(file, sql); }
    void Exec(const std::string& sql)
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(other);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    ostiv::test::TTemporaryFolder temp{"ostiv-save"};
    const fs::path folder = temp.Path();
    fs::path file;
    std::unique_ptr<TDatabase> db;
    TDataList list{[] { return 10; }};
    TFieldList person;
    TSaveContext context;
};

TEST_F(SaveRecordingTest, WritesTheRowTheRawValuesAndTheWeight)
{
    Record(600);
    const TDateTime now{2026, 12, 12, 9, 5, 7, 250};
    const TMessung saved = SaveRecording(*db, list, context, person, now);
    EXPECT_EQ(saved.ID, NewId(now));
    EXPECT_EQ(Query("SELECT ID, Session, Programm, Patient, Gewicht, Datum, Name, Bemerkungen, "
                    "Messdauer, Optisches_Feedback <> 0, Zoom, Aufloesung, Nullval_lo, Nullval_ro, "
                    "Nullval_lu, Nullval_ru, Deviation_X, Deviation_Y, UnterGrenze, OberGrenze, "
                    "ZusatzDaten FROM Messungen"),
              std::to_string(saved.ID) +
                  "|4711|Rombergtest|Muster_Erika_12.03.1961|71600|2026-12-12 09:05:07|Augen "
                  "offen|Rombergtest|30|1|2|10|3210|3190|3220|3195|0.125|-0.25|0|599|"
                  "Romberg-Quotient Fläche: 1.25");
    EXPECT_EQ(Query("SELECT COUNT(*), MIN(Zeitstempel), MAX(Zeitstempel) FROM Messwerte WHERE "
                    "Messung = " +
                    std::to_string(saved.ID)),
              "600|1000|6990");
    EXPECT_EQ(Query("SELECT Zeitstempel, Sensor_lo, Sensor_lu, Sensor_ro, Sensor_ru FROM Messwerte "
                    "ORDER BY rowid LIMIT 2"),
              "1000|2000|2100|2200|2300\n1010|2001|2101|2201|2301");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten"), "72");
    // The person field follows, so a script asking for the weight sees the new value.
    const auto weight = std::find_if(person.begin(), person.end(),
                                     [](const auto& field) { return field.first == "Gewicht"; });
    ASSERT_NE(weight, person.end());
    EXPECT_EQ(weight->second, "72");
    // The list is the script's: saving leaves it as it was.
    EXPECT_EQ(list.Count(), 600);
}

TEST_F(SaveRecordingTest, StoredWeightForPlatformsThatDoNotWeigh)
{
    context.DeviceType = 0;
    Record(10);
    SaveRecording(*db, list, context, person, Now());
    EXPECT_EQ(Query("SELECT Gewicht FROM Messungen"), "64000");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten"), "64");
}

// The operator said no to a measured weight far from the stored one: the measurement carries
// what was weighed, the person's record keeps its weight.
TEST_F(SaveRecordingTest, AWeightTheOperatorDidNotTakeLeavesThePersonAlone)
{
    context.WeightEstimate = 84.4;
    context.KeepStoredWeight = true;
    Record(10);
    SaveRecording(*db, list, context, person, Now());
    EXPECT_EQ(Query("SELECT Gewicht FROM Messungen"), "84400");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten"), "64");
    const auto weight = std::find_if(person.begin(), person.end(),
                                     [](const auto& field) { return field.first == "Gewicht"; });
    ASSERT_NE(weight, person.end());
    EXPECT_EQ(weight->second, "64");
}

TEST(SaveQuestions, WeightsThatDisagreeAndRecordingsThatLostFrames)
{
    // measured, stored, disagree: more than max(10 kg, 20 % of the stored weight) apart
    const std::tuple<double, double, bool> weights[] = {
        {64, 84, true},  {84, 64, true},   {70, 64, false}, {64, 74, false}, {51, 40, true},
        {49, 40, false}, {97, 120, false}, {95, 120, true}, {64, 0, false},  {0, 64, false},
    };
    for (const auto& [measured, stored, disagree] : weights)
        EXPECT_EQ(WeightDisagrees(measured, stored), disagree) << measured << " " << stored;

    struct LostCase
    {
        int64_t lost, recorded;
        const char* mark; // "" for none
    } lost[] = {
        {0, 1000, ""},
        {20, 980, ""}, // 2.0 %: not more than the allowed share
        {21, 979, "[2,1 % der Messwerte verloren]"},
        {1080, 1920, "[36,0 % der Messwerte verloren]"},
        {5, 0, "[100,0 % der Messwerte verloren]"},
        {0, 0, ""},
    };
    for (const LostCase& c : lost) {
        SCOPED_TRACE(std::to_string(c.lost) + " of " + std::to_string(c.lost + c.recorded));
        EXPECT_EQ(LostFramesMark(c.lost, c.recorded), c.mark);
        const std::string note = LostFramesNote(c.lost, c.recorded);
        EXPECT_EQ(note.empty(), *c.mark == '\0') << note;
        if (!note.empty()) {
            EXPECT_NE(note.find(" von " + std::to_string(c.lost + c.recorded) + ")"),
                      std::string::npos)
                << note;
        }
    }
}

TEST_F(SaveRecordingTest, FailedSaveWritesNothingAndCanBeRepeated)
{
    Record(300);
    const TDateTime now{2026, 12, 12, 10, 0, 0, 0};
    SaveRecording(*db, list, context, person, now);
    // The raw values cannot be written (a full disk, say): the whole save is rolled back.
    Exec("CREATE TRIGGER voll BEFORE INSERT ON Messwerte BEGIN SELECT RAISE(ABORT, 'Die "
         "Festplatte ist voll'); END");
    context.WeightEstimate = 80;
    EXPECT_THROW(SaveRecording(*db, list, context, person, {2026, 12, 12, 10, 0, 1, 0}),
                 TOstivError);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Messungen"), "1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Messwerte"), "300");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten"), "72");
    // The recording is still there; a later attempt succeeds.
    Exec("DROP TRIGGER voll");
    SaveRecording(*db, list, context, person, {2026, 12, 12, 10, 0, 1, 0});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Messungen"), "2");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Messwerte"), "600");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten"), "80");
}

TEST_F(SaveRecordingTest, AClockNumberInUseTakesTheNextFreeOne)
{
    Record(20);
    // 10:00:00.123 and 10:45:00.123 give the same clock number.
    const TDateTime first{2026, 12, 12, 10, 0, 0, 123};
    const TDateTime second{2026, 12, 12, 10, 45, 0, 123};
    ASSERT_EQ(NewId(first), NewId(second));
    const TMessung a = SaveRecording(*db, list, context, person, first);
    const TMessung b = SaveRecording(*db, list, context, person, second);
    EXPECT_EQ(a.ID, NewId(first));
    EXPECT_EQ(b.ID, a.ID + 1);
    EXPECT_EQ(Query("SELECT Messung, COUNT(*) FROM Messwerte GROUP BY Messung"),
              std::to_string(a.ID) + "|20\n" + std::to_string(b.ID) + "|20");
}

TEST_F(SaveRecordingTest, ALegacyPatientKeepsTheBytesOfItsId)
{
    // "Jörg" as a Windows program stored it; the station gets the ID as text.
    Exec("INSERT INTO Patienten (ID, Name, Vorname, Gewicht) VALUES "
         "(CAST(X'4AF672675F4B5F30312E30312E31393830' AS TEXT), 'K', 'J', 70)");
    const std::string id = "Jörg_K_01.01.1980";
    person = *LoadPatientFields(*db, id);
    context.PatientId = id;
    Record(10);
    const TMessung saved = SaveRecording(*db, list, context, person, Now());
    EXPECT_EQ(Query("SELECT hex(Patient) FROM Messungen"), "4AF672675F4B5F30312E30312E31393830");
    EXPECT_EQ(Query("SELECT Gewicht FROM Patienten WHERE Name = 'K'"), "72");
    EXPECT_EQ(saved.Patient, id);
    // Deleting another person keeps this measurement.
    DeletePatient(*db, "Muster_Erika_12.03.1961");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Messungen"), "1");
}

TEST_F(SaveRecordingTest, TenMinutesAtTenMilliseconds)
{
    Record(60000);
    const auto start = std::chrono::steady_clock::now();
    SaveRecording(*db, list, context, person, Now());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Reported, not judged: the machine's disk decides.
    RecordProperty("save_60000_ms", std::to_string(ms));
    std::printf("SaveRecording of 60000 samples: %.1f ms\n", ms);
    EXPECT_EQ(Query("SELECT COUNT(*), MAX(Zeitstempel) FROM Messwerte"), "60000|600990");
    EXPECT_EQ(Query("SELECT OberGrenze FROM Messungen"), "59999");
}

} // namespace
} // namespace ostiv

namespace ostiv {
namespace {

// Load in kg of each sample over the zero values 1000 each (40 counts per kg over all four).
TDataList ListOfLoads(const std::vector<double>& kgs)
{
    TDataList list([] { return 10; });
    list.SetEnabled(true);
    int t = 0;
    for (const double kg : kgs) {
        PlatformSample s;
        s.Timestamp = t += 10;
        const int32_t each = 1000 - static_cast<int32_t>(kg * 10); // a quarter of 40 per kg
        s.Sensor_lo = s.Sensor_ro = s.Sensor_lu = s.Sensor_ru = each;
        list.Add(s);
    }
    list.SetEnabled(false);
    return list;
}

TEST(ImplausibleLoad, RecordingsWithoutAPersonMostOfTheTime)
{
    const std::array<int32_t, 4> zero{1000, 1000, 1000, 1000};
    struct Case
    {
        const char* what;
        std::vector<double> kgs;
        int deviceType;
        std::array<int32_t, 4> zero;
        bool implausible;
    };
    const std::vector<double> empty(100, 0.2);
    std::vector<double> halfOn(100, 70);
    std::fill(halfOn.begin(), halfOn.begin() + 50, 0); // exactly half empty: a person got on
    std::vector<double> mostlyOff(100, 70);
    std::fill(mostlyOff.begin(), mostlyOff.begin() + 51, 0);
    const Case cases[] = {
        {"empty plate", empty, 1, zero, true},
        {"empty plate, type 3", empty, 3, zero, true},
        {"loaded calibration (negative and near 0)", std::vector<double>(100, -2), 1, zero, true},
        {"light load below 5 kg", std::vector<double>(100, 4.5), 1, zero, true},
        {"a child of 12 kg", std::vector<double>(100, 12), 1, zero, false},
        {"a person", std::vector<double>(100, 70), 1, zero, false},
        {"half the time on the plate", halfOn, 1, zero, false},
        {"most of the time off the plate", mostlyOff, 1, zero, true},
        {"platform that does not weigh", empty, 0, zero, false},
        {"no zero values", empty, 1, {0, 0, 0, 0}, false},
        {"no samples", {}, 1, zero, false},
    };
    for (const Case& c : cases) {
        const TDataList list = ListOfLoads(c.kgs);
        const std::string reason = ImplausibleLoad(list, c.zero, c.deviceType);
        EXPECT_EQ(!reason.empty(), c.implausible) << c.what << ": " << reason;
    }
    EXPECT_EQ(ImplausibleLoad(ListOfLoads(empty), zero, 1),
              "Die Messung zeigt bei 100 % der Messwerte weniger als 5 kg auf der Platte: es "
              "stand wohl niemand darauf, oder die Kalibrierung wurde mit belasteter Platte "
              "gemessen.");
}

// Only the evaluated range counts: a person who stepped off after the clipped end is plausible.
TEST(ImplausibleLoad, JudgesTheClippedRange)
{
    std::vector<double> kgs(100, 0);
    std::fill(kgs.begin(), kgs.begin() + 40, 70);
    TDataList list = ListOfLoads(kgs);
    const std::array<int32_t, 4> zero{1000, 1000, 1000, 1000};
    EXPECT_FALSE(ImplausibleLoad(list, zero, 1).empty());
    list.SetLowerBound(0);
    list.SetUpperBound(39);
    EXPECT_TRUE(ImplausibleLoad(list, zero, 1).empty());
}

} // namespace
} // namespace ostiv
