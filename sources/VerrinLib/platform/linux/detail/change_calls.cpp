/*
 * Supplies the real inotify, read and poll calls behind a replaceable table, along with the event
 * mask and error conversion used with them.
 */
#include "sources/VerrinLib/platform/linux/detail/change_calls.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "platform/os/win_errors.h"

namespace Verrin::Linux {

namespace {

int systemInotifyInit(int flags) { return ::inotify_init1(flags); }
int systemAddWatch(int fd, const char* path, uint32_t mask) { return ::inotify_add_watch(fd, path, mask); }
ssize_t systemRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
int systemPoll(struct pollfd* fds, unsigned long count, int timeoutMs) {
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}

constexpr ChangeCalls kSystemChangeCalls{systemInotifyInit, systemAddWatch, systemRead, systemPoll};
// Starts as a copy of the constant table, so replaced entries can be put back by copying it again.
ChangeCalls g_changeCalls = kSystemChangeCalls;

}  // namespace

ChangeCalls& changeCalls() { return g_changeCalls; }
void resetChangeCalls() { g_changeCalls = kSystemChangeCalls; }

// IN_ONLYDIR makes adding a watch fail on a path that is no directory; IN_EXCL_UNLINK stops events
// for entries already unlinked but still open.
uint32_t directoryWatchMask() {
    return IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
           IN_ONLYDIR | IN_EXCL_UNLINK;
}

void keepErrnoAsLastError() {
    // Read first, before the conversion can change errno.
    const int err = errno;
    setLastError(static_cast<uint32_t>(kxos::winErrorFromErrno(err)), err);
}

}  // namespace Verrin::Linux
