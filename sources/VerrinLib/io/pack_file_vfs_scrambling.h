// The keystream that scrambles the stored bytes of pack files. It hides the format from a
// casual look and nothing more: there is no secret, the constants below are part of the
// format, and the pack reader and the tests' pack writer both take them from here.
#pragma once

#include <cstdint>

namespace Verrin::Io::Detail {

inline constexpr uint32_t kPackGuard = 0x36548521u;

inline constexpr uint32_t kPackSeedMaskLow = 0x5A3C96E1u;
inline constexpr uint32_t kPackSeedMaskHigh = 0xC1B4E78Du;
inline constexpr uint32_t kPackMixKey[4] = {0x7C1E4A93u, 0xB25D08F6u, 0x4E9A3C71u, 0xD8F2615Bu};
// Odd, so that every state byte gives a different key byte.
inline constexpr uint32_t kPackKeyByteMultiplier = 0xA7u;

constexpr uint64_t advancePackState(uint64_t s) noexcept {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s;
}

// The state after n more bytes.
constexpr uint64_t advancePackState(uint64_t s, int64_t n) noexcept {
    for (int64_t i = 0; i < n; ++i) s = advancePackState(s);
    return s;
}

// The key byte of the state already advanced for that byte.
constexpr uint8_t packKeyByte(uint64_t s) noexcept {
    return static_cast<uint8_t>((s & 0xffu) * kPackKeyByteMultiplier);
}

// The state before the first byte, from the header's seed word: six TEA cycles over the two
// masked halves, then four steps.
constexpr uint64_t initialPackState(uint32_t seed) noexcept {
    uint32_t high = seed ^ kPackSeedMaskLow;
    uint32_t low = (seed ^ (seed >> 16)) ^ kPackSeedMaskHigh;
    uint32_t sum = 0;
    for (int cycle = 0; cycle < 6; ++cycle) {
        sum += 0x9E3779B9u;
        high += ((low << 4) + kPackMixKey[0]) ^ (low + sum) ^ ((low >> 5) + kPackMixKey[1]);
        low += ((high << 4) + kPackMixKey[2]) ^ (high + sum) ^ ((high >> 5) + kPackMixKey[3]);
    }
    uint64_t s = (static_cast<uint64_t>(high) << 32) | low;
    for (int i = 0; i < 4; ++i) s = advancePackState(s);
    return s;
}

// Scrambles or unscrambles in place (the same operation), advancing the state.
inline void scramblePackBytes(uint64_t& state, unsigned char* bytes, int64_t count) noexcept {
    for (int64_t i = 0; i < count; ++i) {
        state = advancePackState(state);
        bytes[i] ^= packKeyByte(state);
    }
}

}  // namespace Verrin::Io::Detail
