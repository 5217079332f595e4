#include "launcher/launcher_files.h"

#include "store/database_info.h"
#include "store/logger.h"
#include "store/ostiv_error.h"
#include "store/schema.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv::launcher {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText()
{
    return std::strerror(errno);
}

// The temporary file beside the target and SQLite's companions of it; removed on every failure.
struct TTemporaryDatabase
{
    fs::path path;
    bool keep = false;
    ~TTemporaryDatabase()
    {
        if (keep || path.empty())
            return;
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            ::unlink((path.string() + companion).c_str());
    }
};

int CreateTemporary(const fs::path& target, fs::path& path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path =
            target.parent_path() / ("." + target.filename().string() + ".neu-" +
                                    std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // 0666 under the user's umask: the same rights SQLite gives a file it creates.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void CopyAll(int in, int out, const std::string& what)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TOstivError(what);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw TOstivError("Die neue Datenbank kann nicht geschrieben werden: " +
                                  ErrnoText());
            }
            done += w;
        }
    }
}

// Moves the finished file to its name unless something already has that name.
void Publish(const fs::path& from, const fs::path& to, const std::string& name)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        throw TOstivError(DatabaseExistsMessage(name));
    // File systems without the exclusive rename: a hard link is just as exclusive.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        if (errno == EEXIST)
            throw TOstivError(DatabaseExistsMessage(name));
    }
    throw TOstivError("Die neue Datenbank \"" + to.string() +
                      "\" kann nicht angelegt werden: " + ErrnoText());
}

void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::vector<std::string> ListPrograms(const fs::path& startDir)
{
    std::vector<std::string> names = ListFolder(startDir / kProgramFolder, {});
    std::erase(names, std::string(kFreeProgram));
    return names;
}

std::vector<std::string> ListSoundscapes(const fs::path& startDir)
{
    std::vector<std::string> names = ListFolder(startDir / kSoundscapeFolder, ".rb");
    std::erase(names, std::string(kNoSoundscapeEntry));
    return names;
}

bool IsValidDatabaseName(const std::string& name)
{
    if (name.find_first_not_of(" \t") == std::string::npos)
        return false;
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    // The section sign is two bytes in UTF-8; look for each forbidden character as text.
    const std::string_view forbidden(kForbiddenNameCharacters);
    for (size_t i = 0; i < forbidden.size();) {
        const size_t len = (static_cast<unsigned char>(forbidden[i]) & 0x80) ? 2 : 1;
        if (name.find(forbidden.substr(i, len)) != std::string::npos)
            return false;
        i += len;
    }
    return true;
}

std::vector<std::string> StationArguments(const std::string& personId, const std::string& program,
                                          const std::string& databasePath)
{
    return {personId, program, databasePath, kNoSoundscapePath};
}

std::string StationProgram()
{
    const char* installed = std::getenv("OSTIV_STATION_PROGRAM");
    if (installed != nullptr && installed[0] == '/')
        return installed;
    return kStationProgram;
}

std::string CommandLineText(const std::vector<std::string>& arguments)
{
    std::string line = "\"" + std::string(kStationProgram) + "\"";
    for (const std::string& a : arguments)
        line += " \"" + a + "\"";
    return line;
}

std::string DatabaseExistsMessage(const std::string& name)
{
    return "Eine Datenbank mit dem Namen \"" + name +
           "\" existiert bereits. Bitte wählen Sie einen anderen Namen; die vorhandene Datenbank "
           "wird nicht überschrieben.";
}

void CreateDatabaseFile(const fs::path& templatePath, const fs::path& target,
                        const std::string& name, const std::function<void(TDatabase&)>& fill)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        throw TOstivError(DatabaseExistsMessage(name));

    const std::string unreadable =
        "Die Datenbankvorlage \"" + templatePath.string() + "\" kann nicht gelesen werden: ";
    const int in = ::open(templatePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw TOstivError(unreadable + ErrnoText());
    struct FdCloser
    {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } inCloser{in};

    TTemporaryDatabase temporary;
    const int out = CreateTemporary(target, temporary.path);
    if (out < 0) {
        temporary.path.clear();
        throw TOstivError("Die neue Datenbank \"" + target.string() +
                          "\" kann nicht angelegt werden: " + ErrnoText());
    }
    {
        FdCloser outCloser{out};
        CopyAll(in, out, unreadable + "Lesefehler");
        if (::fsync(out) != 0)
            throw TOstivError("Die neue Datenbank kann nicht geschrieben werden: " + ErrnoText());
        outCloser.fd = -1;
        if (::close(out) != 0)
            throw TOstivError("Die neue Datenbank kann nicht geschrieben werden: " + ErrnoText());
    }
    {
        TDatabase db(temporary.path.string(), TDatabase::Mode::ReadWrite);
        CheckAndUpgrade(db, ModuleLogger());
        if (fill)
            fill(db);
    }
    Publish(temporary.path, target, name);
    temporary.keep = true;
    SyncFolder(target.parent_path());
}

} // namespace ostiv::launcher
