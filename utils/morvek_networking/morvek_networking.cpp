// The library's core: the error object and the strings it hands out.
#include "utils/morvek_networking/include/morvek_networking/err.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/string_format.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/err_private.h"

namespace Morvek {

namespace {

// The longest text a setter formats, and the part of it a record keeps.
constexpr int kFormatLimit = 2046;
constexpr int kMessageLimit = 510;

void* (*g_recordAlloc)(size_t) = std::malloc;

struct CodeMeaning {
    int32_t code;
    const char* meaning;
};

constexpr CodeMeaning kCodeMeanings[] = {
    {-800, "the HTTP server could not take its listening address"},
    {-801, "connecting to a server failed"},
    {-802, "the object is in the wrong state for the call, or a search for a free resource ran out"},
    {-803, "an operating-system or run-time call failed"},
    {-804, "the library or the object is shutting down or has ended"},
    {-805, "a prerequisite is missing: not initialised, not connected, callback not provided"},
    {-806, "name look-up failed for now; it may work later"},
    {-807, "name look-up cannot serve this address family or socket type"},
    {-808, "the name exists but has no address"},
    {-809, "the host name is unknown"},
    {-810, "any other look-up failure, or the server socket could not be bound"},
    {-811, "the operation was rejected or cannot be handled"},
    {-812, "an OpenSSL call failed"},
    {-813, "a file or directory could not be used"},
    {-814, "already done: the thing to start exists already"},
    {-815, "an argument is invalid"},
    {-816, "a port number is invalid"},
    {-817, "the named item does not exist"},
    {-818, "not implemented"},
    {-819, "a size or version does not match"},
    {-820, "the configuration or the order of calls does not allow the operation"},
    {-821, "the peer broke the protocol or sent data that does not parse"},
    {-823, "the remote side reported a failure"},
    {-824, "the service refused a connecting client"},
    {-826, "a UDP socket operation failed, or sending an asset file block by block failed"},
    {-827, "the connection was refused, most likely by a local firewall"},
    {-828, "an application error without a library code"},
    {-829, "a synchronisation error between the two sides of a conversation"},
};

// One allocation holds the record and its location text, so the record owns the text and the
// chain's ordinary release (the record's free function) frees both.
TsUtils::ErrorRecord* newRecord(int32_t code, const char* file, int line, const char* message) {
    char location[1024];
    int locationLength = -1;
    if (file) {
        locationLength = TsUtils::formatString(location, sizeof(location), "%s:%d", file, line);
        if (locationLength < 0) locationLength = static_cast<int>(std::strlen(location));
    }
    size_t extra = locationLength >= 0 ? static_cast<size_t>(locationLength) + 1 : 0;
    auto* r = static_cast<TsUtils::ErrorRecord*>(g_recordAlloc(sizeof(TsUtils::ErrorRecord) + extra));
    if (!r) return nullptr;
    if (locationLength >= 0) {
        char* text = reinterpret_cast<char*>(r + 1);
        std::memcpy(text, location, extra);
        r->location = text;
    } else {
        r->location = nullptr;
    }
    TsUtils::boundedStrCopy(r->message, message, kMessageLimit + 1);
    r->code = code;
    r->cause = nullptr;
    r->freeFunction = std::free;
    r->refCount = 1;
    return r;
}

}  // namespace

namespace Networking {

void setErrRecordAllocatorForTesting(void* (*allocate)(size_t)) {
    g_recordAlloc = allocate ? allocate : std::malloc;
}

TsUtils::CharString crtString(const char* text, size_t length) {
    TsUtils::CharString s;
    if (!text || length == 0) return s;
    s.initData(static_cast<int64_t>(length) + 1, std::realloc, std::free);
    char* chars = s.detach();
    if (!chars) return TsUtils::CharString();
    std::memcpy(chars, text, length);
    chars[length] = '\0';
    return s;
}

TsUtils::CharString crtString(const char* text) { return crtString(text, text ? std::strlen(text) : 0); }

}  // namespace Networking

const char* errCodeMeaning(int32_t code) {
    for (const CodeMeaning& entry : kCodeMeanings) {
        if (entry.code == code) return entry.meaning;
    }
    return nullptr;
}

Err::Err() = default;
Err::Err(const Err& other) = default;
Err& Err::operator=(const Err& other) = default;
Err::~Err() = default;

Err Err::Make(int32_t code, const char* file, int line, const char* fmt, ...) {
    Err err;
    if (code == 0) return err;
    va_list args;
    va_start(args, fmt);
    err.setErrorVA(code, file, line, fmt, args);
    va_end(args);
    return err;
}

mvbool Err::setError(int32_t code, const char* file, int line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    mvbool result = setErrorVA(code, file, line, fmt, args);
    va_end(args);
    return result;
}

mvbool Err::setErrorVA(int32_t code, const char* file, int line, const char* fmt, va_list args) {
    m_code = code;
    if (code == 0) {
        m_chain.clear();
        return true;
    }
    char message[kFormatLimit + 1];
    if (fmt) {
        TsUtils::formatStringV(message, sizeof(message), fmt, args);
    } else {
        std::strcpy(message, "unspecified error");
    }
    TsUtils::ErrorRecord* r = newRecord(code, file, line, message);
    // Without a record the code still tells the caller what failed; the older chain stays.
    if (r) {
        r->cause = m_chain.take();
        m_chain = TsUtils::ErrorCode(r);
    }
    return false;
}

mvbool Err::setError(int32_t code, const TsUtils::ErrorCode& ec) {
    if (code == 0 && ec.isOk()) {
        m_code = 0;
        m_chain.clear();
        return true;
    }
    m_code = code == 0 ? ErrCode::kRejected : code;
    m_chain = ec;
    return false;
}

mvbool Err::setApplicationError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    setErrorVA(ErrCode::kApplicationError, nullptr, -1, fmt, args);
    va_end(args);
    return false;
}

const char* Err::getErrMsg() const {
    if (m_code == 0) return nullptr;
    const TsUtils::ErrorRecord* head = m_chain.first();
    return head ? head->message : "";
}

TsUtils::CharString Err::getFullErrMsg() const {
    if (m_code == 0) return TsUtils::CharString();
    const TsUtils::ErrorRecord* head = m_chain.first();
    const char* location = head && head->location ? head->location : "(null)";
    const char* message = head ? head->message : "";
    // A location of up to 1023 characters, the code and a message of up to 510.
    char text[1600];
    int length = TsUtils::formatString(text, sizeof(text), "%s [%d] %s", location, m_code, message);
    if (length < 0) length = static_cast<int>(std::strlen(text));
    return Networking::crtString(text, static_cast<size_t>(length));
}

bool Err::needReport() {
    if (m_flags & kReported) return false;
    m_flags |= kReported;
    return true;
}

}  // namespace Morvek
