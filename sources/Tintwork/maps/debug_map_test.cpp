/*
 * Dresses a shade context by hand, evaluates the debug map in one mode and compares the colour,
 * mono and bump it returns with known values. A fixture makes a new map for each mode, because the
 * first evaluation prepares the map and later property writes no longer reach its colours. A table
 * of cases covers mesh hits; the tests after it cover other hits, the used map channel, the
 * enumeration, a mode beyond the table and positions that are not numbers. Several of them loop
 * over 0 to 20 and cast to the mode, which relies on the enumeration being dense from zero.
 */
#include "sources/Tintwork/maps/debug_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/verrin_test.h"

namespace debug_map_test {

using namespace Verrin;
using namespace tintwork::testing;
using Mode = DebugMap::Mode;
using kestrix::testing::messageOf;

class DebugMapTest : public OneMapTest<> {
protected:
    DebugMapTest() : OneMapTest(u"Morvek.DebugMap") {}
    // A fresh map in the mode: preparation copies the mode once.
    EntityHolder<IMap> mapIn(Mode mode, int32_t channel = 0) {
        EntityHolder<IMap> m = make();
        // Both writes have to come before the first evaluation: a property changed after it leaves
        // the evaluated colour as it was.
        writeProperty(*m->getData(), u"mode", mode);
        writeProperty(*m->getData(), u"uvwChannel", channel);
        return m;
    }
};

// The id colours out of 255, from testdata/debug_map_id_colors.py, each byte times the float
// nearest 1/255.
Rgb bytes(int r, int g, int b) {
    const float k = 0.003921569f;
    return Rgb{float(r) * k, float(g) * k, float(b) * k, 0};
}
// Expected values written down independently of idColor, so a change of the hash shows up as a
// failure here. The first red, for example, is 227 * 0.003921569, about 0.890.
const Rgb kId0 = bytes(227, 166, 248), kId1 = bytes(146, 207, 241), kIdMinus1 = bytes(106, 241, 167),
          kId42 = bytes(116, 195, 73);

// One row of the table. dress sets just what the mode under test reads, on a context that
// otherwise keeps its defaults; the fourth component of expected is not compared.
struct Case {
    const char* label;
    Mode mode;
    std::function<void(TestShadeContext&)> dress;
    Rgb expected;
};

TEST_F(DebugMapTest, EveryModeShowsItsDataWithAlphaOneAndTheMeanAsMono) {
    const float half = 0.5f;
    // Static, so that the captureless lambda below can take its address. The address is the
    // identity that is hashed; the value 7 plays no part.
    static const int kObject = 7;
    // Each of the 21 modes has at least one row. Nothing checks the table for completeness, so a
    // new mode needs a row added by hand.
    const Case cases[] = {
        {"type 4 is cyan", Mode::PrimitiveType, [](TestShadeContext& c) { c.ids[8] = 4; }, Rgb{0, 1, 1, 0}},
        {"type 0 is green", Mode::PrimitiveType, [](TestShadeContext& c) { c.ids[8] = 0; }, Rgb{0, 1, 0, 0}},
        {"type 3 is magenta", Mode::PrimitiveType, [](TestShadeContext& c) { c.ids[8] = 3; },
         Rgb{1, 0, 1, 0}},
        {"type 9 is grey", Mode::PrimitiveType, [](TestShadeContext& c) { c.ids[8] = 9; },
         Rgb{half, half, half, 0}},
        {"no type is red", Mode::PrimitiveType, [](TestShadeContext&) {}, Rgb{1, 0, 0, 0}},
        {"component 1", Mode::MeshComponent, [](TestShadeContext& c) { c.ids[2] = 1; }, kId1},
        {"no component is red", Mode::MeshComponent, [](TestShadeContext&) {}, Rgb{1, 0, 0, 0}},
        {"material name", Mode::MaterialId, [](TestShadeContext& c) { c.materialName = String(u"Steel"); },
         bytes(255, 115, 217)},
        {"non-ASCII material name, as UTF-16 bytes", Mode::MaterialId,
         [](TestShadeContext& c) { c.materialName = String(u"St\u00e4hl"); }, bytes(138, 87, 226)},
        {"a unit with a high byte, low byte first", Mode::MaterialId,
         [](TestShadeContext& c) { c.materialName = String(u"\u03a9mega"); }, bytes(146, 9, 7)},
        {"no material name", Mode::MaterialId, [](TestShadeContext&) {}, bytes(1, 147, 188)},
        {"primitive 0", Mode::PrimitiveId, [](TestShadeContext& c) { c.ids[0] = 0; }, kId0},
        {"primitive 42", Mode::PrimitiveId, [](TestShadeContext& c) { c.ids[0] = 42; }, kId42},
        {"no primitive is id 0", Mode::PrimitiveId, [](TestShadeContext&) {}, kId0},
        {"source node by identity", Mode::SourceNode,
         [](TestShadeContext& c) {
             // The expected colour is computed from the pointer alone, so the 5 beside it must not
             // influence the result.
             c.hitObject = OpaqueHandle{&kObject, 5};
         },
         DebugMap::idColor(uint64_t(reinterpret_cast<uintptr_t>(&kObject)))},
        {"dUvw unchanged", Mode::DUvw,
         [](TestShadeContext& c) {
             // The negative component shows that the mode neither clamps nor remaps: -0.1 comes
             // out as -0.1.
             c.dUvws[0] = Dir{-0.1f, 0.2f, 0.3f, 0};
         },
         Rgb{-0.1f, 0.2f, 0.3f, 0}},
        {"abs dUvw is its length", Mode::AbsDUvw,
         [](TestShadeContext& c) {
             // The length is sqrt(0 + 9 + 16) = 5, shown in the three channels without a clamp to
             // 1.
             c.dUvws[0] = Dir{0, -3, 4, 0};
         },
         Rgb{5, 5, 5, 0}},
        {"footprint 19 gives blue 1", Mode::PixelToWorld,
         [](TestShadeContext& c) { c.pixelFootprint = 19.0f / 3.0f; }, Rgb{19, 0.19f, 1, 0}},
        {"world position", Mode::WorldPosition,
         [](TestShadeContext& c) {
             c.worldPosition = PrecisePos{1.5, -2, 3};
         },
         Rgb{1.5f, -2, 3, 0}},
        {"shading normal +z", Mode::ShadingNormal,
         [](TestShadeContext& c) {
             // Index 1 is the shading normal. Each component n is shown as n * 0.5 + 0.5, so 0
             // becomes 0.5 and 1 stays 1.
             c.normals[1] = Dir{0, 0, 1, 0};
         },
         Rgb{half, half, 1, 0}},
        {"geometry normal -x", Mode::GeometryNormal,
         [](TestShadeContext& c) {
             // The two normals differ on purpose: reading index 1 by mistake would give (0.5, 1,
             // 0.5) instead of (0, 0.5, 0.5).
             c.normals[0] = Dir{-1, 0, 0, 0};
             c.normals[1] = Dir{0, 1, 0, 0};
         },
         Rgb{0, half, half, 0}},
        {"dot product, 60 degrees", Mode::DotProductShading,
         [](TestShadeContext& c) {
             // The points differ by (2 * sqrt(3), 0, 2), which has length 4 and the unit direction
             // (0.866, 0, 0.5). Against the normal (0, 0, -1) that gives a magnitude of 0.5, the
             // cosine of 60 degrees.
             c.normals[1] = Dir{0, 0, -1, 0};
             c.worldPosition = PrecisePos{1, 1, 1};
             c.cameraPosition = PrecisePos{1 + std::sqrt(3.0) * 2, 1, 3};
         },
         Rgb{half, half, half, 0}},
        {"z depth", Mode::ZDepth,
         [](TestShadeContext& c) {
             // The offset is (3, 4, 0), so the expected 5 is the straight-line distance from the
             // camera and not a depth along its viewing axis.
             c.worldPosition = PrecisePos{1, 1, 1};
             c.cameraPosition = PrecisePos{4, 5, 1};
         },
         Rgb{5, 5, 5, 0}},
        {"back face is white", Mode::BacksideHit, [](TestShadeContext& c) { c.backFace = true; },
         Rgb{1, 1, 1, 0}},
        {"front face is black", Mode::BacksideHit, [](TestShadeContext&) {}, Rgb{}},
        {"tangent normalised, unremapped", Mode::Tangent,
         [](TestShadeContext& c) {
             // The tangent is the first column of the basis, not its first row: (0, -4, 3) divided
             // by its length 5 gives (0, -0.8, 0.6). The negative channel is kept, unlike in the
             // normal modes.
             Matrix33 base;
             base.rows[0] = Dir{0, 5, 0, 0};
             base.rows[1] = Dir{-4, 0, 0, 0};
             base.rows[2] = Dir{3, 0, 1, 0};
             c.bumpBases[0] = base;
         },
         Rgb{0, -0.8f, 0.6f, 0}},
        {"object-space normal +z, z negated", Mode::ObjectSpaceNormal,
         [](TestShadeContext& c) {
             // After the sign change z is -1, which the remapping to 0..1 turns into 0.
             c.normals[1] = Dir{0, 0, 1, 0};
         },
         Rgb{half, half, 0, 0}},
        {"object-space normal through a quarter turn", Mode::ObjectSpaceNormal,
         [](TestShadeContext& c) {
             // World to object: a quarter turn about z (x to y) and a scale, which the normal
             // transform and the normalisation undo.
             c.worldToObject.rows[0] = Float4{0, -3, 0, 7};
             // World +x becomes (0, 3, 0), normalised to +y and shown as (0.5, 1, 0.5). The 7 in
             // the row above is a translation, which must not reach a direction.
             c.worldToObject.rows[1] = Float4{3, 0, 0, 0};
             c.worldToObject.rows[2] = Float4{0, 0, 3, 0};
             c.normals[1] = Dir{1, 0, 0, 0};
         },
         Rgb{half, 1, half, 0}},
        {"object gradient", Mode::ObjectGradient,
         [](TestShadeContext& c) {
             c.defaultUvw = Pos{0.25f, 0.5f, 0.75f, 0};
         },
         Rgb{0.75f, 0.5f, 0.25f, 0}},
        {"wire colour", Mode::WireColor,
         [](TestShadeContext& c) {
             // The 9 in the fourth component must not leak into the alpha, which the loop below
             // expects to be exactly 1.
             c.setUserPropertyRgb("tinwk.wireCol", Rgb{0.2f, 0.3f, 0.4f, 9});
         },
         Rgb{0.2f, 0.3f, 0.4f, 0}},
        {"no wire colour is black", Mode::WireColor, [](TestShadeContext&) {}, Rgb{}},
        {"uvw", Mode::Uvw,
         [](TestShadeContext& c) {
             c.uvws[0] = Pos{0.1f, 0.2f, 0.3f, 0};
         },
         Rgb{0.1f, 0.2f, 0.3f, 0}},
        {"sub-primitive 1", Mode::SubPrimitiveId, [](TestShadeContext& c) { c.ids[1] = 1; }, kId1},
        {"no sub-primitive is id 0", Mode::SubPrimitiveId, [](TestShadeContext&) {}, kId0},
        {"material type 42", Mode::MaterialType, [](TestShadeContext& c) { c.ids[7] = 42; }, kId42},
        {"no material type is id -1", Mode::MaterialType, [](TestShadeContext&) {}, kIdMinus1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const EntityHolder<IMap> m = mapIn(row.mode);
        // A new context for each row, so that nothing set by an earlier row can be read by a later
        // one.
        TestShadeContext c;
        row.dress(c);
        const RgbAlpha color = m->evalColor(c, nullptr);
        EXPECT_NEAR(color.x, row.expected.x, 1e-5f);
        EXPECT_NEAR(color.y, row.expected.y, 1e-5f);
        EXPECT_NEAR(color.z, row.expected.z, 1e-5f);
        EXPECT_EQ(color.w, 1.0f);
        const MonoAlpha mono = m->evalMono(c, nullptr);
        const float third = 1.0f / 3.0f;
        // Compared exactly, so the map has to weight and add the channels in this same order;
        // dividing the sum by 3 could differ in the last bit. The mean is not clamped either: cyan
        // gives 2/3, the length 5 gives about 5.
        EXPECT_EQ(mono.mono, color.x * third + color.y * third + color.z * third);
        EXPECT_EQ(mono.alpha, 1.0f);
        EXPECT_EQ(m->evalBump(c, nullptr).x, 0.0f);
    }
}

TEST_F(DebugMapTest, IdColoursAreStableAndDiffer) {
    // Exact comparison with the table values ties idColor to the same scaling of bytes that the
    // helper above uses.
    EXPECT_EQ(DebugMap::idColor(0).x, kId0.x);
    EXPECT_EQ(DebugMap::idColor(1).y, kId1.y);
    const Rgb a = DebugMap::idColor(123456789), b = DebugMap::idColor(123456789);
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z);
    EXPECT_FALSE(kId0.x == kId1.x && kId0.y == kId1.y && kId0.z == kId1.z);
}

TEST_F(DebugMapTest, AnythingButAMeshSurfaceIsBlackInEveryMode) {
    for (int mode = 0; mode <= 20; ++mode) {
        SCOPED_TRACE(mode);
        const EntityHolder<IMap> m = mapIn(Mode(mode));
        TestShadeContext c;
        c.strict = true;  // asks nothing of the hit
        c.hitKind = HitKind::Environment;
        const RgbAlpha color = m->evalColor(c, nullptr);
        EXPECT_EQ(color.x + color.y + color.z, 0.0f);
        EXPECT_EQ(color.w, 1.0f);
        const MonoAlpha mono = m->evalMono(c, nullptr);
        EXPECT_EQ(mono.mono, 0.0f);
        EXPECT_EQ(mono.alpha, 1.0f);
        // Black has to come from the kind of hit alone: the id, position and normal must not even
        // be asked for, as they mean nothing off a mesh.
        EXPECT_EQ(c.count(Op::getId) + c.count(Op::getPosition) + c.count(Op::getNormal), 0);
    }
}

TEST_F(DebugMapTest, TheUsedChannelIsTheUvwChannelInEveryModeAndTheModesReadIt) {
    for (int mode = 0; mode <= 20; ++mode) {
        const EntityHolder<IMap> m = mapIn(Mode(mode), 3);
        EXPECT_EQ(m->getUsedMapChannel(), Optional<int>(3)) << mode;
    }
    const EntityHolder<IMap> m = mapIn(Mode::Uvw, 2);
    TestShadeContext c;
    c.uvws[2] = Pos{0.7f, 0.6f, 0.5f, 0};
    // Only channel 2 was filled, so 0.7 shows that the evaluation reads the chosen channel and not
    // channel 0.
    EXPECT_EQ(m->evalColor(c, nullptr).x, 0.7f);
    // The property as it stands, prepared or not.
    writeProperty(*m->getData(), u"uvwChannel", int32_t{5});
    EXPECT_EQ(m->getUsedMapChannel(), Optional<int>(5));
    // The evaluation still uses channel 2, copied at preparation, while the reported channel above
    // already follows the property.
    EXPECT_EQ(m->evalColor(c, nullptr).x, 0.7f);
}

TEST_F(DebugMapTest, TheModesAreNamedEnumerationItemsAndTheDefaultsArePrimitiveTypeOnChannelZero) {
    const GenericDataObject& data = *map->getData();
    EXPECT_EQ(readProperty<Mode>(data, u"mode"), Mode::PrimitiveType);
    EXPECT_EQ(readProperty<int32_t>(data, u"uvwChannel"), 0);
    const EnumItems items = getEnumItems(Mode{});
    ASSERT_EQ(items.size(), 21);
    // The item names are built from pointer and length, which does not rely on a terminating zero.
    EXPECT_EQ(std::u16string(items[11].name.data(), std::size_t(items[11].name.length())),
              u"dotProductShading");
    EXPECT_EQ(std::u16string(items[20].name.data(), std::size_t(items[20].name.length())), u"materialType");
    // Value equals position, which is what lets the other tests turn a plain counter from 0 to 20
    // into a mode.
    for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].value, i);
}

TEST_F(DebugMapTest, AModeOutsideTheTableStops) {
    // 21 is the first value after the last item, so this catches a bound that is off by one.
    const EntityHolder<IMap> m = mapIn(Mode(21));
    TestShadeContext c;
    // The text is compared as a whole, including the number in brackets, and the mono path must
    // stop with the same message as the colour path.
    EXPECT_EQ(messageOf([&] { m->evalColor(c, nullptr); }),
              u"VERRIN_STOP @ sources/Tintwork/maps/DebugMap(264)");
    EXPECT_EQ(messageOf([&] { m->evalMono(c, nullptr); }),
              u"VERRIN_STOP @ sources/Tintwork/maps/DebugMap(264)");
}

// Not-a-number positions and normals (a host's degenerate hit) give not-a-number channels in the
// modes that compute with them, and leave every other mode exact; nothing is converted to an
// integer on the way.
TEST_F(DebugMapTest, NotANumberPositionsReachOnlyTheModesThatReadThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int mode = 0; mode <= 20; ++mode) {
        SCOPED_TRACE(mode);
        const EntityHolder<IMap> m = mapIn(Mode(mode));
        TestShadeContext c;
        // Together the two points make the difference between them not a number on all three axes,
        // so a mode that works with the offset cannot miss it.
        c.worldPosition = PrecisePos{nan, 0, nan};
        c.cameraPosition = PrecisePos{0, nan, 0};
        const RgbAlpha color = m->evalColor(c, nullptr);
        const bool readsPosition = mode == int(Mode::WorldPosition) || mode == int(Mode::DotProductShading) ||
                                   mode == int(Mode::ZDepth);
        // Checks both directions at once: the three modes that use the position must show it, and
        // the remaining ones must stay free of it.
        EXPECT_EQ(std::isnan(color.x) || std::isnan(color.y) || std::isnan(color.z), readsPosition);
        EXPECT_EQ(color.w, 1.0f);
    }
    const EntityHolder<IMap> m = mapIn(Mode::WorldPosition);
    TestShadeContext c;
    c.worldPosition = PrecisePos{nan, 2, 3};
    const RgbAlpha color = m->evalColor(c, nullptr);
    // The bad value stays in its own channel; y and z come through exactly.
    EXPECT_TRUE(std::isnan(color.x));
    EXPECT_EQ(color.y, 2.0f);
    EXPECT_EQ(color.z, 3.0f);
}

}  // namespace debug_map_test
