// Bounded printf-style formatting of the utility code.
#pragma once

#include <locale.h>

#include <cstdarg>
#include <cstdint>

namespace TsUtils {

// Numbers are formatted and parsed the same whatever the process locale (Qt sets it from
// the environment): the "C" locale, made once and shared by all threads; null only when
// the C library cannot make it.
locale_t cLocale();

// Puts the "C" locale on the calling thread for the scope's lifetime.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous = nullptr;
};

// Formats into the buffer in the "C" locale; returns the text's length, or -1 when the text and its NUL do
// not fit (the buffer then holds the cut text, terminated). A size of 0 or below writes
// nothing and returns 0.
int formatString(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int formatStringV(char* buffer, int size, const char* format, va_list args);

// formatLargeNumber modes.
constexpr int kLargeNumberBinary = 0;     // "1.46 K", " M", " G" (powers of 1024)
constexpr int kLargeNumberWords = 1;      // " thousand", " million", " billion"
constexpr int kLargeNumberSeparated = 2;  // "1,234,567"

// Writes a count for people to read. Returns the text's length, or -1 when the buffer was
// too small (it then holds what fitted, as formatString leaves it).
int formatLargeNumber(char* buffer, int size, int64_t value, int mode);

// True when text is a whole decimal integer that fits an int: an optional '+' or '-' first, then
// digits only (no blanks, nothing left over). out is written only on success.
bool parseDecimalInt(int& out, const char* text);

}  // namespace TsUtils
