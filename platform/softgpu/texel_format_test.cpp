#include "platform/softgpu/texel_format.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/softgpu/half4.h"

using namespace softgpu;

TEST(TexelHalfFloat, ConvertsExactlyAndRoundsToNearestEven) {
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

namespace {
__attribute__((target("f16c"))) uint16_t processorHalf(float v) {
    return _cvtss_sh(v, _MM_FROUND_TO_NEAREST_INT);
}
}  // namespace

// The processor's own conversion rounds every float as the standard says; NaNs only differ
// in the payload it keeps.
TEST(TexelHalfFloat, RoundsEveryFloatAsTheProcessorDoes) {
    if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "no F16C on this processor";
    uint64_t differ = 0;
    for (uint64_t i = 0; i <= 0xFFFFFFFFull; i += 251) {
        const uint32_t bits = static_cast<uint32_t>(i);
        float v;
        std::memcpy(&v, &bits, 4);
        const uint16_t ours = floatToHalfBits(v), theirs = processorHalf(v);
        if (std::isnan(v) ? ours != ((theirs & 0x8000) | 0x7E00) : ours != theirs) {
            if (++differ < 10) ADD_FAILURE() << std::hex << bits << ": " << ours << " against " << theirs;
        }
    }
    EXPECT_EQ(differ, 0u);
}

// Four at once, as one at a time, for every way a value may round: here and through the
// half-float texel encoder, which is built for the processor (with F16C, its conversion).
TEST(TexelHalfFloat, FourAtOnceConvertAsOneAtATime) {
    const float specials[] = {0.0f,
                              -0.0f,
                              65504.0f,
                              65519.99f,
                              65520.0f,
                              6.1035156e-5f,
                              6.1035152e-5f,
                              5.9604645e-8f,
                              2.9802322e-8f,
                              2.9802326e-8f,
                              1.0f + 1.0f / 2048,
                              std::numeric_limits<float>::infinity(),
                              std::nanf(""),
                              std::numeric_limits<float>::denorm_min()};
    std::vector<float> values;
    for (float s : specials) values.insert(values.end(), {s, -s});
    for (uint64_t i = 0; i <= 0xFFFFFFFFull; i += 4093) {
        const uint32_t bits = static_cast<uint32_t>(i);
        float v;
        std::memcpy(&v, &bits, 4);
        values.push_back(v);
    }
    // NaNs with payloads, of both signs: each comes out as the one quiet NaN.
    for (uint32_t bits : {0x7F800001u, 0x7FFFFFFFu, 0xFFC00001u, 0x7FA00000u})
        values.push_back(std::bit_cast<float>(bits));
    while (values.size() % 4) values.push_back(1.0f);
    const TexelCodec codec = texelCodec(Format::R16G16B16A16Float);
    for (size_t i = 0; i < values.size(); i += 4) {
        uint16_t four[4], encoded[4];
        floatsToHalfBits(&values[i], four);
        codec.encode(reinterpret_cast<uint8_t*>(encoded),
                     {values[i], values[i + 1], values[i + 2], values[i + 3]});
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(four[k], floatToHalfBits(values[i + k])) << values[i + k];
            ASSERT_EQ(encoded[k], four[k]) << values[i + k];
        }
    }
}

// Every half value but the signalling NaNs, which no writer stores, widens four at once as
// one at a time, bit for bit.
TEST(TexelHalfFloat, FourAtOnceWidenAsOneAtATime) {
    std::vector<uint16_t> halves;
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const bool signallingNaN = (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0 && !(h & 0x200u);
        if (!signallingNaN) halves.push_back(uint16_t(h));
    }
    while (halves.size() % 4) halves.push_back(0);
    for (size_t i = 0; i < halves.size(); i += 4) {
        float four[4];
        halfBitsToFloats(&halves[i], four);
        for (int k = 0; k < 4; ++k) {
            const float one = halfBitsToFloat(halves[i + k]);
            ASSERT_EQ(std::memcmp(&four[k], &one, 4), 0) << std::hex << halves[i + k];
        }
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
