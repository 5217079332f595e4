#pragma once

#include "analysis/analysis_report.h"

#include <string>
#include <vector>

namespace ostiv {

// One line per recording for spreadsheets, R and Python, by the same rules as the workbench's
// CSV export (TCsvWriter): ";" between fields, quoted where needed, the given decimal separator.
// The header names each column with its unit in brackets ("mean_velocity [mm/s]"); numbers keep
// 6 significant digits; a value that is not given (NaN) is an empty cell. The last column, "notes",
// holds the texts of AnalysisNotes.
std::string AnalysisCsvHeader(const std::vector<std::string>& leading,
                              const std::vector<TLabelledValue>& values);
std::string AnalysisCsvRow(const std::vector<std::string>& leading,
                           const std::vector<TLabelledValue>& values, char decimalSeparator,
                           const std::vector<std::string>& notes);
// 6 significant digits in fixed notation with the given separator.
std::string CsvNumber6(double value, char decimalSeparator);
// The user's decimal separator (the locale's), or '.' when forced.
char CsvDecimalSeparator(bool forcePoint);

} // namespace ostiv
