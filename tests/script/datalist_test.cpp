// The script class DataList over a list filled by the test.

#include "analysis/cop_measures.h"
#include "analysis/data_list.h"
#include "script/number_text.h"
#include "script/ruby_datalist.h"
#include "tests/script/script_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace ostiv::test {
namespace {

constexpr int32_t kIntervalMs = 10;

PlatformSample Sample(int32_t t, double x, double y)
{
    PlatformSample s;
    s.Timestamp = t;
    s.X = x;
    s.Y = y;
    s.R = std::hypot(x, y);
    s.X_mm = x * kPlateHalfWidthMm;
    s.Y_mm = y * kPlateHalfWidthMm;
    s.R_mm = s.R * kPlateHalfWidthMm;
    return s;
}

// Starts and ends a recording as the station does, n samples 10 ms apart.
template <typename Course> void Record(TDataList& list, int n, Course course)
{
    list.SetEnabled(true);
    for (int i = 0; i < n; ++i)
        list.Add(course(i));
    list.SetEnabled(false);
}

class DataListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Boxes().shown.clear();
        binding = DefineRubyDataListClass(list);
        EXPECT_EQ(log.Take(), std::vector<std::string>{"LogCharMsg\tDefineRubyDataListClass"});
    }
    void RecordSway(int n = 600)
    {
        Record(list, n, [](int i) {
            return Sample(i * kIntervalMs, 0.1 * std::sin(i * 0.05) - 0.02,
                          0.05 * std::cos(i * 0.13) + 0.01);
        });
    }
    TDataList list{[] { return kIntervalMs; }};
    TLogCapture log;
    TScriptBinding binding;
};

TEST_F(DataListTest, FreshListCountsZeroAndHasNoExtremes)
{
    EXPECT_EQ(EvalInt("DataList.count"), 0);
    EXPECT_THROW(RubyEval("DataList.get_max_x"), std::out_of_range);
    EXPECT_EQ(EvalError("DataList.get_min_y"), "Listenindex überschreitet das Maximum (0)");
    // A native error: the script's own handler does not see it.
    EXPECT_EQ(EvalError("begin; DataList.get_x(0); rescue => e; :gefangen; end"),
              "Listenindex überschreitet das Maximum (0)");
}

struct TSampleCase
{
    const char* method;
    double (*field)(const PlatformSample&);
    bool logged;
};

TEST_F(DataListTest, SampleValuesByAbsoluteIndexWithTraceLines)
{
    RecordSway(50);
    list.ClipTime(100, 300);
    log.Take();
    const TSampleCase cases[] = {
        {"get_x", [](const PlatformSample& s) { return s.X; }, true},
        {"get_y", [](const PlatformSample& s) { return s.Y; }, true},
        {"get_r", [](const PlatformSample& s) { return s.R; }, true},
        {"get_t", [](const PlatformSample& s) { return double(s.Timestamp); }, false},
    };
    for (const TSampleCase& c : cases) {
        for (const int32_t i : {0, 7, list.Count() - 1}) {
            const std::string call =
                std::string("DataList.") + c.method + "(" + std::to_string(i) + ")";
            const VALUE v = RubyEval(call);
            ASSERT_TRUE(RB_FLOAT_TYPE_P(v)) << call;
            const double expected = c.field(list.Get(i));
            EXPECT_EQ(RFLOAT_VALUE(v), expected) << call;
            const auto lines = log.Take();
            if (c.logged)
                EXPECT_EQ(lines, std::vector<std::string>{
                                     "LogCharMsg\tDataList." + std::string(c.method) + "(" +
                                     std::to_string(i) +
                                     ") : " + FormatGeneral15(expected, LocaleDecimalPoint())});
            else
                EXPECT_TRUE(lines.empty()) << call;
        }
        for (const int32_t bad : {-1, list.Count()}) {
            EXPECT_EQ(
                EvalError(std::string("DataList.") + c.method + "(" + std::to_string(bad) + ")"),
                "Listenindex überschreitet das Maximum (" + std::to_string(bad) + ")");
        }
        EXPECT_EQ(EvalError(std::string("DataList.") + c.method + "(nil)"),
                  "Fehler 6: no implicit conversion from nil to integer");
    }
    // Clipped from 100 ms on; a Float index is truncated.
    EXPECT_EQ(EvalText("DataList.get_t(2.9)"), "120.0");
}

struct TCharacteristicCase
{
    const char* method;
    double (*expected)(TDataList&);
};

TEST_F(DataListTest, CharacteristicsOverTheClipRangeAndZeroWhileRecording)
{
    RecordSway();
    const TCharacteristicCase cases[] = {
        {"get_average_deviation", [](TDataList& l) { return l.AverageDeviation(); }},
        {"get_average_speed", [](TDataList& l) { return l.AverageSpeed(); }},
        {"get_area", [](TDataList& l) { return l.SweptArea(); }},
        {"get_visual_regulation", [](TDataList& l) { return l.VisualShare(); }},
        {"get_vestibular_regulation", [](TDataList& l) { return l.VestibularShare(); }},
        {"get_muscular_regulation", [](TDataList& l) { return l.MuscularShare(); }},
    };
    log.Take();
    for (const TCharacteristicCase& c : cases) {
        const std::string call = std::string("DataList.") + c.method;
        EXPECT_EQ(NUM2DBL(RubyEval(call)), c.expected(list)) << call;
        EXPECT_EQ(log.Take(), std::vector<std::string>{"LogCharMsg\t" + call});
    }
    EXPECT_GT(NUM2DBL(RubyEval("DataList.get_average_speed")), 0.0);

    EXPECT_EQ(EvalText("DataList.set_enabled(true)"), "DataList");
    for (int i = 0; i < 100; ++i)
        list.Add(Sample(i * kIntervalMs, 0.1, 0.1 * i / 100));
    for (const TCharacteristicCase& c : cases)
        EXPECT_EQ(EvalText(std::string("DataList.") + c.method), "0.0") << c.method;
    EXPECT_EQ(EvalText("DataList.set_enabled(nil)"), "DataList");
    EXPECT_FALSE(list.Enabled());
    EXPECT_NE(EvalText("DataList.get_average_speed"), "0.0");
}

TEST_F(DataListTest, SetEnabledCountsOnlyTrue)
{
    RecordSway(20);
    for (const char* notTrue : {"false", "nil", "1", "'true'"}) {
        RubyEval(std::string("DataList.set_enabled(") + notTrue + ")");
        EXPECT_FALSE(list.Enabled()) << notTrue;
        EXPECT_EQ(list.Count(), 20) << notTrue;
    }
    RubyEval("DataList.set_enabled(true)");
    EXPECT_TRUE(list.Enabled());
    EXPECT_EQ(EvalInt("DataList.count"), 0);
    RubyEval("DataList.set_enabled(false)");
}

TEST_F(DataListTest, ExtremesCompareSignedValues)
{
    Record(list, 5, [](int i) { return Sample(i * kIntervalMs, -0.1 * (i + 1), 0.05 * (i - 2)); });
    EXPECT_DOUBLE_EQ(NUM2DBL(RubyEval("DataList.get_max_x")), -0.1 * kPlateHalfWidthMm);
    EXPECT_DOUBLE_EQ(NUM2DBL(RubyEval("DataList.get_min_x")), -0.5 * kPlateHalfWidthMm);
    EXPECT_DOUBLE_EQ(NUM2DBL(RubyEval("DataList.get_max_y")), 0.1 * kPlateHalfWidthMm);
    EXPECT_DOUBLE_EQ(NUM2DBL(RubyEval("DataList.get_min_y")), -0.1 * kPlateHalfWidthMm);
    // Also while recording, over all samples so far.
    list.SetEnabled(true);
    list.Add(Sample(0, 0.3, 0));
    list.Add(Sample(10, 0.2, 0));
    EXPECT_DOUBLE_EQ(NUM2DBL(RubyEval("DataList.get_max_x")), 0.3 * kPlateHalfWidthMm);
    list.SetEnabled(false);
}

TEST_F(DataListTest, ClipKeepsTheTimeWindowInclusiveAndNotWhileRecording)
{
    RecordSway(400);
    log.Take();
    EXPECT_EQ(EvalText("DataList.clip(1000, 2000)"), "DataList");
    EXPECT_EQ(log.Take(), std::vector<std::string>{"LogCharMsg\tDataList.clip(1000, 2000)"});
    EXPECT_EQ(list.Count(), 101);
    EXPECT_EQ(EvalText("DataList.get_t(0)"), "1000.0");
    EXPECT_EQ(EvalText("DataList.get_t(100)"), "2000.0");

    list.SetEnabled(true);
    for (int i = 0; i < 10; ++i)
        list.Add(Sample(i * kIntervalMs, 0, 0));
    EXPECT_EQ(EvalText("DataList.clip(20, 30)"), "DataList");
    EXPECT_EQ(list.Count(), 10);
    list.SetEnabled(false);
}

TEST_F(DataListTest, RestampedRecordingStartsAtZero)
{
    // Stamps 7 ms apart where the platform says 10: the list re-stamps them from 0.
    Record(list, 10, [](int i) { return Sample(5000 + i * 7, 0, 0); });
    EXPECT_EQ(EvalText("DataList.get_t(0)"), "0.0");
    EXPECT_EQ(EvalText("DataList.get_t(3)"), "30.0");
}

TEST_F(DataListTest, FftSharesAndItsFailures)
{
    RecordSway(1024);
    log.Take();
    for (int group = 0; group < 4; ++group)
        EXPECT_EQ(NUM2DBL(RubyEval("DataList.fft(" + std::to_string(group) + ")")),
                  list.RegulationShare(group));
    EXPECT_EQ(log.Take(), std::vector<std::string>(4, "LogCharMsg\tDataList.fft"));
    EXPECT_EQ(EvalText("DataList.fft(4)"), "0.0");
    EXPECT_EQ(EvalText("DataList.fft(-1)"), "0.0");
    EXPECT_TRUE(Boxes().shown.empty());

    // 4099 is a prime beyond the transform's radixes: its shares are computed like any other.
    RecordSway(4099);
    for (int group = 0; group < 4; ++group)
        EXPECT_EQ(NUM2DBL(RubyEval("DataList.fft(" + std::to_string(group) + ")")),
                  list.RegulationShare(group));
    EXPECT_GT(list.RegulationShare(1), 0);
    EXPECT_TRUE(Boxes().shown.empty());
}

TEST_F(DataListTest, StandardMeasuresAsAHashUnfilteredOrLowPassed)
{
    RecordSway();
    log.Take();
    const TCopMeasures plain = ComputeCopMeasures(list);
    const TCopMeasures filtered = ComputeCopMeasures(list, 5);
    EXPECT_EQ(NUM2DBL(RubyEval("DataList.get_standard_measures['mean_velocity']")),
              plain.mean_velocity);
    EXPECT_EQ(NUM2DBL(RubyEval("DataList.get_standard_measures(nil)['ellipse_area_95']")),
              plain.ellipse_area_95);
    EXPECT_EQ(NUM2DBL(RubyEval("DataList.get_standard_measures(5)['mean_velocity']")),
              filtered.mean_velocity);
    EXPECT_NE(filtered.mean_velocity, plain.mean_velocity);
    EXPECT_EQ(EvalInt("DataList.get_standard_measures.size"), 14);
    EXPECT_EQ(NUM2DBL(RubyEval("DataList.get_standard_measures['median_frequency']")),
              plain.median_frequency);
    EXPECT_EQ(NUM2DBL(RubyEval("DataList.get_standard_measures(5)['power_frequency_95']")),
              filtered.power_frequency_95);
    EXPECT_GT(plain.power_frequency_95, plain.median_frequency);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>(6, "LogCharMsg\tDataList.get_standard_measures"));
    // Cut-offs the filter cannot realise at 100 Hz are the script's error, not a crash.
    for (const char* bad : {"0", "-1", "50", "80.5"}) {
        const std::string e = EvalError(std::string("DataList.get_standard_measures(") + bad + ")");
        EXPECT_NE(e.find("Grenzfrequenz"), std::string::npos) << bad << ": " << e;
    }
    EXPECT_NE(EvalError("DataList.get_standard_measures(1, 2)").find("höchstens ein Argument"),
              std::string::npos);
}

// What a page gets where numbers would be made up: NaN (shown as "--") and a note saying why.
TEST_F(DataListTest, AnalysisLeavesOutWhatTheRangeCannotGive)
{
    RecordSway(600); // 6 s: too short for the lowest bands
    EXPECT_EQ(EvalText("DataList.get_analysis['band_0.03-0.1'].nan?"), "true");
    EXPECT_EQ(EvalText("DataList.get_analysis['regulation_visual'].nan?"), "true");
    EXPECT_EQ(EvalText("DataList.get_analysis['regulation_cerebellar'].finite?"), "true");
    EXPECT_EQ(EvalText("DataList.get_analysis['notes'].first.include?('zu kurz')"), "true");
    EXPECT_EQ(EvalText("DataList.get_analysis['mean_velocity'].finite?"), "true");

    // Row 6 stamped before row 5: the rows are not in the order of the recording.
    Record(list, 600, [](int i) {
        return Sample(i == 5 ? 20 : i * kIntervalMs, 0.1 * std::sin(i * 0.05), 0.02);
    });
    EXPECT_EQ(EvalText("DataList.get_analysis['mean_velocity'].nan?"), "true");
    EXPECT_EQ(EvalText("DataList.get_analysis['average_speed'].nan?"), "true");
    EXPECT_EQ(EvalInt("DataList.get_analysis['samples'].to_i"), 600);
    EXPECT_EQ(EvalText("DataList.get_analysis['notes'].join('|')"),
              "Die Zeitstempel sind beschädigt: Messwert 6 (Zeitstempel 20 ms) liegt vor "
              "Messwert 5 (40 ms); die Messwerte sind nicht in der Reihenfolge der Aufnahme.");
    EXPECT_EQ(EvalText("DataList.get_standard_measures(10)['mean_velocity'].nan?"), "true");
    EXPECT_EQ(EvalText("DataList.get_standard_measures['ellipse_area_95'].nan?"), "true");
}

TEST_F(DataListTest, ArgumentCountsAreChecked)
{
    EXPECT_EQ(EvalError("DataList.get_x"),
              "Fehler 6: wrong number of arguments (given 0, expected 1)");
    EXPECT_EQ(EvalError("DataList.clip(1)"),
              "Fehler 6: wrong number of arguments (given 1, expected 2)");
    EXPECT_EQ(EvalError("DataList.count(1)"),
              "Fehler 6: wrong number of arguments (given 1, expected 0)");
}

TEST_F(DataListTest, ClosedWindowsListIsRefusedAndANewBindingSurvivesTheOld)
{
    binding.Release();
    const std::string refused =
        "Fehler 6: DataList ist mit keiner Messwertliste verbunden (Fenster geschlossen).";
    EXPECT_EQ(EvalError("DataList.count"), refused);
    EXPECT_EQ(EvalError("DataList.get_x(0)"), refused);
    EXPECT_EQ(EvalText("begin; DataList.count; rescue RuntimeError; :abgelehnt; end"), "abgelehnt");

    TDataList first([] { return kIntervalMs; });
    TDataList second([] { return kIntervalMs; });
    Record(second, 3, [](int i) { return Sample(i * kIntervalMs, 0, 0); });
    TScriptBinding old = DefineRubyDataListClass(first);
    TScriptBinding current = DefineRubyDataListClass(second);
    old.Release();
    EXPECT_EQ(EvalInt("DataList.count"), 3);
    current.Release();
    EXPECT_EQ(EvalError("DataList.count"), refused);
}

} // namespace
} // namespace ostiv::test
