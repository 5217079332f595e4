#pragma once

#include "platform/platform_sample.h"

#include <QHostAddress>
#include <QString>
#include <string>

class QUdpSocket;

namespace ostiv {

// The UDP value stream: one text line per platform sample. Sends without feedback; nothing is
// received. UI thread only.
class TValueStream
{
public:
    static constexpr quint16 kDefaultPort = 18251;

    // Destination: OSTIV_UDP_HOST when set, else the setting value_stream_target (an address or
    // a host name, for a control PC on the network), else the loopback address 127.0.0.1, which
    // only programs on this computer receive; the port is OSTIV_UDP_PORT or 18251. A target that
    // cannot be resolved leaves the stream on the loopback address (see Problem()).
    TValueStream();
    ~TValueStream();
    TValueStream(const TValueStream&) = delete;
    TValueStream& operator=(const TValueStream&) = delete;

    void Send(const PlatformSample& sample, bool recording);
    void Close();

    QString Host() const { return m_host.toString(); }
    quint16 Port() const { return m_port; }
    int64_t Sent() const { return m_sent; }
    // Why the configured target is not used; empty when it is.
    const std::string& Problem() const { return m_problem; }

private:
    QUdpSocket* m_socket;
    std::string m_problem;
    QHostAddress m_host;
    quint16 m_port = kDefaultPort;
    char m_separator;
    int64_t m_sent = 0;
};

} // namespace ostiv
