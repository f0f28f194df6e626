// The decoders behind the String entry points. Each walks its input once per call and hands
// every produced UTF-16 unit to the sink, so a caller can count first and fill an exact block.
#pragma once

#include <cstdint>

namespace Verrin::Detail {

inline bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// A replacement char widened with its sign, as the library's 8-bit text is.
inline char16_t widened(char c) {
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

template <class Sink>
void emitCodePoint(uint32_t v, Sink& sink) {
    if (v < 0x10000) {
        sink(static_cast<char16_t>(v));
    } else {
        sink(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
        sink(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

// UTF-8: an unusable lead, a cut or a missing continuation is an error of one byte; a decoded
// surrogate or a value above U+10FFFF is an error of its whole sequence. Overlong forms pass.
template <class Sink>
void decodeUtf8(const unsigned char* p, int64_t n, char replacement, Sink&& sink) {
    int64_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            sink(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int more;
        uint32_t v;
        if ((b & 0xE0) == 0xC0) {
            more = 1, v = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, v = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, v = b & 0x07;
        } else {
            more = -1, v = 0;
        }
        bool ok = more > 0;
        if (ok) {
            for (int k = 1; k <= more; ++k) {
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (p[i + k] & 0x3F);
            }
        }
        if (!ok) {
            if (replacement) sink(widened(replacement));
            ++i;
            continue;
        }
        i += 1 + more;
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
            if (replacement) sink(widened(replacement));
            continue;
        }
        emitCodePoint(v, sink);
    }
}

// UTF-16: pairs pass, each unpaired surrogate is replaced or dropped. Returns whether the input
// was valid as it stands.
template <class Sink>
bool validateUtf16(const char16_t* p, int64_t n, char replacement, Sink&& sink) {
    bool valid = true;
    for (int64_t i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(p[i + 1])) {
            sink(u);
            sink(p[++i]);
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            valid = false;
            if (replacement) sink(widened(replacement));
        } else {
            sink(u);
        }
    }
    return valid;
}

// The platform's 32-bit wide text: code points become units or pairs; surrogates and values
// above U+10FFFF are dropped.
template <class Sink>
void decodeUtf32(const wchar_t* p, int64_t n, Sink&& sink) {
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(p[i]);
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) continue;
        emitCodePoint(v, sink);
    }
}

}  // namespace Verrin::Detail
