// Windows error numbers where the code branches on them, mapped from errno in one table.
#pragma once

#include <cstdint>
#include <string>

namespace kxos {

enum WinError : int32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidData = 13,
    kErrorOutOfMemory = 14,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorDiskFull = 112,
    kErrorInsufficientBuffer = 122,
    kErrorInvalidName = 123,
    kErrorDirNotEmpty = 145,
    kErrorBusy = 170,
    kErrorAlreadyExists = 183,
    kErrorFilenameExcedRange = 206,
    kErrorDirectory = 267,
    kErrorNoData = 232,
    kErrorOperationAborted = 995,
    kErrorIoPending = 997,
    kErrorTimeout = 1460,
};

// The Windows error number for an errno value (ERROR_GEN_FAILURE, 31, when none fits).
int32_t winErrorFromErrno(int err);
// The Windows error number for a failed call on a path: a missing folder on the way is
// "path not found" (3), a missing last component "file not found" (2).
int32_t winErrorForPath(int err, const char* path);
// The Windows error number for the calling thread's errno.
int32_t lastWinError();
// A system text for a Windows error number, without line end ("" for 0).
std::string winErrorText(int32_t code);
// Whether winErrorText knows the code (rather than answering "Unknown error N.").
bool winErrorHasText(int32_t code);
// The errno whose words (strerror) say what a Windows error number means, for a message to a
// user where only the number is left; 0 for a number with no such errno.
int errnoForWinError(int32_t code);

// Windows socket error numbers (WSAE...), which the networking code reports.
enum WinSocketError : int32_t {
    kWsaEintr = 10004,
    kWsaEacces = 10013,
    kWsaEfault = 10014,
    kWsaEinval = 10022,
    kWsaEmfile = 10024,
    kWsaEwouldblock = 10035,
    kWsaEinprogress = 10036,
    kWsaEalready = 10037,
    kWsaEnotsock = 10038,
    kWsaEmsgsize = 10040,
    kWsaEafnosupport = 10047,
    kWsaEaddrinuse = 10048,
    kWsaEaddrnotavail = 10049,
    kWsaEnetunreach = 10051,
    kWsaEconnaborted = 10053,
    kWsaEconnreset = 10054,
    kWsaEnobufs = 10055,
    kWsaEnotconn = 10057,
    kWsaEtimedout = 10060,
    kWsaEconnrefused = 10061,
    kWsaEhostunreach = 10065,
    kWsaVernotsupported = 10092,
    kWsaNotinitialised = 10093,
    kWsaSyscallfailure = 10107,
};

// The Windows socket error number for an errno value of a socket call. EACCES and EPERM are
// 10013 (on connect they mean a firewall refused); 0 stays 0; an errno with no socket meaning
// of its own is 10107 (WSASYSCALLFAILURE).
int32_t winSocketErrorFromErrno(int err);
// The errno a Windows socket error number stands for, read back from the same table (the
// first errno that maps to it); 0 for a number the table does not hold.
int errnoFromWinSocketError(int32_t code);

}  // namespace kxos
