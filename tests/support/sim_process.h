#pragma once

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The platform simulator as a child process; its first output line is the port path. Standard
// input stays open so tests can send it commands ("key 2", "release").
class SimProcess
{
public:
    explicit SimProcess(const std::vector<std::string>& args)
    {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        std::vector<std::string> all{std::string(OSTIV_RUN_DIR) + "/ostiv-platform-sim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(in[0]);
        m_stdin = in[1];
        m_out = ::fdopen(out[0], "r");
        char line[256];
        if (m_out && std::fgets(line, sizeof line, m_out)) {
            m_port = line;
            while (!m_port.empty() && (m_port.back() == '\n' || m_port.back() == '\r'))
                m_port.pop_back();
        }
    }
    ~SimProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
        if (m_stdin >= 0)
            ::close(m_stdin);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& Port() const { return m_port; }
    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        (void)!::write(m_stdin, line.data(), line.size());
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    int m_stdin = -1;
    std::string m_port;
};
