#pragma once

#include "analysis/data_list.h"
#include "platform/platform_sample.h"
#include "tests/support/sample_builder.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace ostiv::test {

struct TPoint
{
    int32_t t; // ms
    double x;  // mm
    double y;  // mm
};

// A closed list as the workbench builds it: no re-stamping, bounds over everything.
inline TDataList ClosedList(const std::vector<TPoint>& points)
{
    TDataList list(TDataList::KeepTimestamps());
    list.SetEnabled(true);
    for (const TPoint& p : points)
        list.Add(SampleAt(p.t, p.x, p.y));
    list.SetEnabled(false);
    return list;
}

// A list still recording, holding the same points.
inline TDataList RecordingList(const std::vector<TPoint>& points)
{
    TDataList list(TDataList::KeepTimestamps());
    list.SetEnabled(true);
    for (const TPoint& p : points)
        list.Add(SampleAt(p.t, p.x, p.y));
    return list;
}

} // namespace ostiv::test
