#pragma once

#include "platform/platform_sample.h"
#include "store/logger.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostiv {

class TDataList;
class TPlatformLink;

// The station's acquisition tick without any window: takes the platform's new samples, keeps
// the current (mean) sample, feeds the recording and the value stream, calibrates the zero
// values once, estimates the weight and turns platform keys into key strokes. UI thread only.
class TAcquisition
{
public:
    static constexpr int kCalibrationTicks = 100;
    static constexpr int kSpaceLockTicks = 20;
    static constexpr double kCountsPerKg = 40.0;

    // A calibration is taken only from an empty plate. The platform cannot tell its unloaded
    // counts, so the station judges from what it sees:
    // - during the window every sensor stays within kSteadyKg (else the window starts again);
    // - a window counts only while the plate is no more than kLighterKg heavier than the
    //   lightest it was seen while calibrating, and, after a calibration found loaded, at least
    //   kLighterKg lighter than the refused zero values;
    // - afterwards (weighing platforms only) the calibration is refused and taken again when the
    //   load stays at or below -kNegativeKg for kCheckTicks (someone stepped off), but never
    //   while a phase records: then that, or a load within +-kPersonKg for kCheckTicks (a person
    //   was reported on the plate), is a doubt for the operator after the phase. A weight far
    //   from the person's stored one (kShortfallKg, kShortfallShare) is a question at saving,
    //   not a reason to calibrate.
    static constexpr double kSteadyKg = 0.25;
    static constexpr double kLighterKg = 3.0;
    static constexpr double kNegativeKg = 3.0;
    static constexpr double kPersonKg = 10.0;
    static constexpr double kShortfallKg = 10.0;
    static constexpr double kShortfallShare = 0.2;
    static constexpr int kCheckTicks = 40; // 2 s of 50 ms ticks
    static constexpr double kOverrideMaxKg = 5.0;
    static constexpr const char* kCalibrationLabel = "Kalibrierung...";
    static constexpr const char* kLeavePlateLabel = "Bitte die Platte verlassen – Kalibrierung...";
    static constexpr const char* kOverrideCaption = "Die Platte ist leer – Kalibrierung übernehmen";

    enum class KeyStroke
    {
        None,
        Escape,
        Space,
        ShiftTab,
        Tab
    };

    struct Hooks
    {
        // One value-stream line per sample, oldest first.
        std::function<void(const PlatformSample&, bool recording)> sample;
        // The calibration finished: zero values lo, ro, lu, ru to keep for this platform.
        std::function<void(const std::array<int32_t, 4>&)> calibrated;
        // Called with X and Y of the current sample on every tick (the renderer centers).
        std::function<void(double x, double y)> center;
        // The platform went silent while streaming (true), or sends again (false). Called
        // before the tick hands on the frames that ended a silence.
        std::function<void(bool lost)> lost;
    };
    using Clock = std::function<int64_t()>; // ms, monotonic

    static constexpr int kDefaultLostAfterMs = 1000;
    static constexpr const char* kLostMessage =
        "Die Verbindung zur Messplattform ist unterbrochen.";
    // Drop-outs are judged by when the serial reader received each frame. The frame counter
    // wraps every second, so a pause of a whole second or more leaves a time stamp step that
    // looks normal; the frame then arrives later than its time stamp says, by the hidden seconds.
    // A frame that arrives kHiddenGapMs later (against the time stamps) than the frames before
    // it is held back; when the frames received during the next kConfirmMs are just as late, the
    // counter hid a pause. Frames that only waited (a busy reader) catch up and are no loss.
    static constexpr int kHiddenGapMs = 500;
    static constexpr int kConfirmMs = 100;

    TAcquisition(TPlatformLink& link, TDataList& list, const TLogger& log, Hooks hooks,
                 Clock clock = {});

    // A streaming platform from which the serial reader receives nothing for this long counts
    // as lost, however late the station gets round to look.
    void SetLostAfterMs(int ms) { m_lostAfterMs = ms; }
    int LostAfterMs() const { return m_lostAfterMs; }
    bool PlatformLost() const { return m_lost; }

    // Zero values from the settings: no calibration runs.
    void UseStoredZeroValues(const std::array<int32_t, 4>& zero);
    // The person's stored weight in kg (0: unknown). Not a reason to calibrate: a weight far from
    // it is the operator's question when the test is saved.
    void SetExpectedWeight(double kg) { m_expectedKg = kg; }
    double ExpectedWeight() const { return m_expectedKg; }
    // Starts a new calibration (the plate must be left first when `plateWasLoaded`).
    void Recalibrate(bool plateWasLoaded);
    // The operator says the plate is empty: the counts seen now become the zero values. Refused
    // (the German reason returned) when the plate carries more than kOverrideMaxKg against the
    // lightest it was seen in this run; empty when taken (or nothing to take).
    std::string AcceptCalibrationNow();
    // A doubt about the calibration found while a phase recorded (empty: none); taken once.
    std::string TakeCalibrationDoubt();
    // Whether the calibration waits for the plate to be left (or steady), and the text to show
    // while calibrating.
    bool PlateLoaded() const { return m_plateLoaded; }
    const char* CalibrationLabel() const
    {
        return m_plateLoaded ? kLeavePlateLabel : kCalibrationLabel;
    }
    // Steps of the tick up to the weight text; keys are taken separately (TakeKeyStroke).
    void Tick();
    // One platform key event, if any, as the key stroke to synthesise. `startButtonFocused`:
    // whether the keyboard focus is on the start button (a held key 2 presses it only once
    // per second).
    KeyStroke TakeKeyStroke(bool startButtonFocused, bool* hadEvent = nullptr);

    bool PersonOnBoard() const;
    const PlatformSample& Current() const { return m_current; }
    double WeightEstimate() const { return m_weight; }
    const std::string& WeightText() const { return m_weightText; }
    // "Kalibrierung..." while the calibration runs; the station shows it as its label.
    bool Calibrating() const { return m_calibrationCount < kCalibrationTicks; }
    int CalibrationCount() const { return m_calibrationCount; }
    // The zero values in use (lo, ro, lu, ru); all 0 before the first calibration.
    const std::array<int64_t, 4>& ZeroAccumulators() const { return m_zeroAcc; }
    int SpaceLock() const { return m_spaceLock; }

    // Frames lost since the recording started: gaps of the frame counter, pauses the counter
    // hid, and frames the station fell too far behind to take.
    void StartRecordingLoss() { m_recordingLost = 0; }
    int64_t RecordingLostFrames() const { return m_recordingLost; }

private:
    void WatchStream();
    void NoteLightestPlate();
    void Judge(const PlatformSample& s, int64_t arrival);
    void ConfirmHiddenGap();
    void ReleaseHeld();
    void HandOn(const PlatformSample& s);
    void CountLoss(int64_t frames);
    void Calibrate();
    void AcceptZero(const std::array<int32_t, 4>& zero);
    void CheckCalibration();
    void SetLost(bool lost);

    TPlatformLink& m_link;
    TDataList& m_list;
    // Every line of the acquisition carries the station's tag.
    TTaggedLogger m_log;
    Hooks m_hooks;
    PlatformSample m_current;
    int32_t m_lastFrameCount = 0;
    std::array<int64_t, 4> m_zeroAcc{0, 0, 0, 0}; // lo, ro, lu, ru
    int m_calibrationCount = 0;
    std::array<int64_t, 4> m_windowAcc{0, 0, 0, 0};
    std::array<int32_t, 4> m_windowMin{}, m_windowMax{};
    bool m_plateLoaded = false;
    int64_t m_minZeroSum = 0; // a window needs at least this count sum
    double m_expectedKg = 0;
    int m_negativeTicks = 0;
    int m_emptyTicks = 0;
    bool m_emptyChecked = false;
    double m_weight = 0;
    std::string m_weightText;
    int m_spaceLock = 0;
    Clock m_clock;
    int m_lostAfterMs = kDefaultLostAfterMs;
    bool m_lost = false;
    int64_t m_lastArrival = -1;  // arrival of the newest frame (or the stream's start); -1 none
    int32_t m_streamStarts = -1; // the link's stream the values here belong to
    int64_t m_lostFrames = 0;    // the link's count already reported
    bool m_baseValid = false;
    int64_t m_baseLag = 0; // arrival minus time stamp of the frames on time
    int32_t m_previousStamp = 0;
    bool m_suspect = false;
    int64_t m_suspectSince = 0; // arrival of the first late frame
    int64_t m_suspectLag = 0;   // the smallest lag of the late frames
    std::vector<PlatformSample> m_held;
    std::vector<PlatformSample> m_tickFrames; // handed on in this tick
    int64_t m_recordingLost = 0;
    std::string m_doubt;
    std::array<int64_t, 5> m_recentSums{};
    int m_recentIndex = 0;
    int m_recentCount = 0;
    int64_t m_lightestSum = 0;
};

} // namespace ostiv
