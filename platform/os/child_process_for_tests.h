// Tests: starts a real program with pipes on its standard input, output and error, reads
// its output line by line and collects its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kxos {

struct ChildResult {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out;    // everything not yet read with readLine
    std::string err;
};

class ChildProcess {
public:
    using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            finish();
        }
    }

    // args[0] is the program's own argv[0]. env changes the current environment (nullopt
    // removes a variable).
    bool start(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env = {}) {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool changed = false;
            for (auto& [n, v] : env) changed |= n == name;
            if (!changed) envStrings.push_back(entry);
        }
        for (auto& [n, v] : env)
            if (v) envStrings.push_back(n + "=" + *v);
        std::vector<char*> envp, argv;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        for (auto& s : argCopy) argv.push_back(s.data());
        argv.push_back(nullptr);

        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The child starts with the signals a test sends at their default, whatever this test
        // run inherited (under nohup a hangup would be ignored, and so kept by the child).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const int rc =
            ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    pid_t pid() const { return m_pid; }
    // Standard output closed and everything of it read.
    bool outputEnded() const { return m_outEnded && m_outText.empty(); }

    // The next line of standard output without its line feed; what is left at the end when
    // the output closes without one.
    std::string readLine() {
        for (;;) {
            size_t nl = m_outText.find('\n');
            if (nl != std::string::npos) {
                std::string line = m_outText.substr(0, nl);
                m_outText.erase(0, nl + 1);
                return line;
            }
            if (!readSome(m_out, m_outText)) {
                m_outEnded = true;
                std::string rest;
                rest.swap(m_outText);
                return rest;
            }
        }
    }

    bool writeInput(const std::string& text) {
        return m_in >= 0 && ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    void closeInput() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }

    // Nothing when no child runs: kill(-1, sig) would reach every process this user may signal.
    void signal(int sig) {
        if (m_pid > 0) ::kill(m_pid, sig);
    }

    // Closes standard input, reads both outputs to their end and waits for the program. With a
    // limit (milliseconds, not negative) a program still running then is killed, so that a test
    // of one that hangs fails instead of hanging.
    ChildResult finish(int limitMs = -1) {
        closeInput();
        ChildResult result;
        std::string err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        bool limited = limitMs >= 0;
        while (m_out >= 0 || m_err >= 0) {
            struct pollfd fds[2];
            int n = 0;
            if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
            if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
            int wait = -1;
            if (limited) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() > 0) {
                    wait = static_cast<int>(left.count());
                } else {
                    if (m_pid > 0) ::kill(m_pid, SIGKILL);
                    limited = false;
                }
            }
            if (::poll(fds, static_cast<nfds_t>(n), wait) < 0 && errno != EINTR) break;
            for (int i = 0; i < n; ++i) {
                if (!fds[i].revents) continue;
                int& fd = fds[i].fd == m_out ? m_out : m_err;
                if (!readSome(fd, fd == m_out ? m_outText : m_errText)) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        int status = 0;
        if (m_pid > 0) {
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        m_pid = -1;
        result.out.swap(m_outText);
        result.err.swap(m_errText);
        return result;
    }

private:
    static bool readSome(int fd, std::string& to) {
        if (fd < 0) return false;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            to.append(buffer, static_cast<size_t>(n));
            return true;
        }
    }
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::string m_outText, m_errText;
    bool m_outEnded = false;
};

// Starts the program, closes its input at once and collects everything.
inline ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                            const ChildProcess::EnvChanges& env = {}) {
    ChildProcess child;
    if (!child.start(program, args, env)) return {};
    return child.finish();
}

// The text as one word of a shell command, whatever it holds: a scratch path lies under TMPDIR,
// which may name a folder with spaces.
inline std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// What a shell command writes to its standard output ("" when no shell starts) and, when asked,
// its exit status (-1 when it did not exit or did not start).
inline std::string commandOutput(const std::string& command, int* exitStatus = nullptr) {
    std::string out;
    int status = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        const int rc = ::pclose(pipe);
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    if (exitStatus) *exitStatus = status;
    return out;
}

}  // namespace kxos
