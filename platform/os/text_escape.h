// Escaping text for the quoted strings of our text formats, generated sources and JSON, and for
// markup; and the case of the names in them.
// The quoted formats agree on \\ and \" and differ in the rest, so the difference is the style.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kxos {

enum class EscapeStyle {
    // \\ \" \n \r \t; every other byte as it is (the registry file).
    kNamed,
    // As kNamed, and the other control bytes (below 0x20, and 0x7F) as \xHH (tsscene files).
    kNamedAndHexControls,
    // A C++ string literal: \\ \"; every byte outside printable ASCII, and '?' (no trigraphs),
    // as three octal digits, so that no escape can run into the next character.
    kOctal,
    // A JSON string: as kNamed, and \b \f, the other control bytes below 0x20 as \u00hh; every
    // other byte (0x7F and UTF-8 among them) as it is.
    kJson,
    // Markup text and attribute values (HTML, XML): & < > " as entities; every other byte as it
    // is. Backslashes are not escapes here.
    kMarkup,
    // As kMarkup, and ' as &#39; (attribute values quoted either way).
    kMarkupAndApostrophe,
};

// Appends text escaped in the given style, without the quotes around it.
void appendEscaped(std::string& out, std::string_view text, EscapeStyle style);

// The byte a backslash and this letter stand for in kNamed text (\\ \" \n \r \t); 0 when the
// letter starts no such escape.
char namedEscapeValue(char letter);

// Reads the quoted text starting at pos, taking back the escapes kNamed writes; pos then
// follows its closing quote. False when no '"' is at pos, the quote is never closed, or a
// backslash starts any other escape.
bool readQuoted(std::string_view s, size_t& pos, std::string& out);

// Letter case of ASCII alone, whatever the user's locale: the C library's tolower and strcasecmp
// follow it, and under Turkish 'I' and 'i' are no pair, so "TIF" would not be "tif".
// The length of the longest start of text of at most limit bytes that ends between two UTF-8
// characters (for cutting a line short). Never 0 for a limit above 0, so that a loop of cuts
// moves on: limit itself where no character begins in the three bytes before it past the first
// (text that is not UTF-8, or one character from the start).
inline size_t utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    for (size_t cut = limit; cut > 0 && cut + 3 >= limit; --cut)
        if ((static_cast<unsigned char>(text[cut]) & 0xc0) != 0x80) return cut;
    return limit;
}

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// As strncasecmp and strcasecmp, with ASCII letters alone folded; null compares as "".
inline int asciiCaseCompare(const char* a, const char* b, size_t n) {
    if (!a) a = "";
    if (!b) b = "";
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y || x == 0) return int(x) - int(y);
    }
    return 0;
}
inline int asciiCaseCompare(const char* a, const char* b) { return asciiCaseCompare(a, b, size_t(-1)); }

}  // namespace kxos
