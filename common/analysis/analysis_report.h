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
// visual_share, vestibular_share and muscular_share are fractions (0 to 1).
// Fills the list's spectrum cache. Throws TOstivError as the spectrum and SweptArea do, and
// for time stamps that cannot carry an evaluation (RequireEvaluableTimestamps).
std::string AnalysisJsonFields(TDataList& list);

// The same, then (after "measures") the fields a study needs to read the numbers without this
// program: "sampling_rate" (Hz, over the range), "lowpass_hz" (the cut-off the standard
// measures were filtered at, null when unfiltered), "bands" (the band intensities keyed by their
// edges in Hz, "0.03-0.1" … "5-"), "regulation_groups" (the four percentages keyed "visual",
// "vestibular", "somatosensory", "cerebellar") and "units" (the unit of every numeric field,
// measures by their own names). Numbers carry 6 significant digits. Only the standard measures
// are filtered; the characteristics and the spectrum always describe the recorded course.
// Last comes "notes", the texts of AnalysisNotes (an empty array when there are none).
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
// The same names and units with every value NaN (not given) but the sample count and range: what
// a page shows for a list whose time stamps cannot be evaluated.
std::vector<TLabelledValue> BlankAnalysisValues(const TDataList& list);

// Throws TOstivError with TDataList::TimestampFault when the time stamps cannot carry an
// evaluation. Every analysis above starts with it, so a broken time base gives no numbers.
void RequireEvaluableTimestamps(const TDataList& list);

// German notes on what the analysis of the range leaves out: one per band that holds no
// spectral line (the range is too short for it), whose value and group share are then not
// given (NaN in AnalysisValues, null in the JSON, "--" in tables and pages).
std::vector<std::string> AnalysisNotes(const TDataList& list);

// Text as a JSON string (quotes, backslashes and control characters escaped).
std::string JsonText(const std::string& text);

// A double as JSON with 6 significant digits (trailing zeros dropped), null when not finite.
std::string JsonNumber6(double value);

// The version of the programs, as the tools print it in their output.
const char* ProgramVersion();

// A double as JSON: shortest round-trip text, null when not finite.
std::string JsonNumber(double value);

} // namespace ostiv
