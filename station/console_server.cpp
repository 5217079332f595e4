#include "console_server.h"

#include "logger.h"

#include <QTcpServer>
#include <QTcpSocket>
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

TConsoleServer::TConsoleServer(TConsoleHost& host, const TLogger& log, QObject* parent)
    : QObject(parent), m_host(host), m_log(log), m_server(new QTcpServer(this))
{
    m_server->setListenBacklogSize(2);
    connect(m_server, &QTcpServer::newConnection, this, &TConsoleServer::Accept);
}

TConsoleServer::~TConsoleServer()
{
    Shutdown();
}

bool TConsoleServer::Listen(quint16 port)
{
    if (m_server->listen(QHostAddress::Any, port))
        return true;
    m_log.LogError("Ostiv Konsole: Der TCP Port " + std::to_string(port) +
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
    if (m_socket) {
        QTcpSocket* s = m_socket;
        m_socket = nullptr;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        if (m_session)
            m_session->Close();
    }
    m_session.reset();
}

void TConsoleServer::Accept()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        if (m_socket) {
            const std::string busy = TConsoleSession::BusyReply();
            s->write(busy.data(), static_cast<qint64>(busy.size()));
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost(); // after the reply has been written
            continue;
        }
        m_socket = s;
        m_session = std::make_unique<TConsoleSession>(m_host, m_log);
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
    // socket through a guarded pointer.
    QPointer<QTcpSocket> s = m_socket;
    while (s && m_session && s->bytesAvailable() > 0 && !m_session->CloseRequested()) {
        std::string reply;
        try {
            const QByteArray bytes = s->readAll();
            reply = m_session->Receive(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const std::exception& e) {
            m_log.LogError(e.what());
            reply = TConsoleSession::Reply(500, "Unbekannter Fehler");
        }
        if (!s)
            break;
        if (!reply.empty()) {
            s->write(reply.data(), static_cast<qint64>(reply.size()));
            // On the wire now, not when the loop next runs: a start or stop reply must not wait
            // for the control script's hook, which runs next and may take long.
            s->flush();
        }
        if (m_session && m_session->CloseRequested()) {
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
}

void TConsoleServer::Disconnected()
{
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    if (s)
        s->deleteLater();
    if (m_session) {
        m_session->Close();
        m_session.reset();
    }
}

} // namespace ostiv
