// The time limit of control-script hooks: endless Ruby code is interrupted with a program error
// naming the hook; a modal wait the hook opened does not count.

#include "script/control_script.h"
#include "script/hook_watch.h"
#include "script/ruby_binding.h"
#include "store/ostiv_error.h"
#include "tests/script/script_test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace ostiv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 300;

// A stand-in for Dialog.show: a modal wait of `ms` in which the "dialog's" button calls the
// event_handler hook (nested, with a clock of its own).
VALUE FakeModalWait(VALUE, VALUE ms)
{
    return RubyGuard([&] {
        const THookModalWait wait;
        std::this_thread::sleep_for(std::chrono::milliseconds(ArgInt(ms)));
        const THookScope nested("event_handler");
        RubyEval("$control.event_handler(1, \"clicked\")");
        return Qnil;
    });
}

class HookWatchTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rb_define_global_function("fake_modal_wait", FakeModalWait, 1); }
    void SetUp() override
    {
        SetHookTimeLimit(kLimitMs);
        RubyEval("$control = nil; $after = nil; $clicked = nil");
    }
    void TearDown() override { SetHookTimeLimit(0); }

    // Defines ControlScript with the given body and calls one hook through TControlScript.
    std::string RunHook(const std::string& classBody, const std::string& hook,
                        Clock::duration* took = nullptr)
    {
        static int run = 0;
        const std::string dir = MakeTempFolder("hook_watch_" + std::to_string(++run));
        const std::string file = dir + "/index.rb";
        std::ofstream(file) << "class ControlScript\n" << classBody << "\nend\n";
        // A fresh class each time: the file is required once per path.
        RubyEval("Object.send(:remove_const, :ControlScript) if defined?(ControlScript)");
        TControlScript script(file, "ControlScript");
        const auto start = Clock::now();
        std::string error;
        try {
            if (hook == "go")
                script.Go();
            else
                script.TimerFunction();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (took)
            *took = Clock::now() - start;
        return error;
    }
};

TEST_F(HookWatchTest, EndlessHooksAreInterruptedWithTheirName)
{
    struct Case
    {
        const char* hook;
        const char* body;
    } cases[] = {
        {"go", "def go; loop {}; end"},
        {"timer_function", "def timer_function; loop {}; end"},
        {"go", "def go; sleep 20; end"},
        // A bare rescue must not swallow it: the loop would simply go on.
        {"timer_function",
         "def timer_function; loop { begin; loop {}; rescue => e; $after = e; end }; end"},
        // Not even a rescue of every exception: a program error is no script's to handle.
        {"go", "def go; loop { begin; sleep 20; rescue Exception => e; $after = e; end }; end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Clock::duration took{};
        const std::string error = RunHook(c.body, c.hook, &took);
        EXPECT_EQ(error, HookTimeoutMessage(c.hook, kLimitMs));
        EXPECT_LT(took, 5s);
        EXPECT_EQ(EvalText("$after.inspect"), "nil");
    }
    // The interpreter stays usable.
    EXPECT_EQ(EvalInt("1 + 1"), 2);
    EXPECT_NE(HookTimeoutMessage("go", 5000).find("\"go\" lief länger als 5 s"), std::string::npos);
}

TEST_F(HookWatchTest, HooksWithinTheLimitRunToTheEnd)
{
    EXPECT_EQ(RunHook("def go; sleep 0.1; $after = 1; end", "go"), "");
    EXPECT_EQ(EvalInt("$after"), 1);
    // Watch switched off: a longer hook is left alone.
    SetHookTimeLimit(0);
    EXPECT_EQ(RunHook("def go; sleep 0.5; $after = 2; end", "go"), "");
    EXPECT_EQ(EvalInt("$after"), 2);
}

// A dialog left open longer than the limit: the hook that opened it goes on afterwards, and the
// hook called from inside the dialog is timed on its own.
TEST_F(HookWatchTest, TimeInAModalWaitDoesNotCount)
{
    const std::string body = "def timer_function; fake_modal_wait(" + std::to_string(3 * kLimitMs) +
                             "); $after = :done; end\n"
                             "def event_handler(id, what); $clicked = what; end";
    EXPECT_EQ(RunHook(body, "timer_function"), "");
    EXPECT_EQ(EvalText("$after"), "done");
    EXPECT_EQ(EvalText("$clicked"), "clicked");

    // An endless event handler inside the wait is interrupted; its own name is reported.
    const std::string endless = "def timer_function; fake_modal_wait(10); $after = :past; end\n"
                                "def event_handler(id, what); loop {}; end";
    EXPECT_EQ(RunHook(endless, "timer_function"), HookTimeoutMessage("event_handler", kLimitMs));
}

// The watch must not depend on anything a script can change. Each script tries one way of
// switching it off, carries on whatever that gave, and then loops: it must still be interrupted.
TEST_F(HookWatchTest, NoScriptCanSwitchTheWatchOff)
{
    const std::string number = std::to_string(HookWatchSignal());
    const std::string traps[] = {
        "Signal.trap(\"USR2\", \"IGNORE\")",
        "Signal.trap(\"SIGUSR2\", \"SIG_IGN\")",
        "Signal.trap(:USR2, \"DEFAULT\")", // would end the program at the next signal
        "Signal.trap(:SIGUSR2, \"SYSTEM_DEFAULT\")",
        "Signal.trap(" + number + ", nil)",
        "Signal.trap(\"USR2\") { }",
        "Signal.trap(\"USR2\", proc { })",
        "Signal.trap(\"USR2\", \"EXIT\")",
        "trap(\"USR2\", \"IGNORE\")",
        "Kernel.trap(:USR2) { }",
        "Object.new.extend(Signal).send(:trap, \"USR2\", \"IGNORE\")",
        "Signal.method(:trap).unbind.bind_call(Signal, \"USR2\", \"IGNORE\")",
        // A name that reads differently the second time it is asked for.
        "o = Object.new; n = 0; o.define_singleton_method(:to_str) { (n += 1) == 1 ? \"USR2\" "
        ": \"HUP\" }; Signal.trap(o, \"IGNORE\")",
    };
    for (const std::string& trap : traps) {
        SCOPED_TRACE(trap);
        const std::string body = "def go\n  begin\n    " + trap +
                                 "\n  rescue Exception => e\n    $after = e.message\n  end\n"
                                 "  loop {}\nend";
        EXPECT_EQ(RunHook(body, "go"), HookTimeoutMessage("go", kLimitMs));
        EXPECT_NE(EvalText("$after.to_s").find("nicht erlaubt"), std::string::npos)
            << EvalText("$after.to_s");
    }

    // What runs a trap (Proc#call) and what Signal.trap asks a handler for (to_str) changed by
    // the script: the watch's handler answers both itself.
    EXPECT_EQ(RunHook("def go\n"
                      "  Proc.class_eval { alias_method :saved_call, :call; "
                      "define_method(:call) { |*| nil } }\n"
                      "  begin\n    loop {}\n  ensure\n"
                      "    Proc.class_eval { alias_method :call, :saved_call; "
                      "remove_method :saved_call }\n  end\nend",
                      "go"),
              HookTimeoutMessage("go", kLimitMs));
    EXPECT_EQ(RunHook("def go\n"
                      "  Object.class_eval { def to_str; \"IGNORE\"; end }\n"
                      "  begin\n    loop {}\n  ensure\n"
                      "    Object.class_eval { remove_method :to_str }\n  end\nend",
                      "go"),
              HookTimeoutMessage("go", kLimitMs));

    // Other signals stay the scripts' own.
    EXPECT_EQ(EvalText("Signal.trap(\"HUP\") { }; Signal.trap(\"HUP\", \"DEFAULT\").class"),
              "Proc");
    EXPECT_EQ(EvalInt("1 + 1"), 2);
}

// Something outside Ruby's trap (a native extension) changed the signal between two hooks: the
// next hook re-arms the handler before it runs.
TEST_F(HookWatchTest, TheHandlerIsReArmedBeforeEachHook)
{
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
        std::signal(HookWatchSignal(), disposition);
        EXPECT_EQ(RunHook("def go; loop {}; end", "go"), HookTimeoutMessage("go", kLimitMs));
    }
}

} // namespace
} // namespace ostiv::test
