#include "platform/platform_link.h"

#include "store/logger.h"

#include <chrono>
#include <thread>

namespace ostiv {

namespace {

// The port test logs under the platform link's own tag; the search around it logs under the tag
// of the station and the launcher (kOstivLogTag), which run it.
constexpr std::string_view kPortTestLogTag = "UggtDat : ";

uint32_t SystemTicks()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

TPlatformLink::TPlatformLink(std::unique_ptr<TSerialDevice> device, TSerialPort::PortLister lister)
    : m_port(std::move(device), std::move(lister)), m_ticks(SystemTicks)
{
}

TPlatformLink::~TPlatformLink()
{
    ClosePlatform();
}

std::string TPlatformLink::ModeCode(int intervalMs)
{
    switch (intervalMs) {
    case 100:
        return "1";
    case 80:
        return "2";
    case 70:
        return "3";
    case 60:
        return "4";
    case 50:
        return "5";
    case 40:
        return "6";
    case 30:
        return "7";
    case 25:
        return "8";
    case 20:
        return "9";
    case 10:
        return "A";
    case 5:
        return "B";
    case 2:
        return "C";
    case 1:
        return "D";
    default:
        return "0";
    }
}

bool TPlatformLink::OpenPlatform(const std::string& name)
{
    m_port.ClosePort();
    m_portOpen = m_port.OpenPort(name, BaudRate);
    return m_portOpen;
}

void TPlatformLink::ClosePlatform()
{
    m_port.ClosePort();
    m_portOpen = false;
}

void TPlatformLink::RunEventPump()
{
    if (m_pump) {
        m_pump();
        return;
    }
    // Without an owner's loop the link polls for itself at the station's pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Poll();
}

bool TPlatformLink::SetMeasuringMode(int intervalMs)
{
    const std::string code = ModeCode(intervalMs);
    m_parser.FirstFrame = false;
    if (!m_port.IsOpen())
        return false;
    m_waitTicks = kModeWaitPolls;
    m_parser.ModeAcknowledged = false;
    m_port.WriteText(std::string("\x80") + code + "9\r");
    while (!m_parser.ModeAcknowledged && m_waitTicks > 0)
        RunEventPump();
    const bool acknowledged = m_parser.ModeAcknowledged;
    m_streaming = acknowledged && code != "0";
    m_parser.FirstFrame = m_streaming;
    m_parser.ModeAcknowledged = false;
    m_lastStamp = -1;
    if (acknowledged)
        ++m_streamStarts;
    Resolution = code == "0" ? 0 : intervalMs;
    return acknowledged;
}

bool TPlatformLink::ReadEeprom(std::array<uint8_t, 64>& image, std::string& id)
{
    if (!m_port.IsOpen() || m_streaming)
        return false;
    m_waitTicks = kEepromWaitPolls;
    m_parser.EepromComplete = false;
    m_port.WriteText("\xE0\r");
    while (!m_parser.EepromComplete && m_waitTicks > 0)
        RunEventPump();
    image = m_parser.Eeprom;
    id = m_parser.PlatformId;
    const bool complete = m_parser.EepromComplete;
    m_parser.EepromComplete = false;
    return complete;
}

void TPlatformLink::ApplyChannelOffsets()
{
    const auto& e = m_eepromCopy;
    m_offsets = {0, 0, 0, 0};
    const bool tagged = (e[40] & 0xC0) == 0x00 && (e[42] & 0xC0) == 0x40 &&
                        (e[44] & 0xC0) == 0x80 && (e[46] & 0xC0) == 0xC0;
    if (tagged && e[14] == 1) {
        for (int k = 1; k <= 4; ++k)
            m_offsets[k - 1] = ((e[38 + 2 * k] & 0x3F) * 256) + e[39 + 2 * k];
    }
    // Offsets on all four channels mean the image holds something else: apply none.
    if (m_offsets[0] != 0 && m_offsets[1] != 0 && m_offsets[2] != 0 && m_offsets[3] != 0)
        m_offsets = {0, 0, 0, 0};
}

bool TPlatformLink::TestPort(const std::string& name)
{
    const TTaggedLogger log(ModuleLogger(), kPortTestLogTag);
    log.LogString("Schnittstellentest für " + name);
    bool ok = false;
    if (!OpenPlatform(name)) {
        log.LogError("Schnittstelle konnte nicht geöffnet werden.");
    } else if (!SetMeasuringMode(0)) {
        log.LogError("Der Messmodus konnte nicht gesetzt werden.");
        ClosePlatform();
    } else if (!ReadEeprom(m_eepromCopy, m_platformId)) {
        log.LogError("Der EEPROM konnte nicht gelesen werden.");
        ClosePlatform();
    } else {
        ApplyChannelOffsets();
        ClosePlatform();
        ok = true;
    }
    if (ok)
        log.LogString("==> Der Test war erfolgreich");
    else
        log.LogError("xx> Der Test ist fehlgeschlagen");
    return ok;
}

int TPlatformLink::SearchPlatform()
{
    const TTaggedLogger log(ModuleLogger());
    log.LogString("Ostiv suchen");
    int found = -1;
    for (const int baud : {19200, 115200}) {
        BaudRate = baud;
        log.LogString("Suche mit Baudrate=" + std::to_string(baud));
        const int n = EnumeratePorts();
        for (int k = 1; k <= n; ++k) {
            if (TestPort(PortName(k))) {
                log.LogString("Ostiv gefunden an ComNr. " + std::to_string(k));
                found = k;
                break;
            }
        }
        if (found > 0)
            break;
    }
    if (found < 0) {
        log.LogError("Suche abgeschlossen. Es wurde kein Ostiv gefunden.");
        return -1;
    }
    log.LogString("Suche abgeschlossen.");
    if (!OpenPlatform(PortName(found))) {
        // Found a moment ago, refused now (another program, access rights): without a port
        // the station would record nothing and save empty measurements.
        log.LogError("Die Schnittstelle " + PortName(found) +
                     " konnte nach dem Test nicht wieder geöffnet werden.");
        return -1;
    }
    StopMeasuring();
    SetTrigger(true);
    return found;
}

int TPlatformLink::DeviceType() const
{
    const uint8_t type = m_eepromCopy[14];
    return type >= 1 && type <= 3 ? type : 0;
}

uint32_t TPlatformLink::SerialNumber() const
{
    const auto& e = m_parser.Eeprom;
    return (uint32_t(e[18]) << 24) | (uint32_t(e[19]) << 16) | (uint32_t(e[20]) << 8) |
           uint32_t(e[21]);
}

void TPlatformLink::SetTrigger(bool on)
{
    if (m_port.IsOpen())
        m_port.WriteText(on ? "\x90"
                              "1\r"
                            : "\x90"
                              "0\r");
}

TConversionParams TPlatformLink::ConversionParams() const
{
    TConversionParams p;
    p.ZeroValues = ZeroValues;
    p.ZeroValuesValid = ZeroValuesValid;
    p.ChannelOffsets = m_offsets;
    p.DeviceType = DeviceType();
    return p;
}

void TPlatformLink::ComputeSample(PlatformSample& sample) const
{
    ostiv::ComputeSample(sample, ConversionParams());
}

int TPlatformLink::Poll()
{
    if (m_waitTicks > 0)
        --m_waitTicks;
    const int n = m_port.FillReceiveBuffer();
    int frames = 0;
    if (n <= 0)
        return 0;
    const TConversionParams params = ConversionParams();
    for (int i = 0; i < n; ++i) {
        if (m_parser.Feed(m_port.ReadByte())) {
            PlatformSample& frame = m_parser.Frame();
            ostiv::ComputeSample(frame, params);
            CountLostFrames(frame.Timestamp);
            m_ring[m_ringWrite] = frame;
            // The frame is complete with its last byte.
            m_arrivals[m_ringWrite] = m_port.LastByteArrival();
            m_ringWrite = (m_ringWrite + 1) % kRingSize;
            ++m_frameCount;
            ++frames;
        }
    }
    return frames;
}

void TPlatformLink::CountLostFrames(int32_t timestamp)
{
    // The counter steps by the sampling interval; a wider step means frames went missing. Gaps
    // of a second or more wrap the counter and are invisible here (the arrival times show them).
    if (m_lastStamp >= 0 && Resolution > 0) {
        const int64_t step = int64_t(timestamp) - m_lastStamp;
        if (step > Resolution + Resolution / 2)
            m_lostFrames += (step + Resolution / 2) / Resolution - 1;
    }
    m_lastStamp = timestamp;
}

void TPlatformLink::GetSample(int age, PlatformSample& sample) const
{
    int slot = ((m_frameCount - 1) % kRingSize) - age;
    while (slot < 0)
        slot += kRingSize;
    sample = m_ring[slot % kRingSize];
}

int64_t TPlatformLink::ArrivalOf(int age) const
{
    int slot = ((m_frameCount - 1) % kRingSize) - age;
    while (slot < 0)
        slot += kRingSize;
    return m_arrivals[slot % kRingSize];
}

int TPlatformLink::PollKeys()
{
    const int current = m_parser.CurrentKey;
    const uint32_t now = m_ticks();
    if (current != 0 && current == m_previousKey) {
        if (now - m_repeatTick > kKeyRepeatMs) {
            m_parser.Keys.Push(current);
            m_repeatTick = now;
        }
    } else if (current != 0) {
        m_repeatTick = now;
    }
    m_previousKey = current;
    return m_parser.Keys.Count();
}

void TPlatformLink::ClearKeys()
{
    m_parser.Keys.Clear();
    m_parser.CurrentKey = 0;
    m_previousKey = 0;
}

TPlatformLink& Link()
{
    static TPlatformLink link;
    return link;
}

} // namespace ostiv
