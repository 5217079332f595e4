#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
    // A descriptor that poll() reports readable when bytes wait, or -1 (in-memory devices):
    // only such a device can be read by a background reader.
    virtual int Descriptor() const { return -1; }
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
    int Descriptor() const override { return m_fd; }

private:
    int m_fd = -1;
};

// The serial ports of the machine, in a stable order: the list of OSTIV_SERIAL_PORTS (paths
// separated by ':') when that is set, else /dev/ttyUSB*, /dev/ttyACM* and the /dev/ttyS* that
// have hardware behind them.
std::vector<std::string> ListSerialPorts();

// The serial module: at most one open port with its 8192-byte receive ring and the port table
// of the last enumeration. Used from one thread (the UI thread); with background reading on, a
// reader thread of its own takes the bytes off the device the moment they arrive, so a busy
// owner loses nothing and every byte keeps the time it was received.
class TSerialPort
{
public:
    static constexpr int kRingSize = 8192;
    static constexpr int kReadBlock = 2048;
    static constexpr int kMaxPorts = 99;
    static constexpr size_t kMaxPortName = 80;
    // What the background reader keeps for an owner that does not come (about a minute at the
    // fastest sampling); beyond it the oldest bytes go.
    static constexpr size_t kMaxQueued = 1 << 20;

    using PortLister = std::function<std::vector<std::string>()>;
    using Clock = std::function<int64_t()>; // ms, monotonic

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
    // When the byte ReadByte returned last was received (ms of the arrival clock).
    int64_t LastByteArrival() const { return m_lastArrival; }
    // Bytes received and not yet taken by ReadByte (in the ring or still with the reader).
    size_t Pending();
    void ClearReceiveBuffer();
    int EnumeratePorts();
    std::string PortName(int n);

    // Reads every port opened from now on in a thread of its own (devices with a descriptor);
    // FillReceiveBuffer then takes what the thread received. Off: bytes are read when
    // FillReceiveBuffer asks, and stamped with that moment.
    void SetBackgroundReading(bool on) { m_background = on; }
    // What the reader does, once, on the caller's thread: takes what the device has into the
    // reader's queue, stamped now. For devices without a descriptor (no thread reads them) with
    // background reading on; FillReceiveBuffer calls it itself before it takes from the queue.
    void Receive();
    bool BackgroundReading() const { return m_reader.joinable(); }
    // The clock of the arrival stamps (default: the steady clock in ms).
    void SetArrivalClock(Clock clock);
    int64_t ArrivalNow() const { return m_clock(); }
    // Bytes the background reader had to drop because nobody took them.
    int64_t DroppedBytes() const { return m_dropped.load(); }

private:
    void StartReader();
    void StopReader();
    void ReaderLoop(int fd);
    void Append(const uint8_t* bytes, long n, int64_t arrival);
    void Enqueue(const uint8_t* bytes, long n, int64_t arrival);

    std::unique_ptr<TSerialDevice> m_device;
    PortLister m_lister;
    Clock m_clock;
    bool m_open = false;
    bool m_background = false;
    bool m_queueMode = false; // bytes go through the reader's queue
    std::array<uint8_t, kRingSize> m_ring{};
    std::array<int64_t, kRingSize> m_arrival{};
    int m_readIndex = 0;
    int m_writeIndex = 0;
    int m_count = 0;
    int64_t m_lastArrival = 0;
    std::array<std::string, 100> m_ports;
    int m_portCount = 0;

    // The background reader: received chunks with their arrival time.
    struct Chunk
    {
        std::string bytes;
        int64_t arrival = 0;
    };
    std::thread m_reader;
    int m_wake = -1; // eventfd that ends the reader's wait
    std::atomic<bool> m_stop{false};
    std::mutex m_queueMutex;
    std::deque<Chunk> m_queue;
    size_t m_queued = 0;
    std::atomic<int64_t> m_dropped{0};
};

} // namespace ostiv
