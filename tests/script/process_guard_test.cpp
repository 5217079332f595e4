// Calls that would end the program at once or duplicate it are script errors; starting other
// programs and signalling other processes go on as before.

#include "script/process_guard.h"
#include "tests/script/script_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace ostiv::test {
namespace {

TEST(ProcessGuardTest, EndingOrDuplicatingTheProgramIsAScriptError)
{
    const pid_t self = ::getpid();
    struct Case
    {
        const char* code;
        const char* call;
    } cases[] = {
        {"exit!", "exit!"},
        {"exit!(0)", "exit!"},
        {"Process.exit!(true)", "exit!"},
        {"Kernel.exit!", "exit!"},
        {"Kernel.instance_method(:exit!).bind_call(self)", "exit!"},
        {"fork", "fork"},
        {"fork { }", "fork"},
        {"Process.fork", "fork"},
        {"Kernel.fork", "fork"},
        {"Object.new.send(:fork)", "fork"},
        {"method(:fork).call", "fork"},
        {"exec('true')", "exec"},
        {"Process.exec('true')", "exec"},
        {"Process.daemon", "Process.daemon"},
        {"syscall(60, 0)", "syscall"},
        {"Process.kill(:KILL, Process.pid)", "Process.kill an das eigene Programm"},
        {"Process.kill('TERM', 0)", "Process.kill an das eigene Programm"},
        {"Process.kill(9, -1)", "Process.kill an das eigene Programm"},
        {"Process.kill(:TERM, -Process.getpgrp)", "Process.kill an das eigene Programm"},
        {"Process.kill(:INT, Process.pid.to_f)", "Process.kill an das eigene Programm"},
        // A thread's id names the whole process.
        {"Process.kill(:TERM, Dir.children('/proc/self/task').map(&:to_i).max)",
         "Process.kill an das eigene Programm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EvalError(c.code), "Fehler 6: " + std::string(c.call) + RefusedCallSuffix());
        EXPECT_EQ(::getpid(), self);
    }
    // An ordinary exception the script may handle.
    EXPECT_EQ(EvalText("begin; exit!; rescue SecurityError => e; e.message; end"),
              std::string("exit!") + RefusedCallSuffix());
}

TEST(ProcessGuardTest, OtherProgramsAndProcessesAreLeftAlone)
{
    EXPECT_EQ(EvalText("system('true').inspect"), "true");
    EXPECT_EQ(EvalText("`echo hallo`"), "hallo\n");
    EXPECT_EQ(EvalInt("Process.kill(0, Process.pid)"), 1) << "signal 0 only asks";
    // A child of our own may be stopped.
    EXPECT_EQ(EvalText("pid = spawn('sleep', '30'); Process.kill(:TERM, pid); "
                       "Process.wait(pid); $?.termsig.to_s"),
              "15");
}

} // namespace
} // namespace ostiv::test
