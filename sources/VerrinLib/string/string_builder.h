// Composes a text from many parts, copying each part's text at most once: views of text that
// outlives the builder, owned copies, or one unit held inline. str() allocates the result once.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API StringBuilder {
public:
    class VERRIN_API Storage {
    public:
        Storage() noexcept = default;
        Storage(Storage&& o) noexcept : m_length(o.m_length), m_owned(o.m_owned) {
            if (m_length == 1)
                m_text.unit = o.m_text.unit;
            else
                m_text.pointer = o.m_text.pointer;
            o.m_text.pointer = nullptr;
            o.m_length = 0;
            o.m_owned = false;
        }
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        ~Storage() {
            if (m_owned && m_text.pointer) Detail::verrinFreeNonNull(const_cast<char16_t*>(m_text.pointer));
        }

        uint64_t length() const { return m_length; }
        bool owned() const { return m_owned; }
        // The part's units, the inline unit for a part of length 1; returns the length.
        uint64_t copyTo(char16_t* destination) const;

    private:
        friend class StringBuilder;
        friend struct Detail::LayoutCheck;
        void initializeAsView(const char16_t* p, uint64_t n);
        void initializeCopy(const char16_t* p, uint64_t n);
        // Bytes widened with their sign: 0x80-0xFF become U+FF80-U+FFFF.
        void initializeCopyFromAscii(const char* p, uint64_t n);
        // Invalid bytes are dropped; the length is that of the decoded text.
        void initializeCopyFromUtf8(const char* p, uint64_t n);
        char16_t* allocateOwned(uint64_t n);

        union Text {
            const char16_t* pointer;
            char16_t unit;
        } m_text{nullptr};
        uint64_t m_length = 0;
        bool m_owned = false;
    };

    StringBuilder() noexcept = default;
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    // A copy of the text.
    StringBuilder& append(StringView text);
    StringBuilder& append(const String& text) { return append(text.view()); }
    // A copy of zero-terminated text.
    StringBuilder& append(const char16_t* text);
    // A view: the text must stay valid while the builder is used, as literals do.
    StringBuilder& appendView(StringView text);
    StringBuilder& append(char16_t unit);
    StringBuilder& appendAscii(const char* text, uint64_t n);
    StringBuilder& appendUtf8(const char* text, uint64_t n);
    StringBuilder& append(int32_t value) { return append(static_cast<int64_t>(value)); }
    StringBuilder& append(uint32_t value) { return append(static_cast<uint64_t>(value)); }
    StringBuilder& append(int64_t value);
    StringBuilder& append(uint64_t value);
    // 9 significant digits in general notation; "inf", "-inf", "nan".
    StringBuilder& append(float value);
    // 17 significant digits in general notation; "inf", "-inf", "nan".
    StringBuilder& append(double value);
    // "0x" and 16 lower-case hexadecimal digits.
    StringBuilder& append(const void* pointer);

    template <class T>
    StringBuilder& operator<<(T&& value) {
        return append(std::forward<T>(value));
    }

    String str() const;
    uint64_t length() const { return m_totalLength; }
    int32_t partCount() const { return m_parts.size(); }
    int32_t partCapacity() const { return m_parts.capacity(); }
    bool partsInline() const { return m_parts.isInline(); }
    const Storage& part(int32_t i) const { return m_parts[i]; }

private:
    friend struct Detail::LayoutCheck;
    VERRIN_PRIVATE static Storage numberToString(int64_t value);
    VERRIN_PRIVATE static Storage numberToString(uint64_t value);
    template <class I>
    static Storage decimalPart(I value);
    VERRIN_PRIVATE static uint64_t stringSize(const char16_t* text);
    VERRIN_PRIVATE void push(Storage&& part);

    Stack<Storage, HybridAllocator<Storage, 5>> m_parts;
    uint64_t m_totalLength = 0;
};

static_assert(sizeof(StringBuilder::Storage) == 24 && alignof(StringBuilder::Storage) == 8);
static_assert(sizeof(StringBuilder) == 144 && alignof(StringBuilder) == 8);

}  // namespace Verrin
