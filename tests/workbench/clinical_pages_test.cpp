// The pages a therapist reads: the shipped plug-ins through the real plug-in host, their numbers
// read back from the pages and compared with ostiv-analyze on the same raw rows; the script
// calls of the progress view; a plug-in that raises.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "script/html_pane.h"
#include "script/ruby_datalist.h"
#include "script/ruby_webbrowser.h"
#include "tests/support/recording_message_box.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <unistd.h>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {
namespace {

// Keeps the last page it was sent to, read from its file.
class TPagePane final : public IHtmlPane
{
public:
    void Navigate(const std::string& url) override
    {
        const std::string prefix = "file://";
        page = url.rfind(prefix, 0) == 0 ? ReadBytes(url.substr(prefix.size())) : url;
    }
    bool Busy() const override { return false; }
    std::string Title() const override { return {}; }
    void Print() override {}
    void SaveAs() override {}

    std::string page;
};

// One number of a page: its cell's data-key, column (or measurement ID) and the shown text.
struct TShown
{
    std::string key;
    std::string where;
    std::string text;
};

// The cells a page marks as numbers of the analysis.
std::vector<TShown> ShownNumbers(const std::string& page)
{
    static const std::regex cell(
        R"re(<td class="n" data-key="([^"]+)"(?: data-(?:col|id)="(\d+)")?>([^<]*)</td>)re");
    std::vector<TShown> out;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), cell);
         it != std::sregex_iterator(); ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[3]});
    return out;
}

// "12,34" or "30,0 %" → 12.34 with the decimals shown; false for "--" and the like.
bool ParseShown(const std::string& text, double& value, int& decimals)
{
    static const std::regex number(R"(^(-?\d+)(?:,(\d+))?(?: %)?$)");
    std::smatch m;
    if (!std::regex_match(text, m, number))
        return false;
    decimals = static_cast<int>(m[2].length());
    value = std::stod(m[1].str() + (decimals > 0 ? "." + m[2].str() : ""));
    return true;
}

using TColumns = std::map<std::string, double>;

// In a loop over shown numbers: a failure for this one, then the next.
#define ASSERT_TRUE_OR(cond, text)                                                                 \
    if (!(cond)) {                                                                                 \
        ADD_FAILURE() << (text);                                                                   \
        continue;                                                                                  \
    }

class ClinicalPagesTest : public TempDirTest
{
protected:
    // A copy of the shipped plug-ins with one that raises and one file that does not load; one
    // per process, as the interpreter loads each plug-in file once.
    static fs::path ProgramDir()
    {
        static const fs::path dir = [] {
            const fs::path d =
                fs::temp_directory_path() / ("ostiv-clinical-" + std::to_string(::getpid()));
            const fs::path plugins = d / "Daten/Plugins";
            fs::remove_all(d);
            fs::create_directories(plugins.parent_path());
            fs::copy(fs::path(OSTIV_RUN_DIR) / "Daten/Plugins", plugins,
                     fs::copy_options::recursive);
            WriteBytes(plugins / "Kaputt.rb",
                       "class KaputtPlugin < OstivPlugin\n"
                       "  def serves?(program); program == 'Kaputt'; end\n"
                       "  def summary_page(_p, _t); raise 'Kennwert <x> fehlt'; end\n"
                       "  def print_summary(_p, _t, _f); raise 'Kennwert <x> fehlt'; end\n"
                       "end\n");
            // Written for the first version of the base class: it adds to the page's body.
            WriteBytes(plugins / "Alt.rb",
                       "class AltPlugin < OstivPlugin\n"
                       "  def serves?(program); program == 'Alt'; end\n"
                       "  def summary_body(p, t); super + measurement_section(t) + '<p>alt</p>'; "
                       "end\n"
                       "end\n");
            WriteBytes(plugins / "Unfertig.rb", "class UnfertigPlugin < OstivPlugin\n  def x(\n");
            return d;
        }();
        return dir;
    }
    static void TearDownTestSuite() { fs::remove_all(ProgramDir()); }

    void SetUp() override
    {
        TempDirTest::SetUp();
        ::setenv("TMP", m_dir.c_str(), 1);
        m_host = std::make_unique<TPluginHost>(m_logger, m_boxes);
        m_host->Start(ProgramDir().string());
        ASSERT_TRUE(m_host->Ready()) << (m_boxes.shown.empty() ? "" : m_boxes.shown[0].text);
        m_summaryBinding = CreateWebBrowser("summary_browser", m_summary);
        m_additionalBinding = CreateWebBrowser("additional_data_browser", m_additional);

        m_file = CopyTemplate("clinical.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        patient = MakePatient("Zeller", "Anna");
        InsertPatient(*m_db, patient);
        TPatient other = MakePatient("Ander", "Otto");
        InsertPatient(*m_db, other);
        // The eyes-open measurement with a narrowed data range: the pages use the stored range.
        TMessung open = MakeMessung(2, 6, "Rombergtest", patient.ID, "Augen offen",
                                    {2008, 3, 15, 9, 5, 0}, 1500);
        open.UnterGrenze = 25;
        open.OberGrenze = 1400;
        SaveSway(*m_db, open, 1500);
        SaveMeasurement(*m_db,
                        MakeMessung(3, 6, "Rombergtest", patient.ID, "Augen geschlossen",
                                    {2008, 3, 15, 9, 6, 0}, 1500),
                        SwayRows(1500, 10, 120), 0);
        SaveMeasurement(*m_db,
                        MakeMessung(5, 7, "Rombergtest", patient.ID, "Augen offen",
                                    {2009, 4, 2, 10, 5, 0}, 1200),
                        SwayRows(1200, 10, 40), 0);
        SaveSway(*m_db,
                 MakeMessung(4, 8, "Kaputt", patient.ID, "Eins", {2008, 3, 16, 9, 6, 0}, 300), 300);
        SaveSway(
            *m_db,
            MakeMessung(9, 9, "Rombergtest", other.ID, "Augen offen", {2008, 3, 17, 9, 0, 0}, 300),
            300);
        SaveSway(*m_db, MakeMessung(11, 10, "Alt", other.ID, "Alt", {2008, 3, 18, 9, 0, 0}, 300),
                 300);
        m_model = std::make_unique<TEvaluationModel>(*m_db, m_host.get(), m_logger);
        m_dataList = DefineRubyDataListClass(m_model->PluginList());
        m_session = DefineOstivSessionClass(*m_model, Path("plavo-1.bmp").string());
        m_model->LoadTree();
    }
    void TearDown() override
    {
        ::unsetenv("TMP");
        TempDirTest::TearDown();
    }

    // ostiv-analyze --csv on the measurement's raw rows with its zero values and stored range;
    // the standard measures after the low-pass of lowpassHz (0: unfiltered), as the pages show
    // them by default.
    TColumns Analyze(int32_t id, int lowpassHz = 10)
    {
        const TMessung m = *LoadMessung(*m_db, id);
        std::string raw;
        for (const TMesswert& r : LoadMesswerte(*m_db, id))
            raw += std::to_string(r.Timestamp) + ";" + std::to_string(r.Sensor_lo) + ";" +
                   std::to_string(r.Sensor_lu) + ";" + std::to_string(r.Sensor_ro) + ";" +
                   std::to_string(r.Sensor_ru) + "\n";
        const fs::path in = Path("roh" + std::to_string(id) + ".txt");
        const fs::path out = Path("analyze" + std::to_string(id) + ".csv");
        WriteBytes(in, raw);
        std::ostringstream command;
        command << "'" OSTIV_RUN_DIR "/ostiv-analyze' '" << in.string() << "' --zero "
                << m.Nullval_lo << "," << m.Nullval_ro << "," << m.Nullval_lu << "," << m.Nullval_ru
                << " --range " << m.UnterGrenze << "," << m.OberGrenze
                << (lowpassHz > 0 ? " --lowpass " + std::to_string(lowpassHz) : std::string())
                << " --csv --decimal-point > '" << out.string() << "'";
        EXPECT_EQ(std::system(command.str().c_str()), 0) << command.str();
        std::istringstream lines(ReadBytes(out));
        std::string header, row;
        std::getline(lines, header);
        std::getline(lines, row);
        if (header.rfind("\xef\xbb\xbf", 0) == 0)
            header.erase(0, 3);
        auto fields = [](const std::string& line) {
            std::vector<std::string> f;
            std::string cell;
            std::istringstream s(line);
            while (std::getline(s, cell, ';')) {
                if (!cell.empty() && cell.back() == '\r')
                    cell.pop_back();
                if (cell.size() >= 2 && cell.front() == '"')
                    cell = cell.substr(1, cell.size() - 2);
                f.push_back(cell);
            }
            return f;
        };
        const auto names = fields(header);
        const auto values = fields(row);
        TColumns columns;
        for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
            std::string name = names[i].substr(0, names[i].find(" ["));
            char* end = nullptr;
            const double v = std::strtod(values[i].c_str(), &end);
            if (end != values[i].c_str())
                columns[name] = v;
        }
        EXPECT_TRUE(columns.count("mean_velocity")) << header;
        return columns;
    }

    // Every shown number of the listed keys equals the tool's value to the decimals shown. A
    // measure this build's analysis does not give yet is shown as "--" and not counted.
    static int ExpectMatches(const std::vector<TShown>& shown,
                             const std::function<const TColumns*(const TShown&)>& toolFor)
    {
        int compared = 0;
        for (const TShown& s : shown) {
            if (s.key.rfind("q:", 0) == 0)
                continue;
            // "--" only where the tool gives no number either (a band the range is too short
            // for, and its group: an empty CSV cell).
            if (s.text == "--") {
                const TColumns* tool = toolFor(s);
                EXPECT_TRUE(tool != nullptr && !tool->count(s.key))
                    << s.key << " (" << s.where << ") shows -- where the tool has a number";
                ++compared;
                continue;
            }
            double value = 0;
            int decimals = 0;
            const TColumns* tool = toolFor(s);
            if (s.text == "--" && tool != nullptr && !tool->count(s.key))
                continue;
            ASSERT_TRUE_OR(ParseShown(s.text, value, decimals), s.key + " shows " + s.text);
            if (tool == nullptr || !tool->count(s.key)) {
                ADD_FAILURE() << "no tool value for " << s.key << " " << s.where;
                continue;
            }
            const double expected = tool->at(s.key);
            EXPECT_LE(std::fabs(value - expected), 0.5 * std::pow(10.0, -decimals) + 1e-9)
                << s.key << " (" << s.where << "): page " << s.text << ", ostiv-analyze "
                << expected;
            ++compared;
        }
        return compared;
    }

    TLogger m_logger;
    TRecordingMessageBox m_boxes;
    std::unique_ptr<TPluginHost> m_host;
    TPagePane m_summary, m_additional;
    TScriptBinding m_summaryBinding, m_additionalBinding, m_dataList, m_session;
    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    TPatient patient;
};

bool Has(const std::string& page, const std::string& text)
{
    return page.find(text) != std::string::npos;
}

// The standard measures the pages show: ten, and the two frequencies where the analysis has them.
int StandardCount(const TColumns& tool)
{
    return 10 + static_cast<int>(tool.count("median_frequency") + tool.count("power_frequency_95"));
}

TEST_F(ClinicalPagesTest, EveryNumberOfTheThreePagesEqualsOstivAnalyze)
{
    const TColumns open = Analyze(2), closed = Analyze(3), later = Analyze(5), other = Analyze(4);
    const int standard = StandardCount(open);

    // A measurement: characteristics, standard measures and regulation groups, over its range.
    m_model->Select(m_model->FindMeasurement(2));
    const std::string& page = m_summary.page;
    ASSERT_TRUE(Has(page, "<h1>Rombergtest: Augen offen</h1>")) << page;
    EXPECT_TRUE(Has(page, "Messwert 26 bis 1401 von 1500 (eingegrenzt)"));
    EXPECT_TRUE(Has(page, "46 Jahre am Testtag (geb. 07.05.1961)")) << page;
    const auto shown = ShownNumbers(page);
    EXPECT_EQ(ExpectMatches(shown, [&](const TShown&) { return &open; }), 6 + standard + 4);
    // Filtered, and the page says so; the characteristics stay as recorded.
    EXPECT_TRUE(Has(page, "Standardmaße nach 10-Hz-Tiefpass")) << page;
    EXPECT_TRUE(Has(page, "Kennwerte und Frequenzanteile ungefiltert"));
    EXPECT_TRUE(Has(page, "ganzzahligen Messwerte der Platte")) << "the AP/ML velocity footnote";
    // The recorded duration of the range (samples 25 to 1400 at 10 ms), beside the set one.
    EXPECT_TRUE(Has(page, "<td>13,8 s vom ersten bis zum letzten Messwert des Auswertebereichs "
                          "(eingestellt: 30 s)</td>"))
        << page;
    // Each measure's definition is its hover title and a footnote.
    EXPECT_TRUE(Has(page, "title=\"Fläche der Ellipse, in der 95 % der COP-Lagen zu erwarten"));
    EXPECT_TRUE(Has(page, "<li>Ellipsenfläche 95 %: Fläche der Ellipse"));
    // Nothing from the network, no scripts.
    EXPECT_FALSE(Has(page, "http")) << page;
    EXPECT_FALSE(Has(page, "<script"));

    // The run: both measurements side by side and the Romberg quotients.
    m_model->Select(m_model->FindSession(6, patient.ID));
    const auto run = ShownNumbers(m_summary.page);
    EXPECT_EQ(ExpectMatches(run, [&](const TShown& s) { return s.where == "0" ? &open : &closed; }),
              2 * (standard + 6 + 4))
        << m_summary.page;
    // The quotients of the filtered standard measures, as the station's summary takes them.
    std::map<std::string, std::string> quotients;
    for (const TShown& s : run)
        if (s.key.rfind("q:", 0) == 0)
            quotients[s.key.substr(2)] = s.text;
    ASSERT_EQ(quotients.size(), 2u) << m_summary.page;
    EXPECT_TRUE(quotients.count("mean_velocity") && quotients.count("ellipse_area_95"));
    EXPECT_TRUE(Has(m_summary.page, "Augen offen: 15.03.2008 09.05.00, 13,8 s aufgezeichnet"))
        << m_summary.page;
    for (const auto& [key, text] : quotients) {
        double value = 0;
        int decimals = 0;
        ASSERT_TRUE(ParseShown(text, value, decimals)) << key << " " << text;
        EXPECT_NEAR(value, closed.at(key) / open.at(key), 0.005 + 1e-9) << key;
    }

    // The patient: every measurement of every run in the progress table.
    m_model->Select(m_model->FindPatient(patient.ID));
    const auto progress = ShownNumbers(m_summary.page);
    const std::map<std::string, const TColumns*> byId{
        {"2", &open}, {"3", &closed}, {"5", &later}, {"4", &other}};
    EXPECT_EQ(ExpectMatches(progress,
                            [&](const TShown& s) -> const TColumns* {
                                const auto it = byId.find(s.where);
                                return it == byId.end() ? nullptr : it->second;
                            }),
              2 * 4)
        << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "<svg")) << "the progress chart is inline SVG";
    EXPECT_TRUE(m_boxes.shown.empty()) << m_boxes.shown[0].text;
}

// Three free measurements of one run, all named "Freie Messung", each with its own length and
// sway: whatever shows one of them shows that one.
TEST_F(ClinicalPagesTest, MeasurementsOfOneNameEachShowTheirOwnRecording)
{
    const int32_t ids[3] = {31, 32, 33};
    const int rows[3] = {690, 6090, 1500};
    const TDateTime times[3] = {
        {2010, 5, 4, 9, 35, 58}, {2010, 5, 4, 9, 37, 10}, {2010, 5, 4, 9, 40, 2}};
    for (int i = 0; i < 3; ++i)
        SaveMeasurement(
            *m_db,
            MakeMessung(ids[i], 20, "FreieMessung", patient.ID, "Freie Messung", times[i], rows[i]),
            SwayRows(rows[i], 10, 30.0 + 40 * i), 0);
    m_model->LoadTree();
    std::map<std::string, TColumns> tool;
    for (const int32_t id : ids)
        tool[std::to_string(id)] = Analyze(id);
    const int standard = StandardCount(tool.begin()->second);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("measurement " + std::to_string(ids[i]));
        const TColumns& own = tool[std::to_string(ids[i])];
        m_model->Select(m_model->FindMeasurement(ids[i]));
        const std::string count = " von " + std::to_string(rows[i]) + " (ganze Messung)";
        EXPECT_TRUE(Has(m_summary.page, count)) << m_summary.page;
        EXPECT_EQ(ExpectMatches(ShownNumbers(m_summary.page), [&](const TShown&) { return &own; }),
                  6 + standard + 4);
        // The print of the selected measurement: its own count, its own pictures' file.
        const std::string print = m_host->Eval(TPluginHost::CreatePrintSummaryText(
            "FreieMessung", "Freie Messung", {true, true, true, true, true, true}));
        EXPECT_TRUE(Has(print, "von " + std::to_string(rows[i]))) << print;
        EXPECT_TRUE(Has(print, "ostiv_m" + std::to_string(ids[i]) + "_display.bmp"));
        EXPECT_EQ(ExpectMatches(ShownNumbers(print), [&](const TShown&) { return &own; }),
                  standard + 6 + 4);
    }

    // The run: each recording in its own column, named with its time.
    m_model->Select(m_model->FindSession(20, patient.ID));
    const std::string& run = m_summary.page;
    for (const char* heading : {"<th class=\"n\">Freie Messung 09:35:58</th>",
                                "<th class=\"n\">Freie Messung 09:37:10</th>",
                                "<th class=\"n\">Freie Messung 09:40:02</th>"})
        EXPECT_TRUE(Has(run, heading)) << heading << "\n" << run;
    const auto shown = ShownNumbers(run);
    EXPECT_EQ(ExpectMatches(shown,
                            [&](const TShown& s) -> const TColumns* {
                                const int col = s.where.empty() ? -1 : std::stoi(s.where);
                                return col >= 0 && col < 3 ? &tool[std::to_string(ids[col])]
                                                           : nullptr;
                            }),
              3 * (standard + 6 + 4));
    const std::string print = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "FreieMessung", TPluginHost::kNothing, {true, false, false, true, false, true}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Has(print, "von " + std::to_string(rows[i]))) << print;
    EXPECT_TRUE(Has(print, "Freie Messung 09:37:10"));

    // The progress view: each recording in its own row, with its own numbers.
    m_model->Select(m_model->FindPatient(patient.ID));
    const std::string& progress = m_summary.page;
    EXPECT_TRUE(Has(progress, "<td>Freie Messung 09:37:10</td>")) << progress;
    int own = 0;
    for (const TShown& s : ShownNumbers(progress)) {
        if (!tool.count(s.where))
            continue;
        double value = 0;
        int decimals = 0;
        ASSERT_TRUE_OR(ParseShown(s.text, value, decimals), s.key + " shows " + s.text);
        EXPECT_NEAR(value, tool[s.where].at(s.key), 0.5 * std::pow(10.0, -decimals) + 1e-9)
            << s.key << " of " << s.where;
        ++own;
    }
    EXPECT_EQ(own, 3 * 2);

    // The name lookup of older plug-ins keeps its rule: the last of that name.
    m_model->Select(m_model->FindSession(20, patient.ID));
    EXPECT_EQ(m_host->Eval("OstivSession.load_data_list('Freie Messung'); "
                           "[OstivSession.get_data('ID'), DataList.count].inspect"),
              "[33, 1500]");
    EXPECT_EQ(m_host->Eval("[OstivSession.get_selected_id, OstivSession.get_test_ids].inspect"),
              "[nil, [31, 32, 33]]");
    m_model->Select(m_model->FindMeasurement(32));
    EXPECT_EQ(m_host->Eval("OstivSession.get_selected_id"), "32");
    EXPECT_TRUE(m_boxes.shown.empty()) << m_boxes.shown[0].text;
}

// With the settings' switch off the standard measures are the recorded course's, and say so.
TEST_F(ClinicalPagesTest, WithTheLowPassOffThePagesShowTheUnfilteredMeasures)
{
    const TColumns raw = Analyze(3, 0), filtered = Analyze(3);
    SetClinicalLowpassHz(0);
    m_model->Select(m_model->FindMeasurement(3));
    const std::string page = m_summary.page;
    SetClinicalLowpassHz(10);
    EXPECT_TRUE(Has(page, "Standardmaße ungefiltert")) << page;
    EXPECT_EQ(ExpectMatches(ShownNumbers(page), [&](const TShown&) { return &raw; }),
              6 + StandardCount(raw) + 4);
    // The filter makes a difference the page's two decimals show, so the match above is no chance.
    EXPECT_GT(std::fabs(raw.at("mean_velocity_ml") - filtered.at("mean_velocity_ml")), 0.01);
}

TEST_F(ClinicalPagesTest, GetRunsListsThePatientsRunsAndLoadMeasurementRefusesForeignIds)
{
    m_model->Select(m_model->FindMeasurement(3));
    EXPECT_EQ(m_host->Eval("OstivSession.get_runs.map { |r| [r['session'], r['program'], "
                           "r['date'], r['measurements'], r['ids']] }.inspect"),
              "[[6, \"Rombergtest\", \"15.03.2008 09.05.00\", [\"Augen offen\", \"Augen "
              "geschlossen\"], [2, 3]], [8, \"Kaputt\", \"16.03.2008 09.06.00\", [\"Eins\"], "
              "[4]], [7, \"Rombergtest\", \"02.04.2009 10.05.00\", [\"Augen offen\"], [5]]]");
    EXPECT_EQ(m_host->Eval("OstivSession.load_measurement(5); [OstivSession.get_data('ID'), "
                           "DataList.count].inspect"),
              "[5, 1200]");
    // Refused: an ID that names nothing, one of another patient, a text; the list keeps the
    // measurement loaded before.
    const struct
    {
        const char* call;
        const char* error;
    } refused[] = {
        {"OstivSession.load_measurement(4711)", "Eine Teilmessung mit der ID 4711 gibt es nicht."},
        {"OstivSession.load_measurement(9)",
         "Die Teilmessung mit der ID 9 gehört nicht zum gewählten Patienten."},
        {"OstivSession.load_measurement('5')", "erwartet die ID als ganze Zahl"},
    };
    for (const auto& r : refused) {
        try {
            m_host->Eval(r.call);
            ADD_FAILURE() << r.call << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_TRUE(Has(e.what(), r.error)) << r.call << ": " << e.what();
        }
    }
    EXPECT_EQ(m_host->Eval("OstivSession.get_data('ID')"), "5");
    // Nothing selected: refused as the other selection calls are.
    m_model->Select(-1);
    EXPECT_THROW(m_host->Eval("OstivSession.get_runs"), std::exception);
    EXPECT_THROW(m_host->Eval("OstivSession.load_measurement(2)"), std::exception);
}

TEST_F(ClinicalPagesTest, APluginThatRaisesShowsItsErrorAndTheOthersStillWork)
{
    EXPECT_EQ(m_host->Eval("$mgr.plugins.map(&:name).sort.join(',')"),
              "AltPlugin,FreieMessungPlugin,GewichtsverlagerungPlugin,KaputtPlugin,MctsibPlugin,"
              "RombergtestPlugin,StabilitaetsgrenzenPlugin");
    m_model->Select(m_model->FindMeasurement(4));
    EXPECT_TRUE(Has(m_summary.page, "Fehler im Plug-in KaputtPlugin")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "Kennwert &lt;x&gt; fehlt"));
    EXPECT_TRUE(m_boxes.shown.empty()) << "the error is in the pane, not in a box";
    m_model->Select(m_model->FindMeasurement(2));
    EXPECT_TRUE(Has(m_summary.page, "<h1>Rombergtest: Augen offen</h1>")) << m_summary.page;
    m_model->Select(m_model->FindMeasurement(4));
    EXPECT_TRUE(Has(m_summary.page, "Fehler im Plug-in KaputtPlugin"));
    // Its print summary fails instead of printing an error page as the patient's summary.
    EXPECT_THROW(m_host->CreatePrintSummary("Kaputt", "Eins", {true, true, true, true, true, true}),
                 std::exception);

    // A plug-in of the first version: the general body, its old section and its own line.
    m_model->Select(m_model->FindMeasurement(11));
    EXPECT_TRUE(Has(m_summary.page, "<h1>Alt: Alt</h1>")) << m_summary.page;
    EXPECT_TRUE(Has(m_summary.page, "<th>Messwerte</th><td>300</td>"));
    EXPECT_TRUE(Has(m_summary.page, "<p>alt</p></body>"));
}

TEST_F(ClinicalPagesTest, PrintSummaryPutsThePatientOnceInTheHeaderAndARunOnOneSheet)
{
    m_model->Select(m_model->FindSession(6, patient.ID));
    const std::string html = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "Rombergtest", TPluginHost::kNothing, {true, true, true, true, true, true}));
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<section class=\"sheet\">"), 1u) << html;
    EXPECT_EQ(count("Zeller, Anna"), 1u);
    EXPECT_EQ(count("Seite 1 von 1"), 1u);
    EXPECT_EQ(count("data-key=\"q:"), 2u);
    EXPECT_EQ(count("Standardmaße nach 10-Hz-Tiefpass ·"), 1u) << "the footer says it";
    // Without "Patientendaten" no patient at all.
    const std::string anonymous = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "Rombergtest", "Augen offen", {false, true, true, true, true, true}));
    EXPECT_FALSE(Has(anonymous, "Zeller")) << anonymous;
    EXPECT_TRUE(Has(anonymous, "Seite 1 von 1"));

    // A run of three measurements: two sheets, the patient on each, the quotients once at the end.
    SaveSway(
        *m_db,
        MakeMessung(10, 6, "Rombergtest", patient.ID, "Augen offen 2", {2008, 3, 15, 9, 7, 0}, 300),
        300);
    m_model->Reload();
    m_model->Select(m_model->FindSession(6, patient.ID));
    const std::string three = m_host->Eval(TPluginHost::CreatePrintSummaryText(
        "Rombergtest", TPluginHost::kNothing, {true, false, false, true, false, true}));
    auto countIn = [](const std::string& page, const std::string& text) {
        size_t n = 0;
        for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(countIn(three, "<section class=\"sheet\">"), 2u) << three;
    EXPECT_EQ(countIn(three, "Zeller, Anna"), 2u);
    EXPECT_EQ(countIn(three, "Seite 2 von 2"), 1u);
    EXPECT_EQ(countIn(three, "data-key=\"q:"), 2u);
    EXPECT_GT(three.find("data-key=\"q:"), three.find("Seite 1 von 2"));
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The plug-ins' pictures carry text.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
