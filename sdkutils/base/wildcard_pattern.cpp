#include "sdkutils/base/wildcard_pattern.h"

#include <cctype>
#include <cstring>

namespace TsUtils {

namespace {

struct Rules {
    bool foldCase;
    bool emptySets;
};

unsigned char fold(char c, const Rules& r) {
    const auto u = static_cast<unsigned char>(c);
    return r.foldCase ? static_cast<unsigned char>(std::tolower(u)) : u;
}

// Whether c belongs to the class named by the length characters at name; known tells
// whether there is such a class.
bool inClass(const char* name, size_t length, unsigned char c, bool& known) {
    static const struct {
        const char* name;
        int (*test)(int);
    } kClasses[] = {{"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
                    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
                    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
    for (const auto& k : kClasses)
        if (std::strlen(k.name) == length && std::strncmp(k.name, name, length) == 0) {
            known = true;
            return k.test(c) != 0;
        }
    known = false;
    return false;
}

// The length of the name of "[:name:]" starting at p (after the '['); -1 when the characters
// cannot name a class (then the '[' is an ordinary member), -2 when the name is too long.
int classNameLength(const char* p) {
    constexpr int kMaxName = 256;
    for (int n = 0;; ++n) {
        if (n == kMaxName) return -2;
        const char k = p[1 + n];
        if (k == ':' && p[2 + n] == ']') return n;
        if (k < 'a' || k >= 'z') return -1;
    }
}

// The character of "[.c.]" starting at p (after the '['), with p moved past it; -1 when the
// symbol is broken or names more than one character.
int collatingSymbol(const char*& p) {
    const char* q = p + 1;
    while (!(q[0] == '.' && q[1] == ']'))
        if (*q++ == '\0') return -1;
    if (q - p != 2) return -1;
    const int symbol = static_cast<unsigned char>(p[1]);
    p = q + 2;
    return symbol;
}

enum class SetEnd { kClosed, kUnclosed, kBroken };

// Steps over what is left of a set once a member matched.
SetEnd skipRestOfSet(const char*& p, const Rules& r) {
    for (;;) {
        const char c = *p++;
        if (c == '\0') return SetEnd::kUnclosed;
        if (c == ']') return SetEnd::kClosed;
        if (c == '\\') {
            if (*p++ == '\0') return SetEnd::kBroken;
        } else if (!r.emptySets && c == '[' && *p == ':') {
            const int n = classNameLength(p);
            if (n == -2) return SetEnd::kBroken;
            if (n >= 0) p += n + 3;
        } else if (!r.emptySets && c == '[' && *p == '=') {
            if (p[1] == '\0' || p[2] != '=' || p[3] != ']') return SetEnd::kBroken;
            p += 4;
        } else if (!r.emptySets && c == '[' && *p == '.') {
            while (!(p[0] == '.' && p[1] == ']'))
                if (*p++ == '\0') return SetEnd::kBroken;
            p += 2;
        }
    }
}

// The set that starts after '[' against c. end receives where the pattern goes on: after
// the set's ']', or (POSIX rules, no ']') after the '[', which then stood for itself.
bool matchSet(const char* open, unsigned char c, const Rules& r, const char** end) {
    const char* p = open;
    const unsigned char fc = r.foldCase ? static_cast<unsigned char>(std::tolower(c)) : c;
    const bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    if (r.emptySets && *p == ']') {
        *end = p + 1;
        return negate;
    }
    // No ']': the channel-name rules never match, POSIX reads the '[' as itself.
    auto unclosed = [&] {
        if (r.emptySets) return false;
        *end = open;
        return fold('[', r) == fc;
    };
    for (bool first = true;; first = false) {
        char ch = *p++;
        if (ch == ']' && !first) {
            *end = p;
            return negate;
        }
        if (ch == '\0') return unclosed();
        bool member = false;
        bool item = true;  // an ordinary character or a collating symbol, which may start a range
        bool ordinary = false;
        int low = 0;
        if (ch == '\\') {
            if (*p == '\0') return false;
            ch = *p++;
            ordinary = true;
        } else if (!r.emptySets && ch == '[' && *p == ':' && classNameLength(p) != -1) {
            const int n = classNameLength(p);
            bool known = false;
            if (n >= 0) member = inClass(p + 1, size_t(n), c, known);
            if (!known) return false;
            p += n + 3;
            item = false;
        } else if (!r.emptySets && ch == '[' && *p == '=' && p[1] != '\0' && p[2] == '=' && p[3] == ']') {
            member = c == static_cast<unsigned char>(p[1]);
            p += 4;
            item = false;
        } else if (!r.emptySets && ch == '[' && *p == '.') {
            low = collatingSymbol(p);
            if (low < 0) return false;
            if (!(*p == '-' && p[1] != '\0') && c == low) member = true;
        } else {
            ordinary = true;
        }
        if (ordinary) {
            low = fold(ch, r);
            if (!(*p == '-' && p[1] != '\0' && p[1] != ']') && low == fc) member = true;
        }
        if (item && !member && *p == '-' && p[1] != ']') {
            ++p;
            char last = *p++;
            if (last == '\\') last = *p++;
            if (last == '\0') return false;
            int high;
            if (!r.emptySets && last == '[' && *p == '.') {
                high = collatingSymbol(p);
                if (high < 0) return false;
            } else {
                high = fold(last, r);
            }
            member = low <= fc && fc <= high;
        }
        if (member) {
            switch (skipRestOfSet(p, r)) {
                case SetEnd::kClosed:
                    *end = p;
                    return !negate;
                case SetEnd::kUnclosed:
                    return unclosed();
                case SetEnd::kBroken:
                    return false;
            }
        }
    }
}

// One pattern token (not '*') against the character c (not NUL); next receives its end.
bool matchToken(const char* p, char c, const Rules& r, const char** next) {
    switch (*p) {
        case '?':
            *next = p + 1;
            return true;
        case '[':
            return matchSet(p + 1, static_cast<unsigned char>(c), r, next);
        case '\\':
            // A quote that ends the pattern: itself, or (POSIX) nothing.
            if (p[1] == '\0') {
                *next = p + 1;
                return r.emptySets && c == '\\';
            }
            *next = p + 2;
            return fold(p[1], r) == fold(c, r);
        default:
            *next = p + 1;
            return fold(*p, r) == fold(c, r);
    }
}

}  // namespace

int wildcardPatternMatch(const char* pattern, const char* text, int flags) {
    if (!pattern || !text) return 1;
    const Rules rules{(flags & kWildcardCaseFold) != 0, (flags & kWildcardEmptySets) != 0};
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
            if (matchToken(p, *t, rules, &next)) {
                p = next;
                ++t;
                continue;
            }
        }
        if (!starPattern || *starText == '\0') return 1;
        p = starPattern;
        t = ++starText;
        if (*t == '\0') return 1;
    }
}

}  // namespace TsUtils
