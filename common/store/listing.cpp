#include "store/listing.h"

#include "store/store.h"

#include <cstdio>
#include <ostream>
#include <unordered_map>
#include <vector>

namespace ostiv {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    return out + "\"";
}

namespace {

struct TRun
{
    int32_t session = 0;
    std::string programm;
    std::vector<size_t> measurements; // indexes into the measurement rows, in date order
};

struct TPatientRuns
{
    std::vector<TRun> runs; // in the order of their first measurement
    std::unordered_map<int32_t, size_t> index;
};

} // namespace

int WriteListing(TDatabase& db, std::ostream& out, std::ostream& problems)
{
    const std::vector<TPatient> patients = ListPatients(db);
    const std::vector<std::pair<TMessung, int64_t>> rows = ListMessungenWithCounts(db);

    int unreadable = 0;
    const auto report = [&](const TRowDamage& damage) {
        for (const std::string& message : damage.Messages()) {
            problems << message << "\n";
            ++unreadable;
        }
    };

    // One pass groups the measurements by patient and run; the maps keep it linear.
    std::unordered_map<std::string, TPatientRuns> byPatient;
    std::vector<std::string> patientOrder; // first appearance, for runs without a patient row
    for (size_t i = 0; i < rows.size(); ++i) {
        const TMessung& m = rows[i].first;
        auto [entry, added] = byPatient.try_emplace(m.Patient);
        if (added)
            patientOrder.push_back(m.Patient);
        TPatientRuns& runs = entry->second;
        auto [run, newRun] = runs.index.try_emplace(m.Session, runs.runs.size());
        if (newRun)
            runs.runs.push_back({m.Session, m.Programm, {}});
        runs.runs[run->second].measurements.push_back(i);
    }

    const auto printRuns = [&](const std::string& patient) {
        const auto found = byPatient.find(patient);
        if (found == byPatient.end())
            return;
        for (const TRun& run : found->second.runs) {
            out << "  Sitzung " << run.session << " " << run.programm << "\n";
            for (const size_t i : run.measurements) {
                const auto& [m, count] = rows[i];
                out << "    Messung " << m.ID << " " << DisplayDateTime(m.Datum) << " "
                    << JsonString(m.Name) << " " << count << " Messwerte\n";
                report(m.Unreadable);
            }
        }
    };

    std::unordered_map<std::string, bool> known;
    for (const TPatient& p : patients) {
        known.emplace(p.ID, true);
        const std::string born =
            p.Unreadable.Readable("Geburtsdatum") ? FormatShortDate(p.Geburtsdatum) : "--";
        out << p.ID << " (" << p.Name << ", " << p.Vorname << ", " << born << ")\n";
        report(p.Unreadable);
        printRuns(p.ID);
    }
    // Measurements whose person is gone still hold data; show them rather than hide them.
    for (const std::string& patient : patientOrder) {
        if (!known.emplace(patient, true).second)
            continue;
        out << patient << " (unbekannter Patient)\n";
        printRuns(patient);
    }
    return unreadable;
}

} // namespace ostiv
