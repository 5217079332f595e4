#include "workbench/model/data_range.h"

#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/store.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/replay.h"

#include <algorithm>
#include <exception>
#include <string>

namespace ostiv {

void TEvaluationModel::SetCurrentRange(int32_t unterGrenze, int32_t oberGrenze)
{
    if (m_measurement == nullptr || m_selected < 0)
        return;
    TMessung& record = m_nodes[static_cast<size_t>(m_selected)].messung;
    record.UnterGrenze = unterGrenze;
    record.OberGrenze = oberGrenze;
}

void TEvaluationModel::RangeStored(int32_t measurementId, bool lower, int32_t storedBound)
{
    if (!m_pluginMeasurement || m_pluginMeasurement->ID != measurementId)
        return;
    (lower ? m_pluginMeasurement->UnterGrenze : m_pluginMeasurement->OberGrenze) = storedBound;
}

TDataRange::TDataRange(TDatabase& db, TEvaluationModel& model, TReplay& replay, IMessageBox& boxes,
                       const TLogger& logger)
    : m_db(db), m_model(model), m_replay(replay), m_boxes(boxes), m_logger(logger)
{
}

void TDataRange::SelectionChanged()
{
    const auto [lower, upper] = m_model.RangeTicks();
    m_lowerTicked = lower;
    m_upperTicked = upper;
}

TDataRange::Outcome TDataRange::Lower()
{
    return Apply(true);
}

TDataRange::Outcome TDataRange::Upper()
{
    return Apply(false);
}

TDataRange::Outcome TDataRange::Apply(bool lower)
{
    const TMessung* m = m_model.CurrentMeasurement();
    TDataList& list = m_model.ReplayList();
    const int32_t count = list.Count();
    if (m == nullptr || count == 0)
        return Outcome::Ignored;
    bool& ticked = lower ? m_lowerTicked : m_upperTicked;
    if (!ticked && !m_onRangeTab)
        return Outcome::Ignored;

    // What the file holds now, to go back to when it refuses the new bound.
    const bool wasTicked = ticked;
    const int32_t oldBound = lower ? list.LowerBound() : list.UpperBound();
    const int32_t oldUnter = m->UnterGrenze;
    const int32_t oldOber = m->OberGrenze;

    int32_t requested;
    if (ticked) {
        ticked = false;
        requested = lower ? 0 : count - 1;
    } else {
        ticked = true;
        requested = std::clamp(m_replay.ReplayIndex(), 0, count - 1);
    }
    if (lower) {
        list.SetLowerBound(requested);
        m_model.SetCurrentRange(requested, oldOber);
    } else {
        list.SetUpperBound(requested);
        m_model.SetCurrentRange(oldUnter, requested);
    }

    try {
        // The bound in force after the list's own rule: loading applies the same rule, so the
        // record's requested index and the stored bound give the same range.
        if (lower)
            UpdateUnterGrenze(m_db, m->ID, list.LowerBound());
        else
            UpdateOberGrenze(m_db, m->ID, list.UpperBound());
        if (m_db.Changes() == 0)
            throw TOstivError("Die Teilmessung \"" + m->Name +
                              "\" ist nicht mehr in der Datenbank vorhanden.");
        m_model.RangeStored(m->ID, lower, lower ? list.LowerBound() : list.UpperBound());
    } catch (const std::exception& e) {
        ticked = wasTicked;
        if (lower)
            list.SetLowerBound(oldBound);
        else
            list.SetUpperBound(oldBound);
        m_model.SetCurrentRange(oldUnter, oldOber);
        const std::string text =
            std::string("Der Datenbereich konnte nicht gespeichert werden: ") + e.what();
        m_logger.LogError(text);
        m_boxes.Error(kErrorCaption, text);
        return Outcome::Failed;
    }

    // The numbers first: a failing plug-in must not leave the old range's values on screen.
    m_model.ShowCharacteristics();
    m_model.ShowBandShares();
    try {
        m_model.NotifyPlugins();
    } catch (const std::exception& e) {
        m_logger.LogError(e.what());
        m_boxes.Error(kErrorCaption, e.what());
    }
    return Outcome::Stored;
}

} // namespace ostiv
