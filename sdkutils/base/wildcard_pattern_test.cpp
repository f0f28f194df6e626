#include "sdkutils/base/wildcard_pattern.h"

#include <gtest/gtest.h>

#include <string>

using TsUtils::kWildcardCaseFold;
using TsUtils::kWildcardEmptySets;
using TsUtils::wildcardPatternMatch;

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    int flags;
    int expected;
};

// Each case under its own flags and extraFlags.
template <size_t N>
void expectMatches(const MatchCase (&cases)[N], int extraFlags) {
    for (const MatchCase& c : cases)
        EXPECT_EQ(wildcardPatternMatch(c.pattern, c.text, c.flags | extraFlags), c.expected)
            << c.pattern << " / " << c.text;
}

}  // namespace

TEST(WildcardPatternMatch, FnmatchRules) {
    const MatchCase cases[] = {
        {"*", "", 0, 0},
        {"*", "anything/with/slashes", 0, 0},
        {"a?c", "abc", 0, 0},
        {"a?c", "ac", 0, 1},
        {"*.tif", "scan.TIF", 0, 1},
        {"*.tif", "scan.TIF", kWildcardCaseFold, 0},
        {"[0-9][0-9]", "42", 0, 0},
        {"[!0-9]", "7", 0, 1},
        {"[^0-9]", "x", 0, 0},
        {"[]]", "]", 0, 0},
        {"a\\?", "a?", 0, 0},
        {"a\\?", "ab", 0, 1},
        {"\\[x]", "[x]", 0, 0},
        {"img_<UDIM>.exr", "img_<UDIM>.exr", 0, 0},
        {"ABC", "abc", kWildcardCaseFold | 1, 0},
    };
    expectMatches(cases, 0);
    EXPECT_EQ(wildcardPatternMatch(nullptr, "a", 0), 1);
    EXPECT_EQ(wildcardPatternMatch("a", nullptr, 0), 1);
}

TEST(WildcardPatternMatch, ChannelNameRules) {
    const MatchCase cases[] = {
        {"*.exr", "beauty.EXR", 0, 1},
        {"*.exr", "beauty.EXR", kWildcardCaseFold, 0},
        {"[!0-9]*", "diffuse1", 0, 0},
        {"[!0-9]*", "1diffuse", 0, 1},
        {"[^a-c]x", "dx", 0, 0},
        {"a?c", "abc", 0, 0},
        {"a?", "a", 0, 1},
        {"a**b", "ab", 0, 0},
        {"*", "", 0, 0},
        {"*a", "", 0, 1},
        {"a*", "a", 0, 0},
        {"*b*d", "abcxd", 0, 0},
        {"*b*d", "abcxe", 0, 1},
        {"[]a", "a", 0, 1},    // an empty set matches nothing
        {"[!]a", "xa", 0, 0},  // an empty negated set matches any one character
        {"[abc", "a", 0, 1},   // a set without its ']' never matches
        {"*[abc", "xxa", 0, 1},
        {"[\\]]", "]", 0, 0},
        {"a\\*", "a*", 0, 0},
        {"a\\*", "ab", 0, 1},
        {"a\\", "a\\", 0, 0},
        {"[A-C]", "b", kWildcardCaseFold, 0},
        {"[A-C]", "b", 0, 1},
        {"abc", "abcd", 0, 1},
        {"", "", 0, 0},
    };
    expectMatches(cases, kWildcardEmptySets);
    EXPECT_EQ(wildcardPatternMatch(nullptr, "a", kWildcardEmptySets), 1);
    // Backtracking stays linear in the number of stars.
    std::string text(5000, 'a');
    EXPECT_EQ(wildcardPatternMatch("*a*a*a*a*a*a*a*b", text.c_str(), kWildcardEmptySets), 1);
    EXPECT_EQ(wildcardPatternMatch("*a*a*a*a*a*a*a*b", text.c_str(), 0), 1);
}

// The two rule sets side by side: the shell's (POSIX fnmatch) and the channel names'. They
// agree but for sets that are empty or lack their ']', a '\' that ends the pattern, and
// character classes.
TEST(WildcardRules, ShellAndChannelNamesSideBySide) {
    struct Case {
        const char* pattern;
        const char* text;
        bool foldCase;
        int shell;
        int channel;
    } cases[] = {
        // Where they agree.
        {"*", "", false, 0, 0},
        {"a?c", "abc", false, 0, 0},
        {"a*b*c", "aXbYc", false, 0, 0},
        {"*.exr", "beauty.EXR", false, 1, 1},
        {"*.exr", "beauty.EXR", true, 0, 0},
        {"[a-c]x", "bx", false, 0, 0},
        {"[!a-c]x", "bx", false, 1, 1},
        {"[^a-c]x", "dx", false, 0, 0},
        {"[A-C]", "b", true, 0, 0},
        {"[a-]", "-", false, 0, 0},
        {"[\\]]", "]", false, 0, 0},
        {"[a\\-z]", "-", false, 0, 0},
        {"\\*", "*", false, 0, 0},
        {"\\[x]", "[x]", false, 0, 0},
        {"/a/.b", "/a/.b", false, 0, 0},
        {"*/x", "dir/sub/x", false, 0, 0},
        // A ']' right after the '[' (or "[!"): a member, or the end of an empty set.
        {"[]]", "]", false, 0, 1},
        {"[]a]", "a", false, 0, 1},
        {"[]a", "a", false, 1, 1},
        {"[]a", "]a", false, 1, 1},
        {"[]a]", "]", false, 0, 1},
        {"[!]]", "x", false, 0, 1},
        {"[!]", "x", false, 1, 0},
        {"[!]a", "xa", false, 1, 0},
        {"[]", "]", false, 1, 1},
        // No closing ']': the '[' stands for itself, or the pattern never matches.
        {"[", "[", false, 0, 1},
        {"[abc", "[abc", false, 0, 1},
        {"[abc", "a", false, 1, 1},
        {"*[abc", "xxa", false, 1, 1},
        {"a[", "A[", true, 0, 1},
        {"[[", "[[", false, 0, 1},
        {"[a-", "a", false, 1, 1},
        // A '\' that ends the pattern: never matched, or a '\'.
        {"a\\", "a\\", false, 1, 0},
        {"\\", "\\", false, 1, 0},
        {"*\\", "x\\", false, 1, 0},
        // Character classes, equivalence classes and collating symbols.
        {"[[:digit:]]", "7", false, 0, 1},
        {"[[:digit:]]", "x", false, 1, 1},
        {"[[:upper:]]", "a", true, 1, 1},
        {"[![:alpha:]]", "1", false, 0, 1},
        {"[[:alpha:][:digit:]]", "5", false, 0, 1},
        {"[[:bogus:]]", "b", false, 1, 1},
        {"[[=a=]]", "a", false, 0, 1},
        {"[[.a.]-c]", "b", false, 0, 1},
        {"[[:A:]]", "A]", false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardPatternMatch(c.pattern, c.text, c.foldCase ? kWildcardCaseFold : 0), c.shell)
            << "shell " << c.pattern << " / " << c.text;
        EXPECT_EQ(wildcardPatternMatch(c.pattern, c.text,
                                       (c.foldCase ? kWildcardCaseFold : 0) | kWildcardEmptySets),
                  c.channel)
            << "channel " << c.pattern << " / " << c.text;
    }
}
