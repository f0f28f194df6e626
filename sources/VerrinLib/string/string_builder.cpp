/*
 * Joins text from a list of parts. Appended text, characters and numbers each become a Storage
 * that push() adds to the list, dropping empty ones and summing the lengths. Numbers are first
 * written to a stack buffer by to_chars, then widened to UTF-16 units. str() uses the sum to make
 * one buffer of the final size and copies the parts into it in the order they were appended.
 */
#include "sources/VerrinLib/string/string_builder.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Verrin {

namespace {

// These arrays have static storage, so parts may point into them for as long as a builder lives.
const char16_t infText[] = u"inf";
const char16_t negativeInfText[] = u"-inf";
const char16_t nanText[] = u"nan";
// "0x" and up to 16 zeros: the pointer's leading part is a view of its first units.
const char16_t pointerPrefix[] = u"0x0000000000000000";

template <class F>
void appendFloating(StringBuilder& builder, F value, int precision) {
    // Tested before to_chars, which may write a sign or a suffix for a NaN; here a negative NaN
    // gives plain "nan" too.
    if (std::isnan(value)) {
        builder.appendView(StringView(nanText, 3));
        return;
    }
    if (std::isinf(value)) {
        builder.appendView(value > 0 ? StringView(infText, 3) : StringView(negativeInfText, 4));
        return;
    }
    // General notation as printf's %g: fixed for exponents in [-4, precision), trailing zeros
    // and point removed, a signed exponent of at least two digits. to_chars ignores the locale.
    char text[64];
    // The longest result at 17 digits has 24 characters, such as -1.2345678901234567e-308, so 64
    // are enough.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
    builder.appendAscii(text, static_cast<uint64_t>(result.ptr - text));
}

}  // namespace

template <class I>
StringBuilder::Storage StringBuilder::decimalPart(I value) {
    // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters each.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Storage part;
    part.initializeCopyFromAscii(digits, static_cast<uint64_t>(result.ptr - digits));
    return part;
}

// Used for two or more units; a single unit is held inline. The block has no terminator, the
// caller must fill all n units, and m_owned makes the destructor free it.
char16_t* StringBuilder::Storage::allocateOwned(uint64_t n) {
    auto* block = static_cast<char16_t*>(verrinMalloc(sizeof(char16_t) * n, 2));
    m_text.pointer = block;
    m_length = n;
    m_owned = true;
    return block;
}

void StringBuilder::Storage::initializeAsView(const char16_t* p, uint64_t n) {
    // The length alone tells which union member is in use: unit for 1, pointer for more. A single
    // unit is copied here, so such a part no longer depends on the source text.
    if (n == 1)
        m_text.unit = p[0];
    else if (n > 1)
        m_text.pointer = p;
    m_length = n;
}

void StringBuilder::Storage::initializeCopy(const char16_t* p, uint64_t n) {
    if (n <= 1) {
        initializeAsView(p, n);
        return;
    }
    std::memcpy(allocateOwned(n), p, sizeof(char16_t) * n);
}

void StringBuilder::Storage::initializeCopyFromAscii(const char* p, uint64_t n) {
    const auto widened = [](char c) {
        // Going through signed char gives the same result where plain char is unsigned: 0x80
        // becomes -128, then 0xFF80.
        return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
    };
    if (n == 1) {
        m_text.unit = widened(p[0]);
        m_length = 1;
        return;
    }
    if (n == 0) return;
    char16_t* out = allocateOwned(n);
    for (uint64_t i = 0; i < n; ++i) out[i] = widened(p[i]);
}

void StringBuilder::Storage::initializeCopyFromUtf8(const char* p, uint64_t n) {
    const String decoded = String::fromUtf8(p, static_cast<int>(n), 0);
    // The decoded string is destroyed on return, so its units must be copied, not viewed.
    initializeCopy(decoded.text(), static_cast<uint64_t>(decoded.length()));
}

uint64_t StringBuilder::Storage::copyTo(char16_t* destination) const {
    if (m_length == 1)
        destination[0] = m_text.unit;
    else if (m_length > 1)
        std::memcpy(destination, m_text.pointer, sizeof(char16_t) * m_length);
    return m_length;
}

void StringBuilder::push(Storage&& part) {
    if (part.m_length == 0) return;
    // The growth rule of every stack: capacities 1, 2, 3, 4, then 6 on the heap.
    m_parts.add(std::move(part));
    // Read from the stored part, because moving a Storage sets the length of its source to 0.
    m_totalLength += m_parts.last().m_length;
}

StringBuilder& StringBuilder::append(StringView text) {
    Storage part;
    part.initializeCopy(text.data(), static_cast<uint64_t>(text.length()));
    push(std::move(part));
    return *this;
}

StringBuilder& StringBuilder::append(const char16_t* text) {
    return append(StringView(text, static_cast<int>(stringSize(text))));
}

StringBuilder& StringBuilder::appendView(StringView text) {
    Storage part;
    part.initializeAsView(text.data(), static_cast<uint64_t>(text.length()));
    push(std::move(part));
    return *this;
}

// Viewing a parameter that is about to go out of scope works because a one-unit view stores the
// unit itself, not its address.
StringBuilder& StringBuilder::append(char16_t unit) { return appendView(StringView(&unit, 1)); }

StringBuilder& StringBuilder::appendAscii(const char* text, uint64_t n) {
    Storage part;
    part.initializeCopyFromAscii(text, n);
    push(std::move(part));
    return *this;
}

StringBuilder& StringBuilder::appendUtf8(const char* text, uint64_t n) {
    Storage part;
    part.initializeCopyFromUtf8(text, n);
    push(std::move(part));
    return *this;
}

StringBuilder::Storage StringBuilder::numberToString(uint64_t value) { return decimalPart(value); }

// to_chars writes the magnitude of the smallest value correctly.
StringBuilder::Storage StringBuilder::numberToString(int64_t value) { return decimalPart(value); }

StringBuilder& StringBuilder::append(int64_t value) {
    push(numberToString(value));
    return *this;
}

StringBuilder& StringBuilder::append(uint64_t value) {
    push(numberToString(value));
    return *this;
}

StringBuilder& StringBuilder::append(float value) {
    // 9 digits for float and 17 for double are enough to read back the same value.
    appendFloating(*this, value, 9);
    return *this;
}

StringBuilder& StringBuilder::append(double value) {
    appendFloating(*this, value, 17);
    return *this;
}

StringBuilder& StringBuilder::append(const void* pointer) {
    const auto value = reinterpret_cast<uintptr_t>(pointer);
    // Null needs no digits: the whole prefix is its text, added as one part instead of two.
    if (value == 0) return appendView(StringView(pointerPrefix, 18));
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    const auto n = static_cast<int>(result.ptr - digits);
    // The prefix view shrinks as the digits grow, keeping 18 units in total. For 255 the digits
    // are "ff", so the view has 16 units, "0x" and 14 zeros; with 16 digits it is just "0x".
    appendView(StringView(pointerPrefix, 2 + 16 - n));
    return appendAscii(digits, static_cast<uint64_t>(n));
}

uint64_t StringBuilder::stringSize(const char16_t* text) {
    uint64_t n = 0;
    while (text[n]) ++n;
    return n;
}

String StringBuilder::str() const {
    String result;
    // Returning here leaves the result without a buffer.
    if (m_totalLength == 0) return result;
    const auto total = static_cast<int>(m_totalLength);
    char16_t* out = result.writableBuffer(total);
    uint64_t at = 0;
    // Each part starts where the one before ended, and the last ends at total, since push() summed
    // these same lengths.
    for (const Storage& part : m_parts) at += part.copyTo(out + at);
    result.afterUpdate(total);
    return result;
}

}  // namespace Verrin
