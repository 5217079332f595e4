#pragma once

// Script code runs inside the program's own process: the station with its recording, serial port
// and console, the workbench with its database. Calls that would end that process at once
// (exit!, exec, a kill of the own process) or duplicate it (fork, Process.daemon) would lose
// an unsaved recording without a word or leave a second program sharing port, sockets and
// database. Scripts calling them get a script error "… ist in Skripten nicht erlaubt." instead;
// the program runs on. Starting other programs (system, spawn, backticks) stays allowed: the
// child is another program, and the script's own process goes on.

namespace ostiv {

// Replaces the refused methods for every script. RubyStart calls it before any script runs;
// later calls do nothing.
void GuardProcessCalls();

// The refusal's text for a call, e.g. "fork ist in Skripten nicht erlaubt."
const char* RefusedCallSuffix();

} // namespace ostiv
