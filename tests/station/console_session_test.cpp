#include "station/console_session.h"
#include "store/logger.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace ostiv;

namespace {

class FakeStation : public TConsoleHost
{
public:
    bool IsRecording() override { return recording; }
    double WeightEstimate() override { return weight; }
    void PressStartButtonForConsole() override { ++presses; }
    int Duration() override { return duration; }
    void SetDuration(int v) override
    {
        if (v >= 1)
            duration = v;
    }
    bool OpticalFeedback() override { return feedback; }
    void SetOpticalFeedback(bool on) override { feedback = on; }
    int Resolution() override { return resolution; }
    void SetResolution(int v) override
    {
        calls += "res" + std::to_string(v) + ";";
        resolution = v == 15 ? 0 : v;
    }
    int Zoom() override
    {
        if (failZoom)
            throw std::runtime_error("Zoom kaputt\r\n200 gelogen");
        return zoom;
    }
    void SetZoom(int v) override
    {
        if (v >= 1 && v <= 64)
            zoom = v;
    }
    void CenterBalancePoint() override { ++centred; }
    void Quit() override { quit = true; }
    void ConsoleConnected() override { connected = true; }
    void ConsoleDisconnected() override { connected = false; }
    char DecimalSeparator() override { return separator; }
    bool PlatformLost() override { return lost; }
    bool ControlScriptRunning() override { return scriptRunning; }
    bool scriptRunning = true;

    bool recording = false;
    bool lost = false;
    double weight = 70;
    int presses = 0;
    int duration = 30;
    bool feedback = true;
    int resolution = 50;
    int zoom = 1;
    int centred = 0;
    bool quit = false;
    bool connected = false;
    bool failZoom = false;
    char separator = '.';
    std::string calls;
};

struct Console
{
    Console() : session(station, log) {}
    FakeStation station;
    TLogger log;
    TConsoleSession session;
};

} // namespace

TEST(ConsoleSession, TheDocumentedExchangeByteForByte)
{
    Console c;
    EXPECT_EQ(c.session.Open(), "200 Willkommen bei der Ostiv Steuerkonsole\r\n");
    EXPECT_TRUE(c.station.connected);
    EXPECT_EQ(c.session.Receive("status\r\n"),
              "203 Statusmeldungen folgen.\r\nmeasuring False\r\nmass 0.07\r\n.\r\n");
    EXPECT_EQ(c.session.Receive("setparam zoom 4\r\n"),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(c.station.zoom, 4);
    EXPECT_EQ(c.session.Receive("start\r\n"), "201\r\n");
    EXPECT_EQ(c.station.presses, 1);
    EXPECT_EQ(c.session.Receive("getparam resolution\r\n"), "205 Parameter folgt.\r\n50\r\n.\r\n");
    EXPECT_EQ(c.session.Receive("exit\r\n"), "298 Auf Wiedersehen.\r\n");
    EXPECT_TRUE(c.session.CloseRequested());
    c.session.Close();
    EXPECT_FALSE(c.station.connected);
}

TEST(ConsoleSession, Commands)
{
    struct Case
    {
        const char* what;
        bool recording;
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"capitals", false, "START", "201\r\n"},
        {"start while recording", true, "start",
         "501 Die Messung konnte nicht gestartet werden.\r\n"},
        {"stop while recording", true, "Stop", "202 Messung wurde beendet.\r\n"},
        {"stop while idle", false, "stop", "502 Die Messung kann nicht beendet werden.\r\n"},
        {"status recording", true, "status",
         "203 Statusmeldungen folgen.\r\nmeasuring True\r\nmass 0.07\r\n.\r\n"},
        {"zoom not a number", false, "setparam zoom abc",
         "504 Der Parameter konnte nicht gesetzt werden.\r\n"},
        {"zoom without value", false, "setparam zoom",
         "504 Der Parameter konnte nicht gesetzt werden.\r\n"},
        {"no name", false, "setparam", "504 Der Parameter konnte nicht gesetzt werden.\r\n"},
        {"unknown name", false, "setparam speed 3",
         "504 Der Parameter konnte nicht gesetzt werden.\r\n"},
        {"zoom out of range is still success", false, "setparam ZOOM 80",
         "204 Der Parameter wurde erfolgreich gesetzt.\r\n"},
        {"feedback", false, "getparam optical_feedback", "205 Parameter folgt.\r\nTrue\r\n.\r\n"},
        {"duration", false, "getparam duration", "205 Parameter folgt.\r\n30\r\n.\r\n"},
        {"unknown getparam", false, "getparam speed",
         "505 Der Wert des Parameters konnte nicht ermittelt werden.\r\n"},
        {"getparam without name", false, "getparam",
         "505 Der Wert des Parameters konnte nicht ermittelt werden.\r\n"},
        {"center", false, "center", "206 Das Kommando wurde erfolgreich ausgeführt.\r\n"},
        {"unknown", false, "hello", "400-Unbekanntes Kommando.\r\n400 hello\r\n"},
        {"help is unknown", false, "help", "400-Unbekanntes Kommando.\r\n400 help\r\n"},
        {"double space", false, "setparam  zoom 4",
         "504 Der Parameter konnte nicht gesetzt werden.\r\n"},
        {"control bytes are not echoed", false,
         "he\x01\x1b"
         "llo\r",
         "400-Unbekanntes Kommando.\r\n400 he??llo\r\n"},
    };
    for (const Case& k : cases) {
        Console c;
        c.session.Open();
        c.station.recording = k.recording;
        EXPECT_EQ(c.session.Receive(std::string(k.line) + "\n"), k.reply) << k.what;
    }
}

TEST(ConsoleSession, ParametersApplyTheStationRules)
{
    Console c;
    c.session.Open();
    c.session.Receive("setparam resolution 15\n");
    EXPECT_EQ(c.station.calls, "res0;res15;");
    EXPECT_EQ(c.station.resolution, 0);
    c.session.Receive("setparam optical_feedback TRUE\n");
    EXPECT_TRUE(c.station.feedback);
    c.session.Receive("setparam optical_feedback ja\n");
    EXPECT_FALSE(c.station.feedback);
    EXPECT_EQ(c.session.Receive("getparam optical_feedback\n"),
              "205 Parameter folgt.\r\nFalse\r\n.\r\n");
    c.session.Receive("setparam duration 0\n");
    EXPECT_EQ(c.station.duration, 30);
    c.session.Receive("setparam duration +45\n");
    EXPECT_EQ(c.station.duration, 45);
    EXPECT_EQ(c.session.Receive("setparam duration 99999999999\n"),
              "504 Der Parameter konnte nicht gesetzt werden.\r\n");
}

TEST(ConsoleSession, ErrorInsideACommandAddsItsMessage)
{
    Console c;
    c.session.Open();
    c.station.failZoom = true;
    EXPECT_EQ(c.session.Receive("getparam zoom\n"),
              "505-Der Wert des Parameters konnte nicht ermittelt werden.\r\n"
              "505 Zoom kaputt??200 gelogen\r\n");
}

TEST(ConsoleSession, LinesArriveInPiecesAndEmptyLinesAreIgnored)
{
    Console c;
    c.session.Open();
    std::string out;
    for (const char ch : std::string("\r\n\nsta")) {
        out += c.session.Receive(std::string(1, ch));
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(c.session.Receive("rt\r\nce"), "201\r\n");
    EXPECT_EQ(c.session.Receive("nter\n"), "206 Das Kommando wurde erfolgreich ausgeführt.\r\n");
}

TEST(ConsoleSession, OverlongLinesAreDropped)
{
    Console c;
    c.session.Open();
    std::string huge(TConsoleSession::kMaxLine + 10, 'a');
    EXPECT_EQ(c.session.Receive(huge), "");
    EXPECT_EQ(c.session.Receive(huge + "\nstart\n"), "201\r\n");
    EXPECT_EQ(c.station.presses, 1);
}

TEST(ConsoleSession, QuitEndsTheStationAndNothingAfterIsRead)
{
    Console c;
    c.session.Open();
    EXPECT_EQ(c.session.Receive("quit\nstart\n"), "299 Auf Wiedersehen.\r\n");
    EXPECT_TRUE(c.station.quit);
    EXPECT_TRUE(c.session.CloseRequested());
    EXPECT_EQ(c.station.presses, 0);
}

// What the server needs to judge a client: a line begun but not ended (an over-long one too),
// the commands it ran, and the end of reading once the client has gone.
TEST(ConsoleSession, PartialLinesCommandsAndAClientThatHasGone)
{
    Console c;
    c.session.Open();
    EXPECT_FALSE(c.session.HasPartialLine());
    c.session.Receive("\r\n\nsta");
    EXPECT_TRUE(c.session.HasPartialLine());
    EXPECT_EQ(c.session.CommandCount(), 0u);
    EXPECT_EQ(c.session.LinesEnded(), 2u);
    c.session.Receive("tus\n");
    EXPECT_FALSE(c.session.HasPartialLine());
    EXPECT_EQ(c.session.CommandCount(), 1u);
    c.session.Receive(std::string(TConsoleSession::kMaxLine + 1, 'a'));
    EXPECT_TRUE(c.session.HasPartialLine()) << "an over-long line being skipped is still open";
    c.session.Receive("\n");
    EXPECT_FALSE(c.session.HasPartialLine());

    c.session.RequestClose();
    EXPECT_EQ(c.session.Receive("start\n"), "");
    EXPECT_EQ(c.station.presses, 0);
    EXPECT_EQ(TConsoleSession::IdleReply(),
              "597 Die Verbindung wurde wegen Untätigkeit beendet.\r\n");
}

TEST(ConsoleSession, StartBeforeTheControlScriptRunsIsRefused)
{
    Console c;
    c.session.Open();
    c.station.scriptRunning = false;
    EXPECT_EQ(c.session.Receive("start\n"), "501 Die Messung konnte nicht gestartet werden.\r\n");
    EXPECT_EQ(c.station.presses, 0);
    c.station.scriptRunning = true;
    EXPECT_EQ(c.session.Receive("start\n"), "201\r\n");
    EXPECT_EQ(c.station.presses, 1);
}

TEST(ConsoleSession, LocaleSeparator)
{
    Console c;
    c.session.Open();
    c.station.separator = ',';
    c.station.weight = 72.5;
    EXPECT_EQ(c.session.Receive("status\n"),
              "203 Statusmeldungen folgen.\r\nmeasuring False\r\nmass 0,07\r\n.\r\n");
    EXPECT_EQ(ValueStreamLine(true, 1250, 1.234, -0.005, ','), "1250 1,23 -0,01\n");
    EXPECT_EQ(ValueStreamLine(false, 1250, 12.5, 3, '.'), "-- 12.50 3.00\n");
}

// A third line only while the platform is lost; the two lines before it never change.
TEST(ConsoleSession, StatusSaysWhileThePlatformIsLost)
{
    Console c;
    c.session.Open();
    c.station.lost = true;
    EXPECT_EQ(c.session.Receive("status\r\n"),
              "203 Statusmeldungen folgen.\r\nmeasuring False\r\nmass 0.07\r\nplatform lost\r\n"
              ".\r\n");
    c.station.lost = false;
    EXPECT_EQ(c.session.Receive("status\r\n"),
              "203 Statusmeldungen folgen.\r\nmeasuring False\r\nmass 0.07\r\n.\r\n");
}
