#include "measurement_save.h"

#include "data_list.h"
#include "ostiv_error.h"

#include <charconv>
#include <cmath>

namespace ostiv {

namespace {

int32_t RoundHalfEven(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

double ChooseWeight(double estimate, int deviceType, TFieldList& person)
{
    double w = estimate;
    const bool weighs = deviceType == 1 || deviceType == 3;
    for (auto& [column, value] : person) {
        if (column != "Gewicht")
            continue;
        if (w > 0 && weighs) {
            value = std::to_string(RoundHalfEven(w));
        } else if (value.empty()) {
            w = 0;
        } else {
            int32_t stored = 0;
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, stored);
            if (ec != std::errc() || ptr != end)
                throw TOstivError("'" + value + "' ist kein gültiger Integerwert.");
            w = stored;
        }
    }
    return w;
}

TMessung SaveRecording(TDatabase& db, const TDataList& list, const TSaveContext& c,
                       TFieldList& person, const TDateTime& now)
{
    const double w = ChooseWeight(c.WeightEstimate, c.DeviceType, person);

    TMessung m;
    m.ID = NewId(now); // or the next free number, taken when the row is written
    m.Session = c.Session;
    m.Programm = c.Program;
    m.Patient = c.PatientId;
    m.Gewicht = RoundHalfEven(w * 1000.0);
    m.Datum = now;
    m.Name = c.Name;
    m.Bemerkungen = c.Annotations;
    m.Messdauer = c.Duration;
    m.Optisches_Feedback = c.OpticalFeedback;
    m.Zoom = c.Zoom;
    m.Aufloesung = c.Resolution;
    m.Nullval_lo = c.ZeroValues[0];
    m.Nullval_ro = c.ZeroValues[1];
    m.Nullval_lu = c.ZeroValues[2];
    m.Nullval_ru = c.ZeroValues[3];
    m.Deviation_X = c.DeviationX;
    m.Deviation_Y = c.DeviationY;
    m.UnterGrenze = 0;
    m.OberGrenze = list.Count() - 1;
    m.ZusatzDaten = c.AdditionalData;

    std::vector<TMesswert> rows;
    rows.reserve(list.Samples().size());
    for (const PlatformSample& s : list.Samples())
        rows.push_back({s.Timestamp, s.Sensor_lo, s.Sensor_lu, s.Sensor_ro, s.Sensor_ru});

    return SaveNewMeasurement(db, m, rows, w > 0 ? RoundHalfEven(w) : 0);
}

} // namespace ostiv
