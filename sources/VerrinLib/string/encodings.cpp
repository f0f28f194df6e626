/*
 * Turns UTF-16 text into UTF-8, validated UTF-16 or ASCII buffers. The UTF-8 path joins surrogate
 * pairs into code points and hands each one to a single encoder that grows the buffer as it goes.
 * The UTF-16 path runs the same validation twice, once to count and once to write, and the ASCII
 * path maps unit to byte one for one.
 */
#include "sources/VerrinLib/string/encodings.h"

#include "sources/VerrinLib/string/detail/utf.h"

namespace Verrin::Str {
namespace {

// Code points U+100000-U+1000FF carry one raw byte each.
constexpr uint32_t kRawByteBase = 0x100000;

void appendUtf8(String::CharBuffer<char>& out, uint32_t v) {
    char bytes[4];
    int n;
    // This test must come first, since these values would otherwise take the four-byte form:
    // U+100041 becomes the single byte 0x41.
    if (v >= kRawByteBase && v <= kRawByteBase + 0xFF) {
        bytes[0] = static_cast<char>(v - kRawByteBase), n = 1;
    } else if (v < 0x80) {
        bytes[0] = static_cast<char>(v), n = 1;
    } else if (v < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (v >> 6)), bytes[1] = static_cast<char>(0x80 | (v & 0x3F)), n = 2;
    } else if (v < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (v >> 12)),
        bytes[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (v & 0x3F)), n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (v >> 18)),
        bytes[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
        bytes[3] = static_cast<char>(0x80 | (v & 0x3F));
        n = 4;
    }
    out.append(bytes, n);
}

}  // namespace

String::CharBuffer<char> toUtf8(StringView text, char replacement) {
    String::CharBuffer<char> out;
    const char16_t* p = text.data();
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (Detail::isHighSurrogate(u) && i + 1 < n && Detail::isLowSurrogate(p[i + 1])) {
            // The pair 0xDBC0 0xDC41 gives 0x10000 + (0x3C0 << 10) + 0x41 = 0x100041; the
            // increment skips the low half.
            appendUtf8(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (p[++i] - 0xDC00u));
        } else if (Detail::isHighSurrogate(u) || Detail::isLowSurrogate(u)) {
            if (replacement) out.append(replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    out.finish();
    return out;
}

String::CharBuffer<char16_t> toUtf16(StringView text, char replacement) {
    int n = 0;
    Detail::validateUtf16(text.data(), text.length(), replacement, [&n](char16_t) { ++n; });
    String::CharBuffer<char16_t> out;
    // Zero units also result when each unit of the text was dropped.
    if (n == 0) return out;
    char16_t* units = out.allocateExactly(n);
    int i = 0;
    // Needs the same text and replacement as the counting pass, or the writes would not match the
    // n units allocated.
    Detail::validateUtf16(text.data(), text.length(), replacement, [&](char16_t u) { units[i++] = u; });
    return out;
}

String::CharBuffer<char> toAscii(StringView text, char replacement) {
    String::CharBuffer<char> out;
    if (text.empty()) return out;
    char* bytes = out.allocateExactly(text.length());
    for (int i = 0; i < text.length(); ++i)
        bytes[i] = text[i] < 128 ? static_cast<char>(text[i]) : replacement;
    return out;
}

}  // namespace Verrin::Str
