#include "store/logger.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostiv {

namespace {

constexpr const char* kViewerTitle = "Logger Window";

std::atomic<bool> g_standardErrorLines{true};

// One write, so that lines of several threads do not interleave. The journal's standard error
// is a socket and is sent to without waiting; a pipe or terminal is written to as usual.
void WriteStandardError(const std::string& line)
{
    if (::send(STDERR_FILENO, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0 ||
        errno != ENOTSOCK)
        return;
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::string SocketFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/ostiv";
    return "/tmp/ostiv-" + std::to_string(::getuid());
}

// The lines carry patient IDs (name, first name, birth date): they go only into a folder that
// belongs to this user and that nobody else can write to (where another user could place a
// socket of their own).
bool IsPrivateFolder(const std::string& folder)
{
    struct stat st
    {
    };
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

TLogger::TLogger()
{
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

TLogger::~TLogger()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const char* TLogger::MessageName(Level level)
{
    switch (level) {
    case Level::Warning:
        return "LogWarnMsg";
    case Level::Error:
        return "LogErrMsg";
    case Level::Information:
        break;
    }
    return "LogCharMsg";
}

std::string TLogger::SocketPath()
{
    return SocketFolder() + "/" + kViewerTitle;
}

bool TLogger::EnsureSocketFolder()
{
    const std::string folder = SocketFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // A folder someone else made could let them read our log lines or pose as the viewer.
    return IsPrivateFolder(folder);
}

bool TLogger::SocketFolderIsPrivate()
{
    return IsPrivateFolder(SocketFolder());
}

void TLogger::SetStandardErrorLines(bool on)
{
    g_standardErrorLines = on;
}

std::string TLogger::StandardErrorLine(Level level, std::string_view program, std::string_view text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (::localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = stamp;
    line.append(" ").append(program).append(level == Level::Error ? " Fehler: " : " Warnung: ");
    for (const char ch : text)
        line.push_back(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? ' ' : ch);
    line.push_back('\n');
    return line;
}

void TLogger::Send(Level level, std::string_view text) const
{
    if (level != Level::Information && g_standardErrorLines)
        WriteStandardError(StandardErrorLine(level, program_invocation_short_name, text));
    if (m_fd < 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = SocketPath();
    if (path.size() >= sizeof(addr.sun_path))
        return;
    // A folder another user owns or may write to: dropped, as when no viewer runs.
    if (!IsPrivateFolder(SocketFolder()))
        return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    std::string line;
    line.reserve(text.size() + 16);
    line.append(MessageName(level)).push_back('\t');
    line.append(text).push_back('\n');
    // No viewer, a full queue or a viewer that just closed: the line is lost, by design.
    (void)::sendto(m_fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
}

const TLogger& ModuleLogger()
{
    static const TLogger logger;
    return logger;
}

void TTaggedLogger::Send(TLogger::Level level, std::string_view text) const
{
    std::string line;
    line.reserve(m_tag.size() + text.size());
    line.append(m_tag).append(text);
    m_sink.Send(level, line);
}

} // namespace ostiv
