#pragma once

#include "analysis/data_list.h"
#include "store/store.h"

#include <string>
#include <vector>

namespace ostiv {

// Rebuilds a measurement from its raw rows as the workbench shows it: every row completed with
// the measurement's own zero values, the list closed and clipped to the stored range. Replaces
// what the list held. A stored list is never re-stamped (its time stamps are those the station
// saved): create it with TDataList::KeepTimestamps(). Throws TOstivError (naming table, key and
// column) for a measurement whose ID or zero values could not be read (EvaluationBlocker).
void FillDataList(TDataList& list, const TMessung& messung, const std::vector<TMesswert>& rows);
// How many of the rows that the stored range covers (OberGrenze + 1) are missing; 0 when all are
// there. More rows than the range is normal: the workbench narrows ranges.
int32_t MissingRows(const TMessung& messung, size_t rowCount);
// The message for a measurement with missing rows.
std::string MissingRowsMessage(const TMessung& messung, size_t rowCount);
// Reads the raw rows of the measurement and fills the list with them. Missing rows (a damaged
// file) are logged as an error; the list holds what was found.
void LoadMeasurement(TDatabase& db, const TMessung& messung, TDataList& list);

} // namespace ostiv
