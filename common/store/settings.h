#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The per-user settings of all programs: zero values per platform, the launcher's last choices
// and the workbench's last database. Stored with QSettings as an INI file under
// $XDG_CONFIG_HOME (organisation "Velmar", application "Ostiv4"); the file stands for the key
// "Software\Velmar\Ostiv4", and only the launcher creates it. Without it every read finds
// nothing and every write is dropped. Every access is guarded: a failure returns false or
// nullopt and the caller carries on with its default. UI thread only.

namespace ostiv::settings {

inline constexpr const char* kDefaultDatabase = "default_database";
inline constexpr const char* kDefaultPatient = "default_patient";
inline constexpr const char* kDefaultTest = "default_test";
inline constexpr const char* kDefaultSoundscape = "default_soundscape";
inline constexpr const char* kDbName = "db_name";

// Full path of the settings file (whether or not it exists).
std::string FilePath();
bool KeyExists();
// The launcher's open with create. False when the file cannot be created.
bool CreateKey();

bool ValueExists(const std::string& name);
std::optional<int32_t> ReadInteger(const std::string& name);
bool WriteInteger(const std::string& name, int32_t value);
std::optional<std::string> ReadText(const std::string& name);
bool WriteText(const std::string& name, const std::string& value);
bool DeleteValue(const std::string& name);
std::vector<std::string> ValueNames();

// "Nullval_lo_" + serial number in decimal (sensor 0..3 = lo, ro, lu, ru).
std::string ZeroValueName(int sensor, uint32_t serialNumber);
bool HasZeroValues(uint32_t serialNumber);
// The four values lo, ro, lu, ru; nullopt when "Nullval_lo_" + n is missing. A value that
// cannot be read leaves its slot and the ones after it at the given defaults.
std::optional<std::array<int32_t, 4>> ReadZeroValues(uint32_t serialNumber,
                                                     std::array<int32_t, 4> defaults);
bool WriteZeroValues(uint32_t serialNumber, const std::array<int32_t, 4>& values);
bool DeleteZeroValues(uint32_t serialNumber);

// Time limits of the station, in ms (tests shorten them): a streaming platform that sends nothing
// this long is lost; a control-script hook running longer is interrupted.
inline constexpr const char* kPlatformTimeoutMs = "platform_timeout_ms";
inline constexpr const char* kScriptTimeLimitMs = "script_time_limit_ms";
// The same limit for the workbench's and ostiv-report's plug-in calls.
inline constexpr const char* kPluginTimeLimitMs = "plugin_time_limit_ms";
// The station's remote console and value stream (see the README on what opening them means):
// the address the console listens on (default the loopback address), the address the value
// stream goes to (default the loopback address), and how long an idle client may hold the
// console.
inline constexpr const char* kConsoleListenAddress = "console_listen_address";
inline constexpr const char* kValueStreamTarget = "value_stream_target";
inline constexpr const char* kConsoleIdleMs = "console_idle_ms";
inline constexpr const char* kConsoleIncompleteLineMs = "console_incomplete_line_ms";
// A stored time in ms, `fallback` when missing, unreadable or outside [minMs, maxMs].
int32_t ReadMilliseconds(const std::string& name, int32_t fallback, int32_t minMs, int32_t maxMs);

// The cut-off (Hz) of the zero-phase low-pass over which the clinical summaries (pages, prints,
// reports, the control scripts' summaries) compute the standard measures; 0 switches the filter
// off. Missing, unreadable or outside 0..40: the default.
inline constexpr const char* kClinicalLowpassHz = "clinical_lowpass_hz";
inline constexpr int32_t kDefaultClinicalLowpassHz = 10;
int32_t ReadClinicalLowpassHz();

// A stored list index, 0 when missing, unreadable or not below the list's length.
int32_t ReadListIndex(const std::string& name, int32_t listCount);

} // namespace ostiv::settings
