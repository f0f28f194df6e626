// The native settings of a configuration, and the weighted choice of a model.
#include "sources/ScatterCore/scatter_misc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sources/ScatterCore/testdata/configuration_values.h"
#include "sources/VerrinLib/lib.h"

namespace scatter_misc_test {

using namespace Verrin::Scatter;
using kestrix::testing::ConfigurationValues;

// The library starts once for the suite and stops after its last test. The PickModel and ModelData
// tests are plain TESTs outside this fixture, so they run without that startup.
class ScatterSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Verrin::Lib::startup(); }
    static void TearDownTestSuite() { Verrin::Lib::shutdown(); }
};

// Pins what an untouched configuration yields. The random and slope parts exist because the
// default mode scatters randomly over surfaces, while the spline and UV grid parts stay empty.
TEST_F(ScatterSettingsTest, TheDefaultsScatterRandomlyOverSurfaces) {
    const ScatterSettings s = buildScatterSettings(UserConfigData());
    EXPECT_EQ(s.instanceCountLimit, 1000000);
    EXPECT_EQ(s.seed, 1);
    EXPECT_EQ(s.mode, ScatteringMode::SurfaceRandom);
    EXPECT_FALSE(s.collision);
    EXPECT_FALSE(s.cameraClipping);
    EXPECT_FALSE(s.spline);
    EXPECT_FALSE(s.uvGrid);
    ASSERT_TRUE(s.random);
    ASSERT_TRUE(s.random->getIf<RandomInstanceCount>());
    EXPECT_EQ(s.random->getIf<RandomInstanceCount>()->count, 1000);
    ASSERT_TRUE(s.slope);
    EXPECT_EQ(s.slope->upMode, UpVectorMode::Local);
    // The cosines -1 and 1 are the ends of the range a cosine can take, so the default slope
    // limits span every angle.
    EXPECT_FLOAT_EQ(s.slope->minimumCosine, -1.0f);
    EXPECT_FLOAT_EQ(s.slope->maximumCosine, 1.0f);
    EXPECT_EQ(s.transforms.rotation.range.z, 6.2831855f);
    EXPECT_TRUE(s.transforms.uniform);
}

// Each row picks a mode and lists which optional parts must then be present. The parts of the
// other modes must stay empty, so code that reads them has to test for them first.
TEST_F(ScatterSettingsTest, EachModeCarriesItsOwnParts) {
    struct Case {
        ScatteringSelection selection;
        SurfaceMode surface;
        bool useDensity;
        ScatteringMode mode;
        bool spline, random, uvGrid, slope;
        // A density is the count divided by the edge to the power of the dimension: 1000 / 2^2 =
        // 250 over a surface, 1000 / 2^3 = 125 in a volume. The value 0 marks rows that expect a
        // plain count instead.
        float density;  // per edge^power with the edge 2 and the count 1000; 0: a count
    };
    const Case cases[] = {
        {ScatteringSelection::OneD, SurfaceMode::Random, false, ScatteringMode::Spline, true, false, false,
         false, 0},
        {ScatteringSelection::TwoD, SurfaceMode::Random, true, ScatteringMode::SurfaceRandom, false, true,
         false, true, 250},
        {ScatteringSelection::TwoD, SurfaceMode::Uv, false, ScatteringMode::SurfaceUvGrid, false, false, true,
         true, 0},
        {ScatteringSelection::ThreeD, SurfaceMode::Random, true, ScatteringMode::VolumeRandom, false, true,
         false, false, 125},
        {ScatteringSelection::ThreeD, SurfaceMode::Uv, false, ScatteringMode::VolumeRandom, false, true,
         false, false, 0},
    };
    // The loop must bind by reference, because the row number below is the distance of c from the
    // start of the array. A copy would make that subtraction meaningless.
    for (const Case& c : cases) {
        // The surface and the volume group get the same density switch and edge, so only the
        // scattering selection can explain a different result. The last row also sets the UV
        // surface mode, which must have no effect on a volume.
        const UserConfigData config = ConfigurationValues()
                                          .set(u"common.scatteringSelection", c.selection)
                                          .set(u"surfaceScattering.mode", c.surface)
                                          .set(u"surfaceScattering.randomScattering.useDensity", c.useDensity)
                                          .set(u"surfaceScattering.randomScattering.edgeSize", 2.0f)
                                          .set(u"volumeRandomScattering.useDensity", c.useDensity)
                                          .set(u"volumeRandomScattering.edgeSize", 2.0f)
                                          .native();
        const ScatterSettings s = buildScatterSettings(config);
        const int row = static_cast<int>(&c - cases);
        EXPECT_EQ(s.mode, c.mode) << row;
        EXPECT_EQ(s.spline.hasValue(), c.spline) << row;
        EXPECT_EQ(s.random.hasValue(), c.random) << row;
        EXPECT_EQ(s.uvGrid.hasValue(), c.uvGrid) << row;
        EXPECT_EQ(s.slope.hasValue(), c.slope) << row;
        if (c.random && c.density > 0) {
            ASSERT_TRUE(s.random->getIf<RandomDensity>()) << row;
            EXPECT_FLOAT_EQ(s.random->getIf<RandomDensity>()->density, c.density) << row;
        } else if (c.random) {
            ASSERT_TRUE(s.random->getIf<RandomInstanceCount>()) << row;
            // The count is not set in this test; 1000 is the default that the first test pins.
            EXPECT_EQ(s.random->getIf<RandomInstanceCount>()->count, 1000) << row;
        }
    }
}

// The angles are given in reverse, 1.0 before 0.5, to show that the order does not matter. The
// cosine falls as the angle grows, so the larger angle gives the minimum, cos(1.0) = 0.540, and
// the smaller one the maximum, cos(0.5) = 0.878.
TEST_F(ScatterSettingsTest, CollisionClippingSlopeAndUvGridComeFromTheirGroups) {
    ConfigurationValues values;
    values.set(u"common.collisionDetection.avoidCollisions", true)
        .set(u"common.collisionDetection.strictness", 2.5f)
        .set(u"common.cameraClipping.enabled", true)
        .set(u"common.cameraClipping.extendView", 3.0f)
        .set(u"common.cameraClipping.nearFarClipping.enabled", true)
        .set(u"common.cameraClipping.nearFarClipping.nearDistance", 2.0f)
        .set(u"common.cameraClipping.nearFarClipping.farDistance", 50.0f)
        .set(u"surfaceScattering.mode", SurfaceMode::Uv)
        .set(u"surfaceScattering.slopeLimitation.upToNormalAngleFrom", 1.0f)
        .set(u"surfaceScattering.slopeLimitation.upToNormalAngleTo", 0.5f)
        .set(u"surfaceScattering.uvScattering.mapChannel", int32_t{3})
        .set(u"surfaceScattering.uvScattering.uvLock", true)
        .set(u"surfaceScattering.uvScattering.spacing.u", 0.25f)
        .set(u"surfaceScattering.uvScattering.spacing.v", 0.75f);
    ScatterSettings s = buildScatterSettings(values.native());
    ASSERT_TRUE(s.collision);
    EXPECT_EQ(*s.collision, 2.5f);
    ASSERT_TRUE(s.cameraClipping);
    EXPECT_EQ(s.cameraClipping->extendView, 3.0f);
    ASSERT_TRUE(s.cameraClipping->nearFar);
    EXPECT_EQ(s.cameraClipping->nearFar->nearLimit, 0.0f);  // max(2 - 3, 0)
    EXPECT_EQ(s.cameraClipping->nearFar->farLimit, 53.0f);
    ASSERT_TRUE(s.slope);
    EXPECT_FLOAT_EQ(s.slope->minimumCosine, std::cos(1.0f));
    EXPECT_FLOAT_EQ(s.slope->maximumCosine, std::cos(0.5f));
    ASSERT_TRUE(s.uvGrid);
    EXPECT_EQ(s.uvGrid->channel, 3);
    EXPECT_EQ(s.uvGrid->spacing, (Verrin::Vector2{0.25f, 0.25f}));  // locked to u
    // No offset is set above, so this is the value the configuration starts with.
    EXPECT_EQ(s.uvGrid->offset, (Verrin::Vector2{0.5f, 0.5f}));

    // The same values are changed further, so channel 3 and both spacings are still set. Planar
    // mapping must give channel 0 in spite of the 3, and without the lock v gets its own 0.75
    // back.
    values.set(u"surfaceScattering.uvScattering.planarMapping", true)
        .set(u"surfaceScattering.uvScattering.uvLock", false);
    s = buildScatterSettings(values.native());
    EXPECT_EQ(s.uvGrid->channel, 0);
    EXPECT_EQ(s.uvGrid->spacing, (Verrin::Vector2{0.25f, 0.75f}));
}

// The weights 0, 1, 0 accumulate to 0, 1, 1. For r = 0 the first sum is not greater than 0, so the
// strict comparison passes over model 0; model 2 adds nothing to the sum and is never the first to
// exceed it.
TEST(PickModel, NeverPicksAModelOfWeightZero) {
    Verrin::Stack<ModelData> models;
    for (const float w : {0.0f, 1.0f, 0.0f}) models.add(ModelData{}).weight = w;
    EXPECT_EQ(accumulateModelWeights(models), 1.0f);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pickModel(models, i / 1000.0f), 1) << i;
    // This is the largest float below 1, the top of the range r may take.
    EXPECT_EQ(pickModel(models, 0.99999994f), 1);

    Verrin::Stack<ModelData> three;
    // The weights accumulate to 1, 3, 4, so the choice changes at 1/4 and 3/4. At r = 0.25 the
    // product is exactly 1, which does not exceed the first sum, and model 1 is picked.
    for (const float w : {1.0f, 2.0f, 1.0f}) three.add(ModelData{}).weight = w;
    accumulateModelWeights(three);
    struct Case {
        float r;
        int32_t model;
    };
    for (const Case c :
         {Case{0, 0}, Case{0.24f, 0}, Case{0.25f, 1}, Case{0.74f, 1}, Case{0.75f, 2}, Case{0.99f, 2}})
        EXPECT_EQ(pickModel(three, c.r), c.model) << c.r;
}

// The box starts inverted, its minimum at plus infinity and its maximum at minus infinity, so the
// first point merged by minimum and maximum sets both corners.
TEST(ModelData, DefaultsToAnEmptyBoxTheIdentityAndWeightOne) {
    const ModelData m;
    EXPECT_EQ(m.objectIndex, 0);
    EXPECT_GT(m.bounds.min.x, m.bounds.max.x);
    EXPECT_EQ(m.bounds.min.z, std::numeric_limits<float>::infinity());
    EXPECT_EQ(m.transform.rows[1].y, 1.0f);
    EXPECT_EQ(m.weight, 1.0f);
}

}  // namespace scatter_misc_test
