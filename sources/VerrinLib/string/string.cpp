/*
 * Implements an owning UTF-16 string: allocation, conversion from and to other encodings, editing
 * in place and stream operators. Capacity counts the terminating zero, and the zero is kept up
 * only while the length is above 0; an empty string may have no block at all. Growing copies the
 * text without its zero, so each caller writes the terminator after its change. Decoders go
 * through writableBuffer and afterUpdate, while editing methods first deal with views that lie in
 * the string's own block, since growing would free what they point at.
 */
#include "sources/VerrinLib/string/string.h"

#include <cstring>
#include <cwctype>
#include <functional>
#include <istream>
#include <ostream>

#include "sources/VerrinLib/string/detail/utf.h"
#include "sources/VerrinLib/string/encodings.h"

namespace Verrin {
namespace {

// Larger than or equal to any length, so taking the smaller of this and the remaining text means
// "to the end".
constexpr int32_t kNoCount = INT32_MAX;

int clampTo(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Covers the whole capacity, not just the text. The std function objects give an order even for
// pointers of unrelated blocks, where a plain < is unspecified.
bool pointsInto(const char16_t* p, const char16_t* block, int32_t units) {
    return block && std::less_equal<const char16_t*>()(block, p) &&
           std::less<const char16_t*>()(p, block + units);
}

// Decodes in two passes, counting first, so that the string gets a block of exactly its length.
template <class Decode>
String decodedExactly(Decode&& decode) {
    // The decoder is called twice and must deliver the same units both times, as the second pass
    // writes into a block sized by the first.
    int n = 0;
    decode([&n](char16_t) { ++n; });
    String s;
    // With n of 0 there may be no block and the pointer may be null; the second pass then writes
    // nothing.
    char16_t* out = s.writableBuffer(n);
    int i = 0;
    decode([&](char16_t u) { out[i++] = u; });
    s.afterUpdate(n);
    return s;
}

// The text must not be null and must end in a zero unit; callers test for null first.
int measure(const char16_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

namespace Detail {
const char16_t* sharedEmptyText() noexcept {
    // One static zero unit shared by all callers, which is why it is handed out as const.
    static const char16_t empty[1] = {0};
    return empty;
}
}  // namespace Detail

// Leaves the n units uninitialised apart from the terminator, so callers must fill them. A count
// of 0 or less gives a string without a block.
String String::withLength(int n) {
    String s;
    if (n <= 0) return s;
    s.m_data = static_cast<char16_t*>(verrinMalloc(sizeof(char16_t) * (static_cast<uint64_t>(n) + 1), 2));
    s.m_capacity = n + 1;
    s.m_length = n;
    s.m_data[n] = 0;
    return s;
}

// The argument includes the terminator. The old block is freed here, so pointers and views into it
// end with this call.
void String::growTo(int units) {
    if (units <= m_capacity) return;
    const int32_t capacity = Detail::grownCapacity(units, m_capacity);
    auto* block = static_cast<char16_t*>(verrinMalloc(sizeof(char16_t) * static_cast<uint64_t>(capacity), 2));
    if (m_length > 0) std::memcpy(block, m_data, sizeof(char16_t) * static_cast<std::size_t>(m_length));
    if (m_data) Detail::verrinFreeNonNull(m_data);
    m_data = block;
    m_capacity = capacity;
}

// Allocates for the length rather than the source's capacity, so a copy carries no spare room.
String::String(const String& o) : String(withLength(o.m_length)) {
    if (m_length) std::memcpy(m_data, o.m_data, sizeof(char16_t) * static_cast<std::size_t>(m_length));
}

String& String::operator=(const String& o) {
    // Going through the view lets the existing block be reused when it is large enough.
    if (this != &o) *this = o.view();
    return *this;
}

String::String(StringView v) : String(withLength(v.length())) {
    if (m_length) std::memcpy(m_data, v.data(), sizeof(char16_t) * static_cast<std::size_t>(m_length));
}

String& String::operator=(StringView v) {
    const int n = v.length();
    if (n > 0) {
        // A view of the own block already fits, so no growth is needed, but source and target may
        // overlap: assigning the "llo" of "hello" moves it to the front.
        if (pointsInto(v.data(), m_data, m_capacity)) {
            std::memmove(m_data, v.data(), sizeof(char16_t) * static_cast<std::size_t>(n));
        } else {
            if (n + 1 > m_capacity) {
                m_length = 0;  // nothing of the old text needs keeping
                growTo(n + 1);
            }
            std::memcpy(m_data, v.data(), sizeof(char16_t) * static_cast<std::size_t>(n));
        }
        m_data[n] = 0;
    }
    // An empty view keeps the block for later use and does not write a zero into it.
    m_length = n;
    return *this;
}

// Null gives an empty string. With a replacement of 0, lone surrogates are dropped.
String::String(const char16_t* text) : String(text ? fromUtf16(text, measure(text), 0) : String()) {}
String::String(const char16_t* text, int n) : String(fromUtf16(text, n, 0)) {}

String::String(const std::wstring& text) {
    *this = decodedExactly(
        [&](auto&& sink) { Detail::decodeUtf32(text.data(), static_cast<int64_t>(text.size()), sink); });
}

String::String(char16_t c, int n) : String(withLength(n)) {
    for (int i = 0; i < m_length; ++i) m_data[i] = c;
}

String::String(const char8_t* utf8, char replacement)
    : String(fromUtf8(reinterpret_cast<const char*>(utf8), replacement)) {}
String::String(const char8_t* utf8, int n, char replacement)
    : String(fromUtf8(reinterpret_cast<const char*>(utf8), n, replacement)) {}

String String::fromUtf8(const char* utf8, char replacement) {
    // The length comes from strlen, so the text ends at its first zero byte; the overload with a
    // count can carry zeros.
    return utf8 ? fromUtf8(utf8, static_cast<int>(std::strlen(utf8)), replacement) : String();
}

String String::fromUtf8(const char* utf8, int n, char replacement) {
    if (!utf8 || n <= 0) return String();
    return decodedExactly([&](auto&& sink) {
        Detail::decodeUtf8(reinterpret_cast<const unsigned char*>(utf8), n, replacement, sink);
    });
}

String String::fromUtf16(const char16_t* text, char replacement) {
    return text ? fromUtf16(text, measure(text), replacement) : String();
}

String String::fromUtf16(const char16_t* text, int n, char replacement) {
    if (!text || n <= 0) return String();
    // Valid input, the usual case, is copied as it stands.
    if (Detail::validateUtf16(text, n, replacement, [](char16_t) {})) return fromWCharUnsafe(text, n);
    return decodedExactly([&](auto&& sink) { Detail::validateUtf16(text, n, replacement, sink); });
}

String String::fromAscii(const char* text) {
    return text ? fromAscii(text, static_cast<int>(std::strlen(text))) : String();
}

String String::fromAscii(const char* text, int n) {
    if (!text || n <= 0) return String();
    String s = withLength(n);
    // Each byte becomes one unit without any decoding, so the length is known beforehand.
    for (int i = 0; i < n; ++i) s.m_data[i] = Detail::widened(text[i]);
    return s;
}

String String::fromWCharUnsafe(const char16_t* text) {
    return text ? fromWCharUnsafe(text, measure(text)) : String();
}

String String::fromWCharUnsafe(const char16_t* text, int n) {
    if (!text || n <= 0) return String();
    // Copies the units without validation, so lone surrogates remain in the string.
    return String(StringView(text, n));
}

String::CharBuffer<char> String::toUtf8(char replacement) const { return Str::toUtf8(view(), replacement); }
String::CharBuffer<char16_t> String::toUtf16(char replacement) const {
    return Str::toUtf16(view(), replacement);
}
String::CharBuffer<char> String::toAscii(char replacement) const { return Str::toAscii(view(), replacement); }

std::wstring String::toWString() const {
    std::wstring out;
    // An upper bound: a pair becomes one character and a lone surrogate none.
    out.reserve(static_cast<std::size_t>(m_length));
    for (int i = 0; i < m_length; ++i) {
        const char16_t u = m_data[i];
        if (Detail::isHighSurrogate(u) && i + 1 < m_length && Detail::isLowSurrogate(m_data[i + 1])) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the increment
            // passes over the low half.
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (m_data[++i] - 0xDC00)));
        } else if (!Detail::isHighSurrogate(u) && !Detail::isLowSurrogate(u)) {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

void String::dealloc() {
    if (m_data) Detail::verrinFreeNonNull(m_data);
    m_data = nullptr;
    m_length = m_capacity = 0;
}

// Takes a length without the terminator and does not shrink the block.
void String::reserve(int n) {
    if (n > 0 && m_capacity < n + 1) growTo(n + 1);
    // Growing does not copy the terminator, so it is written again.
    if (m_length > 0) m_data[m_length] = 0;
}

// Existing text is kept, but neither length nor terminator is updated; afterUpdate must follow
// once the units are written.
char16_t* String::writableBuffer(int n) {
    if (n > 0 && m_capacity < n + 1) growTo(n + 1);
    return m_data;
}

void String::afterUpdate(int length) {
    m_length = length > 0 ? length : 0;
    if (m_length > 0) {
        // Does nothing when the length is within what writableBuffer was asked for.
        growTo(m_length + 1);
        m_data[m_length] = 0;
    }
}

void String::erase(int start, Optional<int> count) {
    // Positions outside the text are clamped and a negative count removes nothing.
    start = clampTo(start, 0, m_length);
    const int wanted = count.hasValue() ? *count : kNoCount;
    // Comparing with the remaining length avoids computing start + wanted, which could overflow
    // for the "to the end" value.
    const int n = wanted < m_length - start ? wanted : m_length - start;
    if (n <= 0) return;
    // Erasing 3 units at 2 from "abcdef" moves "f" to index 2 and leaves "abf".
    std::memmove(m_data + start, m_data + start + n,
                 sizeof(char16_t) * static_cast<std::size_t>(m_length - start - n));
    m_length -= n;
    if (m_length > 0) m_data[m_length] = 0;
}

void String::replace(StringView text, int start, int end) {
    // A reversed or outside range is clamped to the text rather than trusted.
    start = clampTo(start, 0, m_length);
    end = clampTo(end, start, m_length);
    if (pointsInto(text.data(), m_data, m_capacity)) {
        // Growing or shifting the tail would change text that lies in this block, so it is copied
        // out first; the copy has its own block, so the call does not recurse again.
        const String copy(text);
        replace(copy.view(), start, end);
        return;
    }
    const int n = text.length();
    const int removed = end - start;
    const int newLength = m_length - removed + n;
    if (n != removed) {
        // Must come before the tail is moved, as it may replace the block, and while m_length
        // still has the old value, so that the whole old text is carried over.
        if (newLength > 0) reserve(newLength);
        // Replacing 1 to 3 of "abcdef" by "XYZ" shifts "def" from 3 to 4 to make room, giving
        // "aXYZdef". The regions can overlap, hence memmove.
        if (end < m_length)
            std::memmove(m_data + start + n, m_data + end,
                         sizeof(char16_t) * static_cast<std::size_t>(m_length - end));
    }
    if (n > 0) std::memcpy(m_data + start, text.data(), sizeof(char16_t) * static_cast<std::size_t>(n));
    m_length = newLength;
    if (m_length > 0) m_data[m_length] = 0;
}

String String::getWithReplacement(StringView text, int start, int end) const {
    start = clampTo(start, 0, m_length);
    if (end < start) end = start;
    // An end beyond the text is accepted and leaves no tail.
    const int tail = end < m_length ? m_length - end : 0;
    String s = withLength(start + text.length() + tail);
    if (s.m_length == 0) return s;
    std::memcpy(s.m_data, m_data, sizeof(char16_t) * static_cast<std::size_t>(start));
    std::memcpy(s.m_data + start, text.data(), sizeof(char16_t) * static_cast<std::size_t>(text.length()));
    if (tail)
        std::memcpy(s.m_data + start + text.length(), m_data + end,
                    sizeof(char16_t) * static_cast<std::size_t>(tail));
    return s;
}

int String::replaceAll(StringView needle, StringView replacement) {
    // An empty needle would match without advancing. Equal texts return 0 even when the needle
    // occurs, since nothing would change.
    if (needle.empty() || needle == replacement) return 0;
    const StringView whole = view();
    String result;
    int count = 0;
    int position = 0;
    // The search runs over the untouched original, so inserted text is not searched again and both
    // arguments may be views of this string. "aaa" with "aa" replaced by "b" gives "ba" and a
    // count of 1.
    for (Optional<int> at = whole.find(needle, 0); at.hasValue(); at = whole.find(needle, position)) {
        result << whole.sub(position, *at - position) << replacement;
        position = *at + needle.length();
        ++count;
    }
    if (count == 0) return 0;
    result << whole.sub(position);
    *this = std::move(result);
    return count;
}

void String::reverse() {
    for (int i = 0, j = m_length - 1; i < j; ++i, --j) std::swap(m_data[i], m_data[j]);
}

void String::toLowerCase() {
    // Maps unit by unit under the current C locale, so the length does not change.
    for (int i = 0; i < m_length; ++i) m_data[i] = static_cast<char16_t>(std::towlower(m_data[i]));
}

void String::toUpperCase() {
    for (int i = 0; i < m_length; ++i) m_data[i] = static_cast<char16_t>(std::towupper(m_data[i]));
}

void String::toFilename() {
    static constexpr char16_t kRemoved[] = u"\t\n\r/\\?%*:|\"<>";
    // Kept units are moved down in place, which works because kept does not overtake i: "a/b:c"
    // becomes "abc". The result can be empty.
    int kept = 0;
    for (int i = 0; i < m_length; ++i) {
        const char16_t u = m_data[i];
        bool remove = false;
        // The array includes its own terminator, which the test against 0 excludes so that zero
        // units in the text are kept.
        for (char16_t r : kRemoved) remove |= r != 0 && r == u;
        if (!remove) m_data[kept++] = u;
    }
    m_length = kept;
    if (m_length > 0) m_data[m_length] = 0;
}

void String::toIdentifier() {
    if (m_length == 0) {
        *this = String("BLANK");
        return;
    }
    for (int i = 0; i < m_length; ++i) {
        const char16_t u = m_data[i];
        const bool keep =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        // Units are replaced one for one, so "my file-1" becomes "my_file_1"; a leading digit
        // stays.
        if (!keep) m_data[i] = u'_';
    }
}

String& String::append(StringView v) {
    const int n = v.length();
    if (n <= 0) return *this;
    const int length = m_length + n;
    if (length + 1 > m_capacity) {
        // The view may lie in this string's own block, which growing frees.
        if (pointsInto(v.data(), m_data, m_capacity)) {
            // The copy lies outside the block, so the inner call goes straight to growing.
            const String keep(v);
            return append(keep.view());
        }
        growTo(length + 1);
    }
    std::memmove(m_data + m_length, v.data(), sizeof(char16_t) * static_cast<std::size_t>(n));
    m_length = length;
    m_data[length] = 0;
    return *this;
}

String& operator<<(String& s, StringView v) { return s.append(v); }

// The view refers to the by-value parameter, which lives until the append has finished.
String& operator<<(String& s, char16_t c) { return s << StringView(&c, 1); }

String operator+(StringView a, StringView b) {
    String s;
    char16_t* out = s.writableBuffer(a.length() + b.length());
    if (a.length()) std::memcpy(out, a.data(), sizeof(char16_t) * static_cast<std::size_t>(a.length()));
    if (b.length())
        std::memcpy(out + a.length(), b.data(), sizeof(char16_t) * static_cast<std::size_t>(b.length()));
    // Sets length and terminator; with two empty operands the string stays without a block.
    s.afterUpdate(a.length() + b.length());
    return s;
}

// Appends to the left operand and moves it out, so a chain of additions can go on using one block.
String operator+(String&& a, StringView b) {
    a.reserve(a.length() + b.length());
    a << b;
    return std::move(a);
}

bool operator==(StringView a, const String& b) { return a == b.view(); }
std::strong_ordering operator<=>(StringView a, const String& b) { return a <=> b.view(); }

// Lone surrogates are dropped, and output ends at the first zero byte because a C string is
// written.
std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.toUtf8(0).text(); }

std::wostream& operator<<(std::wostream& os, const String& s) { return os << s.toWString().c_str(); }

std::istream& operator>>(std::istream& is, String& s) {
    std::string word;
    // A failed read leaves s as it was. The bytes of the word are widened one by one, not decoded
    // as UTF-8.
    if (is >> word) s = String::fromAscii(word.data(), static_cast<int>(word.size()));
    return is;
}

std::wistream& operator>>(std::wistream& is, String& s) {
    std::wstring word;
    // Unlike the narrow version, this decodes the word as UTF-32, so one wide character can become
    // two units.
    if (is >> word) s = String(word);
    return is;
}

}  // namespace Verrin
