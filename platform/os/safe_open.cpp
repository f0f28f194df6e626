#include "platform/os/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kxos {

namespace {

// Ends an open that was made with O_NONBLOCK: with no error the descriptor blocks again and is
// returned; otherwise it is closed and -1 returned with errno = err. Async-signal-safe.
int keepOrClose(int fd, int err) {
    if (err == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
        err = errno;
    }
    ::close(fd);
    errno = err;
    return -1;
}

// Opens path with O_NONBLOCK added, which keeps a planted FIFO from blocking the open (it is
// cleared again once the file is kept), and keeps the descriptor when check(fd, st) on what
// was opened answers 0 rather than an errno. Async-signal-safe when check is.
template <class Check>
int openChecked(const char* path, int flags, mode_t mode, Check check) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st;
    const int err = ::fstat(fd, &st) != 0 ? errno : check(fd, st);
    return keepOrClose(fd, err);
}

}  // namespace

int openPrivateFileForWriting(const char* path, bool truncate) {
    return openChecked(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600,
                       [truncate](int fd, const struct stat& st) {
                           if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
                               return EPERM;
                           if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) return errno;
                           if (truncate && ::ftruncate(fd, 0) != 0) return errno;
                           return 0;
                       });
}

int openRegularFile(const char* path, int accessMode) {
    // A socket fails in the open already, with ENXIO.
    return openChecked(path, (accessMode & O_ACCMODE) | O_CLOEXEC | O_NOCTTY, 0,
                       [](int, const struct stat& st) {
                           if (S_ISDIR(st.st_mode)) return EISDIR;
                           if (!S_ISREG(st.st_mode)) return ENXIO;
                           return 0;
                       });
}

bool isNotRegularFileError(int err) { return err == EISDIR || err == ENXIO; }

bool writeAllBytes(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAllBytes(int fd, ReadChunkSink sink, void* context) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!sink(context, buffer, static_cast<size_t>(n))) return false;
    }
}

bool readAllBytes(int fd, std::string& out) {
    // Straight into the string, in large blocks: a scene file read this way can be big.
    constexpr size_t kBlock = 64 * 1024;
    size_t used = out.size();
    for (;;) {
        out.resize(used + kBlock);
        const ssize_t n = ::read(fd, out.data() + used, kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.resize(used);
            return n == 0;
        }
        used += static_cast<size_t>(n);
    }
}

}  // namespace kxos
