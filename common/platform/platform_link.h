#pragma once

#include "platform/frame_parser.h"
#include "platform/platform_sample.h"
#include "platform/sensor_conversion.h"
#include "platform/serial_port.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ostiv {

// The platform protocol: the only code that talks to the force platform. It never acts by
// itself: its owner calls Poll from a UI timer. The two commands that wait for an answer run the
// owner's event pump until the answer came or their poll count ran out; the pump must let the
// owner's timer call Poll (a Qt program processes its events, a test may call Poll directly).
//
// One process talks to one platform: programs use the instance of Link(). Single-threaded.
class TPlatformLink
{
public:
    static constexpr int kRingSize = 512;
    static constexpr int kModeWaitPolls = 3;
    static constexpr int kEepromWaitPolls = 500;
    static constexpr int kKeyRepeatMs = 300;

    using EventPump = std::function<void()>;
    using TickSource = std::function<uint32_t()>;

    explicit TPlatformLink(std::unique_ptr<TSerialDevice> device = nullptr,
                           TSerialPort::PortLister lister = ListSerialPorts);
    ~TPlatformLink();
    TPlatformLink(const TPlatformLink&) = delete;
    TPlatformLink& operator=(const TPlatformLink&) = delete;

    // Port list, passed through from the serial module (names numbered from 1).
    int EnumeratePorts() { return m_port.EnumeratePorts(); }
    std::string PortName(int n) { return m_port.PortName(n); }

    bool OpenPlatform(const std::string& name);
    void ClosePlatform();
    bool SetMeasuringMode(int intervalMs);
    void StopMeasuring() { (void)SetMeasuringMode(0); }
    bool ReadEeprom(std::array<uint8_t, 64>& image, std::string& id);
    bool TestPort(const std::string& name);
    // The platform search: 19200 baud first, then 115200. Returns the position of the port in
    // the enumeration (from 1) with the port open, stopped and triggered, or -1 when no
    // platform answered; telling the person and ending is the caller's.
    int SearchPlatform();
    int DeviceType() const;
    uint32_t SerialNumber() const;
    void SetTrigger(bool on);
    int Poll();
    int32_t FrameCount() const { return m_frameCount; }
    // Frames the platform sent that never became samples (broken on the line, dropped by a full
    // driver buffer), counted from the gaps in the frame counter while streaming. Never reset.
    int64_t LostFrames() const { return m_lostFrames; }
    // Counts the acknowledged measuring-mode changes: a new stream restarts its time stamps.
    int32_t StreamStarts() const { return m_streamStarts; }
    void GetSample(int age, PlatformSample& sample) const;
    // When the serial reader received the sample of that age (ms of the port's arrival clock).
    int64_t ArrivalOf(int age) const;
    // Bytes received and not yet parsed: Poll again to take them.
    size_t Pending() { return m_port.Pending(); }
    // The arrival clock's reading now.
    int64_t ArrivalNow() const { return m_port.ArrivalNow(); }
    int PollKeys();
    int NextKey() { return m_parser.Keys.Pop(); }
    void ClearKeys();

    // Completes a sample with this link's zero values, offsets and device type.
    void ComputeSample(PlatformSample& sample) const;
    TConversionParams ConversionParams() const;

    static std::string ModeCode(int intervalMs);

    // Read and written directly by the owning program.
    int32_t BaudRate = 19200;
    int32_t Resolution = 0; // ms per sample of the current mode; 0 = stopped
    std::array<int32_t, 4> ZeroValues{2816, 2816, 2816, 2816}; // lo, ro, lu, ru
    bool ZeroValuesValid = false;

    bool PortOpen() const { return m_portOpen; }
    bool Streaming() const { return m_streaming; }
    int WaitTicks() const { return m_waitTicks; }
    const std::array<int32_t, 4>& ChannelOffsets() const { return m_offsets; }
    const std::array<uint8_t, 64>& Eeprom() const { return m_parser.Eeprom; }
    const std::array<uint8_t, 64>& EepromCopy() const { return m_eepromCopy; }
    const std::string& PlatformId() const { return m_platformId; }
    int CurrentKey() const { return m_parser.CurrentKey; }

    void SetEventPump(EventPump pump) { m_pump = std::move(pump); }
    void SetTickSource(TickSource ticks) { m_ticks = std::move(ticks); }

    TSerialPort& SerialPort() { return m_port; }

private:
    void RunEventPump();
    void ApplyChannelOffsets();
    void CountLostFrames(int32_t timestamp);

    TSerialPort m_port;
    TFrameParser m_parser;
    bool m_portOpen = false;
    bool m_streaming = false;
    int m_waitTicks = 0;
    std::array<int32_t, 4> m_offsets{0, 0, 0, 0};
    std::array<uint8_t, 64> m_eepromCopy{};
    std::string m_platformId;
    int32_t m_frameCount = 0;
    int64_t m_lostFrames = 0;
    int32_t m_streamStarts = 0;
    int64_t m_lastStamp = -1; // time stamp of the previous frame of this stream
    std::array<PlatformSample, kRingSize> m_ring{};
    std::array<int64_t, kRingSize> m_arrivals{};
    int m_ringWrite = 0;
    int m_previousKey = 0;
    uint32_t m_repeatTick = 0;
    EventPump m_pump;
    TickSource m_ticks;
};

// The process's platform link.
TPlatformLink& Link();

} // namespace ostiv
