// The library's hash of byte strings: FNV-1a with the byte in both 32-bit halves of the word and
// an xorshift after every byte, so short keys that differ in one byte spread over all 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Verrin {

constexpr uint64_t byteHashBasis = 0xcbf29ce484222325ull;

// Continues the hash h over n bytes.
constexpr uint64_t hashBytes(const char* bytes, std::size_t n, uint64_t h = byteHashBasis) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t c = static_cast<unsigned char>(bytes[i]);
        h ^= c * 0x100000001ull;
        h *= 0x100000001b3ull;
        h ^= h >> 12;
        h ^= h << 25;
        h ^= h >> 27;
    }
    return h;
}

// Over the bytes before the terminating zero.
constexpr uint64_t hashZeroTerminated(const char* bytes) noexcept {
    uint64_t h = byteHashBasis;
    for (; *bytes; ++bytes) h = hashBytes(bytes, 1, h);
    return h;
}

}  // namespace Verrin
