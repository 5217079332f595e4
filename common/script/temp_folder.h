#pragma once

#include <string>

namespace ostiv {

// The folder for the programs' temporary files (web pane pages, pictures of save_graphics),
// named by TMP for the whole process, scripts included. When TMP is unset or empty, a folder of
// this process's own is made below TMPDIR (or /tmp) with mode 0700 and a name nobody can guess,
// TMP is set to it, and it is removed with its contents when the process exits normally: in a
// shared /tmp, files with predictable names could belong to someone else. Call from the UI
// thread (it changes the environment). Empty when no folder could be made.
std::string EnsureTempFolder();

} // namespace ostiv
