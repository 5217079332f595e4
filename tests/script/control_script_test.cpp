// Loading control scripts and plug-in managers, the hook texts and what a failing hook does.

#include "script/control_script.h"
#include "store/logger.h"
#include "store/ostiv_error.h"
#include "tests/script/script_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ostiv::test {
namespace {

class ControlScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Boxes().shown.clear();
        RubyEval("$control = nil; $calls = nil; $base_dir = nil; $base_url = nil; $pwned = nil");
    }
    TLogCapture log;
    TLogger logger;
};

TEST_F(ControlScriptTest, PathsBelowTheWorkingDirectory)
{
    EXPECT_EQ(ControlScriptPath("/opt/ostiv", ""),
              "/opt/ostiv/Daten/programs/FreieMessung/index.rb");
    EXPECT_EQ(ControlScriptPath("/opt/ostiv", "Romberg"),
              "/opt/ostiv/Daten/programs/Romberg/index.rb");
    EXPECT_EQ(PluginManagerPath("/opt/ostiv"), "/opt/ostiv/Daten/Plugins/PluginManager.rb");
    EXPECT_EQ(CurrentDirectory(), std::filesystem::current_path().string());
}

TEST_F(ControlScriptTest, LoadsTheFileAndCallsEachHookWithItsText)
{
    const std::string file = FixturePath("control/index.rb");
    TControlScript script(file, "ControlScript");
    EXPECT_TRUE(Boxes().shown.empty());
    const std::string dir = FixturePath("control/");
    EXPECT_EQ(EvalText("$base_dir"), dir);
    EXPECT_EQ(EvalText("$base_url"), "file://" + dir);
    EXPECT_EQ(EvalText("$base_url[0, 8]"), "file:///");
    EXPECT_EQ(EvalText("$control.class"), "ControlScript");

    script.ProgramStart();
    script.Go();
    script.TimerFunction();
    script.Paint(0.5, 0.25);
    script.Paint(-0.125, 1e-7);
    script.EventHandler(7, "clicked");
    EXPECT_EQ(EvalText("$calls.inspect"),
              "[[:program_start], [:go], [:timer_function], [:paint, 0.5, 0.25], "
              "[:paint, -0.125, 1.0e-07], [:event_handler, 7, \"clicked\"]]");
    EXPECT_EQ(TControlScript::PaintText(0.5, 0.25), "$control.paint(0.5, 0.25)");
    EXPECT_EQ(TControlScript::EventHandlerText(3, "clicked"),
              "$control.event_handler(3, \"clicked\")");
}

TEST_F(ControlScriptTest, BackslashesBecomeSlashes)
{
    const std::string dir = MakeTempFolder("back\\slash");
    std::ofstream(dir + "/index.rb") << "class ControlScript; end\n";
    // The folder's name holds a backslash; the loaded path must not.
    TRubyScript script(dir + "/index.rb");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_NE(Boxes().shown[0].text.find("back/slash"), std::string::npos) << Boxes().shown[0].text;
}

TEST_F(ControlScriptTest, MissingFileShowsOneBoxAndEveryHookFailsOnNil)
{
    TControlScript script(FixturePath("fehlt/index.rb"), "ControlScript");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].kind, "error");
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    EXPECT_EQ(Boxes().shown[0].text,
              "Fehler 6: cannot load such file -- " + FixturePath("fehlt/index.rb"));
    log.Take();

    EXPECT_FALSE(script.ProgramStartLogged(logger));
    const std::string onNil = "Fehler 6: undefined method `program_start' for nil:NilClass";
    ASSERT_EQ(Boxes().shown.size(), 2u);
    EXPECT_EQ(Boxes().shown[1].text, onNil);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"LogErrMsg\t" + onNil});

    // Twenty repaints a second fail alike: logged once, the repeats counted.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(script.PaintLogged(logger, 0.5, 0.5));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"LogErrMsg\tFehler 6: undefined method "
                                                   "`paint' for nil:NilClass"});
    EXPECT_EQ(Boxes().shown.size(), 2u) << "a failing repaint shows no box";
    EXPECT_THROW(script.Go(), TOstivError);
}

TEST_F(ControlScriptTest, FailingHooksAreLoggedAndTheStationGoesOn)
{
    TControlScript script(FixturePath("failing/index.rb"), "ControlScript");
    EXPECT_TRUE(Boxes().shown.empty());
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE(script.TimerFunctionLogged(logger));
    EXPECT_EQ(log.Take(), std::vector<std::string>(3, "LogErrMsg\tFehler 6: Takt misslungen"));
    EXPECT_FALSE(script.PaintLogged(logger, 0.5, 0.25));
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"LogErrMsg\tFehler 6: Zeichnen misslungen bei 0.5"});
    EXPECT_TRUE(Boxes().shown.empty());
    EXPECT_EQ(EvalInt("1"), 1);
}

TEST(ErrorSeries, RepeatsAreCountedAndLoggedOnceAMinute)
{
    TLogCapture log;
    TLogger logger;
    auto now = std::chrono::steady_clock::time_point{};
    TErrorSeries series([&] { return now; });
    const auto step = [&](std::chrono::milliseconds d) { now += d; };
    using namespace std::chrono_literals;

    for (int i = 0; i <= 1200; ++i) { // a minute of a paint hook failing at 20 per second
        series.Failed(logger, "kaputt");
        step(50ms);
    }
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "LogErrMsg\tkaputt",
                              "LogErrMsg\tkaputt (seit der letzten Meldung 1200-mal wiederholt)"}));
    series.Failed(logger, "kaputt");
    series.Failed(logger, "anders"); // a new error ends the run at once
    series.Failed(logger, "anders");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "LogErrMsg\tkaputt (seit der letzten Meldung 1-mal wiederholt)",
                              "LogErrMsg\tanders"}));
    series.Succeeded(logger); // the hook works again: the rest of the count is not lost
    series.Succeeded(logger);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "LogErrMsg\tanders (seit der letzten Meldung 1-mal wiederholt)"}));
    series.Failed(logger, "anders");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"LogErrMsg\tanders"}));
}

TEST_F(ControlScriptTest, PathWithoutFolderIsAFailureOfCreation)
{
    TRubyScript script("index.rb");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].text, "Der Pfad des Skripts enthält kein Verzeichnis: index.rb");
    EXPECT_EQ(EvalText("$base_dir.inspect"), "nil");
}

TEST_F(ControlScriptTest, NamesNeverRunAsCode)
{
    const std::string dir = MakeTempFolder("x\"; $pwned = 1; \"#{$pwned = 2}");
    std::ofstream(dir + "/index.rb")
        << "class ControlScript\n def event_handler(id, name) = $event = name\nend\n";
    TControlScript script(dir + "/index.rb", "ControlScript");
    EXPECT_TRUE(Boxes().shown.empty());
    EXPECT_EQ(EvalText("$base_dir"), dir + "/");
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");

    const std::string name = "\"); $pwned = 3; (\"#{$pwned = 4}";
    script.EventHandler(1, name);
    EXPECT_EQ(EvalText("$event"), name);
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");

    TControlScript injected(dir + "/index.rb", "ControlScript; $pwned = 5; ControlScript");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].text,
              "Ungültiger Klassenname des Skripts: ControlScript; $pwned = 5; ControlScript");
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");
}

TEST_F(ControlScriptTest, PluginManagerThroughEval)
{
    const std::string dir = MakeTempFolder("Daten/Plugins");
    std::ofstream(dir + "/PluginManager.rb")
        << "class PluginManager\n def register_plugins = @n = 2\n def count = @n\nend\n";
    TRubyScript script(dir + "/PluginManager.rb");
    script.Eval("$mgr = PluginManager.new");
    script.Eval("$mgr.register_plugins");
    EXPECT_EQ(FixToInt(script.Eval("$mgr.count")), 2);
    EXPECT_THROW(script.Eval("$mgr.create_summary('xxx', 'xxx')"), TOstivError);
}

} // namespace
} // namespace ostiv::test
