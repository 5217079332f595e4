// Any byte sequence on the line: the parser never crashes, and every frame it reports has
// four counts of at least 1 that fit three hex digits, with time stamps that never go back.

#include "platform/frame_parser.h"
#include "platform/sensor_conversion.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ostiv::TFrameParser parser;
    int32_t lastStamp = -1;
    for (size_t i = 0; i < size; ++i) {
        if (!parser.Feed(data[i]))
            continue;
        ostiv::PlatformSample s = parser.Frame();
        for (int32_t c : {s.Sensor_lo, s.Sensor_lu, s.Sensor_ro, s.Sensor_ru}) {
            if (c < 1 || c > 0xFFF)
                std::abort();
        }
        if (s.Timestamp < lastStamp)
            std::abort();
        lastStamp = s.Timestamp;
        ostiv::TConversionParams params;
        params.ZeroValuesValid = (data[i] & 1) != 0;
        ostiv::ComputeSample(s, params);
        if (!std::isfinite(s.X) || !std::isfinite(s.Direction) || s.Direction < 0 ||
            s.Direction >= 360)
            std::abort();
    }
    if (parser.PlatformId.size() > 4 || parser.Keys.Count() > ostiv::TKeyQueue::kCapacity)
        std::abort();
    return 0;
}
