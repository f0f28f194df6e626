// StringBuilder: composes a text in a growable buffer whose capacity is a multiple of a
// block size, optionally growing by a factor; it can start over a caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace TsUtils {

class CharString;

class StringBuilder {
public:
    static constexpr int64_t kMinBlockSize = 16;
    static constexpr int64_t kMaxBlockSize = int64_t(1) << 30;
    static constexpr float kMaxGrowthFactor = 1024.0f;

    // Flag bits.
    static constexpr int32_t kExternalBuffer = 1;  // the buffer is the caller's, not freed
    static constexpr int32_t kKeepText = 2;        // at construction over a buffer: keep its text

    // Byte-append flags.
    static constexpr int kHexUpper = 1;
    static constexpr int kHexReversed = 2;
    static constexpr int kBase64 = 4;

    // Block size clamped to 16 .. 2^30; the growth factor is kept only above 1, cut to 1024.
    StringBuilder(int64_t blockSize, float growthFactor);
    // A copy of the text in a buffer sized to it; no growth factor.
    explicit StringBuilder(const char* text);
    explicit StringBuilder(const CharString& text);
    // Works in the caller's buffer until it runs out of room; then the text moves to an
    // owned buffer and the caller's buffer is left as it was.
    StringBuilder(char* buffer, int64_t capacity, int32_t flags);
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder();

    int64_t blockSize() const { return m_blockSize; }
    float growthFactor() const { return m_growthFactor; }
    int32_t flags() const { return m_flags; }
    int64_t capacity() const { return m_capacity; }
    int64_t length() const { return m_length; }
    // The text, or null before the first append.
    const char* buffer() const { return m_buffer; }
    // Never null.
    const char* c_str() const { return m_buffer ? m_buffer : ""; }

    StringBuilder& append(const char* text);
    StringBuilder& operator<<(const char* text) { return append(text); }
    StringBuilder& appendCharString(const CharString& text);
    // At most n characters of text.
    StringBuilder& append(const char* text, int64_t n);
    // The character n times; nothing for NUL.
    StringBuilder& appendChar(char c, int64_t n = 1);
    // Base 2 .. 16, upper-case digits, a minus sign only in base 10.
    StringBuilder& appendInt(int64_t value, int base = 10);
    StringBuilder& appendFloat(double value);
    StringBuilder& appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    StringBuilder& appendFormatV(const char* format, va_list args);
    // Base64 with kBase64, else two hex digits per byte (kHexUpper, kHexReversed).
    StringBuilder& appendBytes(const void* data, int64_t count, int flags);

    // A negative n removes -n characters from the end; n below the length cuts the text.
    void setLength(int64_t n);
    // Length 0; the buffer is kept.
    void clear();

    CharString toCharString() const;

private:
    // Makes room for `required` bytes (text and terminator). False when memory ran out.
    bool reserve(int64_t required);
    char* appendSpace(int64_t n);
    // Room for n characters, filled by fill(first) and terminated; nothing when memory ran out.
    template <class Fill>
    StringBuilder& appendFilled(int64_t n, const Fill& fill) {
        char* dst = appendSpace(n);
        if (!dst) return *this;
        fill(dst);
        m_length += n;
        m_buffer[m_length] = '\0';
        return *this;
    }
    void initFromText(const char* text, size_t length);

    int64_t m_blockSize;
    float m_growthFactor;
    int32_t m_flags = 0;
    int64_t m_capacity = 0;
    int64_t m_length = 0;
    char* m_buffer = nullptr;
};

}  // namespace TsUtils
