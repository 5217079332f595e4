// The script class Ostiv against a station that records what it is asked to do.

#include "station/ostiv_host.h"
#include "station/ruby_ostiv.h"
#include "store/ostiv_error.h"
#include "tests/script/script_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace ostiv {
namespace {

using test::EvalError;
using test::EvalText;

// Applies the station's value rules so the tests see what a script would see.
class TFakeStation final : public TOstivHost
{
public:
    std::string OstivType() override { return "PLAVO"; }
    int Zoom() override { return zoom; }
    void SetZoom(int v) override
    {
        if (v >= 1 && v <= 64)
            zoom = v;
        ++zoomRefreshes;
    }
    int Duration() override { return duration; }
    void SetDuration(int v) override
    {
        if (v >= 1)
            duration = v;
    }
    int Resolution() override { return resolution; }
    void SetResolution(int v) override
    {
        resolutionCalls.push_back(v);
        resolution = (v == 10 || v == 25 || v == 50) ? v : 0;
    }
    bool OpticalFeedback() override { return feedback; }
    void SetOpticalFeedback(bool on) override { feedback = on; }
    void SetBackgroundImage(const std::string& p) override { background = p; }
    void ShowBackground(bool on) override { showBackground = on; }
    void ShowTarget(bool on) override { showTarget = on; }
    int CurrentTimestamp() override { return 1234; }
    void SaveTestData() override
    {
        if (failSave)
            throw TOstivError("Festplatte voll");
        ++saves;
    }
    void SaveGraphics(const std::string& n) override { graphics = n; }
    void SaveSwayPicture(const std::string& n) override { sway = n; }
    std::optional<std::pair<double, double>> BalancePoint() override { return balance; }
    void EnableTrace(bool on) override { trace = on; }
    std::string TestName() override { return name; }
    void SetTestName(const std::string& t) override { name = t; }
    std::string Annotations() override { return annotations; }
    void SetAnnotations(const std::string& t) override { annotations = t; }
    std::string AdditionalData() override { return additional; }
    void SetAdditionalData(const std::string& t) override { additional = t; }
    void CenterBalancePoint() override { ++centred; }
    void ShowOptions(bool v) override { options = v; }
    void SetButtonText(const std::string& t) override { button = t; }
    bool DisplayMaximized() override { return maximized; }
    void SetDisplayMaximized(bool on) override
    {
        maximized = on;
        ++maximizeCalls;
    }
    void SetLabelText(const std::string& t) override
    {
        label = t;
        ++repaints;
    }
    void EnableDataList(bool on) override { recording = on; }
    void SetTrigger(bool on) override { trigger = on; }
    void ShowSummary() override { ++summaries; }
    void ShowInfoForm() override { ++infos; }
    bool PersonOnBoard() override { return true; }
    std::optional<std::string> PatientData(const std::string& c) override
    {
        const auto it = person.find(c);
        return it == person.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::string Soundscape() override { return "Daten/soundscapes/Keine.rb"; }
    char DecimalSeparator() override { return separator; }
    char separator = ',';
    void Exit() override { ++exits; }

    int zoom = 1, duration = 30, resolution = 50, zoomRefreshes = 0, saves = 0, centred = 0;
    int maximizeCalls = 0, repaints = 0, summaries = 0, infos = 0, exits = 0;
    bool feedback = true, showBackground = true, showTarget = true, trace = true, options = true;
    bool maximized = false, recording = false, trigger = false, failSave = false;
    std::vector<int> resolutionCalls;
    std::string background, graphics, sway, name, annotations, additional, button, label;
    std::optional<std::pair<double, double>> balance;
    std::map<std::string, std::string> person{{"ID", "Muster_Erika_12.03.1961"}, {"Gewicht", "72"}};
};

class OstivClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        binding = DefineOstivOptionsClass(station);
        log.Take();
    }
    // The trace lines written since the last call, without their level.
    std::vector<std::string> Traces()
    {
        std::vector<std::string> out;
        for (const std::string& l : log.Take())
            out.push_back(l.substr(l.find('\t') + 1));
        return out;
    }

    TFakeStation station;
    test::TLogCapture log;
    TScriptBinding binding;
};

struct TCallCase
{
    const char* code;
    const char* inspected; // the result's inspect
    const char* trace;
};

TEST_F(OstivClassTest, ResultsAndTraceLines)
{
    const TCallCase cases[] = {
        {"Ostiv.get_ostiv_type", "\"PLAVO\"", "Ostiv.get_ostiv_type"},
        {"Ostiv.get_zoom", "1", "Ostiv.get_zoom"},
        {"Ostiv.set_zoom(64)", "64", "Ostiv.set_zoom"},
        {"Ostiv.set_zoom(65)", "64", "Ostiv.set_zoom"},
        {"Ostiv.set_duration(0)", "30", "Ostiv.set_duration"},
        {"Ostiv.set_duration(-5)", "30", "Ostiv.set_duration"},
        {"Ostiv.set_duration(45)", "45", "Ostiv.set_duration"},
        {"Ostiv.get_duration", "45", "Ostiv.get_duration"},
        {"Ostiv.set_resolution(15)", "0", "Ostiv.set_resolution"},
        {"Ostiv.set_resolution(25)", "25", "Ostiv.set_resolution"},
        {"Ostiv.get_resolution", "25", "Ostiv.get_resolution"},
        {"Ostiv.set_optical_feedback(nil)", "nil", "Ostiv.set_optical_feedback"},
        {"Ostiv.set_optical_feedback(1)", "nil", "Ostiv.set_optical_feedback"},
        {"Ostiv.get_optical_feedback", "true", "Ostiv.get_optical_feedback"},
        {"Ostiv.set_optical_feedback(false)", "false", "Ostiv.set_optical_feedback"},
        {"Ostiv.get_test_parameters('optical_feedback')", "false",
         "Ostiv.get_test_parameter(\"optical_feedback\")"},
        {"Ostiv.get_test_parameters('speed')", "nil", "Ostiv.get_test_parameter(\"speed\")"},
        {"Ostiv.get_test_parameters('zoom')", "64", "Ostiv.get_test_parameter(\"zoom\")"},
        {"Ostiv.show_target(false)", "false", "Ostiv.show_target"},
        {"Ostiv.show_background(1)", "1", "Ostiv.show_background"},
        {"Ostiv.get_current_timestamp", "1234", "Ostiv.get_current_timestamp"},
        {"Ostiv.set_additional_data(nil)", "Ostiv", "Ostiv.set_additional_data(nil)"},
        {"Ostiv.set_additional_data('Quotient 1.2')", "Ostiv",
         "Ostiv.set_additional_data(\"Quotient 1.2\")"},
        {"Ostiv.get_additional_data", "\"Quotient 1.2\"", "Ostiv.get_additional_data"},
        {"Ostiv.set_test_annotations('müde')", "Ostiv", "Ostiv.set_test_parameters"},
        {"Ostiv.set_label_text(nil)", "Ostiv", "Ostiv.set_label_text(nil)"},
        {"Ostiv.set_label_text('Augen zu')", "Ostiv", "Ostiv.set_label_text(\"Augen zu\")"},
        {"Ostiv.person_on_board", "true", "Ostiv.person_on_board"},
        {"Ostiv.get_patient_data('Gewicht')", "\"72\"", "Ostiv.get_patient_data"},
        {"Ostiv.get_patient_data('Schuhgroesse')", "nil", "Ostiv.get_patient_data"},
        {"Ostiv.get_soundscape", "\"Daten/soundscapes/Keine.rb\"", "Ostiv.get_soundscape"},
        {"Ostiv.enable_data_list(true)", "Ostiv", "Ostiv.enable_data_list"},
        {"Ostiv.enable_trace(false)", "Ostiv", "Ostiv.enable_trace"},
        {"Ostiv.set_trigger(true)", "Ostiv", "Ostiv.set_trigger"},
        {"Ostiv.reset_balance_point", "Ostiv", "Ostiv.reset_balance_point"},
        {"Ostiv.get_balance_point", "nil", "Ostiv.get_balance_point"},
        {"Ostiv.hide_options", "Ostiv", "Ostiv.hide_options"},
        {"Ostiv.set_button_text('Weiter')", "Ostiv", "Ostiv.set_button_text"},
        {"Ostiv.save_graphics('romberg')", "Ostiv", "Ostiv.save_graphics"},
        {"Ostiv.save_sway_picture('romberg')", "Ostiv", "Ostiv.save_sway_picture"},
        {"Ostiv.set_background_image('x.jpg')", "Ostiv", "Ostiv.set_background_image"},
        {"Ostiv.save_test_data", "Ostiv", "Ostiv.save_test_data"},
        {"Ostiv.show_summary", "Ostiv", "Ostiv.show_summary"},
        {"Ostiv.show_info_form", "Ostiv", "Ostiv.show_info_form"},
        {"Ostiv.exit", "Ostiv", "Ostiv.ostiv_exit"},
    };
    for (const TCallCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EvalText(std::string("(") + c.code + ").inspect"), c.inspected);
        EXPECT_EQ(Traces(), std::vector<std::string>{c.trace});
    }
    // What the calls did to the station.
    EXPECT_FALSE(station.feedback);
    EXPECT_FALSE(station.showTarget);
    EXPECT_FALSE(station.showBackground); // 1 is not true
    EXPECT_EQ(station.annotations, "müde");
    EXPECT_EQ(station.label, "Augen zu");
    EXPECT_EQ(station.repaints, 2);
    EXPECT_TRUE(station.recording);
    EXPECT_FALSE(station.trace);
    EXPECT_TRUE(station.trigger);
    EXPECT_EQ(station.centred, 1);
    EXPECT_FALSE(station.options);
    EXPECT_EQ(station.button, "Weiter");
    EXPECT_EQ(station.graphics, "romberg");
    EXPECT_EQ(station.sway, "romberg");
    station.balance = std::pair{2.5, -1.25};
    EXPECT_EQ(EvalText("Ostiv.get_balance_point.inspect"), "[2.5, -1.25]");
    EXPECT_EQ(station.background, "x.jpg");
    EXPECT_EQ(station.saves, 1);
    EXPECT_EQ(station.summaries, 1);
    EXPECT_EQ(station.infos, 1);
    EXPECT_EQ(station.exits, 1);
}

TEST_F(OstivClassTest, SetTestParametersInOrder)
{
    station.additional = "alt";
    EXPECT_EQ(
        EvalText("Ostiv.set_test_parameters('Augen offen', 'Romberg', 40, true, 3, 10).inspect"),
        "Ostiv");
    EXPECT_EQ(station.name, "Augen offen");
    EXPECT_EQ(station.annotations, "Romberg");
    EXPECT_EQ(station.duration, 40);
    EXPECT_TRUE(station.feedback);
    EXPECT_EQ(station.zoom, 3);
    // The platform is stopped first, then set to the new interval.
    EXPECT_EQ(station.resolutionCalls, (std::vector<int>{0, 10}));
    EXPECT_EQ(station.additional, "");
    EXPECT_EQ(Traces(), std::vector<std::string>{"Ostiv.set_test_parameters"});
    // Any flag other than true switches the feedback off.
    EvalText("Ostiv.set_test_parameters('a', 'b', 40, 'yes', 3, 10)");
    EXPECT_FALSE(station.feedback);
}

TEST_F(OstivClassTest, MaximizeActsOnlyOnChange)
{
    EvalText("Ostiv.set_maximized(true); Ostiv.set_maximized(true)");
    EXPECT_TRUE(station.maximized);
    EXPECT_EQ(station.maximizeCalls, 1);
    EvalText("Ostiv.set_maximized(nil); Ostiv.set_maximized(false)");
    EXPECT_FALSE(station.maximized);
    EXPECT_EQ(station.maximizeCalls, 2);
}

TEST_F(OstivClassTest, ErrorsReachTheScriptsCaller)
{
    station.failSave = true;
    const std::string error = EvalError("Ostiv.save_test_data");
    EXPECT_EQ(error.substr(0, 7), "Fehler ");
    EXPECT_EQ(error.substr(error.size() - 17), ": Festplatte voll");
    // A failed save is an ordinary error to the script: it may rescue it and save again.
    EXPECT_EQ(EvalText("begin; Ostiv.save_test_data; 'ok'; rescue StandardError => e; e.message; "
                       "end"),
              "Festplatte voll");
    EXPECT_NE(EvalError("Ostiv.set_zoom('drei')"), "");
    EXPECT_NE(EvalError("Ostiv.set_label_text(42)"), "");
    EXPECT_EQ(station.label, "");
    EXPECT_NE(EvalError("Ostiv.get_zoom(1)"), "");
}

TEST_F(OstivClassTest, ReleasedBindingAnswersWithScriptError)
{
    binding.Release();
    EXPECT_EQ(EvalText("begin; Ostiv.get_zoom; rescue RuntimeError => e; e.message; end"),
              "Ostiv ist mit keiner Messstation verbunden (Fenster geschlossen).");
}

TEST(OstivTypeName, DeviceTypeAndBaudRate)
{
    struct Case
    {
        int type;
        int baud;
        const char* name;
    };
    for (const Case& c :
         {Case{0, 19200, "KELTO"}, Case{1, 19200, "PLAVO"}, Case{2, 19200, "KELTO2"},
          Case{3, 19200, "PLAVO2"}, Case{0, 115200, "KELTO2"}, Case{1, 115200, "PLAVO2"},
          Case{2, 115200, "KELTO2"}, Case{3, 115200, "PLAVO2"}}) {
        EXPECT_STREQ(OstivTypeName(c.type, c.baud), c.name) << c.type << " " << c.baud;
    }
}

} // namespace
} // namespace ostiv

namespace ostiv {
namespace {

// The Rombergtest's summary names who was tested and when, carries its pictures inside (a
// saved copy never shows another test's pictures) and writes numbers as the locale does.
TEST_F(OstivClassTest, RombergSummaryHeaderPicturesAndNumbers)
{
    namespace fs = std::filesystem;
    const fs::path tmp =
        fs::temp_directory_path() / ("ostiv-romberg-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    ::setenv("TMP", tmp.c_str(), 1);
    for (const char* n : {"ostiv_romberg_offen", "ostiv_romberg_geschlossen"}) {
        for (const char* k : {"display", "diagram", "sway"})
            std::ofstream(tmp / (std::string(n) + "_" + k + ".bmp"), std::ios::binary) << "BM<>";
    }
    station.person = {{"ID", "Muster_Erika_12.03.1961"},
                      {"Name", "Muster"},
                      {"Vorname", "Erika"},
                      {"Geburtsdatum", "1961-03-12"}};
    EvalText("load '" OSTIV_SOURCE_DIR "/data/Daten/programs/Rombergtest/index.rb'; "
             "$romberg = ControlScript.new; "
             "$romberg.instance_variable_set(:@results, [{'ellipse_area_95' => 123.4, "
             "'mean_velocity' => 4.25, 'lowpass_hz' => 10.0, 'duration_s' => 29.99}, "
             "{'ellipse_area_95' => 246.9, 'mean_velocity' => 8.5, 'lowpass_hz' => 10.0, "
             "'duration_s' => 30.0}]); "
             "$romberg.instance_variable_set(:@test_time, Time.local(2026, 12, 13, 9, 5)); 0");
    const std::string html = EvalText("$romberg.send(:summary_html)");
    EXPECT_NE(html.find("<title>Rombergtest Muster Erika 2026-12-13 09-05</title>"),
              std::string::npos);
    for (const char* part :
         {"<th>Patient</th><td>Muster, Erika</td>", "<th>Geburtsdatum</th><td>12.03.1961</td>",
          "<th>Programm</th><td>Rombergtest</td>", "<th>Datum</th><td>13.12.2026 09:05</td>",
          "<td>123,4</td><td>246,9</td>", "<td>Romberg-Quotient Ellipsenfläche</td><td>2,00</td>",
          "<td>Romberg-Quotient Geschwindigkeit</td><td>2,00</td>", "nach 10-Hz-Tiefpass",
          "<td>Aufgezeichnete Dauer (s)</td><td>30,0</td><td>30,0</td>",
          "src='data:image/bmp;base64,Qk08Pg==' width='300' alt='Statokinesigramm Augen offen'",
          "Visuelles Feedback: ohne visuelles Feedback (Standard)"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    EXPECT_EQ(html.find("file://"), std::string::npos);
    EXPECT_EQ(html.find("123.4"), std::string::npos);
    station.separator = '.';
    EXPECT_NE(EvalText("$romberg.send(:summary_html)").find("<td>123.4</td>"), std::string::npos);
    fs::remove_all(tmp);
}

// The mCTSIB's summary names who was tested and when, as the Rombergtest's does, with each
// condition's recorded duration and the quotients of the workbench's pages.
TEST_F(OstivClassTest, MctsibSummaryNamesPatientBirthDateAndDate)
{
    station.person = {{"ID", "Muster_Erika_12.03.1961"},
                      {"Name", "Muster"},
                      {"Vorname", "Erika"},
                      {"Geburtsdatum", "1961-03-12"}};
    EvalText("load '" OSTIV_SOURCE_DIR "/data/Daten/programs/mCTSIB/index.rb'; "
             "$mctsib = ControlScript.new; "
             "$mctsib.instance_variable_set(:@speeds, [5.0, 7.5, 10.0, 20.0]); "
             "$mctsib.instance_variable_set(:@durations, [30.0, 29.99, 30.0, 30.0]); "
             "$mctsib.instance_variable_set(:@lowpass, 10.0); "
             "$mctsib.instance_variable_set(:@test_time, Time.local(2026, 12, 13, 9, 5)); 0");
    const std::string html = EvalText("$mctsib.send(:summary_html)");
    for (const char* part :
         {"<title>mCTSIB Muster Erika 2026-12-13 09-05</title>",
          "<th>Patient</th><td>Muster, Erika</td>", "<th>Geburtsdatum</th><td>12.03.1961</td>",
          "<th>Programm</th><td>mCTSIB</td>", "<th>Datum</th><td>13.12.2026 09:05</td>",
          "<td>Schaumstoff, Augen geschlossen</td><td>30,0</td><td>20,00</td><td>4,00</td>",
          "<th>Gesamtwert</th><th></th><th>10,62</th>", "nach 10-Hz-Tiefpass"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
}

} // namespace
} // namespace ostiv

namespace ostiv {
namespace {

// The test programs' own logic, with the recording played in by a stand-in for DataList (the
// samples as [t ms, x mm, y mm]) and the station faked as above. Each program is loaded afresh:
// they all define the class ControlScript.
class ProgramTest : public OstivClassTest
{
protected:
    void SetUp() override
    {
        OstivClassTest::SetUp();
        EvalText(R"RUBY(
            module FakeList
              class << self
                attr_accessor :samples
                def count; samples.size; end
                def get_t(i); samples.fetch(i)[0].to_f; end
                def get_x(i); samples.fetch(i)[1] / 195.0; end
                def get_y(i); samples.fetch(i)[2] / 195.0; end
              end
            end
            FakeList.samples = []
            Object.send(:remove_const, :DataList) if defined?(DataList)
            DataList = FakeList
            unless Object.const_defined?(:Graphics)
              Graphics = Module.new
              def Graphics.method_missing(*)
                self
              end
            end
            class SummaryPane
              attr_reader :html
              def load_html_string(text)
                @html = text
              end
            end
            $summary_browser = SummaryPane.new
            0)RUBY");
    }
    void TearDown() override
    {
        EvalText("Object.send(:remove_const, :DataList); $summary_browser = nil; 0");
    }
    void Load(const std::string& program)
    {
        EvalText("Object.send(:remove_const, :ControlScript) if defined?(ControlScript); "
                 "load '" OSTIV_SOURCE_DIR "/data/Daten/programs/" +
                 program + "/index.rb'; $p = ControlScript.new; $p.program_start; 0");
    }
    // The value of an instance variable of the program, inspected.
    std::string Ivar(const std::string& name)
    {
        return EvalText("$p.instance_variable_get(:@" + name + ").inspect");
    }
};

// The first target appears only once the display has its centre; a hold counts 1 s of sample
// time stamps inside the target, whatever the frames did, and a sample outside starts it anew.
TEST_F(ProgramTest, WeightShiftCentresFirstAndTimesHoldsFromTheSamples)
{
    Load("Gewichtsverlagerung");
    EvalText("$p.go; $p.paint(0.5, 0.5); 0");
    EXPECT_EQ(Ivar("state"), ":centring");
    EXPECT_EQ(station.centred, 1);
    EXPECT_FALSE(station.recording);
    EXPECT_EQ(Ivar("target"), "nil");
    station.balance = std::pair{3.0, -2.0};
    EvalText("$p.paint(0.5, 0.5); 0");
    EXPECT_EQ(Ivar("state"), ":running");
    EXPECT_TRUE(station.recording);
    // Samples on the target as the person sees it: the display's centre is added back.
    const std::string onTarget = "[t, $p.instance_variable_get(:@target)[0] + 3.0 + 1.0, "
                                 "$p.instance_variable_get(:@target)[1] - 2.0]";
    const std::string off = "[t, 150.0, 150.0]";
    const auto play = [&](int from, int to, const std::string& where) {
        EvalText("(" + std::to_string(from) + ".." + std::to_string(to) +
                 ").step(10) { |t| FakeList.samples << " + where + " }; $p.paint(0, 0); 0");
    };
    play(0, 990, onTarget); // 0.99 s inside
    EXPECT_EQ(Ivar("score"), "0");
    play(1000, 1000, off); // out: the hold starts again
    play(1010, 2000, onTarget);
    EXPECT_EQ(Ivar("score"), "0");
    play(2010, 2010, onTarget); // 1.00 s of samples inside
    EXPECT_EQ(Ivar("score"), "1");
    // The next target is judged from the sample after the hit.
    EXPECT_EQ(EvalText("$p.instance_variable_get(:@processed)"), "202");
}

// The usual theoretical limits (8 degrees forward, 4.5 backward, 8 to the sides, centre of mass
// at 0.5527 of the height) and the directional control as on- against off-target excursion.
TEST_F(ProgramTest, LimitsOfStabilityModelAndDirectionalControl)
{
    station.person["Groesse"] = "168";
    Load("Stabilitaetsgrenzen");
    // 1680 mm × 0.5527 × tan(8°) = 130.50 mm, × tan(4.5°) = 73.08 mm; 45°: the ellipse through
    // 130.50 and 130.50 (a circle), 135°: through 73.08 and 130.50.
    EXPECT_EQ(EvalText("$p.send(:limits).map { |l| format('%.2f', l) }.join(' ')"),
              "130.50 130.50 130.50 90.17 73.08 90.17 130.50 130.50");
    struct Case
    {
        const char* path; // Ruby: an Array of [t, x, y]
        const char* control;
    };
    const Case cases[] = {
        // Straight forward: all on target.
        {"(0..50).map { |i| [i * 10, 0.0, i * 2.0] }", "100.0"},
        // 100 mm forward while drifting 20 mm to the right and back: off 40 of on 100.
        {"(0..100).map { |i| [i * 10, (i <= 50 ? i : 100 - i) * 0.4, i * 1.0] }", "60.0"},
        // 60 mm forward, 10 back: off 10 of on 60.
        {"(0..60).map { |i| [i * 10, 0.0, i * 1.0] } + "
         "(1..10).map { |i| [600 + i * 10, 0.0, 60.0 - i] }",
         "83.3"},
        // Sideways only: no way towards the target.
        {"(0..20).map { |i| [i * 10, i * 1.0, 0.0] }", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EvalText(std::string("v = $p.send(:directional_control, ") + c.path +
                           ", 0.0, 1.0); v ? format('%.1f', v) : 'nil'"),
                  c.control);
    }
}

// The results are shown at the station when the test ends: the means on the display, the table
// in the summary window, with the recorded duration and the model.
TEST_F(ProgramTest, LimitsOfStabilityShowsItsResultsWhenSaved)
{
    station.person["Groesse"] = "168";
    Load("Stabilitaetsgrenzen");
    EvalText("FakeList.samples = (0...7700).map { |i| [i * 10, 0.0, 0.0] }; "
             "$p.instance_variable_set(:@limits, $p.send(:limits)); "
             "$p.instance_variable_set(:@seconds, 8); "
             "$p.instance_variable_set(:@test_time, Time.local(2026, 12, 13, 9, 5)); "
             "$p.instance_variable_set(:@recorded_s, $p.send(:recorded_seconds)); "
             "$p.instance_variable_set(:@results, [[400.0, 120.0, 60.0, 64.0, 90.0]] * 7 + "
             "[[nil, nil, nil, 2.0, nil]]); $p.send(:save); 0");
    EXPECT_EQ(station.saves, 1);
    EXPECT_EQ(station.label, "Stabilitätsgrenzen gespeichert. Mittel: Endpunkt 60 %, "
                             "Maximum 56 %, Richtungskontrolle 90 %");
    EXPECT_EQ(station.summaries, 1);
    const std::string html = EvalText("$summary_browser.html");
    for (const char* part :
         {"<tr><td>vorn</td><td>130</td><td>400</td><td>120,0</td><td>60</td><td>64</td>"
          "<td>90</td></tr>",
          "<tr><td>vorn links</td><td>130</td><td>--</td><td>--</td><td>--</td><td>2</td>"
          "<td>--</td></tr>",
          "Aufzeichnung 77,0 s (8 s je Richtung) · Körpergröße 168 cm", "8° nach vorn",
          "4,5° nach hinten"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
}

// Rombergtest is a test without visual cues: feedback off unless the operator switches it on,
// and the summary says which.
TEST_F(ProgramTest, RombergStartsWithoutFeedbackAndSaysWhichItRanWith)
{
    station.feedback = true;
    Load("Rombergtest");
    EXPECT_FALSE(station.feedback);
    EXPECT_EQ(EvalText("$p.send(:feedback_line)"),
              "<p>Visuelles Feedback: ohne visuelles Feedback (Standard)</p>");
    // The operator switches it on before the eyes-closed phase: that phase runs and is stored
    // with it.
    station.feedback = true;
    EvalText("$p.send(:start_phase, 1); 0");
    EXPECT_TRUE(station.feedback);
    EXPECT_TRUE(station.recording);
    EvalText("$p.instance_variable_get(:@feedback)[0] = false; 0");
    EXPECT_EQ(EvalText("$p.send(:feedback_line)"),
              "<p>Visuelles Feedback: mit visuellem Feedback bei Augen geschlossen, sonst ohne "
              "(vom Bediener eingeschaltet)</p>");
}

// A free recording says how long it recorded, from its first to its last sample.
TEST_F(ProgramTest, FreeRecordingSaysCountAndSeconds)
{
    Load("FreieMessung");
    EvalText("FakeList.samples = (0...1562).map { |i| [i * 10, 0.0, 0.0] }; $p.save; 0");
    EXPECT_EQ(station.label, "Gespeichert: 1562 Messwerte, 15,6 s");
}

} // namespace
} // namespace ostiv
