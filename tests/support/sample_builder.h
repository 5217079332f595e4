#pragma once

// Samples built from a centre of pressure in millimetres, as the platform's conversion fills
// them: time stamp first, then x and y, the order of the recordings' "t_ms;x_mm;y_mm" lines.

#include "platform/platform_sample.h"

#include <cmath>
#include <cstdint>

namespace ostiv::test {

// A sample at (xMm, yMm) recorded at tMs, with its normalised and radial values filled in.
inline PlatformSample SampleAt(int32_t tMs, double xMm, double yMm)
{
    PlatformSample s;
    s.Timestamp = tMs;
    s.X_mm = xMm;
    s.Y_mm = yMm;
    s.X = xMm / kPlateHalfWidthMm;
    s.Y = yMm / kPlateHalfWidthMm;
    s.R = std::sqrt(s.X * s.X + s.Y * s.Y);
    s.R_mm = s.R * kPlateHalfWidthMm;
    return s;
}

} // namespace ostiv::test
