#include "workbench/model/csv_export.h"

#include "store/csv_writer.h"
#include "store/logger.h"
#include "store/measurement_list.h"
#include "store/ostiv_error.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>

namespace ostiv {

namespace {

using TNode = TEvaluationModel::TNode;
using Level = TEvaluationModel::Level;

// "dd.mm.yyyy".
std::string DateText(const TDateTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.Day, t.Month, t.Year);
    return buf;
}

// The birth date as "dd.mm.yyyy"; empty when the stored one cannot be read.
std::string BirthDate(const TPatient& p)
{
    return p.Unreadable.Readable("Geburtsdatum") ? DateText(p.Geburtsdatum) : std::string();
}

// A whole number, or an empty cell where the stored value cannot be read (a spreadsheet and a
// statistics program read that as missing, never as 0).
void WholeOrEmpty(TCsvWriter& out, const TRowDamage& damage, const char* column, int64_t value)
{
    if (damage.Readable(column))
        out.Integer(value);
    else
        out.Text("");
}

// The nodes in tree order: patients by name, under each its runs and their measurements by date.
std::vector<int> TreeOrder(const TEvaluationModel& model)
{
    const auto& nodes = model.Nodes();
    std::vector<int> order;
    order.reserve(nodes.size());
    std::function<void(int)> walk = [&](int i) {
        order.push_back(i);
        for (const int c : nodes[static_cast<size_t>(i)].children)
            walk(c);
    };
    for (const int r : model.Roots())
        walk(r);
    return order;
}

bool IsSelected(const std::vector<bool>& selected, int node)
{
    return node >= 0 && static_cast<size_t>(node) < selected.size() &&
           selected[static_cast<size_t>(node)];
}

// What one line of Messungen.csv needs, copied before the export starts: the view lets other
// commands run between measurements, and one of them may rebuild the tree.
struct TMeasurementRow
{
    TMessung messung;
    std::optional<TPatient> patient;
    bool datumReadable = true;
};

} // namespace

TCsvExport::TCsvExport(const TEvaluationModel& model, TDatabase& db, char decimalSeparator)
    : m_model(model), m_db(db), m_decimal(decimalSeparator)
{
}

std::string TCsvExport::CourseFileName(int32_t id)
{
    return "Messwerte_" + std::to_string(id) + ".csv";
}

std::vector<bool> TCsvExport::WidenSelection(const std::vector<TNode>& nodes,
                                             std::vector<bool> selected)
{
    selected.resize(nodes.size(), false);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!selected[i])
            continue;
        const TNode& n = nodes[i];
        if (n.level == Level::Session && n.parent >= 0) {
            selected[static_cast<size_t>(n.parent)] = true;
        } else if (n.level == Level::Measurement && n.parent >= 0) {
            selected[static_cast<size_t>(n.parent)] = true;
            const int patient = nodes[static_cast<size_t>(n.parent)].parent;
            if (patient >= 0)
                selected[static_cast<size_t>(patient)] = true;
        }
    }
    return selected;
}

std::vector<std::filesystem::path> TCsvExport::Run(const TOptions& options,
                                                   const std::vector<bool>& selected,
                                                   const TProgress& progress)
{
    const auto report = [&](const std::string& label, int percent) {
        if (progress)
            progress(label, percent);
    };
    const std::filesystem::path folder(options.folder);
    std::vector<std::filesystem::path> written;

    // Everything the files need, taken from the tree before the first file is touched.
    const auto& nodes = m_model.Nodes();
    const std::vector<int> order = TreeOrder(m_model);
    const std::vector<bool> widened = WidenSelection(nodes, selected);
    const int nodeCount = static_cast<int>(order.size());
    std::vector<TPatient> patients;
    std::vector<std::pair<int, TMeasurementRow>> measurements; // tree position k, row
    for (int k = 0; k < nodeCount; ++k) {
        const int i = order[static_cast<size_t>(k)];
        const TNode& n = nodes[static_cast<size_t>(i)];
        if (n.level == Level::Patient) {
            // The node of runs without a patient row has no record to write.
            if (n.patient && (!options.selectedOnly || IsSelected(widened, i)))
                patients.push_back(*n.patient);
        } else if (n.level == Level::Measurement) {
            if (options.selectedOnly && !IsSelected(selected, i) && !IsSelected(selected, n.parent))
                continue;
            TMeasurementRow row{n.messung, std::nullopt, n.datumReadable};
            const int run = n.parent;
            const int patient = run >= 0 ? nodes[static_cast<size_t>(run)].parent : -1;
            if (patient >= 0)
                row.patient = nodes[static_cast<size_t>(patient)].patient;
            measurements.emplace_back(k, std::move(row));
        }
    }

    if (options.patients) {
        report(kPatientsLabel, 0);
        TCsvWriter out(folder / "Patienten.csv", m_decimal);
        out.Raw(kPatientsHeader).EndLine();
        for (const TPatient& p : patients) {
            out.Text(p.Name).Text(p.Vorname).Text(BirthDate(p)).Text(p.Geschlecht);
            WholeOrEmpty(out, p.Unreadable, "Groesse", p.Groesse);
            WholeOrEmpty(out, p.Unreadable, "Gewicht", p.Gewicht);
            out.Text(p.Einordnung).Text(p.Befunde).Text(p.Bemerkungen).EndLine();
        }
        out.Close();
        written.push_back(out.Path());
    }

    if (options.measurements) {
        report(kMeasurementsLabel, 0);
        TDataList list(TDataList::KeepTimestamps());
        TCsvWriter out(folder / "Messungen.csv", m_decimal);
        out.Raw(kMeasurementsHeader).EndLine();
        for (const auto& [k, row] : measurements) {
            const TMessung& m = row.messung;
            std::array<double, 9> o{};
            double characteristics[6] = {};
            // A measurement whose zero values cannot be read keeps its line, with its
            // stored data and empty cells where numbers would be made up.
            const std::string blocker = EvaluationBlocker(m);
            if (!blocker.empty()) {
                ModuleLogger().LogError("Die Teilmessung \"" + m.Name + "\" (" +
                                        std::to_string(m.ID) +
                                        ") kann nicht ausgewertet werden: " + blocker);
                list.Clear();
            } else {
                try {
                    // The raw rows in time-stamp order, as the evaluation window loads them.
                    list.Clear();
                    FillDataList(list, m, LoadMesswerteByTime(m_db, m.ID));
                    o = list.BandIntensities();
                    characteristics[0] = list.AverageRadius();
                    characteristics[1] = list.SwayDirection();
                    characteristics[2] = list.AverageDeviation();
                    characteristics[3] = list.AverageSpeed();
                    characteristics[4] = list.SweptArea();
                    characteristics[5] = list.PathLength();
                } catch (const std::exception& e) {
                    throw TOstivError("Die Teilmessung \"" + m.Name + "\" (" +
                                      std::to_string(m.ID) +
                                      ") kann nicht ausgewertet werden: " + e.what());
                }
            }
            double s = 0;
            for (int b = 0; b < 8; ++b)
                s += o[static_cast<size_t>(b)];
            if (s == 0)
                s = 1;

            static const TPatient kNoPatient;
            const TPatient& p = row.patient ? *row.patient : kNoPatient;
            out.Integer(m.ID).Integer(m.Session);
            out.Text(p.Name).Text(p.Vorname);
            out.Text(row.patient ? BirthDate(p) : std::string());
            out.Text(p.Geschlecht);
            WholeOrEmpty(out, p.Unreadable, "Groesse", p.Groesse);
            out.Text(p.Einordnung).Text(p.Befunde);
            out.Text(m.Programm);
            WholeOrEmpty(out, m.Unreadable, "Gewicht", m.Gewicht / 1000);
            out.Text(row.datumReadable ? TEvaluationModel::DisplayDateTime(m.Datum)
                                       : std::string());
            out.Text(m.Name).Text(m.Bemerkungen);
            WholeOrEmpty(out, m.Unreadable, "Messdauer", m.Messdauer);
            out.Text(!m.Unreadable.Readable("Optisches_Feedback") ? ""
                     : m.Optisches_Feedback                       ? "JA"
                                                                  : "NEIN");
            WholeOrEmpty(out, m.Unreadable, "Zoom", m.Zoom);
            for (const double c : characteristics) {
                if (blocker.empty())
                    out.Number(c, 2);
                else
                    out.Text("");
            }
            for (const double band : o) {
                if (blocker.empty())
                    out.Number(band / s, 4);
                else
                    out.Text("");
            }
            out.EndLine();

            if (options.rawCourse && blocker.empty()) {
                TCsvWriter course(folder / CourseFileName(m.ID), m_decimal);
                course.Raw(kCourseHeader).EndLine();
                const auto& samples = list.Samples();
                const int32_t upper = std::min(list.UpperBound(), list.Count() - 1);
                for (int32_t i = std::max(list.LowerBound(), 0); i <= upper; ++i) {
                    const PlatformSample& sample = samples[static_cast<size_t>(i)];
                    course.Integer(sample.Timestamp);
                    course.Number(sample.X_mm, 2).Number(sample.Y_mm, 2).Number(sample.R_mm, 2);
                    course.EndLine();
                }
                course.Close();
                written.push_back(course.Path());
            }
            report({}, nodeCount > 0 ? (k + 1) * 100 / nodeCount : 100);
        }
        out.Close();
        written.insert(written.begin() + (options.patients ? 1 : 0), out.Path());
    }
    return written;
}

} // namespace ostiv
