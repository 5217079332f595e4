// The plug-in calls and the script class OstivSession, through a plug-in manager that records
// what it was called with and what OstivSession and DataList answered.

// clang-format off
// Before Ruby's headers, which redefine snprintf.
#include "tests/workbench/workbench_fixture.h"
// clang-format on

#include "script/hook_watch.h"
#include "script/ruby_datalist.h"
#include "script/ruby_host.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/sqlite_query.h"
#include "workbench/model/data_range.h"
#include "workbench/model/evaluation.h"
#include "workbench/model/plugin_host.h"
#include "workbench/model/replay.h"
#include "workbench/script/ruby_ostiv_session.h"

#include <QGuiApplication>
#include <QImage>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The interpreter is never finalised: its heap and what its live objects own stay allocated.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\nleak:ostiv::CreateWebBrowser\n";
}

namespace ostiv::test {
namespace {

const std::string kRecorderDir = OSTIV_SOURCE_DIR "/tests/workbench/fixtures/recorder";

// Runs first: the interpreter is started once per process, and no plug-in manager class exists
// yet.
TEST(PluginHostStart, AMissingManagerIsReportedAndStartUpGoesOn)
{
    TRecordingMessageBox* loadBoxes = new TRecordingMessageBox;
    auto previous = InstallMessageBoxes(std::unique_ptr<IMessageBox>(loadBoxes));
    TLogger logger;
    TRecordingMessageBox boxes;
    TPluginHost host(logger, boxes);
    host.Start(OSTIV_SOURCE_DIR "/tests/workbench/fixtures/none");
    EXPECT_TRUE(host.Started());
    EXPECT_FALSE(host.Ready());
    ASSERT_EQ(loadBoxes->shown.size(), 1u) << "the script file itself";
    EXPECT_EQ(loadBoxes->shown[0].caption, "Fehler");
    // "$mgr = PluginManager.new" and "$mgr.register_plugins" each fail and are shown.
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const TShownBox& b : boxes.shown) {
        EXPECT_EQ(b.caption, "Fehler");
        EXPECT_EQ(b.text.rfind("Fehler ", 0), 0u) << b.text;
    }
    InstallMessageBoxes(std::move(previous));
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs second, while no PluginManager class exists yet: a manager that does not load switches
// the plug-ins off with its cause named, and "Aktualisieren" tries again once the file is mended.
class PluginHostRetry : public TempDirTest
{
};

TEST_F(PluginHostRetry, ABrokenManagerIsNamedOnceAndARepairedOneStartsOnRetry)
{
    const fs::path plugins = m_dir / "Daten" / "Plugins";
    fs::create_directories(plugins);
    const fs::path manager = plugins / "PluginManager.rb";
    WriteText(manager, "class PluginManager\n  def register_plugins(\nend\n");
    TRecordingMessageBox* loadBoxes = new TRecordingMessageBox;
    auto previous = InstallMessageBoxes(std::unique_ptr<IMessageBox>(loadBoxes));
    TLogSink log;
    TLogger logger;
    TRecordingMessageBox boxes;
    TPluginHost host(logger, boxes);
    host.Start(m_dir.string());
    ASSERT_FALSE(host.Ready());
    // The cause is the file's syntax error with its line, not the follow-on NameError of $mgr.
    EXPECT_NE(host.Failure().find(manager.string() + ":"), std::string::npos) << host.Failure();
    EXPECT_NE(host.Failure().find("syntax error"), std::string::npos) << host.Failure();
    const std::string off = host.OffText();
    EXPECT_EQ(off.rfind("Die Plugins sind abgeschaltet", 0), 0u) << off;
    EXPECT_NE(off.find(manager.string()), std::string::npos) << off;
    EXPECT_NE(off.find("(F5)"), std::string::npos) << off;
    int named = 0;
    for (const std::string& line : log.Lines())
        named += line.find("Die Plugins sind abgeschaltet") != std::string::npos;
    EXPECT_EQ(named, 1) << "the log says why, once";

    // Selections leave the calls out (no box per click).
    const fs::path file = CopyTemplate("retry.sqb");
    TDatabase db(file.string());
    InsertPatient(db, MakePatient("Zeller", "Anna"));
    TEvaluationModel model(db, &host, logger);
    const size_t shown = boxes.shown.size();
    EXPECT_NO_THROW(model.LoadTree());
    EXPECT_EQ(boxes.shown.size(), shown);

    // Still broken: the retry fails quietly and keeps the cause.
    EXPECT_FALSE(host.Retry());
    EXPECT_NE(host.Failure().find("syntax error"), std::string::npos) << host.Failure();
    WriteText(manager, "class PluginManager\n  def register_plugins\n    :ok\n  end\n"
                       "  def create_summary(*a)\n    $told = a\n  end\n"
                       "  def init_visualisation(*a)\n  end\nend\n");
    EXPECT_TRUE(host.Retry());
    EXPECT_TRUE(host.Ready());
    EXPECT_EQ(host.OffText(), "");
    EXPECT_EQ(boxes.shown.size(), shown) << "a retry shows no box";
    model.Reload();
    EXPECT_EQ(host.Eval("$told.inspect"), "[\"xxx\", \"xxx\"]");
    InstallMessageBoxes(std::move(previous));
}

class PluginSessionTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        m_host = std::make_unique<TPluginHost>(m_logger, m_boxes);
        m_host->Start(kRecorderDir);
        ASSERT_TRUE(m_host->Ready()) << (m_boxes.shown.empty() ? "" : m_boxes.shown[0].text);
        m_file = CopyTemplate("plugins.sqb");
        m_db = std::make_unique<TDatabase>(m_file.string());
        patient = MakePatient("Zeller", "Anna");
        patient.Bemerkungen = "Knie links";
        InsertPatient(*m_db, patient);
        TMessung m = MakeMessung(31, 7, "Rombergtest", patient.ID, "Augen offen",
                                 {2008, 3, 14, 9, 5, 0}, 120);
        m.ZusatzDaten = "Quotient 1,2";
        SaveSway(*m_db, m, 120);
        TMessung closed = MakeMessung(32, 7, "Rombergtest", patient.ID, "Augen geschlossen",
                                      {2008, 3, 14, 9, 6, 1}, 80);
        closed.Optisches_Feedback = false;
        SaveSway(*m_db, closed, 80);
        m_model = std::make_unique<TEvaluationModel>(*m_db, m_host.get(), m_logger);
        m_dataList = DefineRubyDataListClass(m_model->PluginList());
        m_session = DefineOstivSessionClass(*m_model, Path("plavo-1.bmp").string());
        m_host->Eval("$calls = []; $records = []");
    }

    std::string Ruby(const std::string& text) { return m_host->Eval(text); }

    TLogger m_logger;
    TRecordingMessageBox m_boxes;
    std::unique_ptr<TPluginHost> m_host;
    fs::path m_file;
    std::unique_ptr<TDatabase> m_db;
    std::unique_ptr<TEvaluationModel> m_model;
    TScriptBinding m_dataList, m_session;
    TPatient patient;
};

TEST_F(PluginSessionTest, EverySelectionTellsThePluginsWithTheNamesOfItsLevel)
{
    m_model->LoadTree(); // selects the patient
    m_model->Select(m_model->FindSession(7, patient.ID));
    m_model->Select(m_model->FindMeasurement(32));
    EXPECT_EQ(
        Ruby("$calls.inspect"),
        "[[\"create_summary\", \"xxx\", \"xxx\"], [\"init_visualisation\", \"xxx\", \"xxx\"], "
        "[\"create_summary\", \"Rombergtest\", \"xxx\"], "
        "[\"init_visualisation\", \"Rombergtest\", \"xxx\"], "
        "[\"create_summary\", \"Rombergtest\", \"Augen geschlossen\"], "
        "[\"init_visualisation\", \"Rombergtest\", \"Augen geschlossen\"]]");
}

TEST_F(PluginSessionTest, NamesWithQuotesAndInterpolationReachThePluginAsTheyAre)
{
    const std::string program = "Pro\"gramm #{raise 'x'} \\";
    const std::string name = "A\"), $mgr.paint(1) #{1+1}";
    TStatement(*m_db, "UPDATE Messungen SET Programm = ?").Bind(1, program).Execute();
    TStatement(*m_db, "UPDATE Messungen SET Name = ? WHERE ID = 32").Bind(1, name).Execute();
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(32));
    EXPECT_EQ(Ruby("$calls.size"), "4");
    EXPECT_EQ(Ruby("$calls[2][1]"), program);
    EXPECT_EQ(Ruby("$calls[2][2]"), name);
    EXPECT_EQ(Ruby("$calls[3][2]"), name);
    EXPECT_EQ(Ruby("$records.last['count']"), "80") << "load_data_list found it by that name";
    // The print summary and the paint call travel the same way.
    m_host->CreatePrintSummary(program, name, {true, false, true, false, true, false});
    m_host->Paint(1250);
    EXPECT_EQ(Ruby("$calls[4].inspect"), "[\"create_print_summary\", " +
                                             Ruby(RubyStringLiteral(program) + ".inspect") + ", " +
                                             Ruby(RubyStringLiteral(name) + ".inspect") +
                                             ", true, false, true, false, true, false]");
    EXPECT_EQ(Ruby("$calls[5].inspect"), "[\"paint\", 1250]");
}

TEST_F(PluginSessionTest, OstivSessionAnswersWithTheSelectedRecords)
{
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(31));
    // The patient's fields: strings, integers, the short birth date, nil for other keys.
    EXPECT_EQ(Ruby("$records.last['patient'].inspect"),
              "[\"" + patient.ID +
                  "\", \"Zeller\", \"Anna\", \"07.05.1961\", 168, 61, \"b\", \"ort oto\", "
                  "\"Knie links\", nil, nil]");
    EXPECT_EQ(Ruby("$records.last['tests'].inspect"), "[\"Augen offen\", \"Augen geschlossen\"]");
    // Nothing loaded before the first load_data_list of this window: nil for every key.
    EXPECT_EQ(Ruby("$records.last['before'].compact.inspect"), "[]");
    EXPECT_EQ(Ruby("$records.last['load']"), "true") << "load_data_list answers self";
    EXPECT_EQ(Ruby("$records.last['data'].inspect"),
              "[31, 7, \"Rombergtest\", \"" + patient.ID +
                  "\", 72400, \"14.03.2008 09.05.00\", \"Augen offen\", \"\", 30, true, 4, 10, "
                  "2816, 2816, 2816, 2816, 0, 119, \"Quotient 1,2\", nil, nil]");
    EXPECT_EQ(Ruby("$records.last['count']"), "120");

    // The other measurement: false, never 0, for the feedback flag.
    m_model->Select(m_model->FindMeasurement(32));
    EXPECT_EQ(Ruby("$records.last['data'][9].inspect"), "false");
    EXPECT_EQ(Ruby("$records.last['data'][5]"), "14.03.2008 09.06.01");
    EXPECT_EQ(Ruby("$records.last['count']"), "80");

    // A patient: no tests; the measurement loaded before stays.
    m_model->Select(m_model->FindPatient(patient.ID));
    EXPECT_EQ(Ruby("$records.last['tests'].inspect"), "nil");
    EXPECT_EQ(Ruby("$records.last['before'][0]"), "32");
}

// Values of the patient row that cannot be read reach the plug-ins as "--" (the date) and nil
// (the numbers), never as the stand-ins the record holds.
TEST_F(PluginSessionTest, UnreadablePatientValuesReachThePluginsAsMissing)
{
    RunSql(m_file, "UPDATE Patienten SET Geburtsdatum = '31.02.1961', Groesse = 'gross', "
                   "Gewicht = 4294967296");
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(31));
    EXPECT_EQ(Ruby("$records.last['patient'][3..5].inspect"), "[\"--\", nil, nil]");
}

TEST_F(PluginSessionTest, LoadDataListOfAnUnknownNameChangesNothing)
{
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(31));
    EXPECT_EQ(Ruby("OstivSession.load_data_list('Gibt es nicht'); DataList.count"), "120");
    EXPECT_EQ(Ruby("OstivSession.get_data('ID')"), "31");
    EXPECT_EQ(Ruby("OstivSession.load_data_list('Augen geschlossen'); DataList.count"), "80");
}

TEST_F(PluginSessionTest, SaveGraphicsWritesTheThreePictures)
{
    ::setenv("TMP", m_dir.c_str(), 1);
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(31));
    Ruby("OstivSession.save_graphics('bild')");
    for (const char* suffix : {"_display.bmp", "_diagram.bmp", "_fft.bmp"})
        EXPECT_TRUE(fs::exists(m_dir / (std::string("bild") + suffix))) << suffix;
    // The statokinesigram is a picture of its own; the three above stay as they were.
    EXPECT_FALSE(fs::exists(m_dir / "bild_sway.bmp"));
    EXPECT_EQ(Ruby("OstivSession.save_sway_picture('bild').inspect"), "OstivSession");
    EXPECT_TRUE(fs::exists(m_dir / "bild_sway.bmp"));
    ::unsetenv("TMP");
}

TEST_F(PluginSessionTest, APluginErrorEndsTheSelectionAfterTheTabsWereFilled)
{
    RunSql(m_file, "UPDATE Messungen SET Name = 'Fehlerhaft' WHERE ID = 32");
    m_model->LoadTree();
    try {
        m_model->Select(m_model->FindMeasurement(32));
        FAIL() << "the plug-in's error must reach the caller";
    } catch (const TOstivError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Fehler ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("Plugin kaputt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(m_model->GeneralTexts().bezeichnung, "Fehlerhaft");
    EXPECT_NE(m_model->CharacteristicTexts()[0], "--");
}

// A plug-in that never returns is interrupted with a message that names it; the plug-ins stay
// usable for the next call.
TEST_F(PluginSessionTest, AnEndlessPluginIsInterruptedByNameAndTheNextCallWorks)
{
    Ruby("require " + RubyStringLiteral(kRecorderDir + "/Daten/Plugins/Endlos.rb"));
    Ruby("class PluginManager\n"
         "  alias_method :recorded_paint, :paint unless method_defined?(:recorded_paint)\n"
         "  def paint(t); t == 666 ? Endlos.run : recorded_paint(t); end\n"
         "  def init_visualisation(p, t); loop {}; end\n"
         "end");
    const int before = HookTimeLimit();
    EXPECT_EQ(before, 30000) << "the product's limit for plug-ins";
    constexpr int kLimitMs = 300;
    SetHookTimeLimit(kLimitMs);
    const auto failure = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const TOstivError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // Code outside any plug-in file: the manager is named.
    EXPECT_EQ(failure([&] { m_host->InitVisualisation("Rombergtest", "xxx"); }),
              PluginTimeoutMessage("", "init_visualisation", kLimitMs));
    EXPECT_EQ(failure([&] { m_host->Paint(666); }),
              PluginTimeoutMessage("Endlos", "paint", kLimitMs));
    EXPECT_EQ(PluginTimeoutMessage("Endlos", "paint", kLimitMs),
              "Das Plug-in \"Endlos\" lief bei \"paint\" länger als 300 ms und wurde "
              "abgebrochen.");
    // The replay goes on without the plug-ins' drawing (each frame would block the window
    // again) until the next selection; the plug-ins answer the next calls.
    Ruby("$calls = []");
    m_host->Paint(5);
    EXPECT_EQ(Ruby("$calls.inspect"), "[]");
    Ruby("class PluginManager; def init_visualisation(p, t); $calls << :init; end; end");
    m_host->InitVisualisation("Rombergtest", "xxx");
    m_host->Paint(5);
    EXPECT_EQ(Ruby("$calls.inspect"), "[:init, [\"paint\", 5]]");
    SetHookTimeLimit(before);
}

TEST_F(PluginSessionTest, APluginErrorOnTheReloadAfterADeletionIsShownAndTheDeletionStays)
{
    const TPatient other = MakePatient("Albers", "Bernd");
    InsertPatient(*m_db, other);
    SaveSway(*m_db,
             MakeMessung(41, 9, "FreieMessung", other.ID, "Frei", {2008, 3, 16, 9, 5, 0}, 60), 60);
    m_model->LoadTree();
    m_model->Select(m_model->FindSession(9, other.ID));
    // From now on every summary fails, also the one of the first patient the reload selects.
    Ruby("def $mgr.create_summary(*args); raise 'Plugin kaputt'; end");
    m_boxes.shown.clear();
    m_boxes.answer = true;
    TEvaluationModel::DeleteOutcome outcome{};
    EXPECT_NO_THROW(outcome = m_model->DeleteSelected(m_boxes));
    m_boxes.answer = false;
    EXPECT_EQ(outcome, TEvaluationModel::DeleteOutcome::Deleted);
    EXPECT_EQ(QueryText(m_file, "SELECT count(*) FROM Messungen WHERE Session = 9"), "0");
    ASSERT_EQ(m_boxes.shown.size(), 2u); // the question, then the plug-in's error
    EXPECT_EQ(m_boxes.shown[1].caption, "Fehler");
    EXPECT_NE(m_boxes.shown[1].text.find("Plugin kaputt"), std::string::npos);
    EXPECT_EQ(m_model->FindSession(9, other.ID), -1);
    EXPECT_EQ(m_model->SelectedNode(), m_model->Roots().front()) << "the first patient";
}

TEST_F(PluginSessionTest, GetDataAnswersTheRangeStoredSinceTheLoad)
{
    m_model->LoadTree();
    m_model->Select(m_model->FindMeasurement(31));
    EXPECT_EQ(Ruby("OstivSession.get_data('UnterGrenze')"), "0");
    TReplay replay(*m_model, nullptr, QImage(64, 64, QImage::Format_RGB32),
                   QImage(8, 8, QImage::Format_RGB32));
    TDataRange range(*m_db, *m_model, replay, m_boxes, m_logger);
    range.SelectionChanged();
    range.SetOnRangeTab(true);
    replay.JumpTo(30);
    ASSERT_EQ(range.Lower(), TDataRange::Outcome::Stored);
    // The plug-ins are told of the new range: before they load anything, get_data already
    // answers the stored bound (UnterGrenze is the 17th key the recorder asks for).
    EXPECT_EQ(Ruby("$records.last['before'][16]"), "30");
    replay.JumpTo(100);
    ASSERT_EQ(range.Upper(), TDataRange::Outcome::Stored);
    EXPECT_EQ(Ruby("$records.last['before'][17]"), "100");
    EXPECT_EQ(QueryText(m_file, "SELECT UnterGrenze || ' ' || OberGrenze FROM Messungen "
                                "WHERE ID = 31"),
              "30 100");
    EXPECT_EQ(Ruby("[OstivSession.get_data('UnterGrenze'), OstivSession.get_data('OberGrenze')]"
                   ".inspect"),
              "[30, 100]");
}

TEST_F(PluginSessionTest, NothingSelectedOrWindowGoneIsAScriptError)
{
    EXPECT_THROW(Ruby("OstivSession.get_tests"), TOstivError) << "no selection yet";
    EXPECT_EQ(Ruby("OstivSession.get_data('ID').inspect"), "nil");
    m_session.Release();
    try {
        Ruby("OstivSession.get_data('ID')");
        FAIL();
    } catch (const TOstivError& e) {
        EXPECT_NE(std::string(e.what()).find("keiner Testauswertung"), std::string::npos);
    }
}

} // namespace
} // namespace ostiv::test

int main(int argc, char** argv)
{
    // save_graphics writes text into its pictures.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
