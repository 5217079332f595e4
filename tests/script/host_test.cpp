// The interpreter host: evaluation, the ways an evaluation fails, nesting, require, the string
// literal that keeps outside text from becoming code, message_box and the value rules.

#include "script/number_text.h"
#include "script/ruby_binding.h"
#include "store/ostiv_error.h"
#include "tests/script/script_test_support.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// OSTIV_ASAN is 1 when GCC sets its sanitizer macro or Clang's __has_feature reports
// address_sanitizer. Otherwise it is 0, so it is always defined and can be tested in a plain if.
#define OSTIV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTIV_ASAN 1
#endif
#endif
#ifndef OSTIV_ASAN
#define OSTIV_ASAN 0
#endif

namespace ostiv::test {
namespace {

// A class of native methods that fail or evaluate on demand, as the program's classes may.
VALUE ProbeFail(VALUE, VALUE message)
{
    // RubyGuard carries this TOstivError out through Ruby to the caller of RubyEval with its bare
    // text. The native error cases below expect no "Fehler 6: " prefix.
    return RubyGuard([&]() -> VALUE { throw TOstivError(ArgText(message)); });
}

VALUE ProbeIndexError(VALUE)
{
    // This is a standard exception, not a program error type.
    // NativeErrorKeepsItsTypeAndPassesScriptHandlers expects it to leave RubyEval still as
    // std::out_of_range.
    return RubyGuard(
        [&]() -> VALUE { throw std::out_of_range("Listenindex überschreitet das Maximum (3)"); });
}

VALUE ProbeRefuse(VALUE, VALUE message)
{
    // TScriptError names a Ruby exception class, so this failure becomes an ArgumentError that the
    // script itself can rescue, unlike ProbeFail's.
    return RubyGuard([&]() -> VALUE { throw TScriptError(rb_eArgError, ArgText(message)); });
}

VALUE ProbeEval(VALUE, VALUE text)
{
    // Starts an evaluation from inside a native method. The tests stack these calls so that errors
    // cross several RubyGuard levels.
    return RubyGuard([&] { return RubyEval(ArgText(text)); });
}

VALUE ProbeInt(VALUE, VALUE v)
{
    // ArgInt truncates floats (2.9 gives 2). It refuses strings, nil and values beyond int, as
    // ArgumentConversions shows.
    return RubyGuard([&] { return IntToFix(ArgInt(v)); });
}

VALUE ProbeFloat(VALUE, VALUE v)
{
    // ArgDouble accepts Integer and Rational (1r/4 gives 0.25) and refuses strings.
    return RubyGuard([&] { return FloatValue(ArgDouble(v)); });
}

VALUE ProbeFlag(VALUE, VALUE v)
{
    // Only true gives Qtrue. false, nil, 1, 'true' and :true all come back false.
    return RubyGuard([&] { return ArgFlag(v) ? Qtrue : Qfalse; });
}

class HostTest : public ::testing::Test
{
protected:
    // Defines Probe once per suite. Later tests add methods to this same class by looking it up
    // with rb_const_get, so they rely on it existing.
    static void SetUpTestSuite()
    {
        const VALUE c = rb_define_class("Probe", rb_cObject);
        rb_define_singleton_method(c, "fail", ProbeFail, 1);
        rb_define_singleton_method(c, "index_error", ProbeIndexError, 0);
        rb_define_singleton_method(c, "refuse", ProbeRefuse, 1);
        rb_define_singleton_method(c, "eval", ProbeEval, 1);
        rb_define_singleton_method(c, "int", ProbeInt, 1);
        rb_define_singleton_method(c, "float", ProbeFloat, 1);
        rb_define_singleton_method(c, "flag", ProbeFlag, 1);
    }
    // Each test starts with an empty record of shown boxes, so size checks count only that test's
    // boxes.
    void SetUp() override { Boxes().shown.clear(); }
};

// Checks top-level evaluation. 'Grüße' has five characters but seven UTF-8 bytes, so the length of
// 5 shows that strings are counted in characters and keep their UTF-8 encoding.
TEST_F(HostTest, EvaluatesAtTopLevelAndKeepsTextUtf8)
{
    EXPECT_EQ(EvalInt("1 + 2"), 3);
    EXPECT_EQ(EvalText("self"), "main");
    EXPECT_EQ(EvalText("'Grüße'.encoding"), "UTF-8");
    EXPECT_EQ(EvalInt("'Grüße'.length"), 5);
    // The collector runs: nothing in the host switches it off.
    EXPECT_EQ(EvalText("GC.enable; GC.disable"), "false");
    // The GC.disable above left the collector off; this turns it back on for the tests that
    // follow.
    RubyEval("GC.enable");
}

// One row of the parametrised error table. name becomes the suffix of the generated test's name.
struct TErrorCase
{
    const char* name;
    const char* text;
    const char* expected; // the whole message, or its start when it ends in '*'
};

class ScriptErrors : public HostTest, public ::testing::WithParamInterface<TErrorCase>
{
};

TEST_P(ScriptErrors, BecomeProgramErrorsAndLeaveTheInterpreterUsable)
{
    // Set before the failure and read after it, to show that a failed evaluation leaves globals as
    // they were.
    RubyEval("$kept = 'vorher'");
    const TErrorCase& c = GetParam();
    const std::string message = EvalError(c.text);
    const std::string expected = c.expected;
    // A trailing '*' makes the row a prefix match. For "Fehler 6: eval:1: syntax error*" only the
    // first 30 characters are compared.
    if (expected.back() == '*')
        EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1))
            << message;
    else
        EXPECT_EQ(message, expected);
    // The interpreter must still evaluate normally after any of the failures.
    EXPECT_EQ(EvalInt("1"), 1);
    EXPECT_EQ(EvalText("$kept"), "vorher");
}

// Script-side errors, including exit and an uncaught throw, arrive as "Fehler 6: " plus Ruby's
// message. A native TOstivError keeps its bare text even through two nested Probe.eval levels. A
// script error raised in a nested evaluation gets the prefix only once.
INSTANTIATE_TEST_SUITE_P(
    Host, ScriptErrors,
    ::testing::Values(
        TErrorCase{"syntax", "1 +", "Fehler 6: eval:1: syntax error*"},
        TErrorCase{"raise", "raise 'kaputt'", "Fehler 6: kaputt"},
        TErrorCase{"raise_class", "raise ArgumentError, 'falsch'", "Fehler 6: falsch"},
        TErrorCase{"type", "Logger.log_warning(:wort)",
                   "Fehler 6: no implicit conversion of Symbol into String"},
        TErrorCase{"float_type", "Probe.float('a')",
                   "Fehler 6: no implicit conversion to float from string"},
        TErrorCase{"argument_count", "message_box('nur Text')",
                   "Fehler 6: wrong number of arguments (given 1, expected 3)"},
        TErrorCase{"nil_method", "nil.program_start",
                   "Fehler 6: undefined method `program_start' for nil:NilClass"},
        TErrorCase{"uncaught_throw", "throw :weg", "Fehler 6: uncaught throw :weg"},
        TErrorCase{"exit", "exit 3", "Fehler 6: exit"},
        TErrorCase{"script_refusal", "Probe.refuse('Wert abgelehnt')", "Fehler 6: Wert abgelehnt"},
        TErrorCase{"native", "Probe.fail('Datei fehlt')", "Datei fehlt"},
        TErrorCase{"native_nested", "Probe.eval(\"Probe.eval('Probe.fail(%q(tief))')\")", "tief"},
        TErrorCase{"nested_script_error", "Probe.eval('raise %q(innen)')", "Fehler 6: innen"}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(HostTest, NativeErrorKeepsItsTypeAndPassesScriptHandlers)
{
    // The standard exception crosses Ruby and arrives with its C++ type intact.
    EXPECT_THROW(RubyEval("Probe.index_error"), std::out_of_range);
    RubyEval("$ensured = false");
    try {
        RubyEval(
            "begin; Probe.fail('durch'); rescue => e; $rescued = e; ensure; $ensured = true; end");
        // Reached only if the script's rescue took the program error.
        FAIL() << "the program error was swallowed";
    } catch (const TOstivError& e) {
        EXPECT_STREQ(e.what(), "durch");
    }
    // The rescue body never ran, so $rescued is still nil, yet the ensure clause did run.
    EXPECT_EQ(EvalText("$rescued.inspect"), "nil");
    EXPECT_EQ(EvalText("$ensured"), "true");
}

// No handler of the script may stop a program error, however wide; ensure clauses still run,
// also in methods between the failing call and the top.
TEST_F(HostTest, NoRescueClauseCatchesAProgramError)
{
    // Each handler tries a different way to stop the error: rescuing Exception or Object, a class
    // list with else, a rescue in an outer method, catch blocks, retry, loop, and a nested
    // evaluation.
    const char* handlers[] = {
        "begin; Probe.fail('durch'); rescue Exception => e; $rescued = e; end",
        "begin; Probe.fail('durch'); rescue Object => e; $rescued = e; end",
        "begin; Probe.fail('durch'); rescue ScriptError, StandardError, Exception; $rescued = 1; "
        "else; $rescued = 2; end",
        "def inner = Probe.fail('durch')\n"
        "def outer; inner; rescue Exception; $rescued = 3; ensure; $ensured = true; end\nouter",
        "catch { Probe.fail('durch') }; $rescued = 4",
        "catch(Object.new) { Probe.fail('durch') }; $rescued = 5",
        "[1].each { begin; Probe.fail('durch'); rescue Exception; $rescued = 6; retry; end }",
        "loop { begin; Probe.fail('durch'); rescue Exception; $rescued = 7; end; break }",
        "Probe.eval(\"begin; Probe.fail('durch'); rescue Exception; $rescued = 8; end\")",
    };
    for (const char* handler : handlers) {
        // Reset for each handler, so that a value left by one handler cannot hide the result of
        // the next.
        RubyEval("$rescued = nil; $ensured = false");
        try {
            RubyEval(handler);
            // ADD_FAILURE rather than FAIL, so the remaining handlers are still tried.
            ADD_FAILURE() << "the program error was swallowed by: " << handler;
        } catch (const TOstivError& e) {
            EXPECT_STREQ(e.what(), "durch") << handler;
        }
        EXPECT_EQ(EvalText("$rescued.inspect"), "nil") << handler;
    }
    RubyEval("$ensured = false");
    // The error passes through f's ensure clause, which still runs; its message keeps no prefix.
    EXPECT_EQ(EvalError("def f; Probe.fail('x'); ensure; $ensured = true; end\nf"), "x");
    EXPECT_EQ(EvalText("$ensured"), "true");
    EXPECT_EQ(EvalInt("1"), 1);
}

// Without an evaluation waiting on the same fiber, there is nothing to throw to: the error then
// travels as an ordinary exception, which the script's own thread or fiber reports.
TEST_F(HostTest, ProgramErrorInAScriptThreadOrFiberIsAnOrdinaryError)
{
    // Ruby's threads and fibers switch stacks behind the address sanitizer's back, which then
    // reports false errors in later tests.
    if (OSTIV_ASAN)
        GTEST_SKIP() << "Ruby threads and fibers under the address sanitizer";
    // In a Ruby thread the native error surfaces as a RuntimeError with the same message. join
    // re-raises it in the evaluating thread, where the rescue catches it. report_on_exception =
    // false keeps the thread from printing it.
    EXPECT_EQ(EvalText("begin; Thread.new { Thread.current.report_on_exception = false; "
                       "Probe.fail('im Faden') }.join; rescue => e; "
                       "e.class.name + ': ' + e.message; end"),
              "RuntimeError: im Faden");
    // In a fiber, resume raises the error into the surrounding code, where an ordinary rescue
    // takes it.
    EXPECT_EQ(EvalText("begin; Fiber.new { Probe.fail('in der Faser') }.resume; rescue => e; "
                       "e.message; end"),
              "in der Faser");
}

TEST_F(HostTest, ScriptRefusalCanBeRescuedByTheScript)
{
    // Unlike Probe.fail, a TScriptError is an ordinary ArgumentError inside the script.
    EXPECT_EQ(EvalText("begin; Probe.refuse('nein'); rescue ArgumentError => e; e.message; end"),
              "nein");
}

TEST_F(HostTest, NestedEvaluationSeesAndChangesTheSameWorld)
{
    RubyEval("$outer = 20");
    // The nested evaluation reads the outer global: 20 + 22 = 42.
    EXPECT_EQ(EvalInt("Probe.eval('$outer + 22')"), 42);
    // The inner evaluation sets $deep to 7 and returns 7. The outer expression then reads the new
    // $deep: 7 + 7 = 14.
    EXPECT_EQ(EvalInt("Probe.eval(\"Probe.eval('$deep = 7')\") + $deep"), 14);
}

// Every error path must leave the VM balanced; a leak of frames shows after a few thousand.
TEST_F(HostTest, ThousandsOfFailuresLeaveTheInterpreterWhole)
{
    // Each of the 5000 rounds tries three failure paths: a native error, a script error in a
    // nested evaluation, and an argument conversion error.
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(EvalError("Probe.fail('x')"), "x");
        EXPECT_EQ(EvalError("Probe.eval('raise %q(y)')"), "Fehler 6: y");
        EXPECT_EQ(EvalError("Probe.int(nil)"),
                  "Fehler 6: no implicit conversion from nil to integer");
        // Stops at the first failing round, so that one fault does not repeat thousands of times.
        if (HasFailure())
            break;
    }
    // A recursion 5000 deep must still fit after 15000 failures. Frames left behind by those
    // failures would show here.
    EXPECT_EQ(EvalInt("def depth(n) = n == 0 ? 0 : 1 + depth(n - 1)\ndepth(5000)"), 5000);
}

// A program error on its way through Ruby owns the C++ exception; once RubyEval has rethrown
// it and the caller has handled it, nothing of it may remain.
struct TCountedError : std::runtime_error
{
    // Counts living objects. Both constructors add one and the destructor removes one, so 0 means
    // every copy was destroyed.
    static inline int live = 0;
    TCountedError() : std::runtime_error("gezählt") { ++live; }
    TCountedError(const TCountedError& other) : std::runtime_error(other) { ++live; }
    ~TCountedError() override { --live; }
};

VALUE ProbeCounted(VALUE)
{
    return RubyGuard([&]() -> VALUE { throw TCountedError(); });
}

TEST_F(HostTest, CarriedErrorsAreFreedOnceHandled)
{
    // Added to the Probe class defined in SetUpTestSuite.
    rb_define_singleton_method(rb_const_get(rb_cObject, rb_intern("Probe")), "counted",
                               ProbeCounted, 0);
    for (int i = 0; i < 2000; ++i) {
        try {
            // The error passes an ensure clause and a nested evaluation before this catch takes it
            // as its own C++ type.
            RubyEval("Probe.eval('begin; Probe.counted; ensure; 1; end')");
            ADD_FAILURE() << "no error";
            // Without an error the loop stops at once, instead of reporting 2000 failures.
            break;
        } catch (const TCountedError&) {
        }
    }
    EXPECT_EQ(TCountedError::live, 0);
}

// An interruption that is no native method's failure uses the same way out.
VALUE ProbeInterrupt(VALUE)
{
    // Leaves through RaiseProgramError directly, without RubyGuard, so this method has no return
    // statement.
    RaiseProgramError("Zeit abgelaufen");
}

TEST_F(HostTest, RaiseProgramErrorFromNativeCode)
{
    rb_define_singleton_method(rb_const_get(rb_cObject, rb_intern("Probe")), "interrupt",
                               ProbeInterrupt, 0);
    RubyEval("$ensured = false");
    // rescue Exception does not stop it, the ensure clause runs, and the message arrives without
    // the "Fehler 6: " prefix.
    EXPECT_EQ(
        EvalError("begin; Probe.interrupt; rescue Exception; 0; ensure; $ensured = true; end"),
        "Zeit abgelaufen");
    EXPECT_EQ(EvalText("$ensured"), "true");
}

TEST_F(HostTest, OtherThreadsAreRefused)
{
    std::string message;
    // An evaluation from a second OS thread is refused with a message instead of running. The main
    // thread can evaluate again afterwards.
    std::thread([&] { message = EvalError("1"); }).join();
    EXPECT_EQ(message, "Ruby-Auswertung außerhalb des Programm-Threads ist nicht erlaubt.");
    EXPECT_EQ(EvalInt("1"), 1);
}

TEST_F(HostTest, ArgumentConversions)
{
    EXPECT_EQ(EvalInt("Probe.int(-5)"), -5);
    // IntToFix and FixToInt round-trip a negative value, and FixToInt also reads a value that the
    // script produced.
    EXPECT_EQ(FixToInt(IntToFix(-5)), -5);
    EXPECT_EQ(FixToInt(RubyEval("-5")), -5);
    EXPECT_EQ(EvalInt("Probe.int(2.9)"), 2);
    EXPECT_EQ(EvalError("Probe.int('3')"),
              "Fehler 6: no implicit conversion of String into Integer");
    // 2**40 = 1099511627776 exceeds the range of int, so the conversion is refused rather than
    // cut.
    EXPECT_EQ(EvalError("Probe.int(2**40)"),
              "Fehler 6: integer 1099511627776 too big to convert to `int'");
    EXPECT_EQ(EvalText("Probe.float(3)"), "3.0");
    EXPECT_EQ(EvalText("Probe.float(1r/4)"), "0.25");
    // Only the value true counts; truthy values such as 1 and text that reads "true" do not.
    for (const char* notTrue : {"false", "nil", "1", "'true'", ":true"})
        EXPECT_EQ(EvalText(std::string("Probe.flag(") + notTrue + ")"), "false") << notTrue;
    EXPECT_EQ(EvalText("Probe.flag(true)"), "true");
}

TEST_F(HostTest, StringLiteralCarriesAnyTextAsData)
{
    RubyEval("$pwned = nil");
    // Cases include a text that tries to close the literal and run code, #{} and #$ interpolation,
    // control characters, an embedded null byte (built with an explicit length of 9), bytes
    // outside UTF-8, and backticks.
    const std::string texts[] = {
        "",
        "C:/Programme/X/Daten/programs/FreieMessung/",
        "ein \"Name\"",
        "\\",
        "a\\\"; $pwned = 1; \"",
        "#{$pwned = 2}",
        "#$pwned #@x #",
        "Zeile 1\nZeile 2\r\tEnde",
        std::string("null\0byte", 9),
        "Müller_Jürgen_01.02.1950",
        "\xff\xfe kein UTF-8",
        "`touch /tmp/ostiv_pwned`",
    };
    for (const std::string& text : texts) {
        const std::string literal = RubyStringLiteral(text);
        const VALUE v = RubyEval(literal);
        // The check compares the exact bytes and the exact length, so null bytes and non-UTF-8
        // bytes must survive unchanged.
        ASSERT_TRUE(RB_TYPE_P(v, T_STRING)) << literal;
        EXPECT_EQ(std::string(RSTRING_PTR(v), static_cast<size_t>(RSTRING_LEN(v))), text)
            << literal;
    }
    // None of the code-like texts ran: $pwned is still nil and the backtick command created no
    // file.
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");
    EXPECT_FALSE(std::filesystem::exists("/tmp/ostiv_pwned"));
}

TEST_F(HostTest, NamesForCode)
{
    EXPECT_TRUE(IsRubyIdentifier("top_browser"));
    EXPECT_TRUE(IsRubyIdentifier("_x9"));
    // Refused names: empty, a leading digit, spaces or punctuation, a sigil, a non-ASCII letter,
    // and a trailing newline.
    for (const char* bad : {"", "9a", "a b", "a;b", "a=1", "$a", "ä", "a\n"})
        EXPECT_FALSE(IsRubyIdentifier(bad)) << bad;
    EXPECT_TRUE(IsRubyConstantPath("ControlScript"));
    EXPECT_TRUE(IsRubyConstantPath("Plugins::Manager"));
    // A constant path is capitalised segments joined by ::. Refused: a lower-case start, a leading
    // or trailing ::, a single colon, and any other punctuation.
    for (const char* bad : {"", "controlScript", "A::", "::A", "A;B", "A.new", "A:B"})
        EXPECT_FALSE(IsRubyConstantPath(bad)) << bad;
}

TEST_F(HostTest, RequireByBareNameFromTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    // The fixture folder is current only while the require runs. The next line restores the old
    // folder, so later tests see it again.
    std::filesystem::current_path(FixturePath("require"));
    EXPECT_EQ(EvalText("require 'bare_name_fixture'"), "true");
    std::filesystem::current_path(previous);
    // The constant defined by the required file stays after the folder changes back.
    EXPECT_EQ(EvalText("BareNameFixture.answer"), "42");
}

TEST_F(HostTest, LoadPathHoldsTheProgramFolder)
{
    // Extensions that ship beside the program (the sound extension) load by bare name.
    const std::string folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // The path goes in through RubyStringLiteral, so any quote or # in it stays data.
    EXPECT_EQ(EvalText("$:.include?(" + RubyStringLiteral(folder) + ")"), "true");
    EXPECT_EQ(EvalText("$:.include?('.')"), "true");
}

TEST_F(HostTest, RequireTakesAnyPathAsData)
{
    // The folder name holds quotes and an interpolation, so a require that built code from the
    // path would set $pwned.
    const std::string dir = MakeTempFolder("require \"#{$pwned = 3}\" x");
    const std::string file = dir + "/quoted_fixture.rb";
    std::ofstream(file) << "$quoted_loaded = true\n";
    RubyEval("$pwned = nil");
    RubyRequire(file);
    EXPECT_EQ(EvalText("$quoted_loaded"), "true");
    EXPECT_EQ(EvalText("$pwned.inspect"), "nil");
    // Compares 44 characters: the 35-character prefix plus the first nine characters of the
    // folder.
    EXPECT_EQ(EvalError("require " + RubyStringLiteral(dir + "/fehlt")).substr(0, 44),
              "Fehler 6: cannot load such file -- " + dir.substr(0, 9));
    // RubyRequire reports a missing file as a TOstivError carrying the full path. If nothing is
    // thrown, the lambda returns an empty string, and the check below fails.
    const std::string message = [&] {
        try {
            RubyRequire(dir + "/fehlt");
        } catch (const TOstivError& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    EXPECT_EQ(message, "Fehler 6: cannot load such file -- " + dir + "/fehlt");
}

struct TBoxCase
{
    const char* type; // Ruby text
    const char* kind;
};

TEST_F(HostTest, MessageBoxShowsInformationUnlessError)
{
    // Only the exact text 'error' gives an error box. nil, other words and 'Error' all show
    // information.
    const TBoxCase cases[] = {{"nil", "information"},
                              {"'info'", "information"},
                              {"'error'", "error"},
                              {"'warnung'", "information"},
                              {"'Error'", "information"}};
    for (const TBoxCase& c : cases) {
        Boxes().shown.clear();
        EXPECT_EQ(EvalText(std::string("message_box('Text ä', 'Titel', ") + c.type + ").inspect"),
                  "nil");
        ASSERT_EQ(Boxes().shown.size(), 1u) << c.type;
        EXPECT_EQ(Boxes().shown[0].kind, c.kind) << c.type;
        EXPECT_EQ(Boxes().shown[0].caption, "Titel");
        EXPECT_EQ(Boxes().shown[0].text, "Text ä");
    }
    Boxes().shown.clear();
    // A text that is not a String is refused before any box is shown.
    EXPECT_EQ(EvalError("message_box(1, 'Titel', nil)"),
              "Fehler 6: no implicit conversion of Integer into String");
    EXPECT_TRUE(Boxes().shown.empty());
}

TEST(StderrMessageBox, WritesOneLineAndAnswersByDefault)
{
    // Writes "caption: text" per call and turns a newline inside the text into a space, as the
    // expected output shows. Question answers false without asking.
    TStderrMessageBox box;
    ::testing::internal::CaptureStderr();
    box.Information("Hinweis", "zwei\nZeilen");
    box.Error("Fehler", "kaputt");
    const bool yes = box.Question("Frage", "Wirklich?");
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Hinweis: zwei Zeilen\nFehler: kaputt\nFrage: Wirklich?\n");
    EXPECT_FALSE(yes);
}

TEST_F(HostTest, RootKeepsAValueThroughCollections)
{
    // The root is the only reference to the new object while collections run.
    auto root = std::make_unique<TRubyRoot>(
        RubyEval("Object.new.tap { |o| o.instance_variable_set(:@v, 'bleibt') }"));
    // A full-mark collection with immediate sweep, then another, to give the collector every
    // chance to free an unrooted object.
    RubyEval("GC.start(full_mark: true, immediate_sweep: true); GC.start");
    // Hands the value back to Ruby through a global, to show it is still a usable object.
    rb_gv_set("$rooted", root->Get());
    EXPECT_EQ(EvalText("$rooted.instance_variable_get(:@v)"), "bleibt");
    RubyEval("$rooted = nil");
}

struct TNumberCase
{
    double value;
    char separator;
    const char* text;
};

// Fifteen significant digits in the shortest form. Plain notation is used down to 0.0001, and an
// exponent from 1e-5 down and from 1e15 up. 1/3 gives fifteen 3s, 2/3 rounds its last digit to 7,
// and 0.1 + 0.2 prints as 0.3. 123456789012345 still fits in fifteen digits.
TEST(NumberText, ShortestGeneralFormWithFifteenDigits)
{
    const TNumberCase cases[] = {
        {0.5, '.', "0.5"},
        {0.25, ',', "0,25"},
        {0, '.', "0"},
        {-2.5, ',', "-2,5"},
        {1.0 / 3.0, '.', "0.333333333333333"},
        {2.0 / 3.0, '.', "0.666666666666667"},
        {100, '.', "100"},
        {0.0001, '.', "0.0001"},
        {0.00001, '.', "1E-5"},
        {-1.5e-7, ',', "-1,5E-7"},
        {123456789012345.0, '.', "123456789012345"},
        {1e15, '.', "1E15"},
        {1.25e20, '.', "1.25E20"},
        {0.1 + 0.2, '.', "0.3"},
    };
    for (const TNumberCase& c : cases)
        EXPECT_EQ(FormatGeneral15(c.value, c.separator), c.text) << c.value;
    // NaN and infinities are written in upper-case words, with the sign kept.
    EXPECT_EQ(FormatGeneral15(std::numeric_limits<double>::quiet_NaN(), '.'), "NAN");
    EXPECT_EQ(FormatGeneral15(-std::numeric_limits<double>::infinity(), '.'), "-INF");
}

TEST_F(HostTest, RubyNumbersParseBackToTheSameValue)
{
    // The tolerance is |v| * 1e-14, so 0.0 must come back exactly.
    for (const double v : {0.5, 0.25, -0.125, 1.0 / 3.0, 1e-7, 3e20, 0.0}) {
        const std::string text = RubyNumber(v);
        // Fifteen significant digits: equal within one unit of the fifteenth.
        EXPECT_NEAR(NUM2DBL(RubyEval(text)), v, std::fabs(v) * 1e-14) << text;
    }
    // The text for NaN evaluates to a Float NaN, and the text for -infinity to Ruby's -Infinity.
    EXPECT_EQ(EvalText(RubyNumber(std::numeric_limits<double>::quiet_NaN()) + ".nan?"), "true");
    EXPECT_EQ(EvalText(RubyNumber(-std::numeric_limits<double>::infinity())), "-Infinity");
}

// A numpunct with a decimal comma, so the test does not depend on installed system locales.
struct TGermanPunct : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(HostTest, PaintTextUsesPointsInAGermanLocale)
{
    // Installs a comma decimal point for C++, for Qt and, if the system has the locale, for C.
    // cGerman records whether it did, for the failure message. All three are restored before any
    // check.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new TGermanPunct));
    const QLocale previousQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const bool cGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const std::string text = "$control.paint(" + RubyNumber(0.5) + ", " + RubyNumber(0.25) + ")";
    // Stays plain, without a thousands separator, although the installed numpunct groups by three.
    const std::string big = RubyNumber(1234567.875);
    // FormatGeneral15 takes its separator as an argument, not from any of these locales.
    const std::string display = FormatGeneral15(0.5, ',');
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previousQt);
    std::locale::global(previous);
    EXPECT_EQ(text, "$control.paint(0.5, 0.25)") << "C locale German: " << cGerman;
    EXPECT_EQ(big, "1234567.875");
    EXPECT_EQ(display, "0,5");
}

} // namespace
} // namespace ostiv::test
