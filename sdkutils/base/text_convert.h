// Text conversions and small parsers of the utility code.
//
// UTF-8 <-> UTF-16 is lossless for any byte string: a byte that is not part of valid
// UTF-8 travels through UTF-16 as the code point U+100000 + byte (the surrogate pair
// 0xDBC0, 0xDC00 + byte) and comes back as the same byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sdkutils/base/char_string.h"

namespace TsUtils {

// Converts NUL-terminated UTF-8. With a null output, returns the units needed (without
// the terminator). Otherwise writes at most outputSize units, a terminator when there is
// room, and returns the units written; conversion stops at a surrogate pair that does not
// fit together with a terminator.
int utf8ToUtf16(const char* text, char16_t* output, int outputSize);

// The other direction, counting bytes; a multi-byte sequence is written only when it and
// a terminator fit.
int utf16ToUtf8(const char16_t* text, char* output, int outputSize);

// The length of the well-formed UTF-8 sequence at text (of at most size bytes), with its code
// point in code; 0 when none starts there. Overlong forms, surrogates and code points above
// U+10FFFF are not well-formed.
int utf8SequenceLength(const char* text, size_t size, char32_t& code);
// Whether the whole text is well-formed UTF-8.
bool isUtf8(std::string_view text);

// Paths are bytes, not always UTF-8. In the program's UTF-16 path texts a path's well-formed
// UTF-8 sequences are their characters and every other byte b is the lone surrogate U+DC00 + b,
// which no text holds otherwise; pathBytesFromUtf16 gives the same bytes back, a lone surrogate
// that is no such escape as '?'.
std::u16string utf16FromPathBytes(std::string_view bytes);
std::string pathBytesFromUtf16(std::u16string_view text);
// In place, every escaped byte of such a text as its Latin-1 character: the path as a user
// reads it (a title, a tile's name). The text names the file no more.
void pathBytesAsLatin1(char16_t* text, size_t size);

// Converts one text for one call: the other side is made on first request and kept until
// the converter goes. The source is borrowed.
class UtfConverter {
public:
    explicit UtfConverter(const char* utf8Text);
    explicit UtfConverter(const char16_t* wideText);
    UtfConverter(const UtfConverter&) = delete;
    UtfConverter& operator=(const UtfConverter&) = delete;
    ~UtfConverter();

    // Null for a null source (or when memory ran out).
    const char16_t* wide();
    const char* utf8();
    CharString toCharString();

    // Units and bytes including the terminator (0 until that side exists).
    int wideSize() const { return m_wideSize; }
    int utf8Size() const { return m_utf8Size; }

private:
    const char* m_utf8 = nullptr;
    char* m_ownedUtf8 = nullptr;
    int m_utf8Size = 0;
    const char16_t* m_wide = nullptr;
    char16_t* m_ownedWide = nullptr;
    int m_wideSize = 0;
};

// Optional blanks (space, tab .. carriage return) and sign, then decimal digits to the end;
// anything else, an empty text or a value outside 32 bits gives 0.
int stringToInt(const char* text);

// strtod in the "C" locale, whatever the process locale: the decimal separator is ".".
double stringToDoubleC(const char* text, char** end);

// A base-10 32-bit integer starting with a digit or sign and nothing after it. Returns 1
// and writes result on success; 0 otherwise, leaving result alone.
int parseInt32(int32_t* result, const char* text);

// The number texts of attribute values: a sign or digit first, then only digits (an integer),
// or digits, signs, "." and "e" (a decimal). So "-" is an integer, "1e-5" and "2." are
// decimals, and "", ".5" and "1E5" are neither.
bool isIntegerText(const char* text);
bool isDecimalText(const char* text);

// Base 0 (prefixes "0x" and "0" choose) or 2 .. 36; the whole text must be read and fit 32
// bits. For bases up to 10 the text must start with a digit, above 10 with a letter or digit.
int parseUInt32(uint32_t* result, const char* text, int base);

// Base 2 .. 16, upper-case digits, a minus sign only in base 10; at most size - 1
// characters, keeping the lowest digits. An unsupported base gives an empty text. Returns
// the length written.
int intToString(int64_t value, char* buffer, int base, int size);

// containsChars modes.
constexpr int kContainsAny = 0;
constexpr int kContainsAll = 1;
constexpr int kContainsNone = 2;
constexpr int kContainsOnly = 3;
// Tests, by bytes, which characters of the set occur in the text. With an empty text or
// set, kContainsNone and kContainsOnly are true, the others false.
bool containsChars(const char* text, const char* characters, int mode);

// Shell wildcard matching with fnmatch rules; case is ignored when caseSensitive is false.
bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive);

// Copies a numeric text with the current C locale's decimal point in place of its first
// "," or "."; at most outputSize - 1 bytes, terminated.
void localizeDecimalPoint(const char* text, char* output, int outputSize);

// Copies a text with every character other than an ASCII letter or digit replaced by "_";
// at most outputSize - 1 bytes, terminated.
void sanitizeIdentifier(const char* text, char* output, int outputSize);

}  // namespace TsUtils
