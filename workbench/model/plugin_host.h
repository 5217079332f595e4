#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ostiv {

class IMessageBox;
class TLogger;
class TRubyScript;

// The workbench's plug-in manager: the one Ruby object in $mgr, created from
// <programDir>/Daten/Plugins/PluginManager.rb. Every call the workbench makes on it goes through
// here, and every piece of outside text in a call (program and measurement names) travels as an
// escaped Ruby string literal, so a name with a quote or "#{...}" reaches the plug-in unchanged
// instead of breaking or running code. UI thread only; one per process, like the interpreter.
class TPluginHost
{
public:
    // Stands for "nothing selected at this level" in the plug-in calls.
    static constexpr const char* kNothing = "xxx";

    TPluginHost(const TLogger& logger, IMessageBox& boxes);
    ~TPluginHost();
    TPluginHost(const TPluginHost&) = delete;
    TPluginHost& operator=(const TPluginHost&) = delete;

    // The main window's interpreter steps: the interpreter as "Vivivaro.exe", the script classes
    // Logger and WebBrowser, the plug-in manager script, "$mgr = PluginManager.new",
    // "$mgr.register_plugins". Each failing step is logged at error level and shown in a "Fehler"
    // box; start-up continues with the next step. Call once.
    void Start(const std::string& programDir);
    // True once Start has run (whatever its steps' outcome): the interpreter exists.
    bool Started() const { return m_started; }
    // True when $mgr was created and register_plugins answered without error.
    bool Ready() const { return m_ready; }
    const std::string& ProgramDir() const { return m_programDir; }

    // While the manager is not ready its calls are left out (one error box per click would say
    // nothing new). Why, for the summary pane and the log: the cause (the first failing step's
    // message) and the manager's file. Empty while ready.
    const std::string& Failure() const { return m_failure; }
    std::string ManagerPath() const;
    // The sentence the summary pane shows while the plug-ins are off; empty while ready.
    std::string OffText() const;
    // F5 in the evaluation window: loads the manager file again (a repaired file takes effect),
    // then "$mgr = PluginManager.new" and "$mgr.register_plugins". A failure is logged once and
    // kept in Failure(); no box. Returns Ready().
    bool Retry();

    // Evaluates Ruby text under the time limit as the call callName (Call) or without it (Eval);
    // the result's to_s ("" for nil). Throws TOstivError
    // ("Fehler <status>: <text>") on a script error, or the program error a script class raised.
    std::string Eval(const std::string& rubyText);
    std::string Call(const std::string& callName, const std::string& rubyText);
    // <ProgramDir>/Daten/Plugins
    std::string PluginDir() const;

    // The calls of the evaluation window and the print dialog. Names are passed as they are;
    // pass kNothing where nothing is selected at that level. Each throws as Eval, and each runs
    // under the scripts' time limit (setting plugin_time_limit_ms, 30 s by default): a plug-in
    // that runs longer is interrupted with an error naming it.
    void CreateSummary(const std::string& programm, const std::string& measurement);
    void InitVisualisation(const std::string& programm, const std::string& measurement);
    // After a paint interrupted by the time limit, further paints do nothing until the next
    // InitVisualisation.
    void Paint(int32_t replayTimeMs);
    // Flags: "Patientendaten", "Visualisierung", "Diagramm", "Kennwerte", "FFT",
    // "Spezifische Kennwerte".
    void CreatePrintSummary(const std::string& programm, const std::string& measurement,
                            const std::array<bool, 6>& flags);

    // The Ruby texts the calls above evaluate.
    static std::string CreateSummaryText(const std::string& programm,
                                         const std::string& measurement);
    static std::string InitVisualisationText(const std::string& programm,
                                             const std::string& measurement);
    static std::string PaintText(int32_t replayTimeMs);
    static std::string CreatePrintSummaryText(const std::string& programm,
                                              const std::string& measurement,
                                              const std::array<bool, 6>& flags);

private:
    // Runs one start-up step; logs and shows its failure.
    template <typename Step> bool RunStep(Step&& step);
    // Runs one step of a retry; keeps the first failure's message.
    template <typename Step> bool TryStep(Step&& step);
    // Why the manager file did not define PluginManager: the load's own error, or a sentence.
    std::string LoadFailure(const std::string& path);

    const TLogger& m_logger;
    IMessageBox& m_boxes;
    std::unique_ptr<TRubyScript> m_script;
    std::string m_programDir;
    bool m_started = false;
    bool m_ready = false;
    bool m_paintSuspended = false;
    std::string m_failure;
};

} // namespace ostiv
