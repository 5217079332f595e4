#include "station/value_stream.h"

#include "script/number_text.h"
#include "station/console_session.h"
#include "store/settings.h"

#include <QHostInfo>
#include <QUdpSocket>
#include <cstdlib>

namespace ostiv {

namespace {

// The live samples are the patient's: they leave this computer only where the practice has named
// a receiver.
QHostAddress Destination(std::string& problem)
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    QString target;
    if (const char* h = std::getenv("OSTIV_UDP_HOST"); h && *h)
        target = QString::fromUtf8(h);
    else if (const auto s = settings::ReadText(settings::kValueStreamTarget))
        target = QString::fromStdString(*s).trimmed();
    if (target.isEmpty())
        return loopback;
    QHostAddress a;
    if (a.setAddress(target))
        return a;
    // A host name: its first IPv4 address (the stream's receivers listen on IPv4).
    const QHostInfo info = QHostInfo::fromName(target);
    for (const QHostAddress& found : info.addresses()) {
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return found;
    }
    problem = "Das Ziel des Messwertstroms \"" + target.toStdString() +
              "\" ist keine IP-Adresse und kein bekannter Rechnername; die Messwerte gehen nur "
              "an diesen Rechner (127.0.0.1).";
    return loopback;
}

} // namespace

TValueStream::TValueStream()
    : m_socket(new QUdpSocket), m_host(Destination(m_problem)), m_separator(LocaleDecimalPoint())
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
