#include "platform/softgpu/texel_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace softgpu;

TEST(HalfFloat, ConvertsExactlyAndRoundsToNearestEven) {
    struct Case {
        float value;
        uint16_t bits;
    };
    Case cases[] = {{0.0f, 0x0000},
                    {-0.0f, 0x8000},
                    {1.0f, 0x3C00},
                    {-2.5f, 0xC100},
                    {65504.0f, 0x7BFF},
                    {65520.0f, 0x7C00},            // rounds up to infinity
                    {6.1035156e-5f, 0x0400},       // smallest normal
                    {5.9604645e-8f, 0x0001},       // smallest subnormal
                    {1.0f + 1.0f / 2048, 0x3C00},  // tie to even
                    {1.0f + 3.0f / 2048, 0x3C02},  // tie to even, upwards
                    {std::numeric_limits<float>::infinity(), 0x7C00}};
    for (const Case& c : cases) EXPECT_EQ(floatToHalfBits(c.value), c.bits) << c.value;
    EXPECT_EQ(halfBitsToFloat(0x0001), 5.9604645e-8f);
    EXPECT_EQ(halfBitsToFloat(0xC100), -2.5f);
    EXPECT_TRUE(std::isnan(halfBitsToFloat(floatToHalfBits(std::nanf("")))));
    // Every half survives the trip through float.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) continue;  // NaNs
        ASSERT_EQ(floatToHalfBits(halfBitsToFloat(static_cast<uint16_t>(h))), h) << h;
    }
}

TEST(TexelCodecs, RoundTripTheirFormats) {
    struct Case {
        Format format;
        float4 value;
        float tolerance;
    };
    Case cases[] = {
        {Format::R8G8B8A8Unorm, {0.2f, 0.4f, 0.6f, 0.8f}, 0.51f / 255},
        {Format::R8G8B8A8UnormSrgb, {0.2f, 0.4f, 0.6f, 0.8f}, 0.01f},
        {Format::B8G8R8A8Unorm, {0.1f, 0.5f, 0.9f, 1.0f}, 0.51f / 255},
        {Format::R16G16B16A16Float, {-3.5f, 0.125f, 100.0f, 1.0f}, 0.0f},
        {Format::R32G32B32A32Float, {1e-20f, -7.0f, 3.25f, 0.5f}, 0.0f},
        {Format::R10G10B10A2Unorm, {0.25f, 0.5f, 0.75f, 1.0f}, 0.51f / 1023},
        {Format::R11G11B10Float, {0.5f, 4.0f, 1.0f, 1.0f}, 0.0f},
        {Format::R16G16Unorm, {0.3f, 0.7f, 0.0f, 1.0f}, 0.51f / 65535},
        {Format::R8Snorm, {-0.5f, 0.0f, 0.0f, 1.0f}, 0.51f / 127},
        {Format::R32Uint, {123456.0f, 0, 0, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        TexelCodec codec = texelCodec(c.format);
        ASSERT_TRUE(codec.decode && codec.encode) << static_cast<int>(c.format);
        uint8_t bytes[16] = {};
        codec.encode(bytes, c.value);
        float4 back = codec.decode(bytes);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(back[i], c.value[i], c.tolerance) << static_cast<int>(c.format) << " " << i;
    }
    EXPECT_FALSE(texelCodec(Format::BC1Unorm).decode);
    EXPECT_FALSE(texelCodec(Format::R8G8B8A8Typeless).decode);
    // Values beyond every format have no codec either.
    for (uint32_t f : {256u, 1000u, 0xffffffffu}) {
        const TexelCodec none = texelCodec(static_cast<Format>(f));
        EXPECT_FALSE(none.decode) << f;
        EXPECT_FALSE(none.encode) << f;
        EXPECT_EQ(none.bytes, 0u) << f;
    }
}

TEST(TexelCodecs, UnormStoresSaturate) {
    uint8_t bytes[4];
    texelCodec(Format::R8G8B8A8Unorm).encode(bytes, {-1.0f, 2.0f, std::nanf(""), 0.5f});
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 128);
}

// Views step through memory by the codec's size, so it has to be what the encoder writes.
TEST(TexelCodecs, SizeIsWhatTheEncoderWrites) {
    int checked = 0;
    for (uint32_t f = 0; f < 256; ++f) {
        TexelCodec codec = texelCodec(static_cast<Format>(f));
        if (!codec.encode) {
            EXPECT_EQ(codec.bytes, 0u) << f;
            continue;
        }
        ++checked;
        uint8_t bytes[20];
        std::memset(bytes, 0xAA, sizeof bytes);
        codec.encode(bytes, {0.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_GT(codec.bytes, 0u) << f;
        ASSERT_LE(codec.bytes, 16u) << f;
        for (uint32_t i = 0; i < codec.bytes; ++i) EXPECT_NE(bytes[i], 0xAA) << f << " byte " << i;
        for (uint32_t i = codec.bytes; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xAA) << f << " byte " << i;
    }
    EXPECT_EQ(checked, 48);
}
