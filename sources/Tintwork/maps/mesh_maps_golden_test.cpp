// Reference images of the maps that read the hit mesh: round edges (the length of the rounding)
// and the wireframe, on the cube and sphere meshes of the analytic scene.
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/geometry_objects.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/round_edges_map.h"
#include "sources/Tintwork/maps/wireframe_map.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"

namespace mesh_maps_golden {

using namespace tintwork::testing;

using MeshMapsGolden = LibraryTest;

constexpr int kSize = 128;

// Three faces of the mesh at the origin, seen from the side and above.
Camera meshCamera(double distance = 1) {
    // One factor scales all three coordinates, so the camera slides along a fixed line through the
    // origin and keeps its angle on the mesh. At 1 it stands about 5.9 units away, at 0.6 about
    // 3.6.
    return pinholeCamera(PrecisePos{3.2 * distance, -4.0 * distance, 3.0 * distance});
}
AnalyticScene sceneOf(Shape mesh) {
    // The mesh is the scene's single shape, which is why the wireframe test can reach it as
    // geometry 0.
    AnalyticScene scene;
    scene.add(std::move(mesh));
    return scene;
}

TEST_F(MeshMapsGolden, RoundEdgesOnTheFlatCubeWithEachAlgorithmAndOnTheSmoothCube) {
    const struct {
        const char* name;
        RoundEdgesMap::Algorithm algorithm;
        bool legacy;
        bool smooth;
        float failPercent;
    } rows[] = {
        {"round_edges_cube_raytraced", RoundEdgesMap::Algorithm::Raytraced, false, false, 1},
        {"round_edges_cube_legacy", RoundEdgesMap::Algorithm::Raytraced, true, false, 1},
        {"round_edges_cube_geometry", RoundEdgesMap::Algorithm::Geometry, false, false, 0.5f},
        {"round_edges_smooth_cube_geometry", RoundEdgesMap::Algorithm::Geometry, false, true, 0},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since all rows run through the same lines.
        SCOPED_TRACE(row.name);
        const AnalyticScene scene = sceneOf(cubeMesh(row.smooth));
        // A new map for each row, so no setting carries over from the row before.
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.RoundEdgesMap");
        writeProperty(*map->getData(), u"algorithm", row.algorithm);
        // The raytraced settings are written for the geometry rows too, where legacy is false;
        // only the algorithm property tells those rows apart.
        writeProperty(*map->getData(), u"raytraced_legacyMode", row.legacy);
        writeProperty(*map->getData(), u"radius", 0.15f);
        writeProperty(*map->getData(), u"raytraced_samplesCount", int32_t{16});
        expectMatchesGolden(renderMap(*map, EvalKind::Color, &scene, meshCamera(), kSize, kSize), row.name,
                            0.02f, row.failPercent);
    }
}

TEST_F(MeshMapsGolden, WireframeOnTheCubeAndTheSphereInWorldAndScreenWidthsWithAVisibilityList) {
    const struct {
        const char* name;
        bool sphere;
        WireframeMap::WidthSpace space;
        bool vertices;
        bool hideDiagonals;
    } rows[] = {
        {"wireframe_cube_world", false, WireframeMap::WidthSpace::World, true, false},
        {"wireframe_cube_screen_visibility", false, WireframeMap::WidthSpace::Screen, false, true},
        {"wireframe_sphere_screen", true, WireframeMap::WidthSpace::Screen, false, false},
        {"wireframe_sphere_world", true, WireframeMap::WidthSpace::World, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const AnalyticScene scene = sceneOf(row.sphere ? sphereMesh(8, 12) : cubeMesh(false));
        // The list built here fits the cube alone, with its two triangles to a face; a sphere row
        // has to leave hideDiagonals false.
        if (row.hideDiagonals) {
            // Every face's two triangles hide the diagonal they share (C-A in one, A-B in the
            // other, by the winding): the cube shows its faces' outlines only.
            std::vector<Brevik::TriangleObject::EdgeVisibility> visibility;
            // Adds two masks a face, 12 in all, in triangle order. Odd faces take the same two
            // masks in the opposite order, so a change to the cube's winding or face order needs a
            // change here.
            for (int face = 0; face < 6; ++face)
                visibility.insert(
                    visibility.end(),
                    face % 2
                        ? std::initializer_list<Brevik::TriangleObject::EdgeVisibility>{{0b101}, {0b011}}
                        : std::initializer_list<Brevik::TriangleObject::EdgeVisibility>{{0b011}, {0b101}});
            auto* mesh = static_cast<const Brevik::IGeometryObject*>(scene.geometryOf(0));
            // The list has to be on the mesh before renderMap is called below, as the image is
            // made there.
            setListItems(*mesh->getData(), u"edgeVisibility", visibility);
        }
        const EntityHolder<IMap> map = makeMapByName(u"Morvek.WireframeMap");
        GenericDataObject& data = *map->getData();
        writeProperty(data, u"widthSpace", row.space);
        writeProperty(data, u"baseMap", ColorOrMap{Rgb{0.2f, 0.25f, 0.3f, 0}, {}, true});
        // Both edge widths are written in every row, and widthSpace states which space the row
        // asks for. The sphere gets half the cube's world widths, 0.02 against 0.04 for edges and
        // 0.05 against 0.1 for vertices.
        writeProperty(data, u"edgeWidthWorld", row.sphere ? 0.02f : 0.04f);
        writeProperty(data, u"edgeWidthScreen", 0.8f);
        writeProperty(data, u"falloff", 0.5f);
        writeProperty(data, u"showVertices", row.vertices);
        writeProperty(data, u"vertexWidthWorld", row.sphere ? 0.05f : 0.1f);
        // The sphere is seen from nearer, at (1.92, -2.4, 1.8).
        const Camera camera = meshCamera(row.sphere ? 0.6 : 1);
        expectMatchesGolden(renderMap(*map, EvalKind::Color, &scene, camera, kSize, kSize), row.name, 0.02f,
                            0.5f);
    }
}

}  // namespace mesh_maps_golden
