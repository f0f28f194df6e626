/*
 * Checks the output-kind functions against tables written out in full: the layout and flag bits of
 * a kind, the flags that render settings compose to, and the kinds that exist under those flags.
 * Kinds are plain indices into one table, so a row inserted there shifts the expectations for the
 * rows after it. The functions keep no state between calls, so the tests need no fixture and no
 * order. The later tests cover the matte clamp, the importance map's size and the animated noise,
 * whose values are compared exactly.
 */
#include "src/outputs/output_kinds.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace nebx {
namespace {

TEST(OutputKinds, SizeAndChannelTables) {
    struct Case {
        int kind;
        uint32_t bytes;
        uint32_t channels;
        const char* name;
        softgpu::Format format;
        bool shared;
    };
    using F = softgpu::Format;
    // The last three rows lie outside 0..23, where the lookup finds no entry and each function
    // falls back to 0, an empty name, Unknown or false.
    const Case cases[] = {
        {0, 8, 4, "Normal & Depth", F::R16G16B16A16Float, true},
        {1, 4, 1, "SVGF ID", F::R32Uint, false},
        {2, 8, 2, "Velocity", F::R32G32Float, true},
        {3, 8, 4, "Albedo", F::R16G16B16A16Float, true},
        {4, 8, 4, "RGB (beauty)", F::R16G16B16A16Float, true},
        {5, 16, 4, "Additional", F::R32G32B32A32Float, false},
        {6, 4, 4, "Overlay", F::R8G8B8A8Unorm, false},
        {7, 8, 4, "Checker Normal & Depth", F::R16G16B16A16Float, false},
        {8, 4, 1, "Checker SVGF ID", F::R32Uint, false},
        {9, 8, 2, "Checker Velocity", F::R32G32Float, false},
        {10, 8, 4, "Checker RGB", F::R16G16B16A16Float, false},
        {11, 8, 4, "Checker Reflected Albedo", F::R16G16B16A16Float, false},
        {12, 4, 1, "Noise Level", F::R32Float, false},
        {13, 12, 3, "Lighting", F::R32G32B32Float, false},
        {14, 12, 3, "GI", F::R32G32B32Float, false},
        {15, 12, 3, "Reflection", F::R32G32B32Float, false},
        {16, 12, 3, "Specular", F::R32G32B32Float, false},
        {17, 12, 3, "Refraction", F::R32G32B32Float, false},
        {18, 12, 3, "Atmosphere", F::R32G32B32Float, false},
        {19, 12, 3, "Diffuse Filter", F::R32G32B32Float, false},
        {20, 8, 4, "Object Mask", F::R16G16B16A16Float, false},
        {21, 8, 4, "Material Mask", F::R16G16B16A16Float, false},
        {22, 16, 4, "World Position", F::R32G32B32A32Float, false},
        {23, 8, 4, "Material Params", F::R16G16B16A16Float, false},
        {24, 0, 0, "", F::Unknown, false},
        {-1, 0, 0, "", F::Unknown, false},
        {1000, 0, 0, "", F::Unknown, false},
    };
    // Three pixels of kind 0 take 3 * 8 = 24 bytes of records, then (3 + 1) / 2 = 2 records of 8
    // bytes for the depth plane, 40 in all. The odd count exercises the rounding: three floats
    // fill only 12 of those 16 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(outputBytesPerPixel(c.kind), c.bytes);
        EXPECT_EQ(outputChannelCount(c.kind), c.channels);
        EXPECT_STREQ(outputKindName(c.kind), c.name);
        EXPECT_EQ(outputKindFormat(c.kind), c.format);
        EXPECT_EQ(outputKindIsShared(c.kind), c.shared);
        // Only "Normal & Depth" has more in its buffer: the float depth of every pixel, in
        // whole records (of three pixels, two records more).
        EXPECT_EQ(outputBufferBytes(c.kind, 3), c.kind == 0 ? 40u : 3u * c.bytes);
    }
}

TEST(OutputKinds, BeautyAlwaysExistsAndKindsPastTheTableNever) {
    for (uint32_t flags : {0u, 1u, 0x7FFFu, 0x07800000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(flags);
        // The beauty output's bits are 0, so the mask test alone would call it disabled under all
        // flags; isOutputDisabled returns before reaching that test.
        EXPECT_FALSE(isOutputDisabled(kBeautyOutput, flags));
        EXPECT_TRUE(isOutputDisabled(24, flags));
        EXPECT_TRUE(isOutputDisabled(-1, flags));
    }
}

TEST(OutputKinds, AKindExistsWhenAnyOfItsBitsIsSet) {
    struct Case {
        int kind;
        uint32_t bits;
    };
    // Kind 4, the beauty output, has no row: its bits are 0 and it is never disabled, so the
    // checks below would fail for it.
    const Case cases[] = {{0, 0x800001},   {1, 0x8000000},   {2, 0x400004},   {3, 0x4000000}, {5, 0x200500},
                          {6, 0x1000000},  {7, 0x8000000},   {8, 0x8000000},  {9, 0x8000000}, {10, 0x8000000},
                          {11, 0x8000000}, {12, 0x2000000},  {13, 0x8},       {14, 0x20},     {15, 0x40},
                          {16, 0x10},      {17, 0x80},       {18, 0x200},     {19, 0x800},    {20, 0x1000},
                          {21, 0x2000},    {22, 0x10000000}, {23, 0x20000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(outputKindBits(c.kind), c.bits);
        EXPECT_TRUE(isOutputDisabled(c.kind, 0));
        // Every foreign bit at once must not bring the kind into being.
        EXPECT_TRUE(isOutputDisabled(c.kind, ~c.bits));
        // Each own bit has to be enough by itself. Kind 5 with 0x200500, for example, must exist
        // under bit 8, bit 10 or bit 21 alone.
        for (int bit = 0; bit < 32; ++bit)
            if (c.bits & (1u << bit)) {
                EXPECT_FALSE(isOutputDisabled(c.kind, 1u << bit)) << "bit " << bit;
            }
    }
}

std::vector<int> existingKinds(uint32_t flags) {
    std::vector<int> kinds;
    // Kinds come out in ascending order, and the expected lists must be written the same way
    // because the vectors are compared element by element.
    for (int kind = 0; kind < kOutputKindCount; ++kind)
        if (!isOutputDisabled(kind, flags)) kinds.push_back(kind);
    return kinds;
}

TEST(OutputKinds, OutputFlagsOfTheSettings) {
    struct Case {
        const char* what;
        uint32_t elements;
        int32_t mode;
        bool extraPass, offline, rtxdi, initial;
        uint32_t flags;
        std::vector<int> kinds;
    };
    // The built-in denoiser's bits 0x0CE00000 joined with the online bits 0x03000000 give
    // 0x0FE00000, which covers kinds 0 to 12. Offline the online bits are missing, and with them
    // kinds 6 and 12.
    const std::vector<int> upTo12 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // "AI online" is 0x04800000 | 0x03000000 = 0x07800000. The extra pass adds 0x00400000, which
    // brings in kind 2, but the built-in mode already has that bit. In the last two rows 0x3FF8
    // lacks bit 0x4, so kind 2 is absent, while the masked 0x7FFF has it. Without the mask,
    // 0xFFFFFFFF would switch on every kind.
    const Case cases[] = {
        {"AI online", 0, 0, false, false, false, false, 0x07800000, {0, 3, 4, 6, 12}},
        {"built-in online", 0, 1, false, false, false, false, 0x0FE00000, upTo12},
        {"built-in then AI", 0, 2, false, false, false, false, 0x0FE00000, upTo12},
        {"built-in then Intel", 0, 4, false, false, false, false, 0x0FE00000, upTo12},
        {"Intel", 0, 3, false, false, false, false, 0x07800000, {0, 3, 4, 6, 12}},
        {"AI with extra pass", 0, 0, true, false, false, false, 0x07C00000, {0, 2, 3, 4, 6, 12}},
        {"built-in ignores extra pass", 0, 1, true, false, false, false, 0x0FE00000, upTo12},
        {"AI offline", 0, 0, false, true, false, false, 0x04800000, {0, 3, 4}},
        {"built-in offline",
         0,
         1,
         false,
         true,
         false,
         false,
         0x0CE00000,
         {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
        {"RTXDI", 0, 0, false, false, true, false, 0x37800000, {0, 3, 4, 6, 12, 22, 23}},
        {"RTXDI at construction", 0, 0, false, false, true, true, 0x37800000, {0, 3, 4, 6, 12, 22, 23}},
        {"RTXDI offline at construction",
         0,
         1,
         false,
         true,
         true,
         true,
         0x3CE00000,
         {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 22, 23}},
        {"elements",
         0x3FF8,
         0,
         false,
         true,
         false,
         false,
         0x04803FF8,
         {0, 3, 4, 5, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"elements masked to 15 bits",
         0xFFFFFFFF,
         0,
         false,
         true,
         false,
         false,
         0x04807FFF,
         {0, 2, 3, 4, 5, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t flags =
            composeOutputFlags(c.elements, c.mode, c.extraPass, c.offline, c.rtxdi, c.initial);
        EXPECT_EQ(flags, c.flags) << std::hex << flags;
        // Compared apart from the flags, so a failure here with correct flags points at the kinds'
        // own bits.
        EXPECT_EQ(existingKinds(flags), c.kinds);
    }
    // The construction's RTXDI bits also hold the AI denoiser's inputs.
    EXPECT_EQ(composeOutputFlags(0, 1, false, true, true, true) & kRtxdiInitialOutputBits,
              kRtxdiInitialOutputBits);
    // Without `initial`, RTXDI adds only 0x30000000; the 0x04800000 found here comes from the
    // built-in mode's 0x0CE00000.
    EXPECT_EQ(composeOutputFlags(0, 1, false, true, true, false) & 0x04800000u, 0x04800000u);
}

TEST(OutputKinds, DenoiserModes) {
    struct Case {
        int32_t mode;
        bool builtIn, nvidia, intel;
    };
    // Modes 2 and 4 are true in two columns, since the built-in denoiser runs before the other
    // one. Values outside the enum, 5 and -1, match no denoiser.
    const Case cases[] = {{0, false, true, false},  {1, true, false, false}, {2, true, true, false},
                          {3, false, false, true},  {4, true, false, true},  {5, false, false, false},
                          {-1, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(denoiserUsesBuiltIn(c.mode), c.builtIn);
        EXPECT_EQ(denoiserNeedsNvidia(c.mode), c.nvidia);
        EXPECT_EQ(denoiserNeedsIntel(c.mode), c.intel);
    }
}

TEST(OutputKinds, MatteCountIsClampedToTheCopyJobsRoom) {
    const std::pair<int64_t, int32_t> cases[] = {{-5, 0},       {0, 0},       {1, 1},
                                                 {31, 31},      {32, 32},     {33, 32},
                                                 {INT_MAX, 32}, {INT_MIN, 0}, {int64_t(1) << 40, 32}};
    // The clamp has to happen in 64 bits: the low 32 bits of 1 << 40 are all zero, so narrowing
    // first would give 0 instead of 32.
    for (auto [in, out] : cases) EXPECT_EQ(clampMatteCount(in), out) << in;
}

TEST(OutputKinds, ImportanceMapSize) {
    struct Case {
        uint32_t width, height, size;
    };
    // The longer side counts, up to 2048: 512 x 1024 gives 1024 and 4000 x 10 gives 2048. An empty
    // side gives 0 even though the other is 512.
    const Case cases[] = {{8192, 4096, 2048}, {1024, 512, 1024}, {512, 1024, 1024}, {2048, 2048, 2048},
                          {4000, 10, 2048},   {1, 1, 1},         {0, 512, 0},       {512, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(importanceMapSize(c.width, c.height), c.size) << c.width << "x" << c.height;
}

TEST(OutputKinds, AnimatedNoiseValueDependsOnlyOnTheFrameCounter) {
    // Reference values from an independent evaluation of the generator.
    const std::pair<int32_t, int64_t> cases[] = {{0, 1062145},         {1, 1038776707}, {2, 804544248},
                                                 {100, 529973846},     {-1, 180759607}, {INT_MAX, 613757636},
                                                 {INT_MIN, 1073673944}};
    // For counter 0 the state starts at 11; 11 >> 16 is 0 and so is its sine, so the next state is
    // 11 * 0x5DEECE66D + 11 = 277363943098. Adding the upper bits of that state's sine, shifting
    // right by 18 and keeping 30 bits gives 1062145. Negative counters are sign-extended before
    // the wrapping multiplication.
    for (auto [counter, r] : cases) {
        SCOPED_TRACE(counter);
        const float value = animatedNoiseValue(counter);
        // Exact equality works because both sides make the same conversion to float. Floats just
        // below 1 are 2^-24 apart, or 64 raw steps, so a raw value within 32 of 2^30 rounds to 1
        // and gets clamped; the values in this table stay clear of that.
        EXPECT_EQ(value, static_cast<float>(double(r) * 0x1p-30));
        // A second call must repeat the value, as the generator carries nothing over from the
        // first.
        EXPECT_EQ(value, animatedNoiseValue(counter));
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    // Its raw value is 2^30 - 14, which rounds to 1.0 in float.
    EXPECT_EQ(animatedNoiseValue(39174361), 0x1.fffffep-1f);
    // A sweep of consecutive counters checks the range only; ASSERT ends it at the first bad
    // counter.
    for (int32_t counter = 0; counter < 2000; ++counter) {
        const float value = animatedNoiseValue(counter);
        ASSERT_GE(value, 0.0f) << counter;
        ASSERT_LE(value, 1.0f) << counter;
    }
}

}  // namespace
}  // namespace nebx
