#pragma once

#include "store/database.h"

#include <iosfwd>
#include <string>

namespace ostiv {

// The text in double quotes with JSON's escapes (a name as "ostiv-db" prints it).
std::string JsonString(const std::string& text);

// What "ostiv-db list" prints: every patient (by name) with their runs and under each run its
// measurements (by date) with the number of raw values; then the runs whose patient row is gone.
//   ID (Name, Vorname, dd.mm.yyyy)
//     Sitzung SESSION PROGRAMM
//       Messung ID yyyy-mm-dd hh:nn:ss "NAME" N Messwerte
// A value that cannot be read is printed as "--", and `problems` receives one line per such
// value naming table, key and column. Two queries, one pass over their rows: the time grows
// with the number of rows, not with patients × runs × measurements. Returns how many values
// could not be read.
int WriteListing(TDatabase& db, std::ostream& out, std::ostream& problems);

} // namespace ostiv
