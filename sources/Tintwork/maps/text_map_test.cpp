/*
 * Checks the text map at two levels: whole maps, prepared and evaluated through a test context
 * that supplies the image position, and tileLookup alone on synthetic bitmaps whose pixels hold
 * their own coordinates. The fixture's helpers drive the first kind, setting context.unprojected
 * before an evaluation, and numbered() feeds the second. Cases that need a clean start replace the
 * fixture's map with a new one, which ends the life of the record taken from the old one.
 */
#include "sources/Tintwork/maps/text_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace text_map_test {

using namespace Verrin;
using namespace tintwork::testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class TextMapTest : public OneMapTest<TextMap> {
protected:
    TextMapTest() : OneMapTest(u"Morvek.TextMap") {}
    // Hides the base fixture's make() to add a check that the class name really produced a map, so
    // a failed lookup is reported here as well as where the result is used.
    EntityHolder<TextMap> make() const {
        EntityHolder<TextMap> made = OneMapTest::make();
        EXPECT_TRUE(made);
        return made;
    }
    // The reference points into the map's own record, so it must not be used after map is
    // reassigned or prepared again.
    const TextMap::Impl& prepared() {
        map->callPrepareForRendering();
        return *map->prepared();
    }
    // Goes through evalColor, not tileLookup, so the check for non-finite positions is exercised
    // too.
    RgbAlpha colorAt(float px, float py) {
        context.unprojected = Vector2{px, py};
        return map->evalColor(context, nullptr);
    }

    TestShadeContext context;
};

// The fourth component is left out on purpose: the comparison renderer below is given a text
// colour with 1 there, while the map's default holds 0.
bool samePixel(const Rgb& a, const Rgb& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A bitmap whose pixel at (column, row) holds (column, row, 1).
TextMap::Impl numbered(int32_t width, int32_t height) {
    // The background is -1 in three components, values no numbered pixel holds, so a z of 1 proves
    // that a lookup read the bitmap and did not fall back.
    TextMap::Impl impl{BitmapImpl<Rgb>(width, height), Rgb{-1, -1, -1, 0}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) impl.bitmap.at(x, y) = Rgb{float(x), float(y), 1, 0};
    return impl;
}

TEST_F(TextMapTest, TheParametersInOrderWithTheirDefaults) {
    const GenericDataObject& data = *map->getData();
    const std::vector<std::string> names = parameterNames(data);
    EXPECT_EQ(names, (std::vector<std::string>{"text", "textColor", "backgroundColor", "fontSize"}));
    EXPECT_EQ(readProperty<String>(data, u"text").toUtf8().text(), std::string("TextMap"));
    const Rgb text = readProperty<Rgb>(data, u"textColor");
    EXPECT_EQ(text.x + text.y + text.z, 3.0f);
    const Rgb background = readProperty<Rgb>(data, u"backgroundColor");
    EXPECT_EQ(background.x + background.y + background.z, 0.0f);
    EXPECT_EQ(readProperty<int32_t>(data, u"fontSize"), 12);
    // Reading parameters prepares nothing, so there is no record yet.
    EXPECT_EQ(map->prepared(), nullptr);
}

TEST_F(TextMapTest, TheDefaultsRenderTheNameAtThreeTimesTwelvePointsBottomRowFirst) {
    const TextMap::Impl& impl = prepared();
    // 36 is three times the default size of 12. This renderer is asked for the top row first,
    // which is why the comparison below flips the row: y = 0 of the map's bitmap must equal row h
    // - 1 here.
    FontRenderer renderer(36, FontWeight::Regular, Rgb{1, 1, 1, 1}, Rgb{0, 0, 0, 0});
    const BitmapImpl<Rgb> topFirst = renderer.renderBitmap<Rgb>(
        String(u"TextMap"), Pixel{20, 4},
        FontRendererSettings(FontRendererSetting::PlainMixing) | FontRendererSetting::TopRowFirst);
    ASSERT_FALSE(impl.bitmap.empty());
    ASSERT_EQ(impl.bitmap.width(), topFirst.width());
    ASSERT_EQ(impl.bitmap.height(), topFirst.height());
    const int32_t w = impl.bitmap.width(), h = impl.bitmap.height();
    float brightest = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Rgb& p = impl.bitmap.at(x, y);
            ASSERT_TRUE(samePixel(p, topFirst.at(x, h - 1 - y))) << x << "," << y;
            brightest = std::max(brightest, p.x);
            // The margins stay the background.
            if (x < 20 || x >= w - 20 || y < 4 || y >= h - 4)
                ASSERT_EQ(p.x + p.y + p.z, 0.0f) << x << "," << y;
        }
    // Without this, two bitmaps that were both black would satisfy the comparison above.
    EXPECT_GT(brightest, 0.99f);
    // An image position in the margin of its tile is black, with alpha 1.
    const RgbAlpha margin = colorAt(0.5f, 0.5f);
    // Position 0.5 becomes 1 after the half-pixel shift, and tiles are a third of the bitmap, so
    // the lookup lands near column 3 and row 3, inside the margins of 20 and 4.
    EXPECT_EQ(margin.x + margin.y + margin.z, 0.0f);
    EXPECT_EQ(margin.w, 1.0f);
}

TEST_F(TextMapTest, ColoursAreMixedPlainlyBetweenTheBackgroundAndTheText) {
    storeParameter(*map, u"textColor", Rgb{1, 0, 0, 0});
    storeParameter(*map, u"backgroundColor", Rgb{0, 0, 1, 0});
    const TextMap::Impl& impl = prepared();
    ASSERT_FALSE(impl.bitmap.empty());
    int mixed = 0;
    for (int64_t i = 0; i < impl.bitmap.count(); ++i) {
        const Rgb& p = impl.bitmap.data()[i];
        // Red text on blue makes a plain mix easy to recognise: a share f of text gives x = f and
        // z = 1 - f, so the sum stays 1 at every edge pixel.
        ASSERT_NEAR(p.x + p.z, 1.0f, 1e-6f);
        ASSERT_EQ(p.y, 0.0f);
        // Counts pixels that hold a visible share of both colours, so the test cannot pass on a
        // bitmap without blended edges.
        mixed += p.x > 0.1f && p.z > 0.1f;
    }
    EXPECT_GT(mixed, 0);
    EXPECT_EQ(impl.background.z, 1.0f);
}

TEST_F(TextMapTest, AnEnvironmentHitIsPlacedOneUnitAlongTheRayASurfaceHitByItself) {
    // The origin plus the direction is (1, 2.6, 3.8), the point expected in the first logged call;
    // the surface hit must pass no point at all.
    context.ray = Ray{PrecisePos{1, 2, 3}, Dir{0, 0.6f, 0.8f, 0}};
    context.hitKind = HitKind::Environment;
    map->evalColor(context, nullptr);
    context.hitKind = HitKind::Surface;
    map->evalColor(context, nullptr);
    std::vector<Call> asked;
    for (const Call& call : context.log)
        if (call.op == Op::unprojectPoint) asked.push_back(call);
    EXPECT_EQ(asked,
              (std::vector<Call>{{Op::unprojectPoint, "1,2.6,3.8 1"}, {Op::unprojectPoint, "none 1"}}));
}

TEST_F(TextMapTest, TilesAreAThirdOfTheBitmapAndEachBandIsShiftedByAThirdOfATile) {
    // 300 x 60: tiles of 100 x 20 image pixels; from py 19.5 on the columns move by 100 bitmap
    // pixels (33.33 image pixels).
    const TextMap::Impl impl = numbered(300, 60);
    const struct {
        float px, py;
        float column, row;
    } rows[] = {
        {0, 0, 1, 1},     {0, 10, 1, 31},      {0, 19.4f, 1, 59},  {0, 19.5f, 101, 0},
        {0, 25, 101, 16}, {0, 39.4f, 101, 59}, {0, 39.5f, 201, 0}, {66, 25, 299, 16},
        {67, 25, 2, 16},  {99.4f, 5, 299, 16}, {100, 5, 1, 16},    {-1, -1, 298, 58},
    };
    // Row {67, 25} as an example: y is 25.5, so band is 1 and xs is (33.33 + 67.5) / 100 = 1.008;
    // the fraction 0.0083 times 300 is 2.5, column 2, just past the seam that {66, 25} still lies
    // before at column 299.
    for (const auto& row : rows) {
        const Rgb c = TextMap::tileLookup(impl, row.px, row.py);
        EXPECT_EQ(c.x, row.column) << row.px << "," << row.py;
        EXPECT_EQ(c.y, row.row) << row.px << "," << row.py;
    }
}

TEST_F(TextMapTest, NonFiniteImagePositionsGiveTheBackgroundAndHugeOnesAPixel) {
    storeParameter(*map, u"backgroundColor", Rgb{0.25f, 0.5f, 0.75f, 0});
    for (const auto& [px, py] : {std::pair{kNaN, 3.0f}, {4.0f, kNaN}, {kInf, 0.0f}, {0.0f, -kInf}}) {
        const RgbAlpha c = colorAt(px, py);
        EXPECT_EQ(c.x, 0.25f);
        EXPECT_EQ(c.z, 0.75f);
        EXPECT_EQ(c.w, 1.0f);
    }
    // Any finite position reads some pixel, whatever the bitmap's size.
    const float huge[] = {
        1e30f,       -1e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        16777216.0f, -1e-30f};
    // The one-pixel sizes matter: dividing the largest float by a third overflows to infinity, and
    // the lookup must still end on index 0.
    for (const Pixel size : {Pixel{1, 1}, Pixel{2, 1}, Pixel{1, 3}, Pixel{300, 60}}) {
        const TextMap::Impl impl = numbered(size.x, size.y);
        for (const float px : huge)
            for (const float py : huge) {
                const Rgb c = TextMap::tileLookup(impl, px, py);
                EXPECT_EQ(c.z, 1.0f) << px << "," << py;
                EXPECT_GE(c.x, 0.0f);
                EXPECT_LT(c.x, float(size.x));
                EXPECT_GE(c.y, 0.0f);
                EXPECT_LT(c.y, float(size.y));
            }
    }
}

TEST_F(TextMapTest, MonoIsTheColoursMeanAndBumpIsZero) {
    // With no text the bitmap is empty, so the background is returned wherever the context places
    // the point.
    writeProperty(*map->getData(), u"text", String());
    storeParameter(*map, u"backgroundColor", Rgb{0.2f, 0.4f, 0.9f, 0});
    const MonoAlpha m = map->evalMono(context, nullptr);
    // The comparison is exact, so the expected value is built from the same float products and not
    // written as 0.5.
    EXPECT_EQ(m.mono, 0.2f * 0.33333334f + 0.4f * 0.33333334f + 0.9f * 0.33333334f);
    EXPECT_EQ(m.alpha, 1.0f);
    const Dir b = map->evalBump(context, nullptr);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
}

// Font sizes come from scene data: out of range, or too large for a bitmap of sensible size,
// nothing is rendered and the background shows everywhere; nothing is allocated for them.
TEST_F(TextMapTest, AnEmptyTextAndFontSizesOutOfRangeRenderNothing) {
    const struct {
        const char16_t* text;
        int32_t fontSize;
        bool rendered;
    } rows[] = {
        {u"", 12, false},
        {u"TextMap", 0, false},
        {u"TextMap", -5, false},
        {u"TextMap", std::numeric_limits<int32_t>::min(), false},
        {u"TextMap", 1, true},
        {u"TextMap", 1000, false},  // about 5400 x 21000 pixels: past the pixel cap
        {u"TextMap", 1001, false},
        {u"TextMap", 715827883, false},  // three times it overflows 32 bits
        {u"TextMap", std::numeric_limits<int32_t>::max(), false},
        {u"    ", 12, true},  // spaces: a bitmap of the background
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fontSize);
        // A new map for each row keeps properties and the prepared record of the previous row out
        // of this one.
        map = make();
        writeProperty(*map->getData(), u"text", String(row.text));
        writeProperty(*map->getData(), u"fontSize", row.fontSize);
        storeParameter(*map, u"backgroundColor", Rgb{0, 0.5f, 0, 0});
        const TextMap::Impl& impl = prepared();
        EXPECT_EQ(!impl.bitmap.empty(), row.rendered);
        EXPECT_LE(impl.bitmap.count(), TextMap::kMaxBitmapPixels);
        // The colours of a rendered row depend on its glyphs, so only the rows that fall back to
        // the background are checked further.
        if (row.rendered) continue;
        EXPECT_EQ(impl.bitmap.width(), 0);
        for (const float p : {0.0f, 7.5f, 100.0f}) {
            const RgbAlpha c = colorAt(p, p);
            EXPECT_EQ(c.y, 0.5f);
            EXPECT_EQ(c.x + c.z, 0.0f);
        }
        const BitmapImpl<Rgb> filled = map->fillBitmap(Pixel{4, 3});
        // An empty text bitmap does not make the filled one empty: all 4 x 3 pixels are there and
        // hold the background.
        ASSERT_EQ(filled.count(), 12);
        for (int64_t i = 0; i < filled.count(); ++i) EXPECT_EQ(filled.data()[i].y, 0.5f);
    }
}

TEST_F(TextMapTest, ALongTextPastThePixelCapRendersNothing) {
    writeProperty(*map->getData(), u"text", String(std::u16string(400, u'W').c_str()));
    writeProperty(*map->getData(), u"fontSize", int32_t{100});
    // Size 100 lies within the allowed range, so it is the pixel count of 400 letters that
    // prevents rendering; two letters at the same size pass below.
    EXPECT_TRUE(prepared().bitmap.empty());
    // Shorter, it renders.
    map = make();
    writeProperty(*map->getData(), u"text", String(u"WW"));
    writeProperty(*map->getData(), u"fontSize", int32_t{100});
    EXPECT_FALSE(prepared().bitmap.empty());
}

TEST_F(TextMapTest, FillBitmapTilesTheTextOverTheSizeAndPreparesFirst) {
    // No preparation happens before this call, so the check that follows shows that fillBitmap did
    // it.
    const BitmapImpl<Rgb> filled = map->fillBitmap(Pixel{90, 40});
    ASSERT_TRUE(map->isPrepared());
    ASSERT_EQ(filled.width(), 90);
    ASSERT_EQ(filled.height(), 40);
    const TextMap::Impl& impl = *map->prepared();
    for (int32_t i = 0; i < 40; ++i)
        for (int32_t j = 0; j < 90; ++j)
            ASSERT_TRUE(samePixel(filled.at(j, i), TextMap::tileLookup(impl, float(j), float(i))))
                << j << "," << i;
    // Sizes without pixels, and sizes past the cap, give an empty bitmap.
    for (const Pixel size : {Pixel{0, 10}, Pixel{10, 0}, Pixel{-3, 5}, Pixel{-3, -5}, Pixel{65536, 65536},
                             Pixel{std::numeric_limits<int32_t>::max(), 2}}) {
        // Three sizes each probe a different trap: -3 x -5 has a positive product, 65536 x 65536
        // would wrap to 0 in 32 bits, and the largest int times 2 would wrap to a negative number.
        const BitmapImpl<Rgb> none = map->fillBitmap(size);
        EXPECT_TRUE(none.empty()) << size.x << "," << size.y;
        EXPECT_EQ(none.data(), nullptr);
    }
}

}  // namespace text_map_test
