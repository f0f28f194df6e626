/*
 * Checks the sampling functions from the inside out. Texel decoding, index wrapping and the clip
 * rectangle are called directly with tables of inputs and expected results, and need no texture.
 * The fixture's tests then run sampleLevel and sampleNearest on small textures built in memory,
 * with sizes chosen so that each expected blend can be worked out by hand. The last test writes a
 * PNG with an external tool and compares its corners with the pixels that tool reports, which ties
 * the row order to a real file.
 */
#include "sources/Tintwork/maps/texture_sampling.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "platform/verrin_image/testdata/image_files_test.h"
#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/VerrinLib/lib.h"

namespace texture_sampling_test {

using namespace Verrin;
using kestrix::testing::rawTestImage;
using PF = Image::PixelFormat;
using W = UvMapper::WrapMode;
using tintwork::testing::expectColor;
using tintwork::testing::memorySource;

// Only the tests that build an ImageTexture derive from this; the plain TEST suites carry other
// names, since GoogleTest does not allow both kinds in one suite.
class TextureSamplingTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the library is started and the decoders are
    // registered before texture() makes an image.
    static void SetUpTestSuite() {
        Lib::startup();
        kestrix::testing::registerTestImageDecoders();
    }
    // T has to be the component type of the format, such as uint8_t for Rgba8 or float for
    // MonoFloat, and pixels holds width * height * channels of them, top row first.
    template <class T>
    static SharedPtr<ImageTexture> texture(int32_t width, int32_t height, PF format,
                                           const std::vector<T>& pixels) {
        return makeSharedPtr<ImageTexture>(
            memorySource(rawTestImage(width, height, format, pixels), kestrix::testing::rawTestImageType()));
    }
    static TextureSamplerInputs inputs(const ImageTexture& t, int32_t interpolation, W wrap = W::Repeat) {
        TextureSamplerInputs in;
        // Only the address is kept, so the texture must outlive the returned record.
        in.texture = &t;
        in.wrapU = in.wrapV = wrap;
        in.interpolation = interpolation;
        return in;
    }
};

TEST(TextureSamplingDecode, EveryFormatDecodesWithItsGammaRule) {
    // Despite the name this is 128 / 255, about 0.502, the stored value of a byte of 128.
    const float third = 128 * 0.003921569f;
    const struct {
        const char* name;
        PF format;
        std::vector<uint8_t> bytes;
        float gamma;
        RgbAlpha expected;
    } cases[] = {
        {"rgb8 through the table", PF::Rgb8, {128, 0, 255}, 2.2f, {0.21952f, 0, 1, 1}},
        {"rgb8 as stored", PF::Rgb8, {128, 0, 255}, 1.0f, {third, 0, 1, 1}},
        {"rgba8: alpha never converted",
         PF::Rgba8,
         {128, 128, 128, 128},
         2.2f,
         {0.21952f, 0.21952f, 0.21952f, third}},
        {"rgba8 through the power", PF::Rgba8, {128, 0, 0, 128}, 2.0f, {third * third, 0, 0, third}},
        {"grey 8: alpha is the grey", PF::Mono8, {128}, 1.0f, {third, third, third, third}},
        {"grey alpha 8", PF::MonoAlpha8, {255, 51}, 2.2f, {1, 1, 1, 0.2f}},
        {"shared exponent 0", PF::Rgbe, {200, 100, 50, 0}, 1.0f, {0, 0, 0, 1}},
        {"shared exponent 129",
         PF::Rgbe,
         {128, 128, 128, 129},
         1.0f,
         {1.00390625f, 1.00390625f, 1.00390625f, 1}},
        {"grey exponent", PF::MonoExp, {128, 129}, 1.0f, {1.00390625f, 1.00390625f, 1.00390625f, 1}},
        {"rgb16", PF::Rgb16, {0xff, 0xff, 0, 0, 0, 0x80}, 1.0f, {1, 0, 32768 * 1.5259022e-05f, 1}},
        {"grey 16: alpha is the grey", PF::Mono16, {0xff, 0xff}, 1.0f, {1, 1, 1, 1}},
        {"grey alpha 16", PF::MonoAlpha16, {0, 0, 0xff, 0xff}, 1.0f, {0, 0, 0, 1}},
        {"rgba16", PF::Rgba16, {0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0}, 1.0f, {1, 0, 1, 0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The pixel gamma and its reciprocal are both 1, so the row's gamma is the exponent
        // itself. The 16-bit rows are written low byte first: {0, 0x80} reads as 32768 on a
        // little-endian machine.
        const RgbAlpha c = decodeTexel(row.format, reinterpret_cast<const std::byte*>(row.bytes.data()),
                                       row.gamma, 1.0f, 1.0f);
        // The tolerance leaves room for powApprox, which the row with gamma 2 goes through; the
        // rows with gamma 2.2 use the table.
        expectColor(c, row.expected.x, row.expected.y, row.expected.z, row.expected.w, 2e-4f);
    }
}

TEST(TextureSamplingDecode, FloatsKeepTheirSignGreyFloatIsOpaqueAndNoFormatIsNan) {
    const float rgba[4] = {-0.5f, 0.25f, 2.0f, 0.5f};
    const RgbAlpha c = decodeTexel(PF::RgbaFloat, reinterpret_cast<const std::byte*>(rgba), 2.0f, 1.0f, 1.0f);
    // Exponent 2 squares the magnitudes and keeps the signs, so -0.5 gives -0.25 and 2 gives 4,
    // above 1 and unclamped. Alpha stays 0.5.
    expectColor(c, -0.25f, 0.0625f, 4.0f, 0.5f, 2e-3f);
    const float grey[2] = {0.5f, 0.25f};
    // The second float is there for the grey-alpha call below; MonoFloat must ignore it and answer
    // an alpha of 1.
    expectColor(decodeTexel(PF::MonoFloat, reinterpret_cast<const std::byte*>(grey), 1.0f, 1.0f, 1.0f), 0.5f,
                0.5f, 0.5f, 1.0f);
    expectColor(decodeTexel(PF::MonoAlphaFloat, reinterpret_cast<const std::byte*>(grey), 1.0f, 1.0f, 1.0f),
                0.5f, 0.5f, 0.5f, 0.25f);
    // A null texel is allowed for this format alone, because decodeTexel returns before it reads
    // any byte.
    EXPECT_TRUE(std::isnan(decodeTexel(PF::None, nullptr, 1.0f, 1.0f, 1.0f).w));
    try {
        // 15 matches no case of the switch, so the call has to end in the stop exception.
        decodeTexel(PF(15), reinterpret_cast<const std::byte*>(grey), 1.0f, 1.0f, 1.0f);
        ADD_FAILURE() << "no stop";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ sources/VerrinLibImage/Image(389)");
    }
    EXPECT_EQ(gammaTableEntry(0), 0.0f);
    // Exact equality holds because the entry is parsed from the same six digits as the literal.
    EXPECT_EQ(gammaTableEntry(128), 0.21952f);
    EXPECT_EQ(gammaTableEntry(255), 1.0f);
    EXPECT_EQ(gammaTableEntry(1), 5.07705e-06f);
}

TEST(TextureSamplingWrap, TexelIndicesFoldInsideTheirExtent) {
    const struct {
        int64_t i, n;
        W mode;
        int64_t expected;
    } cases[] = {
        {-1, 4, W::Mirror, 1},        {4, 4, W::Mirror, 3},        {5, 4, W::Mirror, 2},
        {8, 4, W::Mirror, 0},         {-1, 4, W::Repeat, 3},       {9, 4, W::Repeat, 1},
        {-5, 4, W::Clamp, 0},         {9, 4, W::NoTiling, 3},      {2, 4, W(9), 0},
        {INT64_MIN, 3, W::Mirror, 1}, {INT64_MIN, 3, W::Clamp, 0},
    };
    // Mirror folds INT64_MIN as INT64_MAX, whose remainder by 3 is 1. W(9) is no wrap mode and
    // takes the default branch.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.i);
        EXPECT_EQ(wrapTexelIndex(row.i, row.n, row.mode), row.expected);
    }
    // Only the range is checked here: whatever the extreme index, the result must be usable as an
    // offset into 7 texels.
    for (int64_t i : {INT64_MIN, INT64_MIN + 1, int64_t(INT_MIN), int64_t(INT_MAX), INT64_MAX})
        for (W mode : {W::Repeat, W::Mirror}) {
            const int64_t r = wrapTexelIndex(i, 7, mode);
            EXPECT_TRUE(r >= 0 && r < 7) << i;
        }
}

TEST(TextureSamplingClip, TheRectangleStaysInsideTheLevel) {
    const struct {
        const char* name;
        Vector2 lowerLeft, upperRight;
        TexelRectangle expected;
    } cases[] = {
        {"right half", {0.5f, 0}, {1, 1}, {1, 0, 1, 2}},
        {"whole", {0, 0}, {1, 1}, {0, 0, 3, 2}},
        {"below 0 starts at 0", {-0.5f, -1}, {0.5f, 0.5f}, {0, 0, 3, 2}},
        {"NaN starts at 0", {std::nanf(""), 0}, {1, 1}, {0, 0, 1, 2}},
        {"past the end", {2, 2}, {3, 3}, {2, 1, 1, 1}},
        {"empty keeps one texel", {0.5f, 0.5f}, {0.5f, 0.5f}, {1, 1, 1, 1}},
    };
    // On 3 by 2 texels, the right half starts at 1.5, cut to 1, and its width of 1.5 is cut to 1
    // as well. With a NaN corner both conversions fall below the range, giving origin 0 and the
    // minimum width of 1, while the height is still the full 2.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TextureSamplerInputs in;
        in.transformEnabled = true;
        in.lowerLeft = row.lowerLeft;
        in.upperRight = row.upperRight;
        const TexelRectangle r = clipRectangle(in, Pixel{3, 2});
        EXPECT_EQ(r.x0, row.expected.x0);
        EXPECT_EQ(r.y0, row.expected.y0);
        EXPECT_EQ(r.width, row.expected.width);
        EXPECT_EQ(r.height, row.expected.height);
    }
    TextureSamplerInputs placement;
    placement.transformEnabled = true;
    placement.transformMode = 1;
    placement.lowerLeft = Vector2{0.5f, 0.5f};
    // Placement leaves the whole level in use; under clip mode the same corners would give a width
    // of 1.
    EXPECT_EQ(clipRectangle(placement, Pixel{3, 2}).width, 3);
}

TEST_F(TextureSamplingTest, AOneTexelLevelAnswersItsTexelEverywhere) {
    const auto t = texture(1, 1, PF::Rgba8, std::vector<uint8_t>{255, 0, 51, 255});
    // With an extent of 1 every index folds to texel 0, so each filter can only blend the texel
    // with itself. The values also show that the weights add up to 1, even far outside [0, 1].
    for (int32_t mode : {0, 1, 2})
        for (W wrap : {W::NoTiling, W::Repeat, W::Mirror, W::Clamp})
            for (float u : {0.0f, 0.3f, 1.0f, -7.5f, 1e9f})
                expectColor(sampleLevel(inputs(*t, mode, wrap), u, 0.7f, 0), 1, 0, 0.2f, 1, 1e-6f);
}

TEST_F(TextureSamplingTest, BilinearAtTheEdgeBlendsAcrossUnderRepeatAndHoldsUnderClamp) {
    const auto t = texture(4, 1, PF::MonoFloat, std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f});
    // u = 0 gives x = -0.5, which lies half way between columns -1 and 0. Repeat folds -1 to the
    // last texel and blends 1 and 0 to 0.5; the clamping modes fold it to texel 0 and stay at 0.
    EXPECT_NEAR(sampleLevel(inputs(*t, 0, W::Repeat), 0.0f, 0.5f, 0).x, 0.5f, 1e-6f);
    EXPECT_NEAR(sampleLevel(inputs(*t, 0, W::Clamp), 0.0f, 0.5f, 0).x, 0.0f, 1e-6f);
    EXPECT_NEAR(sampleLevel(inputs(*t, 0, W::NoTiling), 0.0f, 0.5f, 0).x, 0.0f, 1e-6f);
    // Texel centres answer their texel; half way between blends evenly.
    EXPECT_NEAR(sampleLevel(inputs(*t, 0), 0.375f, 0.5f, 0).x, 0.25f, 1e-6f);
    // Here x = 1.5, so texels 1 and 2 share evenly: (0.25 + 0.5) / 2 = 0.375.
    EXPECT_NEAR(sampleLevel(inputs(*t, 0), 0.5f, 0.5f, 0).x, 0.375f, 1e-6f);
    // Nearest takes the texel the position lies in.
    EXPECT_EQ(sampleLevel(inputs(*t, 2), 0.74f, 0.5f, 0).x, 0.5f);
    // The record asks for bicubic, which sampleNearest has to override: 0.76 * 4 = 3.04 lies in
    // texel 3.
    EXPECT_EQ(sampleNearest(inputs(*t, 1), 0.76f, 0.5f, 0).x, 1.0f);
}

TEST_F(TextureSamplingTest, BicubicOfAConstantIsTheConstantAndSmoothsASpike) {
    const auto flat = texture(3, 3, PF::MonoFloat, std::vector<float>(9, 0.375f));
    // Any position must give the constant back, whatever the fraction does to the sixteen weights.
    for (float u : {0.0f, 0.1f, 0.5f, 0.93f})
        EXPECT_NEAR(sampleLevel(inputs(*flat, 1), u, 0.6f, 0).x, 0.375f, 1e-6f);
    // u = v = 0.5 over 3 texels gives position 1 with fraction 0, so the bright texel lies at
    // distance 0 in both directions.
    const auto spike = texture(3, 3, PF::MonoFloat, std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0});
    // At a texel centre the spline weighs the texel 4/9 (2/3 each way).
    EXPECT_NEAR(sampleLevel(inputs(*spike, 1, W::Clamp), 0.5f, 0.5f, 0).x, 4.0f / 9, 1e-6f);
}

TEST_F(TextureSamplingTest, ClippedLookupsReadOnlyTheRectangle) {
    const auto t = texture(3, 1, PF::MonoFloat, std::vector<float>{0.1f, 0.2f, 0.3f});
    TextureSamplerInputs in = inputs(*t, 2);
    in.transformEnabled = true;
    // The upper-right corner stays at (1, 1), so the rectangle is texel 1 alone and each u has to
    // answer 0.2.
    in.lowerLeft = Vector2{0.5f, 0};
    for (float u : {0.0f, 0.5f, 0.99f}) EXPECT_EQ(sampleLevel(in, u, 0.5f, 0).x, 0.2f);
    // A rectangle left of the picture starts at its first texel instead of before it.
    in.lowerLeft = Vector2{-2, -2};
    // The origin is held at 0 and the width of 0.5 * 3 = 1.5 is cut to one texel.
    in.upperRight = Vector2{-1.5f, -1};
    for (float u : {0.0f, 0.5f, 0.99f}) EXPECT_EQ(sampleLevel(in, u, 0.5f, 0).x, 0.1f);
}

// A picture of our own through the real decoder: row 0 of level 0 is the picture's top row, so
// v = 0 samples the top corners.
TEST_F(TextureSamplingTest, APngsCornersLandWhereItsRowsSay) {
    using namespace kestrix::testing;
    const std::string path = scratchPath("texture_sampling_corners.png");
    // Needs the oiiotool program on the machine that runs the tests.
    runPeer("oiiotool " + patternArgs(4, 4, 4) + " -d uint8 -o " + path);
    const ImageTexture t(memorySource(fileBytes(path), Io::ContentType(String(u"image/png"))));
    ASSERT_TRUE(t.isLoaded());
    // As stored: the peer's numbers over 255.
    TextureSamplerInputs in = inputs(t, 2);
    in.gamma = 1.0f;
    const PeerPixels peer = peerPixels(path);
    // An assertion instead of an expectation, because the loop below indexes the values directly.
    ASSERT_EQ(peer.values.size(), 4u * 4 * 4);
    const struct {
        float u, v;
        int x, y;
    } corners[] = {{0.01f, 0.01f, 0, 0}, {0.99f, 0.01f, 3, 0}, {0.01f, 0.99f, 0, 3}, {0.99f, 0.99f, 3, 3}};
    // 0.01 * 4 lies in texel 0 and 0.99 * 4 = 3.96 in texel 3, so each pair names one corner of
    // the 4 by 4 picture.
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.x * 10 + corner.y);
        const double* p = &peer.values[size_t((corner.y * 4 + corner.x) * 4)];
        expectColor(sampleLevel(in, corner.u, corner.v, 0), float(p[0] / 255), float(p[1] / 255),
                    float(p[2] / 255), float(p[3] / 255), 1e-6f);
    }
    // The corners differ, so a flipped or mirrored picture would fail above.
    EXPECT_NE(peer.values[0], peer.values[(3 * 4) * 4]);
}

}  // namespace texture_sampling_test
