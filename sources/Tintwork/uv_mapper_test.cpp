/*
 * The static triangle and wrap functions are called directly with hand-made input, while the
 * entity tests go through a fixture that starts the library once for the suite. There a mapper is
 * built, its data record edited by property name, then prepared, and only afterwards evaluated
 * against a fake shade context. That order matters, because prepare copies the data into the
 * working values once and later edits no longer reach evaluation. Table rows therefore each get a
 * mapper and a context of their own. The last test compares four of the projections with a golden
 * file instead of constants in the code.
 */
#include "sources/Tintwork/uv_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_database.h"

namespace {

using namespace Verrin;

// The matrix is stored as rows, so a column is gathered from the same component of all three. An
// index other than 0 or 1 gives the z column.
Dir column(const Matrix33& m, int c) {
    const auto pick = [&](const Dir& r) { return c == 0 ? r.x : c == 1 ? r.y : r.z; };
    return Dir{pick(m.rows[0]), pick(m.rows[1]), pick(m.rows[2]), 0};
}

// The tolerance is absolute, which suits components of about unit size. The fourth component is
// not compared.
void expectDir(const Dir& d, float x, float y, float z) {
    EXPECT_NEAR(d.x, x, 1e-6f);
    EXPECT_NEAR(d.y, y, 1e-6f);
    EXPECT_NEAR(d.z, z, 1e-6f);
}

TEST(UvMapperBumpBase, RightTriangleGivesTheAxesAndFlipNegatesTangentAndBitangent) {
    // The legs are 2 and 3 long while u and v each grow by 1 along them, so dP/du is (2, 0, 0) and
    // dP/dv is (0, 3, 0). Unequal lengths show a swap of the two or an unwanted normalisation.
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}}};
    const StaticArray<Pos, 3> uvws{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const Dir n{0, 0, 1, 0};
    const Matrix33 m = UvMapper::bumpBase(n, positions, uvws, false);
    expectDir(column(m, 0), 2, 0, 0);  // not normalised: the edge per unit of u
    expectDir(column(m, 1), 0, 3, 0);
    expectDir(column(m, 2), 0, 0, 1);
    const Matrix33 flipped = UvMapper::bumpBase(n, positions, uvws, true);
    expectDir(column(flipped, 0), -2, 0, 0);
    expectDir(column(flipped, 1), 0, -3, 0);
    expectDir(column(flipped, 2), 0, 0, 1);
    // Mirrored UVs turn the sign of the determinant.
    const StaticArray<Pos, 3> mirrored{{{0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}}};
    // u falls to -1 along the +x leg, so dP/du is (2, 0, 0) / -1. Dividing by the absolute value
    // of the determinant would give +2 and lose the mirroring.
    expectDir(column(UvMapper::bumpBase(n, positions, mirrored, false), 0), -2, 0, 0);
}

TEST(UvMapperBumpBase, DegenerateUvwsGiveAnOrthonormalFrameAboutTheNormal) {
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const StaticArray<Pos, 3> same{{{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}};
    // No two corners coincide here, yet the UV determinant is 1 * 2 - 2 * 1 = 0. Testing only for
    // equal corners would miss this case.
    const StaticArray<Pos, 3> line{{{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}};
    const float r = std::sqrt(0.5f);
    // The z normal needs the other helper axis, since its cross product with z is zero. The two
    // remaining normals take the ordinary path, and r keeps the slanted one at unit length.
    for (const Dir& n : {Dir{0, 0, 1, 0}, Dir{1, 0, 0, 0}, Dir{0, r, r, 0}}) {
        for (const auto* uvws : {&same, &line}) {
            for (bool flip : {false, true}) {
                const Matrix33 m = UvMapper::bumpBase(n, positions, *uvws, flip);
                // Only lengths and right angles are checked here, for both values of flip; the
                // signs of the tangent and bitangent are left open.
                const Dir t = column(m, 0), b = column(m, 1), c = column(m, 2);
                expectDir(c, n.x, n.y, n.z);
                EXPECT_NEAR(dot(t, t), 1.0f, 1e-6f);
                EXPECT_NEAR(dot(b, b), 1.0f, 1e-6f);
                EXPECT_NEAR(dot(t, b), 0.0f, 1e-6f);
                EXPECT_NEAR(dot(t, n), 0.0f, 1e-6f);
                EXPECT_NEAR(dot(b, n), 0.0f, 1e-6f);
            }
        }
    }
    // The normal along z: the helper axis is z unless |n.z| > 0.999, so x = n x z is (0, -1, 0)
    // for n = x, and the frame's columns are (x cross n ..., x, n).
    const Matrix33 m = UvMapper::bumpBase(Dir{1, 0, 0, 0}, positions, same, false);
    // Orthonormality alone would accept the frame turned by any angle about the normal, so one
    // frame is pinned exactly. The first column follows from the second: (0, -1, 0) cross (1, 0,
    // 0) = (0, 0, 1).
    expectDir(column(m, 1), 0, -1, 0);
    expectDir(column(m, 0), 0, 0, 1);
}

// ---- The mapper entity

using tintwork::testing::TestShadeContext;
using MapperEdit = std::function<void(GenericDataObject&)>;
using ContextSetup = std::function<void(TestShadeContext&)>;

class UvMapperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tintwork::startup(); }
    static void TearDownTestSuite() { Tintwork::shutdown(); }

    // The edit has to come before prepare, or evaluation would still use the defaults. An empty
    // edit is skipped because calling an empty std::function throws.
    static EntityHolder<UvMapper> mapper(const MapperEdit& edit = {}) {
        EntityHolder<UvMapper> m = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
        if (edit) edit(*m->getData());
        m->prepare();
        return m;
    }
    // A ray that hit nothing along the direction, from the origin.
    static ContextSetup environment(Dir d) {
        // The direction is captured by value, since the setup runs long after this call has
        // returned. Only the hit kind and the ray are changed, so a row can call this and then set
        // further fields.
        return [d](TestShadeContext& c) {
            c.hitKind = HitKind::Environment;
            c.ray = Ray{PrecisePos{}, d};
        };
    }
};

// The edit keeps the key as a bare pointer, so the text must outlive it; string literals do. A
// dotted key such as mapping.wrapU reaches into a nested group.
template <class T>
MapperEdit set(const char16_t* key, T value) {
    return [key, value](GenericDataObject& d) { writeProperty(d, key, value); };
}
// For values without ==: set on a fresh record of the group, then copied by name.
template <class Group, class T>
MapperEdit setMember(DataObjects::Property<T> Group::*member, const char16_t* key, T value) {
    // Two names are in play: the property's own name finds the value in the fresh record, while
    // the key is the full path in the mapper's data, with the mapping prefix where the group is
    // nested. The member pointer and the key must mean the same property, which nothing here
    // checks.
    return [member, key, value](GenericDataObject& d) {
        Group g;
        (g.*member).set(value);
        GenericDataObject(g.group).visitProperty(
            (g.*member).getDefinition()->getName(), [&](const GenericProperty& s) {
                d.mutateProperty(String(key), [&](GenericProperty& p) { p.set(s); });
            });
    };
}
// Runs a first, so b wins where both write the same property. Neither may be empty; nest the call
// to combine three edits.
MapperEdit both(MapperEdit a, MapperEdit b) {
    return [a, b](GenericDataObject& d) { a(d), b(d); };
}

TEST_F(UvMapperTest, RegisteredByNameWithItsGroupsAndTheirDefaults) {
    const EntityHolder<Entity> e = EntityDatabase::makeEntityByClassName(String(u"Morvek.UvMapper"));
    ASSERT_TRUE(e);
    const GenericDataObject& data = *e->getData();
    EXPECT_EQ(readProperty<float>(data, u"blur"), 1.0f);
    EXPECT_EQ(readProperty<float>(data, u"dome_radius"), 2.0f);
    EXPECT_EQ(readProperty<float>(data, u"dome_cameraHeight"), 0.2f);
    EXPECT_EQ(readProperty<UvMapper::WrapMode>(data, u"mapping.wrapU"), UvMapper::WrapMode::Repeat);
    EXPECT_EQ(readProperty<bool>(data, u"mapping.isOffsetScaled"), true);
    // The validators clamp what is written.
    GenericDataObject& editable = *e->getData();
    // Zero is allowed for blur but not for the radius: -3 is raised to 0, and 0 to 1e-6. The
    // values are read back through the reference taken before the writes, so both references must
    // lead to the same record.
    writeProperty(editable, u"blur", -3.0f);
    writeProperty(editable, u"dome_radius", 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"blur"), 0.0f);
    EXPECT_EQ(readProperty<float>(data, u"dome_radius"), 1e-6f);
}

TEST_F(UvMapperTest, AnUnpreparedMapperHoldsNoUsableValues) {
    // Built by hand because the fixture's helper would already prepare it. The NaN fields need
    // isnan, as NaN compares unequal even to itself.
    const EntityHolder<UvMapper> m = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    EXPECT_FALSE(m->isPrepared());
    EXPECT_EQ(m->prepared().mapChannel, -1);
    EXPECT_TRUE(std::isnan(m->prepared().blur));
    EXPECT_TRUE(std::isnan(m->prepared().domeRadius));
}

// Spherical u is the angle about z as a fraction of a turn, 0 at +x and 0.25 at +y, and v reaches
// 1 at +z. The environment transform sends +x to its row 0, (0, 1, 0), hence 0.25; the transposed
// matrix would send it to -y. The cross is three faces wide and four high and the rows hit face
// centres: +x lies at (2.5 / 3, 2.5 / 4) = (0.8333, 0.625).
TEST_F(UvMapperTest, UvwOfTheShadingPointByModeProjectionAndPlacement) {
    // The rotation row turns (0.3, 0.7), which is (-0.2, 0.2) from the pivot, into (-0.2, -0.2),
    // so both coordinates come out as 0.3.
    const float pi = 3.14159265f;
    // With isOffsetScaled the offset is subtracted before scaling about 0.5: u = (0.3 - 0.1 - 0.5)
    // * 2 + 0.5 = -0.1. Without it the scale is about 0 and the offset comes off last: 0.3 * 2 -
    // 0.1 = 0.5. Mirror doubles the finished row, translation included: 2 * (0.3 - 0.1) = 0.4. The
    // plane selections rotate the components cyclically, so vw yields (v, w, u).
    const struct {
        const char* name;
        MapperEdit edit;
        ContextSetup context;
        Pos expected;
    } cases[] = {
        {"default: the channel's UVW", {}, {}, {0.3f, 0.7f, 0.2f, 0}},
        {"scale 2 about the pivot",
         both(setMember(&UvMapper::UvMapping::scale, u"mapping.scale", Dir{2, 2, 2, 0}),
              setMember(&UvMapper::UvMapping::offset, u"mapping.offset", Dir{0.1f, 0.2f, 0, 0})),
         {},
         {-0.1f, 0.5f, -0.1f, 0}},
        {"scale 2 about the origin",
         both(both(setMember(&UvMapper::UvMapping::scale, u"mapping.scale", Dir{2, 2, 2, 0}),
                   setMember(&UvMapper::UvMapping::offset, u"mapping.offset", Dir{0.1f, 0.2f, 0, 0})),
              set(u"mapping.isOffsetScaled", false)),
         {},
         {0.5f, 1.2f, 0.4f, 0}},
        {"mirror doubles row 0 with its translation",
         both(set(u"mapping.wrapU", UvMapper::WrapMode::Mirror),
              setMember(&UvMapper::UvMapping::offset, u"mapping.offset", Dir{0.1f, 0, 0, 0})),
         {},
         {0.4f, 0.7f, 0.2f, 0}},
        {"vw", set(u"mapping.uvPlaneSelection", UvMapper::UvPlaneSelection::Vw), {}, {0.7f, 0.2f, 0.3f, 0}},
        {"wu", set(u"mapping.uvPlaneSelection", UvMapper::UvPlaneSelection::Wu), {}, {0.2f, 0.3f, 0.7f, 0}},
        {"rotation z by pi/2 about the pivot",
         setMember(&UvMapper::UvMapping::rotation, u"mapping.rotation", Dir{0, 0, pi / 2, 0}),
         {},
         {0.5f - (0.7f - 0.5f), 0.5f + (0.3f - 0.5f), 0.2f, 0}},
        {"channel 2", set(u"mapping.uvwMapChannel", int32_t(2)), {}, {0.9f, 0.1f, 0, 0}},
        {"world", set(u"mode", UvMapper::Mode::World), {}, {1.5f, -2, 3, 0}},
        {"local", set(u"mode", UvMapper::Mode::Local), {}, {0.25f, 0.5f, 0.75f, 0}},
        {"no mesh: the default UVW",
         {},
         [](TestShadeContext& c) { c.hitKind = HitKind(7); },
         {0.6f, 0.4f, 0, 0}},
        {"spherical +x", {}, environment(Dir{1, 0, 0, 0}), {0, 0.5f, 0, 0}},
        {"spherical +z", {}, environment(Dir{0, 0, 1, 0}), {0, 1, 0, 0}},
        {"spherical +y", {}, environment(Dir{0, 1, 0, 0}), {0.25f, 0.5f, 0, 0}},
        {"spherical rotated by pi",
         set(u"mapping.rotateEnviro", pi),
         environment(Dir{1, 0, 0, 0}),
         {0.5f, 0.5f, 0, 0}},
        {"spherical through the environment transform",
         setMember(&UvMapper::UvMapping::enviroTransform, u"mapping.enviroTransform",
                   Matrix33{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}}),
         environment(Dir{1, 0, 0, 0}),
         {0.25f, 0.5f, 0, 0}},
        {"forced environment on a surface",
         set(u"mode", UvMapper::Mode::ForceEnviro),
         [](TestShadeContext& c) {
             // The hit kind stays a surface, so the mode alone must bring in the projection. The
             // result equals the spherical +x row and not the mesh channel's UVW.
             c.ray = Ray{PrecisePos{}, Dir{1, 0, 0, 0}};
         },
         {0, 0.5f, 0, 0}},
        {"cross +z",
         set(u"enviroMode", UvMapper::EnviroMapping::Cross),
         environment(Dir{0, 0, 1, 0}),
         {0.5f, 0.875f, 0, 0}},
        {"cross +x",
         set(u"enviroMode", UvMapper::EnviroMapping::Cross),
         environment(Dir{1, 0, 0, 0}),
         {0.8333333f, 0.625f, 0, 0}},
        {"cross -x",
         set(u"enviroMode", UvMapper::EnviroMapping::Cross),
         environment(Dir{-1, 0, 0, 0}),
         {0.1666667f, 0.625f, 0, 0}},
        {"cross -z",
         set(u"enviroMode", UvMapper::EnviroMapping::Cross),
         environment(Dir{0, 0, -1, 0}),
         {0.5f, 0.375f, 0, 0}},
        {"mirror ball +y",
         set(u"enviroMode", UvMapper::EnviroMapping::MirrorBall),
         environment(Dir{0, 1, 0, 0}),
         {0.5f, 0.5f, 0, 0}},
        {"dome straight down looks down",
         set(u"enviroMode", UvMapper::EnviroMapping::Dome),
         environment(Dir{0, 0, -1, 0}),
         {0, 0, 0, 0}},
        {"dome straight up meets the dome",
         set(u"enviroMode", UvMapper::EnviroMapping::Dome),
         environment(Dir{0, 0, 1, 0}),
         {0, 1, 0, 0}},
        {"screen inside the image",
         set(u"enviroMode", UvMapper::EnviroMapping::Screen),
         [](TestShadeContext& c) {
             environment(Dir{0, 1, 0, 0})(c);
             // The pixel position is divided by the image size: 320 / 640 = 0.5 and 120 / 480 =
             // 0.25.
             c.unprojected = Vector2{320, 120};
         },
         {0.5f, 0.25f, 0, 0}},
        {"screen at the image's corner, clamped",
         set(u"enviroMode", UvMapper::EnviroMapping::Screen),
         [](TestShadeContext& c) {
             environment(Dir{0, 1, 0, 0})(c);
             // The quotients are exactly 0 and 1, which the clamp moves to 0.001 and 0.999.
             c.unprojected = Vector2{0, 480};
         },
         {0.001f, 0.999f, 0, 0}},
        {"screen off the image: the exit face of the enlarged box",
         set(u"enviroMode", UvMapper::EnviroMapping::Screen),
         [](TestShadeContext& c) {
             environment(Dir{0, 1, 0, 0})(c);
             // Far outside the 640 pixels the quotient is not used or clamped. The ray is followed
             // to the box around the scene instead, and from the centre along +y it leaves through
             // the middle of a face, hence (0.5, 0.5).
             c.unprojected = Vector2{5000, 120};
         },
         {0.5f, 0.5f, 0, 0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const EntityHolder<UvMapper> m = mapper(row.edit);
        TestShadeContext c;
        // The channels, the default UVW and the two positions all hold different values, so
        // reading the wrong source cannot pass by chance.
        c.uvws[0] = Pos{0.3f, 0.7f, 0.2f, 0};
        c.uvws[2] = Pos{0.9f, 0.1f, 0, 0};
        c.defaultUvw = Pos{0.6f, 0.4f, 0, 0};
        c.worldPosition = PrecisePos{1.5, -2, 3};
        c.objectPosition = PrecisePos{0.25, 0.5, 0.75};
        c.imageSize = Pixel{640, 480};
        c.cameraPosition = PrecisePos{};
        c.sceneBbox = BoundingBox<Pos>{{-1, -1, -1, 0}, {1, 1, 1, 0}};
        // Applied last, so that a row can override the shared values above.
        if (row.context) row.context(c);
        const Pos p = m->computeUvw(c);
        EXPECT_NEAR(p.x, row.expected.x, 2e-6f);
        EXPECT_NEAR(p.y, row.expected.y, 2e-6f);
        EXPECT_NEAR(p.z, row.expected.z, 2e-6f);
        EXPECT_EQ(p.w, 0.0f);
    }
}

TEST_F(UvMapperTest, FootprintsScaleWithTheTransformAndHalfTheBlur) {
    // A mesh footprint is the channel's footprint times the pixel footprint times half the blur:
    // 0.01 * 2 * 0.5 = 0.01, tripled by a scale of 3. Spherical divides an angle by a full turn
    // for u and half a turn for v. A cross footprint is held to the distance from the hit to the
    // face edge, 1/6 and 1/8 at a face centre. A dome the ray misses gives zero, not NaN.
    const struct {
        const char* name;
        MapperEdit edit;
        ContextSetup context;
        Dir expected;
    } cases[] = {
        {"mesh channel", {}, {}, {0.01f * 2 * 0.5f, 0.02f * 2 * 0.5f, 0, 0}},
        {"mesh channel, tiled 3",
         setMember(&UvMapper::UvMapping::scale, u"mapping.scale", Dir{3, 3, 3, 0}),
         {},
         {0.03f, 0.06f, 0, 0}},
        {"blur 0", set(u"blur", 0.0f), {}, {0, 0, 0, 0}},
        {"blur 4", set(u"blur", 4.0f), {}, {0.04f, 0.08f, 0, 0}},
        {"no mesh: the object box",
         {},
         [](TestShadeContext& c) { c.hitKind = HitKind(7); },
         {2 / 4.000002f * 0.5f, 2 / 2.000002f * 0.5f, 2 / 1.000002f * 0.5f, 0}},
        {"world", set(u"mode", UvMapper::Mode::World), {}, {1, 1, 1, 0}},
        {"spherical",
         {},
         environment(Dir{1, 0, 0, 0}),
         {2.0f / 2 * 0.15915494f * 0.5f, 2.0f / 2 * 0.31830987f * 0.5f, 0, 0}},
        {"screen",
         set(u"enviroMode", UvMapper::EnviroMapping::Screen),
         environment(Dir{1, 0, 0, 0}),
         {0.5f / 640, 0.5f / 480, 0, 0}},
        {"dome that nothing meets",
         both(set(u"enviroMode", UvMapper::EnviroMapping::Dome),
              setMember(&UvMapper::Data::dome_origin, u"dome_origin", Pos{0, 0, 10, 0})),
         environment(Dir{0, 0, -1, 0}),
         {0, 0, 0, 0}},
        {"cross, held by the face edge",
         set(u"enviroMode", UvMapper::EnviroMapping::Cross),
         environment(Dir{1, 0, 0, 0}),
         {1.0f / 6 * 0.5f, 0.125f * 0.5f, 0, 0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const EntityHolder<UvMapper> m = mapper(row.edit);
        TestShadeContext c;
        c.dUvws[0] = Dir{0.01f, 0.02f, 0, 0};
        c.pixelFootprint = 2;
        // Three different extents show a mix-up of axes. Each is lengthened by 2e-6 before
        // dividing, so x gives 2 / 4.000002 * 0.5, about 0.25.
        c.objectBbox = BoundingBox<Pos>{{0, 0, 0, 0}, {4, 2, 1, 0}};
        c.sceneBbox = BoundingBox<Pos>{{-1, -1, -1, 0}, {1, 1, 1, 0}};
        c.imageSize = Pixel{640, 480};
        if (row.context) row.context(c);
        const Dir d = m->computeDUvw(c);
        EXPECT_NEAR(d.x, row.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, row.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, row.expected.z, 1e-6f);
    }
}

TEST(UvMapperWrap, CoordinatesFoldBackByMode) {
    using W = UvMapper::WrapMode;
    const float nan = std::nanf("");
    // Repeat keeps the fraction above the floor, so -0.25 becomes 0.75. Mirror has a period of 2
    // and runs backwards in its second half: 1.25 gives 2 - 1.25 = 0.75, and 2.25 gives 0.25. Both
    // ends of [0, 1] count as inside under NoTiling, and an empty expected value means there is no
    // coordinate.
    const struct {
        float x;
        W mode;
        Optional<float> expected;
    } cases[] = {
        {-0.25f, W::Repeat, 0.75f}, {2.5f, W::Repeat, 0.5f},    {1.25f, W::Mirror, 0.75f},
        {-0.25f, W::Mirror, 0.25f}, {1.0f, W::Mirror, 1.0f},    {2.25f, W::Mirror, 0.25f},
        {3.0f, W::Clamp, 1.0f},     {-1.0f, W::Clamp, 0.0f},    {1.0f, W::NoTiling, 1.0f},
        {0.0f, W::NoTiling, 0.0f},  {1.0001f, W::NoTiling, {}}, {-0.0001f, W::NoTiling, {}},
        {nan, W::NoTiling, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.x);
        const Optional<float> got = UvMapper::wrapCoordinate(row.x, row.mode);
        // Presence is settled first, so the comparison below never dereferences an empty expected
        // value.
        ASSERT_EQ(bool(got), bool(row.expected));
        if (got) EXPECT_FLOAT_EQ(*got, *row.expected);
    }
    // Clamp passes NaN through as a present value, unlike NoTiling. It stands outside the table
    // because no equality check can match NaN.
    EXPECT_TRUE(std::isnan(*UvMapper::wrapCoordinate(nan, W::Clamp)));
    try {
        // The enumeration has a fixed underlying type, so casting 4 to it is well defined and the
        // value reaches the function's own check.
        UvMapper::wrapCoordinate(0.5f, W(4));
        ADD_FAILURE() << "no stop";
    } catch (const std::exception& e) {
        // The whole text is compared, including the place it names, so the message has to stay as
        // it is even when the code around the check moves.
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ sources/Tintwork/UvMapper(365)");
    }
}

TEST(UvMapperTriangle, FootprintIsTheGradientLengthAndZeroForNoArea) {
    // u rises by 1 over a leg of 2, giving 0.5. v and w both rise by 1 over the leg of 4, giving
    // 0.25 each.
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 4, 0, 0}}};
    const StaticArray<Pos, 3> uvws{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}}};
    const Dir d = UvMapper::computeTriangleDUvw(positions, uvws);
    EXPECT_NEAR(d.x, 0.5f, 1e-6f);
    EXPECT_NEAR(d.y, 0.25f, 1e-6f);
    EXPECT_NEAR(d.z, 0.25f, 1e-6f);
    EXPECT_EQ(d.w, 0.0f);
    // Collinear corners have no area to divide by, so the result must be exactly zero rather than
    // infinite or NaN.
    const StaticArray<Pos, 3> line{{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}};
    const Dir zero = UvMapper::computeTriangleDUvw(line, uvws);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

TEST(UvMapperGeneralizedBumpBase, ColumnsAreTheNormalisedPositionDerivatives) {
    const StaticArray<Pos, 3> positions{{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}}};
    const StaticArray<Pos, 3> uvws{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
    const Dir n{0, 0, 1, 0};
    // The same triangle gives lengths 2 and 3 in bumpBase; here they are normalised away. Its UVWs
    // have no extent in w, and the third column is then the normal, which flip leaves alone.
    const Matrix33 m = UvMapper::generalizedBumpBase(n, positions, uvws, false);
    expectDir(column(m, 0), 1, 0, 0);
    expectDir(column(m, 1), 0, 1, 0);
    expectDir(column(m, 2), 0, 0, 1);
    const Matrix33 flipped = UvMapper::generalizedBumpBase(n, positions, uvws, true);
    expectDir(column(flipped, 0), -1, 0, 0);
    expectDir(column(flipped, 2), 0, 0, 1);
    const StaticArray<Pos, 3> same{{{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}};
    const Matrix33 fallback = UvMapper::generalizedBumpBase(n, positions, same, false);
    // The fallback is compared with bumpBase itself and not with constants, so a change to the
    // degenerate frame must reach both functions.
    const Matrix33 reference = UvMapper::bumpBase(n, positions, same, false);
    for (int c = 0; c < 3; ++c)
        expectDir(column(fallback, c), column(reference, c).x, column(reference, c).y,
                  column(reference, c).z);
}

// The projections against values that testdata/uv_mapper_projections.py computes in double
// precision from the same formulas.
TEST_F(UvMapperTest, EnvironmentProjectionsMatchTheScriptsValues) {
    std::ifstream in(std::string(TINTWORK_GOLDEN_DIR) + "/uv_mapper_projections.csv");
    ASSERT_TRUE(in) << "no golden/uv_mapper_projections.csv";
    const std::pair<std::string, UvMapper::EnviroMapping> modes[] = {
        {"Spherical", UvMapper::EnviroMapping::Spherical},
        {"Cross", UvMapper::EnviroMapping::Cross},
        {"MirrorBall", UvMapper::EnviroMapping::MirrorBall},
        {"Dome", UvMapper::EnviroMapping::Dome}};
    std::string line;
    // Drops the header line, which would otherwise fail in stof.
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string mode, value;
        std::getline(fields, mode, ',');
        // After the mode name come the direction's x, y and z, then the expected u and v.
        float v[5];
        for (float& f : v) {
            std::getline(fields, value, ',');
            f = std::stof(value);
        }
        SCOPED_TRACE(line);
        UvMapper::EnviroMapping projection = UvMapper::EnviroMapping::Spherical;
        for (const auto& m : modes)
            if (m.first == mode) projection = m.second;
        const EntityHolder<UvMapper> m = mapper(set(u"enviroMode", projection));
        TestShadeContext c;
        environment(Dir{v[0], v[1], v[2], 0})(c);
        const Pos p = m->computeUvw(c);
        // With an expected 0 and a result of 0.99999, du is 0.99999 but 1 - du is only 0.00001, so
        // the pair counts as equal.
        const float du = std::fabs(p.x - v[3]);
        EXPECT_LT(std::fmin(du, 1 - du), 2e-5f);  // u wraps around at the seam
        EXPECT_NEAR(p.y, v[4], 2e-5f);
        ++rows;
    }
    // Without this count an empty or shortened file would pass, as the loop would simply compare
    // fewer rows. It must be updated whenever the golden file gains or loses rows.
    EXPECT_EQ(rows, 96);
}

}  // namespace
