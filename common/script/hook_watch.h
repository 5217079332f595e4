#pragma once

// The time limit of control-script hooks. A hook whose Ruby code runs longer than the limit is
// interrupted with a program error naming it, so one endless loop in a test program cannot
// freeze the station (and take the recording in memory with it). Time the hook spends in a modal
// wait it opened (a dialog, a message box) does not count: there a person is looking at it.
//
// A watchdog thread measures the innermost running hook; when it is over its limit the thread
// signals the interpreter's thread, and the interpreter raises the error at its next safe point
// inside the hook's Ruby code (also inside `sleep`). Scopes are created on the UI thread only.

#include "store/message_box.h"

#include <string>

namespace ostiv {

// The limit in ms for hooks started from now on; 0 switches the watch off. Call after
// RubyStart (it installs the interpreter's side of the watch).
void SetHookTimeLimit(int ms);
int HookTimeLimit();

// One hook evaluation; nests (paint inside a dialog inside timer_function).
class THookScope
{
public:
    explicit THookScope(std::string hookName);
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

} // namespace ostiv
