/*
 * Starts child programs, waits for them and moves bytes through their pipes. spawnChild gives a
 * pid and a pidfd: the pidfd is what waitChild polls, and the pid is what waitpid collects. A
 * child has to be collected once, by waitChild, killChild or collectLater. Calls interrupted by a
 * signal are repeated, so callers do not meet EINTR from the waits and transfers here.
 */
#include "sources/VerrinLib/platform/linux/detail/child_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

extern char** environ;

namespace Verrin::Linux {

bool makePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    // With O_CLOEXEC set at creation, a child spawned at the same moment on another thread cannot
    // inherit the ends and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

namespace {

// Sets the child's descriptor `target` from the rule; the null device is opened in the child.
int addStream(posix_spawn_file_actions_t& actions, int source, int target) {
    if (source == kInherit) return 0;
    if (source == kNullDevice)
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0);
    // dup2 onto itself would keep close-on-exec: the pipes never sit on 0 to 2 here, as this
    // process's standard streams are open.
    return posix_spawn_file_actions_adddup2(&actions, source, target);
}

}  // namespace

int spawnChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::string* directory, const ChildStreams& streams, pid_t& pid, int& pidfd) {
    std::vector<char*> argv;
    // Two more than the arguments: the program name in front and the null pointer that ends the
    // vector.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions)) return error;
    // The first failure is kept in error and skips the later steps, while the file actions are
    // still destroyed below.
    int error = addStream(actions, streams.input, 0);
    if (!error) error = addStream(actions, streams.output, 1);
    if (!error) error = addStream(actions, streams.error, 2);
    if (!error && directory) error = posix_spawn_file_actions_addchdir_np(&actions, directory->c_str());
    // The child starts with the default signal actions and mask, whatever this process holds.
    posix_spawnattr_t attributes;
    if (!error) error = posix_spawnattr_init(&attributes);
    if (!error) {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const bool onPath = program.find('/') == std::string::npos;
        error = onPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error) return error;
    // The child is not yet collected, so its pid cannot have been reused, even if it has already
    // ended.
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Saved before kill and waitpid can overwrite errno. Without a pidfd the caller could not
        // wait for the child, so it is ended and collected here.
        const int openError = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return openError;
    }
    return 0;
}

// For example -5 gives 0, 250 gives 250 and 3000000000 gives INT_MAX, after which waitChild works
// out the rest and polls again.
int pollTimeout(int64_t remainingMs) {
    if (remainingMs <= 0) return 0;
    return remainingMs > INT_MAX ? INT_MAX : static_cast<int>(remainingMs);
}

// After a time-out (0) the child is still uncollected, and the caller has yet to wait again, kill
// it or hand it to collectLater.
int waitChild(pid_t pid, int pidfd, int64_t timeoutMs, bool limited, int32_t& exitCode) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        // Poll takes -1 as no limit.
        int wait = -1;
        if (limited) {
            const int64_t spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // A time-out far beyond the clock's range is a long wait, never a wrap.
            wait = pollTimeout(timeoutMs > INT64_MAX - spent ? INT64_MAX : timeoutMs - spent);
        }
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0) {
            // The next round takes the time already spent off the limit, so signals do not
            // lengthen the wait.
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready > 0) break;
        // Only a wait of 0 ends in a time-out. A longer poll that runs out goes round once more,
        // which also looks at the child a last time.
        if (wait == 0) return 0;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by SIGKILL (9) gives 137; one that exits with 3 gives 3.
    exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return 1;
}

void killChild(pid_t pid, int pidfd) {
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The thread is detached and holds just a copy of the pid, so nothing of the caller's has to
// outlive the call.
void collectLater(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Reading one pipe to its end before the other could block for good: the child may be stuck
// writing to the full second pipe while it keeps the first open.
int drainPipes(int outputFd, int errorFd, std::string& output, std::string& error) {
    pollfd fds[2] = {{outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
    std::string* texts[2] = {&output, &error};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // poll passes over negative descriptors.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, POLLHUP included, since that read gives the remaining
            // bytes or the 0 that marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const int64_t n = readPipe(fds[i].fd, buffer, sizeof buffer);
            if (n < 0) return -1;
            if (n == 0)
                fds[i].fd = -1;
            else
                texts[i]->append(buffer, static_cast<size_t>(n));
        }
    }
    return 0;
}

int64_t readPipe(int fd, void* destination, int64_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, destination, static_cast<size_t>(size));
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool writePipe(int fd, const void* source, int64_t size) {
    // SIGPIPE is held off for this thread only, and one raised by this write is taken back, so
    // the process's own action for it never changes.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE already pending belongs to someone else and must not be taken back below.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE);
    const char* data = static_cast<const char*>(source);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A pipe may accept just part of the bytes, so the rest is written in the next round.
        data += n;
        size -= n;
    }
    const int writeError = errno;
    if (!ok && writeError == EPIPE && !wasPending) {
        // A zero time-out: take the pending signal if there is one, without waiting.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    // The mask goes back only after the signal was taken; the other way round, SIGPIPE would be
    // delivered here. errno is then restored for the caller.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = writeError;
    return ok;
}

}  // namespace Verrin::Linux
