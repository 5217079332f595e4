#include "station/console_server.h"

#include "store/logger.h"
#include "store/settings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdlib>
#include <exception>

namespace ostiv {

quint16 ConsolePort()
{
    if (const char* p = std::getenv("OSTIV_CONSOLE_PORT")) {
        const long v = std::strtol(p, nullptr, 10);
        if (v > 0 && v < 65536)
            return static_cast<quint16>(v);
    }
    return 18252;
}

QHostAddress ConsoleAddress(const TLogger& log)
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    const auto text = settings::ReadText(settings::kConsoleListenAddress);
    if (!text || text->empty())
        return loopback;
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(*text))) {
        log.LogError("Ostiv Konsole: Die Einstellung " +
                     std::string(settings::kConsoleListenAddress) + " \"" + *text +
                     "\" ist keine IP-Adresse; die Konsole ist nur auf diesem Rechner erreichbar.");
        return loopback;
    }
    return address;
}

TConsoleTimes TConsoleTimes::FromSettings()
{
    TConsoleTimes times;
    if (const auto v = settings::ReadInteger(settings::kConsoleIncompleteLineMs); v && *v > 0)
        times.incompleteLineMs = *v;
    if (const auto v = settings::ReadInteger(settings::kConsoleIdleMs); v && *v > 0)
        times.idleMs = *v;
    return times;
}

namespace {

std::string Seconds(int ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

} // namespace

TConsoleServer::TConsoleServer(TConsoleHost& host, const TLogger& log, QObject* parent,
                               TConsoleTimes times)
    : QObject(parent), m_host(host), m_log(log), m_times(times), m_server(new QTcpServer(this)),
      m_lineTimer(new QTimer(this))
{
    m_server->setListenBacklogSize(2);
    connect(m_server, &QTcpServer::newConnection, this, &TConsoleServer::Accept);
    m_lineTimer->setSingleShot(true);
    connect(m_lineTimer, &QTimer::timeout, this, &TConsoleServer::LineTimeout);
}

TConsoleServer::~TConsoleServer()
{
    Shutdown();
    if (m_session)
        m_session->Close();
}

bool TConsoleServer::Listen(quint16 port)
{
    return Listen(port, ConsoleAddress(m_log));
}

bool TConsoleServer::Listen(quint16 port, const QHostAddress& address)
{
    if (m_server->listen(address, port)) {
        if (!address.isLoopback())
            m_log.LogWarning("Ostiv Konsole: Die Konsole ist im Netz erreichbar (" +
                             address.toString().toStdString() + ", Port " +
                             std::to_string(m_server->serverPort()) +
                             "); jeder Rechner, der diese Adresse erreicht, kann die Station "
                             "steuern.");
        return true;
    }
    m_log.LogError("Ostiv Konsole: Der TCP Port " + std::to_string(port) + " auf " +
                   address.toString().toStdString() +
                   " kann nicht geöffnet werden: " + m_server->errorString().toStdString());
    return false;
}

quint16 TConsoleServer::Port() const
{
    return m_server->serverPort();
}

void TConsoleServer::Shutdown()
{
    m_server->close();
    m_lineTimer->stop();
    if (m_socket) {
        QTcpSocket* s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    if (m_session)
        m_session->RequestClose();
    // A command still running further up the stack uses the session until it returns; the
    // session ends after it.
    if (m_reading)
        m_teardownPending = true;
    else
        Teardown();
}

void TConsoleServer::Accept()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        // A holder that has sent no command for long gives way to a client that wants to work;
        // a holder waiting for its command's reply is never idle. The asking client is still
        // refused this time (it cannot know whether the holder was dropped for it): its next
        // try finds the console free.
        const bool taken = m_socket || m_session;
        if (m_socket && !m_reading && !m_teardownPending &&
            m_lastCommand.elapsed() >= m_times.idleMs) {
            DropIdle("seit " + Seconds(m_times.idleMs) +
                     " kein Kommando, ein anderer Client möchte sich verbinden");
        }
        if (taken) {
            const std::string busy = TConsoleSession::BusyReply();
            s->write(busy.data(), static_cast<qint64>(busy.size()));
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost(); // after the reply has been written
            continue;
        }
        m_socket = s;
        m_session = std::make_unique<TConsoleSession>(m_host, m_log);
        m_lastCommand.start();
        connect(s, &QTcpSocket::readyRead, this, &TConsoleServer::Read);
        connect(s, &QTcpSocket::disconnected, this, &TConsoleServer::Disconnected);
        try {
            const std::string greeting = m_session->Open();
            s->write(greeting.data(), static_cast<qint64>(greeting.size()));
        } catch (const std::exception& e) {
            m_log.LogError(e.what());
        }
    }
}

void TConsoleServer::Read()
{
    // A command that waits for the platform runs the event loop, which may deliver the next
    // bytes of this connection: they wait until the command is done, so replies keep the order
    // of the commands and the session is never entered twice.
    if (m_reading)
        return;
    m_reading = true;
    // The session may end the station (quit) or this connection while it runs: hold on to the
    // socket through a guarded pointer. The session itself stays until m_reading is false.
    QPointer<QTcpSocket> s = m_socket;
    while (s && m_session && s->bytesAvailable() > 0 && !m_session->CloseRequested()) {
        std::string reply;
        const unsigned long before = m_session->CommandCount();
        const unsigned long linesBefore = m_session->LinesEnded();
        try {
            const QByteArray bytes = s->readAll();
            reply = m_session->Receive(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const std::exception& e) {
            m_log.LogError(e.what());
            reply = TConsoleSession::Reply(500, "Unbekannter Fehler");
        }
        // Waiting for a reply is not idling: the clock starts when the command is done.
        if (m_session->CommandCount() != before)
            m_lastCommand.start();
        // A line that ended stops its clock; the next one gets a clock of its own.
        if (m_session->LinesEnded() != linesBefore)
            m_lineTimer->stop();
        if (!s || m_teardownPending || s->state() != QAbstractSocket::ConnectedState)
            break;
        if (!reply.empty()) {
            s->write(reply.data(), static_cast<qint64>(reply.size()));
            // On the wire now, not when the loop next runs: a start or stop reply must not wait
            // for the control script's hook, which runs next and may take long.
            s->flush();
        }
        if (m_session->CloseRequested()) {
            // "quit" ends the station right after this: the farewell must be on the wire first.
            if (s->bytesToWrite() > 0)
                s->waitForBytesWritten(200);
            s->disconnectFromHost();
        } else if (s->bytesToWrite() > kMaxPending) {
            m_log.LogWarning(
                "Ostiv Konsole: Der Client liest keine Antworten, Verbindung getrennt");
            s->abort();
        }
    }
    m_reading = false;
    if (m_teardownPending) {
        Teardown();
        return;
    }
    WatchPartialLine();
}

void TConsoleServer::WatchPartialLine()
{
    // Measured from the line's first byte, not its last: a client trickling one byte at a
    // time must not keep the connection either.
    if (!m_session || !m_session->HasPartialLine())
        m_lineTimer->stop();
    else if (!m_lineTimer->isActive())
        m_lineTimer->start(m_times.incompleteLineMs);
}

void TConsoleServer::LineTimeout()
{
    if (!m_session || !m_session->HasPartialLine())
        return;
    if (m_reading) {
        // A command is running; the line is judged again once it is done.
        return;
    }
    DropIdle("die begonnene Zeile wurde seit " + Seconds(m_times.incompleteLineMs) +
             " nicht abgeschlossen");
}

void TConsoleServer::DropIdle(const std::string& reason)
{
    m_log.LogWarning("Ostiv Konsole: Verbindung wegen Untätigkeit beendet: " + reason);
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    m_lineTimer->stop();
    if (s) {
        s->disconnect(this);
        const std::string bye = TConsoleSession::IdleReply();
        s->write(bye.data(), static_cast<qint64>(bye.size()));
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        s->disconnectFromHost(); // after the reply has been written
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
    }
    if (m_session) {
        m_session->Close();
        m_session.reset();
    }
}

void TConsoleServer::Disconnected()
{
    if (m_session)
        m_session->RequestClose(); // like "exit": nothing more of this client is run
    if (m_reading) {
        // A command of this client is still running (it waits for the platform and the loop
        // delivered the disconnect): the session goes once the command has returned.
        m_teardownPending = true;
        return;
    }
    Teardown();
}

void TConsoleServer::Teardown()
{
    m_teardownPending = false;
    m_lineTimer->stop();
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    if (s) {
        s->disconnect(this);
        s->deleteLater();
    }
    if (m_session) {
        m_session->Close();
        m_session.reset();
    }
}

} // namespace ostiv
