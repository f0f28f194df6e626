/*
 * Implements the library's exceptions on a shared base that keeps the message as UTF-8 in a heap
 * record of its own, so that what() can return a plain pointer. Exception adds factories for
 * common messages, and BadAlloc carries a composed memory report. The helpers in Detail raise or
 * read exceptions for other code. Strings are converted on the way in and decoded again by
 * whatString().
 */
#include "sources/VerrinLib/common/exception.h"

#include <cstring>

#include "sources/VerrinLib/common/detail/bad_alloc_report.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {
namespace Detail {
namespace {

// A record holding the given bytes; the bytes block is allocated only when there are any.
ExceptionTextRecord* newRecord(const char* bytes, int32_t length) {
    auto* record = static_cast<ExceptionTextRecord*>(verrinMalloc(sizeof(ExceptionTextRecord), 16));
    *record = ExceptionTextRecord{nullptr, 0, 0, 0};
    if (length > 0) {
        // Nothing owns the record yet, so if the second allocation throws, it has to be freed here
        // or it would leak.
        try {
            record->data = static_cast<char*>(verrinMalloc(static_cast<uint64_t>(length) + 1, 1));
        } catch (...) {
            verrinFreeNonNull(record);
            throw;
        }
        std::memcpy(record->data, bytes, static_cast<std::size_t>(length));
        // The extra byte holds the terminator that what() relies on: "abc" takes 4 bytes, with
        // length 3 and capacity 4.
        record->data[length] = 0;
        record->length = length;
        record->capacity = length + 1;
    }
    return record;
}

// Accepts a null record, since copying an exception without one yields another without one.
void freeRecord(ExceptionTextRecord* record) noexcept {
    if (!record) return;
    if (record->data) verrinFreeNonNull(record->data);
    verrinFreeNonNull(record);
}

void appendDecimal(String& s, int64_t v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit in the signed type.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The body runs at least once, so 0 gives "0". Digits come out lowest first: -42 stores '2'
    // and '4', and is written backwards after the minus sign. At most 19 digits arise, so 24
    // places are enough.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) s << u'-';
    while (n) s << static_cast<char16_t>(digits[--n]);
}

}  // namespace

ExceptionBase::ExceptionBase(const String& message) {
    const String::CharBuffer<char> utf8 = message.toUtf8(0);
    m_record = newRecord(utf8.text(), utf8.length());
}

// Copies the text into a new record, so both objects can free their own. The copy allocates and
// may therefore throw.
ExceptionBase::ExceptionBase(const ExceptionBase& o)
    : m_record(o.m_record ? newRecord(o.m_record->data, o.m_record->length) : nullptr) {}

ExceptionBase& ExceptionBase::operator=(const ExceptionBase& o) {
    if (this == &o) return *this;
    // The copy is made before the old record is freed: if the allocation throws, the target keeps
    // its text.
    ExceptionTextRecord* copy = o.m_record ? newRecord(o.m_record->data, o.m_record->length) : nullptr;
    freeRecord(m_record);
    m_record = copy;
    return *this;
}

ExceptionBase::~ExceptionBase() { freeRecord(m_record); }

// The pointer leads into the record and is valid only until the exception is assigned to or
// destroyed. An empty message has no data block, so the record's own emptyText stands for it.
const char* ExceptionBase::whatImpl() const noexcept {
    if (!m_record) return "";
    return m_record->length > 0 ? m_record->data : &m_record->emptyText;
}

// Gives a text such as "VERRIN_STOP @ a.cpp(12)".
void throwStopException(const char* file, int32_t line) {
    String message = String::fromAscii("VERRIN_STOP @ ");
    message << String::fromAscii(file).view() << u'(';
    appendDecimal(message, line);
    message << u')';
    throw Exception(message);
}

void throwUnexpected(std::exception_ptr captured) {
    // Rethrowing a null pointer is undefined.
    if (!captured) throwUnexpected();
    std::rethrow_exception(std::move(captured));
}

void throwUnexpected() { throwStopException("sources/VerrinLib/VerrinLibMisc", 60); }

// Must be called while an exception is being handled, because a bare throw with none active
// terminates the process. Types not derived from Exception give an empty string.
String currentExceptionText() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.whatString();
    } catch (...) {
        return String();
    }
}

void throwBadOptionalAccess() { throw Exception(String::fromAscii("bad_optional_access")); }

}  // namespace Detail

Exception::Exception(const String& message) : Detail::ExceptionBase(message) {}
Exception::Exception(const char16_t* message) : Detail::ExceptionBase(String(message)) {}
Exception::~Exception() = default;

const char* Exception::what() const noexcept { return whatImpl(); }

String Exception::whatString() const { return String::fromUtf8(whatImpl(), 0); }

Exception Exception::fileAccess(const Io::Path& path) {
    return Exception(String::fromAscii("Cannot open/read/write file ") + path.nativeStr().view().quoted());
}

Exception Exception::propertyNotFound(const String& name) {
    return Exception(String::fromAscii("Property not found: ") + name);
}

Exception Exception::illegalPropertyValue(const String& name, const String& value,
                                          const String& requirement) {
    return Exception(String::fromAscii("Illegal value of property ") + name + ": '" + value +
                     "'; required: " + requirement);
}

Exception Exception::propertyTypeMismatch(const String& name, const String& first, const String& second) {
    return Exception(String::fromAscii("Property ") + name + " is " + first + ", not " + second);
}

BadAlloc::BadAlloc(uint64_t bytes)
    : Detail::ExceptionBase(Detail::composeBadAllocReport(bytes)), m_bytes(bytes) {}
BadAlloc::~BadAlloc() = default;

const char* BadAlloc::what() const noexcept { return whatImpl(); }

// The library's own messages are stored as UTF-8 and need decoding, so they go through
// whatString(). Other exceptions are read through what() as ASCII.
String exceptionToString(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->whatString();
    return String::fromAscii(e.what());
}

}  // namespace Verrin
