// The time stamps of a list when recording stops: the list asks the source its owner gave it,
// never a platform of its own.

#include "tests/analysis/list_fixture.h"

#include <gtest/gtest.h>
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

} // namespace
} // namespace ostiv::test
