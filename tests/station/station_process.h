// The station as a program for end-to-end tests: the simulator on a pseudo-terminal, the station
// on the offscreen platform in a working folder of its own, a TCP client on its console, a UDP
// socket on 127.0.0.1 receiving its value stream, and the database file read afterwards.
#pragma once

#include "tests/store/store_test_util.h"
#include "tests/support/free_port.h"
#include "tests/support/sim_process.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wait_for.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostiv::test::WaitFor;

const std::string kPatient = "Muster_Erika_12.03.1961";

[[maybe_unused]] std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

[[maybe_unused]] std::string Query(const fs::path& file, const std::string& sql)
{
    return ostiv::test::QueryText(file, sql);
}

// A port nobody listens on right now (the kernel's choice for port 0).
using ostiv::test::FreeLoopbackPort;

// Receives the value stream on 127.0.0.1 in a thread of its own, so no datagram waits for the
// test to read it.
class TUdpReceiver
{
public:
    TUdpReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            char buf[2048];
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n > 0) {
                    std::lock_guard lock(m_mutex);
                    m_datagrams.emplace_back(buf, size_t(n));
                }
            }
        });
    }
    ~TUdpReceiver()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    std::vector<std::string> Datagrams()
    {
        std::lock_guard lock(m_mutex);
        return m_datagrams;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_datagrams;
    std::thread m_thread;
};

// A console client speaking lines with CR LF.
class TConsoleClient
{
public:
    bool Connect(int port, std::chrono::milliseconds patience = 20s)
    {
        return WaitFor(
            [&] {
                m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(port));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                    return true;
                ::close(m_fd);
                m_fd = -1;
                return false;
            },
            patience, 100ms);
    }
    ~TConsoleClient() { Close(); }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void Send(const std::string& bytes) { (void)!::write(m_fd, bytes.data(), bytes.size()); }
    // Reads until `count` lines (CR LF included) arrived; returns what came. "" on EOF/timeout.
    std::string Lines(int count, std::chrono::milliseconds patience = 10s)
    {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + patience;
        while (count > 0 && std::chrono::steady_clock::now() < until) {
            const size_t nl = m_pending.find('\n');
            if (nl != std::string::npos) {
                out += m_pending.substr(0, nl + 1);
                m_pending.erase(0, nl + 1);
                --count;
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            m_pending.append(buf, size_t(n));
        }
        return out;
    }
    std::string Exchange(const std::string& line, int replyLines)
    {
        Send(line + "\r\n");
        return Lines(replyLines);
    }
    // True when the station closed the connection.
    bool ClosedByPeer(std::chrono::milliseconds patience = 5s)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(m_fd, &c, 1) <= 0)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    std::string m_pending;
};

// One station process in a working folder of its own with a private environment.
class TStation
{
public:
    struct Options
    {
        std::string program = "FreieMessung";
        bool database = true;
        bool patient = true;
        std::string serialPorts;                             // the simulator's port
        std::string databaseArg;                             // overrides the database argument
        std::vector<std::pair<std::string, int>> storedZero; // settings written beforehand
        // Without zero values in storedZero: those of the simulator's empty plate (serial 4711),
        // so a person already standing is not taken for the empty plate. False: calibrate.
        bool simulatorZero = true;
        bool settingsFile = true;
        std::vector<std::string> env; // added to the station's environment
        // Runs the station as this user (through setpriv) in a folder the user owns.
        const passwd* user = nullptr;
        bool writeProtected = false; // the database file is read-only for its owner
        bool tmp = true; // TMP set to a folder of the test; else only TMPDIR, to <dir>/tmpbase
        // Runs in the fresh working folder right before the station starts.
        std::function<void(const fs::path&)> beforeStart;
    };

    TStation(const std::string& name, const Options& o, int udpPort) : m_options(o)
    {
        // A station run as another user must reach its folder: the test's own temporary folder
        // may be private to us (the test command makes it so), /tmp is open to everyone.
        const fs::path base = o.user ? fs::path("/tmp") : fs::temp_directory_path();
        m_dir = base / ("ostiv-e2e-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "Daten/programs");
        fs::create_directories(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
        fs::create_directories(m_dir / "config/Velmar");
        fs::create_directories(m_dir / "tmp");
        const fs::path run = OSTIV_RUN_DIR;
        fs::create_directory_symlink(run / "Daten/images", m_dir / "Daten/images");
        // Every program the build ships.
        for (const auto& p : fs::directory_iterator(run / "Daten/programs"))
            if (p.is_directory())
                fs::create_directory_symlink(p.path(),
                                             m_dir / "Daten/programs" / p.path().filename());
        for (const char* p : {"SaveLoop", "PaintFails", "FaultHooks"})
            fs::create_directory_symlink(fs::path(OSTIV_SOURCE_DIR) / "tests/station/fixtures" / p,
                                         m_dir / "Daten/programs" / p);
        if (o.settingsFile) {
            std::ofstream ini(m_dir / "config/Velmar/Ostiv4.ini");
            std::vector<std::pair<std::string, int>> stored = o.storedZero;
            const bool hasZero = std::any_of(stored.begin(), stored.end(), [](const auto& kv) {
                return kv.first.rfind("Nullval_", 0) == 0;
            });
            if (o.simulatorZero && !hasZero) {
                for (const auto& kv : {std::pair<std::string, int>{"Nullval_lo_4711", 3810},
                                       {"Nullval_ro_4711", 3795},
                                       {"Nullval_lu_4711", 3822},
                                       {"Nullval_ru_4711", 3801}})
                    stored.push_back(kv);
            }
            if (!stored.empty()) {
                ini << "[General]\n";
                for (const auto& [key, value] : stored)
                    ini << key << "=" << value << "\n";
            }
        }
        m_db = m_dir / "ostiv.sqb";
        if (o.database) {
            fs::copy_file(run / "Daten/databases/ostiv.sq_", m_db);
            if (o.patient) {
                sqlite3* db = nullptr;
                sqlite3_open(m_db.c_str(), &db);
                sqlite3_exec(db,
                             "INSERT INTO Patienten (ID, Name, Vorname, Geburtsdatum, Geschlecht, "
                             "Groesse, Gewicht, Einordnung, Befunde, Bemerkungen) VALUES "
                             "('Muster_Erika_12.03.1961', 'Muster', 'Erika', '1961-03-12', 'w', "
                             "168, 64, 'n', '', '')",
                             nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
        }
        m_consolePort = FreeLoopbackPort();
        // The log viewer's socket: the test reads what the station logs.
        fs::create_directories(m_dir / "runtime/ostiv");
        fs::permissions(m_dir / "runtime/ostiv", fs::perms::owner_all);
        m_logFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un logAddr{};
        logAddr.sun_family = AF_UNIX;
        const std::string logPath = (m_dir / "runtime/ostiv/Logger Window").string();
        std::snprintf(logAddr.sun_path, sizeof logAddr.sun_path, "%s", logPath.c_str());
        if (::bind(m_logFd, reinterpret_cast<const sockaddr*>(&logAddr), sizeof logAddr) != 0)
            ADD_FAILURE() << "cannot bind " << logPath;
        ::chmod(logPath.c_str(), 0666);
        // The socket's queue is short and the station logs a lot: drain it all the time.
        m_logReader = std::thread([this] {
            char buf[65536];
            while (!m_logStop) {
                pollfd p{m_logFd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::recv(m_logFd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    std::lock_guard lock(m_logMutex);
                    m_log.append(buf, static_cast<size_t>(n));
                }
            }
        });
        if (o.user) {
            // Everything the station touches belongs to its user, as in a real installation.
            const std::string chown = "chown -R " + std::to_string(o.user->pw_uid) + ":" +
                                      std::to_string(o.user->pw_gid) + " " + m_dir.string();
            EXPECT_EQ(std::system(chown.c_str()), 0);
            if (!o.serialPorts.empty()) {
                EXPECT_EQ(::chown(o.serialPorts.c_str(), o.user->pw_uid, o.user->pw_gid), 0);
            }
        }
        if (o.writeProtected)
            fs::permissions(m_db,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        std::vector<std::string> env = {
            "XDG_RUNTIME_DIR=" + (m_dir / "runtime").string(),
            "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
            o.tmp ? "TMP=" + (m_dir / "tmp").string() : "TMPDIR=" + (m_dir / "tmpbase").string(),
            "OSTIV_UDP_HOST=127.0.0.1",
            "OSTIV_UDP_PORT=" + std::to_string(udpPort),
            "OSTIV_CONSOLE_PORT=" + std::to_string(m_consolePort),
            "OSTIV_SERIAL_PORTS=" + o.serialPorts,
            "QT_QPA_PLATFORM=offscreen",
            "OSTIV_UNATTENDED=1",
            "QTWEBENGINE_DISABLE_SANDBOX=1", // the web panes refuse to start as root otherwise
            "LANG=C.UTF-8",
            "LC_ALL=C.UTF-8",
            "HOME=" + m_dir.string(),
            std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"),
        };
        env.insert(env.end(), o.env.begin(), o.env.end());
        fs::create_directories(m_dir / "tmpbase");
        if (o.beforeStart)
            o.beforeStart(m_dir);
        std::vector<std::string> args = {(run / "Ostiv").string(), kPatient, o.program,
                                         o.databaseArg.empty() ? m_db.string() : o.databaseArg, ""};
        if (o.user)
            args.insert(args.begin(),
                        {"/usr/bin/setpriv", "--reuid=" + std::to_string(o.user->pw_uid),
                         "--regid=" + std::to_string(o.user->pw_gid), "--clear-groups"});
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, m_dir.c_str());
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, (m_dir / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, (m_dir / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~TStation()
    {
        m_logStop = true;
        if (m_logReader.joinable())
            m_logReader.join();
        if (m_logFd >= 0)
            ::close(m_logFd);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!::testing::Test::HasFailure())
            fs::remove_all(m_dir);
        else
            std::fprintf(stderr, "Arbeitsordner der Station: %s\nStandardfehler:\n%s\n",
                         m_dir.c_str(), Stderr().c_str());
    }
    // Waits for the station to end; its exit status, or -1 when it is still running.
    int Wait(std::chrono::milliseconds patience = 15s)
    {
        int exitStatus = -1;
        if (m_pid <= 0)
            return exitStatus; // already reaped: -1 to waitpid or kill would reach other processes
        WaitFor(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
                    return false;
                m_pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            patience, 50ms);
        return exitStatus;
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int ConsolePort() const { return m_consolePort; }
    pid_t Pid() const { return m_pid; }
    const fs::path& Database() const { return m_db; }
    const fs::path& Dir() const { return m_dir; }
    std::string Stderr() const { return ReadAll(m_dir / "stderr.txt"); }
    std::string Settings() const { return ReadAll(m_dir / "config/Velmar/Ostiv4.ini"); }
    // Every line logged so far ("LogErrMsg\ttext" and so on, one per line).
    std::string Log()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

private:
    Options m_options;
    fs::path m_dir;
    fs::path m_db;
    pid_t m_pid = -1;
    int m_consolePort = 0;
    int m_logFd = -1;
    std::mutex m_logMutex;
    std::string m_log;
    std::atomic<bool> m_logStop{false};
    std::thread m_logReader;
};

const std::string kGreeting = "200 Willkommen bei der Ostiv Steuerkonsole\r\n";

// Polls "getparam resolution" until the start-up is complete (the control script has set its
// resolution, or the station its default).
[[maybe_unused]] void AwaitRunning(TConsoleClient& c, const std::string& expected)
{
    if (!WaitFor(
            [&] {
                return c.Exchange("getparam resolution", 3) ==
                       "205 Parameter folgt.\r\n" + expected + "\r\n.\r\n";
            },
            30s, 100ms))
        FAIL() << "Die Station ist nicht fertig gestartet.";
}

// "mass" of the status reply in kg × 1000 as written.
[[maybe_unused]] double Mass(TConsoleClient& c)
{
    const std::string reply = c.Exchange("status", 4);
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("mass ([0-9.]+)\r\n")))
        return -1;
    return std::stod(m[1]);
}

} // namespace
