// Child programs on Linux: started with posix_spawn from an argument vector, their ends read
// through a pidfd, their pipes drained together with poll. No SIGCHLD handler is installed:
// children are collected by whoever waits for them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Verrin::Linux {

// The child's standard streams: a descriptor of this process, kInherit (the same stream as
// this process's) or kNullDevice.
constexpr int kInherit = -2;
constexpr int kNullDevice = -1;
struct ChildStreams {
    int input = kInherit;
    int output = kInherit;
    int error = kInherit;
};

// A pipe whose ends are closed on exec; false with errno set.
bool makePipe(int& readEnd, int& writeEnd);
// 0 and the child's id and pidfd, or the errno of the failure. A program name without a "/"
// is looked for on PATH. The environment is this process's.
int spawnChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::string* directory, const ChildStreams& streams, pid_t& pid, int& pidfd);

// Poll's time-out for a wait of that many milliseconds: negative only for "no limit" (empty),
// 0 for 0 or less, and long waits in steps that never wrap to "no limit" or to 0.
int pollTimeout(int64_t remainingMs);
// Waits for the child's end, at most timeoutMs when limited: 1 with its exit code (128 + the
// signal that ended it) once it is collected, 0 on time-out, -1 with errno set.
int waitChild(pid_t pid, int pidfd, int64_t timeoutMs, bool limited, int32_t& exitCode);
// Ends a child and collects it.
void killChild(pid_t pid, int pidfd);
// Collects a child that goes on running on a thread of its own, so that it leaves no zombie.
void collectLater(pid_t pid);

// Reads both descriptors (either may be -1) to their ends at once; -1 with errno on a read
// error other than the end of the pipe.
int drainPipes(int outputFd, int errorFd, std::string& output, std::string& error);
// Up to size bytes; 0 at the end of the pipe; -1 with errno.
int64_t readPipe(int fd, void* destination, int64_t size);
// All bytes, with SIGPIPE held off for the calling thread; false with errno (EPIPE when the
// reader has gone).
bool writePipe(int fd, const void* source, int64_t size);

}  // namespace Verrin::Linux
