#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostiv {

// The exit status of every program and tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// "NAME VERSION", the first line of every --version.
std::string VersionLine(std::string_view program);

// Answers "--version" and "--help" (or "-h") given as the first argument, before anything else
// is set up (no screen, no data folder needed): prints the version or the help text to standard
// output and returns the exit status. Nothing for any other command line (and for "--help" when
// help is empty: the tool answers it itself).
std::optional<int> AnswerStandardOption(int argc, char** argv, std::string_view program,
                                        std::string_view help);

// A wrong command line: the message and "Aufruf: PROGRAM --help" on standard error; returns
// kExitUsage.
int UsageFailure(std::string_view program, std::string_view message);

// What the start script found and mended in the data folder (a shipped entry someone replaced),
// for the program to show once; taken out of the environment, so that a program started from
// this one does not show it again. Empty when there is nothing to tell.
std::string TakeStartNotice();

} // namespace ostiv
