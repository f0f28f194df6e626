// Instance transforms: the golden transforms of the formulas, stepping, the map modes, the frame
// of the normal alignment (never NaN), and the collision boxes.
#include "sources/ScatterCore/instance_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/configuration_values.h"
#include "sources/ScatterCore/testdata/golden_records.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"

namespace instance_transforms_test {

using namespace Verrin::Scatter;
using kestrix::testing::GoldenRecord;
using kestrix::testing::readGoldenRecords;
using Verrin::AffineTm;
using Verrin::Dir;
using Verrin::Int4;
using Verrin::Optional;
using Verrin::SharedPtr;

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// The x, y and z lanes on and w off, the same form axisMask produces.
const Int4 kAll{-1, -1, -1, 0};

// Takes the two ends like the settings do and stores their difference, but skips the clearing of
// non-finite values that cacheOf does. By default nothing steps and the map decides on every axis.
TransformTypeCache kind(Dir from, Dir to, float step = 0, TransformMapMode mode = TransformMapMode::MapFixed,
                        Int4 stepAxes = kAll, Int4 mapAxes = kAll) {
    return {from, to - from, step, stepAxes, mapAxes, mode};
}
// Each kind has equal ends, so the random numbers have no influence. Scale needs 1 at both ends,
// since 0 would collapse the model.
TransformsCachedConfig identityConfig() {
    TransformsCachedConfig c;
    c.translation = kind({}, {});
    c.rotation = kind({}, {});
    c.scale = kind({1, 1, 1, 0}, {1, 1, 1, 0});
    return c;
}

// The expected numbers run row by row, four to a row, so elements 3, 7 and 11 are the translation.
void expectNear(const AffineTm& actual, const float (&expected)[12], float tolerance,
                const std::string& what) {
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR((&actual.rows[i / 4].x)[i % 4], expected[i], tolerance) << what << " element " << i;
}
bool isFinite(const AffineTm& tm) {
    for (const auto& r : tm.rows)
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) || !std::isfinite(r.w))
            return false;
    return true;
}

// Each record is a flat list of numbers, and the order of the reads below is its layout: a moved
// or added read shifts everything after it.
TEST(InstanceTransforms, MatchTheGoldenTransforms) {
    const std::vector<GoldenRecord> records = readGoldenRecords("transform");
    ASSERT_EQ(records.size(), 3u);
    for (const GoldenRecord& r : records) {
        // Three kinds of 14 numbers, 2 settings, 12 for the model, 21 for the instance and 12
        // expected make 89.
        ASSERT_EQ(r.numbers.size(), 89u) << r.name;
        std::size_t at = 0;
        const auto f = [&] { return static_cast<float>(r.at(at++)); };
        const auto vec = [&] {
            // Separate declarators are evaluated in order. Calls to f() as ordinary function
            // arguments would have no fixed order and could swap the lanes.
            const float x = f(), y = f(), z = f();
            return Dir{x, y, z, 0};
        };
        const auto mask = [&] {
            const bool x = f() != 0, y = f() != 0, z = f() != 0;
            // Negating 1 gives -1, the all-ones lane that the masks use.
            return Int4{-int32_t(x), -int32_t(y), -int32_t(z), 0};
        };
        const auto readKind = [&] {
            const Dir from = vec(), to = vec();
            const float step = f();
            const Int4 stepAxes = mask(), mapAxes = mask();
            return kind(from, to, step, static_cast<TransformMapMode>(int(f())), stepAxes, mapAxes);
        };
        TransformsCachedConfig config;
        config.translation = readKind();
        config.rotation = readKind();
        config.scale = readKind();
        // The alignment and the uniform flag follow all three kinds in the record, unlike their
        // places in the struct.
        config.normalAlignment = f();
        config.uniform = f() != 0;
        ModelData model;
        // A braced list is evaluated from left to right, so each row reads x, y, z, w.
        for (auto& row : model.transform.rows) row = {f(), f(), f(), f()};
        // No map value is set here, so these records check the random path; the map modes have
        // their own tests below.
        InstanceData instance;
        const Dir p = vec();
        instance.position = {p.x, p.y, p.z, 0};
        instance.normal = vec();
        instance.tangent = vec();
        instance.translationRandom = vec();
        instance.rotationRandom = vec();
        instance.scaleRandom = vec();
        instance.scaleMultiplier = vec();
        float expected[12];
        for (float& e : expected) e = f();
        // The golden transforms use exact sines, the core the library's approximation.
        expectNear(computeInstanceTransform(instance, model, config), expected, 2e-5f, r.name);
    }
}

TEST(InstanceTransforms, StepValuesAsConfigured) {
    struct Case {
        const char* what;
        TransformTypeCache cache;
        float r;
        float expected;
    };
    // A range of pi/2 with a step of pi/2 has two values: 0.49 gives floor(0.98) = 0 and 0.5 gives
    // 1. Going from 10 down to 4 by 2 has four values, so 0.1 stays at 10 and 0.3 gives floor(1.2)
    // = 1, which is 8. A step of 5 over a range of 1 leaves just from, whatever the random number.
    const Case cases[] = {
        {"pi/2 steps, low", kind({}, {0, 0, kHalfPi}, kHalfPi), 0.49f, 0},
        {"pi/2 steps, high", kind({}, {0, 0, kHalfPi}, kHalfPi), 0.5f, kHalfPi},
        {"pi/2 steps, top", kind({}, {0, 0, kHalfPi}, kHalfPi), 0.99f, kHalfPi},
        {"from above to steps down", kind({0, 0, 10}, {0, 0, 4}, 2), 0.8f, 4},
        {"from above to, first", kind({0, 0, 10}, {0, 0, 4}, 2), 0.1f, 10},
        {"from above to, second", kind({0, 0, 10}, {0, 0, 4}, 2), 0.3f, 8},
        {"step 0 is smooth", kind({}, {0, 0, 4}, 0), 0.3f, 1.2f},
        {"negative step is smooth", kind({}, {0, 0, 4}, -1), 0.3f, 1.2f},
        {"step wider than the range", kind({0, 0, 1}, {0, 0, 2}, 5), 0.7f, 1},
        {"axis not stepped", kind({}, {0, 0, 4}, 1, TransformMapMode::MapFixed, Int4{-1, -1, 0, 0}), 0.3f,
         1.2f},
    };
    // The case's random number goes to z, the only lane compared.
    for (const Case& c : cases)
        EXPECT_NEAR(quantizeTransformValue(c.cache, Dir{0.5f, 0.5f, c.r, 0}).z, c.expected, 1e-6f) << c.what;
    // Only the two steps ever come out.
    const TransformTypeCache quarter = kind({}, {0, 0, kHalfPi}, kHalfPi);
    for (int i = 0; i < 1000; ++i) {
        const float z = quantizeTransformValue(quarter, Dir{0, 0, i / 1000.0f, 0}).z;
        // Exact comparison is right here: the value is from plus 0 or 1 whole steps, and with from
        // at 0 neither sum rounds.
        ASSERT_TRUE(z == 0 || z == kHalfPi) << z;
    }
    EXPECT_EQ(pickStepIndex(0.0f, 3), 0);
    // The highest random number below 1 must still pick the last of the three indices.
    EXPECT_EQ(pickStepIndex(0.99999994f, 3), 2);
    EXPECT_EQ(pickStepIndex(0.5f, 1), 0);
    EXPECT_EQ(pickStepIndex(0.5f, 4), 2);
    EXPECT_EQ(pickStepIndex(0.99999994f, 33554431), 33554430);  // the count rounds up in float
    // A number below the range falls back to the first index instead of going negative.
    EXPECT_EQ(pickStepIndex(-0.5f, 4), 0);
}

TEST(InstanceTransforms, MapValuesFollowTheMapMode) {
    struct Case {
        const char* what;
        TransformTypeCache cache;
        Dir map;
        bool uniform;
        Dir expected;
    };
    // Four values on z: 0, 1, 2 and 3. A map value of 1 is clamped to just below 1, and four times
    // that still floors to index 3. The x and y ranges are 0, so those lanes stay at 0.
    const TransformTypeCache stepped = kind({}, {0, 0, 3}, 1);
    // In the cases over 0 to 4 the random number 0.5 gives 2 on every axis. RandomAmount clamps
    // the map (0.5, 2, -1) to (0.5, 1, 0), which gives (1, 2, 0) from a base of 0. Legacy does not
    // clamp and gives (1, 4, -2). With only y taking the map, x and z keep the random 2.
    const Case cases[] = {
        {"fixed: 1 or more is the top step", stepped, {0, 0, 1.5f, 0}, false, {0, 0, 3, 0}},
        {"fixed: exactly 1 is the top step", stepped, {0, 0, 1, 0}, false, {0, 0, 3, 0}},
        {"fixed: negative is from", stepped, {0, 0, -2, 0}, false, {0, 0, 0, 0}},
        {"random amount scales towards the base",
         kind({}, {4, 4, 4, 0}, 0, TransformMapMode::RandomAmount),
         {0.5f, 2, -1, 0},
         false,
         {1, 2, 0, 0}},
        {"legacy multiplies",
         kind({}, {4, 4, 4, 0}, 0, TransformMapMode::Legacy),
         {0.5f, 2, -1, 0},
         false,
         {1, 4, -2, 0}},
        {"only the map axes take the map",
         kind({}, {4, 4, 4, 0}, 0, TransformMapMode::Legacy, kAll, Int4{0, -1, 0, 0}),
         {0.5f, 2, -1, 0},
         false,
         {2, 4, 2, 0}},
        {"uniform takes x after the map",
         kind({}, {4, 4, 4, 0}, 0, TransformMapMode::Legacy),
         {0.5f, 2, -1, 0},
         true,
         {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        const Dir v = evaluateTransformValue(c.cache, Dir{0.5f, 0.5f, 0.5f, 0}, c.map, Dir{}, c.uniform);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.what;
        EXPECT_FLOAT_EQ(v.z, c.expected.z) << c.what;
    }
    // Uniform also holds without a map: x is 1 + 2 * 0.5 = 2 and replaces the 3 that z would have
    // by itself.
    const Dir u =
        evaluateTransformValue(kind({1, 2, 3, 0}, {3, 4, 5, 0}), Dir{0.5f, 0, 0, 0}, {}, Dir{}, true);
    EXPECT_EQ(u.y, 2.0f);
    EXPECT_EQ(u.z, 2.0f);
    try {
        // The third argument is a map value, even though it is zero; without one the mode is never
        // looked at and nothing is thrown.
        evaluateTransformValue(kind({}, {}, 0, static_cast<TransformMapMode>(3)), Dir{}, Dir{}, Dir{}, false);
        ADD_FAILURE() << "map mode 3 gave a value";
    } catch (const Verrin::Exception& e) {
        // The number in the message is a literal in evaluateTransformValue, so moving that code
        // does not change it, but the two places must agree.
        EXPECT_STREQ(e.what(), "VERRIN_STOP @ ScatterCore/ScatterCore(237)");
    }
}

// Maps may answer NaN (a falloff at its own centre, say) or infinity; such a component counts
// as 0, so the transform stays finite.
TEST(InstanceTransforms, MapValuesThatAreNotFiniteCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Infinity must become 0 before the clamp; clamped as it is, it would count as a full map
    // value and give about 3 in the MapFixed case.
    const Dir map{nan, inf, -inf, 0};
    // The random value is 2, from is 1 and the base is 5, so each mode shows its own result for a
    // map of 0: MapFixed gives from, RandomAmount the base and Legacy the product 0.
    const struct {
        TransformMapMode mode;
        Dir expected;
    } cases[] = {
        {TransformMapMode::MapFixed, {1, 1, 1, 0}},
        {TransformMapMode::RandomAmount, {5, 5, 5, 0}},
        {TransformMapMode::Legacy, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Dir v = evaluateTransformValue(kind({1, 1, 1, 0}, {3, 3, 3, 0}, 0, c.mode),
                                             Dir{0.5f, 0.5f, 0.5f, 0}, map, Dir{5, 5, 5, 0}, false);
        EXPECT_EQ(v.x, c.expected.x) << int(c.mode);
        EXPECT_EQ(v.y, c.expected.y) << int(c.mode);
        EXPECT_EQ(v.z, c.expected.z) << int(c.mode);
    }
}

TEST(InstanceTransforms, AlignTheFrameWithTheNormalAndNeverGiveNaN) {
    struct Case {
        const char* what;
        float alignment;
        Dir normal, tangent;
        Dir expectedZ;  // the image of the model's z axis
    };
    // The second case blends to a zero vector and takes the +z fallback. The last three have a
    // tangent that is parallel to the aligned axis or zero, so the cross product vanishes and a
    // perpendicular is used.
    const Case cases[] = {
        {"z follows the normal", 0, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
        {"alignment and normal cancel: world +z", 0.5f, {0, 0, -1, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {"alignment 1: world z", 1, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"alignment -1: world -z", -1, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},
        // The tangent along the aligned axis spans no frame.
        {"wall with alignment 1, vertical tangent", 1, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"volume target with x along world z", 0, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"no tangent at all", 0, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}},
    };
    ModelData model;
    for (const Case& c : cases) {
        TransformsCachedConfig config = identityConfig();
        config.normalAlignment = c.alignment;
        InstanceData instance;
        instance.normal = c.normal;
        instance.tangent = c.tangent;
        const AffineTm tm = computeInstanceTransform(instance, model, config);
        ASSERT_TRUE(isFinite(tm)) << c.what;
        // The z lanes of the three rows form the third column, which is where the model's z axis
        // ends up.
        EXPECT_NEAR(tm.rows[0].z, c.expectedZ.x, 1e-5f) << c.what;
        EXPECT_NEAR(tm.rows[1].z, c.expectedZ.y, 1e-5f) << c.what;
        EXPECT_NEAR(tm.rows[2].z, c.expectedZ.z, 1e-5f) << c.what;
        // Still a rotation.
        EXPECT_NEAR(Verrin::determinant(tm), 1.0f, 1e-5f) << c.what;
    }
}

TEST(InstanceTransforms, TheDefaultConfigurationTurnsAboutTheNormal) {
    Verrin::Lib::startup();
    UserConfigData defaults;
    // The cache holds copied numbers, not references into the settings, so it is still used after
    // the shutdown below.
    const SharedPtr<const TransformsCachedConfig> config =
        getTransformsCachedConfig(defaults.transforms.getRecord());
    Verrin::Lib::shutdown();
    ASSERT_TRUE(config);
    // A full turn, 2 pi in single precision.
    EXPECT_EQ(config->rotation.range.z, 6.2831855f);
    ModelData model;
    InstanceData instance;
    instance.position = {1, 2, 3, 0};
    instance.normal = {0, 1, 0, 0};
    instance.tangent = {1, 0, 0, 0};
    for (const float r : {0.0f, 0.25f, 0.6f}) {
        // The 0.9 on x and y must have no effect, since a tilt about either axis would move z off
        // the normal.
        instance.rotationRandom = {0.9f, 0.9f, r, 0};
        instance.scaleRandom = {0.3f, 0.6f, 0.9f, 0};
        const AffineTm tm = computeInstanceTransform(instance, model, *config);
        // z on the normal, x and y turned by 2 pi r about it, placed at the position.
        EXPECT_NEAR(tm.rows[1].z, 1, 1e-5f) << r;
        const float angle = 6.2831855f * r;
        // The first column, the image of the model's x axis. With the normal on +y and the tangent
        // on +x, a growing angle carries it from +x towards +z, hence atan2 of z over x.
        const Dir x{tm.rows[0].x, tm.rows[1].x, tm.rows[2].x, 0};
        EXPECT_NEAR(x.y, 0, 1e-5f) << r;
        // atan2 answers between -pi and pi, so the angle for r = 0.6, about 3.77, is compared as
        // about -2.51.
        EXPECT_NEAR(std::atan2(x.z, x.x), angle > kPi ? angle - 2 * kPi : angle, 1e-4f) << r;
        EXPECT_EQ(tm.rows[0].w, 1.0f);
        EXPECT_EQ(tm.rows[1].w, 2.0f);
        EXPECT_EQ(tm.rows[2].w, 3.0f);
    }
}

TEST(InstanceTransforms, ConfigurationsWithoutFiniteValuesGiveFiniteTransforms) {
    Verrin::Lib::startup();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // When cached, each lane of the rotation's from becomes 0, the NaN step becomes 0 and so means
    // no stepping, and the infinite translation end becomes 0 before the range is taken.
    const UserConfigData config = kestrix::testing::ConfigurationValues()
                                      .set(u"transforms.rotation.from", Dir{nan, inf, -inf, 0})
                                      .set(u"transforms.rotation.stepSize", nan)
                                      .set(u"transforms.translation.to", Dir{inf, 0, 0, 0})
                                      .native();
    const TransformsData transforms = config.transforms.getRecord();
    const TransformsCachedConfig cached = buildTransformsCachedConfig(transforms);
    Verrin::Lib::shutdown();
    InstanceData instance;
    instance.rotationRandom = {0.5f, 0.5f, 0.5f, 0};
    EXPECT_TRUE(isFinite(computeInstanceTransform(instance, ModelData{}, cached)));
}

TEST(CollisionBoxes, ScaleByTheStrictness) {
    struct Case {
        Optional<float> strictness;
        Dir expectedSize;
    };
    // At 2 the longest half size, 5, adds 5 to every side, so the half sizes 0.5, 0.5, 5 become
    // 5.5, 5.5, 10. At 0.5 each side is simply halved. A missing strictness acts like 1.
    const Case cases[] = {
        {2.0f, {11, 11, 20, 0}}, {0.5f, {0.5f, 0.5f, 5, 0}}, {1.0f, {1, 1, 10, 0}}, {{}, {1, 1, 10, 0}}};
    // Off centre in y, from 2 to 3, so that scaling about the origin instead of the box's centre
    // would show.
    const Verrin::BoundingBox<Verrin::Pos> box{{-0.5f, 2, -5, 0}, {0.5f, 3, 5, 0}};
    for (const Case& c : cases) {
        const auto scaled = scaleCollisionBounds(box, c.strictness);
        EXPECT_FLOAT_EQ(scaled.max.x - scaled.min.x, c.expectedSize.x) << c.strictness.valueOr(-1);
        EXPECT_FLOAT_EQ(scaled.max.y - scaled.min.y, c.expectedSize.y) << c.strictness.valueOr(-1);
        EXPECT_FLOAT_EQ(scaled.max.z - scaled.min.z, c.expectedSize.z) << c.strictness.valueOr(-1);
        EXPECT_FLOAT_EQ(scaled.min.y + scaled.max.y, 5.0f);  // the centre stays
    }
}

TEST(CollisionBoxes, FollowTheInstanceTransformOfTheCoresSettings) {
    Verrin::Lib::startup();
    {
        ScatterCore core;
        core.settings.transforms = identityConfig();
        core.settings.collision = 2.0f;
        ModelData model;
        model.bounds = {{-0.5f, -0.5f, -5, 0}, {0.5f, 0.5f, 5, 0}};
        core.models.add(model);
        InstanceData instance;
        instance.position = {10, 0, 0, 0};
        instance.normal = {1, 0, 0, 0};
        instance.tangent = {0, 1, 0, 0};
        // The strictness of 2 turns the half sizes 0.5, 0.5, 5 into 5.5, 5.5, 10. The model box is
        // centred on the origin, so the result is centred on the instance's position.
        const Verrin::OrientedBoundingBox box = core.computeCollisionBox(instance);
        EXPECT_NEAR(box.center().x, 10, 1e-5f);
        float extents[3] = {box.halfExtents()[0], box.halfExtents()[1], box.halfExtents()[2]};
        // The normal along x lays the model's long z side on world x. Sorting keeps the check
        // independent of the order in which the box lists its axes.
        std::sort(extents, extents + 3);
        EXPECT_NEAR(extents[0], 5.5f, 1e-4f);
        EXPECT_NEAR(extents[1], 5.5f, 1e-4f);
        EXPECT_NEAR(extents[2], 10, 1e-4f);
    }
    Verrin::Lib::shutdown();
}

}  // namespace instance_transforms_test
