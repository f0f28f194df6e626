/*
 * Turns a seed into the start states of the scatter streams and draws from them. The seed
 * functions give a stream at its first item; advance then moves it to the start of a range. A
 * HaltonSampler holds an index and a stream that have to be moved together, since each sample
 * steps both by one.
 */
#include "sources/ScatterCore/random_streams.h"

namespace Verrin::Scatter {

namespace {

// Digits mirrored behind the point, in float arithmetic with the float factor 1 / base.
float radicalInverse(int32_t index, int32_t base, float factor) noexcept {
    constexpr float kBelowOne = 0.99999994f;
    float result = 0, scale = factor;
    // Takes digits from the lowest up: index 6 in base 2 is 110, giving 0 + 0.25 + 0.125 = 0.375.
    // The unsigned copy lets the loop end for negative indices too.
    for (uint32_t n = static_cast<uint32_t>(index); n > 0; n /= static_cast<uint32_t>(base)) {
        result += static_cast<float>(n % static_cast<uint32_t>(base)) * scale;
        scale *= factor;
    }
    // Rounding in the sum could reach 1, which the clamp excludes.
    return result < kBelowOne ? result : kBelowOne;
}

PcgStream offsetStream(int32_t seed, int64_t offset) noexcept {
    return {static_cast<uint64_t>(static_cast<int64_t>(seed) + offset), 1};
}

}  // namespace

float floatFromBits(uint32_t bits) noexcept { return unitFromBits(bits); }

Dir PcgStream::nextVector3() noexcept {
    Dir v;
    // Separate statements fix the order of the draws.
    v.z = next();
    v.y = next();
    v.x = next();
    return v;
}

void PcgStream::advance(uint64_t k) noexcept {
    // Composes the step x * m + p with itself by squaring and applies the powers set in k: k = 5
    // combines the jumps of 1 and 4. A k of 0 leaves the state unchanged.
    uint64_t multiplier = 1, addend = 0, m = kMultiplier, p = increment;
    for (; k; k >>= 1) {
        if (k & 1) {
            multiplier *= m;
            addend = addend * m + p;
        }
        // Needs the old m, so it comes before the squaring.
        p *= m + 1;
        m *= m;
    }
    state = multiplier * state + addend;
}

HaltonSample HaltonSampler::next() noexcept {
    HaltonSample s;
    s.h2 = radicalInverse(index, 2, 0.5f);
    s.h3 = radicalInverse(index, 3, 0.33333334f);
    s.h5 = radicalInverse(index, 5, 0.2f);
    s.r = stream.next();
    s.h11 = radicalInverse(index, 11, 0.09090909f);
    ++index;
    return s;
}

PcgStream randomSampleStream(int32_t seed) noexcept {
    Xorshift64Star generator{seedHash64(static_cast<uint32_t>(seed))};
    generator.next();
    // The first output is discarded; the low 32 bits of the second are widened before the
    // addition, so the sum cannot wrap.
    return {static_cast<uint32_t>(generator.next()) + 2675ull, 2675};
}
PcgStream randomTransformStream(int32_t seed) noexcept { return offsetStream(seed, 1338); }
PcgStream uvPointStream(int32_t seed) noexcept { return offsetStream(seed, 7735); }
PcgStream uvJitterStream(int32_t seed) noexcept { return offsetStream(seed, 667); }
PcgStream splinePatternStream(int32_t seed) noexcept { return offsetStream(seed, 1); }
PcgStream splineTransformStream(int32_t seed) noexcept { return offsetStream(seed, 7735); }
Xorshift64Star densityJitterGenerator(int32_t seed) noexcept {
    // Unsigned arithmetic wraps by definition: seed 0 hashes 2^32 - 578.
    return {seedHash64(static_cast<uint32_t>(seed) * 2u - 578u)};
}

}  // namespace Verrin::Scatter
