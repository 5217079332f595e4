#include "station/measurement_save.h"

#include "analysis/data_list.h"
#include "station/acquisition.h"
#include "store/ostiv_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostiv {

namespace {

int32_t RoundHalfEven(double v)
{
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

double ChooseWeight(double estimate, int deviceType, TFieldList& person, bool updatePerson)
{
    double w = estimate;
    const bool weighs = deviceType == 1 || deviceType == 3;
    for (auto& [column, value] : person) {
        if (column != "Gewicht")
            continue;
        if (w > 0 && weighs) {
            if (updatePerson)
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

bool WeightDisagrees(double measuredKg, double storedKg)
{
    if (storedKg <= 0 || measuredKg <= 0)
        return false;
    const double allowed =
        std::max(TAcquisition::kShortfallKg, TAcquisition::kShortfallShare * storedKg);
    return std::abs(measuredKg - storedKg) > allowed;
}

namespace {

// The lost share in per cent with one decimal and a decimal comma, as the operator reads it.
std::string LostPercent(int64_t lost, int64_t recorded)
{
    const int64_t tenths = std::llround(1000.0 * double(lost) / double(lost + recorded));
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " %";
}

bool TooManyLost(int64_t lost, int64_t recorded)
{
    return lost > 0 && recorded >= 0 && double(lost) > kMaxLostShare * double(lost + recorded);
}

} // namespace

std::string LostFramesNote(int64_t lost, int64_t recorded)
{
    if (!TooManyLost(lost, recorded))
        return {};
    return "Bei dieser Messung sind " + LostPercent(lost, recorded) + " der Messwerte (" +
           std::to_string(lost) + " von " + std::to_string(lost + recorded) +
           ") verloren gegangen, meist durch Störungen auf der Leitung zur Messplattform.";
}

std::string LostFramesMark(int64_t lost, int64_t recorded)
{
    if (!TooManyLost(lost, recorded))
        return {};
    return "[" + LostPercent(lost, recorded) + " der Messwerte verloren]";
}

std::string ImplausibleLoad(const TDataList& list, const std::array<int32_t, 4>& zero,
                            int deviceType)
{
    if (!(deviceType == 1 || deviceType == 3) || list.Count() == 0)
        return {};
    const int64_t zeroSum = int64_t(zero[0]) + zero[1] + zero[2] + zero[3];
    if (zeroSum <= 0)
        return {};
    const int32_t from = std::max(0, list.LowerBound());
    const int32_t to = std::min(list.Count() - 1, list.UpperBound());
    int64_t light = 0;
    int64_t all = 0;
    for (int32_t i = from; i <= to; ++i) {
        const PlatformSample& s = list.Samples()[size_t(i)];
        const int64_t counts = int64_t(s.Sensor_lo) + s.Sensor_ro + s.Sensor_lu + s.Sensor_ru;
        const double kg = double(zeroSum - counts) / TAcquisition::kCountsPerKg;
        ++all;
        if (kg < kImplausibleKg)
            ++light;
    }
    if (all == 0 || 2 * light <= all)
        return {};
    const long share = std::lround(100.0 * double(light) / double(all));
    return "Die Messung zeigt bei " + std::to_string(share) + " % der Messwerte weniger als " +
           std::to_string(static_cast<int>(kImplausibleKg)) +
           " kg auf der Platte: es stand wohl niemand darauf, oder die Kalibrierung wurde mit "
           "belasteter Platte gemessen.";
}

TMessung SaveRecording(TDatabase& db, const TDataList& list, const TSaveContext& c,
                       TFieldList& person, const TDateTime& now)
{
    const double w = ChooseWeight(c.WeightEstimate, c.DeviceType, person, !c.KeepStoredWeight);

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

    return SaveNewMeasurement(db, m, rows, w > 0 && !c.KeepStoredWeight ? RoundHalfEven(w) : 0);
}

} // namespace ostiv
