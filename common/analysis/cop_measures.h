#pragma once

#include "analysis/data_list.h"

namespace ostiv {

// The standard centre-of-pressure measures that clinicians and researchers compare across
// systems, over the clip range of a list (X_mm, Y_mm). Units: mm, mm/s, mm², mm²/s, Hz.
// Each is 0 when the range has fewer than 3 samples or no duration (the list enabled included).
struct TCopMeasures
{
    double mean_distance = 0;        // mean |p − m|, m the mean position
    double rms_distance = 0;         // √(mean |p − m|²)
    double rms_ml = 0;               // standard deviation of x (divisor n)
    double rms_ap = 0;               // standard deviation of y (divisor n)
    double range_ml = 0;             // max − min of x
    double range_ap = 0;             // max − min of y
    double mean_velocity = 0;        // path length / duration
    double mean_velocity_ml = 0;     // Σ|Δx| / duration
    double mean_velocity_ap = 0;     // Σ|Δy| / duration
    double ellipse_area_95 = 0;      // 95 % prediction ellipse
    double sway_area_per_second = 0; // area swept by p − m, per second
    double mean_frequency = 0;       // mean_velocity / (2π · mean_distance)
    // From the power spectrum of the resultant distance |p − m| over 0.15 to 5 Hz (Prieto et
    // al. 1996): the lowest frequency at which the power summed from 0.15 Hz reaches 50 % and
    // 95 % of the band's power. The spectrum is the periodogram of the whole range (mean
    // removed, Hann window), so its step is 1 / duration; 0 when the band holds no line or no
    // power.
    double median_frequency = 0;
    double power_frequency_95 = 0;
};

// The band over which the power frequencies are taken, in Hz.
inline constexpr double kPowerBandLowHz = 0.15;
inline constexpr double kPowerBandHighHz = 5.0;

// Duration is the time from the first to the last sample of the range.
TCopMeasures ComputeCopMeasures(const TDataList& list);
// The same over the course low-pass filtered by LowPassZeroPhase (lowpass.h) at lowpassHz, at the
// range's mean sampling rate; 0 means unfiltered. Throws TOstivError for a cut-off at or above
// half the sampling rate or below 0.
TCopMeasures ComputeCopMeasures(const TDataList& list, double lowpassHz);

// Samples per second over the clip range (count − 1 over the time from first to last); 0 when
// the range has no duration.
double RangeSampleRate(const TDataList& list);

// F(p; 2, d), the p-quantile of the F distribution with 2 and d degrees of freedom (d > 0).
double FQuantile2(double p, double d);

} // namespace ostiv
