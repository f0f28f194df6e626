// Reference images of the maps that vary per object and sample through decorated contexts: the
// randomiser's tiles, the multi-map over many objects and in its preview, and the bump converter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/multi_map.h"
#include "sources/Tintwork/maps/uvw_randomizer_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace randomized_maps_golden {

using namespace tintwork::testing;

using RandomizedMapsGolden = LibraryTest;

float frac(float t) { return t - std::floor(t); }

// A pattern that shows position, turn and scale: red and green ramps across each half of the
// tile, blue on one quarter of a 2x2 checker.
EntityHolder<IMap> orientationPattern() {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->colorFunction = [](const IShadeContext& c) {
        const Pos p = c.getUvw(0);
        const bool quarter = frac(p.x) < 0.5f && frac(p.y) < 0.5f;
        return RgbAlpha{frac(2 * p.x), frac(2 * p.y), quarter ? 0.8f : 0.1f, 1};
    };
    return probe;
}

// Misses black (the environment answers would hide the outlines), a bump shown as 0.5 + 0.5 b.
MapImage renderOn(const IMap& map, EvalKind kind, const AnalyticScene* scene, const Camera& camera,
                  int size) {
    MapImage image = renderMap(map, kind, scene, camera, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            TestShadeContext context;
            const bool hit = fillPixelContext(context, scene, camera, x, y, size, size);
            float* p = image.pixel(x, y);
            for (int i = 0; i < 3; ++i) p[i] = !hit ? 0 : kind == EvalKind::Bump ? 0.5f + 0.5f * p[i] : p[i];
            if (!hit) p[3] = 1;
        }
    return image;
}

// The randomiser on the UV plane, hashed by the (empty) material name: four by four tiles, each
// moved, turned by quarter turns and scaled by its own draw; then the bands between them
// blended plainly and by the contrast-keeping blend.
TEST_F(RandomizedMapsGolden, TheRandomisersTilesAndTheirBlendingBands) {
    const struct Row {
        const char* name;
        float blending;
        bool highQuality;
    } rows[] = {{"uvw_randomizer_tiles", 0, true},
                {"uvw_randomizer_blend_plain", 0.3f, false},
                {"uvw_randomizer_blend_high_quality", 0.3f, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.UvwRandomizerMap");
        GenericDataObject& data = *map->getData();
        writeProperty(data, u"input", holding(orientationPattern()));
        writeProperty(data, u"randomization.hash_instance", false);
        writeProperty(data, u"randomization.hash_materialName", true);
        writeProperty(data, u"randomization.seed", int32_t{3});
        const auto param = [&](const char16_t* name, UvwRandomizerMap::RandomizedParam value) {
            storeParameter(data, name, value);
        };
        param(u"offset_u", {0, 1, 0});
        param(u"offset_v", {0, 1, 0});
        param(u"rotation_w", {0, 4.712389f, 1.5707964f});
        param(u"scale_u", {0.75f, 1.5f, 0});
        writeProperty(data, u"scale_lock", true);
        writeProperty(data, u"tiling_count", 4.0f);
        writeProperty(data, u"tiling_stochastic", true);
        writeProperty(data, u"tiling_blending", row.blending);
        writeProperty(data, u"tiling_highQualityBlending", row.highQuality);
        expectMatchesGolden(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 96, 96), row.name, 2e-3f,
                            0.5f);
    }
}

MultiMap::MapSlot slot(float r, float g, float b, float frequency) {
    return MultiMap::MapSlot{ColorOrMap{Rgb{r, g, b, 0}, {}, true}, frequency};
}
const MultiMap::MapSlot kSlots[] = {slot(0.8f, 0.2f, 0.1f, 1), slot(0.2f, 0.6f, 0.2f, 1),
                                    slot(0.15f, 0.3f, 0.8f, 2), slot(0.9f, 0.8f, 0.3f, 4)};

// Five by five spheres, each its own mesh component, and the preview swatch: four bands.
TEST_F(RandomizedMapsGolden, TheMultiMapOverManyObjectsAndItsPreviewBands) {
    AnalyticScene scene;
    for (int i = 0; i < 25; ++i) {
        Shape sphere;
        sphere.kind = ShapeKind::Sphere;
        sphere.radius = 0.17f;
        sphere.objectToWorld = scaleTranslate(1, 0.4f * float(i % 5 - 2), 0, 0.4f * float(i / 5 - 2));
        scene.add(sphere);
    }
    Camera camera = pinholeCamera(PrecisePos{0, -6, 0});
    camera.verticalFovDegrees = 22;
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.MultiMap");
    setListItems(*map->getData(), u"mapSlots", TypeIndex::of<MultiMap::MapSlot>(), kSlots,
                 sizeof(MultiMap::MapSlot), 4);
    writeProperty(*map->getData(), u"randomization.hash_instance", false);
    writeProperty(*map->getData(), u"randomization.hash_component", true);
    writeProperty(*map->getData(), u"hueRandomization", 0.05f);
    writeProperty(*map->getData(), u"gammaRandomization", 0.08f);
    expectMatchesGolden(renderOn(*map, EvalKind::Color, &scene, camera, 96), "multi_map_objects", 2e-3f, 1);

    // Equal frequencies: the uniform chooser, whose bands come in slot order.
    MultiMap::MapSlot uniform[4] = {kSlots[0], kSlots[1], kSlots[2], kSlots[3]};
    for (MultiMap::MapSlot& s : uniform) s.frequency = 1;
    const EntityHolder<IMap> preview = makeMapByName(u"Morvek.MultiMap");
    setListItems(*preview->getData(), u"mapSlots", TypeIndex::of<MultiMap::MapSlot>(), uniform,
                 sizeof(MultiMap::MapSlot), 4);
    MapImage image{64, 16, std::vector<float>(64 * 16 * 4, 0)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            TestShadeContext context;
            fillPixelContext(context, nullptr, Camera{}, x, y, 64, 16);
            context.materialPreview = true;
            MapCache cache;
            const RgbAlpha c = preview->evalColor(context, &cache);
            float* p = image.pixel(x, y);
            p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = c.w;
        }
    expectMatchesGolden(image, "multi_map_preview", 1e-4f);
}

// The bump of a ramp along u on the sphere (its tangent turns with the longitude), and of an
// eight by eight checker of the probe on the UV plane: lines along the checker's edges.
TEST_F(RandomizedMapsGolden, TheBumpConvertersBumpOfARampAndOfAChecker) {
    const AnalyticScene sphere = unitSphereScene();
    const Camera camera = sphereCamera();
    const EntityHolder<IMap> ramp = makeMapByName(u"Morvek.BumpConverterMap");
    writeProperty(*ramp->getData(), u"map", holding(RampMap::make(2)));
    writeProperty(*ramp->getData(), u"multiplier", 20.0f);
    expectMatchesGolden(renderOn(*ramp, EvalKind::Bump, &sphere, camera, 64), "bump_converter_ramp_sphere",
                        2e-3f, 1);

    const EntityHolder<ProbeMap> checker = ProbeMap::make();
    checker->monoFunction = [](const IShadeContext& c) {
        const Pos p = c.getUvw(0);
        return MonoAlpha{(int(std::floor(8 * p.x)) + int(std::floor(8 * p.y))) % 2 == 0 ? 1.0f : 0.0f, 1};
    };
    const EntityHolder<IMap> edges = makeMapByName(u"Morvek.BumpConverterMap");
    writeProperty(*edges->getData(), u"map", holding(checker));
    // A step of about one pixel: the differences reach across the edges next to each pixel.
    writeProperty(*edges->getData(), u"blurring", 64.0f);
    expectMatchesGolden(renderOn(*edges, EvalKind::Bump, nullptr, Camera{}, 64), "bump_converter_checker",
                        2e-3f, 1);
}

}  // namespace randomized_maps_golden
