#pragma once

#include "script/ruby_host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ostiv {

class TLogger;

// The error log of a hook that runs many times a second: the first of a run of identical errors
// is logged at once, its repeats are counted and logged as one line with their number at most
// once a minute. A different error, or the hook running again without error, ends the run and
// logs what was still counted.
class TErrorSeries
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kPeriod{60};

    explicit TErrorSeries(Clock clock = std::chrono::steady_clock::now);
    void Failed(const TLogger& log, const std::string& message);
    void Succeeded(const TLogger& log);

private:
    void Flush(const TLogger& log);

    Clock m_clock;
    std::string m_message;
    long m_repeats = 0;
    bool m_running = false;
    std::chrono::steady_clock::time_point m_lastLine{};
};

// The files the programs load, below the given working directory.
std::string ControlScriptPath(const std::string& currentDir, const std::string& programName);
std::string PluginManagerPath(const std::string& currentDir);
std::string CurrentDirectory();

// Loads one Ruby file into the interpreter after telling it where it lives ($base_dir,
// $base_url). A failure while loading is shown in a "Fehler" box and never thrown: the object
// exists all the same and later calls fail with the interpreter's error. Holds no state: the
// script's globals and objects live in the interpreter.
class TRubyScript
{
public:
    explicit TRubyScript(const std::string& filePath);
    virtual ~TRubyScript() = default;
    TRubyScript(const TRubyScript&) = delete;
    TRubyScript& operator=(const TRubyScript&) = delete;

    // RubyEval; throws its program error.
    VALUE Eval(std::string_view text);

protected:
    TRubyScript() = default;
    // Returns false after having shown the failure.
    static bool Load(const std::string& filePath, const std::string& className);
};

// The station's control script: one object of the named class in $control, called through its
// hooks. Each hook throws the program error of RubyEval; the …Logged forms carry the station's
// handling (log at error level, optionally a "Fehler" box) and report whether the hook ran.
class TControlScript : public TRubyScript
{
public:
    TControlScript(const std::string& filePath, const std::string& className);

    VALUE ProgramStart();
    VALUE Go();
    VALUE TimerFunction();
    // x, y: the marker as fractions of the display; the text always uses decimal points.
    VALUE Paint(double x, double y);
    VALUE EventHandler(int32_t controlId, const std::string& eventName);
    // The optional hook of a lost platform connection.
    VALUE PlatformLost();
    // Whether $control answers to the hook `name` (optional hooks are called only then).
    bool HasHook(const std::string& name);

    bool ProgramStartLogged(const TLogger& log);
    bool TimerFunctionLogged(const TLogger& log);
    // False when the hook failed: the caller skips the rest of that repaint. Repeated identical
    // failures are logged as a counted series (TErrorSeries).
    bool PaintLogged(const TLogger& log, double x, double y);

    // The texts evaluated, for the console and the tests.
    static std::string PaintText(double x, double y);
    static std::string EventHandlerText(int32_t controlId, const std::string& eventName);

private:
    TErrorSeries m_paintErrors;
};

} // namespace ostiv
