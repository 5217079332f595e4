#pragma once

#include "platform_sample.h"

#include <array>
#include <cstdint>
#include <string>

namespace ostiv {

// Key events 1..4 waiting to be taken. Holds 16; a push while 16 are waiting is dropped.
class TKeyQueue
{
public:
    static constexpr int kCapacity = 16;
    void Push(int key);
    int Pop(); // 0 when empty
    int Count() const { return m_count; }
    void Clear() { m_count = m_read = m_write = 0; }

private:
    std::array<int, kCapacity> m_keys{};
    int m_count = 0;
    int m_read = 0;
    int m_write = 0;
};

// The platform's byte stream, one byte at a time. Pure: it never touches a device, so the
// serial port, a pseudo-terminal or a test can feed it. A broken message is dropped and the
// parser waits for the next message start; nothing is allocated per byte.
class TFrameParser
{
public:
    // Takes one byte; true when it completed a data frame, which then stands in Frame().
    bool Feed(uint8_t byte);

    // The frame being assembled. After a completed frame it holds that frame's time stamp and
    // counts; a broken frame leaves whatever fields it had written.
    PlatformSample& Frame() { return m_frame; }
    const PlatformSample& Frame() const { return m_frame; }

    // Answer flags, set by the parser and cleared by the waiting commands.
    bool ModeAcknowledged = false;
    bool EepromComplete = false;
    bool F0Acknowledged = false;
    // The next data frame restarts the time stamps at 0.
    bool FirstFrame = true;

    std::array<uint8_t, 64> Eeprom{};
    std::string PlatformId; // the four bytes after 0xE0 in the EEPROM reply
    TKeyQueue Keys;
    int CurrentKey = 0; // key held according to the latest key message

    int State() const { return m_state; }

private:
    bool TimeStampStep(int counter);
    bool SensorField(uint8_t byte, int32_t& field);

    int m_state = 0;
    int m_counter = 0;   // EEPROM digit counter; key value in states 7 and 8
    int m_acc = 0;       // hexadecimal accumulator value
    bool m_accOk = true; // all digits of the accumulator were hexadecimal
    int64_t m_ticks = 0; // accumulated 5 ms steps
    int m_previous = 0;
    int m_last = 0;
    PlatformSample m_frame;
};

} // namespace ostiv
