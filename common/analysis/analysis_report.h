#pragma once

#include "analysis/data_list.h"

#include <string>
#include <vector>

namespace ostiv {

// Every evaluation of a closed list as the members of one JSON object, without the braces,
// on one line, so callers can put their own members first:
//   "samples": 6000, "range": [0, 5999], "average_radius": …, …, "measures": {…}
// Members in this order: samples (Count), range [LowerBound, UpperBound], average_radius,
// sway_direction, average_deviation, average_speed, swept_area, path_length, visual_share,
// vestibular_share, muscular_share, band_intensities (nine), regulation (the four group
// percentages), measures (the standard COP measures by their field names). Numbers are written
// with the shortest text that reads back as the same double; a non-finite value as null.
// Fills the list's spectrum cache. Throws TOstivError as the spectrum and SweptArea do.
std::string AnalysisJsonFields(TDataList& list);

// The same, then (after "measures") the fields a study needs to read the numbers without this
// program: "sampling_rate" (Hz, over the range), "lowpass_hz" (the cut-off the standard
// measures were filtered at, null when unfiltered), "bands" (the band intensities keyed by their
// edges in Hz, "0.03-0.1" … "5-"), "regulation_groups" (the four percentages keyed "visual",
// "vestibular", "somatosensory", "cerebellar") and "units" (the unit of every numeric field,
// measures by their own names). Numbers carry 6 significant digits. Only the standard measures
// are filtered; the characteristics and the spectrum always describe the recorded course.
// Throws TOstivError as above and for a cut-off LowPassZeroPhase refuses.
std::string AnalysisJsonFields(TDataList& list, double lowpassHz);

// One number of the analysis with its column name and unit, in the order of the JSON object;
// arrays are spread over one column per entry ("band_0.03-0.1", "regulation_visual").
struct TLabelledValue
{
    std::string name;
    std::string unit;
    double value = 0;
    bool whole = false; // a count or index: written without decimals
};
std::vector<TLabelledValue> AnalysisValues(TDataList& list, double lowpassHz);

// A double as JSON with 6 significant digits (trailing zeros dropped), null when not finite.
std::string JsonNumber6(double value);

// The version of the programs, as the tools print it in their output.
const char* ProgramVersion();

// A double as JSON: shortest round-trip text, null when not finite.
std::string JsonNumber(double value);

} // namespace ostiv
