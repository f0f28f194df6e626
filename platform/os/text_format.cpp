/*
 * Formats into the caller's buffer first and turns to a string only when the text does not fit.
 * All three functions end in formatWholeV; the view it returns points into buffer or longText, so
 * it lasts no longer than these, which is why formattedV copies it before its locals go.
 */
#include "platform/os/text_format.h"

#include <cstdio>

namespace kxos {

std::string_view formatWholeV(char* buffer, size_t size, std::string& longText, const char* format,
                              va_list args) {
    if (size > 0) buffer[0] = '\0';
    if (!format) return std::string_view(buffer, 0);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, size, format, args);
    std::string_view text;
    if (n < 0) {
        if (size > 0) buffer[0] = '\0';
        text = std::string_view(buffer, 0);
    } else if (static_cast<size_t>(n) < size) {
        text = std::string_view(buffer, static_cast<size_t>(n));
    } else {
        longText.resize(static_cast<size_t>(n));
        // The size counts the NUL, which lands on the string's own terminator: 300 bytes of text
        // are written with a size of 301.
        std::vsnprintf(longText.data(), longText.size() + 1, format, again);
        text = longText;
    }
    va_end(again);
    return text;
}

std::string_view formatWhole(char* buffer, size_t size, std::string& longText, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string_view text = formatWholeV(buffer, size, longText, format, args);
    va_end(args);
    return text;
}

std::string formattedV(const char* format, va_list args) {
    char buffer[256];
    std::string longText;
    return std::string(formatWholeV(buffer, sizeof buffer, longText, format, args));
}

}  // namespace kxos
