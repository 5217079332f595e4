#pragma once

#include <cstdint>

namespace ostiv {

// One reading of the force platform. The frame parser fills the time stamp and the four raw
// counts; ComputeSample derives the rest. A count falls as the load on its sensor grows.
struct PlatformSample
{
    int32_t Timestamp = 0; // ms since the platform started streaming
    int32_t Sensor_lo = 0; // front left  (channel 4), raw count plus its channel offset
    int32_t Sensor_lu = 0; // rear left   (channel 1)
    int32_t Sensor_ro = 0; // front right (channel 3)
    int32_t Sensor_ru = 0; // rear right  (channel 2)
    double X = 0;          // -1 … 1, positive toward the right sensors
    double Y = 0;          // -1 … 1, positive toward the front sensors
    double R = 0;          // sqrt(X² + Y²)
    double Direction = 0;  // degrees, 0 <= d < 360; 0 points to the rear
    double DiffRatio = 0;  // largest difference of two counts / largest count
    double X_mm = 0;
    double Y_mm = 0;
    double R_mm = 0;
};

// The raw part of a reading as it is kept: a row of Messwerte in the database (where Timestamp
// is the column Zeitstempel) or a line of a raw recording file. SampleFromRaw completes it.
struct TRawRow
{
    int32_t Timestamp = 0; // ms
    int32_t Sensor_lo = 0;
    int32_t Sensor_lu = 0;
    int32_t Sensor_ro = 0;
    int32_t Sensor_ru = 0;

    friend bool operator==(const TRawRow&, const TRawRow&) = default;
};

// Half the distance between the sensors: normalised coordinates times this are millimetres.
inline constexpr double kPlateHalfWidthMm = 390.0 / 2.0;

} // namespace ostiv
