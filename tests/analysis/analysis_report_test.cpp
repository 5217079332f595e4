#include "analysis_report.h"
#include "cop_measures.h"
#include "list_fixture.h"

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
                             "mean_frequency"}) {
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
