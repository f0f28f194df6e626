/*
 * Checks the falloff map through its evaluations: the defaults, the value of each type and
 * direction, the mixing of the two inputs, the stops and two golden images. Tests make a map by
 * its registered name, write parameters into it and evaluate it against a hand-built shade
 * context. Parameters go in before a map's first evaluation, and each new set of them gets a new
 * map. The value table relies on black near, white far and the identity curve. NaN, 10000 and
 * values outside 0 to 1 are expected results, so a clamp added to the map would fail here.
 */
#include "sources/Tintwork/maps/internal/max_falloff_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "sources/Tintwork/testdata/map_image.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

namespace max_falloff_map_tests {

using namespace tintwork::testing;
using Type = MaxFalloffMap::Type;
using Direction = MaxFalloffMap::Direction;
using Data = MaxFalloffMap::Data;

// Supplies the starting points of the tests: a map of a given type and direction, and a surface
// context whose angles a case can change one at a time.
class MaxFalloffMapTest : public StartedLibraryTest {
protected:
    // Leaves the other thirteen properties at their defaults. The enum values are passed on
    // unchecked, which lets the stop test hand in numbers outside the lists.
    static EntityHolder<IMap> make(Type type, Direction direction) {
        EntityHolder<IMap> map = makeMapByName(u"Morvek.MaxFalloffMap");
        setParameter(*map, u"type", type);
        setParameter(*map, u"direction", direction);
        return map;
    }
    // A surface hit at the origin with an upward normal, seen along ray.
    static TestShadeContext surface(Dir ray, Dir normal = Dir{0, 0, 1, 0}) {
        TestShadeContext c;
        // All three normals start equal. Cases that tilt the surface change normals[1] alone, the
        // one the falloff is measured against.
        c.normals = {normal, normal, normal};
        c.worldPosition = PrecisePos{0, 0, 0};
        c.objectPosition = PrecisePos{0, 0, 0};
        // The camera sits 5 above the hit, yet the world-to-camera transform stays the identity. A
        // case that depends on camera-space coordinates has to set its own transform.
        c.cameraPosition = PrecisePos{0, 0, 5};
        c.worldToCamera = AffineTm{};
        c.ray = Ray{PrecisePos{0, 0, 5}, ray};
        return c;
    }
    // With the default inputs the blend is (1 - f) * 0 + f * 1, so the mono value is the falloff f
    // itself, also outside 0 to 1.
    static float falloffOf(const IMap& map, const TestShadeContext& c) {
        return map.evalMono(c, nullptr).mono;
    }
};

const Dir kDown{0, 0, -1, 0}, kUp{0, 0, 1, 0}, kSideways{1, 0, 0, 0};

// Reads the defaults back by their stored names, which mix underscores and capitals (near_amount,
// farDistance), so the spelling is pinned too. The black near and white far inputs checked here
// are what falloffOf depends on.
TEST_F(MaxFalloffMapTest, RegistersItsFifteenPropertiesWithTheirDefaults) {
    const EntityHolder<IMap> map = makeMapByName(u"Morvek.MaxFalloffMap");
    ASSERT_TRUE(map);
    EXPECT_EQ(getParameter<float>(*map, u"near_amount"), 1.0f);
    EXPECT_EQ(getParameter<Rgb>(*map, u"far_color").y, 1.0f);
    EXPECT_EQ(getParameter<ColorOrMap>(*map, u"far_map").color.z, 1.0f);
    EXPECT_EQ(getParameter<ColorOrMap>(*map, u"near_map").color.z, 0.0f);
    EXPECT_EQ(getParameter<Type>(*map, u"type"), Type::TowardsAway);
    EXPECT_EQ(getParameter<Direction>(*map, u"direction"), Direction::CameraZ);
    EXPECT_EQ(getParameter<float>(*map, u"farDistance"), 1.0f);
    EXPECT_EQ(getParameter<float>(*map, u"fresnel_ior"), 1.6f);
    EXPECT_TRUE(getParameter<bool>(*map, u"fresnel_iorOn"));
    EXPECT_FALSE(getParameter<bool>(*map, u"extrapolationOn"));
    EXPECT_TRUE(getParameter<Curve>(*map, u"mixingCurve").isIdentity());
    // Counts over all scopes, so a property added or dropped is noticed even when its default is
    // not read above.
    EXPECT_EQ(
        map->getData()
            ->getTypeDefinition()
            ->getLayout()
            .getProperties(DataObjects::GroupLayout::Usage::Declaration, DataObjects::GroupLayout::Scope::All)
            .size(),
        15);
}

// Each case's falloff with black near, white far and the identity curve: the mono value.
struct FalloffCase {
    const char* name;
    Type type;
    Direction direction;
    // Runs after the map and the default context are made and before the evaluation, so a case
    // states only what differs from a head-on view at the origin.
    std::function<void(IMap&, TestShadeContext&)> setUp;
    float expected;
};

// With d the product of the normal and the direction back to the viewer, towards/away expects (1 -
// d) / 2 and perpendicular/parallel 1 - |d|. Head-on, edge-on and facing away have d = 1, 0 and
// -1, hence 0, 0.5, 1 for the first and 0, 1, 0 for the second. ShadowLight expects the signed
// product as it is, neither remapped nor cut.
TEST_F(MaxFalloffMapTest, TheFalloffOfEachTypeAndDirection) {
    const auto view = [](Dir ray) { return [ray](IMap&, TestShadeContext& c) { c.ray->direction = ray; }; };
    const auto at = [](double x, double y, double z) {
        return [=](IMap&, TestShadeContext& c) { c.worldPosition = PrecisePos{x, y, z}; };
    };
    // The distance value is (far - d) / (far - near), so it is 1 at the near distance and 0 at the
    // far one. With the distances 0 and 1, a position of 0.25 gives 0.75 and one of 2 gives -1,
    // which is cut to 0 unless extrapolation is on. Equal distances expect the fixed value 10000.
    const auto distances = [](float nearD, float farD, bool extrapolation) {
        return [=](IMap& m, TestShadeContext&) {
            setParameter(m, u"nearDistance", nearD);
            setParameter(m, u"farDistance", farD);
            setParameter(m, u"extrapolationOn", extrapolation);
        };
    };
    const auto then = [](auto a, auto b) {
        return [=](IMap& m, TestShadeContext& c) {
            a(m, c);
            b(m, c);
        };
    };
    // With fresnel_iorOn off the index comes from the context. The two context cases give property
    // and context different values to tell them apart: context 1 expects 0 / 2 squared = 0
    // although the property says 1.6, and context 1.6 expects 0.6 / 2.6 squared = 0.0533 although
    // the property says 1.
    const auto ior = [](bool on, float value, float contextIor) {
        return [=](IMap& m, TestShadeContext& c) {
            setParameter(m, u"fresnel_iorOn", on);
            setParameter(m, u"fresnel_ior", value);
            c.ior = contextIor;
        };
    };
    // Makes (s, 0, -0.5) a unit vector, 60 degrees off the normal. With an index of 0.5 the
    // squared sine of refraction would be 0.75 / 0.25 = 3, above 1, so the reflection is total and
    // 1 is expected.
    const float s = std::sqrt(0.75f);
    const FalloffCase cases[] = {
        {"head-on", Type::TowardsAway, Direction::CameraZ, view(kDown), 0.0f},
        {"edge-on", Type::TowardsAway, Direction::CameraZ, view(kSideways), 0.5f},
        {"facing away", Type::TowardsAway, Direction::CameraZ, view(kUp), 1.0f},
        {"perpendicular head-on", Type::PerpendicularParallel, Direction::CameraZ, view(kDown), 0.0f},
        {"perpendicular grazing", Type::PerpendicularParallel, Direction::CameraZ, view(kSideways), 1.0f},
        {"perpendicular away", Type::PerpendicularParallel, Direction::CameraZ, view(kUp), 0.0f},
        {"distance 0", Type::DistanceBlend, Direction::WorldX, at(0, 0, 0), 1.0f},
        {"distance 0.25", Type::DistanceBlend, Direction::WorldX, at(0.25, 0, 0), 0.75f},
        {"distance 2", Type::DistanceBlend, Direction::WorldX, at(2, 0, 0), 0.0f},
        {"distance 2 extrapolated", Type::DistanceBlend, Direction::WorldX,
         then(at(2, 0, 0), distances(0, 1, true)), -1.0f},
        {"distance -1 extrapolated", Type::DistanceBlend, Direction::WorldX,
         then(at(-1, 0, 0), distances(0, 1, true)), 2.0f},
        {"equal distances", Type::DistanceBlend, Direction::WorldX,
         then(at(0.7, 0, 0), distances(0.5f, 0.5f, true)), 10000.0f},
        {"NaN position", Type::DistanceBlend, Direction::WorldX, at(NAN, 0, 0), 1.0f},
        {"fresnel head-on", Type::Fresnel, Direction::CameraZ, view(kDown), 0.0533f},
        {"fresnel grazing", Type::Fresnel, Direction::CameraZ, view(kSideways), 1.0f},
        {"fresnel context ior 1", Type::Fresnel, Direction::CameraZ,
         then(view(kDown), ior(false, 1.6f, 1.0f)), 0.0f},
        {"fresnel context ior 1.6", Type::Fresnel, Direction::CameraZ,
         then(view(kDown), ior(false, 1.0f, 1.6f)), 0.0533f},
        {"fresnel ior below 1", Type::Fresnel, Direction::CameraZ,
         then(view(Dir{s, 0, -0.5f, 0}), ior(true, 0.5f, 1.0f)), 1.0f},
        {"shadow light down", Type::ShadowLight, Direction::WorldZ,
         [](IMap&, TestShadeContext& c) {
             // The other two normals still point up and would give 1, so -0.8 shows which normal
             // is read.
             c.normals[1] = Dir{0, 0.6f, -0.8f, 0};
         },
         -0.8f},
        {"world y", Type::TowardsAway, Direction::WorldY,
         [](IMap&, TestShadeContext& c) {
             c.normals[1] = Dir{0, 1, 0, 0};
         },
         0.0f},
        {"object above", Type::TowardsAway, Direction::Object,
         [](IMap& m, TestShadeContext&) {
             // The object lies straight above the hit, so the direction towards it equals the
             // upward normal: the product is 1 and the falloff 0.
             setMember(m, &Data::objectPosition, Pos{0, 0, 2, 0});
         },
         0.0f},
        {"object distance", Type::DistanceBlend, Direction::Object,
         then(distances(0, 4, false),
              [](IMap& m, TestShadeContext&) {
                  // The length from the hit to the object is 2, hence (4 - 2) / (4 - 0) = 0.5.
                  setMember(m, &Data::objectPosition, Pos{0, 0, 2, 0});
              }),
         0.5f},
        {"local z of a scaled object", Type::ShadowLight, Direction::LocalZ,
         [](IMap&, TestShadeContext& c) { c.worldToObject = scaleTranslate(2, 0, 0, 0); }, 2.0f},
        {"local x distance", Type::DistanceBlend, Direction::LocalX,
         [](IMap&, TestShadeContext& c) {
             // Only x may count; the 7s would push the value to 0 if they entered the distance.
             c.objectPosition = PrecisePos{0.25, 7, 7};
         },
         0.75f},
        {"camera x", Type::ShadowLight, Direction::CameraX,
         [](IMap&, TestShadeContext& c) {
             c.worldToCamera = AffineTm{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}};
         },
         1.0f},
        // Camera-space coordinates and differences in double: in single precision both are 0.
        {"camera x far out", Type::DistanceBlend, Direction::CameraX,
         [](IMap&, TestShadeContext& c) {
             // Floats near 100000000 lie 8 apart, so the quarter survives only while the
             // subtraction is done in double.
             c.worldPosition = PrecisePos{100000000.25, 0, 0};
             c.worldToCamera = AffineTm{{{1, 0, 0, -100000000}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
         },
         0.75f},
        {"camera z far out", Type::DistanceBlend, Direction::CameraZ,
         [](IMap&, TestShadeContext& c) {
             // The offset of 0.25 is at right angles to the view ray. The expected 0.75 therefore
             // also shows that the camera z distance is the length from camera to hit, not a depth
             // along the ray.
             c.worldPosition = PrecisePos{100000000.25, 0, 0};
             c.cameraPosition = PrecisePos{100000000, 0, 0};
         },
         0.75f},
    };
    for (const FalloffCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A new map for each row keeps the parameters of one case out of the next.
        const EntityHolder<IMap> map = make(k.type, k.direction);
        TestShadeContext c = surface(kDown);
        k.setUp(*map, c);
        // The tolerance grows with the expected value: 0.0001 up to a magnitude of 1, and 1 for
        // the row of 10000. It also covers 0.0533, rounded from 0.05325.
        EXPECT_NEAR(falloffOf(*map, c), k.expected, 1e-4f * std::fmax(1.0f, std::fabs(k.expected)));
    }
}

TEST_F(MaxFalloffMapTest, DegenerateGeometryGivesWhatTheFormulasGive) {
    // The object direction at the object position, and Fresnel at t = 0 with an index of 1.
    const EntityHolder<IMap> object = make(Type::TowardsAway, Direction::Object);
    // The vector from the hit to the object has length 0, and normalising it divides 0 by 0. The
    // NaN has to reach the result.
    EXPECT_TRUE(std::isnan(falloffOf(*object, surface(kDown))));
    const EntityHolder<IMap> fresnel = make(Type::Fresnel, Direction::CameraZ);
    setParameter(*fresnel, u"fresnel_ior", 1.0f);
    // At grazing view the cosine is 0, and an index of 1 leaves the refracted cosine at 0 too, so
    // the reflectance becomes 0 / 0. With the default index of 1.6 the same view gives 1.
    EXPECT_TRUE(std::isnan(falloffOf(*fresnel, surface(kSideways))));
}

// On a surface, this view from behind would give towards/away a falloff of 1, the white far input.
// Getting the near colour instead, with no geometry query counted, shows that other hit kinds skip
// the falloff and take it as 0.
TEST_F(MaxFalloffMapTest, ANonSurfaceHitGivesTheNearInputWithoutQueryingTheGeometry) {
    for (const Type type : {Type::TowardsAway, Type::Fresnel, Type::DistanceBlend}) {
        const EntityHolder<IMap> map = make(type, Direction::CameraZ);
        setMember(*map, &Data::nearMap, ColorOrMap{Rgb{0.2f, 0.4f, 0.6f, 0}, {}, true});
        TestShadeContext c = surface(kUp);
        c.hitKind = HitKind::Environment;
        const RgbAlpha color = map->evalColor(c, nullptr);
        EXPECT_EQ(color.x, 0.2f);
        EXPECT_EQ(color.z, 0.6f);
        EXPECT_EQ(color.w, 1.0f);
        EXPECT_EQ(c.count(Op::getNormal) + c.count(Op::getRay) + c.count(Op::getPosition), 0);
    }
    // With another curve: the blend at the curve's value for 0.
    const EntityHolder<IMap> map = make(Type::TowardsAway, Direction::CameraZ);
    // The curve is flat at 0.25, so a falloff of 0 still blends black and white to 0.75 * 0 + 0.25
    // * 1 = 0.25. A shortcut that returned the near input without asking the curve would fail
    // here.
    const Vector2 points[] = {{0, 0.25f}, {1, 0.25f}};
    setMember(*map, &Data::mixingCurve, Curve(points, CurveInterpolation::PiecewiseLinear));
    TestShadeContext c = surface(kUp);
    c.hitKind = HitKind::Environment;
    EXPECT_NEAR(map->evalColor(c, nullptr).y, 0.25f, 1e-6f);
}

// An input is amount * map + (1 - amount) * constant. The head-on view gives a falloff of 0, so
// the results show the near input alone.
TEST_F(MaxFalloffMapTest, TheAmountsMixTheConstantsWithTheMapsAndZeroNeverEvaluatesTheMap) {
    const EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->color = RgbAlpha{1, 0, 0, 1};
    probe->mono = MonoAlpha{0.9f, 1};
    probe->bump = Dir{1, 2, 3, 4};
    const EntityHolder<IMap> map = make(Type::TowardsAway, Direction::CameraZ);
    setMember(*map, &Data::nearMap, ColorOrMap{Rgb{}, probe, true});
    setMember(*map, &Data::nearColor, Rgb{0.2f, 0.3f, 0.4f, 0});
    const TestShadeContext headOn = surface(kDown);

    setParameter(*map, u"near_amount", 0.0f);
    // Prepares before the counters are checked, so the zero counts rule out an evaluation of the
    // probe during preparation as well.
    map->callPrepareForRendering();
    EXPECT_EQ(map->evalColor(headOn, nullptr).y, 0.3f);
    EXPECT_NEAR(map->evalMono(headOn, nullptr).mono, 0.3f, 1e-6f);
    EXPECT_EQ(map->evalBump(headOn, nullptr).z, 0.0f);
    EXPECT_EQ(probe->colorCount + probe->monoCount + probe->bumpCount, 0);

    const EntityHolder<IMap> half = make(Type::TowardsAway, Direction::CameraZ);
    setMember(*half, &Data::nearMap, ColorOrMap{Rgb{}, probe, true});
    setMember(*half, &Data::nearColor, Rgb{0, 0, 1, 0});
    setParameter(*half, u"near_amount", 0.5f);
    const RgbAlpha c = half->evalColor(headOn, nullptr);
    EXPECT_NEAR(c.x, 0.5f, 1e-6f);
    EXPECT_NEAR(c.z, 0.5f, 1e-6f);
    // The constant blue adds half its mean, 0.5 * 1/3, and the probe half its own mono value, 0.5
    // * 0.9 = 0.45. Reducing the probe's red colour instead would give a different sum.
    EXPECT_NEAR(half->evalMono(headOn, nullptr).mono, 0.5f * (1.0f / 3) + 0.45f, 1e-6f);
    // Constants carry no bump, so the result is the probe's bump times the amount: y is 0.5 * 2 =
    // 1 and w is 0.5 * 4 = 2.
    const Dir b = half->evalBump(headOn, nullptr);
    EXPECT_NEAR(b.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b.w, 2.0f, 1e-6f);

    // Amount 1 without a map: the map's own colour; a NaN amount counts as 0.
    const EntityHolder<IMap> own = make(Type::TowardsAway, Direction::CameraZ);
    setMember(*own, &Data::nearMap, ColorOrMap{Rgb{0.7f, 0.1f, 0.1f, 0}, {}, true});
    EXPECT_NEAR(own->evalColor(headOn, nullptr).x, 0.7f, 1e-6f);
    const EntityHolder<IMap> nanAmount = make(Type::TowardsAway, Direction::CameraZ);
    setParameter(*nanAmount, u"near_amount", NAN);
    setMember(*nanAmount, &Data::nearColor, Rgb{0.3f, 0.3f, 0.3f, 0});
    EXPECT_EQ(nanAmount->evalColor(headOn, nullptr).x, 0.3f);
}

// Under the curve 1 - f, red near and blue far blend to f * red + (1 - f) * blue, which is what
// the identity curve gives with the inputs exchanged. This holds for any f from 0 to 1, so no
// expected colours are needed.
TEST_F(MaxFalloffMapTest, AnInvertingCurveSwapsNearAndFarForEveryType) {
    const Vector2 points[] = {{0, 1}, {1, 0}};
    const Rgb red{1, 0, 0, 0}, blue{0, 0, 1, 0};
    const float s = std::sqrt(0.5f);
    for (const Type type : {Type::TowardsAway, Type::PerpendicularParallel, Type::Fresnel, Type::ShadowLight,
                            Type::DistanceBlend}) {
        const EntityHolder<IMap> inverted = make(type, Direction::CameraZ);
        setMember(*inverted, &Data::mixingCurve, Curve(points, CurveInterpolation::PiecewiseLinear));
        setMember(*inverted, &Data::nearMap, ColorOrMap{red, {}, true});
        setMember(*inverted, &Data::farMap, ColorOrMap{blue, {}, true});
        const EntityHolder<IMap> swapped = make(type, Direction::CameraZ);
        setMember(*swapped, &Data::nearMap, ColorOrMap{blue, {}, true});
        setMember(*swapped, &Data::farMap, ColorOrMap{red, {}, true});
        // The hit is 5 from the camera, so a far distance of 8 gives a distance falloff of (8 - 5)
        // / 8 = 0.375. The default of 1 would cut it to 0 and reach only the end of the curve.
        setParameter(*swapped, u"farDistance", 8.0f);
        setParameter(*inverted, u"farDistance", 8.0f);
        for (const Dir view : {kDown, Dir{s, 0, -s, 0}, kSideways}) {
            const RgbAlpha a = inverted->evalColor(surface(view), nullptr);
            const RgbAlpha b = swapped->evalColor(surface(view), nullptr);
            EXPECT_NEAR(a.x, b.x, 1e-6f) << int(type);
            EXPECT_NEAR(a.z, b.z, 1e-6f) << int(type);
        }
    }
}

// The whole message is compared, so a bad type and a bad direction must each stop with their own
// text. The direction row pairs its 10 with a valid type to get as far as the direction check.
TEST_F(MaxFalloffMapTest, ATypeOrDirectionOutsideItsListStops) {
    const struct {
        int32_t type, direction;
        const char* message;
    } cases[] = {
        {5, 0, "VERRIN_STOP @ sources/Tintwork/maps/internal/MaxFalloffMap(174)"},
        {-1, 0, "VERRIN_STOP @ sources/Tintwork/maps/internal/MaxFalloffMap(174)"},
        {0, 10, "VERRIN_STOP @ sources/Tintwork/maps/internal/MaxFalloffMap(118)"},
    };
    for (const auto& k : cases) {
        // Stands outside the try block: storing such a value must not throw, only evaluating with
        // it.
        const EntityHolder<IMap> map = make(static_cast<Type>(k.type), static_cast<Direction>(k.direction));
        for (int kind = 0; kind < 3; ++kind) {
            try {
                const TestShadeContext c = surface(kDown);
                if (kind == 0) map->evalColor(c, nullptr);
                if (kind == 1) map->evalMono(c, nullptr);
                if (kind == 2) map->evalBump(c, nullptr);
                ADD_FAILURE() << "no stop exception";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), k.message);
            }
        }
    }
}

TEST_F(MaxFalloffMapTest, GoldenTheFiveTypesOnTheSphere) {
    const AnalyticScene scene = unitSphereScene();
    const Camera camera = sphereCamera();
    // The pinhole's rotation: x to the right, y up, z back towards the eye (the panels read no
    // camera-space distance).
    const auto cameraFrame = [](TestShadeContext& c) {
        // The third row is (0, -4, 1) divided by its length, the square root of 17. The object
        // position set below is that same vector, so it lies on this frame's z axis.
        c.worldToCamera =
            AffineTm{{{1, 0, 0, 0}, {0, 0.24253563f, 0.9701425f, 0}, {0, -0.9701425f, 0.24253563f, 0}}};
    };
    const struct {
        Type type;
        Direction direction;
    } panels[] = {{Type::TowardsAway, Direction::CameraZ},
                  {Type::PerpendicularParallel, Direction::CameraX},
                  {Type::Fresnel, Direction::Object},
                  {Type::ShadowLight, Direction::WorldZ},
                  {Type::DistanceBlend, Direction::LocalX}};
    std::vector<MapImage> images;
    for (const auto& p : panels) {
        const EntityHolder<IMap> map = make(p.type, p.direction);
        setMember(*map, &Data::nearMap, ColorOrMap{Rgb{0.9f, 0.3f, 0.1f, 0}, {}, true});
        setMember(*map, &Data::farMap, ColorOrMap{Rgb{0.1f, 0.3f, 0.9f, 0}, {}, true});
        setMember(*map, &Data::objectPosition, Pos{0, -4, 1, 0});
        // With near at -1 and far at its default of 1, the distance panel shows (1 - x) / 2: a
        // local x of -1, 0 and 1 gives 1, 0.5 and 0, so the ramp covers both signs of x.
        setParameter(*map, u"nearDistance", -1.0f);
        images.push_back(renderMap(*map, EvalKind::Color, &scene, camera, 48, 48, cameraFrame));
    }
    expectMatchesGolden(sideBySide(images), "max_falloff_types_sphere", 2e-3f, 1);
}

// Where the formulas give NaN or 10000, on the UV square: the object direction with the object
// position at one pixel's centre (that pixel NaN), Fresnel of index 1 along the surface (NaN
// everywhere) and equal distances (10000 everywhere).
TEST_F(MaxFalloffMapTest, GoldenTheDegenerateCasesShowWhereTheyOccur) {
    const EntityHolder<IMap> object = make(Type::TowardsAway, Direction::Object);
    // Pixel 8 of 16 has its centre at 8.5 / 16 = 0.53125, and y is flipped because image rows run
    // downwards. Both coordinates are exact in binary, so the difference at that pixel is exactly
    // zero and not merely small.
    setMember(*object, &Data::objectPosition, Pos{8.5f / 16, 1 - 8.5f / 16, 0, 0});
    const EntityHolder<IMap> fresnel = make(Type::Fresnel, Direction::WorldX);
    setParameter(*fresnel, u"fresnel_ior", 1.0f);
    const EntityHolder<IMap> equal = make(Type::DistanceBlend, Direction::WorldX);
    setParameter(*equal, u"nearDistance", 0.5f);
    setParameter(*equal, u"farDistance", 0.5f);
    setParameter(*equal, u"extrapolationOn", true);
    std::vector<MapImage> images;
    for (const IMap* map : {object.get(), fresnel.get(), equal.get()})
        images.push_back(renderMap(*map, EvalKind::Mono, nullptr, Camera{}, 16, 16));
    // These pixels are checked one by one so that a failure names the case; the neighbour at (7,
    // 8) shows that the NaN does not spread.
    EXPECT_TRUE(std::isnan(images[0].pixel(8, 8)[0]));
    EXPECT_FALSE(std::isnan(images[0].pixel(7, 8)[0]));
    EXPECT_TRUE(std::isnan(images[1].pixel(3, 3)[0]));
    EXPECT_EQ(images[2].pixel(3, 3)[0], 10000.0f);
    expectMatchesGolden(sideBySide(images), "max_falloff_degenerate", 1e-3f);
}

}  // namespace max_falloff_map_tests
