#pragma once

// The time limit of script code the programs call: the station's control-script hooks and the
// workbench's plug-in calls. Code that runs longer than the limit is interrupted with a program
// error naming it, so one endless loop cannot freeze the program (and take the recording in
// memory with it). Time spent in a modal wait it opened (a dialog, a message box) does not count:
// there a person is looking at it.
//
// A watchdog thread measures the innermost running call; when it is over its limit the thread
// signals the interpreter's thread, and the interpreter raises the error at its next safe point
// inside the Ruby code (also inside `sleep`). Nothing a script can reach takes part in this: the
// signal is reserved (scripts may not trap it), its handler is re-armed before every outermost
// call, and the handler is an object no script can name or change. Scopes are created on the UI
// thread only.

#include "store/message_box.h"

#include <string>

namespace ostiv {

// The signal the watchdog uses; a script's trap on it is refused.
int HookWatchSignal();

// Makes the watch signal's trap unchangeable for scripts. RubyStart calls it before any script
// runs; later calls do nothing.
void ReserveHookWatchSignal();

// The limit in ms for calls started from now on; 0 switches the watch off. Call after
// RubyStart (it installs the interpreter's side of the watch).
void SetHookTimeLimit(int ms);
int HookTimeLimit();

// One watched evaluation; nests (paint inside a dialog inside timer_function).
class THookScope
{
public:
    // A hook of the station's control script.
    explicit THookScope(std::string hookName);
    // A call into the workbench's plug-ins (create_summary, paint, …). Its timeout message names
    // the plug-in whose file below pluginDir was running, found on the interrupted call's stack.
    THookScope(std::string callName, std::string pluginDir);
    ~THookScope();
    THookScope(const THookScope&) = delete;
    THookScope& operator=(const THookScope&) = delete;
};

// A modal wait of the innermost running hook: the hook's clock stands still meanwhile; hooks
// called from inside the wait have clocks of their own. Message boxes open one themselves; the
// watch hears of it once a time limit was set.
using THookModalWait = TModalWait;

// The program error's text for an interrupted hook.
std::string HookTimeoutMessage(const std::string& hookName, int limitMs);
// The same for a plug-in call; plugin is empty when no plug-in file was on the stack (the
// plug-in manager itself was running).
std::string PluginTimeoutMessage(const std::string& plugin, const std::string& callName,
                                 int limitMs);

} // namespace ostiv
