/*
 * Translates between errno values, Windows error numbers, Windows socket error numbers and message
 * texts by linear search through constant tables. kMap and kSocketMap lead from errno to a Windows
 * number, and kSocketMap is also read backwards. kWords is a separate table for the way back from
 * a general Windows number, because several errno values share one number and some numbers share
 * one errno. Each lookup has a fixed answer for a value its table lacks.
 */
#include "platform/os/win_errors.h"

#include <cerrno>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace kxos {

namespace {
// Shared by three tables. The direction of the search decides which field must be unique: err for
// kMap, win for kWords.
struct Mapping {
    int err;
    int32_t win;
};
// Each system error as the code callers branch on; among them EFBIG, a file-size limit, which
// stops a write as a quota or a full disk does and maps as they do.
constexpr Mapping kMap[] = {
    {ENOENT, kErrorFileNotFound},       {ENOTDIR, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},   {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},       {EPERM, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},       {ENOMEM, kErrorNotEnoughMemory},
    {EXDEV, kErrorNotSameDevice},       {EROFS, kErrorWriteProtect},
    {ETXTBSY, kErrorSharingViolation},  {ENOSYS, kErrorNotSupported},
    {ENOTSUP, kErrorNotSupported},      {EEXIST, kErrorAlreadyExists},
    {EINVAL, kErrorInvalidParameter},   {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},           {EDQUOT, kErrorDiskFull},
    {ERANGE, kErrorInsufficientBuffer}, {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOTEMPTY, kErrorDirNotEmpty},     {EBUSY, kErrorBusy},
    {EISDIR, kErrorAccessDenied},       {ECANCELED, kErrorOperationAborted},
    {EINPROGRESS, kErrorIoPending},     {ETIMEDOUT, kErrorTimeout},
    {EILSEQ, kErrorInvalidName},        {EFBIG, kErrorDiskFull},
};
// Texts for the numbers that have no errno counterpart with the same meaning.
struct Text {
    int32_t win;
    const char* text;
};
// Searched by both winErrorText and winErrorHasText, so an entry added here serves both.
constexpr Text kTexts[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorPathNotFound, "The system cannot find the path specified."},
    {kErrorTooManyOpenFiles, "The system cannot open the file."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {kErrorInvalidData, "The data is invalid."},
    {kErrorOutOfMemory, "Not enough memory resources are available to complete this operation."},
    {kErrorNotSameDevice, "The system cannot move the file to a different disk drive."},
    {kErrorWriteProtect, "The media is write protected."},
    {kErrorSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {kErrorHandleEof, "Reached the end of the file."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorFileExists, "The file exists."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorBrokenPipe, "The pipe has been ended."},
    {kErrorDiskFull, "There is not enough space on the disk."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {kErrorDirNotEmpty, "The directory is not empty."},
    {kErrorBusy, "The requested resource is in use."},
    {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {kErrorFilenameExcedRange, "The filename or extension is too long."},
    {kErrorNoData, "The pipe is being closed."},
    {kErrorDirectory, "The directory name is invalid."},
    {kErrorOperationAborted,
     "The I/O operation has been aborted because of either a thread exit or an application request."},
    {kErrorIoPending, "Overlapped I/O operation is in progress."},
    {kErrorTimeout, "This operation returned because the timeout period expired."},
};
}  // namespace

int32_t winErrorFromErrno(int err) {
    if (err == 0) return kErrorSuccess;
    for (const Mapping& m : kMap)
        if (m.err == err) return m.win;
    // EIO, for example, has no entry in kMap and ends here; kWords leads 31 back to EIO.
    return 31;  // ERROR_GEN_FAILURE
}

// ENOENT alone does not tell whether the last component or a folder before it is missing, so the
// parent is looked up to decide. That lookup may change errno, so a caller that still needs the
// old value must keep it first.
int32_t winErrorForPath(int err, const char* path) {
    if (err != ENOENT) return winErrorFromErrno(err);
    // Trailing slashes go first, or the parent of "/a/b/" would come out as "/a/b" instead of
    // "/a". A null path is treated as an empty one.
    std::string p(path ? path : "");
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    // A bare "file" has the current folder as its parent and "/file" has "/". For "/a/b" the slash
    // is at 2, which gives "/a".
    std::string parent = slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    // stat follows links, so a parent that is a link to a folder counts as a folder. The answer
    // describes the moment of this call, not that of the failed one.
    bool parentIsFolder = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return parentIsFolder ? kErrorFileNotFound : kErrorPathNotFound;
}

namespace {
// Order matters where two errno values share a number, because errnoFromWinSocketError returns the
// first. 10013 gives EACCES and not EPERM, 10038 gives ENOTSOCK, 10054 gives ECONNRESET and 10055
// gives ENOBUFS.
constexpr Mapping kSocketMap[] = {
    {EINTR, kWsaEintr},
    {EACCES, kWsaEacces},
    {EPERM, kWsaEacces},
    {EFAULT, kWsaEfault},
    {EINVAL, kWsaEinval},
    {EMFILE, kWsaEmfile},
    {ENFILE, kWsaEmfile},
    {EAGAIN, kWsaEwouldblock},
    {EWOULDBLOCK, kWsaEwouldblock},
    {EINPROGRESS, kWsaEinprogress},
    {EALREADY, kWsaEalready},
    {ENOTSOCK, kWsaEnotsock},
    {EBADF, kWsaEnotsock},
    {EMSGSIZE, kWsaEmsgsize},
    {EAFNOSUPPORT, kWsaEafnosupport},
    {EADDRINUSE, kWsaEaddrinuse},
    {EADDRNOTAVAIL, kWsaEaddrnotavail},
    {ENETUNREACH, kWsaEnetunreach},
    {ECONNABORTED, kWsaEconnaborted},
    {ECONNRESET, kWsaEconnreset},
    {EPIPE, kWsaEconnreset},
    {ENOBUFS, kWsaEnobufs},
    {ENOMEM, kWsaEnobufs},
    {ENOTCONN, kWsaEnotconn},
    {ETIMEDOUT, kWsaEtimedout},
    {ECONNREFUSED, kWsaEconnrefused},
    {EHOSTUNREACH, kWsaEhostunreach},
};
}  // namespace

int32_t winSocketErrorFromErrno(int err) {
    if (err == 0) return 0;
    for (const Mapping& m : kSocketMap)
        if (m.err == err) return m.win;
    // This fallback number is not in kSocketMap, so errnoFromWinSocketError turns it into 0 and
    // the original errno is lost.
    return kWsaSyscallfailure;
}

int errnoFromWinSocketError(int32_t code) {
    for (const Mapping& m : kSocketMap)
        if (m.win == code) return m.err;
    return 0;
}

// Must run straight after the failed call, before anything else can overwrite errno.
int32_t lastWinError() { return winErrorFromErrno(errno); }

std::string winErrorText(int32_t code) {
    if (code == 0) return "";
    for (const Text& t : kTexts)
        if (t.win == code) return t.text;
    // 31 has no enumerator and no entry in kTexts, so it is handled apart here and in
    // winErrorHasText; the two must stay in step.
    if (code == 31) return "A device attached to the system is not functioning.";
    return "Unknown error " + std::to_string(code) + ".";
}

namespace {
// One errno each, the likeliest cause: a missing folder on the way (3) is ENOENT far more often
// than ENOTDIR, and a refusal (5) is EACCES.
constexpr Mapping kWords[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOENT, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {ENOMEM, kErrorOutOfMemory},
    {EXDEV, kErrorNotSameDevice},
    {EROFS, kErrorWriteProtect},
    {ETXTBSY, kErrorSharingViolation},
    {ENOTSUP, kErrorNotSupported},
    {EEXIST, kErrorFileExists},
    {EEXIST, kErrorAlreadyExists},
    {EINVAL, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, kErrorBusy},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOTDIR, kErrorDirectory},
    {ECANCELED, kErrorOperationAborted},
    {ETIMEDOUT, kErrorTimeout},
    {EIO, 31},
};
}  // namespace

// Not a strict inverse of winErrorFromErrno: 80 gives EEXIST, but EEXIST maps to 183. Numbers
// without an entry, such as 13 or 123, give 0, which a caller has to check before asking strerror
// for words.
int errnoForWinError(int32_t code) {
    for (const Mapping& m : kWords)
        if (m.win == code) return m.err;
    return 0;
}

bool winErrorHasText(int32_t code) {
    if (code == 31) return true;
    for (const Text& t : kTexts)
        if (t.win == code) return true;
    return false;
}

}  // namespace kxos
