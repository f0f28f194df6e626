// The scatter core's shade context: the point's answers, the neutral ones, copies, and maps of
// the shading library's test host evaluated through it.
#include "sources/ScatterCore/shading/shade_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sources/ScatterCore/mesh_scatter.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/string/string.h"

namespace scatter_shade_context_test {

using Verrin::Float4;
using Verrin::Scatter::MeshTriangle;
using Verrin::Scatter::ShadeContext;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A point at (3, 4, 5) of a target moved by (1, 1, 1), whose box is (0, 0, 0) to (4, 6, 0).
ShadeContext pointContext() {
    // In object space the point is (2, 3, 4). The coordinates differ on every axis, so an answer
    // that mixes up axes or spaces fails.
    ShadeContext c;
    c.position = {3, 4, 5, 0};
    c.normal = {0, 0, 1, 0};
    // Only the translation column is written; the rest stays the identity that a new context
    // starts with.
    c.worldToObject.rows[0].w = -1;
    c.worldToObject.rows[1].w = -1;
    c.worldToObject.rows[2].w = -1;
    c.boundsMin = {0, 0, 0, 0};
    // The box has no thickness along z, which exercises the lower bound on the divisor in
    // getDefaultUvw.
    c.boundsMax = {4, 6, 0, 0};
    c.cameraPosition = {10, 20, 30, 0};
    return c;
}

TEST(ScatterShadeContext, StartsAsATemplateThatKnowsNothing) {
    const ShadeContext c;
    EXPECT_EQ(c.triangle, nullptr);
    EXPECT_TRUE(std::isnan(c.position.x) && std::isnan(c.normal.z) && std::isnan(c.cameraPosition.y));
    // NaN compares unequal even to itself, so the exact value can only be checked through its
    // bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(c.position.x), ~0u);
    EXPECT_EQ(c.uvws.size(), 0);
    EXPECT_EQ(c.boundsMin.x, kInf);
    EXPECT_EQ(c.boundsMax.w, -kInf);
    EXPECT_EQ(c.worldToObject.rows[2].z, 1.0f);
    EXPECT_TRUE(c.isTextureFilteringEnabled());
}

TEST(ScatterShadeContext, AnswersWhatThePointKnows) {
    const ShadeContext c = pointContext();
    EXPECT_EQ(c.getPosition(0).x, 3.0);
    EXPECT_EQ(c.getPosition(2).z, 5.0);
    // The object-space y is 4 - 1 = 3, while spaces 0 and 2 leave the world position as it is.
    EXPECT_EQ(c.getPosition(1).y, 3.0);
    EXPECT_EQ(c.getRay().origin.y, 4.0);
    EXPECT_EQ(c.getRay().direction.z, 1.0f);
    EXPECT_EQ(c.getNormal(0).z, 1.0f);
    EXPECT_EQ(c.getNormal(2).z, 1.0f);
    // Place in the box; the flat z axis divides by 1e-6: (4 - 0) / 1e-6.
    const Verrin::Pos uvw = c.getDefaultUvw();
    // Object-space x is 2 in a box 4 wide and y is 3 in a box 6 high, so both land at one half.
    EXPECT_FLOAT_EQ(uvw.x, 0.5f);
    EXPECT_FLOAT_EQ(uvw.y, 0.5f);
    EXPECT_FLOAT_EQ(uvw.z, 4.0f / 1e-6f);
    EXPECT_EQ(c.getObjectBbox().max.y, 6.0f);
    EXPECT_EQ(c.getWorldToObjectTransform().rows[0].w, -1.0f);
    const Verrin::AffineTm toWorld = c.getObjectToWorldTransform();
    EXPECT_EQ(toWorld.rows[0].w, 0.0f);
    EXPECT_EQ(toWorld.rows[0].x, 1.0f);
    EXPECT_EQ(c.getCameraPosition().z, 30.0);
    // The two camera transforms shift by the same amount in opposite directions, here 20 along y.
    EXPECT_EQ(c.getWorldToCameraTransform().rows[1].w, -20.0f);
    EXPECT_EQ(c.getCameraToWorldTransform().rows[1].w, 20.0f);
    EXPECT_EQ(c.getCameraToWorldTransform().rows[1].y, 1.0f);
}

// Maps may call any of these operations, so each constant is part of the contract: changing one
// can change what a map evaluates to.
TEST(ScatterShadeContext, GivesNeutralAnswersForEverythingElse) {
    const ShadeContext c = pointContext();
    EXPECT_EQ(c.getNativeHandle(), nullptr);
    EXPECT_EQ(c.getRayType(), Verrin::RayType::Direct);
    EXPECT_EQ(c.getRayDepth(), 1);
    EXPECT_EQ(c.getPathThroughput().w, 1.0f);
    EXPECT_FALSE(c.isMaterialPreview());
    EXPECT_FALSE(c.isScenelessPreview());
    EXPECT_EQ(c.getHitKind(), Verrin::HitKind::Surface);
    EXPECT_FALSE(c.isBackFace());
    EXPECT_EQ(c.getBarycentrics().x, 0.0f);
    EXPECT_FALSE(c.getHitTriangle());
    EXPECT_FALSE(c.getHitPrimitiveData());
    EXPECT_EQ(c.getBumpBase(0).rows[1].y, 1.0f);
    EXPECT_EQ(c.getDUvw(0).x, 0.0f);
    EXPECT_EQ(c.getIor(), 1.0f);
    Verrin::TraceHits hits;
    // A count other than zero goes in, to prove that the call clears it and does not merely leave
    // it alone.
    hits.count = 3;
    c.traceRay({}, hits);
    EXPECT_EQ(hits.count, 0);
    EXPECT_EQ(c.getColorWeight().y, 1.0f);
    EXPECT_EQ(c.unprojectPoint({}, Verrin::UnprojectPoint::ImagePlane), (Verrin::Vector2{0, 0}));
    EXPECT_EQ(c.getPixelFootprint({}, 1.0f), 1.0f);
    EXPECT_TRUE(c.getMaterialName().empty());
    // The second context is a temporary that is gone after this statement. Equal addresses show
    // that the name belongs to no single context.
    EXPECT_EQ(&c.getMaterialName(), &ShadeContext().getMaterialName());
    EXPECT_EQ(c.getHitDetails().values[3], 0.0f);
    EXPECT_TRUE(c.getHitObject().isEmpty());
    EXPECT_EQ(c.getGeometry(), nullptr);
    EXPECT_EQ(c.getInstance(), nullptr);
    EXPECT_EQ(c.getMotionVector(), 0.0f);
    EXPECT_EQ(c.getPositionDerivative(), 0.0f);
    EXPECT_EQ(c.generateRandom2(), (Verrin::Vector2{0, 0}));
    EXPECT_EQ(c.getImageSize().x, 640);
    EXPECT_EQ(c.getImageSize().y, 480);
    EXPECT_EQ(c.getSceneBbox().min.x, kInf);
    EXPECT_EQ(c.getSceneBbox().max.w, -kInf);
    const Verrin::Rgb red{1, 0, 0, 0};
    EXPECT_EQ(c.colorUnMap(red, {}).x, 1.0f);
    EXPECT_EQ(c.getUserProperty(Verrin::userPropertyKey("anything")), nullptr);
}

// The ids 17 and 3 differ so that swapped kinds would fail. Kinds 2 and 8 must answer 0 even with
// a triangle set.
TEST(ScatterShadeContext, IdsComeFromTheTriangle) {
    ShadeContext c = pointContext();
    struct Case {
        int kind;
        int64_t withTriangle;
    };
    const Case cases[] = {{0, 17}, {4, 3}, {2, 0}, {8, 0}};
    // This pass has to run before the triangle is assigned, since it covers the null pointer.
    for (const Case& k : cases) EXPECT_EQ(c.getId(k.kind), int64_t{0}) << "no triangle, kind " << k.kind;
    MeshTriangle triangle;
    triangle.materialId = 3;
    triangle.primitiveId = 17;
    // The context keeps a bare pointer and does not own the triangle, which must live as long as
    // ids are asked for.
    c.triangle = &triangle;
    for (const Case& k : cases) EXPECT_EQ(c.getId(k.kind), k.withTriangle) << "kind " << k.kind;
}

TEST(ScatterShadeContext, UvwChannelsWrapAndAContextWithoutThemAnswersZero) {
    ShadeContext c = pointContext();
    // Mapping channels queried of a point without any (a mesh without texture coordinates).
    for (const int channel : {0, 1, 5, -1}) {
        // With no channels the wrap would take a remainder by zero, so the empty case has to be
        // answered first, for negative channels too.
        const Verrin::Pos uvw = c.getUvw(channel);
        EXPECT_TRUE(uvw.x == 0 && uvw.y == 0 && uvw.z == 0 && uvw.w == 0) << channel;
    }
    // Each channel stores its own index in x, so the answer tells which channel was read: 5 wraps
    // to 2 and 3 wraps to 0.
    for (int i = 0; i < 3; ++i) c.uvws.add(Float4{float(i), 0.5f, 0, 0});
    EXPECT_EQ(c.getUvw(5).x, 2.0f);
    EXPECT_EQ(c.getUvw(1).x, 1.0f);
    EXPECT_EQ(c.getUvw(3).x, 0.0f);
}

// The context's copy operations are defaulted, so they are only as deep as the copy of its stack.
// Five channels exceed the three that fit inline, which puts the elements in separate storage
// where sharing would show.
TEST(ScatterShadeContext, CopiesOwnTheirUvws) {
    ShadeContext a = pointContext();
    for (int i = 0; i < 5; ++i) a.uvws.add(Float4{float(i), 0, 0, 0});  // beyond the inline room
    ShadeContext b = a;
    // Writes to the copy and reads the original; the assigned context below is checked the other
    // way round.
    b.uvws[4].x = 40;
    EXPECT_EQ(a.uvws[4].x, 4.0f);
    ShadeContext c;
    c = a;
    a.uvws[0].x = 9;
    EXPECT_EQ(c.uvws[0].x, 0.0f);
    EXPECT_EQ(c.uvws.size(), 5);
    EXPECT_EQ(c.position.y, 4.0f);
    // Going through a reference hides the self-assignment from compiler warnings. The five
    // channels must survive it, which fails if the stack frees its storage before it copies.
    ShadeContext& self = c;
    c = self;
    EXPECT_EQ(c.uvws.size(), 5);
    EXPECT_EQ(c.uvws[3].x, 3.0f);
}

TEST(ScatterShadeContext, ThrowsTheStopExceptionForAnUnknownSpace) {
    const ShadeContext c = pointContext();
    // One value on each side of the valid spaces 0 to 2.
    for (const int space : {3, -1}) {
        try {
            c.getPosition(space);
            // Reached only when no exception was thrown, so a silent answer fails the test as
            // well.
            ADD_FAILURE() << "space " << space << " gave a position";
        } catch (const Verrin::Exception& e) {
            // The text joins the place and the code 103 that getPosition passes, so changing
            // either of them there breaks this line.
            EXPECT_STREQ(e.what(), "VERRIN_STOP @ ScatterCore/shading/ShadeContext(103)");
        }
    }
}

TEST(ScatterShadeContext, EvaluatesMapsOfTheShadingLibrary) {
    ShadeContext c = pointContext();
    c.uvws.add(Float4{0.25f, 0.5f, 0, 0});
    const auto ramp = tintwork::testing::RampMap::make(2);
    EXPECT_FLOAT_EQ(ramp->evalMono(c, nullptr).mono, 0.5f);
    // A map that reads the position, and one that counts its preparations.
    const auto probe = tintwork::testing::ProbeMap::make();
    // Space 1 is object space, so the probe must see x = 3 - 1 = 2.
    probe->monoFunction = [](const Verrin::IShadeContext& context) {
        return Verrin::MonoAlpha{static_cast<float>(context.getPosition(1).x), 1};
    };
    ASSERT_FALSE(probe->isPrepared());
    // The preparation is called once by hand. The two evaluations after it must not prepare again,
    // which the count of 1 confirms.
    probe->callPrepareForRendering();
    EXPECT_FLOAT_EQ(probe->evalMono(c, nullptr).mono, 2.0f);
    EXPECT_FLOAT_EQ(probe->evalMono(c, nullptr).mono, 2.0f);
    EXPECT_EQ(probe->prepareCount.load(), 1);
    // The map must receive this very object by address, not a copy of it.
    EXPECT_EQ(probe->lastContext.load(), &c);
}

}  // namespace scatter_shade_context_test
