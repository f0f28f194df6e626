#include "sources/VerrinLib/platform/linux/detail/process_calls.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/process.h"
#include "platform/os/win_errors.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

namespace Verrin::Linux {

struct ProcessRecord {
    int pidfd = -1;
    uint32_t pid = 0;
};

namespace {

// An opened process that is gone reads as an invalid parameter, as the system's handles do.
int32_t errorOf(int err) { return err == ESRCH ? kErrorInvalidParameter : kxos::winErrorFromErrno(err); }

}  // namespace

int32_t openProcess(uint32_t pid, ProcessRecord*& record) {
    if (pid == 0 || pid > 0x7FFFFFFFu) return keepLastError(kErrorInvalidParameter);
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return keepLastError(errorOf(errno), errno);
    // Opening needs no right; ending does. A process the caller may not signal is refused here,
    // as the system refuses to open it for termination.
    if (::syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0) != 0 && errno == EPERM) {
        ::close(fd);
        return keepLastError(kErrorAccessDenied, EPERM);
    }
    record = new ProcessRecord{fd, pid};
    return keepLastError(0);
}

void closeProcess(ProcessRecord* record) {
    if (!record) return;
    ::close(record->pidfd);
    delete record;
}

bool terminateProcess(ProcessRecord* record) {
    if (::syscall(SYS_pidfd_send_signal, record->pidfd, SIGKILL, nullptr, 0) == 0) return true;
    keepLastError(errorOf(errno), errno);
    return false;
}

bool processRunning(const ProcessRecord* record) {
    // The pidfd turns readable when the process ends.
    pollfd p{record->pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

uint32_t processId(const ProcessRecord* record) { return record->pid; }

bool processExecutable(const ProcessRecord* record, String& path) {
    std::string target;
    // Once the process ended its id may name another one: /proc is read only while it runs.
    if (!processRunning(record)) {
        keepLastError(kErrorInvalidParameter);
        return false;
    }
    if (!kxos::processExecutablePath(static_cast<int32_t>(record->pid), target)) {
        keepLastError(errorOf(errno), errno);
        return false;
    }
    path = String::fromUtf8(target.c_str(), '?');
    return true;
}

std::vector<ProcessEntry> processSnapshot() {
    const std::vector<int32_t> ids = kxos::listProcessIds();
    std::vector<ProcessEntry> entries;
    if (ids.empty()) return entries;
    entries.push_back({0, String(u"[System Process]")});
    for (int32_t id : ids) {
        const std::string name = kxos::processImageName(id);
        if (!name.empty())
            entries.push_back({static_cast<uint32_t>(id), String::fromUtf8(name.c_str(), '?')});
    }
    return entries;
}

uint32_t currentProcessId() { return static_cast<uint32_t>(kxos::currentProcessId()); }

void exitProcess(int code) { ::_exit(code); }

}  // namespace Verrin::Linux
