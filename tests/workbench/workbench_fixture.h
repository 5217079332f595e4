#pragma once

// Database files for the workbench tests, made by the store as the station and the launcher make
// them: the template copied, patients inserted, measurements saved with their raw rows in one
// transaction.

#include "store/store.h"
#include "tests/store/store_test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace ostiv::test {

// Raw rows of a person swaying slowly in both directions, every intervalMs, around the zero
// value 2816 of each sensor (a count falls as its load grows).
inline std::vector<TMesswert> SwayRows(int count, int intervalMs = 10, double amplitude = 60)
{
    std::vector<TMesswert> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = i * intervalMs / 1000.0;
        const double x =
            amplitude * std::sin(2 * M_PI * 0.2 * t) + 15 * std::sin(2 * M_PI * 1.1 * t);
        const double y = 0.7 * amplitude * std::cos(2 * M_PI * 0.13 * t) +
                         10 * std::sin(2 * M_PI * 0.45 * t + 1);
        const auto count_of = [](double load) {
            return static_cast<int32_t>(std::lround(2816 - load));
        };
        // Loads: front left/right, rear left/right around 700 counts each.
        rows.push_back({i * intervalMs, count_of(700 - x + y), count_of(700 - x - y),
                        count_of(700 + x + y), count_of(700 + x - y)});
    }
    return rows;
}

inline TPatient MakePatient(const std::string& name, const std::string& vorname,
                            TDateTime born = {1961, 5, 7})
{
    TPatient p;
    p.Name = name;
    p.Vorname = vorname;
    p.Geburtsdatum = born;
    p.Geschlecht = "w";
    p.Groesse = 168;
    p.Gewicht = 61;
    p.Einordnung = "b";
    p.Befunde = "ort oto";
    p.ID = MakePatientId(name, vorname, born);
    return p;
}

inline TMessung MakeMessung(int32_t id, int32_t session, const std::string& programm,
                            const std::string& patient, const std::string& name, TDateTime datum,
                            int rowCount)
{
    TMessung m;
    m.ID = id;
    m.Session = session;
    m.Programm = programm;
    m.Patient = patient;
    m.Gewicht = 72400;
    m.Datum = datum;
    m.Name = name;
    m.Messdauer = 30;
    m.Optisches_Feedback = true;
    m.Zoom = 4;
    m.Aufloesung = 10;
    m.Nullval_lo = m.Nullval_ro = m.Nullval_lu = m.Nullval_ru = 2816;
    m.UnterGrenze = 0;
    m.OberGrenze = rowCount - 1;
    return m;
}

// Saves the measurement with SwayRows(rowCount) as the station does.
inline void SaveSway(TDatabase& db, const TMessung& m, int rowCount)
{
    SaveMeasurement(db, m, SwayRows(rowCount, m.Aufloesung > 0 ? m.Aufloesung : 10), 0);
}

} // namespace ostiv::test
