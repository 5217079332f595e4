#include "frame_parser.h"

namespace ostiv {

namespace {

constexpr uint8_t kCr = 0x0D;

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
    switch (byte & 0x3C) {
    case 0x20:
        return 1;
    case 0x10:
        return 2;
    case 0x08:
        return 3;
    case 0x04:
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
        m_ticks += m_previous < m_last ? m_last - m_previous : m_last + 200 - m_previous;
    }
    m_frame.Timestamp = static_cast<int32_t>(m_ticks * 5);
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
    const int d = kHex[byte];
    switch (m_state) {
    case 0:
        switch (byte) {
        case 0x80:
            m_state = 1;
            break;
        case 0x90:
            m_state = 9;
            break;
        case 0xA0:
            m_state = 6;
            break;
        case 0xE0:
            PlatformId.clear();
            m_counter = 4;
            m_state = 2;
            break;
        case 0xF0:
            m_state = 5;
            break;
        default:
            break; // bytes outside messages are ignored
        }
        return false;

    case 1:
        ModeAcknowledged = byte == kCr;
        m_state = 0;
        return false;

    case 2: // identification bytes, then the first EEPROM digit
        if (m_counter > 0) {
            if (PlatformId.size() < 4)
                PlatformId.push_back(static_cast<char>(byte));
            --m_counter;
        } else {
            m_counter = 127;
            m_acc = d;
            m_accOk = d >= 0;
            m_state = 3;
        }
        return false;

    case 3: // EEPROM digits, two per byte, byte 0 first
        if (byte == kCr) {
            EepromComplete = true;
            m_state = 0;
        } else if (m_counter > 0) {
            if (m_counter % 2 == 1) {
                if (!m_accOk || d < 0) {
                    m_state = 0;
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

    case 5:
        F0Acknowledged = byte == kCr;
        m_state = 0;
        return false;

    case 6: // key byte
        if ((byte & 0xC0) == 0x40) {
            m_counter = KeyFromByte(byte);
            m_state = 7;
        } else {
            m_state = 0;
        }
        return false;

    case 7:
        m_state = (byte & 0xC0) == 0x40 ? 8 : 0;
        return false;

    case 8:
        if (m_counter != 0 && byte == kCr)
            Keys.Push(m_counter);
        CurrentKey = m_counter;
        m_state = 0;
        return false;

    case 9: // data frame: frame counter, first digit
        m_acc = d;
        m_accOk = d >= 0;
        m_state = 10;
        return false;

    case 10:
        // The counter counts 5 ms steps modulo 200. One that is not hexadecimal, or 200 and
        // above, comes from a corrupted line and would put a made-up time on the frame (or
        // move the time stamps backwards): drop the frame instead.
        if (!m_accOk || d < 0 || m_acc * 16 + d >= 200) {
            m_state = 0;
            return false;
        }
        TimeStampStep(m_acc * 16 + d);
        m_state = 11;
        return false;

    case 11:
    case 14:
    case 17:
    case 20: // first digit of a sensor field
        m_acc = d;
        m_accOk = d >= 0;
        ++m_state;
        return false;

    case 12:
    case 15:
    case 18:
    case 21:
        m_accOk = m_accOk && d >= 0;
        m_acc = m_acc * 16 + d;
        ++m_state;
        return false;

    case 13:
        m_state = SensorField(byte, m_frame.Sensor_lu) ? 14 : 0;
        return false;
    case 16:
        m_state = SensorField(byte, m_frame.Sensor_ru) ? 17 : 0;
        return false;
    case 19:
        m_state = SensorField(byte, m_frame.Sensor_ro) ? 20 : 0;
        return false;
    case 22:
        m_state = SensorField(byte, m_frame.Sensor_lo) ? 23 : 0;
        return false;

    case 23:
        m_state = 0;
        return byte == kCr;

    default:
        m_state = 0;
        return false;
    }
}

} // namespace ostiv
