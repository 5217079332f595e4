// The simulator's command line: a wrong call is status 2, a course that cannot be read is a
// failure (1), as in every tool of the suite. Each case ends before the port is opened.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct SimRun
{
    int status = -1;
    std::string err;
};

// A simulator that wrongly accepted its arguments would serve its port until stopped; the
// timeout turns that into a failing status instead of a hanging test.
SimRun Simulator(const std::string& args)
{
    const std::string command = "timeout 60 " + std::string(OSTIV_RUN_DIR) +
                                "/ostiv-platform-sim " + args + " 2>&1 >/dev/null";
    SimRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p))
        r.err += buf.data();
    const int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

TEST(PlatformSimTool, WrongCallIsTwoUnreadableCourseIsOne)
{
    const fs::path dir =
        fs::temp_directory_path() / ("ostiv_sim_tool_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    const std::string header = write("kopf.csv", "t_ms;x_mm;y_mm\n");
    const std::string backwards =
        write("rueckwaerts.csv", "t_ms;x_mm;y_mm\n0;1;2\n10;1;2\n5;1;2\n");
    const std::string broken = write("kaputt.csv", "0;1;2\n10;1;2\nx;y\n");
    const struct
    {
        std::string args;
        int status;
        std::string error;
    } cases[] = {
        {"--frobnicate", 2, "Unbekannte Option --frobnicate."},
        {"--cop", 2, "Zu --cop fehlt der Wert."},
        {"--pause 100", 2, "--pause erwartet AB,DAUER in ms."},
        {"--zero 1,2,3", 2, "--zero erwartet vier Zahlen"},
        {"--eight-leans 1,2,3", 2, "--eight-leans erwartet sechs Zahlen"},
        // A wrong option after a course still is a wrong call, before the course is read.
        {"--cop " + (dir / "fehlt.csv").string() + " --frobnicate", 2, "Unbekannte Option"},
        {"--cop " + (dir / "fehlt.csv").string(), 1, "kann nicht gelesen werden"},
        {"--cop " + header, 1, "enthält keinen Verlauf"},
        {"--cop " + backwards, 1, "die Zeit muss steigen"},
        {"--cop " + broken, 1, "ist keine Zeile t_ms;x_mm;y_mm"},
    };
    for (const auto& c : cases) {
        const SimRun r = Simulator(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.err.starts_with("ostiv-platform-sim: ")) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << "\n" << r.err;
    }
    fs::remove_all(dir);
}

} // namespace
