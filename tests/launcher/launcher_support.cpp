/*
 * Helpers shared by the launcher tests, built on process-wide state. One message-box recorder is
 * registered through SetBoxes and read back by Boxes and ErrorTexts. Every temporary folder lives
 * under a single root that is made on first use. UsePrivateUserFolders points the user
 * configuration and runtime folders into that root, so main can remove everything with one call.
 * TLogCapture binds the logger's socket path so that log lines sent by the code under test can be
 * read back. The file helpers write, read and list files so tests can compare folder contents.
 */
#include "tests/launcher/launcher_support.h"

#include "store/logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostiv::launcher::test {

namespace {
// Null until SetBoxes is called; Boxes dereferences it without a check, so SetBoxes must run
// before any test uses Boxes or ErrorTexts.
TRecordingMessageBox* g_boxes = nullptr;
} // namespace

void SetBoxes(TRecordingMessageBox* boxes)
{
    g_boxes = boxes;
}

TRecordingMessageBox& Boxes()
{
    return *g_boxes;
}

std::vector<std::string> ErrorTexts()
{
    std::vector<std::string> texts;
    for (const TShownBox& b : Boxes().shown)
        if (b.kind == "error")
            texts.push_back(b.text);
    return texts;
}

fs::path MakeTempFolder(const std::string& stem)
{
    // Made once per process by the function-local static. If mkdtemp fails, the process aborts,
    // because no test could run without a private root.
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "ostiv-launcher-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    // Numbers each folder within the run, so stems may repeat: the first two calls with "create"
    // give "create-1" and "create-2". The number depends on call order, so tests must not expect
    // fixed names.
    static int counter = 0;
    const fs::path folder = root / (stem + "-" + std::to_string(++counter));
    fs::create_directories(folder);
    return folder;
}

fs::path UsePrivateUserFolders()
{
    // Both folders come from MakeTempFolder, so both sit directly under the shared root, and
    // parent_path returns that root for main to remove.
    const fs::path config = MakeTempFolder("config");
    const fs::path runtime = MakeTempFolder("runtime");
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return config.parent_path();
}

// Checks done before the deadline, so a condition that already holds returns true at once. Each
// round handles queued Qt events for at most 20 ms and then sleeps 2 ms.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(2000);
    }
    return true;
}

// Removes any leftover socket file first, since bind fails on an existing path. If bind fails
// anyway, m_fd stays -1 and Lines returns an empty list.
TLogCapture::TLogCapture()
{
    const std::string path = TLogger::SocketPath();
    TLogger::EnsureSocketFolder();
    ::unlink(path.c_str());
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Unlinks the path only when this object bound it.
TLogCapture::~TLogCapture()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(TLogger::SocketPath().c_str());
    }
}

// Each datagram is one log line. The socket is non-blocking, so the loop drains every queued
// datagram and stops when recv reports none left. At most one trailing newline is removed.
std::vector<std::string> TLogCapture::Lines()
{
    std::vector<std::string> lines;
    char buffer[8192];
    for (;;) {
        const ssize_t n = m_fd < 0 ? -1 : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        std::string line(buffer, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, so a test can write a deep path such as
// Daten/programs/liesmich.txt in one call.
void WriteBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// A missing folder yields an empty list, because the error_code overload of directory_iterator is
// used. The sort lets tests compare listings taken at different times.
std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace ostiv::launcher::test
