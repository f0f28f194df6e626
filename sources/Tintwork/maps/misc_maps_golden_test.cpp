// Reference images of the selecting and blending maps on the analytic scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/maps/internal/top_bottom_map.h"
#include "sources/Tintwork/maps/misc_maps.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"

namespace misc_maps_golden {

using namespace tintwork::testing;

using MiscMapsGolden = LibraryTest;

// The 2x2 plane from above at 45 degrees.
Camera planeCamera() { return pinholeCamera(PrecisePos{0, -3, 3}); }
AnalyticScene planeScene() {
    AnalyticScene scene;
    Shape plane;
    plane.size = 2;
    plane.objectToWorld = scaleTranslate(1, -1, -1, 0);
    scene.add(plane);
    return scene;
}
// A quarter turn about x: object +z is world -y.
AffineTm quarterTurnAboutX() {
    AffineTm tm;
    // The rows give world coordinates from object ones: y becomes -z and z becomes y, so object
    // (0, 0, 1) lands at (0, -1, 0) and object (0, 1, 0) at (0, 0, 1). Row 0 is left as
    // constructed. The two signs have to differ, or the turn would become a mirror image.
    tm.rows[1] = Float4{0, 0, -1, 0};
    tm.rows[2] = Float4{0, 1, 0, 0};
    return tm;
}

// The map on the scene, its misses black (the maps' environment answers would hide the shapes'
// outlines) and a bump b shown as 0.5 + 0.5 b.
MapImage renderOn(const IMap& map, EvalKind kind, const AnalyticScene& scene, const Camera& camera, int width,
                  int height) {
    MapImage image = renderMap(map, kind, &scene, camera, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The hit is worked out again for each pixel, as the rendered image doesn't tell a
            // miss from a hit. Scene, camera and size must be the ones given to renderMap, or the
            // mask would not line up with the image.
            TestShadeContext context;
            const bool hit = fillPixelContext(context, &scene, camera, x, y, width, height);
            float* p = image.pixel(x, y);
            // A bump of -1, 0 or 1 is stored as 0, 0.5 or 1, so negative slopes stay visible and a
            // flat surface is mid grey, distinct from the black of a miss. The other kinds are
            // stored as they are.
            for (int i = 0; i < 3; ++i) p[i] = !hit ? 0 : kind == EvalKind::Bump ? 0.5f + 0.5f * p[i] : p[i];
            // A miss is opaque black whatever alpha the map gave; a hit keeps the map's own alpha.
            if (!hit) p[3] = 1;
        }
    return image;
}

// A material-preview swatch: the UV square with the preview flag set, u across.
MapImage renderPreview(const IMap& map, int width, int height) {
    // Four floats per pixel, zeroed; the size is multiplied as std::size_t so that the product
    // isn't formed in int.
    MapImage image{width, height, std::vector<float>(std::size_t(width) * std::size_t(height) * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            TestShadeContext context;
            fillPixelContext(context, nullptr, Camera{}, x, y, width, height);
            context.materialPreview = true;
            // A new cache for each pixel keeps results cached at one u from being reused at the
            // next.
            MapCache cache;
            const RgbAlpha c = map.evalColor(context, &cache);
            float* p = image.pixel(x, y);
            p[0] = c.x, p[1] = c.y, p[2] = c.z, p[3] = c.w;
        }
    return image;
}

TEST_F(MiscMapsGolden, FresnelAndTheFalloffModesOnTheSphere) {
    const AnalyticScene scene = unitSphereScene();
    const EntityHolder<IMap> fresnel = makeMapByName(u"Morvek.FresnelMap");
    writeProperty(*fresnel->getData(), u"ior", 1.52f);
    expectMatchesGolden(renderOn(*fresnel, EvalKind::Color, scene, sphereCamera(), 64, 64), "fresnel_sphere",
                        2e-3f, 1);
    // Local on the turned sphere weighs by the object's z, which is the world's -y: the view.
    const AnalyticScene turned = unitSphereScene(quarterTurnAboutX());
    // The rows point at the scenes above, which therefore have to outlive the loop. Local gets the
    // turned sphere because on an upright one the object and world axes coincide, and its image
    // could not be told from World's.
    struct Row {
        FalloffMap::Mode mode;
        const char* name;
        const AnalyticScene* scene;
    } rows[] = {{FalloffMap::Mode::View, "falloff_view_sphere", &scene},
                {FalloffMap::Mode::Local, "falloff_local_sphere", &turned},
                {FalloffMap::Mode::World, "falloff_world_sphere", &scene}};
    // A new map for each row: parameters are copied at preparation, so each mode is written before
    // its map is first rendered.
    for (const Row& row : rows) {
        const EntityHolder<IMap> falloff = makeMapByName(u"Morvek.FalloffMap");
        writeProperty(*falloff->getData(), u"mode", row.mode);
        writeProperty(*falloff->getData(), u"colorAway", constant(0.9f, 0.5f, 0.1f));
        writeProperty(*falloff->getData(), u"colorFacing", constant(0.1f, 0.2f, 0.6f));
        expectMatchesGolden(renderOn(*falloff, EvalKind::Color, *row.scene, sphereCamera(), 64, 64), row.name,
                            2e-3f, 1);
    }
}

TEST_F(MiscMapsGolden, NormalMapBumpOnThePlane) {
    // Ripples across u: the normal-map colour tilts along the tangent, back and forth.
    const EntityHolder<ProbeMap> ripples = ProbeMap::make();
    // 12.566371 is 4 pi, giving two periods across u, and 6.2831853 is 2 pi, giving one across v.
    // Red runs from 0.1 to 0.9, for example 0.9 at u = 0.125 and 0.1 at u = 0.375; green runs from
    // 0.25 to 0.75, tilting along the other tangent direction. Both swing about 0.5, the untilted
    // value.
    ripples->colorFunction = [](const IShadeContext& c) {
        const float u = c.getUvw(0).x, v = c.getUvw(0).y;
        return RgbAlpha{0.5f + 0.4f * std::sin(u * 12.566371f), 0.5f + 0.25f * std::cos(v * 6.2831853f), 1,
                        1};
    };
    const EntityHolder<IMap> normal = makeMapByName(u"Morvek.NormalMap");
    writeProperty(*normal->getData(), u"normalMap", holding(ripples));
    const AnalyticScene scene = planeScene();
    const MapImage image = renderOn(*normal, EvalKind::Bump, scene, planeCamera(), 64, 48);
    expectMatchesGolden(image, "normal_map_plane", 2e-3f, 1);
}

TEST_F(MiscMapsGolden, FrontBackOnTheOpenBoxAndInThePreview) {
    const EntityHolder<IMap> frontBack = makeMapByName(u"Morvek.FrontBackMap");
    writeProperty(*frontBack->getData(), u"frontMap", constant(0.2f, 0.4f, 0.8f));
    writeProperty(*frontBack->getData(), u"backMap", constant(0.9f, 0.6f, 0.1f));
    // Open at its top, seen from above and aside: the inner faces show the back input.
    AnalyticScene scene;
    Shape box;
    box.kind = ShapeKind::Box;
    box.openSide = 5;
    scene.add(box);
    const Camera camera = pinholeCamera(PrecisePos{1.5, -4, 4});
    expectMatchesGolden(renderOn(*frontBack, EvalKind::Color, scene, camera, 64, 64), "front_back_open_box",
                        2e-3f, 1);
    // The same map serves both images, since the side is chosen from the context at each
    // evaluation; here the preview flag decides, with no scene to hit.
    expectMatchesGolden(renderPreview(*frontBack, 32, 8), "front_back_preview", 1e-3f);
}

TEST_F(MiscMapsGolden, TopBottomOnTheSphereUprightAndTurned) {
    const EntityHolder<IMap> topBottom = makeMapByName(u"Morvek.TopBottomMap");
    // Only the shape of the transition is set, so the image also rests on the map's default
    // inputs.
    writeProperty(*topBottom->getData(), u"threshold", 0.25f);
    writeProperty(*topBottom->getData(), u"width", 0.5f);
    const AnalyticScene upright = unitSphereScene();
    expectMatchesGolden(renderOn(*topBottom, EvalKind::Mono, upright, sphereCamera(), 64, 64),
                        "top_bottom_sphere", 2e-3f, 1);
    // In local coordinates on the sphere turned a quarter about x.
    const EntityHolder<IMap> local = makeMapByName(u"Morvek.TopBottomMap");
    // The same threshold and width as above, so that the coordinate space is what differs between
    // the two maps.
    writeProperty(*local->getData(), u"threshold", 0.25f);
    writeProperty(*local->getData(), u"width", 0.5f);
    writeProperty(*local->getData(), u"useLocalCoords", true);
    // Seen from +x, the object's top (the world's -y) is on the left.
    const AnalyticScene turned = unitSphereScene(quarterTurnAboutX());
    // Only the eye moves; the other camera settings stay those of the upright image. The side view
    // shows the transition running across the picture, where a map that used world z would run it
    // from top to bottom.
    Camera side = sphereCamera();
    side.eye = PrecisePos{4, 0, 1};
    expectMatchesGolden(renderOn(*local, EvalKind::Mono, turned, side, 64, 64),
                        "top_bottom_sphere_local_turned", 2e-3f, 1);
}

TEST_F(MiscMapsGolden, RaySwitcherInThePreview) {
    const EntityHolder<IMap> switcher = makeMapByName(u"Morvek.RaySwitcherMap");
    // Four distinct colours, so that exchanged slots show. Each band is 8 of the 32 columns: u =
    // 0.3 gives 4 * 0.3 = 1.2, hence slot 1, reflect.
    writeProperty(*switcher->getData(), u"globalIllumination", constant(0.8f, 0.1f, 0.1f));
    writeProperty(*switcher->getData(), u"reflect", constant(0.1f, 0.8f, 0.1f));
    writeProperty(*switcher->getData(), u"refract", constant(0.1f, 0.1f, 0.8f));
    writeProperty(*switcher->getData(), u"directVisibility", constant(0.9f, 0.9f, 0.9f));
    expectMatchesGolden(renderPreview(*switcher, 32, 8), "ray_switcher_preview", 1e-3f);
}

TEST_F(MiscMapsGolden, SelectColourMathAndSlotMultiplyOverRampsOnThePlane) {
    const AnalyticScene scene = planeScene();
    // The second of three ramps, the half-slope one.
    const EntityHolder<IMap> select = makeMapByName(u"Morvek.SelectMap");
    select->getData()->mutateProperty(String(u"inputMaps"), [](GenericProperty& p) {
        // Taken before the list is edited, because notifyChanged below is handed the value from
        // before the change.
        const DataObjects::ValueStorage previous = p.getStorage();
        auto& list = *static_cast<DataObjects::ListValue*>(p.getMutableValue());
        for (const float k : {1.0f, 0.5f, 0.25f}) {
            const ColorOrMap item = holding(RampMap::make(k));
            // Inserting at the current size appends, so the slopes keep the order 1, 0.5, 0.25 and
            // index 1 picks 0.5. An index off by one would show as a steeper or flatter ramp.
            list.insertItem(list.getSize(), &item);
        }
        p.notifyChanged(previous);
    });
    writeProperty(*select->getData(), u"index", int32_t{1});
    expectMatchesGolden(renderOn(*select, EvalKind::Color, scene, planeCamera(), 64, 48), "select_plane",
                        2e-3f, 1);
    // The ramp tinted, lifted in blue and inverted.
    const EntityHolder<IMap> math = makeMapByName(u"Morvek.ColorMathMap");
    writeProperty(*math->getData(), u"input", holding(RampMap::make(1)));
    // With the ramp equal to u, the colour before inversion is (u, 0.5 u, 0.25 u + 0.25). At u = 0
    // it inverts to (1, 1, 0.75), at u = 1 to (0, 0.5, 0.5).
    storeParameter(*math, u"multiplier_rgb", Rgb{1, 0.5f, 0.25f, 0});
    storeParameter(*math, u"additiveConstant", Rgb{0, 0, 0.25f, 0});
    writeProperty(*math->getData(), u"invert", true);
    writeProperty(*math->getData(), u"clamp", true);
    expectMatchesGolden(renderOn(*math, EvalKind::Color, scene, planeCamera(), 64, 48), "color_math_plane",
                        2e-3f, 1);
    // A ramp in u times a ramp in u, tinted: u squared.
    const EntityHolder<IMap> multiply = makeMapByName(u"Morvek.SlotMultiplyMap");
    MaterialMapSlot first, second;
    first.map = RampMap::make(1);
    first.interpolationMode = MaterialMapSlot::Interpolation::Replace;
    // Copied once map and mode are set, so both slots share them; the tint comes after, and so
    // applies to the second alone. At u = 0.5 the product is 0.25 times the tint: (0.25, 0.15,
    // 0.05).
    second = first;
    second.mapTint = Rgb{1, 0.6f, 0.2f, 0};
    writeProperty(*multiply->getData(), u"first", first);
    writeProperty(*multiply->getData(), u"second", second);
    expectMatchesGolden(renderOn(*multiply, EvalKind::Color, scene, planeCamera(), 64, 48),
                        "slot_multiply_plane", 2e-3f, 1);
}

}  // namespace misc_maps_golden
