#include "platform/serial_port.h"

#include "store/logger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostiv {

namespace {

speed_t SpeedConstant(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// Orders ttyUSB10 after ttyUSB9.
bool NaturalLess(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        const long number = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
        return std::pair(s.substr(0, i), number);
    };
    return split(a) < split(b);
}

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TPosixSerialDevice::~TPosixSerialDevice()
{
    Close();
}

bool TPosixSerialDevice::Open(const std::string& name, int baud)
{
    Close();
    const speed_t speed = SpeedConstant(baud);
    if (speed == B0)
        return false;
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Exclusive like the platform's own driver: a second program must not steal frames.
    if (::isatty(fd) != 1 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    // Every failure below must also drop the exclusive mark, or the next open (the search
    // tests a port, closes it and opens it again) fails for everyone but root.
    auto fail = [fd] {
        (void)::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    };
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail();
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail();
    // Pseudo-terminals have no modem lines; failing to drop them there is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &lines);
    m_fd = fd;
    return true;
}

void TPosixSerialDevice::Close()
{
    if (m_fd >= 0) {
        // The exclusive mark outlives the descriptor on a terminal that stays open elsewhere
        // (a pseudo-terminal's other side, a driver that keeps its state): clear it first.
        (void)::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

long TPosixSerialDevice::Read(uint8_t* buffer, size_t size)
{
    if (m_fd < 0)
        return -1;
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    return n;
}

void TPosixSerialDevice::Write(std::string_view bytes)
{
    if (m_fd < 0)
        return;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(100 + 100 * static_cast<long>(bytes.size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd p{m_fd, POLLOUT, 0};
        (void)::poll(&p, 1, static_cast<int>(left));
    }
}

std::vector<std::string> ListSerialPorts()
{
    std::vector<std::string> ports;
    if (const char* list = std::getenv("OSTIV_SERIAL_PORTS")) {
        std::string all(list);
        size_t start = 0;
        while (start <= all.size()) {
            const size_t end = std::min(all.find(':', start), all.size());
            if (end > start)
                ports.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return ports;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        if (!usb && !name.starts_with("ttyS"))
            continue;
        if (!fs::exists(entry.path() / "device", ec))
            continue;
        if (!usb) {
            // The kernel lists many legacy 8250 slots; a UART type of 0 means nothing is there.
            std::ifstream type(entry.path() / "type");
            int t = 0;
            if (!(type >> t) || t == 0)
                continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const auto& n : names)
        ports.push_back("/dev/" + n);
    return ports;
}

TSerialPort::TSerialPort(std::unique_ptr<TSerialDevice> device, PortLister lister)
    : m_device(device ? std::move(device) : std::make_unique<TPosixSerialDevice>()),
      m_lister(std::move(lister)), m_clock(SteadyMs)
{
}

TSerialPort::~TSerialPort()
{
    ClosePort();
}

void TSerialPort::SetArrivalClock(Clock clock)
{
    // Read by the reader thread: only changed while no reader runs.
    if (!m_reader.joinable())
        m_clock = clock ? std::move(clock) : Clock(SteadyMs);
}

bool TSerialPort::OpenPort(const std::string& name, int baud)
{
    StopReader();
    m_open = false;
    if (!m_device->Open(name, baud))
        return false;
    m_open = true;
    if (m_background)
        StartReader();
    return true;
}

void TSerialPort::ClosePort()
{
    StopReader();
    if (m_open) {
        m_device->Close();
        m_open = false;
    }
}

void TSerialPort::StartReader()
{
    m_queueMode = true;
    const int fd = m_device->Descriptor();
    if (fd < 0)
        return; // the owner's FillReceiveBuffer (or a test) receives
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return; // read on demand, as without background reading
    m_stop = false;
    // Signals meant for the program (the interpreter's watchdog, a terminal's interrupt) must
    // never land on the reader: it starts with all of them blocked.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_reader = std::thread([this, fd] { ReaderLoop(fd); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TSerialPort::StopReader()
{
    if (m_reader.joinable()) {
        m_stop = true;
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_reader.join();
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
    m_queueMode = false;
    const std::lock_guard lock(m_queueMutex);
    m_queue.clear();
    m_queued = 0;
}

// The reader thread: takes whatever the device has the moment it arrives and stamps it. Only the
// device's Read and the queue are touched here; everything else stays on the owner's thread.
void TSerialPort::ReaderLoop(int fd)
{
    uint8_t block[4096];
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    while (!m_stop) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = ::poll(p, 2, 500);
        if (m_stop || (r > 0 && p[1].revents != 0))
            break;
        if (r < 0) {
            if (errno != EINTR)
                pause();
            continue;
        }
        if (r == 0)
            continue;
        if ((p[0].revents & POLLIN) == 0) {
            // Hung up or failing: nothing to read until the line comes back; do not spin.
            pause();
            continue;
        }
        const long n = m_device->Read(block, sizeof block);
        if (n < 0) {
            pause();
            continue;
        }
        if (n == 0)
            continue;
        Enqueue(block, n, m_clock());
    }
}

void TSerialPort::Enqueue(const uint8_t* bytes, long n, int64_t arrival)
{
    const std::lock_guard lock(m_queueMutex);
    m_queue.push_back({std::string(reinterpret_cast<const char*>(bytes), size_t(n)), arrival});
    m_queued += size_t(n);
    while (m_queued > kMaxQueued && !m_queue.empty()) {
        m_dropped += static_cast<int64_t>(m_queue.front().bytes.size());
        m_queued -= m_queue.front().bytes.size();
        m_queue.pop_front();
    }
}

void TSerialPort::Receive()
{
    if (!m_open || !m_queueMode || m_reader.joinable())
        return;
    uint8_t block[4096];
    for (;;) {
        const long n = m_device->Read(block, sizeof block);
        if (n <= 0)
            return;
        Enqueue(block, n, m_clock());
    }
}

void TSerialPort::WriteText(std::string_view bytes)
{
    if (m_open)
        m_device->Write(bytes);
}

void TSerialPort::WriteByte(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    WriteText(std::string_view(&c, 1));
}

void TSerialPort::Append(const uint8_t* bytes, long n, int64_t arrival)
{
    for (long i = 0; i < n; ++i) {
        m_ring[m_writeIndex] = bytes[i];
        m_arrival[m_writeIndex] = arrival;
        m_writeIndex = (m_writeIndex + 1) % kRingSize;
        if (m_count < kRingSize)
            ++m_count;
    }
}

int TSerialPort::FillReceiveBuffer()
{
    if (!m_open)
        return 0;
    if (m_count > 0)
        return m_count;
    m_readIndex = m_writeIndex = m_count = 0;
    if (m_queueMode) {
        Receive();
        // Half the ring at a time: the platform link's sample ring takes all the frames of it.
        const std::lock_guard lock(m_queueMutex);
        size_t room = kRingSize / 2;
        while (room > 0 && !m_queue.empty()) {
            Chunk& c = m_queue.front();
            const size_t n = std::min(room, c.bytes.size());
            Append(reinterpret_cast<const uint8_t*>(c.bytes.data()), long(n), c.arrival);
            room -= n;
            m_queued -= n;
            if (n == c.bytes.size())
                m_queue.pop_front();
            else
                c.bytes.erase(0, n);
        }
        return m_count;
    }
    uint8_t block[kReadBlock];
    const long n = m_device->Read(block, sizeof block);
    if (n <= 0)
        return 0;
    Append(block, n, m_clock());
    return m_count;
}

uint8_t TSerialPort::ReadByte()
{
    if (!m_open || m_count <= 0)
        return 0;
    const uint8_t byte = m_ring[m_readIndex];
    m_lastArrival = m_arrival[m_readIndex];
    --m_count;
    m_readIndex = (m_readIndex + 1) % kRingSize;
    return byte;
}

size_t TSerialPort::Pending()
{
    size_t n = size_t(std::max(m_count, 0));
    if (m_queueMode) {
        const std::lock_guard lock(m_queueMutex);
        n += m_queued;
    }
    return n;
}

void TSerialPort::ClearReceiveBuffer()
{
    m_readIndex = m_writeIndex = m_count = 0;
    const std::lock_guard lock(m_queueMutex);
    m_queue.clear();
    m_queued = 0;
}

int TSerialPort::EnumeratePorts()
{
    const TLogger& log = ModuleLogger();
    log.LogString("Useriell : Registryschlüssel öffnen");
    const std::vector<std::string> found = m_lister ? m_lister() : std::vector<std::string>{};
    log.LogString("Useriell : Anzahl der COM-Schnittstellen : " + std::to_string(found.size()));
    m_portCount = static_cast<int>(std::min<size_t>(found.size(), kMaxPorts));
    for (int k = 0; k < static_cast<int>(m_ports.size()); ++k) {
        if (k < m_portCount) {
            m_ports[k] = found[k].substr(0, kMaxPortName);
            log.LogString("Useriell : " + found[k] + " = " + m_ports[k]);
        } else {
            m_ports[k].clear();
        }
    }
    return m_portCount;
}

std::string TSerialPort::PortName(int n)
{
    if (m_portCount == 0)
        EnumeratePorts();
    if (n >= 1 && n <= m_portCount)
        return m_ports[n - 1];
    return {};
}

} // namespace ostiv
