// The time stamps of a list when recording stops: the list asks the source its owner gave it,
// never a platform of its own.

#include "analysis/analysis_report.h"
#include "store/ostiv_error.h"
#include "tests/analysis/list_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostiv::test {
namespace {

std::vector<int32_t> StampsAfterRecording(TDataList& list, const std::vector<int32_t>& stamps)
{
    list.SetEnabled(true);
    for (const int32_t t : stamps)
        list.Add(SampleAt(t, 1, 2));
    list.SetEnabled(false);
    std::vector<int32_t> out;
    for (const PlatformSample& s : list.Samples())
        out.push_back(s.Timestamp);
    return out;
}

TEST(DataListStamps, RecordingStopsWithTheSourcesInterval)
{
    int32_t interval = 0;
    struct Case
    {
        const char* name;
        TDataList::ResolutionSource source;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"kept as they came", TDataList::KeepTimestamps(), {5, 12, 19}},
        {"no source keeps them too", TDataList::ResolutionSource{}, {5, 12, 19}},
        {"a source answering 0", [] { return 0; }, {5, 12, 19}},
        {"the interval they already have", [] { return 7; }, {5, 12, 19}},
        // Set after the list was made: the source is asked when recording stops.
        {"another interval re-stamps from 0", [&interval] { return interval; }, {0, 10, 20}},
    };
    interval = 10;
    for (const Case& c : cases) {
        TDataList list(c.source);
        EXPECT_EQ(StampsAfterRecording(list, {5, 12, 19}), c.expected) << c.name;
    }
}

// Stored rows whose time stamps cannot be true: every evaluation refuses, naming the first
// sample concerned, instead of answering a rate of 0 or thousands of mm/s.
TEST(DataListStamps, BrokenTimeBaseIsNamedAndRefused)
{
    const struct
    {
        std::vector<int32_t> stamps;
        const char* fault; // "" for a sound time base
    } cases[] = {
        {{0, 10, 20, 30, 40}, ""},
        {{500, 510, 510, 530, 540}, ""}, // a repeated stamp: the duration is still known
        {{0, 0, 0, 0, 0}, "Messwert 1 bis 5 tragen alle den Zeitstempel 0 ms"},
        {{40, 40, 40, 40}, "Messwert 1 bis 4 tragen alle den Zeitstempel 40 ms"},
        {{0, 10, -20, 30, 40}, "Messwert 3 (Zeitstempel -20 ms) ist negativ"},
        {{-30, -20, -10, 0}, "Messwert 1 (Zeitstempel -30 ms) ist negativ"},
        {{0, 20, 10, 30, 40}, "Messwert 3 (Zeitstempel 10 ms) liegt vor Messwert 2 (20 ms)"},
        {{0, 10, 20, 5, 40}, "Messwert 4 (Zeitstempel 5 ms) liegt vor Messwert 3 (20 ms)"},
    };
    for (const auto& c : cases) {
        std::vector<TPoint> points;
        for (size_t i = 0; i < c.stamps.size(); ++i)
            points.push_back({c.stamps[i], double(i % 3), double(i % 2)});
        TDataList list = ClosedList(points);
        const std::string fault = list.TimestampFault();
        if (*c.fault == 0) {
            EXPECT_EQ(fault, "") << c.stamps[2];
            EXPECT_NO_THROW(AnalysisValues(list, 0));
            continue;
        }
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        EXPECT_EQ(fault.rfind("Die Zeitstempel sind beschädigt: ", 0), 0u) << fault;
        try {
            AnalysisValues(list, 0);
            ADD_FAILURE() << "analysed: " << fault;
        } catch (const TOstivError& e) {
            EXPECT_EQ(std::string(e.what()), fault);
        }
        EXPECT_THROW(AnalysisJsonFields(list, 10), TOstivError);
        // What a page shows instead: the counts, and no number for anything else.
        for (const TLabelledValue& v : BlankAnalysisValues(list)) {
            if (v.name == "samples") {
                EXPECT_EQ(v.value, double(c.stamps.size()));
            } else if (v.name != "range_first" && v.name != "range_last") {
                EXPECT_TRUE(std::isnan(v.value)) << v.name;
            }
        }
    }
}

} // namespace
} // namespace ostiv::test
