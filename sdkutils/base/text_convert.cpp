/*
 * Converts text between UTF-8 and UTF-16, parses and prints numbers, and tests or rewrites C
 * strings byte by byte. The NUL-terminated converters write through a Sink that either fills a
 * buffer or just counts, so UtfConverter runs each one twice: once for the size, once for the
 * text. The path functions take sized views and a stricter decoder, and escape bytes as lone
 * surrogates instead of code points from U+100000, so text made by one scheme must not be read
 * back by the other. The integer parsers share ASCII digit helpers that do not depend on the
 * locale.
 */
#include "sdkutils/base/text_convert.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/string_format.h"
#include "sdkutils/base/wildcard_pattern.h"

namespace TsUtils {

namespace {

// Writes units or bytes into an optional output, or only counts them.
template <class Unit>
class Sink {
public:
    // With a null output the size is ignored and put() accepts everything.
    Sink(Unit* output, int size) : m_output(output), m_size(size) {}
    // A single unit fills the output up to its end; a longer sequence needs room for a
    // terminator after it as well.
    bool put(const Unit* units, int n) {
        if (m_output) {
            // With size 3 and one unit written, a pair is refused because 1 + 2 >= 3; with size 4
            // it fits and leaves one place for the terminator. The whole sequence is refused
            // before anything is copied, so no half of it reaches the output.
            if (n == 1 ? m_pos >= m_size : m_pos + n >= m_size) return false;
            for (int i = 0; i < n; ++i) m_output[m_pos + i] = units[i];
        }
        m_pos += n;
        return true;
    }
    // The count leaves out the terminator. When single units have filled the output there is no
    // terminator at all, and the caller has to go by the count.
    int finish() {
        if (m_output && m_pos < m_size) m_output[m_pos] = 0;
        return m_pos;
    }

private:
    Unit* m_output;
    int m_size;
    int m_pos = 0;
};

// The 256 code points that stand for raw bytes. Real text in this range is escaped byte by byte
// too, because it would otherwise come back as single bytes.
constexpr uint32_t kEscapeBase = 0x100000;
constexpr uint32_t kEscapeLast = 0x1000FF;

// Expects a code point up to U+10FFFF. For 0x1000FF the remainder is 0xF00FF, which splits into
// 0xDBC0 and 0xDCFF.
bool putCodePoint(Sink<char16_t>& sink, uint32_t cp) {
    if (cp < 0x10000) {
        char16_t unit = static_cast<char16_t>(cp);
        return sink.put(&unit, 1);
    }
    cp -= 0x10000;
    char16_t pair[2] = {static_cast<char16_t>(0xD800 + (cp >> 10)),
                        static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
    return sink.put(pair, 2);
}

// Gives the length a lead byte announces: 0xE2 (binary 11100010) gives 3. A continuation byte
// gives 1 and 0xFF gives 8, neither of which is a sequence length.
int leadingOnes(unsigned byte) {
    int n = 0;
    while (n < 8 && (byte & (0x80u >> n))) ++n;
    return n;
}

// The largest code point of the next shorter sequence, for sequence lengths 2 to 7:
// anything not above it is an overlong form.
constexpr uint64_t kOverlongBound[8] = {0, 0, 127, 2047, 65535, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int digitValue(char c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any base in use, so the test for a digit at or above the base also rejects other
    // characters.
    return 99;
}

// Optional sign, then decimal digits to the end, within 32 bits.
bool parseDecimal32(const char* p, int32_t* value) {
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!isAsciiDigit(*p)) return false;
    int64_t v = 0;
    for (; isAsciiDigit(*p); ++p) {
        v = v * 10 + (*p - '0');
        // Checked at each digit, so v cannot overflow however long the text is. The bound lets
        // 2147483648 through because it is valid after a minus sign; without one the range check
        // below refuses it.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (*p) return false;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int utf8ToUtf16(const char* text, char16_t* output, int outputSize) {
    if (output && outputSize <= 0) return 0;
    Sink<char16_t> sink(output, outputSize);
    if (!text) return sink.finish();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            char16_t unit = static_cast<char16_t>(lead);
            if (!sink.put(&unit, 1)) break;
            ++p;
            continue;
        }
        const int n = leadingOnes(lead);
        int consumed = 1;
        bool valid = false;
        uint64_t cp = 0;
        // Lengths 5 to 7 are read as well, although they cannot be valid, so that their
        // continuation bytes are consumed and escaped together with the lead.
        if (n >= 2 && n <= 7) {
            // Keeps the payload bits of the lead: for 0xE2, n is 3, the mask is 0x0F and cp starts
            // as 2.
            cp = lead & ((1u << (7 - n)) - 1);
            // Stops at the first byte that is not a continuation, the terminator included.
            while (consumed < n && (p[consumed] & 0xC0) == 0x80) {
                cp = (cp << 6) | (p[consumed] & 0x3F);
                ++consumed;
            }
            // 0xC0 0xAF is complete but decodes to 47, which is not above 127, so both bytes are
            // escaped. Encoded surrogates are not refused here: 0xED 0xA0 0x80 becomes the unit
            // 0xD800.
            valid = consumed == n && cp > kOverlongBound[n] && !(cp >= kEscapeBase && cp <= kEscapeLast) &&
                    cp <= 0x10FFFF;
        }
        bool written = true;
        if (valid) {
            written = putCodePoint(sink, static_cast<uint32_t>(cp));
        } else {
            for (int i = 0; i < consumed && written; ++i) written = putCodePoint(sink, kEscapeBase + p[i]);
        }
        if (!written) break;
        p += consumed;
    }
    return sink.finish();
}

int utf16ToUtf8(const char16_t* text, char* output, int outputSize) {
    if (output && outputSize <= 0) return 0;
    Sink<char> sink(output, outputSize);
    if (!text) return sink.finish();
    const char16_t* t = text;
    while (*t) {
        uint32_t cp = *t;
        int consumed = 1;
        // Reading t[1] stays inside the text because *t is not the terminator; at worst t[1] is,
        // and that fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && t[1] >= 0xDC00 && t[1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[1] - 0xDC00u);
            consumed = 2;
        }
        char bytes[4];
        int n;
        // Has to come before the length tests, which would encode the escape as a four-byte
        // sequence.
        if (cp >= kEscapeBase && cp <= kEscapeLast) {
            bytes[0] = static_cast<char>(cp & 0xFF);  // an escaped byte comes back as itself
            n = 1;
        } else if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            // Lone surrogates are encoded on their own, as any other unit.
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        if (!sink.put(bytes, n)) break;
        t += consumed;
    }
    return sink.finish();
}

// The strict decoder behind isUtf8 and the path conversion. The code may hold a partial value when
// the result is 0, so callers must check the length first.
int utf8SequenceLength(const char* text, size_t size, char32_t& code) {
    if (!text || size == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char b = p[0];
    if (b < 0x80) {
        code = b;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Keeps the loop below within the given size, as the text need not be terminated.
    if (size < size_t(length)) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // The minimum catches overlong forms: 0xC0 0xAF decodes to 0x2F, below 0x80. Surrogates are
    // refused here, unlike in utf8ToUtf16.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// An empty text is well-formed. A nonzero length is at least 1, so the loop moves on.
bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const int length = utf8SequenceLength(text.data() + i, text.size() - i, code);
        if (length == 0) return false;
        i += size_t(length);
    }
    return true;
}

namespace {

// Bytes below 0x80 decode as themselves, so the escapes that occur are 0xDC80 to 0xDCFF.
constexpr char16_t kPathEscapeBase = 0xDC00;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string utf16FromPathBytes(std::string_view bytes) {
    std::u16string out;
    // Enough for any input, since a sequence of n bytes gives at most n units.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = utf8SequenceLength(bytes.data() + i, bytes.size() - i, code);
        if (length == 0) {
            out += char16_t(kPathEscapeBase + static_cast<unsigned char>(bytes[i]));
            // Skips one byte and tries again at the next, so 0xE2 0x82 'x' becomes 0xDCE2, 0xDC82
            // and 'x'.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += char16_t(0xD800 + ((code - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += size_t(length);
    }
    return out;
}

std::string pathBytesFromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Pairs must be recognised before escapes, because the low half of a real pair can lie in
        // the escape range: 0xD83D 0xDC80 is U+1F480, not a character followed by byte 0x80.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= kPathEscapeBase + 0x80 && c <= kPathEscapeBase + 0xFF) {
            out += char(c - kPathEscapeBase);
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out += '?';
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

void pathBytesAsLatin1(char16_t* text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (text[i] >= kPathEscapeBase + 0x80 && text[i] <= kPathEscapeBase + 0xFF)
            text[i] = char16_t(text[i] - kPathEscapeBase);
}

UtfConverter::UtfConverter(const char* utf8Text) : m_utf8(utf8Text) {
    if (m_utf8) m_utf8Size = static_cast<int>(std::strlen(m_utf8)) + 1;
}

UtfConverter::UtfConverter(const char16_t* wideText) : m_wide(wideText) {
    if (m_wide) {
        int n = 0;
        while (m_wide[n]) ++n;
        m_wideSize = n + 1;
    }
}

// Frees just the side made here; the source stays with the caller. The owned pointer of a side
// that was not made is null, which free() accepts.
UtfConverter::~UtfConverter() {
    std::free(m_ownedUtf8);
    std::free(m_ownedWide);
}

// Returns the source itself if that was UTF-16. Otherwise the first pass counts and the second
// fills a buffer with one more unit, so the terminator fits. After a failed allocation m_wide
// stays null and the next call tries again. The pointer lasts as long as the converter.
const char16_t* UtfConverter::wide() {
    if (!m_wide && m_utf8) {
        int n = utf8ToUtf16(m_utf8, nullptr, 0) + 1;
        m_ownedWide = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * static_cast<size_t>(n)));
        if (!m_ownedWide) return nullptr;
        utf8ToUtf16(m_utf8, m_ownedWide, n);
        m_wide = m_ownedWide;
        m_wideSize = n;
    }
    return m_wide;
}

// Works like wide() in the other direction, counting bytes.
const char* UtfConverter::utf8() {
    if (!m_utf8 && m_wide) {
        int n = utf16ToUtf8(m_wide, nullptr, 0) + 1;
        m_ownedUtf8 = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
        if (!m_ownedUtf8) return nullptr;
        utf16ToUtf8(m_wide, m_ownedUtf8, n);
        m_utf8 = m_ownedUtf8;
        m_utf8Size = n;
    }
    return m_utf8;
}

CharString UtfConverter::toCharString() { return CharString(utf8()); }

int stringToInt(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    int32_t value = 0;
    // Failure and a real zero look the same here; parseInt32 tells them apart but takes no leading
    // blanks.
    return parseDecimal32(text, &value) ? value : 0;
}

double stringToDoubleC(const char* text, char** end) {
    if (!text) {
        if (end) *end = nullptr;
        return 0.0;
    }
    locale_t locale = cLocale();
    // Without a "C" locale object this falls back to strtod, which follows the current locale.
    return locale ? strtod_l(text, end, locale) : std::strtod(text, end);
}

int parseInt32(int32_t* result, const char* text) {
    if (!result || !text) return 0;
    if (!isAsciiDigit(*text) && *text != '+' && *text != '-') return 0;
    int32_t value;
    if (!parseDecimal32(text, &value)) return 0;
    *result = value;
    return 1;
}

namespace {

bool isSignedDigits(const char* text, const char* further) {
    // The empty text needs its own test because strchr also finds the terminator, so '\0' would
    // count as a permitted character. The check covers characters, not form: "-" passes, so a
    // parser can still refuse the text.
    if (!text || !*text || !std::strchr("-+0123456789", *text)) return false;
    for (const char* p = text + 1; *p; ++p)
        if (!std::strchr(further, *p)) return false;
    return true;
}

}  // namespace

bool isIntegerText(const char* text) { return isSignedDigits(text, "0123456789"); }

bool isDecimalText(const char* text) { return isSignedDigits(text, "-+0123456789.e"); }

int parseUInt32(uint32_t* result, const char* text, int base) {
    if (!result || !text || base < 0 || base == 1 || base > 36) return 0;
    if (base <= 10 ? !isAsciiDigit(*text) : !isAsciiAlnum(*text)) return 0;
    const char* p = text;
    // A prefix counts only with a hex digit after it. In base 0, "0x" is thus read as octal and
    // fails at the x.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16;
    if (base == 0) {
        base = hexPrefix ? 16 : (p[0] == '0' ? 8 : 10);
    }
    // Base 16 takes the prefix but does not need it. In base 36 the x of "0x1" is a digit worth
    // 33.
    if (base == 16 && hexPrefix) p += 2;
    uint64_t value = 0;
    for (; *p; ++p) {
        int d = digitValue(*p);
        if (d >= base) return 0;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Checked at each digit: the value before a step fits 32 bits, so multiplying it by at
        // most 36 cannot overflow 64 bits.
        if (value > UINT32_MAX) return 0;
    }
    *result = static_cast<uint32_t>(value);
    return 1;
}

int intToString(int64_t value, char* buffer, int base, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (base < 2 || base > 16) return 0;
    // Room for the 64 binary digits of the largest magnitude and the terminator.
    char text[72];
    int start = sizeof text - 1;
    text[start] = '\0';
    // Negating in unsigned arithmetic is defined for INT64_MIN too, whose magnitude does not fit
    // int64_t.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once, so zero prints as "0".
    do {
        text[--start] = "0123456789ABCDEF"[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude);
    if (value < 0 && base == 10) text[--start] = '-';
    int length = static_cast<int>(sizeof text) - 1 - start;
    int keep = length < size - 1 ? length : size - 1;
    // Copies from the right end, terminator included. -12345 with size 4 keeps three characters
    // and gives "345", losing the sign with the upper digits.
    std::memcpy(buffer, text + sizeof text - 1 - keep, static_cast<size_t>(keep) + 1);
    return keep;
}

bool containsChars(const char* text, const char* characters, int mode) {
    if (!text || !*text || !characters || !*characters) return mode == kContainsNone || mode == kContainsOnly;
    // A table by byte value lets each text byte be tested in one step. The casts matter where char
    // is signed: 0xE9 would otherwise be a negative index.
    bool inSet[256] = {};
    for (const char* c = characters; *c; ++c) inSet[static_cast<unsigned char>(*c)] = true;
    switch (mode) {
        case kContainsAny:
        case kContainsNone: {
            bool any = false;
            for (const char* t = text; *t && !any; ++t) any = inSet[static_cast<unsigned char>(*t)];
            return mode == kContainsAny ? any : !any;
        }
        case kContainsAll: {
            // Here the roles turn round: the text fills the table and each character of the set is
            // looked up in it.
            bool inText[256] = {};
            for (const char* t = text; *t; ++t) inText[static_cast<unsigned char>(*t)] = true;
            for (const char* c = characters; *c; ++c)
                if (!inText[static_cast<unsigned char>(*c)]) return false;
            return true;
        }
        case kContainsOnly:
            for (const char* t = text; *t; ++t)
                if (!inSet[static_cast<unsigned char>(*t)]) return false;
            return true;
        default:
            return false;
    }
}

bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive) {
    return wildcardPatternMatch(pattern, text, caseSensitive ? 0 : kWildcardCaseFold) == 0;
}

void localizeDecimalPoint(const char* text, char* output, int outputSize) {
    if (!output || outputSize <= 0) return;
    const char* point = std::localeconv()->decimal_point;
    if (!point || !*point) point = ".";
    const size_t pointLength = std::strlen(point);
    int pos = 0;
    bool replaced = false;
    for (const char* t = text ? text : ""; *t && pos < outputSize - 1; ++t) {
        // Just the first separator is replaced; later ones are copied as they are, so "2.5,0"
        // stays "2.5,0" under a point locale.
        if (!replaced && (*t == ',' || *t == '.')) {
            replaced = true;
            // A locale's decimal point may take several bytes. If it does not fit whole, the
            // output ends before it.
            if (pos + static_cast<int>(pointLength) > outputSize - 1) break;
            std::memcpy(output + pos, point, pointLength);
            pos += static_cast<int>(pointLength);
            continue;
        }
        output[pos++] = *t;
    }
    output[pos] = '\0';
}

// Works by bytes, so a two-byte UTF-8 character gives two underscores. A null text gives an empty
// result.
void sanitizeIdentifier(const char* text, char* output, int outputSize) {
    if (!output || outputSize <= 0) return;
    int pos = 0;
    for (const char* t = text ? text : ""; *t && pos < outputSize - 1; ++t)
        output[pos++] = isAsciiAlnum(*t) ? *t : '_';
    output[pos] = '\0';
}

}  // namespace TsUtils
