#include "workbench/model/evaluation.h"

#include "analysis/analysis_report.h"
#include "render/number_format.h"
#include "store/logger.h"
#include "store/measurement_list.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "workbench/model/plugin_host.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <unordered_map>

namespace ostiv {

namespace {

std::string Fixed2(double value, const std::string& separator)
{
    return FormatFixedHalfAway(value, 2, 2, QString::fromStdString(separator)).toStdString();
}

// Key of a run in the tree: its number together with its patient, because older files reuse
// run numbers across patients.
std::string SessionKey(int32_t session, const std::string& patient)
{
    return std::to_string(session) + '\x1f' + patient;
}

} // namespace

TEvaluationModel::TEvaluationModel(TDatabase& db, TPluginHost* plugins, const TLogger& logger)
    : m_db(db), m_plugins(plugins), m_logger(logger), m_replayList(TDataList::KeepTimestamps()),
      m_pluginList(TDataList::KeepTimestamps()), m_separator(SystemDecimalSeparator().toStdString())
{
    m_characteristics.fill(kMissing);
}

// --- Text rules ------------------------------------------------------------------------------

std::string TEvaluationModel::DisplayDateTime(const TDateTime& t)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.Day, t.Month, t.Year, t.Hour,
                  t.Minute, t.Second);
    return buf;
}

std::string TEvaluationModel::SamplingRateText(int32_t aufloesung)
{
    // A measurement saved without its interval has no rate to show; dividing by it would fail.
    if (aufloesung <= 0)
        return kMissing;
    return std::to_string(1000 / aufloesung) + " Hz";
}

std::string TEvaluationModel::WeightText(int32_t grams)
{
    if (grams <= 0)
        return kMissing;
    return std::to_string(grams / 1000) + " kg";
}

std::optional<TEvaluationModel::TGauges>
TEvaluationModel::GaugesFrom(const std::array<double, 9>& o)
{
    double s = 0;
    for (int i = 0; i < 8; ++i) // the band above 5 Hz is left out
        s += o[i];
    if (!(s > 0) || !std::isfinite(s))
        return std::nullopt;
    TGauges g;
    for (int i = 0; i < 8; ++i) {
        const double v = o[i] * 100 / s;
        if (!std::isfinite(v))
            return std::nullopt;
        // The default rounding mode: halves to the even neighbour.
        g.bands[i] = static_cast<int>(std::nearbyint(v));
    }
    g.groups = {g.bands[0], g.bands[1] + g.bands[2] + g.bands[3], g.bands[4] + g.bands[5],
                g.bands[6] + g.bands[7]};
    return g;
}

// --- Tree ------------------------------------------------------------------------------------

void TEvaluationModel::ClearTree()
{
    m_selected = -1;
    m_patient = nullptr;
    m_session = nullptr;
    m_measurement = nullptr;
    m_nodes.clear();
    m_patientIndex.clear();
    m_sessionIndex.clear();
    m_measurementIndex.clear();
    m_unassigned = -1;
}

int TEvaluationModel::AddNode(TNode node)
{
    const int index = static_cast<int>(m_nodes.size());
    if (node.parent >= 0)
        m_nodes[node.parent].children.push_back(index);
    m_nodes.push_back(std::move(node));
    return index;
}

int TEvaluationModel::UnassignedNode()
{
    if (m_unassigned < 0) {
        TNode node;
        node.level = Level::Patient;
        node.text = kUnassigned;
        m_unassigned = AddNode(std::move(node));
    }
    return m_unassigned;
}

void TEvaluationModel::BuildTree()
{
    ClearTree();
    try {
        for (TPatient& p : ListPatients(m_db)) {
            // A value that cannot be read shows as "--"; the log says where it is.
            for (const std::string& message : p.Unreadable.Messages())
                m_logger.LogWarning(message);
            TNode node;
            node.level = Level::Patient;
            node.text = p.Name + ", " + p.Vorname;
            const std::string id = p.ID;
            node.patient = std::move(p);
            const int index = AddNode(std::move(node));
            m_patientIndex.emplace(id, index); // the first patient of an ID wins
        }
        std::vector<char> labelled;
        for (const TSessionRow& row : ListSessions(m_db)) {
            const std::string key = SessionKey(row.Session.Session, row.Patient);
            if (m_sessionIndex.count(key) != 0)
                continue; // one node per run, even if its rows name two programs
            const auto patient = m_patientIndex.find(row.Patient);
            TNode node;
            node.level = Level::Session;
            node.text = row.Session.Programm;
            // A run whose patient row is gone must not appear under someone else's name.
            node.parent = patient != m_patientIndex.end() ? patient->second : UnassignedNode();
            node.session = row.Session;
            node.sessionPatient = row.Patient;
            node.sessionStoredPatient = row.StoredPatient;
            m_sessionIndex.emplace(key, AddNode(std::move(node)));
        }
        labelled.assign(m_nodes.size(), 0);
        for (TMessung& row : ListMessungen(m_db)) {
            const TMessung& m = row;
            const bool datumReadable = m.Unreadable.Readable("Datum");
            const std::string key = SessionKey(m.Session, m.Patient);
            auto run = m_sessionIndex.find(key);
            if (run == m_sessionIndex.end()) {
                // Written between the two queries by a station running at the same time.
                const auto patient = m_patientIndex.find(m.Patient);
                TNode node;
                node.level = Level::Session;
                node.text = m.Programm;
                node.parent = patient != m_patientIndex.end() ? patient->second : UnassignedNode();
                node.session = {m.Session, m.Programm};
                node.sessionPatient = m.Patient;
                node.sessionStoredPatient = m.StoredPatient;
                run = m_sessionIndex.emplace(key, AddNode(std::move(node))).first;
                labelled.resize(m_nodes.size(), 0);
            }
            for (const std::string& message : m.Unreadable.Messages())
                m_logger.LogWarning(message + " (Teilmessung \"" + m.Name + "\")");
            const int runIndex = run->second;
            // Rows come in date order, so a run is labelled with its first readable date.
            if (!labelled[runIndex] && datumReadable) {
                m_nodes[runIndex].text += " [" + DisplayDateTime(m.Datum) + "]";
                labelled[runIndex] = 1;
            }
            TNode node;
            node.level = Level::Measurement;
            node.text = m.Name;
            node.parent = runIndex;
            node.messung = std::move(row);
            node.datumReadable = datumReadable;
            const int32_t id = node.messung.ID;
            m_measurementIndex.emplace(id, AddNode(std::move(node)));
            labelled.push_back(0);
        }
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i].level == Level::Session && !labelled[i])
                m_nodes[i].text += std::string(" [") + kMissing + "]";
    } catch (...) {
        ClearTree();
        throw;
    }
}

void TEvaluationModel::LoadTree()
{
    BuildTree();
    const std::vector<int> roots = Roots();
    Select(roots.empty() ? -1 : roots.front());
}

void TEvaluationModel::Reload()
{
    // What was selected, by its records' keys: node indices change with every load.
    const int old = m_selected;
    std::string patientId, sessionPatient;
    int32_t session = 0, measurement = 0;
    Level level = Level::Patient;
    bool unassigned = false;
    if (old >= 0) {
        const TNode& n = m_nodes[old];
        level = n.level;
        unassigned = old == m_unassigned;
        if (n.patient)
            patientId = n.patient->ID;
        session = n.session.Session;
        sessionPatient = n.sessionPatient;
        measurement = n.messung.ID;
    }
    BuildTree();
    int target = -1;
    if (old >= 0) {
        switch (level) {
        case Level::Patient:
            target = unassigned ? m_unassigned : FindPatient(patientId);
            break;
        case Level::Session:
            target = FindSession(session, sessionPatient);
            break;
        case Level::Measurement:
            target = FindMeasurement(measurement);
            break;
        }
    }
    if (target < 0) {
        const std::vector<int> roots = Roots();
        target = roots.empty() ? -1 : roots.front();
    }
    Select(target);
}

std::vector<int> TEvaluationModel::Roots() const
{
    std::vector<int> roots;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].parent < 0)
            roots.push_back(static_cast<int>(i));
    return roots;
}

int TEvaluationModel::FindPatient(const std::string& id) const
{
    const auto it = m_patientIndex.find(id);
    return it == m_patientIndex.end() ? -1 : it->second;
}

int TEvaluationModel::FindSession(int32_t session, const std::string& patient) const
{
    const auto it = m_sessionIndex.find(SessionKey(session, patient));
    return it == m_sessionIndex.end() ? -1 : it->second;
}

int TEvaluationModel::FindMeasurement(int32_t id) const
{
    const auto it = m_measurementIndex.find(id);
    return it == m_measurementIndex.end() ? -1 : it->second;
}

// --- Selection -------------------------------------------------------------------------------

void TEvaluationModel::Select(int node)
{
    if (node < -1 || node >= static_cast<int>(m_nodes.size()))
        throw TOstivError("Unbekannter Knoten im Baum: " + std::to_string(node));
    m_selected = node;
    if (node < 0)
        return; // with no node the tabs keep what they show
    const TNode& n = m_nodes[node];
    m_patient = nullptr;
    m_session = nullptr;
    m_measurement = nullptr;
    m_measurementDatumReadable = true;
    switch (n.level) {
    case Level::Patient:
        m_patient = n.patient ? &*n.patient : nullptr;
        break;
    case Level::Session: {
        const TNode& p = m_nodes[n.parent];
        m_patient = p.patient ? &*p.patient : nullptr;
        m_session = &n.session;
        break;
    }
    case Level::Measurement: {
        const TNode& r = m_nodes[n.parent];
        const TNode& p = m_nodes[r.parent];
        m_patient = p.patient ? &*p.patient : nullptr;
        m_session = &r.session;
        m_measurement = &n.messung;
        m_measurementDatumReadable = n.datumReadable;
        break;
    }
    }
    const std::string blocker = m_measurement ? EvaluationBlocker(*m_measurement) : std::string();
    if (m_measurement != nullptr && blocker.empty()) {
        try {
            LoadSamples(m_replayList, *m_measurement, false);
        } catch (const TOstivError& e) {
            // Rows that cannot be read (an empty value) give no numbers, neither their own nor
            // those of the measurement shown before: "--" everywhere, and why.
            m_replayList.Clear();
            FillGeneralTexts();
            ShowCharacteristics();
            m_gauges = TGauges{};
            m_gauges.bandGiven.fill(false);
            m_gauges.groupGiven.fill(false);
            m_rangeNotes = {e.what()};
            throw;
        }
    } else {
        // A measurement without readable zero values shows its stored data, and "--"
        // where numbers would be made up.
        m_replayList.Clear();
        if (!blocker.empty())
            m_logger.LogError("Die Teilmessung \"" + m_measurement->Name +
                              "\" kann nicht ausgewertet werden: " + blocker);
    }
    FillGeneralTexts();
    ShowCharacteristics();
    ShowBandShares();
    NotifyPlugins();
}

void TEvaluationModel::LoadSamples(TDataList& list, const TMessung& messung, bool ordered)
{
    list.Clear();
    FillDataList(list, messung,
                 ordered ? LoadMesswerteByTime(m_db, messung.ID) : LoadMesswerte(m_db, messung.ID));
}

int TEvaluationModel::RunNodeOfSelection() const
{
    if (m_selected < 0)
        return -1;
    const TNode& n = m_nodes[m_selected];
    switch (n.level) {
    case Level::Session:
        return m_selected;
    case Level::Measurement:
        return n.parent;
    case Level::Patient:
        break;
    }
    return -1;
}

bool TEvaluationModel::LoadPluginList(const std::string& name)
{
    const int run = RunNodeOfSelection();
    if (run < 0)
        return false;
    const TNode* found = nullptr;
    for (const int child : m_nodes[run].children)
        if (m_nodes[child].text == name)
            found = &m_nodes[child];
    if (found == nullptr)
        return false;
    LoadSamples(m_pluginList, found->messung, false);
    m_pluginMeasurement = found->messung;
    m_pluginDatumReadable = found->datumReadable;
    return true;
}

int TEvaluationModel::PatientNodeOf(int node) const
{
    while (node >= 0 && m_nodes[static_cast<size_t>(node)].level != Level::Patient)
        node = m_nodes[static_cast<size_t>(node)].parent;
    return node;
}

std::vector<TEvaluationModel::TRunInfo> TEvaluationModel::PatientRuns() const
{
    std::vector<TRunInfo> runs;
    const int patient = PatientNodeOf(m_selected);
    if (patient < 0)
        return runs;
    for (const int run : m_nodes[static_cast<size_t>(patient)].children) {
        const TNode& r = m_nodes[static_cast<size_t>(run)];
        TRunInfo info;
        info.session = r.session.Session;
        info.programm = r.session.Programm;
        for (const int child : r.children) {
            const TNode& m = m_nodes[static_cast<size_t>(child)];
            if (info.ids.empty()) {
                info.first = m.messung.Datum;
                info.firstReadable = m.datumReadable;
            }
            info.names.push_back(m.text);
            info.ids.push_back(m.messung.ID);
        }
        runs.push_back(std::move(info));
    }
    return runs;
}

TEvaluationModel::LoadOutcome TEvaluationModel::LoadPluginMeasurement(int32_t id)
{
    const int node = FindMeasurement(id);
    if (node < 0)
        return LoadOutcome::Unknown;
    if (PatientNodeOf(node) != PatientNodeOf(m_selected))
        return LoadOutcome::OtherPatient;
    const TNode& found = m_nodes[static_cast<size_t>(node)];
    LoadSamples(m_pluginList, found.messung, false);
    m_pluginMeasurement = found.messung;
    m_pluginDatumReadable = found.datumReadable;
    return LoadOutcome::Loaded;
}

std::optional<std::vector<std::string>> TEvaluationModel::Tests() const
{
    const int run = RunNodeOfSelection();
    if (run < 0)
        return std::nullopt;
    std::vector<std::string> names;
    for (const int child : m_nodes[run].children)
        names.push_back(m_nodes[child].text);
    return names;
}

// --- Tabs ------------------------------------------------------------------------------------

void TEvaluationModel::FillGeneralTexts()
{
    TGeneralTexts& t = m_general;
    const auto orMissing = [](const auto* record, auto&& text) -> std::string {
        return record != nullptr ? text(*record) : std::string(kMissing);
    };
    t.name = orMissing(m_patient, [](const TPatient& p) { return p.Name; });
    t.vorname = orMissing(m_patient, [](const TPatient& p) { return p.Vorname; });
    t.session = orMissing(m_session, [](const TSession& s) { return std::to_string(s.Session); });
    t.programm = orMissing(m_session, [](const TSession& s) { return s.Programm; });
    const TMessung* m = m_measurement;
    t.bezeichnung = orMissing(m, [](const TMessung& r) { return r.Name; });
    t.datum = orMissing(m, [&](const TMessung& r) {
        return m_measurementDatumReadable ? DisplayDateTime(r.Datum) : std::string(kMissing);
    });
    // A stored value that could not be read shows as "--", never as the stand-in the record holds.
    const auto readable = [](const TMessung& r, const char* column, auto&& text) -> std::string {
        return r.Unreadable.Readable(column) ? text() : std::string(kMissing);
    };
    t.messdauer = orMissing(m, [&](const TMessung& r) {
        return readable(r, "Messdauer", [&] { return std::to_string(r.Messdauer) + " Sekunden"; });
    });
    t.feedback = orMissing(m, [&](const TMessung& r) {
        return readable(r, "Optisches_Feedback",
                        [&] { return std::string(r.Optisches_Feedback ? "Ja" : "Nein"); });
    });
    t.zoom = orMissing(m, [&](const TMessung& r) {
        return readable(r, "Zoom", [&] { return std::to_string(r.Zoom); });
    });
    t.abtastfrequenz = orMissing(m, [&](const TMessung& r) {
        return readable(r, "Aufloesung", [&] { return SamplingRateText(r.Aufloesung); });
    });
    t.gewicht = orMissing(m, [&](const TMessung& r) {
        return readable(r, "Gewicht", [&] { return WeightText(r.Gewicht); });
    });
    t.bemerkungen = orMissing(m, [](const TMessung& r) { return r.Bemerkungen; });
}

void TEvaluationModel::ShowCharacteristics()
{
    m_characteristics.fill(kMissing);
    // Without rows there is nothing to characterise; 0.00 would read as a perfect stance.
    if (m_measurement == nullptr || m_replayList.EvaluatedRange().Count == 0)
        return;
    // Nor with a broken time base: every speed would be made up (the note says why).
    if (!m_replayList.TimestampFault().empty())
        return;
    const TDataList& l = m_replayList;
    const auto put = [&](int i, auto&& value, const char* unit) {
        try {
            m_characteristics[i] = Fixed2(value(), m_separator) + unit;
        } catch (const std::exception& e) {
            m_logger.LogError(e.what());
        }
    };
    put(
        0, [&] { return l.AverageRadius(); }, " mm");
    put(
        1, [&] { return l.SwayDirection(); }, "°");
    put(
        2, [&] { return l.AverageDeviation(); }, " mm");
    put(
        3, [&] { return l.AverageSpeed(); }, " mm/s");
    put(
        4, [&] { return l.SweptArea(); }, " cm²");
}

void TEvaluationModel::ShowBandShares()
{
    m_rangeNotes.clear();
    if (m_measurement == nullptr)
        return;
    const std::string fault = m_replayList.TimestampFault();
    if (!fault.empty()) {
        m_gauges = TGauges{};
        m_gauges.bandGiven.fill(false);
        m_gauges.groupGiven.fill(false);
        m_rangeNotes = {fault};
        return;
    }
    try {
        if (const auto g = GaugesFrom(m_replayList.BandIntensities())) {
            m_gauges = *g;
            // A band without a spectral line reads 0 only because the range is too short.
            const std::array<int, 9> lines = m_replayList.BandLineCounts();
            constexpr int kGroupOf[8] = {0, 1, 1, 1, 2, 2, 3, 3};
            for (int j = 0; j < 8; ++j) {
                if (lines[size_t(j)] > 0)
                    continue;
                m_gauges.bands[size_t(j)] = 0;
                m_gauges.bandGiven[size_t(j)] = false;
                m_gauges.groups[size_t(kGroupOf[j])] = 0;
                m_gauges.groupGiven[size_t(kGroupOf[j])] = false;
            }
            m_rangeNotes = AnalysisNotes(m_replayList);
        }
    } catch (const std::exception&) {
        // No bands for this range: the gauges keep what they showed.
    }
}

std::pair<bool, bool> TEvaluationModel::RangeTicks() const
{
    if (m_measurement == nullptr)
        return {false, false};
    const TDataList& l = m_replayList;
    return {l.LowerBound() != 0, l.UpperBound() + 1 != l.Count()};
}

std::pair<std::string, std::string> TEvaluationModel::PluginArguments() const
{
    std::string programm = TPluginHost::kNothing, name = TPluginHost::kNothing;
    if (m_session != nullptr)
        programm = m_session->Programm;
    if (m_measurement != nullptr)
        name = m_measurement->Name;
    return {programm, name};
}

void TEvaluationModel::NotifyPlugins()
{
    // A manager that failed at start-up was reported then; telling it of every selection would
    // only repeat that error in a box per click.
    if (m_plugins == nullptr || !m_plugins->Ready())
        return;
    const auto [programm, name] = PluginArguments();
    m_plugins->CreateSummary(programm, name);
    m_plugins->InitVisualisation(programm, name);
}

// --- Deletion --------------------------------------------------------------------------------

TEvaluationModel::DeleteOutcome TEvaluationModel::DeleteSelected(IMessageBox& boxes)
{
    if (m_selected < 0)
        return DeleteOutcome::NotApplicable;
    const TNode& n = m_nodes[m_selected];
    const bool patient = n.level == Level::Patient && n.patient.has_value();
    const bool run = n.level == Level::Session;
    if (!patient && !run)
        return DeleteOutcome::NotApplicable;
    if (!boxes.Question(kQuestionCaption,
                        patient ? kDeletePatientQuestion : kDeleteSessionQuestion))
        return DeleteOutcome::Declined;
    try {
        if (patient) {
            TTransaction transaction(m_db);
            // The key as the file holds it: rows written on Windows keep their own bytes.
            const TPatient& p = *n.patient;
            const std::optional<std::string> stored =
                FindStoredPatientId(m_db, p.StoredID.empty() ? p.ID : p.StoredID);
            if (!stored)
                throw TOstivError("Der Patient \"" + p.ID + "\" existiert nicht mehr.");
            TStatement del(m_db, "DELETE FROM Patienten WHERE ID = CAST(? AS TEXT)");
            del.BindBytes(1, *stored).Execute();
            // Only this patient's runs: rows of patients that are missing already belong to
            // nobody here and stay under "Ohne Zuordnung" until deleted themselves.
            TStatement runs(m_db, "DELETE FROM Messungen WHERE Patient = CAST(? AS TEXT)");
            runs.BindBytes(1, *stored).Execute();
            m_db.Execute("DELETE FROM Messwerte WHERE Messung NOT IN (SELECT ID FROM Messungen)");
            transaction.Commit();
        } else {
            // By number and patient: older files reuse run numbers across patients.
            DeleteSession(m_db, n.session.Session,
                          n.sessionStoredPatient.empty() ? n.sessionPatient
                                                         : n.sessionStoredPatient);
        }
    } catch (const std::exception& e) {
        m_logger.LogError(e.what());
        boxes.Error(kErrorCaption, e.what());
        return DeleteOutcome::Failed;
    }
    // The rows are gone for good: a plug-in that fails on the new selection (or a database
    // that fails on the reload) is shown like any selection error and does not undo the answer.
    try {
        LoadTree();
    } catch (const std::exception& e) {
        m_logger.LogError(e.what());
        boxes.Error(kErrorCaption, e.what());
    }
    return DeleteOutcome::Deleted;
}

} // namespace ostiv
