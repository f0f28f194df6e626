// printf-style formatting whose result is whole: a message that names a long path or list keeps
// its end, where a fixed buffer cut it without a mark.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace kxos {

// Formats into buffer (size bytes) when the text and its NUL fit there, so that the short case
// allocates nothing; a longer text is formatted again into longText. Answers the whole text,
// NUL-terminated in whichever of the two holds it; empty for a null format or an encoding error.
std::string_view formatWholeV(char* buffer, size_t size, std::string& longText, const char* format,
                              va_list args);
std::string_view formatWhole(char* buffer, size_t size, std::string& longText, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The whole text in a string of its own.
std::string formattedV(const char* format, va_list args);

}  // namespace kxos
