#include "workbench/model/plugin_host.h"

#include "script/control_script.h"
#include "script/hook_watch.h"
#include "script/ruby_host.h"
#include "script/ruby_logger.h"
#include "script/ruby_webbrowser.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/settings.h"

#include <chrono>
#include <exception>
#include <unistd.h>

namespace ostiv {

namespace {

// Plug-ins draw pictures and compute spectra for every measurement of a run: far more work per
// call than a station hook, hence a longer default than the station's.
constexpr int kDefaultPluginTimeLimitMs = 30000;

std::string TwoNamesCall(const char* method, const std::string& programm,
                         const std::string& measurement)
{
    return std::string("$mgr.") + method + "(" + RubyStringLiteral(programm) + ", " +
           RubyStringLiteral(measurement) + ")";
}

} // namespace

TPluginHost::TPluginHost(const TLogger& logger, IMessageBox& boxes)
    : m_logger(logger), m_boxes(boxes)
{
}

TPluginHost::~TPluginHost() = default;

template <typename Step> bool TPluginHost::RunStep(Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        if (m_failure.empty())
            m_failure = e.what();
        m_logger.LogError(e.what());
        m_boxes.Error(kErrorCaption, e.what());
    }
    return false;
}

template <typename Step> bool TPluginHost::TryStep(Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        if (m_failure.empty())
            m_failure = e.what();
    }
    return false;
}

std::string TPluginHost::ManagerPath() const
{
    return PluginManagerPath(m_programDir);
}

std::string TPluginHost::OffText() const
{
    if (m_ready)
        return {};
    return "Die Plugins sind abgeschaltet: Der Plugin-Manager \"" + ManagerPath() +
           "\" konnte nicht gestartet werden. Ursache: " +
           (m_failure.empty() ? std::string("unbekannt") : m_failure) +
           " Nach dem Beheben lädt \"Aktualisieren\" (F5) die Plugins erneut.";
}

std::string TPluginHost::LoadFailure(const std::string& path)
{
    if (::access(path.c_str(), R_OK) != 0)
        return "Die Datei \"" + path + "\" fehlt oder ist nicht lesbar.";
    // The load's own message (a syntax error with its line) names the cause; the script object
    // showed it in a box but keeps no copy. Loading again repeats it.
    try {
        Eval("load " + RubyStringLiteral(path));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "Die Datei \"" + path + "\" definiert keine Klasse PluginManager.";
}

void TPluginHost::Start(const std::string& programDir)
{
    if (m_started)
        return;
    m_programDir = programDir;
    // The interpreter itself: without it no later step can run.
    if (!RunStep([] { RubyStart("Vivivaro.exe"); }))
        return;
    m_started = true;
    // One endless loop in a plug-in must not freeze the window (or keep ostiv-report running).
    RunStep([] {
        SetHookTimeLimit(settings::ReadMilliseconds(settings::kPluginTimeLimitMs,
                                                    kDefaultPluginTimeLimitMs, 100, 600000));
    });
    RunStep([] { DefineRubyLoggerClass(); });
    RunStep([] { DefineWebBrowserClass(); });
    // A file that fails to load is reported by the script object itself; $mgr then fails below.
    const std::string path = PluginManagerPath(programDir);
    RunStep([&] {
        const THookScope watched("PluginManager.rb", PluginDir());
        m_script = std::make_unique<TRubyScript>(path);
    });
    if (m_failure.empty() && Eval("defined?(PluginManager) ? 1 : 0") != "1")
        m_failure = LoadFailure(path);
    const bool created = RunStep([&] { Call("PluginManager.new", "$mgr = PluginManager.new"); });
    const bool registered = RunStep([&] { Call("register_plugins", "$mgr.register_plugins"); });
    m_ready = created && registered;
    if (m_ready)
        m_failure.clear();
    else
        m_logger.LogError(OffText()); // once; the selections that follow leave the plug-ins out
}

bool TPluginHost::Retry()
{
    if (!m_started)
        return false;
    if (m_ready)
        return true;
    m_failure.clear();
    const std::string path = ManagerPath();
    m_ready = TryStep([&] { Call("PluginManager.rb", "load " + RubyStringLiteral(path)); }) &&
              TryStep([&] { Call("PluginManager.new", "$mgr = PluginManager.new"); }) &&
              TryStep([&] { Call("register_plugins", "$mgr.register_plugins"); });
    if (m_ready)
        m_logger.LogString("Der Plugin-Manager \"" + path + "\" wurde gestartet.");
    else
        m_logger.LogError(OffText());
    return m_ready;
}

std::string TPluginHost::Eval(const std::string& rubyText)
{
    if (!m_started)
        throw TOstivError("Der Ruby-Interpreter der Plugins wurde nicht gestartet.");
    VALUE result = RubyEval(rubyText);
    if (NIL_P(result))
        return {};
    if (!RB_TYPE_P(result, T_STRING))
        result = rb_obj_as_string(result);
    return std::string(RSTRING_PTR(result), static_cast<size_t>(RSTRING_LEN(result)));
}

std::string TPluginHost::PluginDir() const
{
    return m_programDir + "/Daten/Plugins";
}

std::string TPluginHost::Call(const std::string& callName, const std::string& rubyText)
{
    const THookScope watched(callName, PluginDir());
    return Eval(rubyText);
}

std::string TPluginHost::CreateSummaryText(const std::string& programm,
                                           const std::string& measurement)
{
    return TwoNamesCall("create_summary", programm, measurement);
}

std::string TPluginHost::InitVisualisationText(const std::string& programm,
                                               const std::string& measurement)
{
    return TwoNamesCall("init_visualisation", programm, measurement);
}

std::string TPluginHost::PaintText(int32_t replayTimeMs)
{
    return "$mgr.paint(" + std::to_string(replayTimeMs) + ")";
}

std::string TPluginHost::CreatePrintSummaryText(const std::string& programm,
                                                const std::string& measurement,
                                                const std::array<bool, 6>& flags)
{
    std::string text = "$mgr.create_print_summary(" + RubyStringLiteral(programm) + ", " +
                       RubyStringLiteral(measurement);
    for (const bool flag : flags)
        text += flag ? ", true" : ", false";
    return text + ")";
}

void TPluginHost::CreateSummary(const std::string& programm, const std::string& measurement)
{
    Call("create_summary", CreateSummaryText(programm, measurement));
}

void TPluginHost::InitVisualisation(const std::string& programm, const std::string& measurement)
{
    m_paintSuspended = false; // a new selection: the plug-ins get a new chance to draw
    Call("init_visualisation", InitVisualisationText(programm, measurement));
}

void TPluginHost::Paint(int32_t replayTimeMs)
{
    if (m_paintSuspended)
        return;
    const auto start = std::chrono::steady_clock::now();
    try {
        Call("paint", PaintText(replayTimeMs));
    } catch (const std::exception&) {
        // Interrupted by the time limit: every frame of the replay (each slider step) would
        // block the window that long again. The replay goes on without the plug-ins' drawing
        // until the next selection.
        const int limit = HookTimeLimit();
        if (limit > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limit))
            m_paintSuspended = true;
        throw;
    }
}

void TPluginHost::CreatePrintSummary(const std::string& programm, const std::string& measurement,
                                     const std::array<bool, 6>& flags)
{
    Call("create_print_summary", CreatePrintSummaryText(programm, measurement, flags));
}

} // namespace ostiv
