// The serial layer as a normal user sees it: a port that only its owner may open, no root
// privileges to step over an exclusive mark left behind by the platform search.

#include "tests/support/sim_process.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kUser = "ostivtest";

struct RunResult
{
    int status = -1;
    std::string output;
};

RunResult RunCommand(const std::string& command)
{
    RunResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p))
        r.output += buf.data();
    const int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

// The prefix that runs a command as the unprivileged user; empty when the test already runs as
// one. Sets `reason` when neither is possible.
std::string AsNormalUser(const passwd*& user, std::string& reason)
{
    if (::geteuid() != 0) {
        user = ::getpwuid(::geteuid());
        return "";
    }
    user = ::getpwnam(kUser);
    if (!user) {
        (void)RunCommand(
            std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kUser);
        user = ::getpwnam(kUser);
    }
    if (!user) {
        reason = std::string("Der Benutzer ") + kUser + " konnte nicht angelegt werden.";
        return "";
    }
    return "setpriv --reuid=" + std::to_string(user->pw_uid) +
           " --regid=" + std::to_string(user->pw_gid) + " --clear-groups ";
}

} // namespace

// The platform search opens, tests, closes and reopens the port. Run as the port's owner without
// root rights, the reopen must succeed and frames must arrive.
TEST(SerialAsNormalUser, SearchReopensThePortAndReadsFrames)
{
    const passwd* user = nullptr;
    std::string reason;
    const std::string prefix = AsNormalUser(user, reason);
    if (!reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_NE(user, nullptr);

    SimProcess sim({"--empty-ms", "0"});
    ASSERT_FALSE(sim.Port().empty());
    // Like a serial device given to the operator (udev rule or dialout group): owned by them.
    ASSERT_EQ(::chown(sim.Port().c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(::chmod(sim.Port().c_str(), 0600), 0);

    const RunResult r =
        RunCommand(prefix + "env OSTIV_SERIAL_PORTS=" + sim.Port() + " " + OSTIV_RUN_DIR +
                   "/ostiv-platform-check --interval 20 --frames 5");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("port " + sim.Port()), std::string::npos) << r.output;
    // Five sample lines after the header line.
    size_t lines = 0;
    for (const char c : r.output)
        lines += c == '\n';
    EXPECT_GE(lines, 6u) << r.output;
}
