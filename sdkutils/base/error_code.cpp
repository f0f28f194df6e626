#include "sdkutils/base/error_code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/win_errors.h"
#include "sdkutils/base/string_builder.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {

namespace {

// Handed out when a record cannot be allocated. It has no free function, which marks it
// as static: its count is never touched, so it is never freed and may be held by any
// number of threads at once.
ErrorRecord g_outOfMemory = {"makeError", "Out of memory", 14, nullptr, nullptr, 1};

void* (*g_recordAlloc)(size_t) = std::malloc;

ErrorRecord* newRecord(const char* location, int32_t code, const char* format, va_list args, int limit) {
    auto* r = static_cast<ErrorRecord*>(g_recordAlloc(sizeof(ErrorRecord)));
    if (!r) return nullptr;
    r->location = location;
    r->message[0] = '\0';
    if (format) formatStringV(r->message, limit, format, args);
    r->code = code;
    r->cause = nullptr;
    r->freeFunction = std::free;
    r->refCount = 1;
    return r;
}

void releaseRecord(ErrorRecord* r) {
    while (r) {
        if (!r->freeFunction) return;  // static record
        if (--r->refCount > 0) return;
        ErrorRecord* cause = r->cause;
        r->cause = nullptr;
        r->freeFunction(r);
        r = cause;  // the cause loses the reference its wrapper held
    }
}

}  // namespace

ErrorCode& ErrorCode::operator=(const ErrorCode& other) {
    if (other.m_first == m_first) return *this;
    retain(other.m_first);
    releaseNode();
    m_first = other.m_first;
    return *this;
}

ErrorCode& ErrorCode::operator=(ErrorCode&& other) noexcept {
    if (this == &other) return *this;
    if (other.m_first == m_first) {
        other.releaseNode();
        return *this;
    }
    releaseNode();
    m_first = other.m_first;
    other.m_first = nullptr;
    return *this;
}

void ErrorCode::releaseNode() {
    ErrorRecord* r = m_first;
    m_first = nullptr;
    releaseRecord(r);
}

int32_t ErrorCode::getCode(int index) const {
    const ErrorRecord* r = m_first;
    for (int i = 0; r && i < index; ++i) r = r->cause;
    return r ? r->code : 0;
}

CharString ErrorCode::toString() const {
    if (!m_first) return CharString("No error");
    StringBuilder text(128, 1.7f);
    for (const ErrorRecord* r = m_first; r; r = r->cause) {
        if (r != m_first) text << " | ";
        if (r->location) text << "[" << r->location << "] ";
        text.appendInt(r->code);
        if (r->message[0]) text << ": " << r->message;
    }
    return text.toCharString();
}

void ErrorCode::toString(char* buffer, int size) const {
    if (!buffer || size <= 0) return;
    buffer[0] = '\0';
    if (!m_first) {
        boundedStrCopy(buffer, "No error", size);
        return;
    }
    int pos = 0;
    for (const ErrorRecord* r = m_first; r; r = r->cause) {
        int left = size - pos;
        if (left < 2) break;
        if (r != m_first) {
            // The separator is copied as far as it fits.
            int copied = boundedStrCopy(buffer + pos, " | ", left) - 1;
            pos += copied;
            if (copied < 3) break;
            left = size - pos;
        }
        if (r->location) {
            int n = formatString(buffer + pos, left, "[%s] ", r->location);
            if (n < 0) {
                buffer[pos] = '\0';
                break;
            }
            pos += n;
            left = size - pos;
        }
        int n = r->message[0] ? formatString(buffer + pos, left, "%d: %s", r->code, r->message)
                              : formatString(buffer + pos, left, "%d", r->code);
        if (n < 0) {
            buffer[pos] = '\0';
            break;
        }
        pos += n;
    }
}

void ErrorCode::prependCopy(ErrorCode& target, const ErrorCode& source) {
    if (!source.m_first) return;
    ErrorRecord* head = nullptr;
    ErrorRecord** link = &head;
    for (const ErrorRecord* r = source.m_first; r; r = r->cause) {
        auto* copy = static_cast<ErrorRecord*>(g_recordAlloc(sizeof(ErrorRecord)));
        if (!copy) break;
        copy->location = r->location;
        boundedStrCopy(copy->message, r->message, 512);
        copy->code = r->code;
        copy->cause = nullptr;
        copy->freeFunction = std::free;
        copy->refCount = 1;
        *link = copy;
        link = &copy->cause;
    }
    if (!head) return;
    // The last copy takes over the reference the target variable held.
    *link = target.m_first;
    target.m_first = head;
}

ErrorCode makeErrorV(const char* location, int32_t code, const char* format, va_list args) {
    ErrorRecord* r = newRecord(location, code, format, args, 511);
    if (!r) return ErrorCode(&g_outOfMemory);
    return ErrorCode(r);
}

ErrorCode makeError(const char* location, int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorCode e = makeErrorV(location, code, format, args);
    va_end(args);
    return e;
}

ErrorCode wrapError(ErrorCode& cause, const char* location, int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorRecord* r = newRecord(location, code, format, args, 511);
    va_end(args);
    if (!r) {
        ErrorCode unchanged(std::move(cause));
        return unchanged;
    }
    r->cause = cause.take();
    return ErrorCode(r);
}

void addError(ErrorCode& error, const char* location, int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ErrorRecord* r = newRecord(location, code, format, args, 511);
    va_end(args);
    if (!r) return;
    r->cause = error.take();
    error = ErrorCode(r);
}

void setErrorRecordAllocatorForTesting(void* (*alloc)(size_t)) {
    g_recordAlloc = alloc ? alloc : std::malloc;
}

CharString getSystemErrorMessage(uint32_t code) {
    if (code == 0) return CharString();
    std::string text =
        "(" + std::to_string(code) + ") " + kxos::winErrorText(static_cast<int32_t>(code)) + "\n";
    return CharString(text.data(), text.size());
}

ErrorCode makeSystemReason(int err) {
    return makeError(kSystemReasonLocation, err, "%s", std::strerror(err));
}

namespace {

const ErrorRecord* systemReasonRecord(const ErrorCode& error) {
    for (const ErrorRecord* r = error.first(); r; r = r->cause)
        if (r->location && std::strcmp(r->location, kSystemReasonLocation) == 0) return r;
    return nullptr;
}

}  // namespace

CharString systemReasonOf(const ErrorCode& error) {
    const ErrorRecord* r = systemReasonRecord(error);
    return r ? CharString(r->message) : CharString();
}

int systemReasonNumber(const ErrorCode& error) {
    const ErrorRecord* r = systemReasonRecord(error);
    return r ? r->code : 0;
}

}  // namespace TsUtils
