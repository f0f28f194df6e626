/*
 * Parses signed, unsigned, floating-point and hexadecimal numbers out of UTF-16 text with
 * hand-written scans. Each number reader advances a local index and assigns pos late, so a caller
 * can tell two failures apart: without any digit pos stays put, while a number too large moves pos
 * past its digits and still returns false. The integer and hexadecimal readers leave value
 * untouched on both failures.
 */
#include "sources/VerrinLib/io/text_parse.h"

#include <charconv>
#include <string>

namespace Verrin::TextParse {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hexDigit(char16_t c) {
    if (isDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Decimal digits from i into the magnitude; false on overflow (i then after the digits).
bool readMagnitude(StringView text, int32_t& i, uint64_t& magnitude, int32_t& digits) {
    magnitude = 0;
    digits = 0;
    bool fits = true;
    for (; i < text.length() && isDigit(text[i]); ++i, ++digits) {
        const uint64_t d = static_cast<uint64_t>(text[i] - u'0');
        // Tested before multiplying, since unsigned arithmetic wraps silently. After
        // 1844674407370955161 the digit 5 still fits (UINT64_MAX) and 6 does not; the loop runs on
        // so that i ends after the last digit.
        if (magnitude > (UINT64_MAX - d) / 10) fits = false;
        magnitude = magnitude * 10 + d;
    }
    return fits;
}

}  // namespace

int32_t skipWhiteSpace(StringView text, int32_t pos) {
    while (pos < text.length() && isWhiteSpace(text[pos])) ++pos;
    return pos;
}

bool readInt64(StringView text, int32_t& pos, int64_t& value) {
    int32_t i = pos;
    bool negative = false;
    if (i < text.length() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    uint64_t magnitude;
    int32_t digits;
    const bool fits = readMagnitude(text, i, magnitude, digits);
    if (digits == 0) return false;
    // A negative number may reach 2^63, one more than a positive one, so that INT64_MIN reads.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (!fits || magnitude > limit) {
        pos = i;
        return false;
    }
    // Negating in uint64_t avoids signed overflow: 2^63 wraps to 2^63 again, which converts to
    // INT64_MIN.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    pos = i;
    return true;
}

bool readUInt64(StringView text, int32_t& pos, uint64_t& value) {
    int32_t i = pos;
    if (i < text.length() && text[i] == u'+') ++i;
    uint64_t magnitude;
    int32_t digits;
    const bool fits = readMagnitude(text, i, magnitude, digits);
    if (digits == 0) return false;
    pos = i;
    if (!fits) return false;
    value = magnitude;
    return true;
}

bool readDouble(StringView text, int32_t& pos, double& value) {
    const int32_t n = text.length();
    int32_t i = pos;
    std::string ascii;
    const auto keep = [&](char16_t c) { ascii += static_cast<char>(c); };
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        // A plus is dropped because from_chars accepts only a minus in front.
        if (text[i] == u'-') keep(u'-');
        ++i;
    }
    int32_t mantissaDigits = 0;
    for (; i < n && isDigit(text[i]); ++i, ++mantissaDigits) keep(text[i]);
    if (i < n && text[i] == u'.') {
        keep(u'.');
        for (++i; i < n && isDigit(text[i]); ++i, ++mantissaDigits) keep(text[i]);
    }
    if (mantissaDigits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // Looks ahead with j so that i stays on the mark when no digit follows: "2e+" reads as 2
        // with pos at the e.
        int32_t j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
        if (j < n && isDigit(text[j])) {
            keep(u'e');
            if (text[i + 1] == u'-') keep(u'-');
            for (i = j; i < n && isDigit(text[i]); ++i) keep(text[i]);
        }
    }
    pos = i;
    // from_chars ignores the locale; an overflow fails as a stream's extraction does.
    const char* end = ascii.data() + ascii.size();
    const auto result = std::from_chars(ascii.data(), end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end;
}

bool readHex(StringView text, int32_t& pos, uint64_t& value) {
    int32_t i = pos;
    // The prefix counts only with a hexadecimal digit after it; "0x" alone reads as 0 and stops at
    // the x.
    if (i + 1 < text.length() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        i + 2 < text.length() && hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t v = 0;
    int32_t digits = 0;
    bool fits = true;
    for (int d; i < text.length() && (d = hexDigit(text[i])) >= 0; ++i, ++digits) {
        // The shift would push out a set bit among the top four. Leading zeros cost nothing, as
        // size is judged by value and not by the number of digits.
        if (v >> 60) fits = false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (digits == 0) return false;
    pos = i;
    if (!fits) return false;
    value = v;
    return true;
}

}  // namespace Verrin::TextParse
