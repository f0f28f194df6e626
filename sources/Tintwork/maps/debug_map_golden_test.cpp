// Reference images of the debug map: a turned sphere beside a box open at the top (its inside
// shows back faces), each with its own material and object, in the modes a user looks at.
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/debug_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"

namespace debug_map_golden {

using namespace tintwork::testing;
using Mode = DebugMap::Mode;

using DebugMapGolden = LibraryTest;

AnalyticScene sphereAndBox() {
    AnalyticScene scene;
    Shape sphere;
    sphere.kind = ShapeKind::Sphere;
    // Turned a quarter about x and moved left: object +z is world -y.
    sphere.objectToWorld.rows[0] = Float4{1, 0, 0, -1.2f};
    sphere.objectToWorld.rows[1] = Float4{0, 0, -1, 0};
    sphere.objectToWorld.rows[2] = Float4{0, 1, 0, 0};
    sphere.handle = OpaqueHandle::fromIndex(11);
    sphere.materialName = String(u"Glazed clay");
    scene.add(sphere);
    Shape box;
    box.kind = ShapeKind::Box;
    box.boxMin = Pos{-0.8f, -0.8f, -0.8f, 0};
    box.boxMax = Pos{0.8f, 0.8f, 0.8f, 0};
    box.openSide = 5;
    box.objectToWorld = scaleTranslate(1, 1.2f, 0, 0);
    box.handle = OpaqueHandle::fromIndex(12);
    box.materialName = String(u"Brushed steel");
    scene.add(box);
    return scene;
}

Camera fromAbove() {
    Camera c = pinholeCamera(PrecisePos{0, -5, 3.5});
    c.verticalFovDegrees = 30;
    return c;
}

TEST_F(DebugMapGolden, TheModesOnASphereAndAnOpenBox) {
    const struct {
        const char* name;
        Mode mode;
    } rows[] = {
        {"debug_shading_normal", Mode::ShadingNormal},
        {"debug_object_space_normal", Mode::ObjectSpaceNormal},
        {"debug_primitive_id", Mode::PrimitiveId},
        {"debug_material_id", Mode::MaterialId},
        {"debug_uvw", Mode::Uvw},
        {"debug_dot_product_shading", Mode::DotProductShading},
        {"debug_backside_hit", Mode::BacksideHit},
    };
    const AnalyticScene scene = sphereAndBox();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.DebugMap"));
        writeProperty(*map->getData(), u"mode", row.mode);
        expectMatchesGolden(renderMap(*map, EvalKind::Color, &scene, fromAbove(), 128, 64), row.name, 0.02f,
                            0.5f);
    }
}

}  // namespace debug_map_golden
