#include "sdkutils/bitmaps/readers/tiff_support.h"

#include <fcntl.h>
#include <tiffio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/os/safe_open.h"
#include "sdkutils/base/paths.h"

namespace TsUtils {

void initTiffLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(nullptr);
        TIFFSetWarningHandlerExt(nullptr);
    });
}

namespace {

thread_local uint64_t t_readErrors = 0;
thread_local char t_lastReadError[256] = "";

// Counts and keeps the text instead of printing, so that a reader can tell a read that
// libtiff carried on through from one that had no trouble, and say why one failed.
int countReadError(TIFF*, void*, const char*, const char* format, va_list arguments) {
    ++t_readErrors;
    std::vsnprintf(t_lastReadError, sizeof t_lastReadError, format ? format : "", arguments);
    return 1;
}

}  // namespace

uint64_t tiffReadErrors() { return t_readErrors; }
const char* tiffLastReadError() { return t_lastReadError; }

TIFF* openTiffFile(const char* fileName, const char* mode) {
    if (!fileName || !mode) return nullptr;
    int flags = O_RDONLY;
    if (mode[0] == 'w')
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (mode[0] == 'a')
        flags = O_RDWR | O_CREAT;
    const std::string path = forwardSlashes(fileName);
    // Only the opening of the file is retried; a file that opens but does not parse as
    // TIFF fails at once.
    int fd = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // A file to read must be a regular one: a FIFO would block the open and the reads.
        fd = flags == O_RDONLY ? kxos::openRegularFile(path.c_str(), O_RDONLY)
                               : ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINVAL || attempt == 9) break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long ms = static_cast<long>(now.tv_sec % 1000000) * 1000 + now.tv_nsec / 1000000;
        const long waitMs = (5000000 - (ms % 1000) * 4700) / 1000;
        timespec pause = {static_cast<time_t>(waitMs / 1000), (waitMs % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    if (fd < 0) return nullptr;
    TIFF* tif = nullptr;
    if (mode[0] == 'r') {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options) TIFFOpenOptionsSetErrorHandlerExtR(options, countReadError, nullptr);
        tif = TIFFFdOpenExt(fd, fileName, mode, options);
        TIFFOpenOptionsFree(options);
    } else {
        tif = TIFFFdOpen(fd, fileName, mode);
    }
    if (!tif) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return tif;
}

}  // namespace TsUtils
