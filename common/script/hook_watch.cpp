#include "script/hook_watch.h"

#include "script/ruby_binding.h"
#include "script/ruby_host.h"
#include "store/ostiv_error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace ostiv {

namespace {

using Clock = std::chrono::steady_clock;

// The signal that asks the interpreter to look at the watch. The interpreter runs its handler on
// its own thread at the next point where Ruby code may be interrupted.
constexpr int kWatchSignal = SIGUSR2;
constexpr const char* kWatchSignalName = "USR2";
constexpr auto kResignal = std::chrono::milliseconds(500);
constexpr auto kWatchPeriod = std::chrono::milliseconds(25);

struct TFrame
{
    std::string name;
    std::string pluginDir; // set for a plug-in call
    bool plugin = false;
    Clock::time_point start;
    Clock::duration excluded{};
    int waits = 0;                 // modal waits open in this hook
    Clock::time_point waitStart{}; // start of the outermost open wait
    Clock::time_point lastSignal{};
};

struct TWatch
{
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<TFrame> frames;
    int limitMs = 0;
    bool installed = false;
    pthread_t rubyThread{};
    std::thread thread;
};

TWatch& Watch()
{
    // Never destroyed: the watchdog thread runs until the process ends.
    static TWatch* watch = new TWatch;
    return *watch;
}

// The interpreter's own Signal.trap, kept where no script can find it (a hidden object: not in
// ObjectSpace, no constant, no method), and the handler object the watch installs with it.
VALUE g_originalTrap = Qnil;
VALUE g_watchHandler = Qnil;

Clock::duration Running(const TFrame& f, Clock::time_point now)
{
    Clock::duration d = now - f.start - f.excluded;
    if (f.waits > 0)
        d -= now - f.waitStart;
    return d;
}

// A signal whose disposition is the default would end the process, an ignored one does nothing:
// in either case the interpreter's handler is not in place (something outside Ruby's trap changed
// it), and the next outermost call re-arms it.
bool HandlerInPlace()
{
    struct sigaction current
    {
    };
    if (::sigaction(kWatchSignal, nullptr, &current) != 0)
        return false;
    if (current.sa_flags & SA_SIGINFO)
        return current.sa_sigaction != nullptr;
    return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

void WatchLoop()
{
    TWatch& w = Watch();
    std::unique_lock lock(w.mutex);
    while (true) {
        w.wake.wait_for(lock, kWatchPeriod);
        if (w.limitMs <= 0 || w.frames.empty())
            continue;
        TFrame& top = w.frames.back();
        const auto now = Clock::now();
        if (top.waits > 0 || Running(top, now) < std::chrono::milliseconds(w.limitMs))
            continue;
        // Again after a while: the first request may have come while no Ruby code ran, or the
        // script swallowed the error and loops on.
        if (top.lastSignal != Clock::time_point{} && now - top.lastSignal < kResignal)
            continue;
        top.lastSignal = now;
        if (HandlerInPlace())
            pthread_kill(w.rubyThread, kWatchSignal);
    }
}

// The plug-in file innermost on the running call's stack, as its name without ".rb"; empty when
// only the plug-in manager and its library were running.
VALUE BacktraceBody(VALUE)
{
    return rb_make_backtrace();
}

std::string RunningPlugin(const std::string& pluginDir)
{
    int state = 0;
    const VALUE trace = rb_protect(BacktraceBody, Qnil, &state);
    if (state != 0) {
        rb_set_errinfo(Qnil);
        return {};
    }
    if (pluginDir.empty() || !RB_TYPE_P(trace, T_ARRAY))
        return {};
    std::string dir = pluginDir;
    if (dir.back() != '/')
        dir.push_back('/');
    for (long i = 0; i < RARRAY_LEN(trace); ++i) {
        const VALUE line = rb_ary_entry(trace, i);
        if (!RB_TYPE_P(line, T_STRING))
            continue;
        const std::string text(RSTRING_PTR(line), static_cast<size_t>(RSTRING_LEN(line)));
        const size_t at = text.find(dir);
        if (at == std::string::npos)
            continue;
        const std::string rest = text.substr(at + dir.size());
        const size_t end = rest.find(".rb:");
        if (end == std::string::npos || rest.find('/') < end)
            continue; // a file below the folder (the pages' library), not a plug-in
        const std::string name = rest.substr(0, end);
        if (name != "PluginManager")
            return name;
    }
    return {};
}

// Runs on the interpreter's thread from the signal's trap: raises the program error when the
// innermost hook is (still) over its limit, else does nothing (a late signal after the hook
// ended, or one that arrived while a nested hook had just begun).
VALUE CheckHookTime()
{
    std::string name, pluginDir;
    bool plugin = false;
    int limit = 0;
    {
        TWatch& w = Watch();
        std::lock_guard lock(w.mutex);
        if (w.limitMs <= 0 || w.frames.empty())
            return Qnil;
        const TFrame& top = w.frames.back();
        if (top.waits > 0 || Running(top, Clock::now()) < std::chrono::milliseconds(w.limitMs))
            return Qnil;
        name = top.name;
        pluginDir = top.pluginDir;
        plugin = top.plugin;
        limit = w.limitMs;
    }
    const std::string message = plugin ? PluginTimeoutMessage(RunningPlugin(pluginDir), name, limit)
                                       : HookTimeoutMessage(name, limit);
    // A program error like any other: it travels back to the program that called the hook.
    return RubyGuard([&]() -> VALUE { throw TOstivError(message); });
}

// The handler object's methods. Its class is a frozen, nameless subclass of Proc that answers
// `call` itself: a script that redefines Proc#call (what runs a trap) or gives every object a
// to_str (which Signal.trap would ask for) changes nothing here.
VALUE HandlerCall(int, VALUE*, VALUE)
{
    return CheckHookTime();
}

VALUE HandlerRespondTo(int argc, VALUE* argv, VALUE)
{
    return argc >= 1 && SYMBOL_P(argv[0]) && SYM2ID(argv[0]) == rb_intern("call") ? Qtrue : Qfalse;
}

VALUE HandlerBlock(VALUE, VALUE, int, const VALUE*, VALUE)
{
    return CheckHookTime();
}

// --- Scripts' trap -----------------------------------------------------------------------------

struct TTrapCall
{
    int argc;
    const VALUE* argv;
    VALUE block;
};

VALUE OriginalTrapBody(VALUE p)
{
    const auto* call = reinterpret_cast<const TTrapCall*>(p);
    return rb_method_call_with_block(call->argc, call->argv, g_originalTrap, call->block);
}

VALUE ArmBody(VALUE)
{
    const VALUE args[2] = {INT2FIX(kWatchSignal), g_watchHandler};
    return rb_method_call_with_block(2, args, g_originalTrap, Qnil);
}

// A signal as Signal.trap reads it, taken once: an Integer stays, a Symbol or String (or
// anything with to_str) becomes a frozen String. The trap then gets exactly what was checked.
VALUE SignalArgBody(VALUE v)
{
    if (RB_INTEGER_TYPE_P(v))
        return v;
    if (SYMBOL_P(v))
        return rb_str_new_frozen(rb_sym2str(v));
    const VALUE s = rb_check_string_type(v);
    return NIL_P(s) ? v : rb_str_new_frozen(s);
}

bool IsWatchSignal(VALUE sig)
{
    if (FIXNUM_P(sig))
        return FIX2LONG(sig) == kWatchSignal;
    if (!RB_TYPE_P(sig, T_STRING))
        return false;
    std::string name(RSTRING_PTR(sig), static_cast<size_t>(RSTRING_LEN(sig)));
    if (name.starts_with("SIG"))
        name.erase(0, 3);
    return name == kWatchSignalName;
}

// Signal.trap, Kernel#trap and Signal#trap for scripts: every signal but the watch's.
VALUE GuardedTrap(int argc, VALUE* argv, VALUE)
{
    VALUE args[2] = {Qnil, Qnil};
    const int n = argc < 2 ? argc : 2;
    const VALUE block = rb_block_given_p() ? rb_block_proc() : Qnil;
    return RubyGuard([&] {
        for (int i = 0; i < n; ++i)
            args[i] = argv[i];
        if (argc >= 1) {
            args[0] = Protect(SignalArgBody, argv[0]);
            if (IsWatchSignal(args[0]))
                throw TScriptError(rb_eArgError,
                                   std::string("Das Signal ") + kWatchSignalName +
                                       " gehört der Zeitüberwachung der Skripte: trap ist dafür "
                                       "in Skripten nicht erlaubt.");
        }
        // More than two arguments: the interpreter's own argument error.
        TTrapCall call{argc, argc <= 2 ? args : argv, block};
        return Protect(OriginalTrapBody, reinterpret_cast<VALUE>(&call));
    });
}

// Puts the watch's handler (back) on the signal; true when it is in place.
bool Arm()
{
    if (NIL_P(g_originalTrap) || NIL_P(g_watchHandler))
        return false;
    int state = 0;
    rb_protect(ArmBody, Qnil, &state);
    if (state != 0) {
        rb_set_errinfo(Qnil);
        return false;
    }
    return true;
}

// A modal wait stops the clock of the innermost running hook; the token is that hook's frame
// (counted from 1), 0 when no hook ran.
class THookWaitWatch final : public IModalWaitWatch
{
public:
    int BeginModalWait() override
    {
        TWatch& w = Watch();
        std::lock_guard lock(w.mutex);
        if (w.frames.empty())
            return 0;
        TFrame& top = w.frames.back();
        if (top.waits++ == 0)
            top.waitStart = Clock::now();
        return static_cast<int>(w.frames.size());
    }

    void EndModalWait(int depth) override
    {
        if (depth == 0)
            return;
        TWatch& w = Watch();
        std::lock_guard lock(w.mutex);
        if (static_cast<int>(w.frames.size()) < depth)
            return;
        TFrame& f = w.frames[static_cast<size_t>(depth - 1)];
        if (f.waits > 0 && --f.waits == 0)
            f.excluded += Clock::now() - f.waitStart;
    }
};

void Install()
{
    TWatch& w = Watch();
    if (w.installed)
        return;
    ReserveHookWatchSignal();
    w.rubyThread = pthread_self();
    if (!Arm())
        throw TOstivError("Die Zeitüberwachung der Skripte konnte nicht eingerichtet werden.");
    w.installed = true;
    w.thread = std::thread(WatchLoop);
    w.thread.detach();
}

void PushFrame(TFrame f)
{
    TWatch& w = Watch();
    bool outermost = false;
    {
        std::lock_guard lock(w.mutex);
        outermost = w.installed && w.frames.empty();
    }
    // Whatever happened to the signal since the last call (outside Ruby's trap, where the
    // reservation cannot see), the handler is in place again before the script runs. Outside
    // the lock: the trap may run the handler, which takes it.
    if (outermost)
        Arm();
    std::lock_guard lock(w.mutex);
    f.start = Clock::now();
    w.frames.push_back(std::move(f));
}

} // namespace

int HookWatchSignal()
{
    return kWatchSignal;
}

void ReserveHookWatchSignal()
{
    if (!NIL_P(g_originalTrap) || !RubyStarted())
        return;
    const VALUE signalModule = rb_const_get(rb_cObject, rb_intern("Signal"));
    const VALUE original = rb_obj_method(signalModule, ID2SYM(rb_intern("trap")));
    rb_gc_register_mark_object(original);
    rb_obj_hide(original);

    // Created through Class.new and Proc.new so that both are complete Ruby objects; no script
    // has run yet, so neither can have been changed.
    const VALUE handlerClass = rb_funcall(rb_cClass, rb_intern("new"), 1, rb_cProc);
    rb_define_method(handlerClass, "call", HandlerCall, -1);
    rb_define_method(handlerClass, "respond_to?", HandlerRespondTo, -1);
    const VALUE handler =
        rb_block_call(handlerClass, rb_intern("new"), 0, nullptr, HandlerBlock, Qnil);
    rb_obj_freeze(handler);
    rb_obj_freeze(handlerClass);
    rb_gc_register_mark_object(handler);

    g_originalTrap = original;
    g_watchHandler = handler;
    rb_define_module_function(signalModule, "trap", GuardedTrap, -1);
    rb_define_global_function("trap", GuardedTrap, -1);
}

std::string HookTimeoutMessage(const std::string& hookName, int limitMs)
{
    const int seconds = (limitMs + 999) / 1000;
    return "Die Skriptfunktion \"" + hookName + "\" lief länger als " +
           std::to_string(limitMs < 1000 ? limitMs : seconds) + (limitMs < 1000 ? " ms" : " s") +
           " und wurde abgebrochen.";
}

std::string PluginTimeoutMessage(const std::string& plugin, const std::string& callName,
                                 int limitMs)
{
    const int seconds = (limitMs + 999) / 1000;
    const std::string limit =
        std::to_string(limitMs < 1000 ? limitMs : seconds) + (limitMs < 1000 ? " ms" : " s");
    const std::string who =
        plugin.empty() ? std::string("Der Plug-in-Manager") : "Das Plug-in \"" + plugin + "\"";
    return who + " lief bei \"" + callName + "\" länger als " + limit + " und wurde abgebrochen.";
}

void SetHookTimeLimit(int ms)
{
    if (ms > 0) {
        Install();
        static THookWaitWatch waits;
        (void)InstallModalWaitWatch(&waits);
    }
    TWatch& w = Watch();
    std::lock_guard lock(w.mutex);
    w.limitMs = ms > 0 ? ms : 0;
}

int HookTimeLimit()
{
    TWatch& w = Watch();
    std::lock_guard lock(w.mutex);
    return w.limitMs;
}

THookScope::THookScope(std::string hookName)
{
    TFrame f;
    f.name = std::move(hookName);
    PushFrame(std::move(f));
}

THookScope::THookScope(std::string callName, std::string pluginDir)
{
    TFrame f;
    f.name = std::move(callName);
    f.pluginDir = std::move(pluginDir);
    f.plugin = true;
    PushFrame(std::move(f));
}

THookScope::~THookScope()
{
    TWatch& w = Watch();
    std::lock_guard lock(w.mutex);
    if (!w.frames.empty())
        w.frames.pop_back();
}

} // namespace ostiv
