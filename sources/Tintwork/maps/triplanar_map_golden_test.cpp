// Reference images of the triplanar map: three checkered inputs (red along x, green along y,
// blue along z) projected onto a turned and scaled sphere and box in local, world and custom
// space; each image shows blending 0 on the left and blending 1 on the right.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/triplanar_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace triplanar_map_golden {

using namespace tintwork::testing;
using Space = TriplanarMap::Space;

using TriplanarMapGolden = LibraryTest;

constexpr int kSize = 64;

// A checker of two squares per unit of u and v between a colour and its darker shade.
EntityHolder<ProbeMap> checker(float r, float g, float b) {
    EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->colorFunction = [r, g, b](const IShadeContext& c) {
        const Pos p = c.getUvw(0);
        const bool odd = (int(std::floor(2 * p.x)) + int(std::floor(2 * p.y))) & 1;
        const float k = odd ? 0.25f : 1.0f;
        return RgbAlpha{r * k, g * k, b * k, 1};
    };
    return probe;
}

// Turned 30 degrees about z and 20 about x, scaled by 1.2, so that local and world differ.
AffineTm objectTransform() {
    const float cz = std::cos(0.5235988f), sz = std::sin(0.5235988f);
    const float cx = std::cos(0.34906585f), sx = std::sin(0.34906585f);
    // Rz * Rx, times 1.2.
    AffineTm tm;
    tm.rows[0] = Float4{1.2f * cz, -1.2f * sz * cx, 1.2f * sz * sx, 0};
    tm.rows[1] = Float4{1.2f * sz, 1.2f * cz * cx, -1.2f * cz * sx, 0};
    tm.rows[2] = Float4{0, 1.2f * sx, 1.2f * cx, 0};
    return tm;
}

// The custom space: half the size along x, turned 45 degrees about y.
AffineTm customTransform() {
    const float c = std::cos(0.7853982f), s = std::sin(0.7853982f);
    AffineTm tm;
    tm.rows[0] = Float4{2 * c, 0, s, 0};
    tm.rows[1] = Float4{0, 1, 0, 0};
    tm.rows[2] = Float4{-2 * s, 0, c, 0.25f};
    return tm;
}

TEST_F(TriplanarMapGolden, TheSphereAndTheBoxInEachSpaceWithBlendingZeroAndOne) {
    const struct {
        const char* name;
        ShapeKind shape;
        Space space;
    } rows[] = {
        {"triplanar_sphere_local", ShapeKind::Sphere, Space::Local},
        {"triplanar_sphere_world", ShapeKind::Sphere, Space::World},
        {"triplanar_sphere_custom", ShapeKind::Sphere, Space::Custom},
        {"triplanar_box_local", ShapeKind::Box, Space::Local},
        {"triplanar_box_world", ShapeKind::Box, Space::World},
        {"triplanar_box_custom", ShapeKind::Box, Space::Custom},
    };
    const EntityHolder<ProbeMap> inputs[3] = {checker(0.9f, 0.25f, 0.2f), checker(0.25f, 0.85f, 0.3f),
                                              checker(0.25f, 0.4f, 0.95f)};
    Camera camera = pinholeCamera(PrecisePos{3.2, -4.0, 3.0});
    camera.verticalFovDegrees = 45;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AnalyticScene scene;
        Shape shape;
        shape.kind = row.shape;
        shape.objectToWorld = objectTransform();
        scene.add(shape);
        MapImage pair{2 * kSize, kSize, std::vector<float>(std::size_t(2 * kSize * kSize * 4), 0)};
        for (int half = 0; half < 2; ++half) {
            const EntityHolder<IMap> map =
                Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TriplanarMap"));
            GenericDataObject& data = *map->getData();
            writeProperty(data, u"inputMaps.x", ColorOrMap{Rgb{}, inputs[0], true});
            writeProperty(data, u"inputMaps.y", ColorOrMap{Rgb{}, inputs[1], true});
            writeProperty(data, u"inputMaps.z", ColorOrMap{Rgb{}, inputs[2], true});
            writeProperty(data, u"useOnlyMap0", false);
            const float b = float(half);
            writeProperty(data, u"blending", ColorOrMap{Rgb{b, b, b, 0}, {}, true});
            writeProperty(data, u"uvwScale", 0.8f);
            writeProperty(data, u"space", row.space);
            if (row.space == Space::Custom) storeParameter(data, u"customTransform", customTransform());
            const MapImage image = renderMap(*map, EvalKind::Color, &scene, camera, kSize, kSize);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    for (int k = 0; k < 4; ++k)
                        pair.pixel(x + half * kSize, y)[k] = image.rgba[(std::size_t(y) * kSize + x) * 4 + k];
        }
        expectMatchesGolden(pair, row.name, 0.02f, 1);
    }
}

}  // namespace triplanar_map_golden
