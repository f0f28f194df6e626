// Morvek::Err: the one error object of the networking library, and mvbool, the truth value its
// operations return. Every fallible operation takes an Err& first: once it holds an error the
// following operations return false at once, so a sequence of calls needs one test at its end.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

// One 32-bit truth value (0 false, 1 true), so that it has the same layout on both sides of
// the library boundary whatever the compiler makes of bool.
struct mvbool {
    int32_t value = 0;
    constexpr mvbool() = default;
    constexpr mvbool(bool b) : value(b ? 1 : 0) {}  // NOLINT: returned from bool expressions
    constexpr operator bool() const { return value != 0; }
};
static_assert(sizeof(mvbool) == 4, "mvbool is one 32-bit word");

// The library's error codes. -822 and -825 are never raised.
namespace ErrCode {
constexpr int32_t kListenFailed = -800;          // the HTTP server could not take its address
constexpr int32_t kConnectFailed = -801;         // connecting to a server failed
constexpr int32_t kWrongState = -802;            // wrong state for the call, or no free resource
constexpr int32_t kSystemCallFailed = -803;      // an operating-system or run-time call failed
constexpr int32_t kShuttingDown = -804;          // the library or the object is ending
constexpr int32_t kNotReady = -805;              // a prerequisite is missing
constexpr int32_t kLookupTryAgain = -806;        // name look-up failed for now
constexpr int32_t kLookupFamily = -807;          // look-up cannot serve this family or type
constexpr int32_t kLookupNoAddress = -808;       // the name exists but has no address
constexpr int32_t kLookupUnknownHost = -809;     // the host name is unknown
constexpr int32_t kLookupOrBindFailed = -810;    // other look-up failure, or bind failed
constexpr int32_t kRejected = -811;              // rejected; adopted utility error without code
constexpr int32_t kSslFailed = -812;             // an OpenSSL call failed
constexpr int32_t kFileFailed = -813;            // a file or directory could not be used
constexpr int32_t kAlreadyDone = -814;           // the thing to start exists already
constexpr int32_t kInvalidArgument = -815;       // an argument is invalid
constexpr int32_t kInvalidPort = -816;           // a port number is invalid
constexpr int32_t kNotFound = -817;              // the named item does not exist
constexpr int32_t kNotImplemented = -818;        // not implemented
constexpr int32_t kSizeMismatch = -819;          // a size or version does not match
constexpr int32_t kNotAllowed = -820;            // configuration or call order forbids it
constexpr int32_t kProtocolError = -821;         // the peer broke the protocol
constexpr int32_t kRemoteFailed = -823;          // the remote side reported a failure
constexpr int32_t kServiceRefused = -824;        // the service refused a connecting client
constexpr int32_t kUdpOrAssetSendFailed = -826;  // a UDP operation or sending an asset file failed
constexpr int32_t kRefusedByFirewall = -827;     // connection refused, likely by a firewall
constexpr int32_t kApplicationError = -828;      // an application error without a library code
constexpr int32_t kSynchronizationError = -829;  // the two sides of a conversation disagree
}  // namespace ErrCode

// What a code means, for logs; null for 0 and for codes outside the table.
MORVEK_API const char* errCodeMeaning(int32_t code);

class MORVEK_API Err {
public:
    Err();
    Err(const Err& other);
    Err& operator=(const Err& other);
    ~Err();

    // A new Err: empty for code 0, else as setErrorVA on an empty one.
    static Err Make(int32_t code, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));

    // Code 0 empties the chain and returns true; any other code pushes a record in front of
    // the chain (the previous head becoming its cause) and returns false.
    mvbool setError(int32_t code, const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));
    mvbool setErrorVA(int32_t code, const char* file, int line, const char* fmt, va_list args);
    // Adopts an error of the utility code (shared); code 0 with an error becomes -811.
    mvbool setError(int32_t code, const TsUtils::ErrorCode& ec);
    // -828 without a location; always false.
    mvbool setApplicationError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Null when there is no error; the head record's message, or "" without a record.
    const char* getErrMsg() const;
    // "" when there is no error; else "location [code] message" of the head record.
    TsUtils::CharString getFullErrMsg() const;

    // True once per error: sets the reported bit, which later setters keep.
    bool needReport();
    void becomeReported() { m_flags |= kReported; }

    int32_t getCode() const { return m_code; }
    bool isError() const { return m_code != 0; }
    bool isOk() const { return m_code == 0; }
    uint32_t getFlags() const { return m_flags; }
    const TsUtils::ErrorCode& getErrorCode() const { return m_chain; }

    static constexpr uint32_t kReported = 0x1;

private:
    int32_t m_code = 0;
    uint32_t m_flags = 0;
    TsUtils::ErrorCode m_chain;
};

}  // namespace Morvek

// Raises an error at the caller's source location: MV_SET_ERROR(err, -815, "bad %d", x).
#define MV_SET_ERROR(err, code, ...) (err).setError((code), __FILE__, __LINE__, __VA_ARGS__)
