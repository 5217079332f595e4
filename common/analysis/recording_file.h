#pragma once

#include "analysis/data_list.h"
#include "platform/sensor_conversion.h"

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace ostiv {

// Text files of one recording, one sample per line, fields separated by ";":
//   raw: Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru  (integers, the stored columns)
//   COP: t_ms;x_mm;y_mm[;r_mm]  (integer ms; mm with "." or "," as decimal separator; a fourth
//        column, as in the workbench's course export, is ignored: r follows from x and y)
// Lines starting with "#" and blank lines are skipped, and so is a header line (the first other
// line, when it starts with a letter and is not a data line).

struct TCopRow
{
    int32_t Timestamp = 0;
    double X_mm = 0, Y_mm = 0;
};

enum class TLineKind
{
    Data,
    Skip,    // blank or comment
    Invalid, // neither: the caller decides whether it is the header
};

// Largest |x|, |y| a COP file may hold: no force plate reaches a metre from its centre.
inline constexpr double kMaxCopMm = 1000;

TLineKind ParseRawLine(std::string_view line, TRawRow& row);
// Coordinates beyond kMaxCopMm or not finite make the line Invalid.
TLineKind ParseCopLine(std::string_view line, TCopRow& row);

// Read a whole file into a closed list, as the workbench rebuilds a measurement: recorded and
// closed with no re-stamping, bounds over the whole recording. Raw rows are completed by
// ComputeSample with `params`; COP rows set X_mm, Y_mm and derive X, Y, R, R_mm from them.
// Throws TOstivError with the line number for a line that is not data.
TDataList ReadRawRecording(std::istream& in, const TConversionParams& params);
TDataList ReadCopRecording(std::istream& in);

} // namespace ostiv
