// Reference images of the mix map's 21 modes and its curve, and of the noise map's octaves and
// thresholds, each over tiles of the UV square.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/mix_map.h"
#include "sources/Tintwork/maps/noise_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace mix_noise_golden {

using namespace tintwork::testing;

using MixNoiseGolden = LibraryTest;

// columns x rows tiles of size pixels; each pixel's context holds the tile's own (u, v) in
// [0, 1], v up, as UVW channel 0 and as the object-space position (u, v, 0.37).
MapImage renderTiles(int columns, int rows, int size,
                     const std::function<const IMap&(int column, int row)>& tile) {
    MapImage image{columns * size, rows * size,
                   std::vector<float>(std::size_t(columns * size) * std::size_t(rows * size) * 4, 0)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float u = (float(x % size) + 0.5f) / float(size);
            const float v = 1 - (float(y % size) + 0.5f) / float(size);
            TestShadeContext context;
            context.uvws[0] = Pos{u, v, 0, 0};
            context.objectPosition = PrecisePos{u, v, 0.37};
            MapCache cache;
            const RgbAlpha c = tile(x / size, y / size).evalColor(context, &cache);
            float* p = image.pixel(x, y);
            p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = c.w;
        }
    return image;
}

// The bottom a grey ramp along u, the top a blue-to-orange ramp along v.
EntityHolder<IMap> bottomRamp() {
    const EntityHolder<ProbeMap> p = ProbeMap::make();
    p->colorFunction = [](const IShadeContext& c) {
        const float u = c.getUvw(0).x;
        return RgbAlpha{u, u, u, 1};
    };
    return p;
}
EntityHolder<IMap> topRamp() {
    const EntityHolder<ProbeMap> p = ProbeMap::make();
    p->colorFunction = [](const IShadeContext& c) {
        const float v = c.getUvw(0).y;
        return RgbAlpha{v, 0.3f + 0.4f * v, 1 - v, 1};
    };
    return p;
}

// Seven modes a row, three rows: the 21 modes in order, linear above, in gamma space below.
TEST_F(MixNoiseGolden, TheTwentyOneModesOverTwoRampsLinearAndInGammaSpace) {
    const EntityHolder<IMap> bottom = bottomRamp(), top = topRamp();
    std::vector<EntityHolder<IMap>> maps;
    for (const bool gamma : {false, true})
        for (int32_t mode = 0; mode < MixMap::kModeCount; ++mode) {
            EntityHolder<IMap> map = makeMapByName(u"Morvek.MixMap");
            writeProperty(*map->getData(), u"mode", MixMap::Mode(mode));
            writeProperty(*map->getData(), u"mixInSRgb", gamma);
            writeProperty(*map->getData(), u"topMap", holding(top));
            writeProperty(*map->getData(), u"bottomMap", holding(bottom));
            maps.push_back(std::move(map));
        }
    const MapImage image = renderTiles(
        7, 6, 16, [&](int column, int row) -> const IMap& { return *maps[std::size_t(row * 7 + column)]; });
    expectMatchesGolden(image, "mix_modes_ramps", 1e-5f);
}

// "mix" of white over black by an amount ramping along u: without the curve, with the curve
// 0.3 to 0.7, and with a curve whose top (0.4) is below its bottom (0.6), a step.
TEST_F(MixNoiseGolden, TheMixingCurve) {
    const EntityHolder<ProbeMap> amount = ProbeMap::make();
    amount->monoFunction = [](const IShadeContext& c) { return MonoAlpha{c.getUvw(0).x, 1}; };
    const struct Band {
        bool curve;
        float top, bottom;
    } bands[] = {{false, 0.7f, 0.3f}, {true, 0.7f, 0.3f}, {true, 0.4f, 0.6f}};
    std::vector<EntityHolder<IMap>> maps;
    for (const Band& band : bands) {
        EntityHolder<IMap> map = makeMapByName(u"Morvek.MixMap");
        writeProperty(*map->getData(), u"mode", MixMap::Mode::Mix);
        writeProperty(*map->getData(), u"topMap", constant(1, 1, 1));
        writeProperty(*map->getData(), u"bottomMap", constant(0, 0, 0));
        writeProperty(*map->getData(), u"mixMap", holding(amount));
        writeProperty(*map->getData(), u"mixingCurve_enable", band.curve);
        writeProperty(*map->getData(), u"mixingCurve_topSaturationPosition", band.top);
        writeProperty(*map->getData(), u"mixingCurve_bottomSaturationPosition", band.bottom);
        maps.push_back(std::move(map));
    }
    const MapImage image =
        renderTiles(1, 3, 64, [&](int, int row) -> const IMap& { return *maps[std::size_t(row)]; });
    expectMatchesGolden(image, "mix_curve", 1e-5f);
}

// Regular noise and fractal noise of 2.5 octaves (left, right), with thresholds 0 and 1 and
// 0.4 and 0.6 (top, bottom), four cells across a tile.
TEST_F(MixNoiseGolden, RegularAndFractalNoiseWithThresholds) {
    std::vector<EntityHolder<IMap>> maps;
    for (const float low : {0.0f, 0.4f})
        for (const bool fractal : {false, true}) {
            EntityHolder<IMap> map = makeMapByName(u"Morvek.NoiseMap");
            writeProperty(*map->getData(), u"type",
                          fractal ? NoiseMap::Type::Fractal : NoiseMap::Type::Regular);
            writeProperty(*map->getData(), u"levels", 2.5f);
            writeProperty(*map->getData(), u"size", 0.25f);
            writeProperty(*map->getData(), u"minThreshold", low);
            writeProperty(*map->getData(), u"maxThreshold", 1 - low);
            writeProperty(*map->getData(), u"color1", constant(0.05f, 0.1f, 0.3f));
            writeProperty(*map->getData(), u"color2", constant(1, 0.9f, 0.6f));
            maps.push_back(std::move(map));
        }
    const MapImage image = renderTiles(
        2, 2, 64, [&](int column, int row) -> const IMap& { return *maps[std::size_t(row * 2 + column)]; });
    expectMatchesGolden(image, "noise_thresholds", 1e-5f);
}

}  // namespace mix_noise_golden
