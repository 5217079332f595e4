// The station as a program: the simulator on a pseudo-terminal, the station on the offscreen
// platform in a working folder of its own, a TCP client on its console, a UDP socket on
// 127.0.0.1 receiving its value stream, and the database file read afterwards.

#include "tests/station/station_process.h"
#include "tests/store/store_test_util.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

TEST(StationEndToEnd, FreeRecordingThroughConsoleStreamAndDatabase)
{
    SimProcess sim({"--empty-ms", "8000", "--weight", "70", "--type", "1", "--serial", "4711"});
    ASSERT_FALSE(sim.Port().empty());
    TUdpReceiver udp;
    TStation::Options o;
    o.serialPorts = sim.Port();
    o.simulatorZero = false;
    TStation station("free", o, udp.Port());

    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    // The empty plate is calibrated over 100 ticks, then the person steps on.
    WaitFor([&] { return Mass(c) >= 0.065; }, 30s, 100ms);
    EXPECT_EQ(c.Exchange("status", 4),
              "203 Statusmeldungen folgen.\r\nmeasuring False\r\nmass 0.07\r\n.\r\n");
    EXPECT_EQ(c.Exchange("setparam zoom 4", 1), "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(c.Exchange("getparam ZOOM", 3), "205 Parameter folgt.\r\n4\r\n.\r\n");
    EXPECT_EQ(c.Exchange("setparam zoom abc", 1),
              "504 Der Parameter konnte nicht gesetzt werden.\r\n");
    EXPECT_EQ(c.Exchange("setparam zoom", 1), "504 Der Parameter konnte nicht gesetzt werden.\r\n");
    EXPECT_EQ(c.Exchange("setparam zoom 80", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(c.Exchange("getparam zoom", 3), "205 Parameter folgt.\r\n4\r\n.\r\n");
    EXPECT_EQ(c.Exchange("getparam optical_feedback", 3), "205 Parameter folgt.\r\nTrue\r\n.\r\n");
    EXPECT_EQ(c.Exchange("getparam speed", 1),
              "505 Der Wert des Parameters konnte nicht ermittelt werden.\r\n");
    EXPECT_EQ(c.Exchange("hello", 2), "400-Unbekanntes Kommando.\r\n400 hello\r\n");
    EXPECT_EQ(c.Exchange("stop", 1), "502 Die Messung kann nicht beendet werden.\r\n");

    // Garbage and an overlong line neither block nor crash the station.
    c.Send(std::string("\x01\xff\xfe binär\r\n", 12));
    EXPECT_EQ(c.Lines(2).substr(0, 26), "400-Unbekanntes Kommando.\r");
    c.Send(std::string(70 * 1024, 'x') + "\r\n");

    // A second client is refused; the first stays connected.
    {
        TConsoleClient second;
        ASSERT_TRUE(second.Connect(station.ConsolePort()));
        EXPECT_EQ(second.Lines(1), "300 Es besteht bereits eine Verbindung zur Steuerkosole.\r\n");
        EXPECT_TRUE(second.ClosedByPeer());
    }

    const size_t before = udp.Datagrams().size();
    EXPECT_EQ(c.Exchange("START", 1), "201\r\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.Exchange("start", 1), "501 Die Messung konnte nicht gestartet werden.\r\n");
    std::this_thread::sleep_for(2500ms);
    EXPECT_NE(c.Exchange("status", 4).find("\r\nmeasuring True\r\n"), std::string::npos);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(c.Exchange("status", 4).find("\r\nmeasuring False\r\n"), std::string::npos);
    EXPECT_EQ(c.Exchange("center", 1), "206 Das Kommando wurde erfolgreich ausgeführt.\r\n");
    EXPECT_EQ(c.Exchange("exit", 1), "298 Auf Wiedersehen.\r\n");
    EXPECT_TRUE(c.ClosedByPeer());
    c.Close();

    // A new client after exit is welcome; quit ends the station.
    TConsoleClient again;
    ASSERT_TRUE(again.Connect(station.ConsolePort()));
    EXPECT_EQ(again.Lines(1), kGreeting);
    EXPECT_EQ(again.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);

    // The database: one measurement with every sample.
    const fs::path& db = station.Database();
    const std::string row =
        Query(db, "SELECT ID, Session, Programm, Patient, Gewicht, Datum, Name, "
                  "Messdauer, Optisches_Feedback, Zoom, Aufloesung, UnterGrenze, "
                  "OberGrenze, Nullval_lo, Nullval_ro, Nullval_lu, Nullval_ru "
                  "FROM Messungen");
    SCOPED_TRACE(row);
    std::vector<std::string> f;
    std::stringstream rs(row);
    for (std::string part; std::getline(rs, part, '|');)
        f.push_back(part);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_NE(f[1], "0");
    EXPECT_EQ(f[2], "FreieMessung");
    EXPECT_EQ(f[3], kPatient);
    const int grams = std::stoi(f[4]);
    EXPECT_NEAR(grams, 70000, 1500);
    EXPECT_TRUE(std::regex_match(f[5], std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(f[6], "Freie Messung");
    EXPECT_EQ(f[7], "30");
    EXPECT_NE(f[8], "0");
    EXPECT_EQ(f[9], "4");
    EXPECT_EQ(f[10], "10");
    EXPECT_EQ(f[11], "0");
    const int samples =
        std::stoi(Query(db, "SELECT COUNT(*) FROM Messwerte WHERE Messung = " + f[0]));
    EXPECT_EQ(std::stoi(f[12]), samples - 1);
    EXPECT_GT(samples, 200); // about 2.8 s at 10 ms
    EXPECT_EQ(Query(db, "SELECT Gewicht FROM Patienten"),
              std::to_string(static_cast<int>(std::nearbyint(grams / 1000.0))));
    // Time stamps 10 ms apart, in order.
    EXPECT_EQ(Query(db, "SELECT MAX(Zeitstempel) - MIN(Zeitstempel) FROM Messwerte"),
              std::to_string((samples - 1) * 10));

    // The calibration went to the settings, and the same zero values into the measurement.
    const std::string ini = station.Settings();
    for (const auto& [name, idx] : {std::pair{"Nullval_lo_4711", 13},
                                    {"Nullval_ro_4711", 14},
                                    {"Nullval_lu_4711", 15},
                                    {"Nullval_ru_4711", 16}}) {
        EXPECT_NE(ini.find(std::string(name) + "=" + f[idx]), std::string::npos) << name << "\n"
                                                                                 << ini;
    }

    // The value stream: "-- x y" outside the recording, "t x y" for each recorded sample.
    const std::vector<std::string> grams_ = udp.Datagrams();
    ASSERT_GT(grams_.size(), before);
    const std::regex idle(R"(-- -?\d+\.\d\d -?\d+\.\d\d\n)");
    const std::regex recorded(R"((\d+) -?\d+\.\d\d -?\d+\.\d\d\n)");
    int recordedLines = 0, idleLines = 0, bad = 0;
    for (const std::string& d : grams_) {
        if (std::regex_match(d, recorded))
            ++recordedLines;
        else if (std::regex_match(d, idle))
            ++idleLines;
        else
            ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(recordedLines, samples);
    EXPECT_GT(idleLines, 500);
}

TEST(StationEndToEnd, RombergTestWithStoredZeroValues)
{
    SimProcess sim({"--empty-ms", "300", "--weight", "64", "--type", "0", "--serial", "815"});
    ASSERT_FALSE(sim.Port().empty());
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "Rombergtest";
    o.serialPorts = sim.Port();
    // The simulator's empty plate.
    o.storedZero = {{"Nullval_lo_815", 3210},
                    {"Nullval_ro_815", 3190},
                    {"Nullval_lu_815", 3220},
                    {"Nullval_ru_815", 3195}};
    TStation station("romberg", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("setparam duration 2", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    // Two phases of 2 s; after the first the dialog waits for key 2, then 5 s to close the eyes.
    bool confirmed = false;
    WaitFor(
        [&] {
            const std::string saved = Query(station.Database(), "SELECT COUNT(*) FROM Messungen");
            if (saved == "1" && !confirmed) {
                sim.Send("tap 2");
                confirmed = true;
            }
            return saved == "2";
        },
        45s, 100ms);
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    const fs::path& db = station.Database();
    EXPECT_EQ(Query(db, "SELECT Name, Programm, Bemerkungen, Messdauer, Nullval_lo, Nullval_ro, "
                        "Nullval_lu, Nullval_ru, Gewicht FROM Messungen ORDER BY rowid"),
              "Augen offen|Rombergtest|Rombergtest|2|3210|3190|3220|3195|64000\n"
              "Augen geschlossen|Rombergtest|Rombergtest|2|3210|3190|3220|3195|64000");
    EXPECT_EQ(Query(db, "SELECT COUNT(DISTINCT Session) FROM Messungen"), "1");
    EXPECT_EQ(Query(db, "SELECT ZusatzDaten = '' FROM Messungen ORDER BY rowid LIMIT 1"), "1");
    const std::string extra =
        Query(db, "SELECT ZusatzDaten FROM Messungen WHERE Name = 'Augen geschlossen'");
    // The quotients of the workbench's pages, of the same standard measures filtered alike; a
    // person standing perfectly still (this simulator) gives no quotient ("-"), never 0/0 = 0.
    EXPECT_TRUE(std::regex_search(
        extra, std::regex("Romberg-Quotient Geschwindigkeit: (\\d+\\.\\d\\d|-)\n")))
        << extra;
    EXPECT_TRUE(std::regex_search(
        extra, std::regex("Romberg-Quotient Ellipsenfläche: (\\d+\\.\\d\\d|-)\n")))
        << extra;
    EXPECT_TRUE(std::regex_search(
        extra, std::regex("Mittlere Geschwindigkeit gesamt Augen offen: \\d+\\.\\d\\d mm/s")))
        << extra;
    EXPECT_NE(extra.find("Standardmaße nach 10-Hz-Tiefpass"), std::string::npos) << extra;
    // Each phase holds its duration's samples: 2 s at 10 ms.
    EXPECT_EQ(Query(db, "SELECT OberGrenze FROM Messungen ORDER BY rowid"), "200\n200");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM Messwerte"), "402");
    // A test of standing without visual cues: no feedback unless the operator switches it on.
    EXPECT_EQ(Query(db, "SELECT Optisches_Feedback FROM Messungen ORDER BY rowid"), "0\n0");
}

TEST(StationEndToEnd, PlatformKeysReachTheFocusedControl)
{
    SimProcess sim({"--empty-ms", "300", "--serial", "815"});
    ASSERT_FALSE(sim.Port().empty());
    TUdpReceiver udp;
    TStation::Options o;
    o.serialPorts = sim.Port();
    o.storedZero = {{"Nullval_lo_815", 3210},
                    {"Nullval_ro_815", 3190},
                    {"Nullval_lu_815", 3220},
                    {"Nullval_ru_815", 3195}};
    TStation station("keys", o, udp.Port());
    {
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "10");
        EXPECT_EQ(c.Exchange("exit", 1), "298 Auf Wiedersehen.\r\n");
        EXPECT_TRUE(c.ClosedByPeer());
    }
    auto recordedLines = [&udp] {
        int n = 0;
        for (const std::string& d : udp.Datagrams())
            n += d.rfind("--", 0) != 0;
        return n;
    };
    // Key 2 is Space on the start button, which has the focus: the recording starts ...
    sim.Send("tap 2");
    WaitFor([&] { return recordedLines() > 0; }, 10s, 100ms);
    EXPECT_GT(recordedLines(), 0);
    // ... and, once the key lock has run down, stops and is saved.
    std::this_thread::sleep_for(1500ms);
    sim.Send("tap 2");
    WaitFor([&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 10s,
            100ms);
    EXPECT_EQ(Query(station.Database(), "SELECT Name FROM Messungen"), "Freie Messung");
    // Key 4 (Tab) moves on to the first control, the zoom's " + "; key 2 presses it.
    std::this_thread::sleep_for(1200ms);
    sim.Send("tap 4");
    std::this_thread::sleep_for(400ms);
    sim.Send("tap 2");
    std::this_thread::sleep_for(400ms);
    // Key 3 (Shift+Tab) goes back to the start button.
    sim.Send("tap 3");
    std::this_thread::sleep_for(400ms);

    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    EXPECT_EQ(c.Exchange("getparam zoom", 3), "205 Parameter folgt.\r\n2\r\n.\r\n");
    EXPECT_EQ(c.Exchange("exit", 1), "298 Auf Wiedersehen.\r\n");
    c.Close();
    std::this_thread::sleep_for(300ms);
    const int before = recordedLines();
    sim.Send("tap 2");
    std::this_thread::sleep_for(1000ms);
    EXPECT_GT(recordedLines(), before) << "the start button had the focus again";
}

struct TFaultCase
{
    const char* name;
    bool database;
    bool patient;
    const char* program;
    const char* expectedBox; // the line the unattended box writes
};

TEST(StationEndToEnd, StartsDespiteMissingDatabasePatientOrScript)
{
    const TFaultCase cases[] = {
        {"nodb", false, false, "FreieMessung", "Fehler: "},
        {"nopatient", true, false, "FreieMessung",
         "Fehler: Der angegebene Patient existiert nicht."},
        {"noscript", true, true, "GibtEsNicht", "GibtEsNicht/index.rb"},
    };
    for (const TFaultCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        SimProcess sim({"--empty-ms", "300"});
        TUdpReceiver udp;
        TStation::Options o;
        o.serialPorts = sim.Port();
        o.database = fc.database;
        o.patient = fc.patient;
        o.program = fc.program;
        TStation station(fc.name, o, udp.Port());
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        // The station runs on: without a script at the default interval, else at the script's.
        AwaitRunning(c, std::string(fc.program) == "GibtEsNicht" ? "50" : "10");
        // The next command arrives while the platform command of the first one waits: it is
        // answered after it, in order.
        c.Send("setparam resolution 20\r\n");
        std::this_thread::sleep_for(20ms);
        c.Send("getparam resolution\r\n");
        EXPECT_EQ(c.Lines(4), "204 Der Parameter wurde erfolgreich gesetzt.\r\n"
                              "205 Parameter folgt.\r\n20\r\n.\r\n");
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
        EXPECT_EQ(station.Wait(), 0);
        const std::string err = station.Stderr();
        EXPECT_NE(err.find(fc.expectedBox), std::string::npos) << err;
        if (!fc.database) {
            EXPECT_FALSE(fs::exists(station.Database())) << "no database file may be created";
        }
        if (fc.database && !fc.patient) {
            EXPECT_EQ(Query(station.Database(), "SELECT COUNT(*) FROM Messungen"), "0");
        }
    }
}

TEST(StationEndToEnd, EndsWhenNoPlatformAnswers)
{
    SimProcess sim({"--silent"});
    TUdpReceiver udp;
    TStation::Options o;
    o.serialPorts = sim.Port();
    TStation station("noplatform", o, udp.Port());
    EXPECT_EQ(station.Wait(60s), 1);
    EXPECT_NE(
        station.Stderr().find("Fehler: Es wurde kein Ostiv gefunden. Das Programm wird beendet."),
        std::string::npos)
        << station.Stderr();
}

TEST(StationEndToEnd, KillDuringSaveLeavesConsistentDatabase)
{
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "SaveLoop";
    o.serialPorts = sim.Port();
    TStation station("kill", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "5");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    // The station now saves the same recording again and again; kill it in the middle of one.
    const fs::path journal = station.Database().string() + "-journal";
    // Polled without a pause: a save takes only a moment.
    const bool hot = WaitFor(
        [&] {
            if (std::stoi("0" + Query(station.Database(), "SELECT COUNT(*) FROM Messungen")) < 3 ||
                !fs::exists(journal) || fs::file_size(journal) == 0)
                return false;
            station.Kill();
            return true;
        },
        20s, 0ms);
    ASSERT_TRUE(hot) << "the station was never caught inside a save";
    EXPECT_TRUE(fs::exists(journal)) << "killed inside a transaction: the journal is left behind";

    // Opening the file rolls the interrupted save back: only whole measurements remain.
    const fs::path& db = station.Database();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "SELECT COUNT(*) FROM Messungen", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM Messungen m WHERE (SELECT COUNT(*) FROM Messwerte w "
                        "WHERE w.Messung = m.ID) <> m.OberGrenze + 1"),
              "0");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM Messwerte WHERE Messung NOT IN (SELECT ID FROM "
                        "Messungen)"),
              "0");
    EXPECT_EQ(Query(db, "SELECT COUNT(DISTINCT OberGrenze) FROM Messungen"), "1");
}

// --- The station under faults ------------------------------------------------------------------

const std::string kLostBox = "Fehler: Die Verbindung zur Messplattform ist unterbrochen.";
// Whether standard error holds a box (a line "Caption: text"); the log's copies of warnings and
// errors there start with their time and program and do not count.
bool HasBox(const std::string& err, const std::string& box)
{
    return ("\n" + err).find("\n" + box) != std::string::npos;
}

// The plate goes silent, hangs up or pauses in the middle of a recording. The station says so
// (log, message, status), ends the recording of a script without the hook, keeps the samples and
// carries on when frames come back.
TEST(StationFaults, PlatformLostWhileRecording)
{
    struct Case
    {
        const char* name;
        const char* fault;  // simulator command
        const char* remedy; // "" when the frames do not come back
    } cases[] = {
        {"silent", "silent", "resume"},
        {"pause", "pause 3000", "(pause ends)"},
        {"hangup", "hangup", ""},
    };
    for (const Case& fc : cases) {
        SCOPED_TRACE(fc.name);
        SimProcess sim({"--empty-ms", "300"});
        TUdpReceiver udp;
        TStation::Options o;
        o.program = "FaultHooks"; // no platform_lost hook in this mode
        o.serialPorts = sim.Port();
        TStation station(std::string("lost_") + fc.name, o, udp.Port());
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "10");
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        std::this_thread::sleep_for(1s);
        const auto lostAt = std::chrono::steady_clock::now();
        sim.Send(fc.fault);
        ASSERT_TRUE(WaitFor([&] { return HasBox(station.Stderr(), kLostBox); }, 10s))
            << station.Stderr();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - lostAt)
                            .count();
        std::printf("[ Messung ] %s: Meldung %lld ms nach dem Verlust der Platte\n", fc.name,
                    static_cast<long long>(ms));
        const std::string status = c.Exchange("status", 5);
        EXPECT_TRUE(std::regex_match(status, std::regex("203 Statusmeldungen folgen.\r\n"
                                                        "measuring False\r\n"
                                                        "mass -?[0-9.]+\r\n"
                                                        "platform lost\r\n"
                                                        ".\r\n")))
            << status;
        EXPECT_NE(station.Log().find("LogErrMsg\tOstiv4 : Die Verbindung zur Messplattform ist "
                                     "unterbrochen."),
                  std::string::npos);
        if (*fc.remedy) {
            if (std::string(fc.remedy) == "resume")
                sim.Send("resume");
            EXPECT_TRUE(WaitFor(
                [&] { return station.Log().find("sendet wieder") != std::string::npos; }, 8s));
            const std::string back = c.Exchange("status", 4);
            EXPECT_EQ(back.find("platform lost"), std::string::npos) << back;
        }
        // What was recorded before the loss is kept and can be saved: the script's next go
        // stops (the station already did), the one after it saves.
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        ASSERT_TRUE(WaitFor(
            [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; },
            10s))
            << station.Stderr();
        const int rows = std::stoi(Query(station.Database(), "SELECT COUNT(*) FROM Messwerte"));
        EXPECT_GT(rows, 50);  // about a second at 10 ms
        EXPECT_LT(rows, 250); // nothing from after the loss
        EXPECT_EQ(Query(station.Database(), "SELECT OberGrenze + 1 FROM Messungen"),
                  std::to_string(rows));
        EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
        EXPECT_EQ(station.Wait(), 0);
    }
}

// The plate pauses for one second: its frame counter wraps once, so the time stamps after the
// pause follow on as if nothing happened. The frames arrive a second late: a lost platform,
// logged and reported, and the recording of a script without the hook ends at the pause.
TEST(StationFaults, PauseHiddenByTheFrameCounterIsADropOut)
{
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    TStation station("hidden_pause", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(1s);
    sim.Send("pause 1000");
    ASSERT_TRUE(WaitFor([&] { return HasBox(station.Stderr(), kLostBox); }, 10s))
        << station.Stderr() << station.Log();
    // The log's datagrams may come after the box.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string log = station.Log();
            return log.find("LogErrMsg\tOstiv4 : Die Verbindung zur Messplattform ist "
                            "unterbrochen.") != std::string::npos &&
                   log.find("der Rahmenzähler verdeckt die Pause") != std::string::npos;
        },
        5s))
        << station.Log();
    EXPECT_TRUE(
        WaitFor([&] { return station.Log().find("sendet wieder") != std::string::npos; }, 5s));
    // The station ended the recording at the pause; the script's next go stops, the one after
    // saves what came before it.
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 10s))
        << station.Stderr();
    const int rows = std::stoi(Query(station.Database(), "SELECT COUNT(*) FROM Messwerte"));
    EXPECT_GT(rows, 50);  // about a second at 10 ms
    EXPECT_LT(rows, 250); // nothing from after the pause
    EXPECT_EQ(
        Query(station.Database(), "SELECT MAX(Zeitstempel) - MIN(Zeitstempel) FROM Messwerte"),
        std::to_string((rows - 1) * 10));
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// The station itself is busy: a hook that takes 3 s, a save that waits 5 s for another
// program's lock, a save that meets the file-size limit. Frames that arrived meanwhile are no
// loss: no lost platform, every sample recorded, no hook-time error for the wait. Around it: a
// change of resolution during the recording is refused (console and script), a locked file is
// one question, the size limit is a failed save that can be repeated, and a measured weight far
// from the stored one (84 for 64 kg) leaves the record alone in an unattended run.
TEST(StationFaults, StallsOfTheStationLoseNothing)
{
    SimProcess sim({"--empty-ms", "300", "--weight", "84"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    o.env = {"OSTIV_FAULT=stall_timer"};
    // Under the lock's 5 s wait, above the hook's 3 s.
    o.storedZero = {{"script_time_limit_ms", 4000}};
    TStation station("stalls", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(500ms);
    const std::string refused = c.Exchange("setparam resolution 50", 2);
    EXPECT_EQ(refused.rfind("504-Der Parameter konnte nicht gesetzt werden.\r\n504 Die Auflösung "
                            "kann nicht geändert werden, solange eine Messung aufgezeichnet wird",
                            0),
              0u)
        << refused;
    ASSERT_TRUE(WaitFor(
        [&] { return station.Log().find("FaultHooks: 3 s belegt") != std::string::npos; }, 15s))
        << station.Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(c.Exchange("getparam resolution", 3), "205 Parameter folgt.\r\n10\r\n.\r\n");
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    const auto stopped = std::chrono::steady_clock::now();
    {
        // The script's setter ended its hook with the reason.
        const std::string log = station.Log();
        const size_t call = log.find("Ostiv.set_resolution");
        ASSERT_NE(call, std::string::npos) << log;
        EXPECT_NE(log.find("Die Auflösung kann nicht geändert werden, solange eine Messung "
                           "aufgezeichnet wird",
                           call),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("FaultHooks: Auflösung geändert"), std::string::npos);
    }

    // Another program holds the file for longer than the save waits.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(station.Database().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            return station.Log().find("Die Datenbank wird von einem anderen Programm benutzt.") !=
                   std::string::npos;
        },
        20s))
        << station.Log();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const std::string boxes = station.Stderr();
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // A box is a line "Caption: text" on standard error; the log's own copies of warnings and
    // errors there start with their time and program, so only line starts count.
    auto boxCount = [&count](const std::string& text, const std::string& what) {
        return count("\n" + text, "\n" + what);
    };
    EXPECT_EQ(
        boxCount(boxes, "Frage: Die Datenbank wird gerade von einem anderen Programm benutzt."), 1u)
        << boxes;
    EXPECT_EQ(boxCount(boxes, "Fehler"), 0u) << boxes;

    // The file may not grow: the save fails like on a full disk, the station runs on.
    const auto size = static_cast<rlim_t>(fs::file_size(station.Database()));
    rlimit before{};
    ASSERT_EQ(::prlimit(station.Pid(), RLIMIT_FSIZE, nullptr, &before), 0);
    rlimit small{size, before.rlim_max}; // the soft limit: the station's own ulimit -f
    ASSERT_EQ(::prlimit(station.Pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    const size_t failedBefore = count(station.Log(), "Fehler beim Speichern der Messdaten");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] { return count(station.Log(), "Fehler beim Speichern der Messdaten") > failedBefore; },
        20s))
        << station.Log();
    EXPECT_EQ(boxCount(station.Stderr(), "Fehler: Die Messung konnte nicht in die Datenbank "
                                         "geschrieben werden: der Datenträger ist voll, oder die "
                                         "Datei darf nicht weiter wachsen"),
              1u)
        << station.Stderr();
    EXPECT_NE(c.Exchange("status", 4).find("measuring False"), std::string::npos);
    ASSERT_EQ(::prlimit(station.Pid(), RLIMIT_FSIZE, &before, nullptr), 0);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 20s))
        << station.Stderr() << station.Log();

    const std::string log = station.Log();
    EXPECT_EQ(log.find("unterbrochen"), std::string::npos) << log;
    EXPECT_EQ(log.find("verloren"), std::string::npos) << log;
    EXPECT_EQ(log.find("lief länger als"), std::string::npos) << log;
    const fs::path& db = station.Database();
    const int rows = std::stoi(Query(db, "SELECT COUNT(*) FROM Messwerte"));
    const auto recordedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(stopped - started).count();
    std::printf("[ Messung ] %d Messwerte in %lld ms Aufnahme mit 3 s belegter Station\n", rows,
                static_cast<long long>(recordedMs));
    EXPECT_GT(rows * 10, recordedMs - 1500); // the console's delays at both ends
    EXPECT_EQ(Query(db, "SELECT MAX(Zeitstempel) - MIN(Zeitstempel) FROM Messwerte"),
              std::to_string((rows - 1) * 10));
    EXPECT_EQ(Query(db, "SELECT Aufloesung FROM Messungen"), "10");
    // Weighed 84 kg; the record says 64: asked, and without an answer the record stays.
    EXPECT_NE(station.Stderr().find("Frage: Das gemessene Gewicht (84 kg) weicht vom "
                                    "gespeicherten Gewicht des Patienten (64 kg) ab."),
              std::string::npos)
        << station.Stderr();
    EXPECT_NEAR(std::stoi(Query(db, "SELECT Gewicht FROM Messungen")), 84000, 2000);
    EXPECT_EQ(Query(db, "SELECT Gewicht FROM Patienten"), "64");
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// A line that garbles 30 % of the frames: the recording lost far more than 2 % of its frames.
// An unattended station saves it and marks it with the share lost.
TEST(StationFaults, ARecordingThatLostFramesIsMarked)
{
    SimProcess sim({"--empty-ms", "300", "--garble", "0.3", "--seed", "7"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    TStation station("garbled", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 10s))
        << station.Stderr() << station.Log();
    const std::string remark = Query(station.Database(), "SELECT Bemerkungen FROM Messungen");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(remark, m, std::regex(R"(\[(\d+),(\d) % der Messwerte verloren\])")))
        << remark;
    const double share = std::stoi(m[1]) + std::stoi(m[2]) / 10.0;
    std::printf("[ Messung ] 30 %% verfälschte Rahmen: %.1f %% der Messwerte verloren\n", share);
    EXPECT_GT(share, 20);
    EXPECT_LT(share, 40);
    EXPECT_NE(station.Log().find("der Messwerte ("), std::string::npos);
    EXPECT_EQ(station.Stderr().find("Frage: Bei dieser Messung"), std::string::npos);
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// A test program with the hook decides itself: here it ends the recording and saves it.
TEST(StationFaults, PlatformLostHookOfTheScript)
{
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    o.env = {"OSTIV_FAULT=lost_hook"};
    o.storedZero = {{"platform_timeout_ms", 400}};
    TStation station("lost_hook", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(800ms);
    sim.Send("silent");
    ASSERT_TRUE(WaitFor(
        [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 10s))
        << station.Stderr();
    EXPECT_NE(station.Log().find("FaultHooks: platform_lost"), std::string::npos);
    // The box may come a moment after the hook's save.
    EXPECT_TRUE(WaitFor([&] { return HasBox(station.Stderr(), kLostBox); }, 10s))
        << station.Stderr();
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// Hooks that never return are interrupted after the limit; the station stays usable and the
// recording in memory can still be saved. A dialog open longer than the limit is no fault.
TEST(StationFaults, EndlessHooksAreInterrupted)
{
    struct Case
    {
        const char* fault;
        const char* expected; // in the log; "" for none
    } cases[] = {
        {"loop_go", "Die Skriptfunktion \"go\" lief länger als 1 s und wurde abgebrochen."},
        {"sleep_go", "Die Skriptfunktion \"go\" lief länger als 1 s und wurde abgebrochen."},
        {"loop_timer",
         "Die Skriptfunktion \"timer_function\" lief länger als 1 s und wurde abgebrochen."},
        {"dialog_timer", ""},
        // A script cannot switch the watch off, nor end or duplicate the station.
        {"trap_loop_go", "Die Skriptfunktion \"go\" lief länger als 1 s und wurde abgebrochen."},
        {"exit_go", "Fehler 6: exit! ist in Skripten nicht erlaubt."},
        {"fork_go", "Fehler 6: fork ist in Skripten nicht erlaubt."},
    };
    for (const Case& fc : cases) {
        SCOPED_TRACE(fc.fault);
        SimProcess sim({"--empty-ms", "300"});
        TUdpReceiver udp;
        TStation::Options o;
        o.program = "FaultHooks";
        o.serialPorts = sim.Port();
        o.env = {std::string("OSTIV_FAULT=") + fc.fault};
        o.storedZero = {{"script_time_limit_ms", 1000}};
        TStation station(std::string("hook_") + fc.fault, o, udp.Port());
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "10");
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        // The timer hooks run (and, with the dialog, wait) meanwhile.
        std::this_thread::sleep_for(std::string(fc.fault) == "dialog_timer" ? 4500ms : 2500ms);
        EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
        // The stopping go may loop; the console answers again once it is interrupted.
        std::this_thread::sleep_for(1500ms);
        const std::string status = c.Exchange("status", 4);
        EXPECT_NE(status.find("measuring False"), std::string::npos) << status;
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n"); // saves
        ASSERT_TRUE(WaitFor(
            [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; },
            10s))
            << station.Stderr() << station.Log();
        EXPECT_GT(std::stoi(Query(station.Database(), "SELECT OberGrenze FROM Messungen")), 100);
        const std::string log = station.Log();
        if (*fc.expected) {
            EXPECT_NE(log.find(std::string("LogErrMsg\t") + fc.expected), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("wurde abgebrochen"), std::string::npos) << log;
            EXPECT_EQ(Query(station.Database(), "SELECT ZusatzDaten FROM Messungen"),
                      "nach dem Dialog");
        }
        EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
        EXPECT_EQ(station.Wait(), 0);
    }
}

// The person is missing at start-up: entered later, the test is saved with a run number drawn
// then; never entered, saving is refused and nothing lands as an orphan.
TEST(StationFaults, PatientIsReadAgainAtSave)
{
    for (const bool enteredLater : {true, false}) {
        SCOPED_TRACE(enteredLater ? "entered later" : "never entered");
        SimProcess sim({"--empty-ms", "300"});
        TUdpReceiver udp;
        TStation::Options o;
        o.program = "FaultHooks";
        o.serialPorts = sim.Port();
        o.patient = false;
        TStation station(enteredLater ? "patient_later" : "patient_never", o, udp.Port());
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "10");
        if (enteredLater) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(station.Database().c_str(), &db), SQLITE_OK);
            sqlite3_exec(db,
                         "INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum, Geschlecht, "
                         "Groesse, Gewicht, Einordnung, Befunde, Bemerkungen) VALUES "
                         "('Muster_Erika_12.03.1961', 'Muster', 'Erika', '1961-03-12', 'w', "
                         "168, 64, 'n', '', '')",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(c.Exchange("start", 1), "201\r\n"); // saves
        std::this_thread::sleep_for(1500ms);
        const fs::path& db = station.Database();
        if (enteredLater) {
            EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM Messungen WHERE Session <> 0 AND Patient = "
                                "'Muster_Erika_12.03.1961'"),
                      "1")
                << station.Stderr();
        } else {
            EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM Messungen"), "0");
            EXPECT_NE(station.Stderr().find("Fehler: Der angegebene Patient existiert nicht. Die "
                                            "Messung wurde nicht gespeichert"),
                      std::string::npos)
                << station.Stderr();
            // The recording is still there: a status shows the station idle, not broken.
            EXPECT_NE(c.Exchange("status", 4).find("measuring False"), std::string::npos);
        }
        EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
        EXPECT_EQ(station.Wait(), 0);
    }
}

// A file with damaged interior pages: said at start-up, and no save writes into it.
TEST(StationFaults, DamagedDatabaseIsNotWritten)
{
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    o.database = true;
    // Build the file first, then damage it, then start the station on it.
    const ostiv::test::TTemporaryFolder dir("ostiv-e2e-damaged");
    const fs::path file = dir / "kaputt.sqb";
    fs::copy_file(fs::path(OSTIV_RUN_DIR) / "Daten/databases/ostiv.sq_", file);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(
            db,
            "INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum, Geschlecht, Groesse, "
            "Gewicht, Einordnung, Befunde, Bemerkungen) VALUES ('Muster_Erika_12.03.1961', "
            "'Muster', 'Erika', '1961-03-12', 'w', 168, 64, 'n', '', '');"
            "INSERT INTO Messungen VALUES (7, 1, 'FaultHooks', 'Muster_Erika_12.03.1961', 64000, "
            "'2026-01-01 10:00:00', 'Alt', '', 30, 1, 1, 10, 3000, 3000, 3000, 3000, 0, 0, 0, "
            "19999, '');"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
            "19999) INSERT INTO Messwerte (Messung, Zeitstempel, Sensor_lo, Sensor_lu, "
            "Sensor_ro, Sensor_ru) SELECT 7, i * 10, 3000, 3000, 3000, 3000 FROM n;",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_EQ(Query(file, "SELECT COUNT(*) FROM Messwerte"), "20000");
    {
        // Overwrite pages in the middle of the file.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = fs::file_size(file);
        f.seekp(static_cast<std::streamoff>(size / 2));
        const std::string junk(4 * 4096, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const auto sizeBefore = fs::file_size(file);
    o.databaseArg = file.string();
    TStation station("damaged", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_NE(station.Stderr().find("ist beschädigt und wird nicht beschrieben"), std::string::npos)
        << station.Stderr();
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n"); // save: refused
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(station.Log().find("LogErrMsg\tFehler beim Speichern der Messdaten: Die Datenbank"),
              std::string::npos)
        << station.Log();
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    EXPECT_EQ(fs::file_size(file), sizeBefore);
    // The tool names the damage instead of analysing the rows it still finds.
    const std::string analyze =
        std::string(OSTIV_RUN_DIR) + "/ostiv-db analyze " + file.string() + " 7 >/dev/null 2>&1";
    EXPECT_NE(std::system(analyze.c_str()), 0);
}

// Run as a normal user: the station finds the platform (the serial reopen), records and saves.
// A write-protected database is said at start-up; once the protection is lifted the next save
// reopens the connection and succeeds.
TEST(StationFaults, NormalUserAndWriteProtectedDatabase)
{
    const passwd* user = nullptr;
    if (::geteuid() == 0) {
        user = ::getpwnam("ostivtest");
        if (!user) {
            // Whether useradd worked is read from the user database just below.
            [[maybe_unused]] const int added =
                std::system("useradd --system --no-create-home --shell /usr/sbin/nologin "
                            "ostivtest >/dev/null 2>&1");
            user = ::getpwnam("ostivtest");
        }
        if (!user)
            GTEST_SKIP()
                << "Kein Benutzer ohne Root-Rechte verfügbar (useradd ostivtest schlug fehl).";
    }
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "FaultHooks";
    o.serialPorts = sim.Port();
    o.user = user; // null: the test already runs without root rights
    o.writeProtected = true;
    TStation station("normal_user", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_NE(station.Stderr().find("ist schreibgeschützt. Tests können durchgeführt, aber nicht "
                                    "gespeichert werden."),
              std::string::npos)
        << station.Stderr();
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n"); // save: refused
    ASSERT_TRUE(WaitFor(
        [&] {
            return station.Log().find("Fehler beim Speichern der Messdaten") != std::string::npos;
        },
        5s))
        << station.Log();
    EXPECT_EQ(Query(station.Database(), "SELECT COUNT(*) FROM Messungen"), "0");
    // The script kept its state: the same go saves again, now into the writable file.
    fs::permissions(station.Database(), fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(WaitFor(
        [&] { return Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1"; }, 10s))
        << station.Stderr() << station.Log();
    EXPECT_GT(std::stoi(Query(station.Database(), "SELECT COUNT(*) FROM Messwerte")), 30);
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// The shipped Rombergtest stops the phase when the plate is lost, keeps what was recorded and
// offers to save it (the dialog's first button, pressed with the platform's key 2).
TEST(StationFaults, RombergtestStopsThePhaseAndOffersToSave)
{
    SimProcess sim({"--empty-ms", "300", "--type", "0", "--serial", "815"});
    TUdpReceiver udp;
    TStation::Options o;
    o.program = "Rombergtest";
    o.serialPorts = sim.Port();
    o.storedZero = {{"Nullval_lo_815", 3210},
                    {"Nullval_ro_815", 3190},
                    {"Nullval_lu_815", 3220},
                    {"Nullval_ru_815", 3195}};
    TStation station("lost_romberg", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("setparam duration 10", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::this_thread::sleep_for(1500ms);
    sim.Send("silent");
    ASSERT_TRUE(WaitFor([&] { return HasBox(station.Stderr(), kLostBox); }, 10s));
    EXPECT_NE(c.Exchange("status", 5).find("measuring False"), std::string::npos);
    sim.Send("resume");
    std::this_thread::sleep_for(500ms);
    // The start button now offers saving or repeating; the dialog's first button saves.
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    // Taps key 2 until the dialog has taken it (it may not be open yet).
    const bool saved = WaitFor(
        [&] {
            if (Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == "1")
                return true;
            sim.Send("tap 2");
            return false;
        },
        15s, 300ms);
    ASSERT_TRUE(saved) << station.Stderr();
    EXPECT_EQ(Query(station.Database(), "SELECT Name, Bemerkungen FROM Messungen"),
              "Augen offen|Rombergtest (unvollständig)");
    const int rows = std::stoi(Query(station.Database(), "SELECT COUNT(*) FROM Messwerte"));
    EXPECT_GT(rows, 80);  // about 1.5 s at 10 ms
    EXPECT_LT(rows, 400); // the phase ended with the loss, not after its 10 s
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}

// A network that comes and goes, a control script whose paint hook always fails, and no TMP:
// the station lives on, answers every client in turn, logs the failing hook once, lets the
// script's set_label_text work, and keeps its temporary files in a folder of its own that is
// gone when it ends.
TEST(StationEndToEnd, SurvivesLeavingClientsAndAFailingPaintHookWithoutTmp)
{
    SimProcess sim({"--empty-ms", "300"});
    TUdpReceiver udp;
    TStation::Options o;
    o.serialPorts = sim.Port();
    o.program = "PaintFails";
    o.tmp = false;
    // The viewer's queue holds ten lines: read it all the time, as the viewer does.
    std::unique_ptr<ostiv::test::TLogSink> log;
    std::atomic<bool> stopReading{false};
    std::thread reader;
    o.beforeStart = [&](const fs::path& dir) {
        ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        log = std::make_unique<ostiv::test::TLogSink>();
        reader = std::thread([&] {
            while (!stopReading) {
                log->Lines();
                std::this_thread::sleep_for(1ms);
            }
        });
    };
    struct Join
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } join{stopReading, reader};
    TStation station("paintfails", o, udp.Port());
    {
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "50");
    }
    // The one connection, once the station has let go of the previous client: that is after
    // the previous client's command is done.
    const auto connectWhenFree = [&](TConsoleClient& client) {
        bool refused = false;
        const bool welcome = WaitFor(
            [&] {
                if (!client.Connect(station.ConsolePort())) {
                    refused = true;
                    return true;
                }
                if (client.Lines(1) == kGreeting)
                    return true;
                client.Close();
                return false;
            },
            30s, 100ms);
        return welcome && !refused;
    };
    // Clients that leave while their command waits for the platform.
    for (int i = 0; i < 5; ++i) {
        TConsoleClient gone;
        ASSERT_TRUE(connectWhenFree(gone)) << "the station no longer answers";
        gone.Send("setparam resolution " + std::to_string(i % 2 ? 100 : 50) +
                  "\r\nsetparam zoom 3\r\n");
        gone.Close();
    }
    TConsoleClient c;
    ASSERT_TRUE(connectWhenFree(c)) << "the station no longer answers";
    EXPECT_EQ(station.Wait(200ms), -1) << station.Stderr();
    EXPECT_EQ(c.Exchange("getparam zoom", 3), "205 Parameter folgt.\r\n1\r\n.\r\n")
        << "a line of a client that had gone was run";

    // go sets the label before it starts the recording.
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    std::string status;
    WaitFor(
        [&] {
            status = c.Exchange("status", 4);
            return status.find("measuring True") != std::string::npos;
        },
        10s, 100ms);
    EXPECT_NE(status.find("measuring True"), std::string::npos) << status;
    std::this_thread::sleep_for(1500ms); // some 30 repaints, every one failing
    stopReading = true;
    reader.join();
    int paintErrors = 0;
    for (const std::string& line : log->Lines())
        paintErrors += line.find("Malfehler") != std::string::npos;
    EXPECT_EQ(paintErrors, 1);

    // The script wrote into the same private folder as the pane.
    std::vector<fs::path> own;
    for (const auto& e : fs::directory_iterator(station.Dir() / "tmpbase"))
        own.push_back(e.path());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].filename().string().rfind("ostiv-", 0), 0u) << own[0];
    EXPECT_EQ(fs::status(own[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(own[0] / "skript.txt"), own[0].string());
    bool page = false;
    for (const auto& e : fs::directory_iterator(own[0]))
        page |= e.path().filename().string().rfind("ostiv_auswertung", 0) == 0;
    EXPECT_TRUE(page);

    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    EXPECT_FALSE(fs::exists(own[0])) << "the private folder outlived the station";
}

} // namespace

// Nobody on the plate: the recording is not passed off as a valid test. Unattended, the
// question is answered "Nein"; the script learns it from save_test_data, keeps the recording
// and can save it again once it is plausible or the operator says yes.
TEST(StationEndToEnd, ImplausibleRecordingIsNotSavedAndTheScriptIsTold)
{
    SimProcess sim({"--empty-ms", "100000000", "--type", "1", "--serial", "4711"});
    ASSERT_FALSE(sim.Port().empty());
    TUdpReceiver udp;
    TStation::Options o;
    o.serialPorts = sim.Port();
    TStation station("implausible", o, udp.Port());
    TConsoleClient c;
    ASSERT_TRUE(c.Connect(station.ConsolePort()));
    EXPECT_EQ(c.Lines(1), kGreeting);
    AwaitRunning(c, "10");
    EXPECT_EQ(c.Exchange("start", 1), "201\r\n");
    // Longer than the calibration check's 2 s: nothing of the calibration changes during the
    // phase; the doubt about it is told once the phase is over.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            return station.Log().find("Die Messung wurde nicht gespeichert") != std::string::npos;
        },
        10s))
        << station.Stderr();
    EXPECT_NE(station.Stderr().find("Frage: Die Messung zeigt bei"), std::string::npos);
    EXPECT_TRUE(WaitFor(
        [&] {
            return station.Stderr().find("Hinweis: Während der Messung lag weniger als 10 kg auf "
                                         "der Platte") != std::string::npos;
        },
        5s))
        << station.Stderr();
    EXPECT_EQ(station.Log().find("wird wiederholt"), std::string::npos) << station.Log();
    EXPECT_EQ(station.Log().find("Kalibrierung übernommen"), std::string::npos) << station.Log();
    EXPECT_EQ(Query(station.Database(), "SELECT COUNT(*) FROM Messungen"), "0");
    EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
}
