// Reference images of the checker and gradient maps over the UV square: a strip of the checker's
// soften widths, and a strip per gradient shape with one panel per interpolation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/gradient_map.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace procedural_maps_golden {

using namespace tintwork::testing;
using Type = GradientMap::Type;
using Interpolation = GradientMap::Interpolation;

// Side of a gradient panel in pixels; the checker uses twice that, 64. The reference images depend
// on it, so changing it means rendering them again.
constexpr int kPanel = 32;

class ProceduralMapsGolden : public StartedLibraryTest {};

TEST_F(ProceduralMapsGolden, TheCheckerWithSoften0And01And1) {
    std::vector<MapImage> panels;
    // Each width gets a new map and one panel. All panels share a single reference image, so the
    // order of the values is part of what is compared.
    for (float soften : {0.0f, 0.1f, 1.0f}) {
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.CheckerMap");
        setParameter(*map, u"color1", constant(0.1f, 0.25f, 0.6f));
        setParameter(*map, u"color2", constant(0.95f, 0.8f, 0.3f));
        setParameter(*map, u"softenFactor", soften);
        panels.push_back(renderMap(*map, EvalKind::Color, nullptr, Camera{}, 2 * kPanel, 2 * kPanel));
    }
    expectMatchesGolden(sideBySide(panels), "checker_soften", 2e-3f, 1);
}

// Dark blue, red, yellow and white at 0, 0.35, 0.7 and 1; "mapped" reads a ramp of u.
EntityHolder<IMap> gradient(Type type, Interpolation interpolation) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.GradientMap");
    const struct {
        float position;
        ColorOrMap color;
    } stops[] = {{0, constant(0.05f, 0.05f, 0.3f)},
                 {0.35f, constant(0.9f, 0.1f, 0.1f)},
                 {0.7f, constant(1, 0.85f, 0.1f)},
                 {1, constant(1, 1, 1)}};
    // The list is created for one element type, found through the type database, and the stops
    // inserted below must be of that type.
    DataObjects::ListValue list(
        DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<GradientMap::GradientStop>()));
    // Inserting at the current size appends, so the stops keep the ascending positions of the
    // table.
    for (const auto& s : stops) {
        GradientMap::GradientStop stop;
        stop.position.set(s.position);
        stop.color.set(s.color);
        list.insertItem(list.getSize(), stop.group.getData());
    }
    // A temporary data object carries the list as a typed property, from which it is copied to the
    // map under the name "stops".
    GradientMap::Data data;
    data.stops.set(list);
    copyParameter(*map, data.group, String(u"stops"));
    setParameter(*map, u"type", type);
    setParameter(*map, u"defaultInterpolation", interpolation);
    // Only the mapped shape takes its position from another map, so the others are left without a
    // source.
    if (type == Type::Mapped) setParameter(*map, u"sourceMap", ColorOrMap{Rgb{}, RampMap::make(1), true});
    return map;
}

TEST_F(ProceduralMapsGolden, EachGradientShapeWithEachInterpolation) {
    // The name completes the reference's name, as in "gradient_box", so each shape has its own
    // image.
    const struct {
        Type type;
        const char* name;
    } shapes[] = {{Type::Box, "box"},       {Type::Diagonal, "diagonal"}, {Type::Linear, "linear"},
                  {Type::Mapped, "mapped"}, {Type::Pong, "pong"},         {Type::Radial, "radial"},
                  {Type::Spiral, "spiral"}, {Type::Sweep, "sweep"},       {Type::Tartan, "tartan"}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<MapImage> panels;
        // Five interpolations give five panels per shape, in this order. The map returned by
        // gradient is a temporary that lives until the end of the full expression, long enough for
        // the render that reads it.
        for (Interpolation i : {Interpolation::EaseIn, Interpolation::EaseOut, Interpolation::EaseInOut,
                                Interpolation::Linear, Interpolation::Solid})
            panels.push_back(
                renderMap(*gradient(shape.type, i), EvalKind::Color, nullptr, Camera{}, kPanel, kPanel));
        // One operand has to be a std::string, since two character pointers cannot be added.
        expectMatchesGolden(sideBySide(panels), std::string("gradient_") + shape.name, 2e-3f, 1);
    }
}

}  // namespace procedural_maps_golden
