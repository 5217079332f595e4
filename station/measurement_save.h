#pragma once

#include "store/store.h"

#include <array>
#include <cstdint>
#include <string>

namespace ostiv {

class TDataList;

// What the station knows at the moment it saves a recording.
struct TSaveContext
{
    std::string PatientId; // command-line argument 1
    std::string Program;   // command-line argument 2
    int32_t Session = 0;
    double WeightEstimate = 0; // kg
    int DeviceType = 0;
    std::string Name;
    std::string Annotations;
    std::string AdditionalData;
    int32_t Duration = 0;
    bool OpticalFeedback = true;
    int32_t Zoom = 1;
    int32_t Resolution = 0;
    std::array<int32_t, 4> ZeroValues{0, 0, 0, 0}; // lo, ro, lu, ru
    double DeviationX = 0;
    double DeviationY = 0;
    // The person's stored weight stays as it is (the operator said no to the measured one).
    bool KeepStoredWeight = false;
};

// The weight to store, in kg: the platform's estimate when it weighs (device types 1 and 3) and
// sees a load, else the person's stored "Gewicht". Updates that person field to the estimate
// when the estimate is used. Throws TOstivError when the stored weight is not a whole number;
// an empty stored weight counts as 0 (unknown), so it never stops a recording from being saved.
// With `updatePerson` false the person field is left alone (the estimate still is the weight).
double ChooseWeight(double estimate, int deviceType, TFieldList& person, bool updatePerson = true);

// Whether a measured weight differs from the stored one by more than is usual between two
// visits: max(10 kg, 20 % of the stored weight). A stored weight of 0 (unknown) never does.
bool WeightDisagrees(double measuredKg, double storedKg);

// More than this share of a recording's frames lost makes it a question to the operator.
inline constexpr double kMaxLostShare = 0.02;
// The operator's note on a recording that lost more than kMaxLostShare of its frames (`lost`
// frames missing, `recorded` in the list), or an empty text.
std::string LostFramesNote(int64_t lost, int64_t recorded);
// The mark added to "Bemerkungen" of such a recording when it is saved.
std::string LostFramesMark(int64_t lost, int64_t recorded);

// A recording that shows no person: on a weighing platform (device types 1 and 3), more than
// half of the samples in its range carry less than kImplausibleKg over the zero values. Returns
// a German reason, or an empty text when the recording is plausible or cannot be judged.
inline constexpr double kImplausibleKg = 5.0;
std::string ImplausibleLoad(const TDataList& list, const std::array<int32_t, 4>& zero,
                            int deviceType);
// The mark added to "Bemerkungen" of a recording saved although implausible.
inline constexpr const char* kImplausibleMark = "[unplausibel: keine Last auf der Platte]";

// Writes one recording: the Messungen row, one Messwerte row per sample in list order and (with a
// weight above 0) the patient's weight, all in one transaction. On any error nothing is written
// and the error is rethrown; the list is never changed. The ID comes from the clock, or is the
// next free number when the file uses it already; the patient's ID is stored with the bytes of
// the patient's row (legacy files hold Windows-1252). Returns the row written.
TMessung SaveRecording(TDatabase& db, const TDataList& list, const TSaveContext& context,
                       TFieldList& person, const TDateTime& now);

} // namespace ostiv
