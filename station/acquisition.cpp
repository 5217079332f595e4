#include "station/acquisition.h"

#include "analysis/data_list.h"
#include "platform/platform_link.h"
#include "store/logger.h"

#include <algorithm>
#include <cmath>

namespace ostiv {

TAcquisition::TAcquisition(TPlatformLink& link, TDataList& list, const TLogger& log, Hooks hooks,
                           Clock clock)
    : m_link(link), m_list(list), m_log(log), m_hooks(std::move(hooks)),
      m_lastFrameCount(link.FrameCount()),
      m_clock(clock ? std::move(clock) : Clock([&link] { return link.ArrivalNow(); })),
      m_lostFrames(link.LostFrames())
{
}

void TAcquisition::SetLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    if (lost)
        m_log.LogError(kLostMessage);
    else
        m_log.LogString("Die Messplattform sendet wieder Messwerte.");
    if (m_hooks.lost)
        m_hooks.lost(lost);
}

void TAcquisition::CountLoss(int64_t frames)
{
    if (frames > 0 && m_list.Enabled())
        m_recordingLost += frames;
}

// A new stream (or none) starts the watch afresh: its time stamps start again at 0.
void TAcquisition::WatchStream()
{
    if (m_link.StreamStarts() == m_streamStarts && (m_link.Streaming() || m_lastArrival < 0))
        return;
    ReleaseHeld();
    m_streamStarts = m_link.StreamStarts();
    m_lastArrival = m_link.Streaming() ? m_clock() : -1;
    m_baseValid = false;
}

void TAcquisition::HandOn(const PlatformSample& s)
{
    const bool recording = m_list.Enabled();
    if (recording)
        m_list.Add(s);
    if (m_hooks.sample)
        m_hooks.sample(s, recording);
    m_tickFrames.push_back(s);
}

void TAcquisition::ReleaseHeld()
{
    m_suspect = false;
    std::vector<PlatformSample> held;
    held.swap(m_held);
    for (const PlatformSample& s : held)
        HandOn(s);
}

// The late frames stayed late: the platform sent nothing for whole seconds that its counter hid.
// Reported like every lost platform, before the frames after the pause are handed on, so a
// recording without the script's hook ends at the pause instead of bridging it.
void TAcquisition::ConfirmHiddenGap()
{
    const int64_t hidden = m_suspectLag - m_baseLag;
    const int resolution = m_link.Resolution;
    m_log.LogWarning("Die Messplattform hat etwa " + std::to_string((hidden + 500) / 1000) +
                     " s lang keine Messwerte gesendet; der Rahmenzähler verdeckt die Pause.");
    if (resolution > 0)
        CountLoss(hidden / resolution);
    m_baseLag = m_suspectLag;
    SetLost(true);
    SetLost(false);
    ReleaseHeld();
}

// One new frame, oldest first, with the moment the serial reader received it.
void TAcquisition::Judge(const PlatformSample& s, int64_t arrival)
{
    m_lastArrival = std::max(m_lastArrival, arrival);
    const int64_t lag = arrival - int64_t(s.Timestamp);
    // Time stamps that start again belong to a new stream (frames of the old one may still
    // have come while the mode command waited): judged from the new one's own start.
    if (m_baseValid && s.Timestamp < m_previousStamp) {
        if (m_suspect)
            ReleaseHeld();
        m_baseValid = false;
    }
    m_previousStamp = s.Timestamp;
    if (!m_baseValid) {
        m_baseValid = true;
        m_baseLag = lag;
        HandOn(s);
        return;
    }
    const int64_t excess = lag - m_baseLag;
    if (excess < kHiddenGapMs) {
        // On time, or late by a delivery delay: the lower edge of the lags follows the
        // platform's clock (it may run slower than ours) but not a single late frame.
        m_baseLag = std::min(lag, m_baseLag + std::min<int64_t>(std::max<int64_t>(excess, 0), 1));
        if (m_suspect)
            ReleaseHeld(); // the late ones caught up: they waited, nothing was lost
        HandOn(s);
        return;
    }
    if (!m_suspect) {
        m_suspect = true;
        m_suspectSince = arrival;
        m_suspectLag = lag;
    }
    m_suspectLag = std::min(m_suspectLag, lag);
    m_held.push_back(s);
    if (arrival - m_suspectSince >= kConfirmMs)
        ConfirmHiddenGap();
}

void TAcquisition::UseStoredZeroValues(const std::array<int32_t, 4>& zero)
{
    for (int i = 0; i < 4; ++i)
        m_zeroAcc[i] = zero[i];
    m_calibrationCount = kCalibrationTicks + 1;
    m_plateLoaded = false;
    m_minZeroSum = 0;
    m_link.ZeroValues = zero;
    m_link.ZeroValuesValid = true;
}

void TAcquisition::Tick()
{
    m_tickFrames.clear();
    // Everything the reader received, in ring-sized helpings: after a stall of the station the
    // frames wait with the reader, not in the ring, so none is overwritten before it is taken.
    for (int round = 0; round < 64; ++round) {
        const int polled = m_link.Poll();
        int32_t fresh = m_link.FrameCount() - m_lastFrameCount;
        m_lastFrameCount = m_link.FrameCount();
        if (fresh > TPlatformLink::kRingSize) {
            // The ring only holds the newest samples: older ones are gone, and reading further
            // back would hand out overwritten slots out of time order.
            const int32_t gone = fresh - TPlatformLink::kRingSize;
            m_log.LogWarning(std::to_string(gone) + " Messwerte verloren");
            CountLoss(gone);
            fresh = TPlatformLink::kRingSize;
        }
        if (const int64_t lost = m_link.LostFrames() - m_lostFrames; lost > 0) {
            m_lostFrames = m_link.LostFrames();
            m_log.LogWarning(std::to_string(lost) + " Messwerte verloren (Lücken im Rahmenzähler)");
            CountLoss(lost);
        }
        WatchStream();
        for (int age = fresh - 1; age >= 0; --age) {
            PlatformSample s;
            m_link.GetSample(age, s);
            const int64_t arrival = m_link.ArrivalOf(age);
            if (m_lost) {
                // The first frames after a silence that was reported: the watch starts anew
                // (the counter may have hidden seconds of it).
                SetLost(false);
                ReleaseHeld();
                m_baseValid = false;
            }
            Judge(s, arrival);
        }
        if (polled == 0 && m_link.Pending() == 0)
            break;
    }
    if (m_tickFrames.empty() && m_link.Streaming() && m_lastArrival >= 0 &&
        m_clock() - m_lastArrival >= m_lostAfterMs && !m_lost) {
        // Silence by the reader's clock: held frames belong before it.
        SetLost(true);
        ReleaseHeld();
    }

    const int32_t taken = static_cast<int32_t>(m_tickFrames.size());
    if (taken > 0) {
        m_current = m_tickFrames.back();
        int64_t lo = 0, lu = 0, ro = 0, ru = 0;
        double x = 0, y = 0, xmm = 0, ymm = 0;
        for (const PlatformSample& s : m_tickFrames) {
            lo += s.Sensor_lo;
            lu += s.Sensor_lu;
            ro += s.Sensor_ro;
            ru += s.Sensor_ru;
            x += s.X;
            y += s.Y;
            xmm += s.X_mm;
            ymm += s.Y_mm;
        }
        m_current.Sensor_lo = static_cast<int32_t>(lo / taken);
        m_current.Sensor_lu = static_cast<int32_t>(lu / taken);
        m_current.Sensor_ro = static_cast<int32_t>(ro / taken);
        m_current.Sensor_ru = static_cast<int32_t>(ru / taken);
        m_current.X = x / taken;
        m_current.Y = y / taken;
        m_current.X_mm = xmm / taken;
        m_current.Y_mm = ymm / taken;
        NoteLightestPlate();
        Calibrate();
    }

    if (m_hooks.center)
        m_hooks.center(m_current.X, m_current.Y);

    // While calibrating, the accumulators hold running sums, not zero values: an estimate from
    // them would show thousands of kilograms.
    if (Calibrating()) {
        m_weight = 0;
    } else {
        const int64_t zeroSum = m_zeroAcc[0] + m_zeroAcc[1] + m_zeroAcc[2] + m_zeroAcc[3];
        const int64_t countSum = int64_t(m_current.Sensor_lo) + m_current.Sensor_ro +
                                 m_current.Sensor_lu + m_current.Sensor_ru;
        m_weight = double(zeroSum - countSum) / kCountsPerKg;
    }

    CheckCalibration();

    const int type = m_link.DeviceType();
    if (m_weight >= 1 && (type == 1 || type == 3))
        m_weightText =
            "Gewicht: " + std::to_string(static_cast<long>(std::nearbyint(m_weight))) + " kg";
    else
        m_weightText.clear();
}

namespace {

std::array<int32_t, 4> CountsOf(const PlatformSample& s)
{
    return {s.Sensor_lo, s.Sensor_ro, s.Sensor_lu, s.Sensor_ru};
}

int64_t SumOf(const std::array<int32_t, 4>& c)
{
    return int64_t(c[0]) + c[1] + c[2] + c[3];
}

} // namespace

// The lightest plate seen (the highest count sum, held for a few ticks so that a broken frame
// does not count): what the plate reads empty, at least.
void TAcquisition::NoteLightestPlate()
{
    if (m_current.Sensor_lo <= 0)
        return;
    m_recentSums[m_recentIndex] = SumOf(CountsOf(m_current));
    m_recentIndex = (m_recentIndex + 1) % int(m_recentSums.size());
    if (m_recentCount < int(m_recentSums.size())) {
        ++m_recentCount;
        return;
    }
    m_lightestSum =
        std::max(m_lightestSum, *std::min_element(m_recentSums.begin(), m_recentSums.end()));
}

void TAcquisition::Calibrate()
{
    if (!Calibrating() || m_current.Sensor_lo <= 0)
        return;
    // A phase records with the person on the plate: the calibration waits for its end instead
    // of asking them to step off, or restarting on their sway.
    if (m_list.Enabled())
        return;
    const std::array<int32_t, 4> counts = CountsOf(m_current);
    // The plate seen lighter before (by kLighterKg) means a load now: someone stepped on, or
    // still stands where a refused calibration was taken. Wait for the plate to be left.
    const int64_t sum = SumOf(counts);
    m_minZeroSum = std::max<int64_t>(m_minZeroSum, sum - std::llround(kLighterKg * kCountsPerKg));
    if (sum < m_minZeroSum) {
        m_calibrationCount = 0;
        m_plateLoaded = true;
        return;
    }
    const int32_t steady = static_cast<int32_t>(std::lround(kSteadyKg * kCountsPerKg));
    bool restart = m_calibrationCount == 0;
    for (int i = 0; i < 4 && !restart; ++i) {
        const int32_t lo = std::min(m_windowMin[i], counts[i]);
        const int32_t hi = std::max(m_windowMax[i], counts[i]);
        if (hi - lo > steady) {
            // Someone steps on, off or stands on the plate: the window starts again here.
            restart = true;
            m_plateLoaded = true;
        }
    }
    if (restart) {
        m_calibrationCount = 0;
        m_windowAcc = {0, 0, 0, 0};
        m_windowMin = counts;
        m_windowMax = counts;
    }
    for (int i = 0; i < 4; ++i) {
        m_windowAcc[i] += counts[i];
        m_windowMin[i] = std::min(m_windowMin[i], counts[i]);
        m_windowMax[i] = std::max(m_windowMax[i], counts[i]);
    }
    if (++m_calibrationCount < kCalibrationTicks)
        return;
    std::array<int32_t, 4> zero{};
    for (int i = 0; i < 4; ++i)
        zero[i] = static_cast<int32_t>(m_windowAcc[i] / kCalibrationTicks);
    AcceptZero(zero);
}

void TAcquisition::AcceptZero(const std::array<int32_t, 4>& zero)
{
    for (int i = 0; i < 4; ++i)
        m_zeroAcc[i] = zero[i];
    m_calibrationCount = kCalibrationTicks + 1;
    m_plateLoaded = false;
    m_minZeroSum = 0;
    m_negativeTicks = m_emptyTicks = 0;
    m_link.ZeroValues = zero;
    m_link.ZeroValuesValid = true;
    m_log.LogString("Kalibrierung übernommen (Nullwerte " + std::to_string(zero[0]) + ", " +
                    std::to_string(zero[1]) + ", " + std::to_string(zero[2]) + ", " +
                    std::to_string(zero[3]) + ")");
    if (m_hooks.calibrated)
        m_hooks.calibrated(zero);
}

void TAcquisition::Recalibrate(bool plateWasLoaded)
{
    if (plateWasLoaded) {
        const int64_t refused = m_zeroAcc[0] + m_zeroAcc[1] + m_zeroAcc[2] + m_zeroAcc[3];
        m_minZeroSum = refused + std::llround(kLighterKg * kCountsPerKg);
        m_log.LogWarning("Die Kalibrierung wurde mit belasteter Platte gemessen und "
                         "wird wiederholt.");
    } else {
        m_minZeroSum = 0;
    }
    m_plateLoaded = plateWasLoaded;
    m_calibrationCount = 0;
    m_windowAcc = {0, 0, 0, 0};
    m_negativeTicks = m_emptyTicks = 0;
    m_weight = 0;
}

std::string TAcquisition::AcceptCalibrationNow()
{
    if (!Calibrating() || m_current.Sensor_lo <= 0)
        return {};
    // The operator cannot see the plate from everywhere: a load the plate was already seen
    // without is refused, or the person's weight becomes the zero.
    const double load = double(m_lightestSum - SumOf(CountsOf(m_current))) / kCountsPerKg;
    if (m_lightestSum > 0 && load > kOverrideMaxKg) {
        const std::string message = "Auf der Platte liegen noch etwa " +
                                    std::to_string(std::lround(load)) +
                                    " kg. Die Kalibrierung wird erst übernommen, wenn die "
                                    "Platte leer ist.";
        m_log.LogWarning(message);
        return message;
    }
    std::array<int32_t, 4> zero = CountsOf(m_current);
    if (m_calibrationCount > 0) {
        for (int i = 0; i < 4; ++i)
            zero[i] = static_cast<int32_t>(m_windowAcc[i] / m_calibrationCount);
    }
    m_log.LogString("Die Platte ist leer – Kalibrierung vom Bediener übernommen.");
    AcceptZero(zero);
    return {};
}

// Judges the accepted zero values by the load seen afterwards (weighing platforms only: the
// others give no kilograms). While a phase records, nothing is restarted: the person was asked
// to stand still, and a calibration would take their weight for the empty plate. What looks
// wrong then is noted for the operator and judged again once the phase is over.
void TAcquisition::CheckCalibration()
{
    const int type = m_link.DeviceType();
    if (Calibrating() || !(type == 1 || type == 3) || m_current.Sensor_lo <= 0)
        return;
    auto held = [](bool condition, int& ticks) {
        ticks = condition ? ticks + 1 : 0;
        return ticks >= kCheckTicks;
    };
    const bool recording = m_list.Enabled();
    // Someone stepped off a plate whose zero was taken under load: the load turns negative.
    const bool stepOff = held(m_weight <= -kNegativeKg, m_negativeTicks);
    // A measurement runs, so the operator reports a person on the plate; a load near 0 then
    // means a calibration under that person, or an operator who started early.
    if (!recording)
        m_emptyChecked = false;
    const bool nobody =
        held(!m_emptyChecked && recording && std::abs(m_weight) < kPersonKg, m_emptyTicks);
    if (recording) {
        std::string doubt;
        if (stepOff)
            doubt = "Während der Messung zeigte die Platte eine negative Last: die Kalibrierung "
                    "wurde wohl mit belasteter Platte gemessen.";
        else if (nobody)
            doubt = "Während der Messung lag weniger als " +
                    std::to_string(static_cast<int>(kPersonKg)) +
                    " kg auf der Platte: entweder stand niemand darauf, oder die Kalibrierung "
                    "wurde mit belasteter Platte gemessen.";
        if (nobody)
            m_emptyChecked = true;
        if (!doubt.empty() && m_doubt.empty()) {
            m_doubt = doubt + " Die Station kalibriert neu, sobald die Platte verlassen wird.";
            m_log.LogWarning(doubt);
        }
        return;
    }
    if (stepOff)
        Recalibrate(true);
}

std::string TAcquisition::TakeCalibrationDoubt()
{
    std::string doubt;
    doubt.swap(m_doubt);
    return doubt;
}

TAcquisition::KeyStroke TAcquisition::TakeKeyStroke(bool startButtonFocused, bool* hadEvent)
{
    if (hadEvent)
        *hadEvent = false;
    if (m_link.PollKeys() < 1) {
        if (m_spaceLock > 0)
            --m_spaceLock;
        return KeyStroke::None;
    }
    if (hadEvent)
        *hadEvent = true;
    switch (m_link.NextKey()) {
    case 1:
        return KeyStroke::Escape;
    case 2:
        if (m_spaceLock > 0 && startButtonFocused) {
            --m_spaceLock;
            return KeyStroke::None;
        }
        m_spaceLock = kSpaceLockTicks;
        return KeyStroke::Space;
    case 3:
        return KeyStroke::ShiftTab;
    case 4:
        return KeyStroke::Tab;
    default:
        return KeyStroke::None;
    }
}

bool TAcquisition::PersonOnBoard() const
{
    const int32_t counts[4] = {m_current.Sensor_lo, m_current.Sensor_ro, m_current.Sensor_lu,
                               m_current.Sensor_ru};
    for (int i = 0; i < 4; ++i) {
        if (0.996 * double(m_zeroAcc[i]) > counts[i])
            return true;
    }
    return false;
}

} // namespace ostiv
