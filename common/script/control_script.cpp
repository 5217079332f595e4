#include "script/control_script.h"

#include "script/hook_watch.h"
#include "script/number_text.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostiv {

namespace {

bool RunLogged(const TLogger& log, bool showBox, const std::function<void()>& hook)
{
    try {
        hook();
        return true;
    } catch (const std::exception& e) {
        log.LogError(e.what());
        if (showBox)
            MessageBoxes().Error(kErrorCaption, e.what());
    }
    return false;
}

} // namespace

TErrorSeries::TErrorSeries(Clock clock) : m_clock(std::move(clock)) {}

void TErrorSeries::Failed(const TLogger& log, const std::string& message)
{
    const auto now = m_clock();
    if (m_running && message == m_message) {
        ++m_repeats;
        if (now - m_lastLine >= kPeriod)
            Flush(log);
        return;
    }
    Flush(log);
    log.LogError(message);
    m_message = message;
    m_running = true;
    m_lastLine = now;
}

void TErrorSeries::Succeeded(const TLogger& log)
{
    Flush(log);
    m_running = false;
    m_message.clear();
}

void TErrorSeries::Flush(const TLogger& log)
{
    if (m_repeats > 0)
        log.LogError(m_message + " (seit der letzten Meldung " + std::to_string(m_repeats) +
                     "-mal wiederholt)");
    m_repeats = 0;
    m_lastLine = m_clock();
}

std::string CurrentDirectory()
{
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string ControlScriptPath(const std::string& currentDir, const std::string& programName)
{
    const std::string program = programName.empty() ? std::string("FreieMessung") : programName;
    return currentDir + "/Daten/programs/" + program + "/index.rb";
}

std::string PluginManagerPath(const std::string& currentDir)
{
    return currentDir + "/Daten/Plugins/PluginManager.rb";
}

TRubyScript::TRubyScript(const std::string& filePath)
{
    Load(filePath, {});
}

bool TRubyScript::Load(const std::string& filePath, const std::string& className)
{
    try {
        std::string path = filePath;
        std::replace(path.begin(), path.end(), '\\', '/');
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            throw TOstivError("Der Pfad des Skripts enthält kein Verzeichnis: " + filePath);
        const std::string dir = path.substr(0, slash + 1);
        // "file:///C:/…" on Windows; an absolute path here already starts with the third slash.
        const std::string url = (dir.front() == '/' ? "file://" : "file:///") + dir;
        RubyEval("$base_dir = " + RubyStringLiteral(dir));
        RubyEval("$base_url = " + RubyStringLiteral(url));
        RubyRequire(path);
        if (!className.empty()) {
            if (!IsRubyConstantPath(className))
                throw TOstivError("Ungültiger Klassenname des Skripts: " + className);
            RubyEval("$control = " + className + ".new");
        }
        return true;
    } catch (const std::exception& e) {
        MessageBoxes().Error(kErrorCaption, e.what());
    }
    return false;
}

VALUE TRubyScript::Eval(std::string_view text)
{
    return RubyEval(text);
}

TControlScript::TControlScript(const std::string& filePath, const std::string& className)
{
    Load(filePath, className);
}

VALUE TControlScript::ProgramStart()
{
    const THookScope hook("program_start");
    return RubyEval("$control.program_start");
}
VALUE TControlScript::Go()
{
    const THookScope hook("go");
    return RubyEval("$control.go");
}
VALUE TControlScript::TimerFunction()
{
    const THookScope hook("timer_function");
    return RubyEval("$control.timer_function");
}
VALUE TControlScript::Paint(double x, double y)
{
    const THookScope hook("paint");
    return RubyEval(PaintText(x, y));
}

VALUE TControlScript::EventHandler(int32_t controlId, const std::string& eventName)
{
    const THookScope hook("event_handler");
    return RubyEval(EventHandlerText(controlId, eventName));
}

VALUE TControlScript::PlatformLost()
{
    const THookScope hook("platform_lost");
    return RubyEval("$control.platform_lost");
}

bool TControlScript::HasHook(const std::string& name)
{
    if (!IsRubyIdentifier(name))
        return false;
    return RTEST(RubyEval("$control.respond_to?(:" + name + ")"));
}

std::string TControlScript::PaintText(double x, double y)
{
    return "$control.paint(" + RubyNumber(x) + ", " + RubyNumber(y) + ")";
}

std::string TControlScript::EventHandlerText(int32_t controlId, const std::string& eventName)
{
    return "$control.event_handler(" + std::to_string(controlId) + ", " +
           RubyStringLiteral(eventName) + ")";
}

bool TControlScript::ProgramStartLogged(const TLogger& log)
{
    return RunLogged(log, true, [this] { ProgramStart(); });
}

bool TControlScript::TimerFunctionLogged(const TLogger& log)
{
    return RunLogged(log, false, [this] { TimerFunction(); });
}

bool TControlScript::PaintLogged(const TLogger& log, double x, double y)
{
    try {
        Paint(x, y);
    } catch (const std::exception& e) {
        m_paintErrors.Failed(log, e.what());
        return false;
    }
    m_paintErrors.Succeeded(log);
    return true;
}

} // namespace ostiv
