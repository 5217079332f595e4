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
constexpr auto kResignal = std::chrono::milliseconds(500);
constexpr auto kWatchPeriod = std::chrono::milliseconds(25);

struct TFrame
{
    std::string name;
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

Clock::duration Running(const TFrame& f, Clock::time_point now)
{
    Clock::duration d = now - f.start - f.excluded;
    if (f.waits > 0)
        d -= now - f.waitStart;
    return d;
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
        pthread_kill(w.rubyThread, kWatchSignal);
    }
}

// Runs on the interpreter's thread from the signal's trap: raises the program error when the
// innermost hook is (still) over its limit, else does nothing (a late signal after the hook
// ended, or one that arrived while a nested hook had just begun).
VALUE CheckHookTime(VALUE)
{
    std::string name;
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
        limit = w.limitMs;
    }
    // A program error like any other: it travels back to the program that called the hook.
    return RubyGuard([&]() -> VALUE { throw TOstivError(HookTimeoutMessage(name, limit)); });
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
    w.rubyThread = pthread_self();
    rb_define_global_function("__ostiv_check_hook_time", CheckHookTime, 0);
    RubyEval("Signal.trap(\"USR2\") { __ostiv_check_hook_time }");
    w.installed = true;
    w.thread = std::thread(WatchLoop);
    w.thread.detach();
}

} // namespace

std::string HookTimeoutMessage(const std::string& hookName, int limitMs)
{
    const int seconds = (limitMs + 999) / 1000;
    return "Die Skriptfunktion \"" + hookName + "\" lief länger als " +
           std::to_string(limitMs < 1000 ? limitMs : seconds) + (limitMs < 1000 ? " ms" : " s") +
           " und wurde abgebrochen.";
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
    TWatch& w = Watch();
    std::lock_guard lock(w.mutex);
    TFrame f;
    f.name = std::move(hookName);
    f.start = Clock::now();
    w.frames.push_back(std::move(f));
}

THookScope::~THookScope()
{
    TWatch& w = Watch();
    std::lock_guard lock(w.mutex);
    if (!w.frames.empty())
        w.frames.pop_back();
}

} // namespace ostiv
