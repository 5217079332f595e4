// ostiv-analyze as a user runs it: one JSON line on success; one German line on standard
// error and exit status 1 for every bad input (2 for a wrong command line), never a crash.

#include "analysis/analysis_report.h"
#include "analysis/recording_file.h"
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ostiv {
namespace {

namespace fs = std::filesystem;

const std::string kRecording = std::string(OSTIV_RECORDINGS_DIR) + "/quiet-standing-eyes-open.csv";

class AnalyzeTool : public ::testing::Test
{
protected:
    std::string File(const std::string& name, const std::string& text) const
    {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    struct TRun
    {
        int status = -1;
        std::string out, err;
    };

    TRun Run(const std::string& args) const
    {
        const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
        const std::string cmd = std::string(OSTIV_RUN_DIR) + "/ostiv-analyze " + args + " >" +
                                out.string() + " 2>" + err.string();
        const int raw = std::system(cmd.c_str());
        TRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::stringstream o, e;
        o << std::ifstream(out).rdbuf();
        e << std::ifstream(err).rdbuf();
        r.out = o.str();
        r.err = e.str();
        return r;
    }

    test::TTemporaryFolder m_folder{"ostiv-analyze"};
    const fs::path m_dir = m_folder.Path();
};

// The line the tool prints for one file: where it came from, then the library's fields.
std::string Line(const std::string& path, TDataList& list)
{
    return "{\"format\": 1, \"file\": \"" + path + "\", \"program_version\": \"" +
           ProgramVersion() + "\", " + AnalysisJsonFields(list, 0) + "}\n";
}

TEST_F(AnalyzeTool, PrintsTheLibrarysFieldsForTheRange)
{
    const TRun r = Run("--cop " + kRecording + " --range 100,5099");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(kRecording);
    TDataList list = ReadCopRecording(in);
    list.SetLowerBound(100);
    list.SetUpperBound(5099);
    EXPECT_EQ(r.out, Line(kRecording, list));
}

// A 90 s test at 10 ms has 9,001 samples, a prime: it gets its spectrum, bands and shares like
// any other length.
TEST_F(AnalyzeTool, PrimeLengthOfANinetySecondTest)
{
    std::ifstream in(kRecording);
    const TDataList one = ReadCopRecording(in);
    std::string text = "t_ms;x_mm;y_mm\n";
    for (int i = 0; i < 9001; ++i) {
        // Forwards, then backwards, so the path stays continuous.
        const PlatformSample s = one.Get(i < one.Count() ? i : 2 * one.Count() - 1 - i);
        text += std::to_string(i * 10) + ";" + std::to_string(s.X_mm) + ";" +
                std::to_string(s.Y_mm) + "\n";
    }
    const std::string file = File("ninety.csv", text);
    const TRun r = Run("--cop " + file);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream again(file);
    TDataList list = ReadCopRecording(again);
    ASSERT_EQ(list.RangeCount(), 9001);
    EXPECT_EQ(r.out, Line(file, list));
    EXPECT_EQ(list.Spectrum().size(), 4500u);
    EXPECT_GT(list.VisualShare(), 0);
    EXPECT_NEAR(list.VisualShare() + list.VestibularShare() + list.MuscularShare(), 1, 1e-12);
    double groups = 0;
    for (int g = 0; g < 4; ++g)
        groups += list.RegulationShare(g);
    EXPECT_NEAR(groups, 100, 1e-9);
}

TEST_F(AnalyzeTool, RawFileWithZeroValuesOrDeviceType)
{
    std::string text = "Zeitstempel;Sensor_lo;Sensor_lu;Sensor_ro;Sensor_ru\n";
    for (int i = 0; i < 50; ++i)
        text += std::to_string(i * 20) + ";" + std::to_string(2500 + i % 7) + ";2600;" +
                std::to_string(2550 - i % 5) + ";2580\n";
    const std::string raw = File("raw.csv", text);
    for (const std::string& args : {raw, raw + " --type 1", raw + " --zero 2816,2816,2816,2816"}) {
        const TRun r = Run(args);
        ASSERT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_NE(r.out.find("\"samples\": 50, \"range\": [0, 49], "), std::string::npos) << r.out;
    }
}

// File names are bytes: one in Latin-1 or cut in the middle of a character still gives valid
// JSON (the stray byte as \udcXX, as Python's os.fsdecode writes it); valid UTF-8, quotes and
// backslashes come through as JSON has them.
TEST_F(AnalyzeTool, FileNamesThatAreNotUtf8AreEscaped)
{
    std::ifstream in(kRecording);
    std::stringstream text;
    text << in.rdbuf();
    const struct
    {
        std::string name, json;
    } cases[] = {
        {"M\xFCller.csv", "M\\udcfcller.csv"},          // Latin-1 ü
        {"cut\xC3.csv", "cut\\udcc3.csv"},              // a sequence cut short
        {"over\xC0\xAF.csv", "over\\udcc0\\udcaf.csv"}, // an overlong "/"
        {"M\xC3\xBCller \"a\\b\".csv", "M\xC3\xBCller \\\"a\\\\b\\\".csv"},
    };
    for (const auto& c : cases) {
        const std::string file = File(c.name, text.str());
        const TRun r = Run("--cop '" + file + "'"); // the shell passes every byte but NUL
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"file\": \"" + m_dir.string() + "/" + c.json + "\", "),
                  std::string::npos)
            << r.out.substr(0, 200);
        fs::remove(file);
    }
}

TEST_F(AnalyzeTool, BadInputGivesOneGermanLineAndStatusOne)
{
    const struct
    {
        std::string args;
        std::string message;
        int status = 1; // 2: a wrong command line
    } cases[] = {
        {"--cop " + (m_dir / "missing.csv").string(), "kann nicht geöffnet werden"},
        {"--cop " + File("bad.csv", "0;1;2\n10;1;2\n20;x;2\n"),
         "Zeile 3 ist keine gültige Messwertzeile (t_ms;x_mm;y_mm): \"20;x;2\""},
        {"--cop " + File("one.csv", "# nur einer\n0;1;2\n"), "weniger als zwei Messwerte"},
        {"--cop " + File("empty.csv", ""), "weniger als zwei Messwerte"},
        {"--cop " + kRecording + " --range 10,11", "Der Bereich 10,11 ist ungültig"},
        {"--cop " + kRecording + " --range 0,6000", "Der Bereich 0,6000 ist ungültig"},
        {"--cop " + kRecording + " --range 5", "Ungültiger Wert für --range", 2},
        {kRecording, "Zeile 2 ist keine gültige Messwertzeile (Zeitstempel;"},
        {kRecording + " --zero 1,2,3", "Ungültiger Wert für --zero", 2},
        {kRecording + " --zero 1,2,3,4 --type 0", "schließen einander aus", 2},
        {kRecording + " --type 4", "Gerätetyp", 2},
        {"--cop " + kRecording + " --type 1", "nur für Rohdaten", 2},
        {"--cop", "keine Datei", 2},
        {"--cop " + kRecording + " --lowpass", "braucht einen Wert", 2},
        {"--cop " + kRecording + " --lowpass 0", "Ungültiger Wert für --lowpass", 2},
        {"--cop " + kRecording + " --lowpass 4Hz", "Ungültiger Wert für --lowpass", 2},
        {"--cop " + kRecording + " --lowpass 50", "unter der halben Abtastrate (50 Hz)"},
        {"", "keine Datei", 2},
        {"--verbose " + kRecording, "Unbekannte Option: --verbose", 2},
        {"--cop " + kRecording + " --decimal-point", "nur mit --csv", 2},
        // Time stamps no recording has: no plausible numbers from them.
        {"--cop " + File("equal.csv", "0;1;2\n0;1.5;2\n0;2;2.5\n0;1;2\n"),
         "equal.csv: Die Auswertung ist nicht möglich: Die Zeitstempel sind beschädigt: "
         "Messwert 1 bis 4 tragen alle den Zeitstempel 0 ms",
         1},
        {"--cop " + File("negative.csv", "0;1;2\n10;1.5;2\n-10;2;2.5\n30;1;2\n"),
         "Messwert 3 (Zeitstempel -10 ms) ist negativ", 1},
        {"--cop " + File("shuffled.csv", "0;1;2\n20;1.5;2\n10;2;2.5\n30;1;2\n"),
         "Messwert 3 (Zeitstempel 10 ms) liegt vor Messwert 2 (20 ms)", 1},
    };
    for (const auto& c : cases) {
        const TRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.rfind("ostiv-analyze: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err; // exactly one line
    }
}

} // namespace
} // namespace ostiv
