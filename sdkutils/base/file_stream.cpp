#include "sdkutils/base/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/safe_open.h"
#include "platform/os/win_errors.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {

namespace {

// A call the system refused: the Windows code that callers branch on, and under it the system's
// own words for why ("No such file or directory", "No space left on device").
ErrorCode systemError(const char* location, int32_t code, int err) {
    ErrorCode reason = makeSystemReason(err);
    return wrapError(reason, location, code);
}

// Capture errno before anything else can change it.
ErrorCode lastSystemError(const char* location) {
    const int err = errno;
    return systemError(location, kxos::winErrorFromErrno(err), err);
}

bool emptyName(const char* name) { return !name || !*name; }

// Moves the rest of count bytes (done of them moved) by step(done), which answers as read or
// write do, until all are moved or the step moves nothing; an interrupted step is retried.
template <class Step>
ErrorCode transferAll(int32_t count, int32_t& done, const char* location, const Step& step) {
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastSystemError(location);
        }
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return ErrorCode();
}

}  // namespace

PFileStream::~PFileStream() {
    if (m_fd >= 0) Close();
}

ErrorCode PFileStream::SetFileName(const char* name, uint32_t access, uint32_t shareMode, int32_t flags) {
    m_fileName = name ? CharString(name) : CharString();
    m_access = access;
    m_shareMode = shareMode;
    m_flags = flags;
    return ErrorCode();
}

ErrorCode PFileStream::OpenFile(const char* name, uint32_t access, uint32_t shareMode, int32_t flags) {
    SetFileName(name, access, shareMode, flags);
    return Open();
}

ErrorCode PFileStream::openWith(const char* location, int openFlags, int32_t flags, bool toEnd) {
    if (emptyName(m_fileName.ptr())) return makeError(location, -1, "Empty file name");
    // A stream holds one descriptor: opening again replaces the old one instead of leaking it.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        --m_openCount;
    }
    openFlags |= O_CLOEXEC;
    if (flags & kFlagWriteThrough) openFlags |= O_DSYNC;
    const std::string path = forwardSlashes(m_fileName.ptr());
    // A stream read from a path that names a FIFO or a device would block or never end.
    const bool readOnly = (openFlags & O_ACCMODE) == O_RDONLY && !(openFlags & (O_CREAT | O_TRUNC));
    int fd;
    do {
        fd = readOnly ? kxos::openRegularFile(path.c_str(), O_RDONLY) : ::open(path.c_str(), openFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && readOnly && errno == EISDIR) return systemError(location, kxos::kErrorAccessDenied, EISDIR);
    if (fd < 0 && readOnly && kxos::isNotRegularFileError(errno))
        return makeError(location, kxos::kErrorAccessDenied, "%s: %s", path.c_str(),
                         kxos::kNotRegularFileText);
    if (fd < 0) {
        const int err = errno;
        return systemError(location, kxos::winErrorForPath(err, path.c_str()), err);
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return systemError(location, kxos::kErrorAccessDenied, EISDIR);  // a folder is not a file
    }
    if (toEnd && ::lseek(fd, 0, SEEK_END) < 0) {
        ErrorCode err = lastSystemError(location);
        ::close(fd);
        return err;
    }
    if (flags & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    ++m_openCount;
    return ErrorCode();
}

ErrorCode PFileStream::Open() {
    const bool read = m_access & kGenericRead;
    const bool write = m_access & kGenericWrite;
    int openFlags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (m_flags & kFlagCreateNew)
        openFlags |= O_CREAT | O_EXCL;
    else if ((m_flags & 3) == kFlagOpenAlways)
        openFlags |= O_CREAT;
    else if ((m_flags & 3) == kFlagCreateAlways)
        openFlags |= O_CREAT | O_TRUNC;
    return openWith("PFileStream::Open", openFlags, m_flags, false);
}

ErrorCode PFileStream::Create(const char* name, int32_t flags) {
    if (name) m_fileName = CharString(name);
    int openFlags = O_RDWR | O_CREAT;
    bool append = false;
    if (flags & kFlagCreateNew)
        openFlags |= O_EXCL;
    else if ((flags & 3) == kFlagAppend)
        append = true;
    else
        openFlags |= O_TRUNC;
    return openWith("PFileStream::Create", openFlags, flags, append);
}

int64_t PFileStream::GetSizeOfFile(const char* name) {
    if (emptyName(name)) return -1;
    struct stat st;
    if (::stat(forwardSlashes(name).c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

ErrorCode PFileStream::Close() {
    const int result = ::close(m_fd);
    // The descriptor is gone even when close reports an error.
    const int err = result == 0 || errno == EINTR ? 0 : errno;
    m_fd = -1;
    if (err) return systemError("PFileStream::Close", kxos::winErrorFromErrno(err), err);
    --m_openCount;
    return ErrorCode();
}

ErrorCode PFileStream::Flush() {
    if (::fsync(m_fd) != 0) return lastSystemError("PFileStream::Flush");
    return ErrorCode();
}

ErrorCode PFileStream::Truncate() {
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(m_fd, position) != 0) return lastSystemError("PFileStream::Truncate");
    return ErrorCode();
}

ErrorCode PFileStream::Read(void* destination, int32_t count, int32_t& read) {
    read = 0;
    if (count < 0) return makeError("PFileStream::Read", -1, "Invalid read size (%d)", count);
    auto* dst = static_cast<char*>(destination);
    return transferAll(count, read, "PFileStream::Read", [&](int32_t done) {
        return ::read(m_fd, dst + done, static_cast<size_t>(count - done));
    });
}

ErrorCode PFileStream::Write(const void* source, int32_t count, int32_t& written) {
    written = 0;
    const auto* src = static_cast<const char*>(source);
    return transferAll(count, written, "PFileStream::Write", [&](int32_t done) {
        return ::write(m_fd, src + done, static_cast<size_t>(count - done));
    });
}

ErrorCode PFileStream::Seek(int64_t position) {
    if (::lseek(m_fd, position, SEEK_SET) < 0) return lastSystemError("PFileStream::Seek");
    return ErrorCode();
}

ErrorCode PFileStream::SeekOff(int64_t offset) {
    if (::lseek(m_fd, offset, SEEK_CUR) < 0) return lastSystemError("PFileStream::SeekOff");
    return ErrorCode();
}

ErrorCode PFileStream::SeekEnd(int64_t offset) {
    if (::lseek(m_fd, offset, SEEK_END) < 0) return lastSystemError("PFileStream::SeekEnd");
    return ErrorCode();
}

int64_t PFileStream::GetSize() {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t PFileStream::Tell() { return static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR)); }

int PFileStream::IsEOF() { return Tell() >= GetSize(); }

}  // namespace TsUtils
