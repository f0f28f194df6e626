// Reference images of the maps that ask the host: a sphere and a box on a ground plane, each
// object with its own user properties, under a host colour mapping that the tone-map control
// map partly undoes; and the unsupported map's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace misc_maps_host_golden {

using namespace tintwork::testing;

using HostMapsGolden = LibraryTest;

constexpr int kWidth = 128, kHeight = 64;

// Shapes 0 and 1 stand on shape 2, the ground.
AnalyticScene threeObjects() {
    AnalyticScene scene;
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    sphere.objectToWorld = scaleTranslate(1, -1.3f, 0, 0);
    sphere.handle = OpaqueHandle::fromIndex(1);
    scene.add(sphere);
    Shape box;
    box.kind = ShapeKind::Box;
    box.boxMin = Pos{-0.8f, -0.8f, -1, 0};
    box.boxMax = Pos{0.8f, 0.8f, 0.6f, 0};
    box.objectToWorld = scaleTranslate(1, 1.3f, 0, 0);
    box.handle = OpaqueHandle::fromIndex(2);
    scene.add(box);
    Shape ground;
    ground.size = 8;
    ground.objectToWorld = scaleTranslate(1, -4, -3, -1);
    ground.handle = OpaqueHandle::fromIndex(3);
    scene.add(ground);
    return scene;
}

Camera camera() {
    Camera c = pinholeCamera(PrecisePos{0, -6, 2.5});
    c.verticalFovDegrees = 34;
    return c;
}

// The map on the scene with its misses black.
MapImage render(const IMap& map, const std::function<void(TestShadeContext&)>& dress) {
    const AnalyticScene scene = threeObjects();
    MapImage image = renderMap(map, EvalKind::Color, &scene, camera(), kWidth, kHeight, dress);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            TestShadeContext context;
            if (fillPixelContext(context, &scene, camera(), x, y, kWidth, kHeight)) continue;
            float* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = 0, p[3] = 1;
        }
    return image;
}

// The host's display mapping is an exposure of 2 and then x / (1 + x); its inverse, stage by stage
// unless left out, is what it answers.
Rgb unmapped(const Rgb& c, Flags<ColorMappingExclude> excluded) {
    float v[3] = {c.x, c.y, c.z};
    for (float& x : v) {
        if (!excluded.has(ColorMappingExclude::Reinhard)) x = std::min(x, 0.9f) / (1 - std::min(x, 0.9f));
        if (!excluded.has(ColorMappingExclude::Exposure)) x *= 0.5f;
    }
    return Rgb{v[0], v[1], v[2], 0};
}

TEST_F(HostMapsGolden, TheToneMapControlUndoesTheStagesThatAreNotToAffectItsInput) {
    // The input: the shading normal as a colour, a little dimmed.
    const EntityHolder<ProbeMap> normals = ProbeMap::make();
    normals->colorFunction = [](const IShadeContext& c) {
        const Dir n = c.getNormal(1);
        return RgbAlpha{0.4f + 0.4f * n.x, 0.4f + 0.4f * n.y, 0.4f + 0.4f * n.z, 1};
    };
    const struct {
        const char* name;
        bool exposure, toneMapping;
    } rows[] = {
        {"tonemap_control_exposure_undone", false, true},
        {"tonemap_control_tone_mapping_undone", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.TonemapControlMap");
        writeProperty(*map->getData(), u"inputMap", ColorOrMap{Rgb{}, normals, true});
        writeProperty(*map->getData(), u"exposureAffected", row.exposure);
        writeProperty(*map->getData(), u"toneMappingAffected", row.toneMapping);
        const auto dress = [](TestShadeContext& c) { c.colorMapping = unmapped; };
        expectMatchesGolden(render(*map, dress), row.name, 0.02f, 0.5f);
    }
}

TEST_F(HostMapsGolden, TheUserPropertyMapShowsEachObjectsOwnColour) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UserPropertyMap");
    writeProperty(*map->getData(), u"name", String(u"paint"));
    // The sphere and the box carry the property; the ground shows the default red.
    const auto dress = [](TestShadeContext& c) {
        const auto shape = c.ids.find(2);
        if (shape == c.ids.end()) return;
        if (shape->second == 0) c.setInstanceUserProperty("paint", Rgb{0.15f, 0.45f, 0.85f, 0});
        if (shape->second == 1) c.setInstanceUserProperty("paint", Rgb{0.95f, 0.6f, 0.1f, 0});
        // Another name on the ground: not this map's.
        if (shape->second == 2) c.setInstanceUserProperty("varnish", Rgb{0, 1, 0, 0});
    };
    expectMatchesGolden(render(*map, dress), "user_property_objects", 0.02f, 0.5f);
}

TEST_F(HostMapsGolden, TheUnsupportedMapShowsItsTextWhiteOnRed) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.UnsupportedMap");
    // The text map's image plane counts rows from the bottom; the harness from the top.
    const auto dress = [](TestShadeContext& c) { c.unprojected.y = float(kHeight) - c.unprojected.y; };
    // The text lies on the image plane: the misses show it as the objects do.
    const AnalyticScene scene = threeObjects();
    expectMatchesGolden(renderMap(*map, EvalKind::Color, &scene, camera(), kWidth, kHeight, dress),
                        "unsupported_map_text", 0.02f, 0.5f);
}

}  // namespace misc_maps_host_golden
