// The console's TCP server with real clients on loopback: a client that leaves while its command
// waits (the event loop runs inside the command), clients that hold the one connection without
// using it, and "start" before the control script runs. The times come from the settings file,
// shortened for the test.

#include "station/console_server.h"
#include "store/logger.h"
#include "store/settings.h"
#include "tests/store/store_test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace ostiv;
using namespace ostiv::test;

namespace {

constexpr int kLineMs = 300;
constexpr int kIdleMs = 600;

// Runs the event loop until the condition holds or five seconds have passed.
bool SpinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The station as the console sees it. Every operation can be made to wait the way the real
// station waits for the platform: by running the event loop until the client has gone.
class WaitingStation : public TConsoleHost
{
public:
    bool IsRecording() override { return Op("recording"), recording; }
    double WeightEstimate() override { return Op("weight"), 70; }
    void PressStartButtonForConsole() override
    {
        Op("press");
        ++presses;
    }
    int Duration() override { return Op("duration"), 30; }
    void SetDuration(int) override { Op("setduration"); }
    bool OpticalFeedback() override { return Op("feedback"), true; }
    void SetOpticalFeedback(bool) override { Op("setfeedback"); }
    int Resolution() override { return Op("resolution"), 50; }
    void SetResolution(int v) override
    {
        Op("setresolution");
        resolutions.push_back(v);
    }
    int Zoom() override { return Op("zoom"), zoom; }
    void SetZoom(int v) override
    {
        Op("setzoom");
        zoom = v;
    }
    void CenterBalancePoint() override { Op("center"); }
    void Quit() override { Op("quit"); }
    void ConsoleConnected() override { ++connects; }
    void ConsoleDisconnected() override
    {
        ++disconnects;
        EXPECT_EQ(depth, 0) << "the session ended while its command was running";
    }
    char DecimalSeparator() override { return '.'; }
    bool ControlScriptRunning() override { return scriptRunning; }

    // The operation that waits, what happens as its wait begins (the client leaves), and the
    // server whose peer socket it watches.
    std::string waitIn;
    std::function<void()> onWait;
    QTcpServer* listener = nullptr;
    bool waited = false;

    bool recording = false;
    bool scriptRunning = true;
    int presses = 0;
    int zoom = 1;
    int connects = 0;
    int disconnects = 0;
    int depth = 0;
    std::vector<int> resolutions;

private:
    void Op(const std::string& name)
    {
        if (name != waitIn || waited)
            return;
        waited = true;
        ++depth;
        // The server-side socket of the connection: its end arrives inside this loop.
        QTcpSocket* peer = listener ? listener->findChild<QTcpSocket*>() : nullptr;
        QPointer<QTcpSocket> watched = peer;
        if (onWait)
            onWait();
        SpinUntil([&] { return !watched || watched->state() != QAbstractSocket::ConnectedState; });
        Spin(50); // and whatever the end brings with it
        --depth;
    }
};

class Client
{
public:
    bool Connect(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        // A refused client may be connected and closed again between two looks at its state.
        QObject::connect(&socket, &QTcpSocket::connected, [this] { wasConnected = true; });
        socket.connectToHost(address, port);
        return SpinUntil([&] { return wasConnected; });
    }
    void Send(const std::string& text)
    {
        socket.write(text.data(), static_cast<qint64>(text.size()));
        socket.flush();
    }
    // Everything received so far.
    std::string Received()
    {
        received += socket.readAll().toStdString();
        return received;
    }
    bool AwaitText(const std::string& text)
    {
        return SpinUntil([&] { return Received().find(text) != std::string::npos; });
    }
    bool AwaitClosed()
    {
        return SpinUntil([&] {
            Received();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
    QTcpSocket socket;
    std::string received;
    bool wasConnected = false;
};

class ConsoleServerTest : public TempDirTest
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "console_server_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        ASSERT_TRUE(settings::CreateKey());
        ASSERT_TRUE(settings::WriteInteger("console_incomplete_line_ms", kLineMs));
        ASSERT_TRUE(settings::WriteInteger("console_idle_ms", kIdleMs));
        sink = std::make_unique<TLogSink>();
        log = std::make_unique<TLogger>();
        server = std::make_unique<TConsoleServer>(station, *log);
        ASSERT_TRUE(server->Listen(0));
        station.listener = server->findChild<QTcpServer*>();
    }
    void TearDown() override
    {
        server.reset();
        log.reset();
        sink.reset();
        TempDirTest::TearDown();
    }
    bool Logged(const std::string& part)
    {
        for (const std::string& line : sink->Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    quint16 Port() const { return server->Port(); }

    WaitingStation station;
    std::unique_ptr<TLogSink> sink;
    std::unique_ptr<TLogger> log;
    std::unique_ptr<TConsoleServer> server;
};

struct TWaitCase
{
    const char* name;
    const char* command;
    const char* waitIn;
    bool recording;
};

class DisconnectDuringCommand : public ConsoleServerTest,
                                public ::testing::WithParamInterface<TWaitCase>
{
};

// The client sends a command and a second one and leaves at once; the first command waits and
// the loop delivers the end of the connection inside it. The station must live on, end the
// session exactly once after the command, run nothing more of that client and take the next.
TEST_P(DisconnectDuringCommand, EndsTheSessionOnlyAfterTheCommand)
{
    const TWaitCase& c = GetParam();
    station.waitIn = c.waitIn;
    station.recording = c.recording;
    {
        Client gone;
        station.onWait = [&] { gone.socket.abort(); };
        ASSERT_TRUE(gone.Connect(Port()));
        ASSERT_TRUE(gone.AwaitText("200 "));
        gone.Send(std::string(c.command) + "\r\nsetparam zoom 9\r\n");
        ASSERT_TRUE(SpinUntil([&] { return station.waited; })) << "the command did not wait";
        station.onWait = nullptr;
    }
    ASSERT_TRUE(SpinUntil([&] { return station.disconnects == 1; }));
    EXPECT_EQ(station.depth, 0);
    EXPECT_NE(station.zoom, 9) << "a line of the departed client was run";
    EXPECT_FALSE(server->Connected());
    EXPECT_TRUE(Logged("Ostiv Konsole: exit"));

    station.waitIn.clear();
    Client next;
    ASSERT_TRUE(next.Connect(Port()));
    EXPECT_TRUE(next.AwaitText("200 Willkommen bei der Ostiv Steuerkonsole\r\n"));
    next.Send("getparam duration\r\n");
    EXPECT_TRUE(next.AwaitText("205 Parameter folgt.\r\n30\r\n.\r\n"));
    EXPECT_EQ(station.connects, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Console, DisconnectDuringCommand,
    ::testing::Values(TWaitCase{"resolution", "setparam resolution 50", "setresolution", false},
                      TWaitCase{"zoom", "setparam zoom 4", "setzoom", false},
                      TWaitCase{"duration", "setparam duration 5", "setduration", false},
                      TWaitCase{"feedback", "setparam optical_feedback true", "setfeedback", false},
                      TWaitCase{"getparam", "getparam resolution", "resolution", false},
                      TWaitCase{"status", "status", "weight", false},
                      TWaitCase{"center", "center", "center", false},
                      TWaitCase{"start", "start", "press", false},
                      TWaitCase{"stop", "stop", "press", true},
                      TWaitCase{"quit", "quit", "quit", false}),
    [](const auto& testInfo) { return testInfo.param.name; });

// The server is shut down (the station closes) while a command waits.
TEST_F(ConsoleServerTest, ShutdownDuringACommand)
{
    station.waitIn = "setresolution";
    // Inside the wait: what closing the station window does.
    station.onWait = [&] { server->Shutdown(); };
    Client c;
    ASSERT_TRUE(c.Connect(Port()));
    c.Send("setparam resolution 50\r\n");
    ASSERT_TRUE(SpinUntil([&] { return station.waited && station.depth == 0; }));
    EXPECT_EQ(station.disconnects, 1);
    EXPECT_TRUE(c.AwaitClosed());
}

TEST_F(ConsoleServerTest, IncompleteLineIsCutOffEvenWhenItTrickles)
{
    Client c;
    ASSERT_TRUE(c.Connect(Port()));
    ASSERT_TRUE(c.AwaitText("200 "));
    // One byte at a time, each well within the limit, never a line end.
    QElapsedTimer t;
    t.start();
    while (c.socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < 3000) {
        c.Send("s");
        Spin(kLineMs / 5);
    }
    ASSERT_TRUE(c.AwaitClosed());
    EXPECT_NE(c.Received().find("597 Die Verbindung wurde wegen Untätigkeit beendet.\r\n"),
              std::string::npos)
        << c.Received();
    EXPECT_EQ(station.disconnects, 1);
    EXPECT_TRUE(Logged("Untätigkeit"));
    EXPECT_TRUE(Logged("nicht abgeschlossen"));
    // The slot is free again.
    Client next;
    ASSERT_TRUE(next.Connect(Port()));
    EXPECT_TRUE(next.AwaitText("200 "));
}

TEST_F(ConsoleServerTest, CompleteLinesKeepTheLineClockAtRest)
{
    Client c;
    ASSERT_TRUE(c.Connect(Port()));
    ASSERT_TRUE(c.AwaitText("200 "));
    // A line started and finished in time, then a long pause with nothing pending.
    c.Send("sta");
    Spin(kLineMs / 3);
    c.Send("tus\r\n");
    ASSERT_TRUE(c.AwaitText("203 "));
    Spin(kIdleMs + 200);
    EXPECT_EQ(c.socket.state(), QAbstractSocket::ConnectedState);
    c.Send("getparam zoom\r\n");
    EXPECT_TRUE(c.AwaitText("205 "));
    EXPECT_EQ(c.Received().find("597"), std::string::npos);
}

// An idle holder keeps the connection until another client wants it and the holder has sent
// no complete command for the idle time; a busy holder always keeps it. The asking client is
// refused that time and gets the console on its next try.
TEST_F(ConsoleServerTest, IdleHolderGivesWayOnlyToAnotherClient)
{
    Client holder;
    ASSERT_TRUE(holder.Connect(Port()));
    ASSERT_TRUE(holder.AwaitText("200 "));
    holder.Send("status\r\n");
    ASSERT_TRUE(holder.AwaitText("203 "));

    // Not idle long enough: the newcomer is refused, the holder stays.
    Client early;
    ASSERT_TRUE(early.Connect(Port()));
    EXPECT_TRUE(early.AwaitText("300 Es besteht bereits eine Verbindung zur Steuerkosole.\r\n"));
    EXPECT_TRUE(early.AwaitClosed());
    EXPECT_EQ(holder.socket.state(), QAbstractSocket::ConnectedState);

    Spin(kIdleMs + 100);
    Client late;
    ASSERT_TRUE(late.Connect(Port()));
    EXPECT_TRUE(late.AwaitText("300 Es besteht bereits eine Verbindung zur Steuerkosole.\r\n"));
    EXPECT_TRUE(late.AwaitClosed());
    EXPECT_TRUE(holder.AwaitClosed());
    EXPECT_NE(holder.Received().find("597 Die Verbindung wurde wegen Untätigkeit beendet.\r\n"),
              std::string::npos);
    EXPECT_TRUE(Logged("kein Kommando"));
    EXPECT_EQ(station.disconnects, 1);

    Client again;
    ASSERT_TRUE(again.Connect(Port()));
    EXPECT_TRUE(again.AwaitText("200 Willkommen bei der Ostiv Steuerkonsole\r\n"));
    EXPECT_EQ(station.connects, 2);
    again.Send("getparam zoom\r\n");
    EXPECT_TRUE(again.AwaitText("205 "));
}

// Only programs on this computer reach the console unless the settings open it.
TEST_F(ConsoleServerTest, ListensOnTheLoopbackAddressUnlessTheSettingsSayOtherwise)
{
    const auto bound = [](TConsoleServer& s) {
        return s.findChild<QTcpServer*>()->serverAddress();
    };
    EXPECT_EQ(bound(*server), QHostAddress(QHostAddress::LocalHost));
    struct Case
    {
        const char* setting;
        QHostAddress expected;
        bool logged; // the error of a setting that is no address
    } cases[] = {
        {"", QHostAddress(QHostAddress::LocalHost), false},
        {"127.0.0.2", QHostAddress("127.0.0.2"), false},
        {"kein Rechner", QHostAddress(QHostAddress::LocalHost), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(settings::WriteText(settings::kConsoleListenAddress, c.setting));
        const size_t before = sink->Lines().size();
        TConsoleServer other(station, *log);
        ASSERT_TRUE(other.Listen(0));
        EXPECT_EQ(bound(other), c.expected);
        const std::vector<std::string> lines = sink->Lines();
        bool logged = false;
        for (size_t i = before; i < lines.size(); ++i)
            logged = logged ||
                     lines[i].find("Konsole ist im Netz erreichbar") != std::string::npos ||
                     lines[i].find("keine IP-Adresse") != std::string::npos;
        EXPECT_EQ(logged, c.logged);
        Client client;
        ASSERT_TRUE(client.Connect(other.Port(), c.expected));
        EXPECT_TRUE(client.AwaitText("200 "));
    }
    // Without the settings the client's wait is the product's 30 s.
    EXPECT_EQ(TConsoleTimes{}.idleMs, 30000);
    EXPECT_EQ(TConsoleTimes{}.incompleteLineMs, 30000);
}

// Before the control script runs, a click would be lost: "start" says so.
TEST_F(ConsoleServerTest, StartBeforeTheControlScriptRunsFails)
{
    station.scriptRunning = false;
    Client c;
    ASSERT_TRUE(c.Connect(Port()));
    c.Send("start\r\n");
    EXPECT_TRUE(c.AwaitText("501 Die Messung konnte nicht gestartet werden.\r\n"));
    EXPECT_EQ(station.presses, 0);
    station.scriptRunning = true;
    c.Send("start\r\n");
    EXPECT_TRUE(c.AwaitText("201\r\n"));
    EXPECT_EQ(station.presses, 1);
}

} // namespace
