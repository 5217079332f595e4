#include "analysis/analysis_report.h"
#include "analysis/cop_measures.h"
#include "tests/analysis/list_fixture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace ostiv {
namespace {

TEST(AnalysisReport, NumbersReadBackExactly)
{
    const struct
    {
        double value;
        const char* json;
    } cases[] = {
        {0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.3333333333333333"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonNumber(c.value), c.json);
}

// The value of member `name` (a number) in `text`.
double Member(const std::string& text, const std::string& name)
{
    const size_t at = text.find("\"" + name + "\": ");
    EXPECT_NE(at, std::string::npos) << name;
    const char* begin = text.c_str() + at + name.size() + 4;
    double v = 0;
    std::from_chars(begin, text.c_str() + text.size(), v);
    return v;
}

TEST(AnalysisReport, SixSignificantDigitsForStudies)
{
    const struct
    {
        double value;
        const char* json;
    } cases[] = {
        {0, "0"},
        {6.2034567891, "6.20346"},
        {-0.000123456789, "-0.000123457"},
        {94.4999999, "94.5"},
        {1234567.8, "1.23457e+06"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonNumber6(c.value), c.json);
}

// The labelled values and the JSON object tell the same numbers; only the standard measures
// follow the low-pass.
TEST(AnalysisReport, LabelledValuesMatchTheObjectAndOnlyMeasuresAreFiltered)
{
    std::vector<test::TPoint> points;
    for (int i = 0; i < 400; ++i)
        points.push_back({i * 10, 3 * std::sin(i * 0.05) + (i % 2) * 0.3, 2 * std::cos(i * 0.03)});
    TDataList list = test::ClosedList(points);
    const auto plain = AnalysisValues(list, 0);
    const auto filtered = AnalysisValues(list, 8);
    ASSERT_EQ(plain.size(), filtered.size());
    const std::string text = AnalysisJsonFields(list, 8);
    for (size_t i = 0; i < plain.size(); ++i) {
        const std::string& name = plain[i].name;
        EXPECT_FALSE(plain[i].unit.empty()) << name;
        const bool measure = i >= plain.size() - 14;
        const bool frequency = name == "median_frequency" || name == "power_frequency_95";
        if (name == "lowpass_hz") {
            EXPECT_EQ(filtered[i].value, 8);
        } else if (frequency) {
            // Lines 0.25 Hz apart, and the filter hardly touches 0.15-5 Hz: a line at most.
            EXPECT_NEAR(filtered[i].value, plain[i].value, 0.25 + 1e-9) << name;
        } else if (measure) {
            EXPECT_NE(filtered[i].value, plain[i].value) << name;
        } else if (std::isnan(plain[i].value)) {
            EXPECT_TRUE(std::isnan(filtered[i].value)) << name << ": not given either way";
        } else {
            EXPECT_EQ(filtered[i].value, plain[i].value) << name;
        }
        if (measure || name == "average_speed" || name == "swept_area") {
            EXPECT_NEAR(Member(text, name), filtered[i].value,
                        1e-5 * std::max(1.0, std::fabs(filtered[i].value)))
                << name;
        }
    }
    EXPECT_NE(text.find("\"units\": {\"samples\": \"1\""), std::string::npos);
    EXPECT_NE(text.find("\"swept_area\": \"cm²\""), std::string::npos);
    EXPECT_NE(text.find("\"ellipse_area_95\": \"mm²\""), std::string::npos);
    EXPECT_NE(text.find("\"bands\": {\"0.03-0.1\": "), std::string::npos);
    EXPECT_NE(text.find("\"regulation_groups\": {\"visual\": "), std::string::npos);
    EXPECT_NE(text.find("\"lowpass_hz\": 8, "), std::string::npos);
    EXPECT_NE(AnalysisJsonFields(list, 0).find("\"lowpass_hz\": null"), std::string::npos);
}

TEST(AnalysisReport, MembersInOrderWithTheListsValues)
{
    TDataList list = test::ClosedList(
        {{0, 1, 2}, {25, 3, -1}, {50, -2, 0.5}, {75, 0.5, 4}, {100, 2, 2}, {125, -1, -3}});
    const std::string text = AnalysisJsonFields(list);
    EXPECT_EQ(text.rfind("\"samples\": 6, \"range\": [0, 5], \"average_radius\": ", 0), 0u);
    EXPECT_NE(text.front(), '{');
    EXPECT_EQ(text.back(), '}'); // closes "measures"
    EXPECT_EQ(text.find('\n'), std::string::npos);
    size_t last = 0;
    for (const char* name : {"average_radius",
                             "sway_direction",
                             "average_deviation",
                             "average_speed",
                             "swept_area",
                             "path_length",
                             "visual_share",
                             "vestibular_share",
                             "muscular_share",
                             "band_intensities",
                             "regulation",
                             "measures",
                             "mean_distance",
                             "rms_distance",
                             "rms_ml",
                             "rms_ap",
                             "range_ml",
                             "range_ap",
                             "mean_velocity",
                             "mean_velocity_ml",
                             "mean_velocity_ap",
                             "ellipse_area_95",
                             "sway_area_per_second",
                             "mean_frequency",
                             "median_frequency",
                             "power_frequency_95"}) {
        const size_t at = text.find(std::string("\"") + name + "\": ");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(Member(text, "average_speed"), list.AverageSpeed());
    EXPECT_EQ(Member(text, "swept_area"), list.SweptArea());
    EXPECT_EQ(Member(text, "ellipse_area_95"), ComputeCopMeasures(list).ellipse_area_95);
    EXPECT_EQ(Member(text, "visual_share"), list.VisualShare());
}

} // namespace
} // namespace ostiv
