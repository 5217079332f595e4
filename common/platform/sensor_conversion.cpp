#include "platform/sensor_conversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostiv {

void ComputeSample(PlatformSample& s, const TConversionParams& p)
{
    s.Sensor_lu += p.ChannelOffsets[0];
    s.Sensor_ru += p.ChannelOffsets[1];
    s.Sensor_ro += p.ChannelOffsets[2];
    s.Sensor_lo += p.ChannelOffsets[3];

    const int32_t counts[4] = {s.Sensor_lo, s.Sensor_ro, s.Sensor_lu, s.Sensor_ru};
    double load[4];
    if (p.ZeroValuesValid) {
        int nonZero = 0;
        for (int i = 0; i < 4; ++i) {
            const double zero = p.ZeroValues[i];
            load[i] = zero - counts[i];
            // Below 2 % of its own zero value a load is noise (a negative one included).
            if (0.02 * zero > load[i])
                load[i] = 0;
            if (load[i] != 0)
                ++nonZero;
        }
        // One loaded sensor alone is a disturbance, not a person.
        if (nonZero == 1)
            std::fill(std::begin(load), std::end(load), 0.0);
    } else {
        const bool large = p.DeviceType == 1 || p.DeviceType == 3;
        const double base = large ? 4096 : 2816;
        const double threshold = large ? 16 : 11;
        for (int i = 0; i < 4; ++i) {
            load[i] = base - counts[i];
            if (load[i] < threshold)
                load[i] = 0;
        }
    }

    const double lo = load[0], ro = load[1], lu = load[2], ru = load[3];
    const double total = lo + ro + lu + ru;
    double c = 0, b = 0;
    if (total != 0) {
        c = ((lo + lu) - (ro + ru)) / total;
        b = ((lu + ru) - (lo + ro)) / total;
    }
    s.X = -c;
    s.Y = -b;
    s.R = total != 0 ? std::sqrt(c * c + b * b) : 0.0;
    s.X_mm = s.X * 390 / 2;
    s.Y_mm = s.Y * 390 / 2;
    s.R_mm = s.R * 390 / 2;

    int64_t maxCount = counts[0];
    int64_t maxDiff = 0;
    for (int i = 0; i < 4; ++i) {
        maxCount = std::max<int64_t>(maxCount, counts[i]);
        for (int j = i + 1; j < 4; ++j)
            maxDiff = std::max<int64_t>(maxDiff, std::llabs(int64_t(counts[i]) - counts[j]));
    }
    s.DiffRatio = maxCount != 0 ? double(maxDiff) / double(maxCount) : 0.0;

    if (b == 0) {
        s.Direction = c == 0 ? 0 : (c > 0 ? 90 : 270);
    } else if (c == 0) {
        s.Direction = b > 0 ? 0 : 180;
    } else {
        const double q = std::atan(std::fabs(c) / std::fabs(b)) * 180 / std::numbers::pi;
        if (c > 0)
            s.Direction = b > 0 ? q : 180 - q;
        else
            s.Direction = b > 0 ? 360 - q : 180 + q;
    }
}

PlatformSample SampleFromRaw(const TRawRow& row, const TConversionParams& params)
{
    PlatformSample sample;
    sample.Timestamp = row.Timestamp;
    sample.Sensor_lo = row.Sensor_lo;
    sample.Sensor_lu = row.Sensor_lu;
    sample.Sensor_ro = row.Sensor_ro;
    sample.Sensor_ru = row.Sensor_ru;
    ComputeSample(sample, params);
    return sample;
}

} // namespace ostiv
