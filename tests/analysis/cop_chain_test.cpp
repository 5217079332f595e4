// Real recordings through the whole chain: the simulator plays a published trial as sensor counts
// on a pseudo-terminal, the station records it with FreieMessung into a database, and
// `ostiv-db analyze` prints the standard measures of exactly the trial's samples, unfiltered and
// after the 10 Hz low-pass. They are compared with the direct analysis of the same file
// (`ostiv-analyze --cop`) and with the values the data set's authors published.
//
// Two recordings by default; OSTIV_CHAIN_RECORDINGS=all (or a comma-separated list of file
// names) plays more. Each takes a little over a minute in real time. Every run prints one table
// line per measure: published / direct / chain unfiltered / chain filtered.

#include "tests/station/station_process.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

// The authors' per-trial values (Santos & Duarte 2016, CC BY 4.0): mean velocity as path length /
// (N / 100 Hz) in mm/s, 95 % prediction ellipse in mm². N = 6000 samples at 100 Hz.
struct TPublished
{
    const char* file;
    const char* trial;
    double velocity;
    double ellipse;
};
constexpr std::array<TPublished, 8> kPublished{{
    {"quiet-standing-eyes-open.csv", "BDS00001", 6.202, 94.47},
    {"foam-eyes-closed-2.csv", "BDS00043", 40.304, 4943.57},
    {"quiet-standing-eyes-closed.csv", "BDS00004", 6.042, 47.03},
    {"foam-eyes-closed.csv", "BDS00010", 20.674, 645.51},
    {"quiet-standing-eyes-open-2.csv", "BDS00037", 9.226, 258.46},
    {"foam-eyes-open.csv", "BDS00007", 20.050, 394.96},
    {"foam-eyes-open-2.csv", "BDS00040", 28.806, 3003.42},
    {"quiet-standing-eyes-closed-2.csv", "BDS00046", 13.028, 429.07},
}};

constexpr int kTrialSamples = 6000;
constexpr int kHoldMs = 3000; // the first point held before the trial, so no sample is missed

// The measures compared with the direct analysis, with their tolerance (relative).
struct TMeasureCheck
{
    const char* name;
    double tolerance;
};
constexpr std::array<TMeasureCheck, 9> kAgreeing{{
    {"mean_velocity", 0.03},
    {"mean_distance", 0.03},
    {"rms_distance", 0.03},
    {"rms_ml", 0.03},
    {"rms_ap", 0.03},
    {"range_ml", 0.03},
    {"range_ap", 0.03},
    {"ellipse_area_95", 0.03},
    {"sway_area_per_second", 0.05},
}};
// Reported, and held to a looser bound: the plate's whole counts (see the README).
constexpr std::array<const char*, 5> kReported{"mean_velocity_ml", "mean_velocity_ap",
                                               "mean_frequency", "median_frequency",
                                               "power_frequency_95"};

std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = ::pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A number member of a JSON line, by its exact name.
std::optional<double> Member(const std::string& json, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": (-?[0-9][0-9.eE+-]*)")))
        return std::nullopt;
    return std::stod(m[1]);
}

struct TPoint
{
    double t, x, y;
};

std::vector<TPoint> ReadCourse(const fs::path& file, char separator, bool header)
{
    std::ifstream in(file);
    std::vector<TPoint> points;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || (header && first)) {
            first = false;
            continue;
        }
        first = false;
        std::replace(line.begin(), line.end(), separator, ' ');
        std::istringstream s(line);
        TPoint p{};
        if (s >> p.t >> p.x >> p.y)
            points.push_back(p);
    }
    return points;
}

// Where the trial lies in the recording: the offset (and the axes' signs and order, which the
// plate may map differently) with the least squared difference after removing each window's mean.
int FindTrial(const std::vector<TPoint>& recorded, const std::vector<TPoint>& trial)
{
    const size_t n = trial.size();
    double tx = 0, ty = 0;
    for (const TPoint& p : trial) {
        tx += p.x;
        ty += p.y;
    }
    tx /= double(n);
    ty /= double(n);
    double best = 1e300;
    int bestOffset = -1;
    for (size_t k = 0; k + n <= recorded.size(); ++k) {
        double rx = 0, ry = 0;
        for (size_t i = 0; i < n; i += 1) {
            rx += recorded[k + i].x;
            ry += recorded[k + i].y;
        }
        rx /= double(n);
        ry /= double(n);
        for (int mapping = 0; mapping < 8; ++mapping) {
            const double sx = mapping & 1 ? -1 : 1, sy = mapping & 2 ? -1 : 1;
            const bool swap = mapping & 4;
            double e = 0;
            for (size_t i = 0; i < n && e < best; i += 5) {
                double ax = trial[i].x - tx, ay = trial[i].y - ty;
                if (swap)
                    std::swap(ax, ay);
                const double dx = recorded[k + i].x - rx - sx * ax;
                const double dy = recorded[k + i].y - ry - sy * ay;
                e += dx * dx + dy * dy;
            }
            if (e < best) {
                best = e;
                bestOffset = int(k);
            }
        }
    }
    return bestOffset;
}

double BodyMass(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    std::smatch m;
    return std::regex_search(line, m, std::regex("body mass ([0-9.]+) kg")) ? std::stod(m[1]) : 70;
}

std::vector<std::string> Recordings()
{
    const char* chosen = std::getenv("OSTIV_CHAIN_RECORDINGS");
    std::vector<std::string> names;
    if (chosen && std::string(chosen) == "all") {
        for (const TPublished& p : kPublished)
            names.emplace_back(p.file);
    } else if (chosen && *chosen) {
        std::stringstream s(chosen);
        for (std::string name; std::getline(s, name, ',');)
            names.push_back(name);
    } else {
        // One person on a firm surface with eyes open, another on foam with eyes closed: the
        // slowest and the fastest sway of the set.
        names = {"quiet-standing-eyes-open.csv", "foam-eyes-closed-2.csv"};
    }
    return names;
}

double Relative(double value, double reference)
{
    return reference != 0 ? value / reference - 1 : (value == 0 ? 0 : 1e9);
}

TEST(CopChain, RealRecordingsThroughSimulatorStationAndDatabase)
{
    for (const std::string& name : Recordings()) {
        SCOPED_TRACE(name);
        const auto published = std::find_if(kPublished.begin(), kPublished.end(),
                                            [&](const TPublished& p) { return name == p.file; });
        ASSERT_NE(published, kPublished.end()) << "unbekannte Aufnahme " << name;
        const fs::path file = fs::path(OSTIV_SOURCE_DIR) / "data/recordings" / name;
        const std::vector<TPoint> trial = ReadCourse(file, ';', false);
        ASSERT_EQ(trial.size(), size_t(kTrialSamples));

        // The course the simulator plays: the first point held, the trial, then (no loop) the
        // last point held.
        ostiv::test::TTemporaryFolder work("ostiv-chain");
        const fs::path course = work.Path() / "course.csv";
        {
            std::ofstream out(course);
            for (int t = 0; t < kHoldMs; t += 10)
                out << t << ";" << trial[0].x << ";" << trial[0].y << "\n";
            for (const TPoint& p : trial)
                out << int(p.t) + kHoldMs << ";" << p.x << ";" << p.y << "\n";
        }
        char weight[32];
        std::snprintf(weight, sizeof weight, "%.1f", BodyMass(file));
        // Nobody on the plate until the test says so; the station knows the empty plate.
        SimProcess sim(
            {"--empty-ms", "100000000", "--weight", weight, "--cop", course.string(), "--no-loop"});
        ASSERT_FALSE(sim.Port().empty());
        TUdpReceiver udp;
        TStation::Options o;
        o.serialPorts = sim.Port();
        TStation station("chain-" + name, o, udp.Port());
        TConsoleClient c;
        ASSERT_TRUE(c.Connect(station.ConsolePort()));
        EXPECT_EQ(c.Lines(1), kGreeting);
        AwaitRunning(c, "10");
        // The person steps on and the recording starts while the first point is still held.
        sim.Send("on");
        ASSERT_EQ(c.Exchange("start", 1), "201\r\n");
        // The trial lasts 60 s after the hold; stop once it has surely been recorded.
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs + 60'000 + 1500));
        ASSERT_EQ(c.Exchange("stop", 1), "202 Messung wurde beendet.\r\n");
        const fs::path& db = station.Database();
        ASSERT_TRUE(WaitFor([&] { return Query(db, "SELECT COUNT(*) FROM Messungen") == "1"; }, 30s,
                            200ms));
        EXPECT_EQ(c.Exchange("quit", 1), "299 Auf Wiedersehen.\r\n");
        EXPECT_EQ(station.Wait(), 0);
        const std::string id = Query(db, "SELECT ID FROM Messungen");

        // The stored course, found in the recording.
        const std::string run = OSTIV_RUN_DIR;
        int status = -1;
        Shell(run + "/ostiv-db export " + db.string() + " " + (work.Path() / "export").string() +
                  " --decimal-point 2>&1",
              &status);
        ASSERT_EQ(status, 0);
        const std::vector<TPoint> recorded =
            ReadCourse(work.Path() / "export" / ("Messwerte_" + id + ".csv"), ';', true);
        const int first = FindTrial(recorded, trial);
        ASSERT_GE(first, 0) << "the trial was not recorded whole: " << recorded.size();
        // The clinician's narrowed range, as the workbench stores it.
        {
            sqlite3* handle = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
            const std::string sql = "UPDATE Messungen SET UnterGrenze = " + std::to_string(first) +
                                    ", OberGrenze = " + std::to_string(first + kTrialSamples - 1);
            EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(handle);
        }

        const std::string unfiltered =
            Shell(run + "/ostiv-db analyze " + db.string() + " " + id, &status);
        ASSERT_EQ(status, 0) << unfiltered;
        const std::string filtered =
            Shell(run + "/ostiv-db analyze " + db.string() + " " + id + " --lowpass 10", &status);
        ASSERT_EQ(status, 0) << filtered;
        const std::string direct = Shell(run + "/ostiv-analyze --cop " + file.string(), &status);
        ASSERT_EQ(status, 0) << direct;
        EXPECT_EQ(Member(filtered, "samples").value_or(0), double(recorded.size()));
        ASSERT_NE(filtered.find("\"range\": [" + std::to_string(first) + ", "), std::string::npos)
            << filtered;

        auto line = [&](const char* measure, std::optional<double> pub) {
            const double d = Member(direct, measure).value_or(NAN);
            const double u = Member(unfiltered, measure).value_or(NAN);
            const double f = Member(filtered, measure).value_or(NAN);
            std::printf("CHAIN %-34s %-22s %12s %12.5g %12.5g (%+6.1f %%) %12.5g (%+6.1f %%)\n",
                        name.c_str(), measure,
                        pub ? std::to_string(*pub).substr(0, 9).c_str() : "--", d, u,
                        100 * Relative(u, d), f, 100 * Relative(f, d));
            return std::array<double, 3>{d, u, f};
        };
        // The published velocity divides the path by N / 100 Hz, ours by (N − 1) / 100 Hz.
        const double toPublished = double(kTrialSamples - 1) / kTrialSamples;
        for (const TMeasureCheck& m : kAgreeing) {
            std::optional<double> pub;
            if (std::string(m.name) == "mean_velocity")
                pub = published->velocity / toPublished;
            if (std::string(m.name) == "ellipse_area_95")
                pub = published->ellipse;
            const auto [d, u, f] = line(m.name, pub);
            EXPECT_NEAR(Relative(f, d), 0, m.tolerance) << m.name << " gefiltert";
            if (pub) {
                EXPECT_NEAR(Relative(f, *pub), 0, m.tolerance) << m.name << " veröffentlicht";
            }
            // Areas and distances need no filter; the velocity does (whole counts).
            if (std::string(m.name) != "mean_velocity" &&
                std::string(m.name) != "sway_area_per_second") {
                EXPECT_NEAR(Relative(u, d), 0, m.tolerance) << m.name << " ungefiltert";
            }
        }
        for (const char* m : kReported) {
            const auto [d, u, f] = line(m, std::nullopt);
            // The direction velocities keep a bias after the filter (see the README); the
            // frequencies move by a line or two of the spectrum.
            EXPECT_NEAR(Relative(f, d), 0, 0.25) << m << " gefiltert";
        }
        // The path over the same duration: the velocity's ratio, printed for the table.
        const double pathDirect = Member(direct, "mean_velocity").value_or(NAN) * 59.99;
        const double pathChain = Member(filtered, "mean_velocity").value_or(NAN) * 59.99;
        std::printf("CHAIN %-34s %-22s %12.5g %12.5g %12s %12.5g (%+6.1f %%)\n", name.c_str(),
                    "path_length_filtered", published->velocity * 60, pathDirect, "--", pathChain,
                    100 * Relative(pathChain, pathDirect));
    }
}

} // namespace
