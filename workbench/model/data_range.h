#pragma once

#include <cstdint>

namespace ostiv {

class IMessageBox;
class TDatabase;
class TEvaluationModel;
class TLogger;
class TReplay;

// The data range commands of the menu "&Datenbereich": the lower or upper bound of the selected
// measurement set at the replay position (or taken back), stored in its Messungen row at once.
// The list, the record in the tree and the check marks change only together with the file: when
// the update fails they are put back and the error is shown, so the screen never shows a range
// the file does not hold. The model, replay and database must outlive it. UI thread only.
class TDataRange
{
public:
    static constexpr const char* kLowerEntry = "&untere Grenze festlegen";
    static constexpr const char* kUpperEntry = "&obere Grenze festlegen";
    static constexpr const char* kMenu = "&Datenbereich";

    enum class Outcome
    {
        Ignored, // no measurement, no samples, or set (not taken back) outside the two tabs
        Stored,
        Failed // shown in a "Fehler" box; list, record and check mark as stored before
    };

    TDataRange(TDatabase& db, TEvaluationModel& model, TReplay& replay, IMessageBox& boxes,
               const TLogger& logger);

    // The active tab is "Visualisierung" or "Diagramm": the entries are enabled exactly then.
    void SetOnRangeTab(bool on) { m_onRangeTab = on; }
    bool Enabled() const { return m_onRangeTab; }
    bool LowerTicked() const { return m_lowerTicked; }
    bool UpperTicked() const { return m_upperTicked; }

    // The check marks after a selection: the lower when LowerBound is not 0, the upper when
    // UpperBound + 1 differs from Count.
    void SelectionChanged();

    // "&untere Grenze festlegen": ticked, it returns the lower end to the start of the
    // recording; otherwise (on the two tabs) sets it at ReplayIndex. The file receives the bound
    // the list keeps in force (a range of fewer than three samples is refused by the list).
    // After storing, the characteristics and band shares are recomputed and the plug-ins told;
    // their error is shown in a "Fehler" box (the range stays stored).
    Outcome Lower();
    // "&obere Grenze festlegen": the same for the upper end, returned to Count - 1.
    Outcome Upper();

private:
    Outcome Apply(bool lower);

    TDatabase& m_db;
    TEvaluationModel& m_model;
    TReplay& m_replay;
    IMessageBox& m_boxes;
    const TLogger& m_logger;
    bool m_onRangeTab = false;
    bool m_lowerTicked = false;
    bool m_upperTicked = false;
};

} // namespace ostiv
