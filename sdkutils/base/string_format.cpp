#include "sdkutils/base/string_format.h"

#include <cstdint>
#include <cstdio>

namespace TsUtils {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

CLocaleScope::CLocaleScope() {
    if (locale_t c = cLocale()) m_previous = uselocale(c);
}

CLocaleScope::~CLocaleScope() {
    if (m_previous) uselocale(m_previous);
}

int formatStringV(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0 || !buffer) return 0;
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    CLocaleScope cLocale;
    int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    return n < size ? n : -1;
}

int formatString(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = formatStringV(buffer, size, format, args);
    va_end(args);
    return n;
}

namespace {

int formatScaled(char* buffer, int size, double value, const char* suffix) {
    return formatString(buffer, size, "%.2lf%s", value, suffix);
}

// Digit groups of three from the right, the most significant non-zero group unpadded.
int formatSeparated(char* buffer, int size, int64_t value) {
    int pos = 0;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        int n = formatString(buffer, size, "-");
        if (n < 0) return n;
        pos = n;
        magnitude = 0 - magnitude;
    }
    int groups[7];
    int count = 0;
    do {
        groups[count++] = static_cast<int>(magnitude % 1000);
        magnitude /= 1000;
    } while (magnitude && count < 7);
    int result = pos;
    for (int i = count - 1; i >= 0; --i) {
        const char* separator = i > 0 ? "," : "";
        int n =
            formatString(buffer + pos, size - pos, i == count - 1 ? "%d%s" : "%03d%s", groups[i], separator);
        if (n < 0) return -1;
        pos += n;
        result = pos;
    }
    return result;
}

}  // namespace

int formatLargeNumber(char* buffer, int size, int64_t value, int mode) {
    if (!buffer || size <= 0) return 0;
    const double v = static_cast<double>(value);
    switch (mode) {
        case kLargeNumberBinary:
            if (value > (int64_t(1) << 30)) return formatScaled(buffer, size, v / 1073741824.0, " G");
            if (value >= (int64_t(1) << 20)) return formatScaled(buffer, size, v / 1048576.0, " M");
            if (value > 1024) return formatScaled(buffer, size, v / 1024.0, " K");
            return formatScaled(buffer, size, v, "");
        case kLargeNumberWords:
            // The bounds differ in kind on purpose: exactly a million reads "1.00 million",
            // while exactly a thousand and exactly a billion stay in the unit below.
            if (value > 1000000000) return formatScaled(buffer, size, v / 1e9, " billion");
            if (value >= 1000000) return formatScaled(buffer, size, v / 1e6, " million");
            if (value > 1000) return formatScaled(buffer, size, v / 1e3, " thousand");
            return formatScaled(buffer, size, v, "");
        case kLargeNumberSeparated:
            return formatSeparated(buffer, size, value);
        default:
            buffer[0] = '\0';
            return 0;
    }
}

bool parseDecimalInt(int& out, const char* text) {
    if (!text) return false;
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    // Accumulated as a negative number, whose range holds INT_MIN.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 - (*p - '0');
        if (value < INT32_MIN) return false;
    }
    if (*p != '\0') return false;
    if (!negative) {
        if (value < -INT32_MAX) return false;
        value = -value;
    }
    out = static_cast<int>(value);
    return true;
}

}  // namespace TsUtils
