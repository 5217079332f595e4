#pragma once

#include "platform/platform_sample.h"

#include <array>
#include <cstdint>
#include <string>

namespace ostiv {

// The bytes of the platform's messages. A message starts with one byte of its own (the answer to
// a command starts with that command's byte) and ends with a carriage return.
namespace protocol {
constexpr uint8_t kModeMessage = 0x80;   // answer to "set measuring mode"
constexpr uint8_t kFrameMessage = 0x90;  // a data frame: counter and the four sensor counts
constexpr uint8_t kKeyMessage = 0xA0;    // a platform key pressed or let go
constexpr uint8_t kEepromMessage = 0xE0; // identification and EEPROM image
constexpr uint8_t kOtherAnswer = 0xF0;   // another acknowledgement: recorded, not acted on
constexpr uint8_t kEnd = 0x0D;           // carriage return: end of a message
// The two bytes after kKeyMessage carry 01 in their top bits; the first holds one key bit.
constexpr uint8_t kKeyByteMarkMask = 0xC0;
constexpr uint8_t kKeyByteMark = 0x40;
constexpr uint8_t kKeyBitsMask = 0x3C;
constexpr uint8_t kKey1Bit = 0x20;
constexpr uint8_t kKey2Bit = 0x10;
constexpr uint8_t kKey3Bit = 0x08;
constexpr uint8_t kKey4Bit = 0x04;
// The frame counter counts 5 ms steps modulo this.
constexpr int kFrameCounterModulo = 200;
constexpr int kFrameCounterStepMs = 5;
} // namespace protocol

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
    // Where in a message the next byte belongs. The three digits of each sensor field are
    // consecutive states, in the order the frame carries the fields (lu, ru, ro, lo).
    enum class TState
    {
        Idle,           // between messages: waiting for a message's first byte
        ModeAnswer,     // after kModeMessage: kEnd acknowledges
        Identification, // after kEepromMessage: four identification bytes, then the first digit
        EepromDigits,   // the EEPROM image as hexadecimal digits up to kEnd
        OtherAnswer,    // after kOtherAnswer: kEnd acknowledges
        KeyByte,        // after kKeyMessage: the byte with the key bit
        KeySecondByte,  // the second marked byte
        KeyEnd,         // kEnd queues the pressed key
        CounterHigh,    // data frame: the counter's first hexadecimal digit
        CounterLow,     // its second digit
        LuDigit1,
        LuDigit2,
        LuDigit3,
        RuDigit1,
        RuDigit2,
        RuDigit3,
        RoDigit1,
        RoDigit2,
        RoDigit3,
        LoDigit1,
        LoDigit2,
        LoDigit3,
        FrameEnd, // kEnd completes the frame
    };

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

    TState State() const { return m_state; }

private:
    bool TimeStampStep(int counter);
    bool SensorField(uint8_t byte, int32_t& field);

    TState m_state = TState::Idle;
    int m_counter = 0;   // EEPROM digit counter; the key's number from KeyByte to KeyEnd
    int m_acc = 0;       // hexadecimal accumulator value
    bool m_accOk = true; // all digits of the accumulator were hexadecimal
    int64_t m_ticks = 0; // accumulated 5 ms steps
    int m_previous = 0;
    int m_last = 0;
    PlatformSample m_frame;
};

} // namespace ostiv
