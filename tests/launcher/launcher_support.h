#pragma once

#include "store/message_box.h"
#include "tests/support/recording_message_box.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostiv::launcher::test {

namespace fs = std::filesystem;

using ostiv::test::TRecordingMessageBox;
using ostiv::test::TShownBox;

// The boxes of the running test; emptied before each test.
TRecordingMessageBox& Boxes();
// The texts of the error boxes shown so far.
std::vector<std::string> ErrorTexts();

// A fresh folder under the test's temporary root.
fs::path MakeTempFolder(const std::string& stem);
// Private configuration and runtime folders for the whole test program, set before anything reads
// them (QSettings keeps the configuration folder it first saw). Returns the temporary root, which
// the test program removes at its end.
fs::path UsePrivateUserFolders();
// The port of the simulated platform every window test finds (serial number kSerial).
const std::string& SimulatorPort();
inline constexpr uint32_t kSerial = 4711;

// Processes events until done() holds; false when it did not within the deadline, which is
// only there so a broken launcher fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 30000);

// Receives the launcher's log lines ("LogWarnMsg\t=== Ausführung starten").
class TLogCapture
{
public:
    TLogCapture();
    ~TLogCapture();
    std::vector<std::string> Lines();

private:
    int m_fd = -1;
};

std::string ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const std::string& bytes);
// The files of a folder (names), sorted.
std::vector<std::string> FolderNames(const fs::path& folder);

} // namespace ostiv::launcher::test
