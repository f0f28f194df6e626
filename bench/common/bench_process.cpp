/*
 * Wraps the system calls a benchmark process needs around its measurements: log filtering,
 * temporary files, clocks, memory and child processes. The helpers are independent of one another
 * except that quietLog stores the start time its log callback later reads. Failures come back as
 * return values, with a reason from runChild.
 */
#include "bench/common/bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/os/safe_open.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"

namespace kxbench {

namespace {
// Set by quietLog before it installs the handler, since the callback subtracts it from the current
// time.
std::chrono::steady_clock::time_point g_logStart;
}  // namespace

void quietLog(bool everyLine) {
    kestrix::suppressMessageBoxes = true;
    g_logStart = std::chrono::steady_clock::now();
    kestrix::LogHandler quiet;
    quiet.callback = [](int level, const char* text, void* all) {
        if (all)
            std::fprintf(stderr, "%8.3f %s",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - g_logStart).count(),
                         text);
        else if (level >= kestrix::kLogError)
            std::fputs(text, stderr);
    };
    // Just an address that is not null: the callback captures nothing and learns the mode from
    // userData. Static, so that the address stays valid after quietLog returns.
    static int everyLineTag;
    quiet.userData = everyLine ? &everyLineTag : nullptr;
    kestrix::setLogHandler(quiet);
}

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

bool writeFileWhole(const std::string& path, const std::function<void(std::ostream&)>& write) {
    const std::string part = path + ".part";
    std::ofstream out(part, std::ios::binary);
    write(out);
    // Closing flushes the last buffered bytes, so a full disk may show only here; the stream is
    // tested after it. When anything fails, an older file at path stays as it was.
    out.close();
    if (out && std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Calls done at least twice, even when it holds at once, so it must bear being asked again.
bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return done();
}

double processorSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// args must not be empty: argv[0] is the path to start, and posix_spawn does not search PATH for
// it. Both lists are taken by value because argv and envp need modifiable characters.
bool runChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& errorFile,
              std::string& output, int& status, std::string& why) {
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Closed on exec: a child started by another thread at the same time must not keep this
    // pipe open (its reader would wait for that child too).
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = "no pipe to the child";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output does not inherit O_CLOEXEC, so it survives the exec while
    // the pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the read below, which would otherwise never see the
    // end of the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        why = "the child process did not start";
        return false;
    }
    output.clear();
    // Read before waiting: a child that fills the pipe blocks until someone empties it, and
    // waitpid would then never return.
    kxos::readAllBytes(pipeFds[0], output);  // a short read shows as missing figures
    close(pipeFds[0]);
    status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR tries again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace kxbench
