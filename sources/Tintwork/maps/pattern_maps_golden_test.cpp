// Reference images of the procedural patterns: both cellular shapes on the sphere, in object
// space, and the three fractal kinds over the UV square.
#include <gtest/gtest.h>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/cellular_map.h"
#include "sources/Tintwork/maps/fractal_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"

namespace pattern_maps_golden {

using namespace tintwork::testing;

using PatternMapsGolden = LibraryTest;

// The unit sphere seen from the front and a little above; misses black.
MapImage renderOnSphere(const IMap& map, int size) {
    const AnalyticScene scene = unitSphereScene();
    const Camera camera = sphereCamera();
    MapImage image = renderMap(map, EvalKind::Color, &scene, camera, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            TestShadeContext context;
            if (fillPixelContext(context, &scene, camera, x, y, size, size)) continue;
            float* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = 0, p[3] = 1;
        }
    return image;
}

TEST_F(PatternMapsGolden, BothCellularShapesOnTheSphere) {
    const struct Row {
        CellularMap::CellShape shape;
        const char* name;
    } rows[] = {{CellularMap::CellShape::Circular, "cellular_circular_sphere"},
                {CellularMap::CellShape::Chips, "cellular_chips_sphere"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.CellularMap"));
        writeProperty(*map->getData(), u"shape", row.shape);
        // Cells of 0.8 units, a few across the unit sphere; warm low cells against a cool high
        // colour, so the two halves of the blend show.
        writeProperty(*map->getData(), u"size", 0.8f);
        writeProperty(*map->getData(), u"lowColor", ColorOrMap{Rgb{0.8f, 0.25f, 0.05f, 0}, {}, true});
        writeProperty(*map->getData(), u"highColor", ColorOrMap{Rgb{0.1f, 0.3f, 1.0f, 0}, {}, true});
        expectMatchesGolden(renderOnSphere(*map, 96), row.name, 2e-3f, 1);
    }
}

TEST_F(PatternMapsGolden, TheThreeFractalKindsOverTheUvSquare) {
    const struct Row {
        FractalMap::Type type;
        const char* name;
    } rows[] = {{FractalMap::Type::Mandelbrot, "fractal_mandelbrot"},
                {FractalMap::Type::Mandelrect, "fractal_mandelrect"},
                {FractalMap::Type::Julia, "fractal_julia"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntityHolder<IMap> map = Entity::makeEntityByClassName<IMap>(StringView(u"Morvek.FractalMap"));
        writeProperty(*map->getData(), u"type", row.type);
        writeProperty(*map->getData(), u"iterations", int32_t{40});
        expectMatchesGolden(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 96, 96), row.name, 2e-3f, 1);
    }
}

}  // namespace pattern_maps_golden
