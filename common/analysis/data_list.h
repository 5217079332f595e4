#pragma once

#include "platform/platform_sample.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostiv {

// The samples of one measurement with an optional clip range (lower and upper sample index)
// that restricts every evaluation. While enabled (recording) it accepts samples and every
// evaluation answers 0; disabling it repairs the time stamps and clips to the whole recording.
// Samples are held by value; callers get copies. UI thread only, no lock.
class TDataList
{
public:
    // Answers the sampling interval (ms) of the platform's current measuring mode; asked each
    // time recording stops, to repair the time stamps. 0 keeps them as they came.
    using ResolutionSource = std::function<int32_t()>;

    // The source of a list that no platform feeds (rebuilt from stored rows or a file): its time
    // stamps are those it was given and are never re-stamped.
    static ResolutionSource KeepTimestamps();

    // The list knows no platform: a list that records from one is given the link's resolution
    // by its owner.
    explicit TDataList(ResolutionSource resolution);

    int32_t Count() const { return static_cast<int32_t>(m_samples.size()); }
    // Throws std::out_of_range for an index outside the list.
    PlatformSample Get(int32_t index) const;
    // Throws TOstivError when the list is not enabled.
    int32_t Add(const PlatformSample& sample);
    void Clear();
    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }

    int32_t LowerBound() const;
    int32_t UpperBound() const;
    int32_t RangeCount() const;
    void SetLowerBound(int32_t index);
    void SetUpperBound(int32_t index);
    void ClipTime(int32_t fromMs, int32_t toMs);

    // The samples every evaluation walks: LowerBound to UpperBound, limited to the samples that
    // exist, with Count = Upper − Lower + 1. Empty (Count 0) while enabled. It equals
    // RangeCount whenever both bounds are set or both unset; with only one bound set (or an
    // upper bound beyond the list) it still counts only the samples actually walked, so no
    // average divides by samples it did not sum and no transform reads past the list.
    struct TRange
    {
        int32_t Lower = 0;
        int32_t Upper = -1;
        int32_t Count = 0;
    };
    TRange EvaluatedRange() const;

    double MaxAbsX() const;
    double MaxAbsY() const;
    double MaxR() const;

    // Sway characteristics over the clip range, in mm, degrees, mm/s and cm². Each answers 0
    // while enabled or when the range is too short for it; AverageSpeed also over a range of
    // zero duration. SweptArea throws TOstivError for excursions no platform produces (4 m
    // from the mean), whose grid would not fit in memory.
    double AverageRadius() const;
    double SwayDirection() const;
    double AverageDeviation() const;
    double PathLength() const;
    double AverageSpeed() const;
    double SweptArea() const;

    // Spectrum of R over the clip range, cached until Clear (changing the bounds keeps it).
    void ComputeSpectrum();
    double MaxFrequency();
    double BinWidth();
    double SpectrumAt(double frequency);
    double VisualShare();
    double VestibularShare();
    double MuscularShare();
    const std::vector<double>& Spectrum() const { return m_spectrum; }
    double SamplingRate() const { return m_samplingRate; }
    // Always recomputed; entry j is the band that starts at edge j.
    // All outputs are 0 while enabled, below two samples or over a range of zero duration.
    void BandIntensities(const double* edges, int edgeCount, double* out, int outCount) const;
    // Over the standard band edges (kBandEdges).
    std::array<double, 9> BandIntensities() const;
    // Percent of group 0 (visual), 1 (vestibular), 2 (somatosensory), 3 (cerebellar); any
    // other group answers 0.
    double RegulationShare(int group) const;
    // How many spectral lines the band walk of BandIntensities puts into each standard band of
    // the current range. A band without a line reads 0 there because the range is too short to
    // resolve it, not because the sway holds no energy in it.
    std::array<int, 9> BandLineCounts() const;
    static std::array<int, 9> BandLineCounts(int32_t count, double durationSeconds);

    // Why the time stamps cannot carry an evaluation, as a German sentence naming the first
    // sample concerned (numbered from 1, as the rows of the measurement); empty when they can.
    // Refused: a negative stamp, a stamp below its predecessor (rows out of order), and a range
    // without duration (all stamps equal). Every rate, speed and frequency would be made up.
    std::string TimestampFault() const;

    // Direct, read-only access for the evaluations and the renderer's hot loops.
    const std::vector<PlatformSample>& Samples() const { return m_samples; }

private:
    std::vector<PlatformSample> m_samples;
    double m_visualShare = 0;
    double m_vestibularShare = 0;
    double m_muscularShare = 0;
    bool m_enabled = false;
    int32_t m_lowerBound = -1;
    int32_t m_upperBound = -1;
    double m_samplingRate = 0;
    double m_maxFrequency = 0;
    double m_binWidth = 0;
    std::vector<double> m_spectrum;
    ResolutionSource m_resolution;

    // The magnitudes of the windowed transform of R over a range, bins 0 to Count/2 − 1: made
    // once and shared by the spectrum, the band intensities and the regulation shares of that
    // range. Kept for the range's bounds and the R values it was made from (so a list changed
    // under the same bounds is transformed again); emptied by Clear.
    struct TSpectrumMemo
    {
        int32_t lower = 0;
        int32_t upper = -1;
        std::vector<double> r;
        std::vector<double> magnitudes;
        // The band intensities over the standard edges, for the range's duration: what the
        // four regulation groups of one range all start from.
        bool bandsValid = false;
        double bandsDuration = 0;
        std::array<double, 9> bands{};
    };
    const std::vector<double>& RangeMagnitudes(const TRange& range) const;
    mutable TSpectrumMemo m_spectrumMemo;
};

// TDataList::TimestampFault over bare time stamps (ms) in the order the samples were taken, the
// duration judged over the indices lower to upper: for rows before they become a list (whose
// closing drops samples at the front stamped later than their successor).
std::string TimestampFault(const std::vector<int32_t>& stamps, int32_t lower, int32_t upper);

// The band edges every caller uses, in Hz.
inline constexpr std::array<double, 9> kBandEdges{0.03, 0.1, 0.25, 0.35, 0.5, 0.75, 1.0, 3.0, 5.0};

} // namespace ostiv
