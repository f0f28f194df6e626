#include "platform/softgpu/texture_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/softgpu/texture_filter_test.h"

using namespace softgpu;

namespace {

bool sameBits(const float4& a, const float4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The kernels' inline read, the read at a level resolved once and Texture2D::sampleLevel give
// the same bits, inside the texture, at its edges and outside, for every address mode, filter
// and level of detail.
TEST(TextureFilter, TheInlineReadIsTheOutOfLineOneBitForBit) {
    const Format formats[] = {Format::R16G16B16A16Float, Format::R8G8B8A8Unorm, Format::R32Float};
    const TextureAddressMode modes[] = {TextureAddressMode::Clamp, TextureAddressMode::Wrap,
                                        TextureAddressMode::Border, TextureAddressMode::Mirror};
    const float coords[] = {-1.3f, -0.01f, 0.0f, 0.031f, 0.25f, 0.5f, 0.77f, 0.999f, 1.0f, 1.6f};
    const float lods[] = {0.0f, 0.4f, 1.0f, 3.0f};
    int compared = 0;
    for (Format f : formats) {
        TwoMipTexture t(f, 17, 9);
        for (TextureAddressMode mode : modes)
            for (uint8_t linear : {uint8_t(0), uint8_t(1)}) {
                SamplerState s;
                s.address[0] = s.address[1] = mode;
                s.minLinear = s.magLinear = s.mipLinear = linear;
                s.border[0] = 0.5f, s.border[3] = 1.0f;
                const Sampler sampler(&s);
                for (float u : coords)
                    for (float v : coords)
                        for (float lod : lods) {
                            const float4 a = sampleLevelInline(t.texture, sampler, u, v, lod);
                            const float4 b = t.texture.sampleLevel(sampler, u, v, lod);
                            const float4 c = FixedLevelSampler(t.texture, sampler, lod).sample(u, v);
                            ASSERT_TRUE(sameBits(a, c)) << "fixed level, lod " << lod;
                            ASSERT_TRUE(sameBits(a, b))
                                << int(f) << " mode " << int(mode) << " linear " << int(linear) << " at " << u
                                << ", " << v << " lod " << lod;
                            ++compared;
                        }
            }
    }
    EXPECT_EQ(compared, 3 * 4 * 2 * 10 * 10 * 4);
}

// Texture2D::load decodes the half-float formats inline: texel by texel, over both mips and
// out to the last column, it gives what the format's codec gives (one or two channels and
// nothing of the next texel's), and zero outside.
TEST(TextureFilter, LoadsOfHalfFloatTexelsAreTheCodecsDecodeBitForBit) {
    for (Format f : {Format::R16G16B16A16Float, Format::R16G16Float, Format::R16Float}) {
        TwoMipTexture t(f, 17, 9);
        const TexelCodec codec = texelCodec(f);
        for (uint32_t m = 0; m < 2; ++m)
            for (uint32_t y = 0; y < t.mips[m].height; ++y)
                for (uint32_t x = 0; x < t.mips[m].width; ++x) {
                    const float4 want =
                        codec.decode(t.mips[m].data + y * t.mips[m].rowPitch + x * codec.bytes);
                    ASSERT_TRUE(sameBits(t.texture.load(int32_t(x), int32_t(y), m), want))
                        << int(f) << " mip " << m << " at " << x << ", " << y;
                }
        EXPECT_TRUE(sameBits(t.texture.load(17, 0), float4{}));
        EXPECT_TRUE(sameBits(t.texture.load(0, -1), float4{}));
    }
}

// A sampler whose bias is NaN reads the first mip rather than an index made from NaN.
TEST(TextureFilter, ANaNLevelOfDetailReadsTheFirstMip) {
    TwoMipTexture t(Format::R16G16B16A16Float, 8, 8);
    for (uint8_t mipLinear : {uint8_t(0), uint8_t(1)}) {
        SamplerState s;
        s.mipLinear = mipLinear;
        s.mipLodBias = std::numeric_limits<float>::quiet_NaN();
        const float4 c = sampleLevelInline(t.texture, Sampler(&s), 0.5f, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ(c.w, 0.25f) << int(mipLinear);  // mip 0's alpha
        EXPECT_TRUE(sameBits(c, t.texture.sampleLevel(Sampler(&s), 0.5f, 0.5f, 0.0f)));
    }
}
