#pragma once

#include "store/database.h"
#include "store/database_files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the launcher knows about the "Daten" tree and the station's command line, without any
// widget: the lists it offers, the rule for database names and the creation of a database file.
// All paths handed to the station are relative to the start directory; the launcher itself
// resolves them against the start directory it was given, never against the process's current
// directory.

namespace ostiv::launcher {

inline constexpr const char* kProgramFolder = "Daten/programs";
inline constexpr const char* kSoundscapeFolder = "Daten/soundscapes";
inline constexpr const char* kNoSoundscapePath = "Daten/soundscapes/Keine.rb";
inline constexpr const char* kStationProgram = "./Ostiv";
// The station to start: the installed program that the start script names in
// OSTIV_STATION_PROGRAM (an absolute path), so that an entry someone replaced in a shared data
// folder is never run; otherwise ./Ostiv in the start folder (the build's run folder).
std::string StationProgram();

inline constexpr const char* kSeparatorEntry = "-------------------------------";
inline constexpr const char* kNoSoundscapeEntry = "Keine";
inline constexpr const char* kFreeProgram = "FreieMessung";
inline constexpr const char* kPreferredProgram = "Rombergtest";

// Characters a database name must not contain: they would leave the folder, hide the extension
// or trouble the station's command line.
inline constexpr const char* kForbiddenNameCharacters = ".:;\"/\\?&%$§!'";

// The database folder's names, "DatabasePath" and "CheckImportSource" are shared with the
// workbench (database_files.h).
// The program folders except the free program, sorted.
std::vector<std::string> ListPrograms(const std::filesystem::path& startDir);
// The sound scene scripts without ".rb", "Keine.rb" left out, sorted.
std::vector<std::string> ListSoundscapes(const std::filesystem::path& startDir);

// True when the name is not empty (blanks alone count as empty) and holds none of the forbidden
// characters and no control character.
bool IsValidDatabaseName(const std::string& name);

// The station's four arguments: person ID, program, database path, sound scene path.
std::vector<std::string> StationArguments(const std::string& personId, const std::string& program,
                                          const std::string& databasePath);
// The command line as it is logged: the program and the arguments, each in double quotes,
// separated by single spaces. Only for people to read: the station gets its arguments as a list,
// so no quote or blank in a name can shift them.
std::string CommandLineText(const std::vector<std::string>& arguments);

// The message for a name whose file exists already.
std::string DatabaseExistsMessage(const std::string& name);

// Creates a database file at target from the template, brought to the current schema and then
// handed to fill (which may import into it). The file appears under its name only when all of
// this succeeded; until then it is a hidden temporary file beside it, removed on any error. An
// existing target is never replaced. Throws TOstivError with a German message.
void CreateDatabaseFile(const std::filesystem::path& templatePath,
                        const std::filesystem::path& target, const std::string& name,
                        const std::function<void(TDatabase&)>& fill = {});

} // namespace ostiv::launcher
