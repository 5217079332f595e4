#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ostiv::sim {

// One point of a centre-of-pressure course, in mm from the plate centre.
struct CopPoint
{
    int64_t tMs = 0;
    double xMm = 0;
    double yMm = 0;
};

// One lean of the person: from where they stand towards a direction, a hold there and the way
// back, each part at constant speed. Directions in degrees clockwise from forward: 0 forward
// (+y), 90 right (+x), 180 backward, 270 left. Times in ms on the person's clock (from stepping
// on), or, for a lean started by command, from the moment of the command.
struct Lean
{
    double directionDeg = 0;
    double excursionMm = 0;
    int64_t startMs = 0;
    int64_t moveMs = 1000;
    int64_t holdMs = 2000;
    int64_t returnMs = 1000;
};

// The displacement (x, y in mm, tMs unchanged) that the lean adds at time t.
CopPoint LeanOffset(const Lean& lean, int64_t tMs);
// "RICHTUNG,WEITE[,BEGINN[,HIN[,HALTEN[,ZURUECK]]]]" (degrees, mm, ms); throws
// std::runtime_error with a German message on anything else.
Lean ParseLean(const std::string& text);
// Eight leans clockwise from forward, every 45 degrees, the first at firstMs and each next one
// `periodMs` later, all with the same excursion and timing.
std::vector<Lean> EightLeans(double excursionMm, int64_t firstMs, int64_t periodMs, int64_t moveMs,
                             int64_t holdMs, int64_t returnMs);

// Reads a course file of "t_ms;x_mm;y_mm" lines ('#' comments and a header are skipped).
// Throws std::runtime_error with a German message when the file is unusable.
std::vector<CopPoint> LoadCourse(const std::string& path);

struct SimOptions
{
    int deviceType = 1;
    uint32_t serialNumber = 4711;
    std::array<int, 4> channelOffsets{0, 0, 0, 0}; // channels 1..4, 14 bits each
    std::string id = "OST4";
    double weightKg = 75;
    // Counts of the empty plate, lo, ro, lu, ru.
    std::array<int, 4> zeroCounts{3810, 3795, 3822, 3801};
    // Time the plate stays empty after the first streaming start, so a station can calibrate.
    int64_t emptyMs = 6000;
    std::vector<CopPoint> course; // empty: synthetic quiet standing
    std::vector<Lean> leans;      // added on top of the course, on the person's clock
    bool loop = true;             // replay the course when it ends, else hold the last point
    bool silent = false;
    bool only115200 = false;
    double garbleShare = 0; // share of data frames sent broken
    uint32_t seed = 1;
};

// The platform's side of the serial protocol, without any device: bytes the host sent go in,
// reply bytes come out, and data frames are produced for the time that has passed. The
// simulator tool puts it on a pseudo-terminal; tests may use it in memory.
class TPlatformSimulator
{
public:
    // Load per kilogram, in counts over all four sensors.
    static constexpr double kCountsPerKg = 40.0;
    static constexpr double kHalfWidthMm = 195.0;

    explicit TPlatformSimulator(SimOptions options);

    // Bytes from the host at the given line speed; returns what the platform answers.
    std::string Receive(std::string_view bytes, int baud, int64_t nowMs);
    // The data frames that fall due up to nowMs (ms on the caller's clock).
    std::string Advance(int64_t nowMs);
    // A key message; key 0 releases.
    static std::string KeyMessage(int key);
    // Overrides the empty-plate phase: the person steps on or off now.
    void SetPersonOnBoard(bool on, int64_t nowMs);
    // A lean that starts `lean.startMs` after nowMs (on top of the course and earlier leans).
    void AddLean(Lean lean, int64_t nowMs);
    // The person's centre of pressure at nowMs (course plus leans), mm; (0, 0) off the plate.
    CopPoint CopNow(int64_t nowMs);
    // The host closed the line: streaming stops, a half command is forgotten.
    void Reset();

    int IntervalMs() const { return m_intervalMs; }
    int64_t FramesSent() const { return m_framesSent; }
    std::array<uint8_t, 64> EepromImage() const;
    // Sensor counts (lo, ro, lu, ru) for a person at (x, y) mm, before channel offsets.
    std::array<int, 4> CountsFor(double xMm, double yMm, bool onBoard) const;

private:
    void Command(const std::string& cmd, int64_t nowMs, std::string& reply);
    std::string Frame(int64_t streamMs, int64_t nowMs);
    CopPoint CopAt(int64_t personMs);
    bool PersonOnBoard(int64_t nowMs) const;
    int64_t PersonMs(int64_t nowMs) const;

    SimOptions m_opt;
    std::mt19937 m_rng;
    std::string m_pending;
    int m_intervalMs = 0;
    int64_t m_streamStart = -1;      // caller's clock when the current stream started
    int64_t m_firstStreamStart = -1; // for the empty-plate phase
    int64_t m_nextFrame = 0;         // stream time of the next frame
    int64_t m_framesSent = 0;
    int m_override = -1; // -1 none, 0 off, 1 on
    int64_t m_onSince = 0;
    // Synthetic sway: two damped oscillators driven by noise.
    double m_sx = 0, m_vx = 0, m_sy = 0, m_vy = 0;
    int64_t m_synthTime = 0;
};

} // namespace ostiv::sim
