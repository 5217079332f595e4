#pragma once

#include "data_list.h"

#include <string>

namespace ostiv {

// Every evaluation of a closed list as the members of one JSON object, without the braces,
// on one line, so callers can put their own members first:
//   "samples": 6000, "range": [0, 5999], "average_radius": …, …, "measures": {…}
// Members in this order: samples (Count), range [LowerBound, UpperBound], average_radius,
// sway_direction, average_deviation, average_speed, swept_area, path_length, visual_share,
// vestibular_share, muscular_share, band_intensities (nine), regulation (the four group
// percentages), measures (the standard COP measures by their field names). Numbers are written
// with the shortest text that reads back as the same double; a non-finite value as null.
// Fills the list's spectrum cache. Throws TOstivError as the spectrum does.
std::string AnalysisJsonFields(TDataList& list);

// A double as JSON: shortest round-trip text, null when not finite.
std::string JsonNumber(double value);

} // namespace ostiv
