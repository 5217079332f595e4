#include "tools/logview/log_receiver.h"

#include "store/logger.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool FillAddress(const QByteArray& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= static_cast<int>(sizeof(addr.sun_path)))
        return false;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()) + 1);
    return true;
}

} // namespace

LogReceiver::LogReceiver(QObject* parent) : QObject(parent) {}

LogReceiver::~LogReceiver()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
}

QString LogReceiver::LevelName(Level level)
{
    switch (level) {
    case Warning:
        return QStringLiteral("WARNING");
    case Error:
        return QStringLiteral("ERROR");
    case Information:
        break;
    }
    return QStringLiteral("INFO");
}

bool LogReceiver::Listen()
{
    if (!ostiv::TLogger::EnsureSocketFolder()) {
        m_error = QStringLiteral("Der Ordner für das Protokollfenster kann nicht angelegt werden.");
        return false;
    }
    m_path = QByteArray::fromStdString(ostiv::TLogger::SocketPath());
    sockaddr_un addr;
    if (!FillAddress(m_path, addr)) {
        m_error = QStringLiteral("Der Pfad des Protokollfensters ist zu lang.");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = QStringLiteral("Es kann kein Socket angelegt werden.");
        return false;
    }
    // A socket file left by a viewer that died answers no connect: take its place. One that
    // answers belongs to a running viewer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::close(fd);
        m_error = QStringLiteral("Es läuft bereits ein Protokollfenster.");
        return false;
    }
    ::unlink(m_path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        m_error = QStringLiteral("Das Protokollfenster kann nicht empfangen: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LogReceiver::readPending);
    return true;
}

void LogReceiver::readPending()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return;
        QByteArray datagram(buffer, static_cast<int>(n));
        if (datagram.endsWith('\n'))
            datagram.chop(1);
        const int tab = datagram.indexOf('\t');
        const QByteArray name = tab >= 0 ? datagram.left(tab) : QByteArray();
        const QByteArray text = tab >= 0 ? datagram.mid(tab + 1) : datagram;
        Level level = Information;
        if (name == "LogWarnMsg")
            level = Warning;
        else if (name == "LogErrMsg")
            level = Error;
        Q_EMIT lineReceived(level, QString::fromUtf8(text));
    }
}
