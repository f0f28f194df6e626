/*
 * Checks the frame rules with tables of inputs and expected results, without a GPU. Default blocks
 * are compared word by word at byte offsets, through wordAt, bitsOf and expectWords, which ties
 * these tests to the memory layout of the blocks as well as to their values. Rules with memory,
 * such as the denoise phase, the offline first-frame mode and the sample rate, run their table
 * rows against one shared state, so the order of those rows matters. The other tables build fresh
 * inputs for each row, and the row can be moved freely.
 */
#include "src/renderer/frame_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "src/materials/shading_graph.h"
#include "src/properties/warning_catcher_test.h"
#include "src/renderer/camera_parameters.h"
#include "src/scene/scene_fog_textures.h"

namespace nebx {
namespace {

// A 32-bit word of a block, by byte offset.
template <typename Block>
uint32_t wordAt(const Block& block, size_t offset) {
    // memcpy reads the word without regard to the field's type. The caller keeps offset + 4 within
    // the block.
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(&block) + offset, 4);
    return w;
}
// Comparing bits rather than values makes the check exact and tells 0.0f from -0.0f.
uint32_t bitsOf(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// The integer overload lets index words share the tables with floats: -1 becomes 0xFFFFFFFF.
uint32_t bitsOf(int32_t i) { return static_cast<uint32_t>(i); }

// One expected word. The offset is in bytes and has to be a multiple of four inside the block,
// since expectWords visits no other offsets.
struct Word {
    size_t offset;
    uint32_t bits;
};

// Every word of the block is zero except the listed ones.
template <typename Block>
void expectWords(const Block& block, const std::vector<Word>& nonZero) {
    // Walks the whole block rather than the list, so a word that is set but not listed fails too.
    // If an offset is listed twice, the later entry counts.
    for (size_t offset = 0; offset < sizeof(Block); offset += 4) {
        uint32_t expected = 0;
        for (const Word& w : nonZero)
            if (w.offset == offset) expected = w.bits;
        EXPECT_EQ(wordAt(block, offset), expected) << "offset " << offset;
    }
}

TEST(FrameDefaults, FrameConstantsHoldTheOptionDefaults) {
    FrameConstants b;
    // The fill pattern makes a word that the function leaves unwritten show up as 0x5A5A5A5A;
    // zeroed memory would hide it wherever 0 is expected.
    std::memset(&b, 0x5A, sizeof b);
    initFrameConstants(b);
    // Distances at the default scale of 0.01 meters per scene unit.
    const float scale = 0.01f;
    const uint32_t one = bitsOf(1.0f);
    // Expected bits by byte offset. Derived entries repeat the calculation in the same mix of
    // float and double, because a different rounding in the last bit would fail. For example, the
    // entry at 264 is ln(10) / (1000 x 10 / 0.01), about 2.3e-6.
    std::vector<Word> words = {
        {12, one},
        {16, 1},
        {20, 1},
        {28, bitsOf(0.5f)},
        {32, bitsOf(0.1f)},
        {36, 1},
        {40, 1},
        {48, 1},
        {52, 15},
        {56, 1},
        {64, 2},
        {68, 1},
        {72, 1},
        {76, 2},
        {84, 1},
        {88, 8},
        {92, 1},
        {96, 1},
        {100, 1},
        {108, one},
        {112, one},
        {116, one},
        {124, bitsOf(0.05f)},
        {128, bitsOf(0.9f)},
        {132, 1},
        {136, 1},
        {144, bitsOf(0.91f)},
        {148, bitsOf(0.956f)},
        {152, one},
        {156, one},
        {160, one},
        {164, 1},
        {172, bitsOf(-1)},
        {176, 1},
        {180, bitsOf(-1)},
        {220, one},
        {232, bitsOf(-1)},
        {248, one},
        {252, 1},
        {264, bitsOf(static_cast<float>(std::log(10.0) / (1000.0 * 10.0 / scale)))},
        {268, bitsOf(static_cast<float>(std::log(10.0) / (1000.0 * double(0.5f) / scale)))},
        {272, bitsOf(500.0f / scale)},
        {276, bitsOf(100.0f / scale)},
        {288, one},
        {292, one},
        {316, one},
        {332, one},
        {340, bitsOf(1.0f / (10.0f / scale))},
        {352, bitsOf(0.85f)},
        {356, bitsOf(0.85f)},
        {360, bitsOf(0.85f)},
        {364, one},
        {380, one},
        {384, bitsOf(1.0f / (10.0f / scale))},
        {388, bitsOf(1.0f / (10.0f / scale))},
        {392, bitsOf(1.0f / (10.0f / scale))},
        {396, one},
        {400, one},
        {404, one},
        {408, one},
        {412, one},
        {416, bitsOf(10.0f / scale)},
        {428, one},
        {432, one},
        {476, one},
        {480, one},
        {488, bitsOf(0.5f / scale)},
        {492, 2},
        {496, bitsOf(1.5f)},
        {500, 1},
        {504, bitsOf(1.0f / (0.1f / scale))},
        {508, bitsOf(0.25f / scale)},
        {516, bitsOf(0.3f / scale)},
        {520, bitsOf(0.001f)},
        {524, 80},
        {528, bitsOf(0.001f)},
        {532, 1},
        {536, bitsOf(200.0f)},
        {540, one},
        {544, 1},
        {552, bitsOf(0.04f)},
        {556, 256},
        {560, one},
    };
    // Seven words in a row, the scatter-fog indices, which start out naming no texture.
    for (size_t offset = 448; offset <= 472; offset += 4) words.push_back({offset, bitsOf(-1)});
    expectWords(b, words);
}

TEST(FrameDefaults, SmallBlocksAndGizmoRecord) {
    ExposureBlock a;
    // The same fill as above, so that clearing the block is tested along with its defaults. It is
    // repeated for the three records that follow.
    std::memset(&a, 0x5A, sizeof a);
    initExposureBlock(a);
    const uint32_t one = bitsOf(1.0f);
    // Exposure corrections on and the noise threshold as the option rows give them.
    expectWords(a, {{0, 1},
                    {8, one},
                    {16, one},
                    {20, one},
                    {24, one},
                    {28, one},
                    {56, 1},
                    {64, one},
                    {116, bitsOf(0.01f)}});

    AmbientOcclusionBlock c;
    std::memset(&c, 0x5A, sizeof c);
    initAmbientOcclusionBlock(c);
    expectWords(c, {{12, one}, {16, one}, {20, one}, {24, one}, {28, one}, {68, 1}, {72, 1}});

    DebugBlock d;
    std::memset(&d, 0x5A, sizeof d);
    initDebugBlock(d);
    expectWords(d, {{32, 10}, {40, 1}, {84, one}, {88, 1}, {92, 128}});

    GizmoParams g;
    std::memset(&g, 0x5A, sizeof g);
    initGizmoParams(g);
    // This record mixes single-byte flags with 32-bit words, so part of it is compared byte by
    // byte instead of through expectWords.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&g);
    EXPECT_EQ(wordAt(g, 0), 0u);
    EXPECT_EQ(wordAt(g, 4), bitsOf(-1));
    // Bytes 8 to 15. The flags begin at byte 9, so flags 0, 1 and 3 appear here at positions 1, 2
    // and 4.
    const uint8_t expectedBytes[] = {0, 1, 1, 0, 1, 0, 0, 0};
    // The failure message prints the sum as the offset, since + binds tighter than <<.
    for (size_t i = 0; i < sizeof expectedBytes; ++i) EXPECT_EQ(bytes[8 + i], expectedBytes[i]) << 8 + i;
    // The values array begins at byte 32 and this table at byte 36, so entry i is values[i + 1].
    // The 0.25 at position 2 is values[3].
    const float expectedFloats[] = {1.0f, 1.0f, 0.25f, 0, 1.0f, 0, 0.25f, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wordAt(g, 36 + 4 * i), bitsOf(expectedFloats[i])) << 36 + 4 * i;
    // The stretch between the flags and the table, which takes in values[0] at byte 32.
    for (size_t offset = 16; offset < 36; offset += 4) EXPECT_EQ(wordAt(g, offset), 0u) << offset;
    EXPECT_EQ(wordAt(g, 68), 0u);
    EXPECT_EQ(wordAt(g, 72), 0u);
}

TEST(BlocksDiffer, ByteComparison) {
    AmbientOcclusionBlock current{}, uploaded{};
    EXPECT_FALSE(blocksDiffer(current, uploaded));
    current.radius = 2.0f;
    EXPECT_TRUE(blocksDiffer(current, uploaded));
    // Stands for an upload: once the copy is refreshed, the same block no longer counts as
    // changed.
    uploaded = current;
    EXPECT_FALSE(blocksDiffer(current, uploaded));
    // Bytes, not values: a negative zero is a change.
    current.falloff = -0.0f;
    EXPECT_TRUE(blocksDiffer(current, uploaded));
}

// ---- Exposure

CameraExposure physicalCamera(int32_t mode) {
    // The inputs the expected numbers rest on are written out, so these tests do not depend on the
    // struct's defaults for them. The white balance stays at its default of 1, 1, 1 until a test
    // replaces it.
    CameraExposure c;
    c.exposureMode = mode;
    c.fNumber = 8;
    c.shutterSpeed = 300;
    c.iso = 200;
    c.exposureValue = 8;
    c.lensRatio = 1;  // effective f-number 16
    c.exposureScale = 1;
    return c;
}

TEST(ExposureMultipliers, ByExposureKindAndWhiteBalance) {
    // The formula with the effective f-number squared, 16² = 256: about 2.17e-5. The
    // exposure-value variant below differs only in the last factor and comes to about 8.14e-4.
    const double isoExposure = (1.0 / 120.0) / 256.0 / 300.0 * 200.0;
    const double evExposure = (1.0 / 120.0) / 256.0 / 300.0 * 7500.0;  // 25 x 2^(log2(19200) - 6)
    struct Case {
        const char* name;
        int32_t mode;
        float whiteBalance[3];
        double expected[3];
    };
    // The balanced rows divide by the mean of the inverses. Balance {1, 2, 4} has inverses 1, 0.5,
    // 0.25 with mean 1.75 / 3, so red gets about 1.71 times the plain exposure while the mean of
    // the channels stays the plain exposure.
    const Case cases[] = {
        {"kind 0 is neutral", 0, {0.5f, 2, 4}, {1, 1, 1}},
        {"ISO kind, white", 1, {1, 1, 1}, {isoExposure, isoExposure, isoExposure}},
        {"EV kind, white", 2, {1, 1, 1}, {evExposure, evExposure, evExposure}},
        {"red switched off", 1, {0, 1, 1}, {0, 1.5 * isoExposure, 1.5 * isoExposure}},
        {"warm balance",
         1,
         {1, 2, 4},
         {isoExposure / (1.75 / 3), 0.5 * isoExposure / (1.75 / 3), 0.25 * isoExposure / (1.75 / 3)}},
        {"too small to invert counts as 0", 1, {1e-19f, 1, 1}, {0, 1.5 * isoExposure, 1.5 * isoExposure}},
        // Nothing left to balance: the plain exposure, never 0/0.
        {"all components zero", 1, {0, 0, 0}, {isoExposure, isoExposure, isoExposure}},
        {"all components tiny", 2, {1e-20f, -1e-20f, 0}, {evExposure, evExposure, evExposure}},
    };
    for (const Case& c : cases) {
        CameraExposure cam = physicalCamera(c.mode);
        std::memcpy(cam.whiteBalance, c.whiteBalance, sizeof cam.whiteBalance);
        // No row expects -1, so a channel that is never written cannot pass.
        float out[3] = {-1, -1, -1};
        computeExposureMultipliers(cam, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(out[i])) << c.name;
            // The relative part suits the small exposures; the absolute part gives the rows that
            // expect 0 a tolerance of their own.
            EXPECT_NEAR(out[i], c.expected[i], 1e-6 * std::fabs(c.expected[i]) + 1e-12)
                << c.name << " channel " << i;
        }
    }
}

TEST(ExposureMultipliers, AShutterSpeedOfZeroOrLessTakesTheLowestSpeed) {
    // sameAs is the shutter speed whose result the odd one must reproduce. In mode 2 the speed
    // cancels out, so any valid speed serves, here 300. In mode 1 it does not cancel, so the
    // result must be that of the lower bound.
    const struct {
        int32_t mode;
        float shutterSpeed, sameAs;
    } cases[] = {
        // The exposure value alone sets the exposure, whatever the shutter says.
        {2, 0, 300},
        {2, -50, 300},
        {2, std::nanf(""), 300},
        {1, 0, kMinShutterSpeed},
        {1, -50, kMinShutterSpeed},
    };
    for (const auto& c : cases) {
        // One camera is evaluated twice with only the shutter speed changed, so a difference can
        // come from nothing else.
        CameraExposure cam = physicalCamera(c.mode);
        cam.shutterSpeed = c.sameAs;
        float expected[3];
        computeExposureMultipliers(cam, expected);
        cam.shutterSpeed = c.shutterSpeed;
        float out[3] = {-1, -1, -1};
        computeExposureMultipliers(cam, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(out[i]) && out[i] > 0) << c.mode << " " << c.shutterSpeed;
            // The tolerance leaves room for rounding: in mode 2 the speed passes through log2 and
            // exp2 before it cancels.
            EXPECT_NEAR(out[i], expected[i], 1e-5 * expected[i]) << c.mode << " " << c.shutterSpeed;
        }
    }
}

// An exposure value far below the scene's light, or a sensitivity past the float range, gives
// the largest float rather than infinity (which made black pixels NaN and the picture black),
// with a switched-off component still 0.
TEST(ExposureMultipliers, AnExposurePastTheFloatRangeIsTheLargestFloat) {
    const float largest = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        int32_t mode;
        float exposureValue, iso, whiteBalance[3];
        float expected[3];
    };
    // The rows overflow at different points. At -200 the exposure is near 2^198, finite as a
    // double but past the largest float, about 2^128. At -1e30 the double itself is infinite, and
    // with an infinite ISO value the input already is.
    for (const Case& c :
         {Case{"exposure value -200", 2, -200, 200, {1, 1, 1}, {largest, largest, largest}},
          Case{"exposure value -1e30", 2, -1e30f, 200, {1, 1, 1}, {largest, largest, largest}},
          Case{"infinite ISO",
               1,
               8,
               std::numeric_limits<float>::infinity(),
               {1, 1, 1},
               {largest, largest, largest}},
          Case{"red switched off", 2, -200, 200, {0, 1, 1}, {0, largest, largest}}}) {
        CameraExposure cam = physicalCamera(c.mode);
        cam.exposureValue = c.exposureValue;
        cam.iso = c.iso;
        std::memcpy(cam.whiteBalance, c.whiteBalance, sizeof cam.whiteBalance);
        float out[3] = {-1, -1, -1};
        computeExposureMultipliers(cam, out);
        // Exact equality is right here: the limit is itself a float, so the cast does not round
        // it, and a switched-off channel is a true 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.name << " channel " << i;
    }
}

TEST(ExposureMultipliers, LensRatioAndSceneScale) {
    CameraExposure cam = physicalCamera(1);
    float base[3], scaled[3];
    computeExposureMultipliers(cam, base);
    cam.lensRatio = 3;  // effective f-number 8 x 4/3: (16 / (32/3))^2 = 2.25 times brighter
    cam.exposureScale = 0.5f;
    computeExposureMultipliers(cam, scaled);
    // The lens ratio gives the factor 2.25, and halving the scale doubles the exposure, as the
    // scale divides: 4.5 in all.
    EXPECT_NEAR(scaled[0] / base[0], 2.25 * 2.0, 1e-5);
    // Without a lens ratio or scale the plain f-number and exposure hold, never a division by 0.
    cam.lensRatio = 0;
    cam.exposureScale = 0;
    computeExposureMultipliers(cam, scaled);
    // Without the ratio the f-number falls from the effective 16 back to 8, and (16 / 8)² = 4. The
    // scale of 0 adds no factor.
    EXPECT_NEAR(scaled[0] / base[0], 4.0, 1e-5);
}

TEST(ExposureMultiplier, PowerOfStopsTimesLargestMultiplier) {
    ExposureBlock a;
    initExposureBlock(a);
    // A block fresh from its defaults is neutral: 2^0 times a largest multiplier of 1.
    EXPECT_EQ(exposureMultiplier(a, 0, false), 1.0f);
    a.exposure = 1;
    a.exposureMultiplier[0] = 0.5f;
    a.exposureMultiplier[1] = 3.0f;
    a.exposureMultiplier[2] = 2.0f;
    // The stops add up before the power is taken: 2^(1 + 1) = 4, times the largest multiplier, 3.
    // With auto exposure on, the multiplier is left out and 4 remains.
    EXPECT_FLOAT_EQ(exposureMultiplier(a, 1, false), 12.0f);
    EXPECT_FLOAT_EQ(exposureMultiplier(a, 1, true), 4.0f);
    // Opposite stops cancel: 2^(1 - 1) = 1.
    EXPECT_FLOAT_EQ(exposureMultiplier(a, -1, true), 1.0f);
}

TEST(FogColor, DividedByExposureAndFiniteForAZeroMultiplier) {
    const float color[3] = {0.5f, 1.0f, 2.0f};
    const float multipliers[3] = {0.0f, 2.0f, 0.5f};
    float out[4];
    // One stop doubles the multipliers to divisors 0, 4 and 1. Red takes the zero rule, green is 1
    // / 4 and blue is 2 / 1.
    fogColorOverExposure(color, multipliers, 1.0f, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 2.0f);
    EXPECT_EQ(out[3], 1.0f);
}

// The fog's graphs where the upload put them, with their inputs' slots; a graph not in the
// words, or the textured fog off, gives -1 throughout.
TEST(FogTextures, IndicesAreTheGraphsStartWordsAndTheirInputsSlots) {
    ShadingGraph density(nullptr, nullptr), color(nullptr, nullptr);
    // The start word is set by hand in place of an upload; 40 has to come back as the graph's
    // index.
    density.startWord = 40;
    color.startWord = -1;
    SceneFogTextures slots;
    slots.densityGraph = &density;
    slots.colorGraph = &color;
    slots.density = 3;
    slots.transparency = 7;
    // Set although the colour graph has no start word yet, to show that the slot is held back
    // together with its graph.
    slots.color = 1;
    slots.emissionMult = 5;
    int32_t out[kFogTextureIndexCount];
    fogTextureIndices(slots, true, out);
    // Order of the entries: density graph, density, transparency, colour graph, colour, emission,
    // emission multiplier.
    const int32_t want[kFogTextureIndexCount] = {40, 3, 7, -1, -1, -1, -1};
    for (int i = 0; i < kFogTextureIndexCount; ++i) EXPECT_EQ(out[i], want[i]) << i;
    color.startWord = 12;
    fogTextureIndices(slots, true, out);
    // The emission slot was never assigned, so it stays -1 even though its graph is now present.
    const int32_t both[kFogTextureIndexCount] = {40, 3, 7, 12, 1, -1, 5};
    for (int i = 0; i < kFogTextureIndexCount; ++i) EXPECT_EQ(out[i], both[i]) << i;
    // out still holds the indices of the previous call, so this also checks that they are
    // overwritten.
    fogTextureIndices(slots, false, out);
    for (int i = 0; i < kFogTextureIndexCount; ++i) EXPECT_EQ(out[i], -1) << i;
}

// ---- Denoising

TEST(DenoisePhase, FollowsTheInteraction) {
    struct Step {
        // The three inputs of one call, followed by the phase, previous phase and counter expected
        // after it.
        bool noInteraction, gizmosChanged, navigation;
        int32_t phase, previous, counter;
    };
    // All rows run on one state, so inserting or moving a row changes what the later ones should
    // expect.
    const Step steps[] = {
        {true, true, true, 0, 0, 0},     // offline or idle wins over everything
        {false, true, false, 2, 0, 0},   // gizmos changed
        {false, false, false, 2, 2, 1},  // first quiet frame keeps the phase
        {false, false, false, 1, 2, 2},  // second quiet frame settles
        {false, false, false, 1, 1, 3}, {false, false, true, 2, 1, 0},  // navigation active
        {false, false, false, 2, 2, 1}, {true, false, false, 0, 2, 0},  // interaction ends
        {false, false, false, 0, 0, 1},                                 // a quiet first frame from 0 stays 0
        {false, false, false, 1, 0, 2},
    };
    DenoisePhaseState state;
    int index = 0;
    for (const Step& s : steps) {
        // The call must come before the two checks below it, which read the state it leaves
        // behind.
        EXPECT_EQ(advanceDenoisePhase(state, s.noInteraction, s.gizmosChanged, s.navigation), s.phase)
            << index;
        EXPECT_EQ(state.previousPhase, s.previous) << index;
        EXPECT_EQ(state.interactionCounter, s.counter) << index;
        ++index;
    }
}

TEST(BlendWeight, RampsFromFortyToOneHundredFrames) {
    struct Case {
        float amount;
        int32_t frames;
        float expected;
    };
    // Rows sit on both sides of each limit. Frame 39 is still before the ramp and frame 40 is its
    // start, and both give 0; frame 99 gives 0.5 x 59 / 60, just under the final 0.5 reached at
    // 100 and held afterwards.
    const Case cases[] = {
        {0.0f, 500, 1.0f}, {5e-7f, 0, 1.0f},    {1.0f, 0, 0.0f},
        {1.0f, 500, 0.0f}, {0.5f, 0, 0.0f},     {0.5f, 39, 0.0f},
        {0.5f, 40, 0.0f},  {0.5f, 70, 0.25f},   {0.5f, 99, 0.5f * 59 / 60},
        {0.5f, 100, 0.5f}, {0.5f, 10000, 0.5f}, {0.25f, 100, 0.75f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(rawBlendWeight(c.amount, c.frames), c.expected) << c.amount << " at " << c.frames;
}

TEST(AiDenoiserFlags, ByModeAndStartSample) {
    struct Case {
        int32_t mode, sample, first, expected;
    };
    // Modes 2 and 4 are tried at samples 15 and 16 around a first sample of 16. Modes 0, 1 and 3
    // do not depend on the sample, and the unlisted modes 5 and -1 fall to the default, 4.
    const Case cases[] = {
        {0, 0, 16, 7},  {0, 100, 16, 7}, {1, 0, 16, 0},   {1, 100, 16, 0}, {2, 0, 16, 1},
        {2, 15, 16, 1}, {2, 16, 16, 3},  {2, 500, 16, 3}, {3, 0, 16, 7},   {4, 15, 16, 1},
        {4, 16, 16, 3}, {5, 0, 16, 4},   {-1, 0, 16, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aiDenoiserFlags(c.mode, c.sample, c.first), c.expected)
            << "mode " << c.mode << " sample " << c.sample;
}

TEST(FrameFlags, Formulas) {
    struct Case {
        const char* name;
        FrameFlagInputs in;
        int32_t expected[5];
    };
    // Starts from the struct's defaults, weight 1 and everything else off, and applies one edit. A
    // row therefore names only what differs from the baseline, whose flags are {0, 0, 1, 0, 0}.
    auto with = [](auto edit) {
        FrameFlagInputs in;
        edit(in);
        return in;
    };
    const Case cases[] = {
        {"built-in denoiser, no blend", with([](FrameFlagInputs& i) { i.blendWeight = 0; }), {1, 1, 0, 1, 0}},
        {"built-in, blend ramping", with([](FrameFlagInputs& i) { i.blendWeight = 0.5f; }), {0, 1, 1, 0, 0}},
        {"no denoising", with([](FrameFlagInputs& i) { i.blendWeight = 1; }), {0, 0, 1, 0, 0}},
        {"AI used, blending",
         with([](FrameFlagInputs& i) {
             // 7 contains bit value 2, so the AI result is in use and a weight of 0 no longer
             // raises the first two flags. Only the fourth reacts to the weight.
             i.aiFlags = 7;
             i.blendWeight = 0;
         }),
         {0, 0, 1, 1, 0}},
        {"AI used, no blend",
         with([](FrameFlagInputs& i) {
             // 3 also contains bit value 2, but a weight of 1 leaves nothing to blend, so the
             // flags are those of the baseline.
             i.aiFlags = 3;
             i.blendWeight = 1;
         }),
         {0, 0, 1, 0, 0}},
        {"RTXDI forces 1 and 4",
         with([](FrameFlagInputs& i) {
             // Apart from RTXDI this is the row above. The switch raises the first flag, which in
             // turn clears the third.
             i.aiFlags = 3;
             i.blendWeight = 1;
             i.rtxdiOn = true;
         }),
         {1, 0, 0, 1, 0}},
        {"motion blur", with([](FrameFlagInputs& i) { i.motionBlurOn = true; }), {0, 0, 1, 1, 0}},
        {"offline with elements 0-2",
         with([](FrameFlagInputs& i) {
             i.offline = true;
             // One bit inside the mask 7 is enough, but only offline; the next row sets all three
             // bits online and gets the baseline.
             i.outputFlags = 0x4;
         }),
         {0, 0, 1, 1, 0}},
        {"elements 0-2 online", with([](FrameFlagInputs& i) { i.outputFlags = 0x7; }), {0, 0, 1, 0, 0}},
        {"offline, element 3 only",
         with([](FrameFlagInputs& i) {
             i.offline = true;
             // Bit 3 lies outside the mask, so being offline changes nothing.
             i.outputFlags = 0x8;
         }),
         {0, 0, 1, 0, 0}},
        {"mode 2 before AI start",
         with([](FrameFlagInputs& i) {
             i.denoiserMode = 2;
             i.aiFirstSample = 16;
             // 17 is the last sample still pending, 16 + 1. The third flag is held down although
             // the first is 0.
             i.sampleCount = 17;
         }),
         {0, 0, 0, 0, 0}},
        {"mode 4 past AI start",
         with([](FrameFlagInputs& i) {
             i.denoiserMode = 4;
             i.aiFirstSample = 16;
             // One sample later the wait is over and the third flag returns.
             i.sampleCount = 18;
         }),
         {0, 0, 1, 0, 0}},
        {"camera mode 1", with([](FrameFlagInputs& i) { i.cameraMode = 1; }), {0, 0, 1, 0, 1}},
        {"camera mode 1 with bloom",
         with([](FrameFlagInputs& i) {
             i.cameraMode = 1;
             i.bloomOn = true;
         }),
         {0, 0, 1, 0, 0}},
        {"camera mode 1 blending",
         with([](FrameFlagInputs& i) {
             // Barely below 1, yet it clears the fifth flag, which asks for exactly 1, and raises
             // the second.
             i.cameraMode = 1;
             i.blendWeight = 0.999f;
         }),
         {0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        int32_t out[5] = {-1, -1, -1, -1, -1};
        computeFrameFlags(c.in, out);
        // Messages count the flags from 1, while the array counts from 0.
        for (int k = 0; k < 5; ++k) EXPECT_EQ(out[k], c.expected[k]) << c.name << ", flag " << k + 1;
    }
}

// ---- First-frame mode

TEST(FirstFrameMode, OnlineBySampleCount) {
    FirstFrameState state;
    // Expected mode for samples 0 to 4: online, the first three samples use mode 1.
    const int32_t expected[] = {1, 1, 1, 0, 0};
    for (int32_t sample = 0; sample < 5; ++sample) {
        FirstFrameInputs in;
        in.sampleCount = sample;
        // Offline this would give mode 2 for each of these samples, since version 0 is not newer
        // than the initial 0. Online the sample count alone decides.
        in.sceneChangesApplied = true;
        EXPECT_EQ(firstFrameMode(state, in), expected[sample]) << sample;
    }
    EXPECT_EQ(state.newestVersion, 0);
}

TEST(FirstFrameMode, OfflineSequence) {
    // A call's inputs, then the returned mode and the state expected after it.
    struct Step {
        const char* name;
        int32_t sample;
        bool firstSample, restart, changes;
        int32_t version;
        int32_t mode;
        bool continuing;
        int32_t newest;
    };
    // The newest version carries from row to row. Version 3 is new, so sample 5 is judged by its
    // count and gives 0. Version 4 is new once, and its repeat gives 2. The older version 2 also
    // gives 2 and leaves the newest at 4. The last row shows that continuing, true after the row
    // before, is worked out afresh.
    const Step steps[] = {
        {"fresh start", 0, false, false, false, 0, 1, false, 0},
        {"first sample", 1, false, false, false, 0, 2, true, 0},
        {"continuing", 5, false, false, false, 0, 2, true, 0},
        {"restart pending", 5, false, true, false, 0, 0, false, 0},
        {"first sample shown", 1, true, false, false, 0, 2, false, 0},
        {"new version continues below", 5, false, false, true, 3, 0, false, 3},
        {"new version at sample 0", 0, false, false, true, 4, 1, false, 4},
        {"same version again", 0, false, false, true, 4, 2, true, 4},
        {"older version", 7, true, false, true, 2, 2, true, 4},
        {"no changes, sample 0", 0, false, false, false, 0, 1, false, 4},
    };
    FirstFrameState state;
    for (const Step& s : steps) {
        FirstFrameInputs in;
        in.offline = true;
        in.sampleCount = s.sample;
        in.firstSampleShown = s.firstSample;
        in.restartPending = s.restart;
        in.sceneChangesApplied = s.changes;
        in.sceneVersion = s.version;
        EXPECT_EQ(firstFrameMode(state, in), s.mode) << s.name;
        EXPECT_EQ(state.offlineContinuing, s.continuing) << s.name;
        EXPECT_EQ(state.newestVersion, s.newest) << s.name;
    }
}

// ---- Accumulation

TEST(SampleRate, MeasuredAfterHalfASecond) {
    // restart is the expected return value; rate and previous are the expected outputs after the
    // call.
    struct Step {
        int64_t elapsedMs;
        int32_t counter;
        bool restart;
        double rate;
        int32_t previous;
    };
    // The limit is strict, so 500 ms measures nothing and leaves both outputs as they were. In the
    // last row the counter has not moved since the row before, and this too counts as one frame: 1
    // / 0.501.
    const Step steps[] = {
        {500, 10, false, 0, 0},    // not more than half a second
        {1000, 10, true, 10, 10},  // 10 frames in 1 s
        {2000, 30, true, 10, 30},  // 20 frames in 2 s
        {800, 5, true, 1.25, 5},   // counter went back (reset): counted as one frame
        {501, 5, true, 1 / 0.501, 5},
    };
    // Both variables live outside the loop because each measurement starts from the counter stored
    // by the one before it.
    int32_t previous = 0;
    double rate = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(updateSampleRate(previous, rate, s.elapsedMs, s.counter), s.restart) << s.elapsedMs;
        EXPECT_DOUBLE_EQ(rate, s.rate) << s.elapsedMs;
        EXPECT_EQ(previous, s.previous) << s.elapsedMs;
    }
}

TEST(StableFrameCounter, StableOnceAboveTheAllocatorCount) {
    int32_t counter = 0;
    EXPECT_FALSE(advanceStableFrameCounter(counter, false, 2));
    EXPECT_FALSE(advanceStableFrameCounter(counter, false, 2));
    // The third call brings the count to 3, the first value above 2. The result stays true on
    // later calls until a reset.
    EXPECT_TRUE(advanceStableFrameCounter(counter, false, 2));
    EXPECT_TRUE(advanceStableFrameCounter(counter, false, 2));
    // The frame that resets is not counted itself: the counter is left at 0 and the next call
    // makes it 1.
    EXPECT_FALSE(advanceStableFrameCounter(counter, true, 2));
    EXPECT_EQ(counter, 0);
    EXPECT_FALSE(advanceStableFrameCounter(counter, false, 2));
    EXPECT_EQ(counter, 1);
}

// ---- Compute passes and dispatches

TEST(ComputeJobs, FirstJobSelection) {
    ComputePassInputs in;
    // With default inputs the sample count is 0, so the feedback clear is on along with the pass
    // that does not depend on the inputs.
    ComputePassFlags f = firstComputeJob(in);
    EXPECT_TRUE(f.singleGroupPass);
    EXPECT_TRUE(f.textureFeedbackClear);
    EXPECT_FALSE(f.lightCacheReset || f.textureFeedbackCopy || f.adaptiveSampling || f.lightCacheUpdate ||
                 f.nextAllocator || f.localLightSampling || f.regirBuild);

    // Sample 3 is past the clear at sample 0 but below the adaptive minimum, so one set of inputs
    // can show both passes off while the others are on.
    in.sampleCount = 3;
    in.pathSpaceFiltering = true;
    in.accumulationResetRequest = true;
    in.noiseThreshold = 0.01f;
    in.rtxdiOn = true;
    in.localLightImportanceSampling = true;
    in.regirOn = true;
    f = firstComputeJob(in);
    EXPECT_TRUE(f.lightCacheReset && f.localLightSampling && f.regirBuild);
    EXPECT_FALSE(f.textureFeedbackClear);
    // The adaptive pass waits for the samples a pixel needs before it may stop.
    EXPECT_FALSE(f.adaptiveSampling) << "3 samples";
    // Samples 15 and 16 pin the adaptive minimum at 16 and show that the minimum itself is
    // included.
    in.sampleCount = 15;
    EXPECT_FALSE(firstComputeJob(in).adaptiveSampling) << "15 samples";
    in.sampleCount = 16;
    EXPECT_TRUE(firstComputeJob(in).adaptiveSampling) << "16 samples";
    in.sampleCount = 3;

    // Path space filtering, local light sampling and ReGIR stay requested. Their passes still drop
    // out, because the first also needs the reset request and the other two need RTXDI.
    in.accumulationResetRequest = false;
    in.rtxdiOn = false;
    f = firstComputeJob(in);
    EXPECT_FALSE(f.lightCacheReset || f.localLightSampling || f.regirBuild);
}

TEST(ComputeJobs, SecondJobSelection) {
    struct Case {
        bool atLimit, pathSpaceFiltering;
        int32_t sampleCount;
        bool copy, update;
    };
    // The copy needs sample 1, while the light-cache update follows its switch at sample 2 as
    // well. At the limit both are off whatever else is set.
    const Case cases[] = {
        {false, false, 1, true, false}, {false, true, 1, true, true},   {false, true, 2, false, true},
        {true, true, 1, false, false},  {true, false, 5, false, false},
    };
    for (const Case& c : cases) {
        ComputePassInputs in;
        in.atSampleLimit = c.atLimit;
        in.pathSpaceFiltering = c.pathSpaceFiltering;
        in.sampleCount = c.sampleCount;
        // These inputs matter to the first job only. They are switched on to show that the second
        // job does not react to them.
        in.noiseThreshold = 1;
        in.rtxdiOn = in.regirOn = in.localLightImportanceSampling = true;
        in.accumulationResetRequest = true;
        const ComputePassFlags f = secondComputeJob(in);
        EXPECT_EQ(f.textureFeedbackCopy, c.copy);
        EXPECT_EQ(f.lightCacheUpdate, c.update);
        EXPECT_TRUE(f.nextAllocator);
        EXPECT_FALSE(f.lightCacheReset || f.singleGroupPass || f.textureFeedbackClear || f.adaptiveSampling ||
                     f.localLightSampling || f.regirBuild);
    }
}

TEST(ComputeJobs, RegirBuildGroups) {
    const int32_t dims[4] = {4, 4, 4, 2};
    // 4 x 4 x 4 x 2 = 128, exactly two groups of 64. The zero cell counts have no effect in mode
    // 1.
    EXPECT_EQ(regirBuildGroups(1, dims, 0, 0), 2u);
    const int32_t odd[4] = {5, 5, 5, 1};
    EXPECT_EQ(regirBuildGroups(1, odd, 0, 0), 2u);  // 125 / 64 rounded up
    // 1000 x 8 = 8000 fills 125 groups exactly; one more cell gives 8008 and needs a 126th.
    EXPECT_EQ(regirBuildGroups(2, dims, 1000, 8), 125u);
    EXPECT_EQ(regirBuildGroups(2, dims, 1001, 8), 126u);
    // Modes other than 1 and 2 build nothing, even with usable dimensions and counts.
    EXPECT_EQ(regirBuildGroups(0, dims, 1000, 8), 0u);
    EXPECT_EQ(regirBuildGroups(3, dims, 1000, 8), 0u);
}

TEST(ComputeJobs, LightCacheDispatchSizes) {
    // Sizes that divide evenly: 518400 / 64 = 8100, 1920 / 8 = 240 and 1080 / 8 = 135.
    DispatchSizes d = lightCacheDispatchSizes(0.25f, 1920, 1080);
    EXPECT_EQ(d.lightCacheGroups, 8100u);  // 518400 cells
    EXPECT_EQ(d.groupsX, 240u);
    EXPECT_EQ(d.groupsY, 135u);
    // Sizes that do not divide evenly, so each result is rounded up: 641 / 8 = 80.1 becomes 81 and
    // 479 / 8 = 59.9 becomes 60.
    d = lightCacheDispatchSizes(0.1f, 641, 479);
    EXPECT_EQ(d.lightCacheGroups, 480u);  // floor(30703.9) / 64 rounded up
    EXPECT_EQ(d.groupsX, 81u);
    EXPECT_EQ(d.groupsY, 60u);
    // A factor of 0 leaves no light-cache cells, yet the 8 x 8 picture still needs its one group.
    d = lightCacheDispatchSizes(0, 8, 8);
    EXPECT_EQ(d.lightCacheGroups, 0u);
    EXPECT_EQ(d.groupsX, 1u);
}

TEST(PathTracingDispatches, ByDebugModeAndLimit) {
    struct Expected {
        int32_t kind, width, height, sampleIndex;
        bool prepare;
    };
    struct Case {
        const char* name;
        int32_t debugMode;
        bool grid, envSamples, atLimit;
        std::vector<Expected> dispatches;
    };
    // The number of expected dispatches in a row is also the expected return value. The row with
    // AA samples has the limit set, which shows that a debug mode goes ahead of it. Sample index 6
    // appears only for normal dispatches; the other kinds keep 0.
    const Case cases[] = {
        {"normal frame", 0, false, false, false, {{kDispatchNormal, 320, 200, 6, false}}},
        {"sample limit", 0, false, false, true, {{kDispatchSampleLimit, 320, 200, 0, false}}},
        {"debug paths, pixel grid",
         1,
         true,
         false,
         false,
         {{kDispatchDebugPaths, 320, 200, 0, true}, {kDispatchDebugPathSamples, 10, 10, 0, false}}},
        {"debug paths, AA samples",
         1,
         false,
         false,
         true,
         {{kDispatchDebugPaths, 320, 200, 0, true}, {kDispatchDebugPathSamples, 25, 1, 0, false}}},
        {"debug env with samples",
         2,
         false,
         true,
         false,
         {{kDispatchDebugEnv, 320, 200, 0, true}, {kDispatchDebugEnvSamples, 128, 1, 0, false}}},
        {"debug env without samples", 2, false, false, false, {{kDispatchDebugEnv, 320, 200, 0, true}}},
        {"unknown debug mode renders", 3, false, false, false, {{kDispatchNormal, 320, 200, 6, false}}},
    };
    for (const Case& c : cases) {
        DispatchInputs in;
        in.debugMode = c.debugMode;
        in.pixelGridOn = c.grid;
        // The grid size, AA count and environment count differ from each other, so a dispatch that
        // took its width from the wrong one would fail.
        in.gridSize = 10;
        in.aaSamples = 25;
        in.envDrawSamples = c.envSamples;
        in.envNumSamples = 128;
        in.atSampleLimit = c.atLimit;
        in.width = 320;
        in.height = 200;
        in.sampleCount = 6;
        PlannedDispatch out[2];
        const int32_t n = planPathTracingDispatches(in, out);
        // This has to be an assertion that ends the test: with a wrong count the loop below could
        // index past the end of the expected vector.
        ASSERT_EQ(n, static_cast<int32_t>(c.dispatches.size())) << c.name;
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(out[k].kind, c.dispatches[k].kind) << c.name << " #" << k;
            EXPECT_EQ(out[k].width, c.dispatches[k].width) << c.name << " #" << k;
            EXPECT_EQ(out[k].height, c.dispatches[k].height) << c.name << " #" << k;
            EXPECT_EQ(out[k].sampleIndex, c.dispatches[k].sampleIndex) << c.name << " #" << k;
            EXPECT_EQ(out[k].prepareDebug, c.dispatches[k].prepare) << c.name << " #" << k;
        }
    }
}

// ---- Fix-ups

TEST(FrameFixUps, BoundsAndMultiDeviceSwitches) {
    // The caught text ends with a newline that the string passed to logWarning does not contain.
    const std::string lcWarning =
        "Warning: Disabled path space filtering because it produces artifacts in multi-GPU setups.\n";
    const std::string rtxdiWarning =
        "Warning: Disabled RTXDI resampling because it's not supported on multi-GPU setups.\n";
    // The values before the call, then the same five after it in the same order, then the warnings
    // in the order they are logged.
    struct Case {
        const char* name;
        int32_t listDevices, hubDevices;
        int32_t strategy, bounces, lc, resampling, regir;
        int32_t outStrategy, outBounces, outLc, outResampling, outRegir;
        std::vector<std::string> warnings;
    };
    // The limits are tested by value: 15 bounces stay while 16 and 100 become 15, and strategy 1
    // changes while 0, 2 and 3 stay. On two devices a warning appears only if something was on, so
    // the row with nothing to switch expects none although ReGIR is still turned off.
    const Case cases[] = {
        {"one device keeps all", 1, 1, 0, 15, 1, 2, 1, 0, 15, 1, 2, 1, {}},
        {"strategy 1 and bounces", 1, 1, 1, 16, 0, 1, 1, 2, 15, 0, 1, 1, {}},
        {"strategy 3 stays", 1, 1, 3, 100, 0, 1, 1, 3, 15, 0, 1, 1, {}},
        {"two devices", 2, 2, 2, 5, 1, 1, 1, 2, 5, 0, 0, 0, {lcWarning, rtxdiWarning}},
        {"two devices, nothing to switch", 2, 2, 2, 5, 0, 0, 1, 2, 5, 0, 0, 0, {}},
        {"ReGIR needs resampling", 1, 1, 2, 5, 0, 0, 1, 2, 5, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        FrameConstants frame;
        initFrameConstants(frame);
        // Value-initialised, so the fields this test does not set are zero.
        ResamplingParams resampling{};
        frame.lightRectSamplingStrategy = c.strategy;
        frame.numTotalBounces = c.bounces;
        frame.lcEnabled = c.lc;
        resampling.resamplingMode = c.resampling;
        resampling.regirOn = c.regir;
        // Created before the call so that the warnings logged during it are collected.
        WarningCatcher catcher;
        fixUpFrameParameters(frame, resampling, FixUpInputs{c.listDevices, c.hubDevices});
        EXPECT_EQ(frame.lightRectSamplingStrategy, c.outStrategy) << c.name;
        EXPECT_EQ(frame.numTotalBounces, c.outBounces) << c.name;
        EXPECT_EQ(frame.lcEnabled, c.outLc) << c.name;
        EXPECT_EQ(resampling.resamplingMode, c.outResampling) << c.name;
        EXPECT_EQ(resampling.regirOn, c.outRegir) << c.name;
        EXPECT_EQ(catcher.warnings, c.warnings) << c.name;
        // Applied again, nothing is left to switch off: each warning is logged once.
        WarningCatcher again;
        fixUpFrameParameters(frame, resampling, FixUpInputs{c.listDevices, c.hubDevices});
        EXPECT_TRUE(again.warnings.empty()) << c.name;
    }
}

}  // namespace
}  // namespace nebx
