/*
 * Turns image result codes into texts and errors, opens files with paced retries and matches names
 * against extension lists. One table of texts serves both the errors built from a bare code and
 * the formatted output. A failed open is reported through a null pointer and errno, so a caller
 * must read errno before it calls anything else.
 */
#include "sdkutils/bitmaps/image_io.h"

#include <strings.h>
#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/os/safe_open.h"
#include "platform/os/text_escape.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/string_format.h"

namespace TsUtils {

const char* imgErrorCodeText(int32_t code) {
    // The position in the array is the code, so the order must stay that of ImgErrorCode and the
    // bound below must grow with it.
    static const char* const kTexts[] = {"no error",
                                         "cannot open file",
                                         "error reading file",
                                         "error in file format",
                                         "cannot allocate memory",
                                         "format is not supported",
                                         "internal error",
                                         "error writing file"};
    if (code < 0 || code > 7) return "unknown error";
    return kTexts[code];
}

void makeImageIOError(ErrorCode& result, int32_t code) {
    if (code == 0) {
        result.clear();
        return;
    }
    result = makeError(nullptr, code, "%s", imgErrorCodeText(code));
}

void makeErrorf(ErrorCode& result, const char* location, int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    result = makeErrorV(location, code, format, args);
    va_end(args);
}

const char* getImageIOErrorText(const ErrorCode& error) { return imgErrorCodeText(error.getCode(0)); }

void formatImageIOError(const ErrorCode& error, char* buffer, int length) {
    if (!buffer || length <= 0) return;
    int n = formatString(buffer, length, "%s: ", getImageIOErrorText(error));
    if (n < 0) return;
    error.toString(buffer + n, length - n);
}

FILE* openImageFile(const char* fileName, const char* mode) {
    if (!fileName) {
        // Callers build their message from errno, so a null name needs a reason as well.
        errno = ENOENT;
        return nullptr;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        FILE* f = fopenUtf8(fileName, mode);
        if (f) return f;
        const int err = errno;
        // A missing file or a refused access returns at once; EINVAL is tried again unless it
        // stands for an invalid name.
        if (err != EINVAL || kxos::winErrorFromErrno(err) == kxos::kErrorInvalidName) return nullptr;
        if (attempt == 9) break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        // The clock's millisecond part spreads the waits: 0 gives 5000 ms, 500 gives 2650 ms and
        // 999 gives 304 ms.
        const int64_t waitMs = (5000000 - (ms % 1000) * 4700) / 1000;
        timespec pause = {static_cast<time_t>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000000)};
        nanosleep(&pause, nullptr);
        errno = err;
    }
    return nullptr;
}

bool matchExtensionList(const char* fileName, const char* extensions) {
    if (!fileName || !extensions) return false;
    const size_t nameLength = std::strlen(fileName);
    const char* entry = extensions;
    while (*entry) {
        const char* end = std::strchr(entry, '|');
        const size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
        // An empty entry, as in ".JPG||.JPE", would match any name and is skipped. The length test
        // also keeps the start of the comparison inside the name.
        if (length > 0 && length < nameLength &&
            kxos::asciiCaseCompare(fileName + nameLength - length, entry, length) == 0)
            return true;
        if (!end) break;
        entry = end + 1;
    }
    return false;
}

}  // namespace TsUtils
