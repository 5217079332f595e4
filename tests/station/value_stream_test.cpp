// The value stream's target: the live samples stay on this computer unless the environment or
// the settings name a receiver. A real UDP socket on the loopback address receives them.

#include "station/value_stream.h"
#include "store/settings.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace ostiv {
namespace {

class TReceiver
{
public:
    TReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~TReceiver() { ::close(m_fd); }
    int Port() const { return m_port; }
    // The next datagram, or nothing within five seconds.
    std::optional<std::string> Next()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return std::nullopt;
        char buf[256];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buf, size_t(n)));
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Sets or clears an environment variable for one scope.
class TEnv
{
public:
    TEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ValueStreamTest, SamplesStayOnThisComputerUnlessAReceiverIsNamed)
{
    TReceiver receiver;
    const std::string port = std::to_string(receiver.Port());
    const TEnv streamPort("OSTIV_UDP_PORT", port.c_str());
    const TEnv noHost("OSTIV_UDP_HOST", nullptr);
    ASSERT_TRUE(settings::CreateKey());

    PlatformSample s{};
    s.Timestamp = 120;
    s.X_mm = 1.5;
    s.Y_mm = -2.25;
    struct Case
    {
        const char* setting; // nullptr: none
        const char* host;
        bool problem;
    } cases[] = {
        {nullptr, "127.0.0.1", false},
        {"localhost", "127.0.0.1", false},
        {" 127.0.0.1 ", "127.0.0.1", false},
        // Not an address and no name: said so, and nothing leaves the computer.
        {"kein rechner", "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        if (c.setting)
            ASSERT_TRUE(settings::WriteText(settings::kValueStreamTarget, c.setting));
        else
            settings::DeleteValue(settings::kValueStreamTarget);
        TValueStream stream;
        EXPECT_EQ(stream.Host().toStdString(), c.host);
        EXPECT_EQ(stream.Problem().empty(), !c.problem) << stream.Problem();
        stream.Send(s, true);
        const auto line = receiver.Next();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->substr(0, 4), "120 ");
    }
    settings::DeleteValue(settings::kValueStreamTarget);

    // The environment still wins (the tests and the demo use it).
    {
        const TEnv host("OSTIV_UDP_HOST", "127.0.0.1");
        ASSERT_TRUE(settings::WriteText(settings::kValueStreamTarget, "192.0.2.1"));
        TValueStream stream;
        EXPECT_EQ(stream.Host().toStdString(), "127.0.0.1");
        settings::DeleteValue(settings::kValueStreamTarget);
    }
    // A named receiver is used as it is.
    ASSERT_TRUE(settings::WriteText(settings::kValueStreamTarget, "192.0.2.1"));
    EXPECT_EQ(TValueStream().Host().toStdString(), "192.0.2.1");
    settings::DeleteValue(settings::kValueStreamTarget);
}

} // namespace
} // namespace ostiv
