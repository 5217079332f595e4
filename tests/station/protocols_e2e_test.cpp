// The test programs mCTSIB, Stabilitaetsgrenzen and Gewichtsverlagerung from start to save: the
// station against the simulator, driven through the console, the platform's keys and the
// simulator's lean generator; the saved measurements read back from the database file.
//
// The person's movements are scripted: the simulator stands still (a flat course) and leans
// on command. The test learns from the station's log when a target is lit (or where it is) and
// then sends the lean, as a person reacts to a light.

#include "tests/station/station_process.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A person standing still on the plate centre for ten minutes.
std::string FlatCourse(const std::string& name)
{
    const fs::path p = fs::temp_directory_path() /
                       ("ostiv-course-" + std::to_string(::getpid()) + "-" + name + ".csv");
    std::ofstream(p) << "t_ms;x_mm;y_mm\n0;0;0\n600000;0;0\n";
    return p.string();
}

size_t Count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The end of the station's log and its standard error, for a failure's message.
std::string LogTail(TStation& station)
{
    const std::string log = station.Log();
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0) + "\n" + station.Stderr();
}

// Waits until the log holds `count` lines containing `needle`.
bool AwaitLog(TStation& station, const std::string& needle, size_t count,
              std::chrono::milliseconds patience = 20s)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (Count(station.Log(), needle) >= count)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool AwaitRows(TStation& station, const std::string& count, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (Query(station.Database(), "SELECT COUNT(*) FROM Messungen") == count)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

// Whether the value stream's last line is one of a recording (a time stamp, not "--").
bool Recording(TUdpReceiver& udp)
{
    const std::vector<std::string> d = udp.Datagrams();
    return !d.empty() && d.back().rfind("--", 0) != 0;
}

// With OSTIV_E2E_KEEP set to a folder, the database of a test is copied there (named after the
// test), to look at its pages in the workbench afterwards.
void Keep(const fs::path& db, const std::string& name)
{
    if (const char* dir = std::getenv("OSTIV_E2E_KEEP"))
        fs::copy_file(db, fs::path(dir) / (name + ".sqb"), fs::copy_options::overwrite_existing);
}

struct TStarted
{
    SimProcess sim;
    TUdpReceiver udp;
    std::unique_ptr<TStation> station;
    TConsoleClient console;
};

// Simulator (standing still at the centre) and station with the program, console connected and
// the program started up.
void Start(TStarted& s, const std::string& program, const std::string& name)
{
    TStation::Options o;
    o.program = program;
    o.serialPorts = s.sim.Port();
    s.station = std::make_unique<TStation>(name, o, s.udp.Port());
    ASSERT_TRUE(s.console.Connect(s.station->ConsolePort()));
    EXPECT_EQ(s.console.Lines(1), kGreeting);
    AwaitRunning(s.console, "10");
}

// Presses the platform's key 2 until a recording runs: the dialog before a recording may not be
// up yet when the key comes (the station's log, which names it, drops lines in a burst), and a
// key that reaches the start button instead does nothing while the program asks.
bool BeginByKey(TStarted& s)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::this_thread::sleep_for(400ms);
        s.sim.Send("tap 2");
        if (WaitFor([&] { return Recording(s.udp); }, 1500ms))
            return true;
    }
    return false;
}

std::vector<std::string> SimArgs(const std::string& course)
{
    return {"--empty-ms", "300", "--weight", "64", "--cop", course, "--no-loop"};
}

TEST(TestPrograms, MctsibSavesFourConditionsAndARepeatedOneOnce)
{
    const std::string course = FlatCourse("mctsib");
    TStarted s{SimProcess(SimArgs(course)), {}, nullptr, {}};
    ASSERT_FALSE(s.sim.Port().empty());
    ASSERT_NO_FATAL_FAILURE(Start(s, "mCTSIB", "mctsib"));
    TStation& station = *s.station;
    EXPECT_EQ(s.console.Exchange("setparam duration 1", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(s.console.Exchange("start", 1), "201\r\n");
    // Each condition: a dialog to begin it, 1 s of recording, a dialog to accept or repeat it.
    // The second condition is repeated once: Tab moves to "Wiederholen", key 2 presses it.
    for (int condition = 0; condition < 4; ++condition) {
        const int tries = condition == 1 ? 2 : 1;
        for (int t = 0; t < tries; ++t) {
            SCOPED_TRACE("condition " + std::to_string(condition + 1));
            ASSERT_TRUE(BeginByKey(s)) << LogTail(station);
            ASSERT_TRUE(WaitFor([&] { return !Recording(s.udp); }, 10s));
            // The question to accept or repeat comes with the end of the recording.
            std::this_thread::sleep_for(600ms);
            if (t + 1 < tries) {
                s.sim.Send("tap 4");
                std::this_thread::sleep_for(300ms);
                s.sim.Send("tap 2");
                continue;
            }
            s.sim.Send("tap 2");
            ASSERT_TRUE(AwaitRows(station, std::to_string(condition + 1), 5s)) << LogTail(station);
        }
    }
    ASSERT_TRUE(AwaitRows(station, "4", 20s)) << LogTail(station);
    EXPECT_EQ(Count(station.Log(), "mCTSIB: Fester Boden, Augen geschlossen wird wiederholt"), 1u);
    const fs::path& db = station.Database();
    EXPECT_EQ(Query(db, "SELECT Name, Programm, Bemerkungen, Messdauer, Optisches_Feedback <> 0, "
                        "OberGrenze FROM Messungen ORDER BY rowid"),
              "Fester Boden, Augen offen|mCTSIB|mCTSIB|1|0|100\n"
              "Fester Boden, Augen geschlossen|mCTSIB|mCTSIB|1|0|100\n"
              "Schaumstoff, Augen offen|mCTSIB|mCTSIB|1|0|100\n"
              "Schaumstoff, Augen geschlossen|mCTSIB|mCTSIB|1|0|100");
    EXPECT_EQ(Query(db, "SELECT COUNT(DISTINCT Session) FROM Messungen"), "1");
    const std::string extra = Query(db, "SELECT ZusatzDaten FROM Messungen ORDER BY rowid");
    const std::regex block("Format: mCTSIB 1\nBedingung: (\\d)\nVersuch: (\\d)\n"
                           "Mittlere_Geschwindigkeit_mm_s: (\\d+\\.\\d\\d)");
    std::vector<std::string> conditions, tries;
    for (std::sregex_iterator it(extra.begin(), extra.end(), block), end; it != end; ++it) {
        conditions.push_back((*it)[1]);
        tries.push_back((*it)[2]);
    }
    EXPECT_EQ(conditions, (std::vector<std::string>{"1", "2", "3", "4"})) << extra;
    EXPECT_EQ(tries, (std::vector<std::string>{"1", "2", "1", "1"})) << extra;
    Keep(station.Database(), "mctsib");
    EXPECT_EQ(s.console.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    fs::remove(course);
}

// The usual theoretical limits of stability for a person of 168 cm: the centre of mass at
// 0.5527 of the height, 8 degrees forward, 4.5 backward, 8 to the sides, an ellipse between, at
// most 190 mm.
double Limit(double deg)
{
    const double cog = 1680 * 0.5527;
    const auto tanDeg = [](double d) { return std::tan(d * std::numbers::pi / 180); };
    const double a = deg * std::numbers::pi / 180;
    const double lv = cog * tanDeg(std::cos(a) >= 0 ? 8.0 : 4.5);
    const double ls = cog * tanDeg(8.0);
    const double l = 1 / std::sqrt(std::pow(std::cos(a) / lv, 2) + std::pow(std::sin(a) / ls, 2));
    return std::min(l, 190.0);
}

TEST(TestPrograms, LimitsOfStabilityReadsBackScriptedLeans)
{
    const std::string course = FlatCourse("los");
    TStarted s{SimProcess(SimArgs(course)), {}, nullptr, {}};
    ASSERT_FALSE(s.sim.Port().empty());
    ASSERT_NO_FATAL_FAILURE(Start(s, "Stabilitaetsgrenzen", "los"));
    TStation& station = *s.station;
    EXPECT_EQ(s.console.Exchange("setparam duration 2", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(s.console.Exchange("start", 1), "201\r\n");
    ASSERT_TRUE(BeginByKey(s)) << LogTail(station);
    // Per direction a lean to a share of the limit: 300 ms after the light, 500 ms out, held
    // 700 ms, 400 ms back.
    const double share[8] = {0.5, 0.6, 0.7, 0.8, 0.6, 0.7, 0.5, 0.6};
    const int delayMs = 300, moveMs = 500;
    const int kCurved = 2; // "rechts"
    for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(
            AwaitLog(station, "Stabilitaetsgrenzen: Ziel " + std::to_string(k + 1) + " (", 1, 10s))
            << "target " << k + 1;
        const double e = share[k] * Limit(45.0 * k);
        s.sim.Send("lean " + std::to_string(45 * k) + "," + std::to_string(e) + "," +
                   std::to_string(delayMs) + "," + std::to_string(moveMs) + ",700,400");
        // To the right the way bends: a fifth of the excursion forward and back again while the
        // lean goes out, off target twice that, so the directional control is (1 - 0.4) = 60 %.
        if (k == kCurved)
            s.sim.Send("lean 0," + std::to_string(0.2 * e) + "," + std::to_string(delayMs) + "," +
                       std::to_string(moveMs / 2) + ",0," + std::to_string(moveMs / 2));
    }
    ASSERT_TRUE(AwaitRows(station, "1", 20s)) << LogTail(station);
    const fs::path& db = station.Database();
    EXPECT_EQ(Query(db, "SELECT Name, Programm, Messdauer FROM Messungen"),
              "Stabilitaetsgrenzen|Stabilitaetsgrenzen|2");
    // The results, for the record of the run.
    std::printf("%s\n", Query(db, "SELECT ZusatzDaten FROM Messungen").c_str());
    const std::vector<std::string> lines =
        Split(Query(db, "SELECT ZusatzDaten FROM Messungen"), '\n');
    ASSERT_EQ(lines.size(), 11u) << Query(db, "SELECT ZusatzDaten FROM Messungen");
    EXPECT_EQ(lines[0], "Format: Stabilitaetsgrenzen 2");
    EXPECT_EQ(lines[1], "Koerpergroesse_cm: 168");
    EXPECT_EQ(lines[2], "Richtung;Winkel_Grad;Grenze_mm;Reaktionszeit_ms;Geschwindigkeit_mm_s;"
                        "Endpunkt_Prozent;Maximum_Prozent;Richtungskontrolle_Prozent");
    const char* names[8] = {"vorn",   "vorn rechts",  "rechts", "hinten rechts",
                            "hinten", "hinten links", "links",  "vorn links"};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(names[k]);
        const std::vector<std::string> f = Split(lines[3 + k], ';');
        ASSERT_EQ(f.size(), 8u) << lines[3 + k];
        EXPECT_EQ(f[0], names[k]);
        EXPECT_EQ(f[1], std::to_string(45 * k));
        const double limit = Limit(45.0 * k);
        EXPECT_NEAR(std::stod(f[2]), limit, 0.06);
        // Tolerances: excursions within 3 % of the limit (whole sensor counts, a 50 ms frame
        // clock); the reaction time between the scripted delay plus the ramp to 5 % of the
        // limit and 250 ms later (the way from the log to the simulator and the display's
        // frame clock); the speed within 10 % of the ramp's; a straight lean has (almost) no
        // off-target excursion, so its directional control is near 100 %.
        const double e = share[k] * limit;
        const double ramp = 0.05 * limit / e * moveMs;
        const double reaction = std::stod(f[3]);
        EXPECT_GE(reaction, delayMs + ramp - 20);
        EXPECT_LE(reaction, delayMs + ramp + 250);
        EXPECT_NEAR(std::stod(f[4]), e / (moveMs / 1000.0), 0.1 * e / (moveMs / 1000.0));
        EXPECT_NEAR(std::stod(f[5]), share[k] * 100, 3);
        EXPECT_NEAR(std::stod(f[6]), share[k] * 100, 3);
        if (k == kCurved) {
            EXPECT_NEAR(std::stod(f[7]), 60, 4);
        } else {
            EXPECT_GE(std::stod(f[7]), 95);
            EXPECT_LE(std::stod(f[7]), 100);
        }
    }
    // The results are shown at the station, not only "gespeichert".
    EXPECT_TRUE(AwaitLog(station, "Ostiv.show_summary", 1, 5s)) << LogTail(station);
    const std::regex shown("Ostiv\\.set_label_text\\(\"Stabilitätsgrenzen gespeichert\\. Mittel: "
                           "Endpunkt (\\d+) %, Maximum (\\d+) %, Richtungskontrolle (\\d+) %\"\\)");
    std::smatch m;
    const std::string log = station.Log();
    ASSERT_TRUE(std::regex_search(log, m, shown)) << LogTail(station);
    double meanShare = 0;
    for (double sh : share)
        meanShare += sh * 100 / 8;
    EXPECT_NEAR(std::stod(m[1]), meanShare, 3);
    EXPECT_NEAR(std::stod(m[2]), meanShare, 3);
    EXPECT_NEAR(std::stod(m[3]), (7 * 100 + 60) / 8.0, 3);
    Keep(station.Database(), "los");
    EXPECT_EQ(s.console.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    fs::remove(course);
}

TEST(TestPrograms, WeightShiftScoresHeldTargetsPerDirection)
{
    const std::string course = FlatCourse("shift");
    TStarted s{SimProcess(SimArgs(course)), {}, nullptr, {}};
    ASSERT_FALSE(s.sim.Port().empty());
    ASSERT_NO_FATAL_FAILURE(Start(s, "Gewichtsverlagerung", "shift"));
    TStation& station = *s.station;
    // A short training with the targets closer and smaller than by default (zoom 3).
    EXPECT_EQ(s.console.Exchange("setparam duration 9", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(s.console.Exchange("setparam zoom 3", 1),
              "204 Der Parameter wurde erfolgreich gesetzt.\r\n");
    EXPECT_EQ(s.console.Exchange("start", 1), "201\r\n");
    const std::regex target("Ziel bei (-?\\d+\\.\\d);(-?\\d+\\.\\d) mm \\(([a-z ]+)\\)");
    const char* names[8] = {"vorn",   "vorn rechts",  "rechts", "hinten rechts",
                            "hinten", "hinten links", "links",  "vorn links"};
    // Each target: lean there (after the previous lean is over), hold 1.4 s, come back.
    std::map<std::string, int> shown;
    std::string last;                                        // the direction of the last target
    auto leanEnd = std::chrono::steady_clock::now() + 500ms; // the display centres first
    size_t handled = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until &&
           Count(station.Log(), "Gewichtsverlagerung: gespeichert") == 0) {
        const std::string log = station.Log();
        std::vector<std::smatch> found;
        for (std::sregex_iterator it(log.begin(), log.end(), target), end; it != end; ++it)
            found.push_back(*it);
        if (found.size() <= handled) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        const std::smatch& m = found[handled++];
        const double x = std::stod(m[1]), y = std::stod(m[2]);
        double deg = std::atan2(x, y) * 180 / std::numbers::pi;
        if (deg < 0)
            deg += 360;
        // The program's direction of the target is the eighth of the circle it lies in.
        EXPECT_EQ(m[3].str(), names[int(std::floor((deg + 22.5) / 45)) % 8]) << m[0];
        ++shown[m[3].str()];
        last = m[3].str();
        const auto now = std::chrono::steady_clock::now();
        const auto delay = std::max<int64_t>(
            50, std::chrono::duration_cast<std::chrono::milliseconds>(leanEnd - now).count() + 50);
        s.sim.Send("lean " + std::to_string(deg) + "," + std::to_string(std::hypot(x, y)) + "," +
                   std::to_string(delay) + ",400,1400,300");
        leanEnd = now + std::chrono::milliseconds(delay + 400 + 1400 + 300);
    }
    ASSERT_TRUE(AwaitRows(station, "1", 10s)) << LogTail(station);
    // The log lines come over a socket and may arrive after the save: give the last ones a
    // moment. (A loaded machine may still lose the line of the target shown at the very end;
    // that one is allowed for below.)
    {
        int stored = 0;
        for (const std::string& line :
             Split(Query(station.Database(), "SELECT ZusatzDaten FROM Messungen"), '\n')) {
            const std::vector<std::string> f = Split(line, ';');
            if (f.size() == 3 && f[2] != "Ziele")
                stored += std::stoi(f[2]);
        }
        WaitFor(
            [&] {
                const std::string log = station.Log();
                return std::distance(std::sregex_iterator(log.begin(), log.end(), target),
                                     std::sregex_iterator()) >= stored;
            },
            3s);
    }
    // A target shown just before the end may have come with the save's line: counted, not leaned.
    {
        const std::string log = station.Log();
        size_t n = 0;
        for (std::sregex_iterator it(log.begin(), log.end(), target), end; it != end; ++it, ++n) {
            if (n >= handled) {
                ++shown[(*it)[3].str()];
                last = (*it)[3].str();
            }
        }
        // The display had its centre before the first target was shown.
        const size_t centre = log.find("Gewichtsverlagerung: Mitte bei ");
        EXPECT_NE(centre, std::string::npos);
        EXPECT_LT(centre, log.find("Gewichtsverlagerung: Ziel bei "));
    }
    // Every target but the last one (shown when the time ran out) was reached and held; the first
    // one with a lean that began as soon as it was shown.
    const fs::path& db = station.Database();
    EXPECT_EQ(Query(db, "SELECT Name, Messdauer, Zoom FROM Messungen"), "Gewichtsverlagerung|9|3");
    std::printf("%s\n", Query(db, "SELECT ZusatzDaten FROM Messungen").c_str());
    const std::vector<std::string> lines =
        Split(Query(db, "SELECT ZusatzDaten FROM Messungen"), '\n');
    ASSERT_EQ(lines.size(), 14u) << Query(db, "SELECT ZusatzDaten FROM Messungen");
    EXPECT_EQ(lines[0], "Format: Gewichtsverlagerung 1");
    EXPECT_EQ(lines[1], "Dauer_s: 9");
    EXPECT_EQ(lines[2], "Radius_mm: 51.9");
    EXPECT_EQ(lines[3], "Zieldurchmesser_mm: 17.8");
    ASSERT_EQ(lines[4].rfind("Punkte: ", 0), 0u) << lines[4];
    const int score = std::stoi(lines[4].substr(8));
    EXPECT_GE(score, 1); // a loaded machine leans later, so fewer targets fit into 9 s
    EXPECT_GE(score + 1, int(handled));
    EXPECT_LE(score, int(handled));
    EXPECT_EQ(lines[5], "Richtung;Treffer;Ziele");
    int total = 0;
    int unloggedTotal = 0;
    for (int k = 0; k < 8; ++k) {
        const std::vector<std::string> f = Split(lines[6 + k], ';');
        ASSERT_EQ(f.size(), 3u) << lines[6 + k];
        EXPECT_EQ(f[0], names[k]);
        const int hits = std::stoi(f[1]);
        const int targets = std::stoi(f[2]);
        // Only the target shown at the very end may be missing from the log (see above), and it
        // was not held.
        const int unlogged = targets - shown[names[k]];
        EXPECT_TRUE(unlogged == 0 || (unlogged == 1 && hits < targets)) << names[k];
        unloggedTotal += unlogged;
        const int missed = targets - hits;
        EXPECT_TRUE(missed == 0 || (missed == 1 && (names[k] == last || unlogged == 1)))
            << names[k];
        total += hits;
    }
    EXPECT_EQ(total, score);
    EXPECT_LE(unloggedTotal, 1);
    Keep(station.Database(), "shift");
    EXPECT_EQ(s.console.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
    EXPECT_EQ(station.Wait(), 0);
    fs::remove(course);
}

} // namespace
