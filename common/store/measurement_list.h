#pragma once

#include "data_list.h"
#include "store.h"

#include <vector>

namespace ostiv {

// A stored list is never re-stamped: its time stamps are those the station saved. Create the
// TDataList that LoadMeasurement fills with this source.
TDataList::ResolutionSource StoredResolution();

// Rebuilds a measurement from its raw rows as the workbench shows it: every row completed with
// the measurement's own zero values, the list closed and clipped to the stored range. Replaces
// what the list held.
void FillDataList(TDataList& list, const TMessung& messung, const std::vector<TMesswert>& rows);
// Reads the raw rows of the measurement and fills the list with them.
void LoadMeasurement(TDatabase& db, const TMessung& messung, TDataList& list);

} // namespace ostiv
