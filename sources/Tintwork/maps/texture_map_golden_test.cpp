// Reference images of the texture map: its filters, wraps, clip and placement on the UV square,
// its mip levels on a receding plane, and the UV mapper's environment projections of a
// latitude-longitude picture on rays that hit nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/texture_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/map_image.h"

namespace texture_map_golden {

using namespace tintwork::testing;
using PF = Image::PixelFormat;
using W = UvMapper::WrapMode;

// Each test runs between its own startup and shutdown of the library. The tests hold their maps,
// mappers and sources in locals of the test body, so those are released before TearDown shuts the
// library down. An entity kept in a static or a fixture member would outlive that, or be destroyed
// after it.
class TextureMapGolden : public ::testing::Test {
protected:
    void SetUp() override {
        Tintwork::startup();
        kestrix::testing::registerTestImageDecoders();
    }
    void TearDown() override { Tintwork::shutdown(); }
};

// The bytes go row by row, three a texel, so rgb has to hold width * height * 3 of them: 192 for
// the 8 x 8 picture.
EntityHolder<IDataSource> rgbPicture(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    return memorySource(kestrix::testing::rawTestImage(width, height, PF::Rgb8, rgb),
                        kestrix::testing::rawTestImageType());
}

// 8 x 8: a red-to-green ramp along u, blue rising with v, a white first row and black last
// column, so that orientation, filtering and wrapping all show.
EntityHolder<IDataSource> smallPicture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Black wins over white, so the corner texel (7, 0) is black and the white row is
            // seven texels long.
            const bool white = y == 0, black = x == 7;
            // The ramp is seen for x = 0 to 6, where red falls from 255 to 63 and green rises from
            // 0 to 192. Even x or y = 7 would give 7 * 32 = 224, so the casts to a byte never
            // wrap.
            rgb.push_back(black ? 0 : white ? 255 : uint8_t(255 - x * 32));
            rgb.push_back(black ? 0 : white ? 255 : uint8_t(x * 32));
            rgb.push_back(black ? 0 : white ? 255 : uint8_t(y * 32));
        }
    return rgbPicture(8, 8, rgb);
}

// 256 x 256 one-texel checker in four tints: every mip level further is greyer.
EntityHolder<IDataSource> checkerPicture() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool on = (x + y) % 2 == 0;
            // The tint is the quadrant, 0 to 3. At x = 200, y = 10 it is 1, so the off texels
            // there are (200, 0, 0); in quadrant 0 they are black. The on texels are white
            // everywhere, and the mean of quadrant 1 is about (228, 128, 128), so the quadrants
            // stay distinct when the checker itself has averaged out.
            const int tint = (x / 128) + 2 * (y / 128);
            rgb.push_back(on ? 255 : tint == 1 ? 200 : 0);
            rgb.push_back(on ? 255 : tint == 2 ? 200 : 0);
            rgb.push_back(on ? 255 : tint == 3 ? 200 : 0);
        }
    return rgbPicture(256, 256, rgb);
}

// 64 x 32 latitude-longitude picture: eight hue bands around (u), four brightness rings from the
// ground up (v), lines every band and ring.
EntityHolder<IDataSource> latLongPicture() {
    const uint8_t hues[8][3] = {{255, 0, 0},   {255, 160, 0}, {230, 230, 0}, {0, 200, 0},
                                {0, 200, 200}, {0, 0, 255},   {160, 0, 255}, {255, 0, 160}};
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // The lines are the first column of each band and the first row of each ring, one
            // texel wide.
            const bool line = x % 8 == 0 || y % 8 == 0;
            // The integer division gives the ring: rows 0 to 7 get 0.25, rows 24 to 31 get 1. The
            // lines keep their fixed 20 in every ring.
            const float level = 0.25f + 0.25f * float(y / 8);
            for (int k = 0; k < 3; ++k) rgb.push_back(line ? 20 : uint8_t(float(hues[x / 8][k]) * level));
        }
    return rgbPicture(64, 32, rgb);
}

// The map is made by class name and its properties are written by name. With no mapper passed the
// property is left untouched, so the map keeps what it was created with.
EntityHolder<IMap> textureMap(const EntityHolder<IDataSource>& source,
                              const EntityHolder<UvMapper>& mapper = {}) {
    EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TextureMap"));
    writeProperty(*map->getData(), u"imageSource", source);
    if (mapper) writeProperty(*map->getData(), u"uvMapper", mapper);
    return map;
}

// The scale of 2.5 takes the coordinate past the first tile and ends within one, which is where
// the wrap modes differ. Both axes get the same mode.
EntityHolder<UvMapper> tiledMapper(W wrap) {
    EntityHolder<UvMapper> mapper = Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
    storeParameter(*mapper->getData(), u"mapping.scale", Dir{2.5f, 2.5f, 1, 0});
    writeProperty(*mapper->getData(), u"mapping.wrapU", wrap);
    writeProperty(*mapper->getData(), u"mapping.wrapV", wrap);
    return mapper;
}

TEST_F(TextureMapGolden, FiltersOnTheUvSquare) {
    const struct {
        TextureMap::InterpolationMode mode;
        const char* name;
    } rows[] = {{TextureMap::InterpolationMode::Nearest, "texture_nearest"},
                {TextureMap::InterpolationMode::Bilinear, "texture_bilinear"},
                {TextureMap::InterpolationMode::Bicubic, "texture_bicubic"}};
    for (const auto& row : rows) {
        // A new map for each row, so that nothing prepared for one filter is carried into the next
        // image.
        const EntityHolder<IMap> map = textureMap(smallPicture());
        writeProperty(*map->getData(), u"interpolation", row.mode);
        // Without a scene the UV square itself is drawn. Its 64 pixels cover 8 texels, so each
        // texel is 8 pixels wide, enough to tell hard steps from blends.
        expectMatchesGolden(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 64, 64), row.name, 2e-3f);
    }
}

TEST_F(TextureMapGolden, WrapModesOfATiledMapper) {
    const struct {
        W mode;
        const char* name;
    } rows[] = {{W::NoTiling, "texture_wrap_notiling"},
                {W::Repeat, "texture_wrap_repeat"},
                {W::Mirror, "texture_wrap_mirror"},
                {W::Clamp, "texture_wrap_clamp"}};
    for (const auto& row : rows) {
        const EntityHolder<IMap> map = textureMap(smallPicture(), tiledMapper(row.mode));
        // Nearest keeps texel edges hard, so a seam shows the wrap mode alone and no blend across
        // it.
        writeProperty(*map->getData(), u"interpolation", TextureMap::InterpolationMode::Nearest);
        expectMatchesGolden(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 64, 64), row.name, 2e-3f);
    }
}

// One rectangle, used in opposite ways. Clip stretches texels 2 to 5 of each axis over the whole
// square, 16 pixels a texel; Placement shrinks the whole picture into the middle 32 x 32 pixels, 4
// pixels a texel, and leaves the rest outside.
TEST_F(TextureMapGolden, ClipAndPlacementOfTheCentralQuarter) {
    for (const auto mode : {TextureMap::Transformation::Clip, TextureMap::Transformation::Placement}) {
        const EntityHolder<IMap> map = textureMap(smallPicture());
        writeProperty(*map->getData(), u"interpolation", TextureMap::InterpolationMode::Nearest);
        writeProperty(*map->getData(), u"transformation_enabled", true);
        writeProperty(*map->getData(), u"transformation_mode", mode);
        writeProperty(*map->getData(), u"transformation_lowerLeft", Vector2{0.25f, 0.25f});
        writeProperty(*map->getData(), u"transformation_upperRight", Vector2{0.75f, 0.75f});
        expectMatchesGolden(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 64, 64),
                            mode == TextureMap::Transformation::Clip ? "texture_clip" : "texture_placement",
                            2e-3f);
    }
}

// A plane of 8 x 8 tiles of the checker from a low eye: the footprint grows with distance and the
// levels blend into greyer bands.
TEST_F(TextureMapGolden, MipLevelsOnARecedingPlane) {
    AnalyticScene scene;
    Shape plane;
    plane.size = 40;
    plane.objectToWorld = scaleTranslate(1, -20, -2, 0);
    scene.add(plane);
    Camera camera = pinholeCamera(PrecisePos{0, -3, 1});
    // The eye is at height 1 and looks at a point 13 units ahead at height 0, so the view axis
    // falls by only about 4.4 degrees and the footprint changes strongly from the bottom of the
    // image upwards.
    camera.target = Pos{0, 10, 0, 0};
    EntityHolder<UvMapper> mapper = Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
    // Eight tiles of 256 texels put 2048 texels along a side of the plane, against an image of 96
    // x 64 pixels, so far pixels span many texels.
    storeParameter(*mapper->getData(), u"mapping.scale", Dir{8, 8, 1, 0});
    const EntityHolder<IMap> map = textureMap(checkerPicture(), mapper);
    // The footprint in UVW: the change of UVW across the pixel, unscaled by the world's.
    const MapImage image = renderMap(*map, EvalKind::Color, &scene, camera, 96, 64,
                                     [](TestShadeContext& c) { c.pixelFootprint = 1; });
    expectMatchesGolden(image, "texture_mip_plane", 2e-3f, 0.5f);
}

TEST_F(TextureMapGolden, EnvironmentProjectionsOfALatLongPicture) {
    // An empty scene, not a null one: null would draw the UV square, while here camera rays are
    // traced and all miss.
    const AnalyticScene nothing;
    Camera camera = pinholeCamera(PrecisePos{0, 0, 0});
    camera.target = Pos{0, 1, 0, 0};
    // The view reaches 60 degrees above and below the horizon. A ring of the picture is 45 degrees
    // high, so the spherical projection has parts of all four rings in view.
    camera.verticalFovDegrees = 120;
    const struct {
        UvMapper::EnviroMapping mode;
        const char* name;
    } rows[] = {{UvMapper::EnviroMapping::Spherical, "uv_mapper_spherical"},
                {UvMapper::EnviroMapping::Screen, "uv_mapper_screen"},
                {UvMapper::EnviroMapping::Dome, "uv_mapper_dome"},
                {UvMapper::EnviroMapping::Cross, "uv_mapper_cross"},
                {UvMapper::EnviroMapping::MirrorBall, "uv_mapper_mirror_ball"}};
    for (const auto& row : rows) {
        EntityHolder<UvMapper> mapper =
            Entity::makeEntityByClassName<UvMapper>(StringView(u"Morvek.UvMapper"));
        writeProperty(*mapper->getData(), u"enviroMode", row.mode);
        const EntityHolder<IMap> map = textureMap(latLongPicture(), mapper);
        writeProperty(*map->getData(), u"interpolation", TextureMap::InterpolationMode::Nearest);
        const MapImage image =
            renderMap(*map, EvalKind::Color, &nothing, camera, 96, 64, [](TestShadeContext& c) {
                // The box is set by hand because the scene has no shapes to take one from; the
                // camera sits at its centre.
                c.sceneBbox = BoundingBox<Pos>{{-5, -5, -5, 0}, {5, 5, 5, 0}};
                // Unfiltered nearest texels keep the one-texel lines sharp, so the image shows how
                // each projection bends them.
                c.textureFiltering = false;
            });
        expectMatchesGolden(image, row.name, 2e-3f, 0.5f);
    }
}

}  // namespace texture_map_golden
