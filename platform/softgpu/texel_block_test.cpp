// Built for the processor, as the kernels are: the shared-texel reads and the two-texel writes
// exist where F16C does.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/softgpu/half4.h"
#include "platform/softgpu/texture_filter.h"
#include "platform/softgpu/texture_filter_test.h"

using namespace softgpu;

// A quad's row of two half-float texels written at once, as one texel after the other: for
// bit patterns across every float, each sign and size of NaN among them (each group of eight
// with a NaN takes the one-at-a-time way, the others the processor's conversion).
TEST(HalfTexelPair, TwoAtOnceAsOneAfterTheOther) {
    std::vector<float> values = {0.0f,          -0.0f,         65504.0f,           65520.0f,
                                 6.1035152e-5f, 2.9802322e-8f, 1.0f + 1.0f / 2048, INFINITY,
                                 -INFINITY};
    for (uint64_t i = 0; i <= 0xFFFFFFFFull; i += 4093) {
        const uint32_t bits = static_cast<uint32_t>(i);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    for (uint32_t bits : {0x7F800001u, 0x7FFFFFFFu, 0xFFC00001u, 0x7FA00000u}) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    while (values.size() % 8) values.push_back(1.0f);
    for (size_t i = 0; i < values.size(); i += 8) {
        uint16_t pair[8], one[8];
        encodeHalfTexelPair(reinterpret_cast<uint8_t*>(pair), &values[i]);
        encodeHalfTexel(reinterpret_cast<uint8_t*>(one), &values[i]);
        encodeHalfTexel(reinterpret_cast<uint8_t*>(one + 4), &values[i + 4]);
        ASSERT_EQ(std::memcmp(pair, one, sizeof pair), 0) << i;
    }
}

#if defined(__F16C__)

namespace {

bool sameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SamplerState bilinearClamp() {
    SamplerState s;
    s.address[0] = s.address[1] = TextureAddressMode::Clamp;
    s.minLinear = s.magLinear = s.mipLinear = 1;
    return s;
}

}  // namespace

// A quad's reads around each place of a 17 x 9 texture (the bloom's pattern: the four corners
// of a texel's half width around every lane's centre) blend from the shared block to what
// sample gives, bit for bit; reads at the edge are refused and go through sample.
TEST(TexelBlock, SharedReadsAreTheSamplersBitForBit) {
    TwoMipTexture t(Format::R16G16B16A16Float, 17, 9);
    const SamplerState s = bilinearClamp();
    const Sampler sampler(&s);
    const FixedLevelSampler read(t.texture, sampler, 0.0f);
    ASSERT_TRUE(read.sharesTexels());
    // The quad's lanes sit on a target of twice the texture's size.
    const float targetW = 34, targetH = 18, du = 0.5f / 17, dv = 0.5f / 9;
    int blended = 0, refused = 0;
    for (int qy = 0; qy < 18; qy += 2)
        for (int qx = 0; qx < 34; qx += 2) {
            FixedLevelSampler::Tap taps[16];
            float us[16], vs[16];
            bool inside = true;
            for (int l = 0; l < 4; ++l) {
                const float u = (float(qx + (l & 1)) + 0.5f) / targetW,
                            v = (float(qy + (l >> 1)) + 0.5f) / targetH;
                for (int k = 0; k < 4; ++k) {
                    us[4 * l + k] = k < 2 ? u - du : u + du;
                    vs[4 * l + k] = k % 2 ? v + dv : v - dv;
                    inside = read.tap(us[4 * l + k], vs[4 * l + k], taps[4 * l + k]) && inside;
                }
            }
            if (!inside) {
                ++refused;
                continue;
            }
            TexelBlock<4> block;
            ASSERT_TRUE(block.load(read, taps)) << qx << "," << qy;
            for (int i = 0; i < 16; ++i) {
                ASSERT_TRUE(sameBits(block.blend(taps[i]), read.sample(us[i], vs[i])))
                    << qx << "," << qy << " tap " << i;
                ++blended;
            }
        }
    EXPECT_GT(blended, 16 * 80);
    EXPECT_GT(refused, 0);
}

// Reads worked out four side by side give the taps one read at a time gives, bit for bit, the
// span of their footprints and whether all lie inside: across the texture, past its edges,
// far outside (the clamp) and at coordinates that are not finite (read as 0).
TEST(TexelBlock, TapsOfManyReadsAreThoseOfOneAtATime) {
    TwoMipTexture t(Format::R16G16B16A16Float, 17, 9);
    const SamplerState s = bilinearClamp();
    const FixedLevelSampler read(t.texture, Sampler(&s), 0.0f);
    const float odd[] = {-0.0f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 3.0f / 17, 1.0f, 0.99f, -0.01f};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    int insideSets = 0, outsideSets = 0;
    for (int round = 0; round < 400; ++round) {
        float us[16], vs[16];
        for (int i = 0; i < 16; ++i) {
            // Mostly near one place, as a quad's reads are; now and then anywhere or odd.
            const float spread = round % 4 == 0 ? 1.2f : 0.1f;
            us[i] = 0.1f + 0.7f * float(round % 13) / 13 + spread * (next() - 0.5f);
            vs[i] = 0.1f + 0.7f * float(round % 7) / 7 + spread * (next() - 0.5f);
            if (round % 5 == 0 && i == round % 16) us[i] = odd[(round / 5) % 10];
            if (round % 7 == 0 && i == round % 16) vs[i] = odd[(round / 7) % 10];
        }
        FixedLevelSampler::Tap one[16], many[16];
        bool inside = true;
        TextureFilter::TapSpan expected{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = 0; i < 16; ++i) {
            inside = read.tap(us[i], vs[i], one[i]) && inside;
            expected = {std::min(expected.x0, one[i].ix), std::min(expected.y0, one[i].iy),
                        std::max(expected.x1, one[i].ix), std::max(expected.y1, one[i].iy)};
        }
        TextureFilter::TapSpan span{};
        ASSERT_EQ(read.taps(us, vs, many, span), inside) << round;
        EXPECT_EQ(std::memcmp(one, many, sizeof one), 0) << round;
        EXPECT_EQ(std::memcmp(&span, &expected, sizeof span), 0) << round;
        (inside ? insideSets : outsideSets)++;
    }
    EXPECT_GT(insideSets, 100);
    EXPECT_GT(outsideSets, 50);
}

// Taps further apart than the block holds are refused, as are reads the block cannot make:
// another format, point sampling, or a blend of two mips.
TEST(TexelBlock, RefusesWhatItCannotRead) {
    TwoMipTexture t(Format::R16G16B16A16Float, 17, 9);
    SamplerState s = bilinearClamp();
    const FixedLevelSampler read(t.texture, Sampler(&s), 0.0f);
    FixedLevelSampler::Tap taps[2];
    ASSERT_TRUE(read.tap(0.1f, 0.3f, taps[0]));
    ASSERT_TRUE(read.tap(0.1f + 3.0f / 17, 0.3f, taps[1]));
    TexelBlock<4> block;
    EXPECT_FALSE(block.load(read, taps));
    ASSERT_TRUE(read.tap(0.1f + 2.0f / 17, 0.3f, taps[1]));
    EXPECT_TRUE(block.load(read, taps));

    EXPECT_FALSE(FixedLevelSampler(t.texture, Sampler(&s), 0.5f).sharesTexels());
    TwoMipTexture unorm(Format::R8G8B8A8Unorm, 17, 9);
    EXPECT_FALSE(FixedLevelSampler(unorm.texture, Sampler(&s), 0.0f).sharesTexels());
    s.minLinear = s.magLinear = 0;
    EXPECT_FALSE(FixedLevelSampler(t.texture, Sampler(&s), 0.0f).sharesTexels());
}

#else

TEST(TexelBlock, SharedReadsAreTheSamplersBitForBit) { GTEST_SKIP() << "built without F16C"; }

#endif
