// Reference images of the text map, rendered with the base library's embedded faces: a plane
// seen at an angle (surface hits) and a view of nothing (environment hits, placed along the ray).
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/text_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"

namespace text_map_golden {

using namespace tintwork::testing;

using TextMapGolden = LibraryTest;

// The map's image plane counts rows from the bottom, as its bitmap stores them; the harness
// counts pixel rows from the top.
std::function<void(TestShadeContext&)> imagePlaneFromBottom(int height) {
    return [height](TestShadeContext& c) { c.unprojected.y = float(height) - c.unprojected.y; };
}

TEST_F(TextMapGolden, ThePlaneAndAnEnvironmentHit) {
    constexpr int kWidth = 128, kHeight = 64;
    Camera camera = pinholeCamera(PrecisePos{1, -2, 2});
    camera.target = Pos{1, 1, 0, 0};
    {
        AnalyticScene scene;
        Shape plane;
        plane.size = 2;
        scene.add(plane);
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TextMap"));
        writeProperty(*map->getData(), u"text", String(u"Kestrix"));
        writeProperty(*map->getData(), u"fontSize", int32_t{8});
        storeParameter(*map, u"textColor", Rgb{1.0f, 0.55f, 0.1f, 0});
        storeParameter(*map, u"backgroundColor", Rgb{0.02f, 0.05f, 0.2f, 0});
        expectMatchesGolden(
            renderMap(*map, EvalKind::Color, &scene, camera, kWidth, kHeight, imagePlaneFromBottom(kHeight)),
            "text_map_plane", 0.02f, 0.5f);
    }
    {
        // Nothing to hit: every pixel is an environment hit.
        const AnalyticScene empty;
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.TextMap"));
        expectMatchesGolden(
            renderMap(*map, EvalKind::Color, &empty, camera, kWidth, kHeight, imagePlaneFromBottom(kHeight)),
            "text_map_environment", 0.02f, 0.5f);
    }
}

}  // namespace text_map_golden
