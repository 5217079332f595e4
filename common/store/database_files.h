#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The database files of the "Daten" tree as the launcher and the workbench list them, and the
// check every import runs on its source. Paths are relative to the program's start directory.

namespace ostiv {

inline constexpr const char* kDatabaseFolder = "Daten/databases";
inline constexpr const char* kDefaultDatabasePath = "Daten/databases/ostiv.sqb";
inline constexpr const char* kTemplatePath = "Daten/databases/ostiv.sq_";
// The entry that stands for the default database in every database list.
inline constexpr const char* kStandardEntry = "Standarddatenbank";

// Entries of a folder whose name ends in suffix (regular files) or every sub-folder (suffix
// empty), with the suffix cut off, sorted without regard to case (the order a Windows folder
// listing gives, and one that people can scan). A missing folder gives an empty list.
std::vector<std::string> ListFolder(const std::filesystem::path& folder, std::string_view suffix);

// The names of the database files other than the default one, without ".sqb", sorted as above.
std::vector<std::string> ListDatabaseNames(const std::filesystem::path& startDir);

// "Daten/databases/" + name + ".sqb"
std::string DatabasePath(const std::string& name);

// Refuses an import source that is not a database of the current version: its rows would be
// copied column by column as they are, so an older file would bring dates in the old form into
// the new database, and a newer one columns this software does not know. Opens the source
// read-only; throws TOstivError with a German message.
void CheckImportSource(const std::filesystem::path& source);

} // namespace ostiv
