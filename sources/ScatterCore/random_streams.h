// The scatter core's random streams. Every generator gives every item a fixed share of a stream
// and jumps to the first item of its range, so results do not depend on how work is split over
// threads: a task on items [k, k + n) that draws c values per item advances by c * k first.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/seeded_random.h"

namespace Verrin::Scatter {

// A float in [0, 1) from the top 23 of 32 bits.
float floatFromBits(uint32_t bits) noexcept;

// PCG32 with the output taken from the state after the step (the published generator permutes
// the state before it); every stream of the core uses this order.
struct PcgStream {
    static constexpr uint64_t kMultiplier = 6364136223846793005ull;

    uint64_t state = 0;
    uint64_t increment = 1;

    uint32_t nextBits() noexcept {
        state = state * kMultiplier + increment;
        return pcg32Output(state);
    }
    float next() noexcept { return floatFromBits(nextBits()); }
    // Three values, the third component first; the fourth lane is 0.
    Dir nextVector3() noexcept;
    // k steps ahead in O(log k), drawing nothing.
    void advance(uint64_t k) noexcept;
};

struct Xorshift64Star {
    static constexpr uint64_t kMultiplier = 0x2545F4914F6CDD1Dull;

    uint64_t state = 0;

    uint64_t next() noexcept {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * kMultiplier;
    }
    float nextFloat() noexcept { return floatFromBits(static_cast<uint32_t>(next())); }
};

// Radical inverses of the index in bases 2, 3, 5 and 11, and one value of a stream drawn between
// the third and the fourth.
struct HaltonSample {
    float h2 = 0, h3 = 0, h5 = 0, r = 0, h11 = 0;
};
struct HaltonSampler {
    int32_t index = 0;
    PcgStream stream;

    HaltonSample next() noexcept;
};

// The streams of the generators, from the configuration's seed (sums in 64 bits).
PcgStream randomSampleStream(int32_t seed) noexcept;  // inside the Halton sampler
PcgStream randomTransformStream(int32_t seed) noexcept;
PcgStream uvPointStream(int32_t seed) noexcept;
PcgStream uvJitterStream(int32_t seed) noexcept;
PcgStream splinePatternStream(int32_t seed) noexcept;
PcgStream splineTransformStream(int32_t seed) noexcept;
Xorshift64Star densityJitterGenerator(int32_t seed) noexcept;

}  // namespace Verrin::Scatter
