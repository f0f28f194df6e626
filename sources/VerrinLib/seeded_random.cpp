#include "sources/VerrinLib/seeded_random.h"

namespace Verrin {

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
    m_x = jenkinsMix(seed >> 16, seed & 0xFFFF, 0x9E3779B9);
    m_y = jenkinsMix(seed >> 8, m_x, 0x12345678);
    m_z = jenkinsMix(seed, m_y, seed + 0x561BD2);
    m_w = jenkinsMix(0x87654321, m_x, m_z);
    for (int i = 0; i < 20; ++i) next();
}

float Xorshift128Rng::nextFloat() { return unitFromBits(next()); }

}  // namespace Verrin
