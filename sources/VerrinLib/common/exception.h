// The library's exceptions. Their message lives in a heap record from verrinMalloc, so any
// module may catch, copy and rethrow them; their type information lives in the library, so a
// catch in any module matches.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;
namespace Io {
class Path;
}

namespace Detail {

struct ExceptionTextRecord {
    char* data;  // UTF-8 with a terminating zero; null while empty
    int32_t length;
    int32_t capacity;
    char emptyText;
};
static_assert(sizeof(ExceptionTextRecord) == 24);

class VERRIN_API ExceptionBase {
public:
    explicit ExceptionBase(const String& message);
    ExceptionBase(const ExceptionBase& o);
    ExceptionBase(ExceptionBase&& o) noexcept : m_record(o.m_record) { o.m_record = nullptr; }
    ExceptionBase& operator=(const ExceptionBase& o);
    ExceptionBase& operator=(ExceptionBase&& o) noexcept {
        std::swap(m_record, o.m_record);
        return *this;
    }
    ~ExceptionBase();

    const char* whatImpl() const noexcept;
    // Whether this object holds a record (a moved-from one does not).
    bool hasRecord() const noexcept { return m_record != nullptr; }

private:
    ExceptionTextRecord* m_record = nullptr;
};
static_assert(sizeof(ExceptionBase) == 8);

// Throws Exception "VERRIN_STOP @ file(line)"; callers pass their source location as literals.
[[noreturn]] VERRIN_API void throwStopException(const char* file, int32_t line);
// Throws the captured exception again; without one (or with a null one), the stop exception of
// a place that should not be reached.
[[noreturn]] VERRIN_API void throwUnexpected(std::exception_ptr captured);
[[noreturn]] VERRIN_API void throwUnexpected();
// Inside a catch block: the text of the library exception being handled, empty for any other.
VERRIN_API String currentExceptionText();

}  // namespace Detail

class VERRIN_API Exception : public std::exception, public Detail::ExceptionBase, public Object {
public:
    explicit Exception(const String& message);
    explicit Exception(const char16_t* message);
    Exception(const Exception&) = default;
    Exception(Exception&&) noexcept = default;
    Exception& operator=(const Exception&) = default;
    Exception& operator=(Exception&&) noexcept = default;
    ~Exception() override;

    const char* what() const noexcept override;
    String whatString() const;

    static Exception fileAccess(const Io::Path& path);
    static Exception propertyNotFound(const String& name);
    static Exception illegalPropertyValue(const String& name, const String& value, const String& requirement);
    static Exception propertyTypeMismatch(const String& name, const String& first, const String& second);
};

class VERRIN_API BadAlloc : public std::bad_alloc, public Detail::ExceptionBase, public Object {
public:
    // The report for a failed request of `bytes` (the heap total).
    explicit BadAlloc(uint64_t bytes);
    BadAlloc(const BadAlloc&) = default;
    BadAlloc(BadAlloc&&) noexcept = default;
    ~BadAlloc() override;

    const char* what() const noexcept override;
    uint64_t requestedBytes() const noexcept { return m_bytes; }

private:
    uint64_t m_bytes;
};

// The message of a library exception; the what-text, as ASCII, of any other.
VERRIN_API String exceptionToString(const std::exception& e);

}  // namespace Verrin
