#include "sdkutils/base/wildcard_pattern.h"

#include <fnmatch.h>

#include <cctype>

#include "platform/os/text_escape.h"

namespace TsUtils {

namespace {

unsigned char fold(char c, bool foldCase) {
    const auto u = static_cast<unsigned char>(c);
    return foldCase ? static_cast<unsigned char>(kxos::asciiLower(c)) : u;
}

// Whether the set starting after '[' holds c; end receives the position after its ']'.
// False with end null when the set has no ']'.
bool matchSet(const char* p, char c, bool foldCase, const char** end) {
    const bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    if (*p == ']') {
        *end = p + 1;  // "[]" or "[!]": an empty set
        return negate;
    }
    const unsigned char fc = fold(c, foldCase);
    bool found = false;
    while (*p != ']') {
        if (*p == '\0') {
            *end = nullptr;
            return false;
        }
        char lo = *p;
        if (lo == '\\') {
            if (p[1] == '\0') {
                *end = nullptr;
                return false;
            }
            lo = *++p;
        }
        ++p;
        char hi = lo;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            hi = p[1];
            if (hi == '\\' && p[2] != '\0') {
                hi = p[2];
                ++p;
            }
            p += 2;
        }
        if (fc >= fold(lo, foldCase) && fc <= fold(hi, foldCase)) found = true;
    }
    *end = p + 1;
    return found != negate;
}

// Whether one pattern token (not '*') matches the character c (which is not NUL); next
// receives the token's end, or null when the token can never match.
bool matchToken(const char* p, char c, bool foldCase, const char** next) {
    switch (*p) {
        case '?':
            *next = p + 1;
            return true;
        case '[':
            return matchSet(p + 1, c, foldCase, next);
        case '\\':
            if (p[1] == '\0') {
                *next = p + 1;
                return c == '\\';
            }
            *next = p + 2;
            return fold(p[1], foldCase) == fold(c, foldCase);
        default:
            *next = p + 1;
            return fold(*p, foldCase) == fold(c, foldCase);
    }
}

// The channel names' rules, which fnmatch has no flag for.
int channelNameMatch(const char* pattern, const char* text, bool foldCase) {
    const char* p = pattern;
    const char* t = text;
    // Every token but '*' takes exactly one character, so retrying from the last '*' one
    // character further on is enough.
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return 0;
            starPattern = p;
            starText = t;
            continue;
        }
        if (*p == '\0') {
            if (*t == '\0') return 0;
        } else if (*t != '\0') {
            const char* next = nullptr;
            if (matchToken(p, *t, foldCase, &next)) {
                p = next;
                ++t;
                continue;
            }
            if (!next) return 1;  // a set without its ']' never matches
        }
        if (!starPattern || *starText == '\0') return 1;
        p = starPattern;
        t = ++starText;
        if (*t == '\0') return 1;
    }
}

}  // namespace

int wildcardPatternMatch(const char* pattern, const char* text, int flags) {
    if (!pattern || !text) return 1;
    const bool foldCase = (flags & kWildcardCaseFold) != 0;
    if (flags & kWildcardEmptySets) return channelNameMatch(pattern, text, foldCase);
    return fnmatch(pattern, text, foldCase ? FNM_CASEFOLD : 0) == 0 ? 0 : 1;
}

}  // namespace TsUtils
