#include "platform/serial_port.h"

#include "store/logger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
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
      m_lister(std::move(lister))
{
}

TSerialPort::~TSerialPort()
{
    ClosePort();
}

bool TSerialPort::OpenPort(const std::string& name, int baud)
{
    m_open = false;
    if (!m_device->Open(name, baud))
        return false;
    m_open = true;
    return true;
}

void TSerialPort::ClosePort()
{
    if (m_open) {
        m_device->Close();
        m_open = false;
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

int TSerialPort::FillReceiveBuffer()
{
    if (!m_open)
        return 0;
    if (m_count > 0)
        return m_count;
    m_readIndex = m_writeIndex = m_count = 0;
    uint8_t block[kReadBlock];
    const long n = m_device->Read(block, sizeof block);
    if (n <= 0)
        return 0;
    for (long i = 0; i < n; ++i) {
        m_ring[m_writeIndex] = block[i];
        m_writeIndex = (m_writeIndex + 1) % kRingSize;
        if (m_count < kRingSize)
            ++m_count;
    }
    return m_count;
}

uint8_t TSerialPort::ReadByte()
{
    if (!m_open || m_count <= 0)
        return 0;
    const uint8_t byte = m_ring[m_readIndex];
    --m_count;
    m_readIndex = (m_readIndex + 1) % kRingSize;
    return byte;
}

void TSerialPort::ClearReceiveBuffer()
{
    m_readIndex = m_writeIndex = m_count = 0;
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
