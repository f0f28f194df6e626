/*
 * Checks text drawing through FontRenderer by its results: extents, colours, empty and odd input,
 * clipping, tiling and agreement between pixel types. Several tests render one block with
 * renderBitmap and take it as the measure for another call, so the tests with fixed numbers and
 * the golden images anchor the rest. White text mixed plainly on black gives the glyph coverage as
 * a float, and the expected values of the mixing and clipping tests are computed from that. The
 * golden test at the end reads stored PGM files, and first rewrites them when an environment
 * variable is set.
 */
#include "sources/VerrinLib/platform/font_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace Verrin {
namespace {

using kestrix::testing::messageOf;
using Setting = FontRendererSetting;

// Converting the first flag makes the operator work on the settings type rather than on two bare
// enumerators.
constexpr FontRendererSettings kPlainTop = FontRendererSettings(Setting::PlainMixing) | Setting::TopRowFirst;

// Copying the bytes is the defined way to see a float's bits; reading it through an integer
// pointer is not. Unlike ==, a comparison of bits also tells 0.0 from -0.0 and takes no rounding
// difference as equal.
uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// White text; a black background of opacity 0 unless given.
FontRenderer whiteText(int32_t size = 12, FontWeight weight = FontWeight::Regular) {
    return FontRenderer(size, weight, Rgb{1, 1, 1, 1});
}

// The sizes must be compared first: memcmp reads a.count() pixels from both bitmaps and would run
// past the end of a smaller b. Two bitmaps of equal count but different shape, such as 2 by 6 and
// 3 by 4, are unequal as well.
template <class T>
bool samePixels(const BitmapImpl<T>& a, const BitmapImpl<T>& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    return std::memcmp(a.data(), b.data(), sizeof(T) * size_t(a.count())) == 0;
}

TEST(FontRenderer, TheEmbeddedFontsAreOpenSans111) {
    // The address of a function inside the library selects the module whose resources are
    // searched, so the fonts need not be part of the test program itself.
    const WinApi::ModuleHandle library =
        WinApi::getModuleHandle(reinterpret_cast<const void*>(&LineFontRenderer::getFont));
    const struct {
        const char16_t* name;
        int64_t size;
    } fonts[] = {
        {u"OpenSans-Regular.ttf", 217360}, {u"OpenSans-Light.ttf", 222412}, {u"OpenSans-Bold.ttf", 224592}};
    // The exact byte sizes pin the font files: an exchanged file fails here with a plain number,
    // before the golden images differ for a reason that is harder to see.
    for (const auto& font : fonts) {
        Optional<ArrayView<const uint8_t>> data = WinApi::getFileResourceData(library, String(font.name));
        ASSERT_TRUE(data.hasValue());
        EXPECT_EQ(data.value().size(), font.size);
    }
    // Wider strokes, wider text.
    FontRenderer light = whiteText(12, FontWeight::Light);
    FontRenderer bold = whiteText(12, FontWeight::Bold);
    EXPECT_LT(light.getTextExtent(String(u"Kestrix")).x, bold.getTextExtent(String(u"Kestrix")).x);
    EXPECT_EQ(bold.getFontWeight(), FontWeight::Bold);
    EXPECT_EQ(bold.getPointSize(), 12);
}

// FreeType's own text; the face and size loaded before stay in use.
TEST(FontRenderer, AWeightWithoutAFontThrowsFreeTypesText) {
    // None of these numbers names an embedded font. The constructor has to throw, so no renderer
    // without a face ever reaches a caller.
    for (int weight : {-1, 3, 100})
        EXPECT_EQ(messageOf([&] { FontRenderer(10, FontWeight(weight)); }), u"invalid argument") << weight;
    FontRenderer renderer = whiteText(14, FontWeight::Bold);
    const Pixel before = renderer.getTextExtent(String(u"Weight"));
    // A refused weight may change nothing. The same extent in both directions, together with the
    // old weight and size, shows that the bold face at 14 points is still the one in use.
    EXPECT_EQ(messageOf([&] { renderer.setFontWeight(FontWeight(3)); }), u"invalid argument");
    EXPECT_EQ(renderer.getFontWeight(), FontWeight::Bold);
    EXPECT_EQ(renderer.getPointSize(), 14);
    EXPECT_EQ(renderer.getTextExtent(String(u"Weight")).x, before.x);
    EXPECT_EQ(renderer.getTextExtent(String(u"Weight")).y, before.y);
}

TEST(FontRenderer, SizesAndColoursAreKept) {
    // The fourth components 7 and 9 are not kept: the text colour reads back with w = 1, and a
    // background colour given without an opacity counts as opaque. The component 2 stays as it is,
    // so colours above 1 are not clamped on the way in.
    FontRenderer renderer(10, FontWeight::Regular, Rgb{0.5f, 0.25f, 2, 7}, Rgb{0.1f, 0.2f, 0.3f, 9});
    EXPECT_EQ(renderer.getTextColor().w, 1.0f);
    EXPECT_EQ(renderer.getTextColor().z, 2.0f);
    EXPECT_EQ(renderer.getBackgroundOpacity(), 1.0f);
    EXPECT_EQ(renderer.getBackgroundColor().y, 0.2f);
    const Pixel small = renderer.getTextExtent(String(u"Size"));
    renderer.setPointSize(20);
    const Pixel large = renderer.getTextExtent(String(u"Size"));
    // Twice the point size should give about twice the extent; the factor of one and a half leaves
    // room for rounding to whole pixels. Multiplying before dividing keeps the integer arithmetic
    // close: 25 gives 37, where 3 / 2 taken first would give 25.
    EXPECT_GT(large.x, small.x * 3 / 2);
    EXPECT_GT(large.y, small.y * 3 / 2);
    // The opacity comes from the second argument and not from the colour: w is 0 here, yet 0.25 is
    // read back.
    renderer.setBackgroundColor(Rgb{1, 1, 1, 0}, 0.25f);
    EXPECT_EQ(renderer.getBackgroundOpacity(), 0.25f);
    // Without a background colour the opacity is 0, in contrast to the 1 above where a colour was
    // given.
    EXPECT_EQ(FontRenderer().getBackgroundOpacity(), 0.0f);
    EXPECT_EQ(FontRenderer().getPointSize(), 10);
    renderer.setAntialiasing(FontAntialiasing::Off);
    EXPECT_EQ(renderer.getAntialiasing(), FontAntialiasing::Off);
}

TEST(FontRenderer, AnEmptyTextDrawsNothing) {
    FontRenderer renderer(12, FontWeight::Regular, Rgb{1, 0, 0, 1}, Rgb{0, 0.5f, 0, 1});
    const Pixel extent = renderer.getTextExtent(String());
    EXPECT_EQ(extent.x, 0);
    EXPECT_EQ(extent.y, 0);
    // The padding alone would span 6 by 6 pixels, but without text there is no block to pad and
    // the bitmap stays empty.
    EXPECT_TRUE(renderer.renderBitmap<Rgb>(String(), Pixel{3, 3}).empty());
    EXPECT_EQ(renderer.renderBitmap<float>(String()).data(), nullptr);

    BitmapImpl<RgbBytes> target(8, 4);
    for (int64_t i = 0; i < target.count(); ++i) target.data()[i] = RgbBytes{1, 2, 3};
    const BitmapImpl<RgbBytes> before = target;
    // If an empty text still drew its padding, the opaque green background would cover 4 by 4
    // pixels from (1, 1), and the comparison with the copy would fail.
    renderer.renderToBitmap(target, String(), Pixel{1, 1}, Pixel{2, 2});
    EXPECT_TRUE(samePixels(target, before));

    // A tiled bitmap has the size asked for and not that of the text, so here an empty text gives
    // a full bitmap of plain background. Green 0.5 is 127.5 in bytes and must be stored as 128.
    const BitmapImpl<RgbBytes> tiled =
        renderer.renderTiledBitmap<RgbBytes>(String(), Pixel{5, 3}, Pixel{1, 1});
    ASSERT_EQ(tiled.width(), 5);
    ASSERT_EQ(tiled.height(), 3);
    for (int64_t i = 0; i < tiled.count(); ++i) {
        EXPECT_EQ(tiled.data()[i].r, 0);
        EXPECT_EQ(tiled.data()[i].g, 128);
        EXPECT_EQ(tiled.data()[i].b, 0);
    }
}

TEST(FontRenderer, SpacesHaveAWidthAndTheLineHeightButNoInk) {
    FontRenderer renderer = whiteText();
    const Pixel spaces = renderer.getTextExtent(String(u"   "));
    const Pixel one = renderer.getTextExtent(String(u" "));
    const Pixel letters = renderer.getTextExtent(String(u"Ag"));
    EXPECT_GT(one.x, 0);
    // Extents are whole pixels, so three spaces need not be exactly three times one. With an
    // advance of 3.4 pixels, one space could read 3 and three spaces 10 instead of 9; a difference
    // of 2 is allowed.
    EXPECT_NEAR(spaces.x, 3 * one.x, 2);
    EXPECT_EQ(spaces.y, letters.y);
    const BitmapImpl<float> bitmap = renderer.renderBitmap<float>(String(u"   "), Pixel{2, 1}, kPlainTop);
    // The padding is added on both sides, so 2 and 1 widen the block by 4 and heighten it by 2.
    // The block keeps its full size although nothing in it is inked.
    ASSERT_EQ(bitmap.width(), spaces.x + 4);
    ASSERT_EQ(bitmap.height(), spaces.y + 2);
    for (int64_t i = 0; i < bitmap.count(); ++i) ASSERT_EQ(bitmap.data()[i], 0.0f);
}

// Paddings and sizes out of range give an empty or smaller bitmap, never a crash.
TEST(FontRenderer, OddPaddingsAndSizesGiveAClearResult) {
    FontRenderer renderer = whiteText();
    const Pixel block = renderer.getTextExtent(String(u"Odd"));
    // Padding counts twice, once for each side: -2 takes 4 pixels off the width. With -1000 the
    // size would fall below zero, and twice 2147483647 does not fit 32 bits. One direction out of
    // range is enough to make both width and height 0.
    const struct {
        Pixel padding;
        int32_t width, height;
    } cases[] = {
        {{-2, -1}, block.x - 4, block.y - 2},
        {{-1000, 0}, 0, 0},
        {{0, -1000}, 0, 0},
        {{2147483647, 0}, 0, 0},
        {{0, 2147483647}, 0, 0},
    };
    for (const auto& c : cases) {
        const BitmapImpl<float> bitmap = renderer.renderBitmap<float>(String(u"Odd"), c.padding);
        EXPECT_EQ(bitmap.width(), c.width) << c.padding.x << "," << c.padding.y;
        EXPECT_EQ(bitmap.height(), c.height) << c.padding.x << "," << c.padding.y;
    }
    // No fixed extent is expected for such sizes, only one that is not negative.
    for (int32_t size : {0, -5, 1}) {
        FontRenderer sized(size);
        const Pixel extent = sized.getTextExtent(String(u"Size"));
        EXPECT_GE(extent.x, 0) << size;
        EXPECT_GE(extent.y, 0) << size;
        // A bitmap without height holds no pixels and reports width 0 too, even where the text
        // extent still has some width.
        EXPECT_EQ(sized.renderBitmap<Rgb>(String(u"Size")).width(), extent.y > 0 ? extent.x : 0) << size;
    }
}

// With plain mixing white over black stores the coverage itself.
TEST(FontRenderer, CoverageIsZeroOrOneWithoutAntialiasing) {
    FontRenderer renderer = whiteText(16);
    // One renderer goes through both modes, so a glyph image kept from the first mode and drawn
    // again in the second would show up as a wrong count of grey pixels.
    for (FontAntialiasing mode : {FontAntialiasing::Off, FontAntialiasing::Default}) {
        renderer.setAntialiasing(mode);
        const BitmapImpl<float> bitmap =
            renderer.renderBitmap<float>(String(u"Coverage"), Pixel{}, kPlainTop);
        ASSERT_FALSE(bitmap.empty());
        int ink = 0, partial = 0;
        for (int64_t i = 0; i < bitmap.count(); ++i) {
            const float c = bitmap.data()[i];
            // Each comparison adds 1 or 0: ink counts the fully covered pixels, partial those
            // strictly between 0 and 1.
            ink += c == 1.0f;
            partial += c > 0.0f && c < 1.0f;
        }
        // Without a minimum of ink a blank bitmap would pass the test with antialiasing off, since
        // it has no grey pixels either.
        EXPECT_GT(ink, 20);
        if (mode == FontAntialiasing::Off) {
            EXPECT_EQ(partial, 0);
        } else {
            EXPECT_GT(partial, 20);
        }
    }
}

TEST(FontRenderer, WithoutTheTopRowSettingTheRowsAreReversed) {
    FontRenderer renderer = whiteText();
    const BitmapImpl<Rgb> top = renderer.renderBitmap<Rgb>(String(u"Tg"), Pixel{1, 2}, Setting::TopRowFirst);
    const BitmapImpl<Rgb> bottom = renderer.renderBitmap<Rgb>(String(u"Tg"), Pixel{1, 2});
    // The loop below takes its limits from top and uses them for both bitmaps, so the sizes must
    // agree before any pixel is read.
    ASSERT_EQ(top.height(), bottom.height());
    ASSERT_EQ(top.width(), bottom.width());
    for (int32_t y = 0; y < top.height(); ++y)
        for (int32_t x = 0; x < top.width(); ++x)
            ASSERT_EQ(top.at(x, y).x, bottom.at(x, top.height() - 1 - y).x) << x << " " << y;
    // The bar of a T lies in the top half with the setting.
    const BitmapImpl<float> t = renderer.renderBitmap<float>(String(u"T"), Pixel{}, kPlainTop);
    // The bar spans the letter and the stem only a few pixels, so the row with the most ink
    // belongs to the bar. The strict comparison keeps the first, thus topmost, of equal rows.
    int32_t barRow = 0;
    float mostInk = 0;
    for (int32_t y = 0; y < t.height(); ++y) {
        float ink = 0;
        for (int32_t x = 0; x < t.width(); ++x) ink += t.at(x, y);
        if (ink > mostInk) mostInk = ink, barRow = y;
    }
    EXPECT_LT(barRow, t.height() / 2);
}

// Linear-light mixing: white over black at coverage c is about c^(1/2.2), 0.5 giving 0.73.
TEST(FontRenderer, ColoursMixInLinearLightUnlessPlain) {
    // White is taken to linear light, halved there and brought back. 0.5 to the power 1/2.2 is
    // 0.7297, far enough from the plain 0.5 to tell the two kinds of mixing apart.
    const Rgb half =
        Detail::fontColorToDisplay(Rgb{0.5f * Detail::fontColorToLinear(Rgb{1, 1, 1, 1}).x, 0, 0, 0});
    EXPECT_NEAR(half.x, 0.73f, 0.001f);
    FontRenderer renderer = whiteText(16);
    // The plain bitmap supplies the coverage c of each pixel; the second one, with the same text
    // and padding, must hold c to the power 1/2.2 at the same index.
    const BitmapImpl<float> plain = renderer.renderBitmap<float>(String(u"Mix"), Pixel{}, kPlainTop);
    const BitmapImpl<float> gamma =
        renderer.renderBitmap<float>(String(u"Mix"), Pixel{}, Setting::TopRowFirst);
    ASSERT_EQ(plain.count(), gamma.count());
    int partial = 0;
    for (int64_t i = 0; i < plain.count(); ++i) {
        const float c = plain.data()[i];
        partial += c > 0.0f && c < 1.0f;
        // The tolerance is twice the 1e-4 that the next test allows a single conversion, as
        // linear-light mixing uses both conversions.
        ASSERT_NEAR(gamma.data()[i], std::pow(c, 1.0f / 2.2f), 2e-4f) << i;
    }
    // At coverage 0 and 1 both kinds of mixing give practically the same value, so only grey
    // pixels prove anything, and there must be enough of them.
    EXPECT_GT(partial, 10);
}

// The bits of the conversions, and their distance from the powers they stand for.
TEST(FontRenderer, GammaApproximationsAreBitExact) {
    // The two hexadecimal columns are the float bits expected from each conversion. The results
    // are approximations even at 1: 0x3F7FFA3B lies just below 0x3F800000, the bits of 1.0, and
    // 0x3F800123 just above it. A change to the arithmetic that alters even the last bit fails
    // here.
    const struct {
        float x;
        uint32_t linear, display;
    } cases[] = {
        {0.0f, 0x00000000u, 0x00000000u},    {0.001f, 0x3486D842u, 0x3D315006u},
        {0.0625f, 0x3B13051Fu, 0x3E913283u}, {0.25f, 0x3D4204C2u, 0x3F085513u},
        {0.5f, 0x3E5ED675u, 0x3F3AD1ACu},    {0.75f, 0x3F07EF2Fu, 0x3F60A162u},
        {1.0f, 0x3F7FFA3Bu, 0x3F800123u},    {2.5f, 0x40F03C75u, 0x3FC22381u},
    };
    for (const auto& c : cases) {
        // The checks look at different components, x, z and y here and w in the loop below, so a
        // component computed in another way than its neighbours can show.
        EXPECT_EQ(bitsOf(Detail::fontColorToLinear(Rgb{c.x, 0, c.x, 0}).x), c.linear) << c.x;
        EXPECT_EQ(bitsOf(Detail::fontColorToLinear(Rgb{0, 0, c.x, 0}).z), c.linear) << c.x;
        EXPECT_EQ(bitsOf(Detail::fontColorToDisplay(Rgb{0, c.x, 0, 0}).y), c.display) << c.x;
    }
    // Steps of a thousandth, both ends included, bound the error over the whole range from 0 to 1,
    // where the table above pins only single points.
    for (int i = 0; i <= 1000; ++i) {
        const float x = i / 1000.0f;
        const Rgb in{x, x, x, x};
        ASSERT_NEAR(Detail::fontColorToLinear(in).x, std::pow(x, 2.2f), 1e-4f) << x;
        ASSERT_NEAR(Detail::fontColorToDisplay(in).w, std::pow(x, 1.0f / 2.2f), 1e-4f) << x;
    }
    // Negative input is clamped to 0; the power itself has no real value there and std::pow would
    // return NaN.
    EXPECT_EQ(Detail::fontColorToLinear(Rgb{-1, 0, 0, 0}).x, 0.0f);
}

// Only the pixels under the block change, wherever it lies; what lies under it is mixed with
// the background colour by its opacity.
TEST(FontRenderer, DrawingIntoABitmapClipsToIt) {
    FontRenderer renderer = whiteText(12);
    const String text(u"Clip");
    const Pixel padding{1, 1};
    // This block is the reference for every position below: a target pixel is expected to change
    // by the coverage found at its place in the block.
    const BitmapImpl<float> block = renderer.renderBitmap<float>(text, padding, kPlainTop);
    ASSERT_FALSE(block.empty());
    // In turn the block lies near the top left corner, is cut at the left and top, is cut at the
    // right and bottom, shows just its last column, and misses the target. The last two positions
    // come within 47 and 48 of the int32_t limits, where adding a size or an offset in 32 bits can
    // overflow.
    const Pixel positions[] = {{3, 2},     {-5, -3},       {30, 20},        {-block.width() + 1, 0},
                               {100, 100}, {-1000, -1000}, {2147483600, 5}, {-2147483600, -2147483600}};
    for (const Pixel position : positions) {
        BitmapImpl<float> target(40, 30);
        // The value 0.25 differs from both the black background and the white text, so a pixel
        // that was painted by mistake is seen whichever of the two it received.
        for (int64_t i = 0; i < target.count(); ++i) target.data()[i] = 0.25f;
        renderer.renderToBitmap(target, text, position, padding, kPlainTop);
        for (int32_t y = 0; y < target.height(); ++y)
            for (int32_t x = 0; x < target.width(); ++x) {
                // At position -2147483600 the column x = 39 gives 2147483639, only 8 short of the
                // int32_t limit. The 64-bit difference keeps the check right for larger targets
                // and positions too.
                const int64_t bx = int64_t(x) - position.x, by = int64_t(y) - position.y;
                const bool inside = bx >= 0 && by >= 0 && bx < block.width() && by < block.height();
                const float c = inside ? block.at(int32_t(bx), int32_t(by)) : 0.0f;
                // With opacity 0 the target's own value takes the place of the background:
                // coverage 0.5 gives 0.625, and padding with coverage 0 keeps 0.25 although it
                // lies inside the block.
                ASSERT_NEAR(target.at(x, y), inside ? 0.25f * (1 - c) + c : 0.25f, 1e-6f)
                    << position.x << "," << position.y << " at " << x << "," << y;
            }
    }
    // An opaque background covers what lies under the block; without the top-row setting the
    // block is drawn upside down.
    renderer.setBackgroundColor(Rgb{0.5f, 0.5f, 0.5f, 0}, 1.0f);
    // The target is exactly as large as the block and the block lies at its origin, so turning the
    // block over is the same as reversing the target's rows.
    BitmapImpl<float> target(block.width(), block.height());
    renderer.renderToBitmap(target, text, Pixel{}, padding, Setting::PlainMixing);
    for (int32_t y = 0; y < target.height(); ++y)
        for (int32_t x = 0; x < target.width(); ++x) {
            // The reference has its top row first, so it is read from the last row upwards.
            // Coverage 0.5 over the opaque grey gives 0.75.
            const float c = block.at(x, block.height() - 1 - y);
            ASSERT_NEAR(target.at(x, y), 0.5f * (1 - c) + c, 1e-6f) << x << "," << y;
        }
}

TEST(FontRenderer, TiledCopiesAreLaidLikeBricks) {
    FontRenderer renderer(12, FontWeight::Bold, Rgb{1, 1, 0, 1}, Rgb{0, 0, 0.25f, 1});
    const String text(u"Brick");
    const Pixel padding{2, 1};
    const BitmapImpl<RgbBytes> block = renderer.renderBitmap<RgbBytes>(text, padding, Setting::TopRowFirst);
    const Pixel size{block.width(), block.height()};
    // A bitmap of exactly the block's size holds a single copy, so tiling must add no shift or gap
    // of its own in the first row of bricks.
    EXPECT_TRUE(
        samePixels(renderer.renderTiledBitmap<RgbBytes>(text, size, padding, Setting::TopRowFirst), block));

    const int32_t w = block.width(), h = block.height();
    // Two blocks and 3 pixels across show a whole repeat and one that is cut off; two blocks down
    // show one plain row of bricks and one shifted row.
    const BitmapImpl<RgbBytes> tiled =
        renderer.renderTiledBitmap<RgbBytes>(text, Pixel{2 * w + 3, 2 * h}, padding, Setting::TopRowFirst);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < tiled.width(); ++x) {
            const RgbBytes first = tiled.at(x, y), again = block.at(x % w, y);
            // The second row of bricks starts half a block further in, and the remainder wraps it
            // around. At a width of 31 the shift is 15, so x = 0 shows column 15 and x = 16 shows
            // column 0.
            const RgbBytes shifted = tiled.at(x, y + h), expected = block.at((x + w / 2) % w, y);
            ASSERT_EQ(first.r, again.r);
            ASSERT_EQ(first.b, again.b);
            ASSERT_EQ(shifted.r, expected.r) << x << "," << y;
            ASSERT_EQ(shifted.g, expected.g) << x << "," << y;
        }
    // Upside down without the top-row setting: the last output row is the block's top row.
    const BitmapImpl<RgbBytes> flipped = renderer.renderTiledBitmap<RgbBytes>(text, Pixel{w, 2 * h}, padding);
    // The whole output is reversed, not each brick, so the unshifted row of bricks ends up at the
    // bottom and column x can be compared with column x of the block.
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(flipped.at(x, 2 * h - 1).r, block.at(x, 0).r);
    // One side of 0 is enough for an empty bitmap, whatever the other side is.
    EXPECT_TRUE(renderer.renderTiledBitmap<float>(text, Pixel{0, 5}).empty());
}

// The three pixel types hold one mix: bytes are the clamped, rounded colour, a float the mean.
TEST(FontRenderer, ThePixelTypesAgree) {
    // Red 3 and green 2 lie beyond what a byte can hold, so the byte pixels are clamped while the
    // Rgb pixels are free to keep larger values.
    FontRenderer renderer(14, FontWeight::Regular, Rgb{3, 2, 0.5f, 1}, Rgb{0.2f, 0.9f, 0.1f, 1});
    const String text(u"Types 0.5");
    const BitmapImpl<Rgb> colour = renderer.renderBitmap<Rgb>(text, Pixel{1, 1}, Setting::TopRowFirst);
    const BitmapImpl<RgbBytes> bytes =
        renderer.renderBitmap<RgbBytes>(text, Pixel{1, 1}, Setting::TopRowFirst);
    const BitmapImpl<float> grey = renderer.renderBitmap<float>(text, Pixel{1, 1}, Setting::TopRowFirst);
    ASSERT_EQ(colour.count(), bytes.count());
    ASSERT_EQ(colour.count(), grey.count());
    // Clamping comes before scaling: red 3 must become 255 and not 765. The rounding is to the
    // nearest integer, so 0.2 gives 51.
    auto byteOf = [](float v) { return std::lrint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
    int saturated = 0;
    for (int64_t i = 0; i < colour.count(); ++i) {
        const Rgb c = colour.data()[i];
        saturated += bytes.data()[i].r == 255;
        // The byte pixel mixes over its own stored background, a little off the float one.
        ASSERT_NEAR(bytes.data()[i].r, byteOf(c.x), 1);
        ASSERT_NEAR(bytes.data()[i].g, byteOf(c.y), 1);
        ASSERT_NEAR(bytes.data()[i].b, byteOf(c.z), 1);
    }
    // Makes sure that the clamping was really exercised: red reaches 255 only where the text
    // covers enough of a pixel.
    EXPECT_GT(saturated, 10);
    // The corner is background: the colour as given, a float pixel its mean.
    EXPECT_NEAR(colour.data()[0].y, 0.9f, 1e-3f);
    // The mean of 0.2, 0.9 and 0.1 is 1.2 / 3 = 0.4. The small tolerance allows for the
    // approximate conversions to linear light and back.
    EXPECT_NEAR(grey.data()[0], 0.4f, 1e-3f);
    // 0.9 * 255 is 229.5, which is stored as 230.
    EXPECT_EQ(bytes.data()[0].g, 230);
}

// Golden images of the embedded fonts: PGM files made by this renderer and looked at. A
// different FreeType may move edges by a grey level or two.
std::string goldenPath(const char* name) { return std::string(KESTRIX_FONT_GOLDENS) + "/" + name; }

// Writes a binary PGM: a text header, one newline, then one byte per pixel row by row. Only green
// is stored, which loses nothing for the golden images, since black on white has three equal
// components. Binary mode keeps pixel bytes that look like line ends from being translated on some
// systems.
void writeGrey(const std::string& path, const BitmapImpl<RgbBytes>& bitmap) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << bitmap.width() << " " << bitmap.height() << "\n255\n";
    for (int64_t i = 0; i < bitmap.count(); ++i) out.put(static_cast<char>(bitmap.data()[i].g));
}

// Reads a header of the shape writeGrey produces and returns an empty vector on any failure. The
// caller must set width and height beforehand: if the file cannot be opened, the extractions leave
// both untouched and they are still used for the allocation.
std::vector<uint8_t> readGrey(const std::string& path, int32_t& width, int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // The extraction of 255 stops in front of the newline. It has to be taken here, or it would
    // count as the first pixel and shift all the others by one.
    in.get();
    // A negative size in a damaged header would turn into a huge number as size_t; it counts as 0
    // instead.
    std::vector<uint8_t> pixels(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    // A file with too few pixels sets the stream's fail state in read, so a truncated image is
    // refused like a wrong header.
    if (magic != "P5" || maximum != 255 || !in) pixels.clear();
    return pixels;
}

TEST(FontRenderer, GoldenImagesOfTheThreeFonts) {
    const struct {
        const char* file;
        FontWeight weight;
        FontAntialiasing antialiasing;
    } goldens[] = {
        {"open_sans_regular.pgm", FontWeight::Regular, FontAntialiasing::Default},
        {"open_sans_light.pgm", FontWeight::Light, FontAntialiasing::Default},
        {"open_sans_bold.pgm", FontWeight::Bold, FontAntialiasing::Default},
        {"open_sans_regular_mono.pgm", FontWeight::Regular, FontAntialiasing::Off},
    };
    // The presence of the variable counts, not its value, so an empty one also turns writing on.
    // Such a run compares the images with files it has just made, so it passes whatever the text
    // looks like; the new files need to be looked at.
    const bool write = std::getenv("KESTRIX_WRITE_FONT_GOLDENS") != nullptr;
    for (const auto& golden : goldens) {
        FontRenderer renderer(11, golden.weight, Rgb{0, 0, 0, 1}, Rgb{1, 1, 1, 1});
        renderer.setAntialiasing(golden.antialiasing);
        const BitmapImpl<RgbBytes> bitmap = renderer.renderBitmap<RgbBytes>(
            String(u"Kestrix renders: AVg 0.5 fi?"), Pixel{3, 2}, Setting::TopRowFirst);
        if (write) writeGrey(goldenPath(golden.file), bitmap);
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> expected = readGrey(goldenPath(golden.file), width, height);
        ASSERT_FALSE(expected.empty()) << golden.file;
        ASSERT_EQ(width, bitmap.width()) << golden.file;
        // Equal sizes make every index of the bitmap valid in expected, which has width times
        // height entries.
        ASSERT_EQ(height, bitmap.height()) << golden.file;
        int worst = 0;
        int64_t total = 0;
        for (int64_t i = 0; i < bitmap.count(); ++i) {
            const int difference = std::abs(int(bitmap.data()[i].g) - int(expected[size_t(i)]));
            worst = std::max(worst, difference);
            total += difference;
        }
        // Two limits work together: a single edge pixel may differ by up to 24 levels, but the
        // average over the image by no more than 1. A bitmap of 4000 pixels may thus differ by
        // 4000 levels in total, which leaves little room for a moved glyph.
        EXPECT_LE(worst, 24) << golden.file;
        EXPECT_LE(double(total) / double(bitmap.count()), 1.0) << golden.file;
    }
}

}  // namespace
}  // namespace Verrin
