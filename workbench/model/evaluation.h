#pragma once

#include "analysis/data_list.h"
#include "store/store.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostiv {

class IMessageBox;
class TLogger;
class TPluginHost;

// The evaluation window without its widgets: the tree of patients, runs ("Messung") and
// measurements ("Teilmessung"), the selection, the sample lists and every text and gauge value
// the tabs show. UI thread only.
class TEvaluationModel
{
public:
    enum class Level
    {
        Patient = 0,
        Session = 1,
        Measurement = 2
    };

    // One tree node; nodes refer to each other by their index in Nodes().
    struct TNode
    {
        Level level = Level::Patient;
        std::string text;
        int parent = -1;
        std::vector<int> children;
        // Level 0: the patient (none for the "Ohne Zuordnung" node).
        std::optional<TPatient> patient;
        // Level 1: the run and the patient ID its rows name (as text, and the bytes stored).
        TSession session;
        std::string sessionPatient;
        std::string sessionStoredPatient;
        // Level 2: the measurement; datumReadable false when its Datum did not parse.
        TMessung messung;
        bool datumReadable = true;
    };

    // The texts of the "Allgemein" tab, "--" where the record is missing.
    struct TGeneralTexts
    {
        std::string name, vorname;                 // " Patient "
        std::string session, programm;             // " Messprogramm "
        std::string bezeichnung, datum, messdauer; // " Messung "
        std::string feedback, zoom, abtastfrequenz, gewicht, bemerkungen;
    };

    // "Kennwerte": radius, direction, deviation, speed, area.
    using TCharacteristicTexts = std::array<std::string, 5>;

    // The twelve gauges of the "FFT" tab.
    struct TGauges
    {
        std::array<int, 8> bands{};
        std::array<int, 4> groups{}; // visual, vestibular, somatosensory, cerebellar
        // False where the value is not given ("--"): a band the range holds no spectral line
        // of, its group, and everything when the time stamps are broken (see RangeNotes).
        std::array<bool, 8> bandGiven{true, true, true, true, true, true, true, true};
        std::array<bool, 4> groupGiven{true, true, true, true};
    };

    static constexpr const char* kUnassigned = "Ohne Zuordnung";
    static constexpr const char* kMissing = "--";
    static constexpr const char* kDeletePatientQuestion =
        "ACHTUNG: Die Aktion löscht den gewählten Patient und all seine Daten! Möchten Sie "
        "fortfahren?";
    static constexpr const char* kDeleteSessionQuestion =
        "Soll die Messung mit all ihren Teilmessungen gelöscht werden?";

    // The plug-in host may be null (no plug-ins are told); the logger takes the warnings.
    TEvaluationModel(TDatabase& db, TPluginHost* plugins, const TLogger& logger);
    TEvaluationModel(const TEvaluationModel&) = delete;
    TEvaluationModel& operator=(const TEvaluationModel&) = delete;

    // --- Tree ---
    // Builds the tree from the database and selects the first node (or none). A Datum that does
    // not parse is logged as a warning and shown as "--"; runs and measurements whose patient
    // row is missing go under one extra node "Ohne Zuordnung" at the end. Throws TOstivError on
    // database errors (the tree is then empty) and as Select does.
    void LoadTree();
    // "Aktualisieren": LoadTree, then the node that was selected (same patient, run or
    // measurement) if it still exists, else the first node.
    void Reload();
    const std::vector<TNode>& Nodes() const { return m_nodes; }
    // The top-level nodes in order.
    std::vector<int> Roots() const;
    // The node of a patient, run (session and patient ID) or measurement ID; -1 when missing.
    int FindPatient(const std::string& id) const;
    int FindSession(int32_t session, const std::string& patient) const;
    int FindMeasurement(int32_t id) const;

    // --- Selection ---
    // The selection change: records, ReplayList, texts, characteristics, gauges, and the
    // plug-ins told last. -1 selects nothing (only the state is cleared of the node). Throws
    // the plug-ins' error after everything else was updated.
    void Select(int node);
    int SelectedNode() const { return m_selected; }
    const TPatient* CurrentPatient() const { return m_patient; }
    const TSession* CurrentSession() const { return m_session; }
    const TMessung* CurrentMeasurement() const { return m_measurement; }
    TDataList& ReplayList() { return m_replayList; }
    TDataList& PluginList() { return m_pluginList; }
    // A copy of the record: the tree may be rebuilt while PluginList still holds it.
    const TMessung* PluginMeasurement() const
    {
        return m_pluginMeasurement ? &*m_pluginMeasurement : nullptr;
    }
    // False when the Datum of PluginMeasurement could not be read.
    bool PluginDatumReadable() const { return m_pluginDatumReadable; }
    // False when the Datum of CurrentMeasurement could not be read.
    bool CurrentDatumReadable() const { return m_measurementDatumReadable; }

    // Fills a list from the stored raw rows of the measurement (ordered by time stamp when
    // asked), closed and clipped to the stored range.
    void LoadSamples(TDataList& list, const TMessung& messung, bool ordered);
    // load_data_list of the plug-ins: the last measurement of the current run named name into
    // PluginList. Returns false when there is no current run or no such measurement.
    bool LoadPluginList(const std::string& name);
    // One run of a patient as the progress pages read it: its number, program, the first
    // measurement's record (for the date) and its measurements in tree order.
    struct TRunInfo
    {
        int32_t session = 0;
        std::string programm;
        TDateTime first;
        bool firstReadable = false; // false when the run has no measurement or its Datum is bad
        std::vector<std::string> names;
        std::vector<int32_t> ids;
    };
    // The runs of the patient of the selection (the patient itself, or the patient of the
    // selected run or measurement), in tree order; empty without a selection.
    std::vector<TRunInfo> PatientRuns() const;
    enum class LoadOutcome
    {
        Loaded,
        Unknown,     // no measurement with that ID in the tree
        OtherPatient // the measurement belongs to another patient than the selection's
    };
    // load_measurement of the plug-ins: the measurement with that ID into PluginList, as
    // LoadPluginList does by name, but only one of the selection's patient.
    LoadOutcome LoadPluginMeasurement(int32_t id);
    // The captions of the current run's measurements in tree order; nullopt at level 0 or
    // without a selection.
    std::optional<std::vector<std::string>> Tests() const;

    // --- What the tabs show ---
    const TGeneralTexts& GeneralTexts() const { return m_general; }
    const TCharacteristicTexts& CharacteristicTexts() const { return m_characteristics; }
    const TGauges& Gauges() const { return m_gauges; }
    // Why values of the range are shown as "--" (broken time stamps, bands the range is too
    // short for), German; empty when all are given.
    const std::vector<std::string>& RangeNotes() const { return m_rangeNotes; }
    // The decimal separator of the characteristics ("," in a German session).
    void SetDecimalSeparator(const std::string& separator) { m_separator = separator; }

    // The ticks of "&untere Grenze festlegen" and "&obere Grenze festlegen": the measurement's
    // range starts after its first sample, or ends before its last.
    std::pair<bool, bool> RangeTicks() const;

    // Recomputes the characteristics' texts and the gauges from ReplayList (after the data
    // range changed). Gauges keep their values when the band shares cannot be computed.
    void ShowCharacteristics();
    void ShowBandShares();
    // Tells the plug-ins of the selection: create_summary, then init_visualisation.
    void NotifyPlugins();
    // The two argument names for the plug-in calls of the current selection.
    std::pair<std::string, std::string> PluginArguments() const;

    // The stored range of CurrentMeasurement's record (UnterGrenze, OberGrenze); the list and
    // the file are the data range commands' business. No effect without a measurement.
    void SetCurrentRange(int32_t unterGrenze, int32_t oberGrenze);
    // A bound was written to the measurement's row: the plug-ins' copy of that measurement
    // (PluginMeasurement) takes the value the row now holds, so get_data answers what is stored.
    void RangeStored(int32_t measurementId, bool lower, int32_t storedBound);

    // --- Deletion ---
    enum class DeleteOutcome
    {
        NotApplicable, // a measurement, the "Ohne Zuordnung" node or nothing
        Declined,
        Deleted,
        Failed // rolled back and shown; the tree is unchanged
    };
    // Asks, deletes the patient or run of the selected node in one transaction with bound
    // values, and reloads the tree. An error of the reload (a plug-in's, on the new selection) is
    // logged and shown in a box; the outcome is still Deleted. Never throws.
    DeleteOutcome DeleteSelected(IMessageBox& boxes);

    // --- Text rules, public for the tests and the other views ---
    // "dd.mm.yyyy hh:nn:ss".
    static std::string DisplayDateTime(const TDateTime& t);
    // 1000 div Aufloesung + " Hz"; "--" for 0 or less.
    static std::string SamplingRateText(int32_t aufloesung);
    // Gewicht div 1000 + " kg"; "--" for 0 or less.
    static std::string WeightText(int32_t grams);
    // The band gauges (round half to even) and group gauges from nine band intensities; nullopt
    // when the first eight sum to 0 or are not finite.
    static std::optional<TGauges> GaugesFrom(const std::array<double, 9>& intensities);

private:
    void ClearTree();
    void BuildTree();
    void FillGeneralTexts();
    int AddNode(TNode node);
    int UnassignedNode();
    int RunNodeOfSelection() const;
    int PatientNodeOf(int node) const;

    TDatabase& m_db;
    TPluginHost* m_plugins;
    const TLogger& m_logger;
    std::vector<TNode> m_nodes;
    std::unordered_map<std::string, int> m_patientIndex;
    std::unordered_map<std::string, int> m_sessionIndex;
    std::unordered_map<int32_t, int> m_measurementIndex;
    int m_unassigned = -1;
    bool m_measurementDatumReadable = true;
    bool m_pluginDatumReadable = true;
    int m_selected = -1;
    const TPatient* m_patient = nullptr;
    const TSession* m_session = nullptr;
    const TMessung* m_measurement = nullptr;
    TDataList m_replayList;
    TDataList m_pluginList;
    std::optional<TMessung> m_pluginMeasurement;
    TGeneralTexts m_general;
    TCharacteristicTexts m_characteristics;
    TGauges m_gauges;
    std::vector<std::string> m_rangeNotes;
    std::string m_separator = ",";
};

} // namespace ostiv
