#pragma once

#include "console_session.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

class QTcpServer;

namespace ostiv {

// The remote console on a TCP port: one connection at a time, served by a TConsoleSession on the
// UI thread (commands act on the station directly, so no hand-over between threads is needed).
// A second client gets the 300 reply and is disconnected; the first stays. Nothing a client
// sends can block the station: reads are asynchronous and a client that does not read its
// replies is cut off once kMaxPending bytes wait for it.
class TConsoleServer : public QObject
{
public:
    static constexpr qint64 kMaxPending = 1 << 20;

    TConsoleServer(TConsoleHost& host, const TLogger& log, QObject* parent = nullptr);
    ~TConsoleServer() override;

    // Listens on all local addresses; false (logged) when the port is taken.
    bool Listen(quint16 port);
    quint16 Port() const;
    bool Connected() const { return m_socket != nullptr; }
    // Closes the connection, if any, and stops listening.
    void Shutdown();

private:
    void Accept();
    void Read();
    void Disconnected();

    TConsoleHost& m_host;
    const TLogger& m_log;
    QTcpServer* m_server;
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<TConsoleSession> m_session;
    bool m_reading = false;
};

// The console port: OSTIV_CONSOLE_PORT when set to a valid port, else 18252.
quint16 ConsolePort();

} // namespace ostiv
