// Shell wildcard matching with the rules of POSIX fnmatch: "*", "?", bracket expressions
// with "!" or "^", ranges and character classes, and a backslash quoting the next character.
// '/' and a leading '.' are not special.
#pragma once

namespace TsUtils {

// Flag: letters match without regard to case.
constexpr int kWildcardCaseFold = 16;
// Flag: the rules of channel-name patterns instead of POSIX fnmatch's. "[]" is an empty set
// (so "[!]" is any one character) where POSIX reads a ']' right after the '[' as a member;
// a set without its ']' never matches where POSIX reads the '[' as itself; a '\' that ends
// the pattern stands for itself where POSIX never matches it; and there are no classes.
constexpr int kWildcardEmptySets = 32;

// 0 when the text matches the pattern, 1 otherwise (also for a null pattern or text).
int wildcardPatternMatch(const char* pattern, const char* text, int flags);

}  // namespace TsUtils
