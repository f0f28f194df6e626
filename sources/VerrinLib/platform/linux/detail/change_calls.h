// Directory change reports on POSIX: inotify descriptors and the poll that waits for them. The
// calls go through a table that tests replace, so that what the system gives only under load
// or on removable volumes can be produced on demand: a dropped queue, a watch the system ended,
// a wait that fails.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "sources/VerrinLib/verrin_api.h"

struct pollfd;

namespace Verrin::Linux {

struct ChangeCalls {
    int (*inotifyInit)(int flags);
    int (*addWatch)(int fd, const char* path, uint32_t mask);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    int (*poll)(struct pollfd* fds, unsigned long count, int timeoutMs);
};
// The calls in use; tests replace entries and restore them with resetChangeCalls.
VERRIN_API ChangeCalls& changeCalls();
VERRIN_API void resetChangeCalls();

// What a watch of one directory reports: names created, deleted, written, moved away and moved
// in; entries that are folders themselves are reported too (the mask tells them).
VERRIN_API uint32_t directoryWatchMask();

// Sets the layer's last error from errno.
VERRIN_API void keepErrnoAsLastError();

}  // namespace Verrin::Linux
