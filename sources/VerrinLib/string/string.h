// The library's owning text: a growable buffer of UTF-16 units with a signed 32-bit length and
// capacity, zero-terminated whenever it is not empty. Built in one module, freed in any other.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API String {
public:
    // An owned, zero-terminated buffer of converted text (bytes or UTF-16 units). The count
    // includes the terminator; an empty buffer has count 0 and points at its own zero unit.
    template <class C>
    class CharBuffer {
    public:
        CharBuffer() noexcept = default;
        CharBuffer(CharBuffer&& o) noexcept : m_data(o.m_data), m_count(o.m_count), m_capacity(o.m_capacity) {
            o.m_data = nullptr;
            o.m_count = o.m_capacity = 0;
        }
        CharBuffer& operator=(CharBuffer&& o) noexcept {
            std::swap(m_data, o.m_data);
            std::swap(m_count, o.m_count);
            std::swap(m_capacity, o.m_capacity);
            return *this;
        }
        CharBuffer(const CharBuffer&) = delete;
        CharBuffer& operator=(const CharBuffer&) = delete;
        ~CharBuffer() {
            if (m_data) Detail::verrinFreeNonNull(m_data);
        }

        const C* text() const { return m_count > 0 ? m_data : &m_emptyText; }
        int32_t count() const { return m_count; }
        int32_t capacity() const { return m_capacity; }
        int32_t length() const { return m_count > 0 ? m_count - 1 : 0; }

        // Appends units, growing by the library's rule; finish() adds the terminator.
        void append(const C* units, int32_t n) {
            if (n <= 0) return;
            ensure(m_count + n);
            for (int32_t i = 0; i < n; ++i) m_data[m_count + i] = units[i];
            m_count += n;
        }
        void append(C unit) { append(&unit, 1); }
        void finish() {
            if (m_count == 0) return;
            append(C(0));
        }
        // Exactly n units, all written by the caller, then the terminator.
        C* allocateExactly(int32_t n) {
            m_data = static_cast<C*>(verrinMalloc(sizeof(C) * (static_cast<uint64_t>(n) + 1), alignof(C)));
            m_capacity = n + 1;
            m_count = n + 1;
            m_data[n] = 0;
            return m_data;
        }

    private:
        void ensure(int32_t needed) {
            if (needed <= m_capacity) return;
            const int32_t capacity = Detail::grownCapacity(needed, m_capacity);
            C* block = static_cast<C*>(verrinMalloc(sizeof(C) * static_cast<uint64_t>(capacity), alignof(C)));
            for (int32_t i = 0; i < m_count; ++i) block[i] = m_data[i];
            if (m_data) Detail::verrinFreeNonNull(m_data);
            m_data = block;
            m_capacity = capacity;
        }
        C* m_data = nullptr;
        int32_t m_count = 0;
        int32_t m_capacity = 0;
        C m_emptyText = 0;
    };

    String() noexcept = default;
    ~String() {
        if (m_data) Detail::verrinFreeNonNull(m_data);
    }
    String(const String& o);
    String& operator=(const String& o);
    String(String&& o) noexcept : m_data(o.m_data), m_length(o.m_length), m_capacity(o.m_capacity) {
        o.m_data = nullptr;
        o.m_length = o.m_capacity = 0;
    }
    // Exchanges the texts: the source releases the former text later.
    String& operator=(String&& o) noexcept {
        std::swap(m_data, o.m_data);
        std::swap(m_length, o.m_length);
        std::swap(m_capacity, o.m_capacity);
        return *this;
    }
    // Copies the units unvalidated; a view of this string's own text is allowed.
    explicit String(StringView v);
    String& operator=(StringView v);
    // UTF-16 input; unpaired surrogates are dropped.
    explicit String(const char16_t* text);
    String(const char16_t* text, int n);
    // The platform's 32-bit wide text, converted to UTF-16 (invalid code points dropped).
    explicit String(const std::wstring& text);
    String(char16_t c, int n);
    String(const char8_t* utf8, char replacement);
    String(const char8_t* utf8, int n, char replacement);
    // An ASCII literal of known length.
    template <int N>
    String(const char (&literal)[N]) : String(fromAscii(literal, N - 1)) {}

    static String fromUtf8(const char* utf8, char replacement);
    static String fromUtf8(const char* utf8, int n, char replacement);
    static String fromUtf16(const char16_t* text, char replacement);
    static String fromUtf16(const char16_t* text, int n, char replacement);
    static String fromAscii(const char* text);
    static String fromAscii(const char* text, int n);

    CharBuffer<char> toUtf8(char replacement = 0) const;
    CharBuffer<char16_t> toUtf16(char replacement = 0) const;
    CharBuffer<char> toAscii(char replacement = 0) const;
    // The text as the platform's 32-bit wide string (unpaired surrogates dropped).
    std::wstring toWString() const;

    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    bool empty() const { return m_length == 0; }
    // Never null: the shared empty text while the string is empty.
    const char16_t* text() const { return m_length > 0 ? m_data : Detail::sharedEmptyText(); }
    char16_t operator[](int32_t i) const { return m_data[i]; }
    char16_t& operator[](int32_t i) { return m_data[i]; }
    StringView view() const { return StringView(text(), m_length); }
    operator StringView() const { return view(); }

    // Appends in place (the operators' body): reserve, then the growth rule.
    String& append(StringView v);

    void clear() { m_length = 0; }
    void dealloc();
    void reserve(int n);
    void erase(int start, Optional<int> count = nullOptional);
    void replace(StringView text, int start, int end);
    String getWithReplacement(StringView text, int start, int end) const;
    int replaceAll(StringView needle, StringView replacement);
    void reverse();
    void toLowerCase();
    void toUpperCase();
    void toFilename();
    void toIdentifier();

    // Direct writing: room for n units of text, then afterUpdate(length) sets the length and
    // the terminator.
    char16_t* writableBuffer(int n);
    void afterUpdate(int length);

private:
    friend struct Detail::LayoutCheck;
    VERRIN_PRIVATE static String fromWCharUnsafe(const char16_t* text);
    VERRIN_PRIVATE static String fromWCharUnsafe(const char16_t* text, int n);
    // Exactly n units of uninitialised text (no block for n <= 0).
    VERRIN_PRIVATE static String withLength(int n);
    VERRIN_PRIVATE void growTo(int units);

    char16_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

// Appends in place: room is made by reserve and the growth rule.
VERRIN_API String& operator<<(String& s, StringView v);
VERRIN_API String& operator<<(String& s, char16_t c);
inline String& operator<<(String& s, const String& o) { return s << o.view(); }
template <int N>
String& operator<<(String& s, const char (&literal)[N]) {
    return s << String::fromAscii(literal, N - 1).view();
}

VERRIN_API String operator+(StringView a, StringView b);
VERRIN_API String operator+(String&& a, StringView b);
template <int N>
String operator+(String&& a, const char (&literal)[N]) {
    return std::move(a) + String::fromAscii(literal, N - 1).view();
}
VERRIN_API bool operator==(StringView a, const String& b);
VERRIN_API std::strong_ordering operator<=>(StringView a, const String& b);
inline bool operator==(const String& a, const char16_t* b) { return a.view() == b; }
inline std::strong_ordering operator<=>(const String& a, const char16_t* b) { return a.view() <=> b; }

VERRIN_API std::ostream& operator<<(std::ostream& os, const String& s);
VERRIN_API std::wostream& operator<<(std::wostream& os, const String& s);
VERRIN_API std::istream& operator>>(std::istream& is, String& s);
VERRIN_API std::wistream& operator>>(std::wistream& is, String& s);

static_assert(sizeof(String) == 16 && alignof(String) == 8);
static_assert(sizeof(String::CharBuffer<char>) == 24 && sizeof(String::CharBuffer<char16_t>) == 24);
static_assert(sizeof(Optional<String>) == 24 && alignof(Optional<String>) == 8);

}  // namespace Verrin
