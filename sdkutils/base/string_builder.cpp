#include "sdkutils/base/string_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/base64.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/text_convert.h"

namespace TsUtils {

namespace {

int64_t clampBlockSize(int64_t blockSize) {
    if (blockSize < StringBuilder::kMinBlockSize) return StringBuilder::kMinBlockSize;
    if (blockSize > StringBuilder::kMaxBlockSize) return StringBuilder::kMaxBlockSize;
    return blockSize;
}

// Rounds up to a multiple of blockSize; -1 when the result does not fit 63 bits.
int64_t roundUpToBlock(double value, int64_t blockSize) {
    double blocks = std::ceil(value / static_cast<double>(blockSize));
    double bytes = blocks * static_cast<double>(blockSize);
    if (!(bytes < 9.0e18)) return -1;
    return static_cast<int64_t>(bytes);
}

}  // namespace

StringBuilder::StringBuilder(int64_t blockSize, float growthFactor) : m_blockSize(clampBlockSize(blockSize)) {
    // Written so that NaN also ends up as "no factor".
    m_growthFactor =
        growthFactor > 1.0f ? (growthFactor > kMaxGrowthFactor ? kMaxGrowthFactor : growthFactor) : 0.0f;
}

StringBuilder::StringBuilder(const char* text) : m_blockSize(1024), m_growthFactor(0.0f) {
    if (text) initFromText(text, std::strlen(text));
}

StringBuilder::StringBuilder(const CharString& text) : m_blockSize(1024), m_growthFactor(0.0f) {
    initFromText(text.c_str(), text.length());
}

void StringBuilder::initFromText(const char* text, size_t length) {
    if (length == 0) return;
    int64_t blockSize = 1;
    while (blockSize < static_cast<int64_t>(length) && blockSize < kMaxBlockSize) blockSize <<= 1;
    m_blockSize = clampBlockSize(blockSize);
    // The smallest multiple of the block size above the length leaves room for the NUL.
    int64_t capacity = (static_cast<int64_t>(length) / m_blockSize + 1) * m_blockSize;
    m_buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!m_buffer) return;
    std::memcpy(m_buffer, text, length);
    m_buffer[length] = '\0';
    m_capacity = capacity;
    m_length = static_cast<int64_t>(length);
}

StringBuilder::StringBuilder(char* buffer, int64_t capacity, int32_t flags)
    : m_blockSize(1024), m_growthFactor(0.0f), m_flags(flags | kExternalBuffer) {
    if (!buffer || capacity <= 0) {
        m_flags &= ~(kExternalBuffer | kKeepText);
        return;
    }
    m_buffer = buffer;
    m_capacity = capacity;
    if (flags & kKeepText) {
        m_length = static_cast<int64_t>(strnlen(buffer, static_cast<size_t>(capacity)));
        if (m_length == capacity) {
            // An unterminated text is cut to what the buffer can hold with its NUL.
            m_length = capacity - 1;
            m_buffer[m_length] = '\0';
        }
    } else {
        m_buffer[0] = '\0';
    }
}

StringBuilder::~StringBuilder() {
    if (!(m_flags & kExternalBuffer)) std::free(m_buffer);
}

bool StringBuilder::reserve(int64_t required) {
    if (m_buffer && required <= m_capacity) return true;
    if (required < 1) required = 1;
    int64_t capacity = roundUpToBlock(static_cast<double>(required), m_blockSize);
    if (capacity < 0) return false;
    if (m_growthFactor > 1.0f) {
        double grown = static_cast<double>(m_capacity) * static_cast<double>(m_growthFactor);
        if (static_cast<double>(capacity) < grown) {
            capacity = roundUpToBlock(grown, m_blockSize);
            if (capacity < 0) return false;
        }
    }
    char* buffer;
    if (m_buffer && !(m_flags & kExternalBuffer)) {
        buffer = static_cast<char*>(std::realloc(m_buffer, static_cast<size_t>(capacity)));
        if (!buffer) return false;
    } else {
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
        if (!buffer) return false;
        if (m_buffer) {
            std::memcpy(buffer, m_buffer, static_cast<size_t>(m_length) + 1);
        } else {
            buffer[0] = '\0';
            m_length = 0;
        }
        // The caller's buffer stays as it was; from now on the builder owns its buffer.
        m_flags &= ~(kExternalBuffer | kKeepText);
    }
    m_buffer = buffer;
    m_capacity = capacity;
    return true;
}

char* StringBuilder::appendSpace(int64_t n) {
    if (n < 0 || n > INT64_MAX - 1 - m_length) return nullptr;
    if (!reserve(m_length + n + 1)) return nullptr;
    return m_buffer + m_length;
}

StringBuilder& StringBuilder::append(const char* text) {
    if (!text) return *this;
    return append(text, static_cast<int64_t>(std::strlen(text)));
}

StringBuilder& StringBuilder::appendCharString(const CharString& text) {
    return append(text.c_str(), static_cast<int64_t>(text.length()));
}

StringBuilder& StringBuilder::append(const char* text, int64_t n) {
    if (!text || n <= 0) return *this;
    n = static_cast<int64_t>(strnlen(text, static_cast<size_t>(n)));
    if (n == 0) return *this;
    return appendFilled(n, [&](char* dst) { std::memcpy(dst, text, static_cast<size_t>(n)); });
}

StringBuilder& StringBuilder::appendChar(char c, int64_t n) {
    if (c == '\0' || n <= 0) return *this;
    return appendFilled(n, [&](char* dst) { std::memset(dst, c, static_cast<size_t>(n)); });
}

StringBuilder& StringBuilder::appendInt(int64_t value, int base) {
    char digits[72];
    if (intToString(value, digits, base, sizeof digits) > 0) append(digits);
    return *this;
}

StringBuilder& StringBuilder::appendFloat(double value) { return appendFormat("%f", value); }

StringBuilder& StringBuilder::appendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendFormatV(format, args);
    va_end(args);
    return *this;
}

StringBuilder& StringBuilder::appendFormatV(const char* format, va_list args) {
    if (!format) return *this;
    CLocaleScope cLocale;
    va_list again;
    va_copy(again, args);
    int64_t room = m_buffer ? m_capacity - m_length : 0;
    int n;
    if (room > 0) {
        n = std::vsnprintf(m_buffer + m_length, static_cast<size_t>(room), format, args);
        if (n >= 0 && n < room) {
            m_length += n;
            va_end(again);
            return *this;
        }
        m_buffer[m_length] = '\0';  // undo the cut text of the first try
    } else {
        va_list measure;
        va_copy(measure, args);
        n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
    }
    if (n > 0) {
        char* dst = appendSpace(n);
        if (dst && std::vsnprintf(dst, static_cast<size_t>(n) + 1, format, again) == n) {
            m_length += n;
        } else if (m_buffer) {
            m_buffer[m_length] = '\0';
        }
    }
    va_end(again);
    return *this;
}

StringBuilder& StringBuilder::appendBytes(const void* data, int64_t count, int flags) {
    if (!data || count <= 0) return *this;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (flags & kBase64) {
        if (count > (INT64_MAX / 4) * 3 - 3) return *this;
        int64_t outLength = base64EncodedLength(count);
        char* dst = appendSpace(outLength);
        if (!dst) return *this;
        base64Encode(bytes, count, dst, outLength, '+', '/', '=');
        m_length += outLength;
    } else {
        if (count > INT64_MAX / 2 - 1) return *this;
        const char* digits = (flags & kHexUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
        char* dst = appendSpace(count * 2);
        if (!dst) return *this;
        for (int64_t i = 0; i < count; ++i) {
            unsigned char b = (flags & kHexReversed) ? bytes[count - 1 - i] : bytes[i];
            *dst++ = digits[b >> 4];
            *dst++ = digits[b & 15];
        }
        m_length += count * 2;
    }
    m_buffer[m_length] = '\0';
    return *this;
}

void StringBuilder::setLength(int64_t n) {
    if (!m_buffer || m_capacity < n) {
        if (!reserve(n)) return;
    }
    if (n < 0) {
        m_length = n <= -m_length ? 0 : m_length + n;
    } else if (n < m_length) {
        m_length = n;
    }
    m_buffer[m_length] = '\0';
}

void StringBuilder::clear() {
    m_length = 0;
    if (m_buffer) m_buffer[0] = '\0';
}

CharString StringBuilder::toCharString() const {
    if (!m_buffer || m_length == 0) return CharString();
    return CharString(m_buffer, static_cast<size_t>(m_length));
}

}  // namespace TsUtils
