#include "store/measurement_list.h"

#include "platform/sensor_conversion.h"
#include "store/logger.h"
#include "store/ostiv_error.h"

#include <algorithm>

namespace ostiv {

void FillDataList(TDataList& list, const TMessung& messung, const std::vector<TMesswert>& rows)
{
    if (const std::string blocker = EvaluationBlocker(messung); !blocker.empty())
        throw TOstivError(blocker);
    TConversionParams params;
    params.ZeroValues = {messung.Nullval_lo, messung.Nullval_ro, messung.Nullval_lu,
                         messung.Nullval_ru};
    params.ZeroValuesValid = true;
    // The stored counts already include the channel offsets; adding them again would shift them.
    params.ChannelOffsets = {0, 0, 0, 0};

    list.SetEnabled(true);
    for (const TMesswert& row : rows)
        list.Add(SampleFromRaw(row, params));
    list.SetEnabled(false);
    list.SetLowerBound(messung.UnterGrenze);
    // A range stored beyond the rows (a damaged or hand-edited file) must not let an evaluation
    // read past the list's end.
    list.SetUpperBound(std::min(messung.OberGrenze, list.Count() - 1));
}

int32_t MissingRows(const TMessung& messung, size_t rowCount)
{
    const int64_t expected = int64_t(messung.OberGrenze) + 1;
    return expected > int64_t(rowCount) ? static_cast<int32_t>(expected - int64_t(rowCount)) : 0;
}

std::string MissingRowsMessage(const TMessung& messung, size_t rowCount)
{
    return "Der Messung " + std::to_string(messung.ID) + " fehlen Messwerte: gespeichert sind " +
           std::to_string(rowCount) + " von " + std::to_string(int64_t(messung.OberGrenze) + 1) +
           ". Die Datei ist vermutlich beschädigt.";
}

void LoadMeasurement(TDatabase& db, const TMessung& messung, TDataList& list)
{
    const std::vector<TMesswert> rows = LoadMesswerte(db, messung.ID);
    if (MissingRows(messung, rows.size()) > 0)
        ModuleLogger().LogError(MissingRowsMessage(messung, rows.size()));
    FillDataList(list, messung, rows);
}

} // namespace ostiv
