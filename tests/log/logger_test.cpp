#include "logger.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

TEST(Logger, WithoutViewerNothingHappens)
{
    TestViewer viewer; // folder only, nobody listening
    TLogger log;
    log.LogString("abc");
    log.LogError("");
    SUCCEED();
}

TEST(Logger, OneDatagramPerLineWithItsLevel)
{
    TestViewer viewer;
    viewer.Listen();
    TLogger log;
    log.LogString("abc");
    log.LogWarning("Achtung");
    log.LogError("");
    log.LogString("Größe \xFC"); // bytes pass unchanged, also ones that are not UTF-8
    EXPECT_EQ(viewer.Next(), "LogCharMsg\tabc\n");
    EXPECT_EQ(viewer.Next(), "LogWarnMsg\tAchtung\n");
    EXPECT_EQ(viewer.Next(), "LogErrMsg\t\n");
    EXPECT_EQ(viewer.Next(), "LogCharMsg\tGröße \xFC\n");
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
