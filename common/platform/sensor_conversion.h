#pragma once

#include "platform/platform_sample.h"

#include <array>
#include <cstdint>

namespace ostiv {

// Sensor order of zero values everywhere (settings, database, this struct): lo, ro, lu, ru.
enum ZeroIndex
{
    kZeroLo = 0,
    kZeroRo = 1,
    kZeroLu = 2,
    kZeroRu = 3
};

// What the conversion depends on. The station takes it from the platform link; the workbench
// fills it from a stored measurement.
struct TConversionParams
{
    std::array<int32_t, 4> ZeroValues{2816, 2816, 2816, 2816}; // lo, ro, lu, ru
    bool ZeroValuesValid = false;
    std::array<int32_t, 4> ChannelOffsets{0, 0, 0, 0}; // channels 1..4 (lu, ru, ro, lo)
    int DeviceType = 0;                                // 0..3
};

// Completes a sample whose time stamp and raw counts are set: adds the channel offsets to the
// counts and derives loads, centre of pressure, direction and the millimetre values.
void ComputeSample(PlatformSample& sample, const TConversionParams& params);

// The sample of a kept raw row: its time stamp and counts, completed by ComputeSample. Rows kept
// by the station already hold the channel offsets: convert them with ChannelOffsets all 0.
PlatformSample SampleFromRaw(const TRawRow& row, const TConversionParams& params);

} // namespace ostiv
