#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostiv {

// One transport to the platform: a serial device, a pseudo-terminal or an in-memory fake.
// Reads never block; a read error looks like an empty port to the layers above.
class TSerialDevice
{
public:
    virtual ~TSerialDevice() = default;
    virtual bool Open(const std::string& name, int baud) = 0;
    virtual void Close() = 0;
    // Up to `size` bytes; 0 when nothing has arrived, -1 on an error.
    virtual long Read(uint8_t* buffer, size_t size) = 0;
    virtual void Write(std::string_view bytes) = 0;
};

// POSIX termios: raw 8N1, no flow control, DTR and RTS off, non-blocking reads, exclusive use,
// writes bounded by 100 ms plus 100 ms per byte.
class TPosixSerialDevice final : public TSerialDevice
{
public:
    ~TPosixSerialDevice() override;
    bool Open(const std::string& name, int baud) override;
    void Close() override;
    long Read(uint8_t* buffer, size_t size) override;
    void Write(std::string_view bytes) override;

private:
    int m_fd = -1;
};

// The serial ports of the machine, in a stable order: the list of OSTIV_SERIAL_PORTS (paths
// separated by ':') when that is set, else /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that
// have hardware behind them.
std::vector<std::string> ListSerialPorts();

// The serial module: at most one open port with its 8192-byte receive ring and the port table
// of the last enumeration. Single-threaded (the UI thread).
class TSerialPort
{
public:
    static constexpr int kRingSize = 8192;
    static constexpr int kReadBlock = 2048;
    static constexpr int kMaxPorts = 99;
    static constexpr size_t kMaxPortName = 80;

    using PortLister = std::function<std::vector<std::string>()>;

    explicit TSerialPort(std::unique_ptr<TSerialDevice> device = nullptr,
                         PortLister lister = ListSerialPorts);
    ~TSerialPort();

    bool OpenPort(const std::string& name, int baud);
    void ClosePort();
    bool IsOpen() const { return m_open; }
    void WriteText(std::string_view bytes);
    void WriteByte(uint8_t byte);
    int FillReceiveBuffer();
    uint8_t ReadByte();
    void ClearReceiveBuffer();
    int EnumeratePorts();
    std::string PortName(int n);

private:
    std::unique_ptr<TSerialDevice> m_device;
    PortLister m_lister;
    bool m_open = false;
    std::array<uint8_t, kRingSize> m_ring{};
    int m_readIndex = 0;
    int m_writeIndex = 0;
    int m_count = 0;
    std::array<std::string, 100> m_ports;
    int m_portCount = 0;
};

} // namespace ostiv
