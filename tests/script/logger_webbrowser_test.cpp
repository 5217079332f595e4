// The script classes Logger and WebBrowser.

#include "script/html_pane.h"
#include "script/ruby_logger.h"
#include "script/ruby_webbrowser.h"
#include "tests/script/script_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ostiv::test {
namespace {

struct TLogCase
{
    const char* method;
    const char* level;
};

TEST(LoggerClass, WritesTheTextAtItsLevelAndReturnsIt)
{
    // Collects log lines as "level\ttext" while alive. Take hands them over and empties the
    // record, as the empty check after each round relies on.
    TLogCapture log;
    DefineRubyLoggerClass();
    // Defining the class logs one line of its own.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"LogCharMsg\tDefineRubyLoggerClass"});
    const TLogCase cases[] = {
        {"log_string", "LogCharMsg"}, {"log_warning", "LogWarnMsg"}, {"log_error", "LogErrMsg"}};
    for (const TLogCase& c : cases) {
        const std::string call = std::string("Logger.") + c.method;
        // Each method returns the text it logged.
        EXPECT_EQ(EvalText(call + "('Grüße aus dem Skript')"), "Grüße aus dem Skript");
        // An object with to_str is converted, and the method returns a String, not the object.
        EXPECT_EQ(EvalText("s = Object.new; def s.to_str = 'umgewandelt'; " + call + "(s).class"),
                  "String");
        EXPECT_EQ(log.Take(),
                  (std::vector<std::string>{std::string(c.level) + "\tGrüße aus dem Skript",
                                            std::string(c.level) + "\tumgewandelt"}));
        // Symbols, Integers and a wrong argument count are refused before anything is logged.
        EXPECT_EQ(EvalError(call + "(:wort)"),
                  "Fehler 6: no implicit conversion of Symbol into String");
        EXPECT_EQ(EvalError(call + "(5)"),
                  "Fehler 6: no implicit conversion of Integer into String");
        EXPECT_EQ(EvalError(call + "('a', 'b')"),
                  "Fehler 6: wrong number of arguments (given 2, expected 1)");
        EXPECT_TRUE(log.Take().empty());
    }
}

// Each test gets its own folder as TMP, so the HTML files land there and not in a shared place.
class WebBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Boxes().shown.clear();
        tmp = MakeTempFolder("web");
        ::setenv("TMP", tmp.c_str(), 1);
        RubyEval("$pwned = nil");
    }
    // Unsets TMP rather than restoring any value it had before the test.
    void TearDown() override { ::unsetenv("TMP"); }
    // Derives the expected HTML file from the object id of the Ruby object held in the given
    // global.
    std::string FileOf(const std::string& global)
    {
        return WebBrowserHtmlFile(EvalInt(global + ".object_id"));
    }
    std::string tmp;
    TLogCapture log;
    // Records each navigation, so tests can check what the pane was asked to show.
    TFakeHtmlPane pane;
};

TEST_F(WebBrowserTest, CreateBindsAPaneToANamedGlobal)
{
    // Binds the pane to the global $top_browser and logs the call with the name.
    TScriptBinding binding = CreateWebBrowser("top_browser", pane);
    EXPECT_TRUE(binding.Bound());
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"LogCharMsg\tWebBrowser.CreateWebBrowser(\"top_browser\")"});
    EXPECT_EQ(EvalText("$top_browser.class"), "WebBrowser");
    // go returns the receiver itself and passes the URL unchanged to the pane.
    EXPECT_EQ(EvalText("$top_browser.go('http://127.0.0.1:8/seite.html').equal?($top_browser)"),
              "true");
    EXPECT_EQ(pane.navigations, std::vector<std::string>{"http://127.0.0.1:8/seite.html"});
    EXPECT_EQ(log.Take(), std::vector<std::string>{
                              "LogCharMsg\tWebBrowser.go(\"http://127.0.0.1:8/seite.html\")"});
    EXPECT_TRUE(Boxes().shown.empty());
}

TEST_F(WebBrowserTest, HtmlGoesToTheObjectsOwnFile)
{
    TFakeHtmlPane other;
    TScriptBinding a = CreateWebBrowser("summary_browser", pane);
    TScriptBinding b = CreateWebBrowser("info_browser", other);
    // Drops the lines logged while the browsers were being created.
    log.Take();
    EXPECT_EQ(
        EvalText("$summary_browser.load_html_string('<p>Müller</p>').equal?($summary_browser)"),
        "true");
    const std::string fileA = FileOf("$summary_browser");
    // The name is TMP, "/ostiv_auswertung", the object id and ".html". The HTML is written with
    // "\r\n" appended.
    EXPECT_EQ(fileA, tmp + "/ostiv_auswertung" +
                         std::to_string(EvalInt("$summary_browser.object_id")) + ".html");
    EXPECT_EQ(ReadFile(fileA), "<p>Müller</p>\r\n");
    EXPECT_EQ(pane.navigations, std::vector<std::string>{"file://" + fileA});
    EXPECT_EQ(log.Take(), std::vector<std::string>{"LogCharMsg\tWebBrowser.load_html_string"});

    // Empty HTML is still written, as "\r\n", and shown again under the same file URL.
    RubyEval("$summary_browser.load_html_string('')");
    EXPECT_EQ(ReadFile(fileA), "\r\n");
    EXPECT_EQ(pane.navigations.size(), 2u);
    EXPECT_EQ(pane.navigations[1], pane.navigations[0]);

    RubyEval("$info_browser.load_html_string('<p>zwei</p>')");
    const std::string fileB = FileOf("$info_browser");
    EXPECT_NE(fileA, fileB);
    EXPECT_EQ(ReadFile(fileB), "<p>zwei</p>\r\n");
    // Writing the second browser's file left the first one's unchanged.
    EXPECT_EQ(ReadFile(fileA), "\r\n");
    EXPECT_TRUE(Boxes().shown.empty());
}

TEST_F(WebBrowserTest, ALinkPlacedUnderTheFileNameIsNotFollowed)
{
    TScriptBinding binding = CreateWebBrowser("side_browser", pane);
    const std::string victim = tmp + "/fremd.txt";
    std::ofstream(victim) << "bleibt";
    // A symbolic link now stands where the HTML file will go.
    std::filesystem::create_symlink(victim, FileOf("$side_browser"));
    RubyEval("$side_browser.load_html_string('neu')");
    EXPECT_EQ(ReadFile(victim), "bleibt");
    // The link is replaced by a regular file holding the new text, and its target keeps its
    // content.
    EXPECT_EQ(ReadFile(FileOf("$side_browser")), "neu\r\n");
    EXPECT_FALSE(std::filesystem::is_symlink(FileOf("$side_browser")));
}

// The pane shows only a file this call wrote: never an older one, never someone else's.
TEST_F(WebBrowserTest, UnwritableFileIsShownAndThePaneKeepsItsPage)
{
    TScriptBinding binding = CreateWebBrowser("summary_browser", pane);
    ::setenv("TMP", (tmp + "/gibt_es_nicht").c_str(), 1);
    // Writing into a missing folder shows an error box and still returns the receiver.
    EXPECT_EQ(EvalText("$summary_browser.load_html_string('x').class"), "WebBrowser");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].kind, "error");
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    // rfind at position 0 tests that the shown text begins with the file path.
    EXPECT_EQ(
        Boxes().shown[0].text.rfind("Die Datei \"" + tmp + "/gibt_es_nicht/ostiv_auswertung", 0),
        0u)
        << Boxes().shown[0].text;
    EXPECT_TRUE(pane.navigations.empty());

    // Something under the file's name that cannot be replaced (here a folder with content,
    // which not even root can unlink): not shown either.
    ::setenv("TMP", tmp.c_str(), 1);
    const std::string file = FileOf("$summary_browser");
    // A non-empty folder now occupies the file's name.
    std::filesystem::create_directories(file + "/fremd");
    EXPECT_EQ(EvalText("$summary_browser.load_html_string('y').class"), "WebBrowser");
    // A second error box for that call, and still no navigation.
    EXPECT_EQ(Boxes().shown.size(), 2u);
    EXPECT_TRUE(pane.navigations.empty());
}

struct TFailureCase
{
    const char* name;
    const char* setup; // Ruby text run before the call
    const char* call;
    // The expected end of the last log line, after "LogErrMsg\t".
    const char* logged;
    const char* shown;
};

class WebBrowserFailures : public WebBrowserTest, public ::testing::WithParamInterface<TFailureCase>
{
};

// None of these ends the script: the box is shown, the line logged, self returned.
TEST_P(WebBrowserFailures, AreShownAndTheScriptGoesOn)
{
    const TFailureCase& c = GetParam();
    TScriptBinding binding = CreateWebBrowser("summary_browser", pane);
    RubyEval(c.setup);
    log.Take();
    // "&& :weiter" gives weiter only when the call returned the receiver itself.
    EXPECT_EQ(EvalText(std::string("$b.") + c.call + ".equal?($b) && :weiter"), "weiter");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].caption, "Fehler");
    EXPECT_EQ(Boxes().shown[0].text, c.shown);
    const std::vector<std::string> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("LogErrMsg\t") + c.logged);
    EXPECT_TRUE(pane.navigations.empty());
}

constexpr const char* kNoPane = "Das WebBrowser-Objekt ist mit keinem Anzeigebereich verbunden.";

// Covers a WebBrowser made with new and never bound, a @browser handle replaced by 5, and
// arguments that are not text.
INSTANTIATE_TEST_SUITE_P(
    Script, WebBrowserFailures,
    ::testing::Values(
        TFailureCase{"go_without_pane", "$b = WebBrowser.new", "go('http://127.0.0.1/')",
                     "go: \"Das WebBrowser-Objekt ist mit keinem Anzeigebereich verbunden.",
                     kNoPane},
        TFailureCase{
            "html_without_pane", "$b = WebBrowser.new", "load_html_string('<p/>')",
            "load_html_string: \"Das WebBrowser-Objekt ist mit keinem Anzeigebereich verbunden.",
            kNoPane},
        TFailureCase{"handle_replaced",
                     "$b = $summary_browser; $b.instance_variable_set(:@browser, 5)", "go('x')",
                     "go: \"Das WebBrowser-Objekt ist mit keinem Anzeigebereich verbunden.",
                     kNoPane},
        TFailureCase{"url_not_text", "$b = $summary_browser", "go(nil)",
                     "go: \"no implicit conversion of nil into String",
                     "no implicit conversion of nil into String"},
        TFailureCase{"html_not_text", "$b = $summary_browser", "load_html_string(5)",
                     "load_html_string: \"no implicit conversion of Integer into String",
                     "no implicit conversion of Integer into String"}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(WebBrowserTest, AnObjectWhosePaneIsGoneAnswersLikeOneWithout)
{
    {
        // The binding ends with this block, while $kept still holds the Ruby object.
        TScriptBinding binding = CreateWebBrowser("summary_browser", pane);
        RubyEval("$kept = $summary_browser");
    }
    RubyEval("$kept.go('x')");
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].text, kNoPane);
    EXPECT_TRUE(pane.navigations.empty());
    // Drops the global so the object does not reach later tests.
    RubyEval("$kept = nil");
}

TEST_F(WebBrowserTest, NamesThatAreNotIdentifiersAreRefused)
{
    // Code, a newline, an empty name, a sigil and a leading digit are all refused.
    for (const char* name : {"x = 1; $pwned", "a\nb", "", "$top", "1abc"}) {
        Boxes().shown.clear();
        log.Take();
        TScriptBinding binding = CreateWebBrowser(name, pane);
        EXPECT_FALSE(binding.Bound());
        ASSERT_EQ(Boxes().shown.size(), 1u);
        EXPECT_EQ(Boxes().shown[0].text,
                  std::string("Ungültiger Name für ein Browserfenster: ") + name);
        const auto lines = log.Take();
        // Two lines per refused name; the second is the error.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(
            lines[1],
            std::string("LogErrMsg\tCreateWebBrowser: \"Ungültiger Name für ein Browserfenster: ") +
                name);
    }
    // None of the refused names was run as code.
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");
}

TEST_F(WebBrowserTest, ScriptThatBreaksTheClassMakesCreationFail)
{
    // Overrides new so that it raises. The next call must report a failure rather than bind.
    RubyEval("class WebBrowser; def self.new = raise('kaputt'); end");
    TScriptBinding binding = CreateWebBrowser("summary_browser", pane);
    // Restores the normal new before checking, so that later tests can create browsers.
    RubyEval("class WebBrowser; class << self; remove_method :new; end; end");
    EXPECT_FALSE(binding.Bound());
    ASSERT_EQ(Boxes().shown.size(), 1u);
    EXPECT_EQ(Boxes().shown[0].text, "Fehler 6: kaputt");
    EXPECT_EQ(log.Take().back(), "LogErrMsg\tCreateWebBrowser: \"Fehler 6: kaputt");
}

TEST(TempFolder, TmpOrAPrivateFolderOfTheProcess)
{
    // Scripts see the same folder as the program.
    EXPECT_EQ(EvalText("ENV['TMP']"), TempDirectory());
    const std::string base = MakeTempFolder("tmpdir");

    ::setenv("TMP", "/eins", 1);
    // TMP is used as given, without checking that it exists.
    EXPECT_EQ(TempDirectory(), "/eins");
    EXPECT_EQ(WebBrowserHtmlFile(16), "/eins/ostiv_auswertung16.html");

    // Without TMP: a folder of its own, closed to others, named unguessably, and TMP names it
    // from then on, also for scripts. One per process.
    namespace fs = std::filesystem;
    ::unsetenv("TMP");
    // Without TMP, a folder is created with owner-only permissions, and TMP then names it for the
    // program and for scripts.
    const std::string first = TempDirectory();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(EvalText("ENV['TMP']"), first);
    EXPECT_EQ(WebBrowserHtmlFile(16), first + "/ostiv_auswertung16.html");
    ::unsetenv("TMP");
    // With TMP unset again, the same folder comes back: one per process.
    EXPECT_EQ(TempDirectory(), first);

    // Opened to others behind our back: no longer trusted, a new one is made, below TMPDIR.
    fs::permissions(first, fs::perms::all);
    ::setenv("TMPDIR", base.c_str(), 1);
    ::unsetenv("TMP");
    // Once the first folder is open to all, a new one is made below TMPDIR, named with "ostiv-"
    // and the process id.
    const std::string next = TempDirectory();
    EXPECT_EQ(next.rfind(base + "/ostiv-" + std::to_string(::getpid()) + "-", 0), 0u) << next;
    EXPECT_EQ(fs::status(next).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(EvalText("ENV['TMP']"), next);
    // Gives the owner access back so that remove_all can delete the folder.
    fs::permissions(first, fs::perms::owner_all);
    fs::remove_all(first);
    ::unsetenv("TMPDIR");
    ::unsetenv("TMP");
}

} // namespace
} // namespace ostiv::test
