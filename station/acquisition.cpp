#include "station/acquisition.h"

#include "analysis/data_list.h"
#include "platform/platform_link.h"
#include "store/logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ostiv {

namespace {

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TAcquisition::TAcquisition(TPlatformLink& link, TDataList& list, const TLogger& log, Hooks hooks,
                           Clock clock)
    : m_link(link), m_list(list), m_log(log), m_hooks(std::move(hooks)),
      m_lastFrameCount(link.FrameCount()), m_clock(clock ? std::move(clock) : Clock(SteadyMs)),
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

// Whether the platform still sends, by the wall clock: its frame counter wraps every second, so
// a silence of a second or more would otherwise pass for a short step in the time stamps.
void TAcquisition::WatchPlatform(int32_t fresh)
{
    const int64_t now = m_clock();
    if (!m_link.Streaming() || m_link.StreamStarts() != m_streamStarts) {
        // Stopped, or a new stream whose time stamps start again at 0: watch from here on.
        m_streamStarts = m_link.StreamStarts();
        m_lastFrameAt = m_link.Streaming() ? now : -1;
        m_lastStamp = 0;
        if (fresh <= 0)
            return;
    }
    if (fresh <= 0) {
        if (m_lastFrameAt >= 0 && now - m_lastFrameAt >= m_lostAfterMs)
            SetLost(true);
        return;
    }
    PlatformSample newest;
    m_link.GetSample(0, newest);
    if (!m_lost && m_lastFrameAt >= 0) {
        // Frames again after a pause that no tick saw as silence: the clock ran on further than
        // the time stamps did. (Frames that only waited in the driver while the station was busy
        // carry time stamps that kept pace with the clock.)
        const int64_t stampStep = int64_t(newest.Timestamp) - m_lastStamp;
        if (now - m_lastFrameAt - stampStep >= m_lostAfterMs)
            SetLost(true);
    }
    m_lastFrameAt = now;
    m_lastStamp = newest.Timestamp;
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
    m_link.Poll();
    int32_t fresh = m_link.FrameCount() - m_lastFrameCount;
    m_lastFrameCount = m_link.FrameCount();
    if (fresh > TPlatformLink::kRingSize) {
        // The ring only holds the newest samples: older ones are gone, and reading further
        // back would hand out overwritten slots out of time order.
        m_log.LogWarning(std::to_string(fresh - TPlatformLink::kRingSize) + " Messwerte verloren");
        fresh = TPlatformLink::kRingSize;
    }
    if (const int64_t lost = m_link.LostFrames() - m_lostFrames; lost > 0) {
        m_lostFrames = m_link.LostFrames();
        m_log.LogWarning(std::to_string(lost) + " Messwerte verloren (Lücken im Rahmenzähler)");
    }
    WatchPlatform(fresh);

    if (fresh > 0) {
        m_link.GetSample(0, m_current);
        for (int age = 1; age < fresh; ++age) {
            PlatformSample s;
            m_link.GetSample(age, s);
            m_current.Sensor_lo += s.Sensor_lo;
            m_current.Sensor_lu += s.Sensor_lu;
            m_current.Sensor_ro += s.Sensor_ro;
            m_current.Sensor_ru += s.Sensor_ru;
            m_current.X += s.X;
            m_current.Y += s.Y;
            m_current.X_mm += s.X_mm;
            m_current.Y_mm += s.Y_mm;
        }
        m_current.Sensor_lo /= fresh;
        m_current.Sensor_lu /= fresh;
        m_current.Sensor_ro /= fresh;
        m_current.Sensor_ru /= fresh;
        m_current.X /= fresh;
        m_current.Y /= fresh;
        m_current.X_mm /= fresh;
        m_current.Y_mm /= fresh;

        for (int age = fresh - 1; age >= 0; --age) {
            PlatformSample s;
            m_link.GetSample(age, s);
            const bool recording = m_list.Enabled();
            if (recording)
                m_list.Add(s);
            if (m_hooks.sample)
                m_hooks.sample(s, recording);
        }
        // The silence is over: the frames that ended it are already handed on.
        SetLost(false);
    }

    if (fresh > 0)
        Calibrate();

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

void TAcquisition::Calibrate()
{
    if (!Calibrating() || m_current.Sensor_lo <= 0)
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
    m_negativeTicks = m_emptyTicks = m_shortfallTicks = 0;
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
    m_negativeTicks = m_emptyTicks = m_shortfallTicks = 0;
    m_weight = 0;
}

void TAcquisition::AcceptCalibrationNow()
{
    if (!Calibrating() || m_current.Sensor_lo <= 0)
        return;
    std::array<int32_t, 4> zero = CountsOf(m_current);
    if (m_calibrationCount > 0) {
        for (int i = 0; i < 4; ++i)
            zero[i] = static_cast<int32_t>(m_windowAcc[i] / m_calibrationCount);
    }
    m_log.LogString("Die Platte ist leer – Kalibrierung vom Bediener übernommen.");
    AcceptZero(zero);
}

// Judges the accepted zero values by the load seen afterwards (weighing platforms only: the
// others give no kilograms).
void TAcquisition::CheckCalibration()
{
    const int type = m_link.DeviceType();
    if (Calibrating() || !(type == 1 || type == 3) || m_current.Sensor_lo <= 0)
        return;
    auto held = [](bool condition, int& ticks) {
        ticks = condition ? ticks + 1 : 0;
        return ticks >= kCheckTicks;
    };
    const bool stepOff = held(m_weight <= -kNegativeKg, m_negativeTicks);
    // A measurement runs, so the operator reports a person on the plate; a load near 0 then
    // means a calibration under that person, or an operator who started early. Counts cannot
    // tell the two apart: calibrate again once per measurement, without asking for a lighter
    // plate (a person who then steps off shows a negative load and is caught above).
    if (!m_list.Enabled())
        m_emptyChecked = false;
    const bool nobody =
        held(!m_emptyChecked && m_list.Enabled() && std::abs(m_weight) < kPersonKg, m_emptyTicks);
    if (nobody && !stepOff) {
        m_emptyChecked = true;
        m_log.LogWarning("Keine Last auf der Platte während der Messung: die "
                         "Kalibrierung wird wiederholt.");
        Recalibrate(false);
        m_plateLoaded = true;
        return;
    }
    const double shortfall = std::max(kShortfallKg, kShortfallShare * m_expectedKg);
    const bool tooLight = held(m_expectedKg >= kPersonKg && m_weight >= kPersonKg &&
                                   m_weight < m_expectedKg - shortfall,
                               m_shortfallTicks);
    if (stepOff || tooLight)
        Recalibrate(true);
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
