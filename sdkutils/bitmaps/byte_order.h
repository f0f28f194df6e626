// Fixed-order integers read from file bytes, whatever the machine's own order.
#pragma once

#include <cstdint>
#include <cstdio>

namespace TsUtils {

constexpr uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
constexpr uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// n bytes (at most 4), least significant first.
constexpr uint32_t leN(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A four-character tag as the value a file in either order holds for it.
constexpr uint32_t tagLE(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t tagBE(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Reads n bytes (at most 4) from the file, most significant first; bytes past the end read
// as 0. False when the file ended first.
inline bool readBigEndian(FILE* f, int n, uint32_t& value) {
    bool complete = true;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const int c = std::fgetc(f);
        if (c == EOF) complete = false;
        value = (value << 8) | uint32_t(c == EOF ? 0 : c);
    }
    return complete;
}

}  // namespace TsUtils
