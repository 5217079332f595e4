#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace ostiv {

// Files the programs write (pages, PDFs, CSV, pictures) take their rights from the folder they
// go into: private (0600) in a folder of the user's own, readable (0640) or also writable (0660)
// for the folder's group where the group may read or write the folder (a practice's shared
// folder, an exchange folder for other software). Never anything for other accounts.
mode_t NewFileMode(const std::filesystem::path& folder);

// A new, empty file beside target under a fresh name, open for writing: made with O_EXCL and
// O_NOFOLLOW (so never through a link someone placed), with NewFileMode of target's folder and
// that folder's group. Returns the descriptor and sets temporary; throws TOstivError.
int CreateBeside(const std::filesystem::path& target, std::filesystem::path& temporary);
// The same without throwing: -1 with errno set.
int TryCreateBeside(const std::filesystem::path& target, std::filesystem::path& temporary);

// Puts a finished file (from CreateBeside, or written by another component under such a name)
// in target's place by renaming it: whatever stood there, a link included, is replaced, never
// written through. Gives it NewFileMode of target's folder. Throws TOstivError (and removes the
// temporary file).
void PlaceFile(const std::filesystem::path& temporary, const std::filesystem::path& target);
// The same without throwing: false with errno set (the temporary file is removed).
bool TryPlaceFile(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Writes bytes as target by CreateBeside, write, fsync and PlaceFile. Throws TOstivError naming
// target; on failure target is unchanged.
void WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes);

} // namespace ostiv
