#include "platform/frame_parser.h"

namespace ostiv {

namespace {

// The state after a sensor field's first or second digit: its next digit.
TFrameParser::TState NextDigit(TFrameParser::TState digit)
{
    return static_cast<TFrameParser::TState>(static_cast<int>(digit) + 1);
}

constexpr std::array<int8_t, 256> MakeHexTable()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<int8_t>(10 + i);
        t['a' + i] = static_cast<int8_t>(10 + i);
    }
    return t;
}
constexpr std::array<int8_t, 256> kHex = MakeHexTable();

int KeyFromByte(uint8_t byte)
{
    switch (byte & protocol::kKeyBitsMask) {
    case protocol::kKey1Bit:
        return 1;
    case protocol::kKey2Bit:
        return 2;
    case protocol::kKey3Bit:
        return 3;
    case protocol::kKey4Bit:
        return 4;
    default:
        return 0; // no key bit or several: released
    }
}

} // namespace

void TKeyQueue::Push(int key)
{
    if (m_count >= kCapacity)
        return;
    m_keys[m_write] = key;
    m_write = (m_write + 1) % kCapacity;
    ++m_count;
}

int TKeyQueue::Pop()
{
    if (m_count == 0)
        return 0;
    const int key = m_keys[m_read];
    m_read = (m_read + 1) % kCapacity;
    --m_count;
    return key;
}

bool TFrameParser::TimeStampStep(int counter)
{
    if (FirstFrame) {
        FirstFrame = false;
        m_ticks = 0;
        m_previous = m_last = counter;
    } else {
        m_previous = m_last;
        m_last = counter;
        // The counter counts 5 ms steps and wraps at 200; a repeated value is a full second.
        m_ticks += m_previous < m_last ? m_last - m_previous
                                       : m_last + protocol::kFrameCounterModulo - m_previous;
    }
    m_frame.Timestamp = static_cast<int32_t>(m_ticks * protocol::kFrameCounterStepMs);
    return true;
}

// Sensor fields are three hexadecimal digits; the third decides. A count below 1 is no reading.
bool TFrameParser::SensorField(uint8_t byte, int32_t& field)
{
    const int d = kHex[byte];
    if (!m_accOk || d < 0)
        return false;
    const int value = m_acc * 16 + d;
    if (value < 1)
        return false;
    field = value;
    return true;
}

bool TFrameParser::Feed(uint8_t byte)
{
    using namespace protocol;
    const int d = kHex[byte];
    switch (m_state) {
    case TState::Idle:
        switch (byte) {
        case kModeMessage:
            m_state = TState::ModeAnswer;
            break;
        case kFrameMessage:
            m_state = TState::CounterHigh;
            break;
        case kKeyMessage:
            m_state = TState::KeyByte;
            break;
        case kEepromMessage:
            PlatformId.clear();
            m_counter = 4;
            m_state = TState::Identification;
            break;
        case kOtherAnswer:
            m_state = TState::OtherAnswer;
            break;
        default:
            break; // bytes outside messages are ignored
        }
        return false;

    case TState::ModeAnswer:
        ModeAcknowledged = byte == kEnd;
        m_state = TState::Idle;
        return false;

    case TState::Identification: // identification bytes, then the first EEPROM digit
        if (m_counter > 0) {
            if (PlatformId.size() < 4)
                PlatformId.push_back(static_cast<char>(byte));
            --m_counter;
        } else {
            m_counter = 127;
            m_acc = d;
            m_accOk = d >= 0;
            m_state = TState::EepromDigits;
        }
        return false;

    case TState::EepromDigits: // two digits per byte, byte 0 first
        if (byte == kEnd) {
            EepromComplete = true;
            m_state = TState::Idle;
        } else if (m_counter > 0) {
            if (m_counter % 2 == 1) {
                if (!m_accOk || d < 0) {
                    m_state = TState::Idle;
                } else {
                    Eeprom[63 - (m_counter - 1) / 2] = static_cast<uint8_t>(m_acc * 16 + d);
                }
            } else {
                m_acc = d;
                m_accOk = d >= 0;
            }
            --m_counter;
        } else if (d >= 0) {
            // Digits beyond 128 shift the whole image left by one digit.
            for (int i = 0; i < 63; ++i)
                Eeprom[i] = static_cast<uint8_t>((Eeprom[i] << 4) | (Eeprom[i + 1] >> 4));
            Eeprom[63] = static_cast<uint8_t>((Eeprom[63] << 4) | d);
        }
        return false;

    case TState::OtherAnswer:
        F0Acknowledged = byte == kEnd;
        m_state = TState::Idle;
        return false;

    case TState::KeyByte:
        if ((byte & kKeyByteMarkMask) == kKeyByteMark) {
            m_counter = KeyFromByte(byte);
            m_state = TState::KeySecondByte;
        } else {
            m_state = TState::Idle;
        }
        return false;

    case TState::KeySecondByte:
        m_state = (byte & kKeyByteMarkMask) == kKeyByteMark ? TState::KeyEnd : TState::Idle;
        return false;

    case TState::KeyEnd:
        if (m_counter != 0 && byte == kEnd)
            Keys.Push(m_counter);
        CurrentKey = m_counter;
        m_state = TState::Idle;
        return false;

    case TState::CounterHigh:
        m_acc = d;
        m_accOk = d >= 0;
        m_state = TState::CounterLow;
        return false;

    case TState::CounterLow:
        // The counter counts 5 ms steps modulo 200. One that is not hexadecimal, or 200 and
        // above, comes from a corrupted line and would put a made-up time on the frame (or
        // move the time stamps backwards): drop the frame instead.
        if (!m_accOk || d < 0 || m_acc * 16 + d >= kFrameCounterModulo) {
            m_state = TState::Idle;
            return false;
        }
        TimeStampStep(m_acc * 16 + d);
        m_state = TState::LuDigit1;
        return false;

    case TState::LuDigit1:
    case TState::RuDigit1:
    case TState::RoDigit1:
    case TState::LoDigit1:
        m_acc = d;
        m_accOk = d >= 0;
        m_state = NextDigit(m_state);
        return false;

    case TState::LuDigit2:
    case TState::RuDigit2:
    case TState::RoDigit2:
    case TState::LoDigit2:
        m_accOk = m_accOk && d >= 0;
        m_acc = m_acc * 16 + d;
        m_state = NextDigit(m_state);
        return false;

    // The third digit decides whether the field, and so the frame, goes on.
    case TState::LuDigit3:
        m_state = SensorField(byte, m_frame.Sensor_lu) ? TState::RuDigit1 : TState::Idle;
        return false;
    case TState::RuDigit3:
        m_state = SensorField(byte, m_frame.Sensor_ru) ? TState::RoDigit1 : TState::Idle;
        return false;
    case TState::RoDigit3:
        m_state = SensorField(byte, m_frame.Sensor_ro) ? TState::LoDigit1 : TState::Idle;
        return false;
    case TState::LoDigit3:
        m_state = SensorField(byte, m_frame.Sensor_lo) ? TState::FrameEnd : TState::Idle;
        return false;

    case TState::FrameEnd:
        m_state = TState::Idle;
        return byte == kEnd;
    }
    m_state = TState::Idle;
    return false;
}

} // namespace ostiv
