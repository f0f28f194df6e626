// Reproducible pseudo-random numbers: one seed per image column and row, and a small fast
// generator whose seeding spreads a 32-bit seed over its 128-bit state.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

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
