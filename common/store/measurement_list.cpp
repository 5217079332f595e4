#include "measurement_list.h"

#include "sensor_conversion.h"

#include <algorithm>

namespace ostiv {

TDataList::ResolutionSource StoredResolution()
{
    return [] { return int32_t{0}; };
}

void FillDataList(TDataList& list, const TMessung& messung, const std::vector<TMesswert>& rows)
{
    TConversionParams params;
    params.ZeroValues = {messung.Nullval_lo, messung.Nullval_ro, messung.Nullval_lu,
                         messung.Nullval_ru};
    params.ZeroValuesValid = true;
    // The stored counts already include the channel offsets; adding them again would shift them.
    params.ChannelOffsets = {0, 0, 0, 0};

    list.SetEnabled(true);
    for (const TMesswert& row : rows) {
        PlatformSample sample;
        sample.Timestamp = row.Zeitstempel;
        sample.Sensor_lo = row.Sensor_lo;
        sample.Sensor_lu = row.Sensor_lu;
        sample.Sensor_ro = row.Sensor_ro;
        sample.Sensor_ru = row.Sensor_ru;
        ComputeSample(sample, params);
        list.Add(sample);
    }
    list.SetEnabled(false);
    list.SetLowerBound(messung.UnterGrenze);
    // A range stored beyond the rows (a damaged or hand-edited file) must not let an evaluation
    // read past the list's end.
    list.SetUpperBound(std::min(messung.OberGrenze, list.Count() - 1));
}

void LoadMeasurement(TDatabase& db, const TMessung& messung, TDataList& list)
{
    FillDataList(list, messung, LoadMesswerte(db, messung.ID));
}

} // namespace ostiv
