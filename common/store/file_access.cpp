#include "store/file_access.h"

#include "store/ostiv_error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv {

namespace {

namespace fs = std::filesystem;

fs::path FolderOf(const fs::path& target)
{
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string Failure(const fs::path& target, const char* what, int error)
{
    return "Die Datei \"" + target.string() + "\" kann nicht " + what + ": " +
           std::strerror(error) + ".";
}

// The mode for a file in folder, and whether it should carry the folder's group.
mode_t ModeFor(const struct stat& folder)
{
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((folder.st_mode & S_IRGRP) != 0 && (folder.st_mode & S_IXGRP) != 0)
        mode |= S_IRGRP;
    if ((folder.st_mode & S_IWGRP) != 0 && (folder.st_mode & S_IXGRP) != 0)
        mode |= S_IWGRP;
    return mode;
}

// Sets the mode on the open file (the umask does not narrow it) and, where the group may read,
// the folder's group; a group the user is not a member of leaves the file private.
void Apply(int fd, const fs::path& folder)
{
    struct stat dir
    {
    };
    mode_t mode = S_IRUSR | S_IWUSR;
    if (::stat(folder.c_str(), &dir) == 0) {
        mode = ModeFor(dir);
        struct stat own
        {
        };
        if ((mode & S_IRWXG) != 0 && ::fstat(fd, &own) == 0 && own.st_gid != dir.st_gid &&
            ::fchown(fd, static_cast<uid_t>(-1), dir.st_gid) != 0)
            mode &= ~S_IRWXG;
    }
    (void)::fchmod(fd, mode);
}

} // namespace

mode_t NewFileMode(const fs::path& folder)
{
    struct stat dir
    {
    };
    if (::stat(folder.c_str(), &dir) != 0)
        return S_IRUSR | S_IWUSR;
    return ModeFor(dir);
}

int TryCreateBeside(const fs::path& target, fs::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    const fs::path folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / ("." + target.filename().string() + ".neu-" +
                              std::to_string(::getpid()) + "-" + std::to_string(counter++));
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            Apply(fd, folder);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int CreateBeside(const fs::path& target, fs::path& temporary)
{
    const int fd = TryCreateBeside(target, temporary);
    if (fd < 0)
        throw TOstivError(Failure(target, "erstellt werden", errno));
    return fd;
}

bool TryPlaceFile(const fs::path& temporary, const fs::path& target)
{
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        Apply(fd, FolderOf(target));
        ::close(fd);
    }
    if (fd < 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

void PlaceFile(const fs::path& temporary, const fs::path& target)
{
    if (!TryPlaceFile(temporary, target))
        throw TOstivError(Failure(target, "geschrieben werden", errno));
}

void WriteFileReplacing(const fs::path& target, std::string_view bytes)
{
    fs::path temporary;
    const int fd = CreateBeside(target, temporary);
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw TOstivError(Failure(target, "geschrieben werden", error));
    }
    PlaceFile(temporary, target);
}

} // namespace ostiv
