#include "sources/VerrinLib/seeded_random.h"

#include <cstring>

namespace Verrin {

namespace {

// Bob Jenkins' 96-bit mix; the final c.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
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

}  // namespace

PixelSamplerSeeder::PixelSamplerSeeder(Pixel resolution, unsigned seed)
    : m_columns(resolution.x), m_rows(resolution.y) {
    uint64_t state = static_cast<uint64_t>(seed) + 2675;
    const auto draw = [&state] {
        state = state * 6364136223846793005ull + 2675;
        return pcg32Output(state);
    };
    for (uint32_t& s : m_columns) s = draw();
    for (uint32_t& s : m_rows) s = draw();
}

void Xorshift128Rng::init(unsigned seed) {
    m_x = mix(seed >> 16, seed & 0xFFFF, 0x9E3779B9);
    m_y = mix(seed >> 8, m_x, 0x12345678);
    m_z = mix(seed, m_y, seed + 0x561BD2);
    m_w = mix(0x87654321, m_x, m_z);
    for (int i = 0; i < 20; ++i) next();
}

float Xorshift128Rng::nextFloat() {
    const uint32_t bits = (next() >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

}  // namespace Verrin
