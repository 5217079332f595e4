#include "script/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ostiv {

namespace {

std::string g_ownFolder; // made by this process; removed at exit

// Still ours: a real folder (no link), owned by us, closed to everybody else.
bool StillOwn(const std::string& dir)
{
    struct stat st
    {
    };
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 0077) == 0;
}

void RemoveOwnFolder()
{
    if (g_ownFolder.empty() || !StillOwn(g_ownFolder))
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_ownFolder, ec);
}

} // namespace

std::string EnsureTempFolder()
{
    if (const char* tmp = std::getenv("TMP"); tmp != nullptr && *tmp != '\0')
        return tmp;
    if (g_ownFolder.empty() || !StillOwn(g_ownFolder)) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
        while (pattern.size() > 1 && pattern.back() == '/')
            pattern.pop_back();
        pattern += "/ostiv-" + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) // mode 0700
            return {};
        const bool first = g_ownFolder.empty();
        g_ownFolder = pattern; // an earlier one that is no longer ours alone is left alone
        if (first)
            std::atexit(RemoveOwnFolder);
    }
    ::setenv("TMP", g_ownFolder.c_str(), 1);
    return g_ownFolder;
}

} // namespace ostiv
