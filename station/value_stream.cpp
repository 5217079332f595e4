#include "station/value_stream.h"

#include "script/number_text.h"
#include "station/console_session.h"

#include <QHostInfo>
#include <QUdpSocket>
#include <cstdlib>

namespace ostiv {

QString BroadcastOf(const QString& ipv4)
{
    const qsizetype dot = ipv4.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("255.255.255.255");
    return ipv4.left(dot + 1) + QStringLiteral("255");
}

namespace {

QHostAddress Destination()
{
    if (const char* h = std::getenv("OSTIV_UDP_HOST"); h && *h) {
        QHostAddress a;
        if (a.setAddress(QString::fromUtf8(h)))
            return a;
    }
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return QHostAddress(BroadcastOf(a.toString()));
    }
    return QHostAddress(QHostAddress::Broadcast);
}

} // namespace

TValueStream::TValueStream()
    : m_socket(new QUdpSocket), m_host(Destination()), m_separator(LocaleDecimalPoint())
{
    if (const char* p = std::getenv("OSTIV_UDP_PORT")) {
        const long v = std::strtol(p, nullptr, 10);
        if (v > 0 && v < 65536)
            m_port = static_cast<quint16>(v);
    }
}

TValueStream::~TValueStream()
{
    delete m_socket;
}

void TValueStream::Send(const PlatformSample& s, bool recording)
{
    if (m_socket == nullptr)
        return;
    const std::string line = ValueStreamLine(recording, s.Timestamp, s.X_mm, s.Y_mm, m_separator);
    // Send failures (no route, full buffer) are not the measurement's business.
    if (m_socket->writeDatagram(line.data(), qint64(line.size()), m_host, m_port) > 0)
        ++m_sent;
}

void TValueStream::Close()
{
    delete m_socket;
    m_socket = nullptr;
}

} // namespace ostiv
