#include "script/process_guard.h"

#include "script/ruby_binding.h"
#include "script/ruby_host.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv {

namespace {

VALUE g_originalKill = Qnil; // Process.kill, hidden from scripts

[[noreturn]] void Refuse(const std::string& call)
{
    throw TScriptError(rb_eSecurityError, call + RefusedCallSuffix());
}

VALUE RefuseExitBang(int, VALUE*, VALUE)
{
    return RubyGuard([]() -> VALUE { Refuse("exit!"); });
}

VALUE RefuseFork(int, VALUE*, VALUE)
{
    return RubyGuard([]() -> VALUE { Refuse("fork"); });
}

VALUE RefuseExec(int, VALUE*, VALUE)
{
    return RubyGuard([]() -> VALUE { Refuse("exec"); });
}

VALUE RefuseDaemon(int, VALUE*, VALUE)
{
    return RubyGuard([]() -> VALUE { Refuse("Process.daemon"); });
}

VALUE RefuseSyscall(int, VALUE*, VALUE)
{
    return RubyGuard([]() -> VALUE { Refuse("syscall"); });
}

// Whether a kill of pid would reach this process: itself, one of its threads (a thread's id
// stands for the whole process), its group, or every process (-1).
bool ReachesOwnProcess(long pid)
{
    if (pid == 0 || pid == -1 || pid == static_cast<long>(::getpid()) ||
        pid == -static_cast<long>(::getpgrp()))
        return true;
    if (pid <= 0)
        return false;
    struct stat st
    {
    };
    return ::stat(("/proc/self/task/" + std::to_string(pid)).c_str(), &st) == 0;
}

VALUE ToIntBody(VALUE v)
{
    return rb_to_int(v);
}

bool IsZeroSignal(VALUE sig)
{
    return FIXNUM_P(sig) && FIX2LONG(sig) == 0;
}

struct TKillCall
{
    int argc;
    const VALUE* argv;
};

VALUE OriginalKillBody(VALUE p)
{
    const auto* call = reinterpret_cast<const TKillCall*>(p);
    return rb_method_call_with_block(call->argc, call->argv, g_originalKill, Qnil);
}

// Process.kill: other processes as before; the own process only with signal 0 (a test whether
// it exists, which sends nothing).
VALUE GuardedKill(int argc, VALUE* argv, VALUE)
{
    // The pids exactly as checked go to the real kill: a to_int that answers differently the
    // second time cannot slip past. Held in a Ruby array so the collector sees them.
    const VALUE args = rb_ary_new_from_values(argc, argv);
    return RubyGuard([&] {
        if (argc >= 2 && !IsZeroSignal(argv[0])) {
            for (int i = 1; i < argc; ++i) {
                const VALUE pid = Protect(ToIntBody, argv[i]);
                rb_ary_store(args, i, pid);
                if (FIXNUM_P(pid) && ReachesOwnProcess(FIX2LONG(pid)))
                    Refuse("Process.kill an das eigene Programm");
            }
        }
        TKillCall call{argc, RARRAY_CONST_PTR(args)};
        return Protect(OriginalKillBody, reinterpret_cast<VALUE>(&call));
    });
}

} // namespace

const char* RefusedCallSuffix()
{
    return " ist in Skripten nicht erlaubt.";
}

void GuardProcessCalls()
{
    if (!NIL_P(g_originalKill) || !RubyStarted())
        return;
    const VALUE process = rb_const_get(rb_cObject, rb_intern("Process"));
    const VALUE kill = rb_obj_method(process, ID2SYM(rb_intern("kill")));
    rb_gc_register_mark_object(kill);
    rb_obj_hide(kill);
    g_originalKill = kill;

    // Kernel's functions (exit!, fork, …) and Process's (Process.exit!, …) are each defined
    // twice by the interpreter: as the module's function and as a private instance method.
    rb_define_global_function("exit!", RefuseExitBang, -1);
    rb_define_global_function("fork", RefuseFork, -1);
    rb_define_global_function("exec", RefuseExec, -1);
    rb_define_global_function("syscall", RefuseSyscall, -1);
    rb_define_module_function(process, "exit!", RefuseExitBang, -1);
    rb_define_module_function(process, "fork", RefuseFork, -1);
    rb_define_module_function(process, "exec", RefuseExec, -1);
    rb_define_module_function(process, "daemon", RefuseDaemon, -1);
    rb_define_module_function(process, "kill", GuardedKill, -1);
}

} // namespace ostiv
