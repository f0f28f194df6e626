// Reproducible pseudo-random numbers: the integer mixing and the word-to-unit-float step every
// seeded draw shares, one seed per image column and row, a small fast generator whose seeding
// spreads a 32-bit seed over its 128-bit state, and the hash that turns a 32-bit seed into a
// 64-bit generator state.
#pragma once

#include <bit>
#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// The mix step of Bob Jenkins' lookup2 hash on three words; the result is the final c.
constexpr uint32_t jenkinsMix(uint32_t a, uint32_t b, uint32_t c) noexcept {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
    return c;
}

// A uniform number in [0, 1) from the 23 high bits of a word.
inline float unitFromBits(uint32_t c) noexcept { return std::bit_cast<float>((c >> 9) | 0x3F800000u) - 1.0f; }

// The PCG family's output permutation (xorshift high, random rotation) of a 64-bit state.
constexpr uint32_t pcg32Output(uint64_t state) noexcept {
    const uint32_t v = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const int r = static_cast<int>(state >> 59);
    return (v >> r) | (v << ((32 - r) & 31));
}

// The splitmix64 step (golden-ratio increment, then its finaliser): every input bit reaches every
// output bit. Frozen: seeded results everywhere depend on these exact bits.
constexpr uint64_t seedHash64(uint32_t seed) noexcept {
    uint64_t z = static_cast<uint64_t>(seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class VERRIN_API PixelSamplerSeeder {
public:
    // resolution.x column seeds, then resolution.y row seeds, from one PCG stream.
    PixelSamplerSeeder(Pixel resolution, unsigned seed);

    const Array<uint32_t>& columnSeeds() const { return m_columns; }
    const Array<uint32_t>& rowSeeds() const { return m_rows; }

private:
    Array<uint32_t> m_columns;
    Array<uint32_t> m_rows;
};

// Marsaglia's xorshift128 (shifts 11, 19, 8).
class VERRIN_API Xorshift128Rng {
public:
    // The state from the seed through Bob Jenkins' mix, then 20 outputs discarded.
    void init(unsigned seed);
    // One step; the new w.
    uint32_t next() {
        const uint32_t t = m_x ^ (m_x << 11);
        m_x = m_y;
        m_y = m_z;
        m_z = m_w;
        m_w = m_w ^ (m_w >> 19) ^ t ^ (t >> 8);
        return m_w;
    }
    // A float in [0, 1) from the top 23 bits of one step.
    float nextFloat();

    uint32_t x() const { return m_x; }
    uint32_t y() const { return m_y; }
    uint32_t z() const { return m_z; }
    uint32_t w() const { return m_w; }

private:
    uint32_t m_x = 0, m_y = 0, m_z = 0, m_w = 0;
};

}  // namespace Verrin
