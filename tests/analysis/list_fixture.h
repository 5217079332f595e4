#pragma once

#include "data_list.h"
#include "platform_sample.h"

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

inline PlatformSample SampleAt(int32_t t, double xMm, double yMm)
{
    PlatformSample s;
    s.Timestamp = t;
    s.X_mm = xMm;
    s.Y_mm = yMm;
    s.X = xMm / kPlateHalfWidthMm;
    s.Y = yMm / kPlateHalfWidthMm;
    s.R = std::sqrt(s.X * s.X + s.Y * s.Y);
    s.R_mm = s.R * kPlateHalfWidthMm;
    return s;
}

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
