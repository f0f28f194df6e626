/*
 * Evaluates texture maps at single shading points over tiny in-memory pictures whose texel values
 * are known, and compares the results with numbers worked out by hand. A test wraps its pixels in
 * a data source, hands that to a map, sets properties by name and then calls the colour, mono or
 * bump evaluation with a context that carries the coordinate and, for filtering, a footprint. Most
 * tests never prepare a map themselves, since the first evaluation or getter does it; properties
 * are therefore set before that first call. The last test covers a mapper shared by two maps
 * across threads.
 */
#include "sources/Tintwork/maps/texture_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/TextureMap/image_texture.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"

namespace texture_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using kestrix::testing::rawTestImage;
using PF = Image::PixelFormat;

class TextureMapTest : public StartedLibraryTest {
protected:
    // This hides the base class's static function of the same name, and gtest calls only this one,
    // so the base has to be called by hand or the library would not be started. It runs once for
    // the whole suite, not for each test.
    static void SetUpTestSuite() {
        StartedLibraryTest::SetUpTestSuite();
        kestrix::testing::registerTestImageDecoders();
    }
    // T has to be the channel type of the format: uint8_t for Rgb8, float for MonoFloat and
    // RgbaFloat. With the default gamma of 1 the texel values come back as they were written,
    // which the expected numbers rely on.
    template <class T>
    static EntityHolder<IDataSource> picture(int32_t width, int32_t height, PF format,
                                             const std::vector<T>& pixels, float gamma = 1.0f) {
        return memorySource(rawTestImage(width, height, format, pixels, gamma),
                            kestrix::testing::rawTestImageType());
    }
    // An empty source leaves the property unset, which is the case of a map without a picture.
    static EntityHolder<IMap> textureMap(const EntityHolder<IDataSource>& source = {}) {
        EntityHolder<IMap> map = makeMapByName(u"Morvek.TextureMap");
        if (source) setParameter(*map, u"imageSource", source);
        return map;
    }
    // A surface point at (u, v) of channel 0, unfiltered unless a footprint is given.
    static TestShadeContext at(float u, float v, float footprint = 0) {
        TestShadeContext c;
        c.uvws[0] = Pos{u, v, 0, 0};
        c.textureFiltering = footprint > 0;
        // The derivative is stored doubled so that the argument is the very figure whose log2
        // chooses the mip level: 0.125 is stored as 0.25 and acts as log2 = -3.
        c.dUvws[0] = Dir{2 * footprint, 2 * footprint, 0, 0};
        return c;
    }
    // Four columns 0.1, 0.2, 0.3, 0.4 of one row.
    static EntityHolder<IDataSource> columns() {
        // A column is 0.25 wide, and unfiltered lookups return one column unblended: u = 0.5 gives
        // 0.5 * 4 = 2, so column 2 and 0.3, where a blend of its neighbours would give 0.25.
        return picture(4, 1, PF::MonoFloat, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    }
};

// The cast is unchecked and holds only for maps made by textureMap above. It gives access to
// getGamma and getTexture.
const TextureMap& asTexture(const EntityHolder<IMap>& map) { return static_cast<const TextureMap&>(*map); }

TEST_F(TextureMapTest, WithoutASourceItIsTransparentBlackAndItsGammaIsOne) {
    const EntityHolder<IMap> map = textureMap();
    EXPECT_EQ(asTexture(map).getGamma(), 1.0f);  // prepares on the first call
    EXPECT_TRUE(map->isPrepared());
    // getTexture returns a usable reference even without a source; isLoaded tells that it has no
    // pixels.
    EXPECT_FALSE(asTexture(map).getTexture().isLoaded());
    const TestShadeContext c = at(0.5f, 0.5f);
    const RgbAlpha color = map->evalColor(c, nullptr);
    EXPECT_EQ(color.x + color.y + color.z + color.w, 0.0f);
    const MonoAlpha mono = map->evalMono(c, nullptr);
    EXPECT_EQ(mono.mono, 0.0f);
    // Mono differs from colour here: a missing picture gives black with alpha 1, while the
    // colour's alpha is 0.
    EXPECT_EQ(mono.alpha, 1.0f);
    const Dir bump = map->evalBump(c, nullptr);
    EXPECT_EQ(bump.x * bump.x + bump.y * bump.y + bump.z * bump.z, 0.0f);
    const EntityHolder<IMap> opaque = textureMap();
    setParameter(*opaque, u"alphaSource", TextureMap::AlphaSource::None);
    // With no alpha source the alpha is 1 whether or not there is a picture.
    EXPECT_EQ(opaque->evalColor(c, nullptr).w, 1.0f);
    const EntityHolder<IMap> custom = textureMap();
    setParameter(*custom, u"customGamma", true);
    setParameter(*custom, u"gamma", 1.8f);
    EXPECT_EQ(asTexture(custom).getGamma(), 1.8f);
}

TEST_F(TextureMapTest, TheGammaIsTheDecodersUnlessOverridden) {
    const EntityHolder<IMap> map =
        textureMap(picture(1, 1, PF::Rgb8, std::vector<uint8_t>{128, 128, 128}, 2.2f));
    EXPECT_EQ(asTexture(map).getGamma(), 2.2f);
    // The evaluated colour is linear: 128 / 255 = 0.50196, raised to 2.2, is 0.21952.
    EXPECT_NEAR(map->evalColor(at(0.5f, 0.5f), nullptr).x, 0.21952f, 1e-6f);
}

TEST_F(TextureMapTest, CoordinatesWrapByTheMappersModes) {
    // Traced to columns: Repeat takes -0.25 to 0.75, column 3. Mirror folds 1.25 back to 0.75,
    // column 3, and -0.25 to 0.25, column 1. Clamp takes 3 to the right edge and so the last
    // column. NoTiling still counts exactly 1 as inside, again the last column, but not 1.0001.
    const struct {
        float u;
        UvMapper::WrapMode mode;
        float expected;  // the column's value, or -1 for outside
    } cases[] = {
        // Mirror tiling doubles the placement's u first: 0.625 and -0.125 wrap 1.25 and -0.25.
        {-0.25f, UvMapper::WrapMode::Repeat, 0.4f},  {0.625f, UvMapper::WrapMode::Mirror, 0.4f},
        {-0.125f, UvMapper::WrapMode::Mirror, 0.2f}, {3.0f, UvMapper::WrapMode::Clamp, 0.4f},
        {1.0f, UvMapper::WrapMode::NoTiling, 0.4f},  {1.0001f, UvMapper::WrapMode::NoTiling, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.u);
        const EntityHolder<IMap> map = textureMap(columns());
        const EntityHolder<UvMapper> mapper =
            Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
        // Only the u mode is changed; v stays at 0.5, inside the picture, so its mode has no say.
        // The change has to come before the map is first evaluated, as that fixes the mapper's
        // working values.
        mapper->getData()->mutateProperty(String(u"mapping.wrapU"),
                                          [&](GenericProperty& p) { p.setValue(row.mode); });
        setParameter(*map, u"uvMapper", mapper);
        const RgbAlpha c = map->evalColor(at(row.u, 0.5f), nullptr);
        if (row.expected < 0) {
            EXPECT_EQ(c.x + c.w, 0.0f);
            // Outside the picture mono keeps alpha 1, just as it does without a source.
            EXPECT_EQ(map->evalMono(at(row.u, 0.5f), nullptr).alpha, 1.0f);
        } else {
            EXPECT_NEAR(c.x, row.expected, 1e-6f);
        }
    }
}

TEST_F(TextureMapTest, PlacementConfinesThePictureToItsRectangle) {
    const EntityHolder<IMap> map = textureMap(columns());
    setParameter(*map, u"transformation_enabled", true);
    setParameter(*map, u"transformation_mode", TextureMap::Transformation::Placement);
    setParameter(*map, u"transformation_lowerLeft", Vector2{0.25f, 0.25f});
    setParameter(*map, u"transformation_upperRight", Vector2{0.75f, 0.75f});
    EXPECT_NEAR(map->evalColor(at(0.5f, 0.5f), nullptr).x, 0.3f, 1e-6f);  // the centre, column 2
    EXPECT_NEAR(map->evalColor(at(0.3f, 0.5f), nullptr).x, 0.1f, 1e-6f);
    const RgbAlpha outside = map->evalColor(at(0.8f, 0.5f), nullptr);
    EXPECT_EQ(outside.x + outside.w, 0.0f);
    const MonoAlpha mono = map->evalMono(at(0.8f, 0.5f), nullptr);
    EXPECT_EQ(mono.mono, 0.0f);
    EXPECT_EQ(mono.alpha, 1.0f);
}

TEST_F(TextureMapTest, ClipShowsTheRectangleOverTheWholeSquare) {
    const EntityHolder<IMap> map = textureMap(columns());
    setParameter(*map, u"transformation_enabled", true);
    setParameter(*map, u"transformation_lowerLeft", Vector2{0.5f, 0});
    for (float u : {0.1f, 0.4f}) EXPECT_NEAR(map->evalColor(at(u, 0.5f), nullptr).x, 0.3f, 1e-6f);
    for (float u : {0.6f, 0.9f}) EXPECT_NEAR(map->evalColor(at(u, 0.5f), nullptr).x, 0.4f, 1e-6f);
}

TEST_F(TextureMapTest, TheFootprintChoosesTheMipLevel) {
    // 8 x 8 in two halves, 0 left and 1 right: level 0 tells the halves apart, the last level
    // (1 x 1) is their mean.
    std::vector<float> halves(64);
    // The edge between columns 3 and 4 is also a texel edge of the 4 x 4 and 2 x 2 levels, so
    // these keep pure 0 and 1, and only the 1 x 1 level mixes the halves.
    for (int i = 0; i < 64; ++i) halves[size_t(i)] = i % 8 < 4 ? 0.0f : 1.0f;
    const EntityHolder<IMap> map = textureMap(picture(8, 8, PF::MonoFloat, halves));
    // Nearest keeps the neighbours within a level out of the result, so the values depend on the
    // choice of level alone.
    setParameter(*map, u"interpolation", TextureMap::InterpolationMode::Nearest);
    const int32_t n =
        int32_t(static_cast<const ImageTexture&>(asTexture(map).getTexture()).getMipLevels().size());
    // Sizes 8, 4, 2 and 1 make four levels; the footprints below are worked out for that count.
    ASSERT_EQ(n, 4);
    const struct {
        float footprint;
        float expected;
    } cases[] = {
        {0.125f, 0.0f},  // log2 = -(n - 1): level 0
        {1e-12f, 0.0f},  // below 1e-8 counts as 1e-8
        {1.0f, 0.5f},    // the last level
        {5.0f, 0.5f},
    };
    // The level is n - 1 + log2(footprint), held between 0 and n - 1: 0.125 gives 3 - 3 = 0, 1
    // gives 3, and 5 would go past the end and stays at 3. The blended case after the loop has
    // log2 = -0.5, so level 2.5: half of 0 from the 2 x 2 level and half of 0.5 from the last make
    // 0.25.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.footprint);
        EXPECT_NEAR(map->evalColor(at(0.1f, 0.1f, row.footprint), nullptr).x, row.expected, 1e-6f);
    }
    // Between levels 0 and 1 (4 x 4, still two halves at u = 0.1) the blend stays 0; between the
    // last two it blends with the mean.
    EXPECT_NEAR(map->evalColor(at(0.1f, 0.1f, 0.5f * std::sqrt(2.0f)), nullptr).x, 0.25f, 1e-5f);
}

TEST_F(TextureMapTest, OutputsAndAlphaSources) {
    // A single texel answers for every coordinate, so only the choice of outputs matters. Its
    // alpha of 0.5 is exact in binary and can be compared with EXPECT_EQ; 0.6 needs a tolerance.
    const EntityHolder<IDataSource> colour =
        picture(1, 1, PF::RgbaFloat, std::vector<float>{0.3f, 0.6f, 0.9f, 0.5f});
    const EntityHolder<IMap> alpha = textureMap(colour);
    setParameter(*alpha, u"rgbOutput", TextureMap::RgbOutput::Alpha);
    const RgbAlpha a = alpha->evalColor(at(0.5f, 0.5f), nullptr);
    // The alpha replaces the colour channels and is still returned as alpha too.
    EXPECT_EQ(a.x, 0.5f);
    EXPECT_EQ(a.y, 0.5f);
    EXPECT_EQ(a.w, 0.5f);
    const EntityHolder<IMap> intensity = textureMap(colour);
    setParameter(*intensity, u"alphaSource", TextureMap::AlphaSource::RgbIntensity);
    // 0.6 is the mean of 0.3, 0.6 and 0.9, and not the texel's own alpha of 0.5.
    EXPECT_NEAR(intensity->evalColor(at(0.5f, 0.5f), nullptr).w, 0.6f, 1e-6f);
    EXPECT_NEAR(intensity->evalMono(at(0.5f, 0.5f), nullptr).mono, 0.6f, 1e-6f);
    const EntityHolder<IMap> monoAlpha = textureMap(colour);
    setParameter(*monoAlpha, u"monoOutput", TextureMap::MonoOutput::Alpha);
    EXPECT_EQ(monoAlpha->evalMono(at(0.5f, 0.5f), nullptr).mono, 0.5f);
    // Alpha above 1 is capped, colours are not.
    const EntityHolder<IMap> bright =
        textureMap(picture(1, 1, PF::RgbaFloat, std::vector<float>{2, 3, 4, 5}));
    const RgbAlpha b = bright->evalColor(at(0.5f, 0.5f), nullptr);
    EXPECT_EQ(b.x, 2.0f);
    EXPECT_EQ(b.w, 1.0f);
}

TEST_F(TextureMapTest, BumpFollowsTheIntensitySlopeAndIsZeroOnAConstant) {
    const EntityHolder<IMap> flat = textureMap(picture(4, 4, PF::MonoFloat, std::vector<float>(16, 0.7f)));
    const Dir zero = flat->evalBump(at(0.5f, 0.5f, 0.01f), nullptr);
    // Exactly zero, without a tolerance: equal intensities have to cancel completely.
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    // The picture rises by 0.25 a column and has a single row, so there is a slope along u and
    // none along v.
    const EntityHolder<IMap> ramp =
        textureMap(picture(4, 1, PF::MonoFloat, std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    setParameter(*ramp, u"bumpStrength", 2.0f);
    const Dir slope = ramp->evalBump(at(0.5f, 0.5f, 0.05f), nullptr);
    // Brighter along +u: the bump points down the slope, along -T; nothing along v.
    EXPECT_LT(slope.x, 0.0f);
    EXPECT_NEAR(slope.y, 0.0f, 1e-6f);
    setParameter(*ramp, u"bumpStrength", 0.0f);
    const EntityHolder<IMap> none =
        textureMap(picture(4, 1, PF::MonoFloat, std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    setParameter(*none, u"bumpStrength", 0.0f);
    EXPECT_EQ(none->evalBump(at(0.5f, 0.5f, 0.05f), nullptr).x, 0.0f);
}

// Two maps holding one mapper: the second map's preparation, after the mapper's data changed,
// leaves the working values the first map's threads read as they were.
TEST_F(TextureMapTest, TwoMapsShareOneMapperPreparedOnce) {
    // The mapper starts with Repeat, so u = 0.3 falls on column 1 and gives 0.2. Under Mirror it
    // would be doubled to 0.6, column 2, and give 0.3. A mapper prepared again after the change
    // would therefore show up as wrong colours in either map.
    const EntityHolder<UvMapper> mapper =
        Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
    const EntityHolder<IDataSource> source = columns();
    const EntityHolder<IMap> first = textureMap(source), second = textureMap(source);
    setParameter(*first, u"uvMapper", mapper);
    setParameter(*second, u"uvMapper", mapper);
    // Only the first map is prepared here, and the shared mapper with it, before the mapper's data
    // changes. The second is left to be prepared by its first evaluation, inside the threads.
    first->callPrepareForRendering();
    const float expected = first->evalColor(at(0.3f, 0.5f), nullptr).x;
    mapper->getData()->mutateProperty(String(u"mapping.wrapU"),
                                      [](GenericProperty& p) { p.setValue(UvMapper::WrapMode::Mirror); });
    std::vector<std::thread> threads;
    // One counter a thread, so the threads write to separate elements and need no lock; they are
    // read only after the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use the prepared map. The four even ones share the second map and may
            // all arrive at its first preparation together, while the others are reading the
            // mapper.
            const EntityHolder<IMap>& map = t % 2 ? first : second;
            for (int i = 0; i < 2000; ++i) {
                const TestShadeContext c = at(0.3f, 0.5f);
                if (map->evalColor(c, nullptr).x != expected) ++wrong[size_t(t)];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
    // The mapper's data now says Mirror, but its working values still hold the mode from the first
    // preparation.
    EXPECT_EQ(mapper->prepared().wrapU, UvMapper::WrapMode::Repeat);
}

}  // namespace texture_map_test
