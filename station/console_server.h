#pragma once

#include "station/console_session.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

class QTcpServer;
class QTimer;

namespace ostiv {

// How long a client may hold the one connection without using it, in milliseconds.
struct TConsoleTimes
{
    // A line begun must be complete within this time.
    int incompleteLineMs = 30 * 1000;
    // A client idle between commands keeps the connection unless another client wants it and
    // no complete command has come for this long.
    int idleMs = 30 * 1000;

    // The settings console_incomplete_line_ms and console_idle_ms where set to positive values.
    static TConsoleTimes FromSettings();
};

// The remote console on a TCP port: one connection at a time, served by a TConsoleSession on the
// UI thread (commands act on the station directly, so no hand-over between threads is needed).
// A second client gets the 300 reply and is disconnected; the first stays unless it has been
// idle (TConsoleTimes): then it is dropped with the 597 reply and the console is free for the
// next try. Nothing a client
// sends can block the station: reads are asynchronous and a client that does not read its
// replies is cut off once kMaxPending bytes wait for it. Nobody can hold the connection forever
// (TConsoleTimes), and a client that leaves while its command runs the event loop (waiting for
// the platform) is let go only once that command is done.
class TConsoleServer : public QObject
{
public:
    static constexpr qint64 kMaxPending = 1 << 20;

    TConsoleServer(TConsoleHost& host, const TLogger& log, QObject* parent = nullptr,
                   TConsoleTimes times = TConsoleTimes::FromSettings());
    ~TConsoleServer() override;

    // Listens on ConsoleAddress (the loopback address unless the settings open the console to
    // the network), or on the given address; false (logged) when the port is taken or the
    // address is not one of this computer's.
    bool Listen(quint16 port);
    bool Listen(quint16 port, const QHostAddress& address);
    quint16 Port() const;
    bool Connected() const { return m_socket != nullptr; }
    // Closes the connection, if any, and stops listening.
    void Shutdown();

private:
    void Accept();
    void Read();
    void Disconnected();
    // Ends the session and lets go of the socket; never while a command runs.
    void Teardown();
    // Cuts the client off with the 597 reply; the reason goes to the log.
    void DropIdle(const std::string& reason);
    void LineTimeout();
    void WatchPartialLine();

    TConsoleHost& m_host;
    const TLogger& m_log;
    const TConsoleTimes m_times;
    QTcpServer* m_server;
    QTimer* m_lineTimer;
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<TConsoleSession> m_session;
    QElapsedTimer m_lastCommand; // since the connection began or its last command
    bool m_reading = false;
    bool m_teardownPending = false;
};

// The console port: OSTIV_CONSOLE_PORT when set to a valid port, else 18252.
quint16 ConsolePort();

// The address the console listens on: the setting console_listen_address ("0.0.0.0" for every
// IPv4 address of this computer, or one of its addresses) when it holds an address, else the
// loopback address 127.0.0.1, which only programs on this computer reach. A setting that is no
// address is logged and the loopback address used.
QHostAddress ConsoleAddress(const TLogger& log);

} // namespace ostiv
