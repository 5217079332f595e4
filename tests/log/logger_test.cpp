#include "store/logger.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ostiv;

namespace {

// A stand-in log viewer: binds the viewer's socket in a private runtime folder.
class TestViewer
{
public:
    TestViewer()
    {
        char tmpl[] = "/tmp/ostiv-logtest.XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    ~TestViewer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        std::filesystem::remove_all(m_dir);
    }
    void Listen()
    {
        ASSERT_TRUE(TLogger::EnsureSocketFolder());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = TLogger::SocketPath();
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        timeval tv{0, 300000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    std::string Next()
    {
        char buf[70000];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<size_t>(n));
    }

private:
    std::string m_dir;
    int m_fd = -1;
};

} // namespace

TEST(Logger, OneDatagramPerLineWithItsLevel)
{
    TestViewer viewer;
    TLogger log;
    // Without a viewer a line is dropped at once: it neither blocks nor arrives later.
    log.LogString("verloren");
    log.LogError("");
    viewer.Listen();
    log.LogString("abc");
    log.LogWarning("Achtung");
    log.LogError("");
    log.LogString("Größe \xFC"); // bytes pass unchanged, also ones that are not UTF-8
    const TTaggedLogger tagged(log);
    tagged.LogString("Programmstart");
    tagged.LogError("Fehler");
    EXPECT_EQ(viewer.Next(), "LogCharMsg\tabc\n");
    EXPECT_EQ(viewer.Next(), "LogWarnMsg\tAchtung\n");
    EXPECT_EQ(viewer.Next(), "LogErrMsg\t\n");
    EXPECT_EQ(viewer.Next(), "LogCharMsg\tGröße \xFC\n");
    EXPECT_EQ(viewer.Next(), "LogCharMsg\tOstiv4 : Programmstart\n");
    EXPECT_EQ(viewer.Next(), "LogErrMsg\tOstiv4 : Fehler\n");
    EXPECT_EQ(viewer.Next(), "<nothing>");
}

TEST(Logger, LinesFromManyThreadsArriveWhole)
{
    TestViewer viewer;
    viewer.Listen();
    TLogger log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.LogString("Faden " + std::to_string(t) + " Zeile " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    int whole = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string d = viewer.Next();
        if (d == "<nothing>")
            break;
        EXPECT_TRUE(d.rfind("LogCharMsg\tFaden ", 0) == 0 && d.back() == '\n') << d;
        ++whole;
    }
    // The socket queue may drop lines under load (never blocks), but what arrives is whole.
    EXPECT_GT(whole, 0);
}

TEST(Logger, SocketFolderIsPrivate)
{
    TestViewer viewer;
    ASSERT_TRUE(TLogger::EnsureSocketFolder());
    const auto folder = std::filesystem::path(TLogger::SocketPath()).parent_path();
    const auto perms = std::filesystem::status(folder).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::path(TLogger::SocketPath()).filename(), "Logger Window");
}

// The lines carry patient IDs: a folder another user owns, or may write to (and so could hold
// their socket), gets none of them.
TEST(Logger, LinesGoOnlyIntoAPrivateFolder)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        fs::perms perms;
        bool otherOwner; // needs root to arrange
        bool delivered;
    };
    const Case cases[] = {
        {"own, 0700", fs::perms::owner_all, false, true},
        {"own, 0755",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         false, true},
        {"writable by others", fs::perms::all, false, false},
        {"writable by the group", fs::perms::owner_all | fs::perms::group_write, false, false},
        {"owned by another user", fs::perms::owner_all, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::getuid() != 0) {
            std::printf("skipped (needs root): %s\n", c.name);
            continue;
        }
        TestViewer viewer;
        viewer.Listen();
        const fs::path folder = fs::path(TLogger::SocketPath()).parent_path();
        fs::permissions(folder, c.perms);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(TLogger::SocketFolderIsPrivate(), c.delivered);
        TLogger log;
        log.LogString("Muster_Erika_07.05.1961");
        EXPECT_EQ(viewer.Next(),
                  c.delivered ? "LogCharMsg\tMuster_Erika_07.05.1961\n" : "<nothing>");
    }
}

TEST(Logger, ALinkedFolderIsNotPrivate)
{
    namespace fs = std::filesystem;
    TestViewer viewer;
    const fs::path folder = fs::path(TLogger::SocketPath()).parent_path();
    const fs::path elsewhere = folder.parent_path() / "woanders";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_FALSE(TLogger::SocketFolderIsPrivate());
    EXPECT_FALSE(TLogger::EnsureSocketFolder());
}

TEST(Logger, WithoutRuntimeFolderAFolderNamedAfterTheUser)
{
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TLogger::SocketPath(), "/tmp/ostiv-" + std::to_string(::getuid()) + "/Logger Window");
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(Logger, WarningsAndErrorsAlsoGoToStandardErrorAsOneLineEach)
{
    TestViewer viewer; // no viewer listens: the lines still reach standard error
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    {
        TLogger log;
        log.LogString("nur für den Betrachter");
        log.LogWarning("Achtung");
        TTaggedLogger(log).LogError("Zwei\nZeilen\r");
        TLogger::SetStandardErrorLines(false);
        log.LogError("abgeschaltet");
        TLogger::SetStandardErrorLines(true);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);

    // "YYYY-MM-DD hh:mm:ss logger_test Level: text", one line per warning or error.
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d logger_test (Warnung|Fehler): ([^\n]*)\n)");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        seen.push_back((*it)[1].str() + "|" + (*it)[2].str());
    EXPECT_EQ(seen, (std::vector<std::string>{"Warnung|Achtung", "Fehler|Ostiv4 : Zwei Zeilen "}))
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}
