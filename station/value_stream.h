#pragma once

#include "platform/platform_sample.h"

#include <QHostAddress>
#include <QString>

class QUdpSocket;

namespace ostiv {

// The UDP value stream: one text line per platform sample. Sends without feedback; nothing is
// received. UI thread only.
class TValueStream
{
public:
    static constexpr quint16 kDefaultPort = 18251;

    // Destination from OSTIV_UDP_HOST / OSTIV_UDP_PORT, else the /24 broadcast address of the
    // machine's host name and port 18251.
    TValueStream();
    ~TValueStream();
    TValueStream(const TValueStream&) = delete;
    TValueStream& operator=(const TValueStream&) = delete;

    void Send(const PlatformSample& sample, bool recording);
    void Close();

    QString Host() const { return m_host.toString(); }
    quint16 Port() const { return m_port; }
    int64_t Sent() const { return m_sent; }

private:
    QUdpSocket* m_socket;
    QHostAddress m_host;
    quint16 m_port = kDefaultPort;
    char m_separator;
    int64_t m_sent = 0;
};

// The broadcast address of the /24 network of an IPv4 address in dotted form ("a.b.c.255"), or
// "255.255.255.255" when the text has no dot.
QString BroadcastOf(const QString& ipv4);

} // namespace ostiv
