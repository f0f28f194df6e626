#include "platform/softgpu/object.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace softgpu {

void appendUtf8(uint32_t c, std::string& out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {
std::atomic<int64_t> g_liveObjects{0};

// UTF-32 (Linux wchar_t) to UTF-8.
std::string toUtf8(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) appendUtf8(static_cast<uint32_t>(*text), out);
    return out;
}

class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : m_flag(flag) {
        while (m_flag.test_and_set(std::memory_order_acquire)) m_flag.wait(true, std::memory_order_relaxed);
    }
    ~SpinGuard() {
        m_flag.clear(std::memory_order_release);
        m_flag.notify_one();
    }

private:
    std::atomic_flag& m_flag;
};
}  // namespace

const char* ResultError::what() const noexcept {
    const char* text = resultText(m_result);
    return text ? text : "softgpu call failed";
}

const char* NullRefError::what() const noexcept { return "dereference of a null softgpu reference"; }

void throwNullRef() { throw NullRefError(); }

Object::Object() noexcept { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }

Object::~Object() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }

bool Object::tryAddRef() noexcept {
    uint32_t n = m_refs.load(std::memory_order_relaxed);
    while (n != 0)
        if (m_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    return false;
}

void Object::setName(const char* utf8) {
    SpinGuard guard(m_nameLock);
    m_name = utf8 ? utf8 : "";
}

void Object::setName(const wchar_t* name) {
    std::string text = toUtf8(name);
    SpinGuard guard(m_nameLock);
    m_name = std::move(text);
}

std::string Object::name() const {
    SpinGuard guard(m_nameLock);
    return m_name;
}

int64_t Object::liveObjectCount() noexcept { return g_liveObjects.load(std::memory_order_relaxed); }

const char* resultText(Result code) {
    switch (code) {
        case kOk:
            return "The operation completed successfully.";
        case kFalse:
            return "The operation completed with a false result.";
        case kErrorNotImplemented:
            return "Not implemented.";
        case kErrorNoInterface:
            return "No such interface supported.";
        case kErrorPointer:
            return "Invalid pointer.";
        case kErrorAbort:
            return "Operation aborted.";
        case kErrorFail:
            return "Unspecified error.";
        // The codes of system errors, in the system's words.
        case kErrorAccessDenied:
            return std::strerror(EACCES);
        case kErrorInvalidHandle:
            return "The handle is invalid.";
        case kErrorOutOfMemory:
            return std::strerror(ENOMEM);
        case kErrorInvalidArg:
            return std::strerror(EINVAL);
        case kErrorInvalidCall:
            return "The application made a call that is invalid.";
        case kErrorNotFound:
            return "The object was not found.";
        case kErrorUnsupported:
            return "The requested functionality is not supported by the device or the driver.";
        case kErrorDeviceRemoved:
            return "The GPU device instance has been removed.";
        case kErrorDeviceHung:
            return "The GPU device stopped responding to commands.";
        case kErrorDeviceReset:
            return "The GPU device was reset.";
        default:
            return nullptr;
    }
}

}  // namespace softgpu
