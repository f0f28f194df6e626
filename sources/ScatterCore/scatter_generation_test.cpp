// The generation run end to end: its stages and cancellation points, the instance ids, the
// accessors and overrides, the target queries; and results that do not depend on the worker
// count with every stage on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/configuration_values.h"
#include "sources/ScatterCore/testdata/filter_inputs.h"
#include "sources/ScatterCore/testdata/started_core.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace scatter_generation_test {

using namespace Verrin;
using namespace Verrin::Scatter;
using namespace Verrin::Scatter::testing;
using kestrix::testing::ConfigurationValues;

constexpr float kPi = 3.14159265358979f;

using ScatterGenerationTest = StartedCoreTest;

ModelData smallModel(float size = 0.1f) {
    ModelData m;
    m.bounds = {{-size / 2, -size / 2, 0, 0}, {size / 2, size / 2, size, 0}};
    return m;
}

// Looking down from 20 above (x, y); by default sees about [2, 8] x [2, 8] at z = 0.
DependentConfig downwardCamera(float x = 5, float y = 5, float spread = 0.15f) {
    DependentConfig d;
    ScatterCamera c;
    c.origin = {x, y, 20, 0};
    c.direction = {0, 0, -1, 0};
    c.projection = CameraProjection::Perspective;
    // The corners lie one unit below the origin, so the view's half-width grows by `spread` per
    // unit of depth. At z = 0 the depth is 20: 0.15 gives 20 * 0.15 = 3 to each side, 0.02 gives
    // 0.4.
    c.corners = {Pos{x - spread, y - spread, 19, 0}, Pos{x + spread, y - spread, 19, 0},
                 Pos{x + spread, y + spread, 19, 0}, Pos{x - spread, y + spread, 19, 0}};
    d.camera = c;
    return d;
}

// A 10 x 10 plane of 128 triangles whose left half leans by 60 degrees (as far as its normals
// go); one model, a camera and an include square over part of the plane.
InputData surfaceInput(ConfigurationValues values, bool withAreas = true) {
    InputData input;
    input.config = values.native();
    input.dependentConfig = downwardCamera();
    input.models.add(smallModel());
    // The second model is half as likely as the first, so the running weight sums are 1 and 1.5.
    input.models.add(smallModel(0.2f)).weight = 0.5f;
    DistributionObjectInput plane = planeTarget(10, 10, 8);
    // Only the normals lean; the positions stay flat. Slope tests therefore see 60 degrees (cosine
    // 0.5, sine 0.8660254) for x below 5, while placement and the camera still work on a plane at
    // z = 0.
    for (ScatterTriangle& t : plane.triangles)
        if (t.positions[0].x < 5)
            for (Dir& n : t.normals) n = Dir{0.8660254f, 0, 0.5f, 0};
    input.distributionObjects.add(plane);
    if (withAreas) {
        MeshModifier& area = input.meshModifiers.add(squareArea(AreaModifier::Mode::Include, 0, 2, 6));
        area.density = 0.5f;
    }
    return input;
}

// Turns on collision avoidance, camera clipping and a slope range on top of the given values. The
// range of 0 to 0.7 radians, about 40 degrees, keeps the flat half of the plane and drops the half
// leaning by 60 degrees, about 1.05 radians.
ConfigurationValues everyStage(ConfigurationValues values) {
    values.set(u"common.collisionDetection.avoidCollisions", true)
        .set(u"common.cameraClipping.enabled", true)
        .set(u"common.cameraClipping.extendView", 0.5f)
        .set(u"surfaceScattering.slopeLimitation.upMode", UpVectorMode::World)
        .set(u"surfaceScattering.slopeLimitation.upToNormalAngleFrom", 0.0f)
        .set(u"surfaceScattering.slopeLimitation.upToNormalAngleTo", 0.7f);
    return values;
}

// Sets only the count. The selection and the surface mode stay at their defaults, which must
// therefore mean random scattering on surfaces.
ConfigurationValues surfaceRandom() {
    return ConfigurationValues().set(u"surfaceScattering.randomScattering.instanceCount", int32_t(4000));
}

// The ids in instance order, so comparing two lists also compares the order.
std::vector<uint64_t> ids(const ScatterCore& core) {
    std::vector<uint64_t> out;
    for (const InstanceData& i : core.instances) out.push_back(i.id);
    return out;
}

// ---- The run's stages.

TEST_F(ScatterGenerationTest, EachCancellationPointLeavesTheStagesBeforeIt) {
    // Ask number `stopAt` says no (0: never).
    const auto run = [](ScatterCore& core, int stopAt, InputData input) {
        // The first ask is number 1, so a `stopAt` of 0 never matches. The number of asks is
        // returned to show that a refusal ends the run at once: it must equal `stopAt`.
        int asked = 0;
        core.generate(std::move(input), [&] { return ++asked != stopAt; });
        return asked;
    };
    ScatterCore full;
    // A complete run asks five times, so the refusals 1 to 5 below cover each point. `kept` is the
    // count after all stages, the lower bound for the runs that stop early.
    EXPECT_EQ(run(full, 0, surfaceInput(everyStage(surfaceRandom()))), 5);
    const int32_t kept = full.getInstanceCount();

    // 1: the previous results stay as they were.
    ScatterCore previous;
    // The first run has collision avoidance off and the refused one has it on, so the settings
    // tell which of the two was stored last.
    run(previous, 0, surfaceInput(surfaceRandom()));
    const std::string before = instanceBytes(previous.instances);
    EXPECT_EQ(run(previous, 1, surfaceInput(everyStage(surfaceRandom()))), 1);
    EXPECT_EQ(instanceBytes(previous.instances), before);
    EXPECT_EQ(previous.getModelCount(), 2);
    EXPECT_FALSE(previous.settings.collision);

    // 2: the new settings and models, no instances.
    ScatterCore second;
    run(second, 0, surfaceInput(surfaceRandom()));
    EXPECT_EQ(run(second, 2, surfaceInput(everyStage(surfaceRandom()))), 2);
    EXPECT_TRUE(second.settings.collision);
    ASSERT_EQ(second.getModelCount(), 2);
    // The sum is 1 + 0.5, so the weights have already been accumulated when the second ask comes.
    EXPECT_EQ(second.getModel(1)->cumulativeWeight, 1.5f);
    EXPECT_EQ(second.getInstanceCount(), 0);
    // The first run left triangles and instances here. Both must be gone, or the new settings
    // would stand next to results of the old ones.
    EXPECT_EQ(second.meshScatter.triangles.size(), 0);

    // 3: placed, without ids.
    ScatterCore third;
    run(third, 3, surfaceInput(everyStage(surfaceRandom())));
    ASSERT_EQ(third.getInstanceCount(), 4000);
    for (const InstanceData& i : third.instances) ASSERT_EQ(i.id, 0u);

    // 4: ids, every placed instance still there.
    ScatterCore fourth;
    run(fourth, 4, surfaceInput(everyStage(surfaceRandom())));
    ASSERT_EQ(fourth.getInstanceCount(), 4000);
    // The low 32 bits of an id are the instance's position at placement. They are assigned before
    // anything is removed, so the ids of survivors stay the same whatever the later stages drop.
    for (int32_t k = 0; k < 4000; ++k) ASSERT_EQ(fourth.instances[k].id & 0xffffffffu, uint64_t(k));

    // 5: collisions removed, nothing filtered: instances outside the camera's view remain.
    ScatterCore fifth;
    run(fifth, 5, surfaceInput(everyStage(surfaceRandom())));
    const int32_t afterCollisions = fifth.getInstanceCount();
    EXPECT_LT(afterCollisions, 4000);
    EXPECT_GT(afterCollisions, kept);
    // Only the lengths can agree: the ids are all 0 in the third run and filled in in the fourth.
    EXPECT_EQ(instanceBytes(third.instances).size(), instanceBytes(fourth.instances).size());
    bool outside = false;
    // The camera sees x from 2, or from 1.5 once widened, so an instance below 1 proves that
    // clipping has not run yet.
    for (const InstanceData& i : fifth.instances) outside = outside || i.position.x < 1;
    EXPECT_TRUE(outside);
    // The full run's survivors are a subsequence of these, in order.
    std::vector<uint64_t> rest = ids(fifth);
    size_t at = 0;
    // `at` only moves forward, so finding each id shows the order as well as the membership. It
    // may stay on a match because ids do not repeat within a run.
    for (const uint64_t id : ids(full)) {
        while (at < rest.size() && rest[at] != id) ++at;
        ASSERT_LT(at, rest.size()) << id;
    }
    for (const InstanceData& i : full.instances) {
        EXPECT_GE(i.position.x, 1.5f);  // the camera, widened by 0.5
        EXPECT_GE(i.position.x, 5.0f);  // the leaning half is too steep
    }
}

TEST_F(ScatterGenerationTest, NothingHappensWithoutModelsWeightsOrAStart) {
    ScatterCore core;
    InputData noModels = surfaceInput(surfaceRandom());
    noModels.models = {};
    int asked = 0;
    // The callback always agrees, so the single ask means the run ended by itself for lack of
    // models, not because it was refused.
    core.generate(std::move(noModels), [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(core.getInstanceCount(), 0);
    InputData zero = surfaceInput(surfaceRandom());
    // Weights that sum to 0 leave nothing to pick from. The models are stored all the same, but no
    // instance is placed.
    for (ModelData& m : zero.models) m.weight = 0;
    // An empty callback is allowed and means that the run cannot be cancelled.
    core.generate(std::move(zero), {});
    EXPECT_EQ(core.getInstanceCount(), 0);
    EXPECT_EQ(core.getModelCount(), 2);

    // The input is built while the library is still started, so that only generate() itself meets
    // the state after shutdown. The startup() at the end gives the fixture back the started state
    // it began with.
    InputData later = surfaceInput(surfaceRandom());
    shutdown();
    core.generate(std::move(later), {});
    EXPECT_EQ(core.getModelCount(), 2);
    EXPECT_EQ(core.getInstanceCount(), 0);
    startup();
}

TEST_F(ScatterGenerationTest, SplineRunsTakeNoAreasAndCameraClippingNeedsACamera) {
    const auto count = [](ConfigurationValues values, bool areas, bool camera) {
        InputData input;
        input.config = values.set(u"common.scatteringSelection", ScatteringSelection::OneD)
                           .set(u"splineScattering.spacing", 0.25f)
                           .native();
        // Centred over the line at y = 0, the camera sees x from about 2 to 8, so it must drop
        // both ends of the line and keep the middle.
        if (camera) input.dependentConfig = downwardCamera(5, 0);
        input.models.add(smallModel());
        SplineObjectInput s;
        s.segments.add(LineSegment{{0, 0, 0, 0}, {10, 0, 0, 0}});
        input.splines.add(s);
        // The area lies around y = 50, far from the line. If an include area counted for spline
        // runs, no instance would be left.
        if (areas)
            input.splineModifiers.add(
                splineArea(AreaModifier::Mode::Include, 0, 1, {0, 50, 0, 0}, {1, 50, 0, 0}));
        ScatterCore core;
        core.generate(std::move(input), {});
        EXPECT_EQ(core.getTargetCount(), 1);
        // A spline counts as a target, but it has neither a diffuse map nor triangles, so both
        // queries must come back empty.
        EXPECT_EQ(core.getTargetDiffuseMap(0), nullptr);
        EXPECT_FALSE(core.getInstanceTargetTrianglePoint(0, 0));
        return core.getInstanceCount();
    };
    const ConfigurationValues clipping = ConfigurationValues()
                                             .set(u"common.cameraClipping.enabled", true)
                                             .set(u"common.cameraClipping.extendView", 0.0f);
    // A line of length 10 at a spacing of 0.25 has 40 gaps and, with both ends, 41 instances.
    EXPECT_EQ(count(ConfigurationValues(), false, false), 41);
    EXPECT_EQ(count(ConfigurationValues(), true, false), 41);
    // Clipping is enabled but there is no camera to clip against, so the full count stays.
    EXPECT_EQ(count(clipping, false, false), 41);
    const int32_t seen = count(clipping, false, true);
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 41);
}

TEST_F(ScatterGenerationTest, UnknownModesStop) {
    ScatterCore core;
    // The cast makes a selection that no mode belongs to. The run has to end in a stop that names
    // its place, not in an empty result that would look like a normal one.
    EXPECT_EQ(stopText([&] {
                  core.generate(surfaceInput(ConfigurationValues().set(u"common.scatteringSelection",
                                                                       static_cast<ScatteringSelection>(5))),
                                {});
              }),
              "VERRIN_STOP @ ScatterCore/ScatterCore(599)");
}

// ---- Instance ids.

struct GoldenId {
    // The fields stand in the order of the columns in the golden file. `position` has 64 bits
    // because a row may name a position beyond the instances the test creates.
    int32_t mode = 0, seed = 0;
    uint64_t objectId = 0;
    int64_t position = 0;
    uint64_t id = 0;
};

std::vector<GoldenId> goldenIds() {
    std::ifstream file(KESTRIX_SCATTER_IDS_GOLDEN);
    std::vector<GoldenId> out;
    std::string line;
    // If the file cannot be opened, the loop does not run and the list stays empty; the caller's
    // check for 11 rows then fails instead of passing with nothing compared.
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        GoldenId g;
        in >> g.mode >> g.seed >> g.objectId >> g.position >> g.id;
        out.push_back(g);
    }
    return out;
}

TEST_F(ScatterGenerationTest, IdsFollowTheFormula) {
    const std::vector<GoldenId> golden = goldenIds();
    ASSERT_EQ(golden.size(), 11u);
    Stack<InstanceData> instances;
    for (int32_t k = 0; k < 300001; ++k) instances.add(InstanceData{});
    for (const GoldenId& g : golden) {
        // The instances point at target 1, so the row's object id has to be looked up through the
        // target index. An id made from slot 0 would not match.
        const uint64_t objectIds[] = {0, g.objectId};
        for (InstanceData& i : instances) i.targetIndex = 1;
        generateInstanceIds(static_cast<ScatteringMode>(g.mode), g.seed, objectIds,
                            Scheduler::highPriorityInstance(),
                            ArrayView<InstanceData>(instances.data(), instances.size()));
        // Positions beyond the 300001 instances cannot be read back. Their high half does not
        // depend on the position, so it is compared through instance 0; the check after this
        // covers the low half.
        if (g.position < instances.size())
            EXPECT_EQ(instances[int32_t(g.position)].id, g.id)
                << g.mode << " " << g.seed << " " << g.objectId;
        else
            EXPECT_EQ(instances[0].id >> 32, g.id >> 32) << g.mode << " " << g.seed << " " << g.objectId;
        EXPECT_EQ(g.id & 0xffffffffu, uint64_t(g.position));
    }
}

TEST_F(ScatterGenerationTest, ParallelIdsEqualSequentialOnes) {
    // 300001 instances are one above the grain; targets alternate.
    const uint64_t objectIds[] = {11, 0xfedcba9876543210ull, 5};
    const auto run = [&](int32_t workers, int32_t n) {
        // Each run gets a scheduler of its own, which is how the worker count is varied.
        Scheduler scheduler(String(u"IdsTest"), SchedulerWorkerThreadPriority::Normal, workers);
        Stack<InstanceData> instances;
        // Neighbours belong to different targets, so every range handed to a worker mixes all
        // three object ids.
        for (int32_t k = 0; k < n; ++k) instances.add(InstanceData{}).targetIndex = k % 3;
        generateInstanceIds(ScatteringMode::SurfaceUvGrid, 17, objectIds, scheduler,
                            ArrayView<InstanceData>(instances.data(), instances.size()));
        std::vector<uint64_t> out;
        for (const InstanceData& i : instances) out.push_back(i.id);
        return out;
    };
    const std::vector<uint64_t> one = run(1, 300001);
    EXPECT_EQ(run(8, 300001), one);
    const std::vector<uint64_t> small = run(8, 100);
    // The first 100 ids are the same whether 100 or 300001 instances exist: an id depends on
    // position, target, mode and seed, not on the count.
    EXPECT_TRUE(std::equal(small.begin(), small.end(), one.begin()));
    // Instances 0 and 1 have different targets and so different high halves; 0 and 3 share target
    // 0 and so share theirs.
    EXPECT_NE(one[0] >> 32, one[1] >> 32);
    EXPECT_EQ(one[0] >> 32, one[3] >> 32);
}

TEST_F(ScatterGenerationTest, TheSeedChangesOnlyTheHighHalves) {
    const auto generated = [](int32_t seed) {
        ScatterCore core;
        InputData input = surfaceInput(surfaceRandom().set(u"common.seed", seed), false);
        // Without camera, areas or filters nothing is removed, so the low halves must run through
        // 0, 1, 2 and so on without a gap.
        input.dependentConfig = {};
        core.generate(std::move(input), [] { return true; });
        return ids(core);
    };
    const std::vector<uint64_t> a = generated(3), again = generated(3), b = generated(4);
    EXPECT_EQ(a, again);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k] & 0xffffffffu, k);
        EXPECT_EQ(b[k] & 0xffffffffu, k);
        EXPECT_NE(a[k] >> 32, b[k] >> 32);
    }
}

// ---- Access and overrides.

AffineTm translation(float x) {
    AffineTm tm;
    tm.rows[0].w = x;
    return tm;
}

TEST_F(ScatterGenerationTest, OverridesAreSortedUniqueAndUnsigned) {
    ScatterCore core;
    const AffineTm a = translation(1), b = translation(2);
    core.setInstanceOverride(5, &a);
    // Setting an id again replaces its transform; a second entry would make the lookup ambiguous.
    core.setInstanceOverride(5, &b);
    ASSERT_EQ(core.instanceOverrides.size(), 1);
    EXPECT_EQ(core.instanceOverrides[0].transform.rows[0].w, 2);
    // Ids from 2^63 upwards would be negative as signed numbers and sort before 1. They are added
    // out of order to show that the sorting is unsigned.
    const uint64_t high = (uint64_t(1) << 63) + 7;
    for (const uint64_t id : {high, uint64_t(9), ~uint64_t(0), uint64_t(1), uint64_t(1) << 63})
        core.setInstanceOverride(id, &a);
    std::vector<uint64_t> keys;
    for (const InstanceOverride& o : core.instanceOverrides) keys.push_back(o.id);
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 5, 9, uint64_t(1) << 63, high, ~uint64_t(0)}));
    ASSERT_TRUE(core.findInstanceOverride(high));
    EXPECT_FALSE(core.findInstanceOverride(high + 1));
    core.setInstanceOverride(9, nullptr);
    // Removing an id that is no longer there must change nothing.
    core.setInstanceOverride(9, nullptr);
    keys.clear();
    for (const InstanceOverride& o : core.instanceOverrides) keys.push_back(o.id);
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 5, uint64_t(1) << 63, high, ~uint64_t(0)}));
    // Clearing drops the entries but keeps the memory, so filling the list again needs no new
    // allocation up to that size.
    const int32_t capacity = core.instanceOverrides.capacity();
    core.clearInstanceOverrides();
    EXPECT_EQ(core.instanceOverrides.size(), 0);
    EXPECT_EQ(core.instanceOverrides.capacity(), capacity);
}

TEST_F(ScatterGenerationTest, PinnedInstancesKeepTheirTransformAndSurviveClearAndFilters) {
    // A run without filters gives the ids; pin three of them, among them one that collision
    // avoidance and the camera would remove, then run with every stage.
    ScatterCore core;
    core.generate(surfaceInput(surfaceRandom(), false), {});
    ASSERT_EQ(core.getInstanceCount(), 4000);
    std::vector<uint64_t> pinned;
    // An x below 1 is outside the widened camera view and on the half that is too steep, so
    // without a pin the next run would drop these instances.
    for (int32_t k = 0; k < core.getInstanceCount() && pinned.size() < 3; ++k)
        if (core.instances[k].position.x < 1) pinned.push_back(core.instances[k].id);
    ASSERT_EQ(pinned.size(), 3u);
    const AffineTm pin = translation(42);
    for (const uint64_t id : pinned) core.setInstanceOverride(id, &pin);
    // clear() removes results, not overrides: those are keyed by id. Seed, mode and target are the
    // same in the next run, so it makes the same ids and the pins find their instances again.
    core.clear();
    EXPECT_EQ(core.instanceOverrides.size(), 3);
    core.generate(surfaceInput(everyStage(surfaceRandom())), {});
    TransformsCachedConfig other = core.settings.transforms;
    // getInstance() builds the transform from the config it is given, not from the one stored by
    // the run. The shift of 100 must show on free instances and must not reach pinned ones.
    other.translation.from = Dir{100, 100, 100, 0};
    int32_t found = 0;
    for (int32_t k = 0; k < core.getInstanceCount(); ++k) {
        const ScatterInstance instance = core.getInstance(k, other);
        EXPECT_EQ(instance.modelIndex, core.getInstanceModelIndex(k));
        EXPECT_EQ(instance.id, core.instances[k].id);
        if (std::find(pinned.begin(), pinned.end(), instance.id) != pinned.end()) {
            ++found;
            EXPECT_TRUE(instance.overridden);
            // The pin says x = 42 and y = 0. With the shift applied on top, these would be 142 and
            // 100.
            EXPECT_EQ(instance.transform.rows[0].w, 42);
            EXPECT_EQ(instance.transform.rows[1].w, 0);
        } else {
            EXPECT_FALSE(instance.overridden);
            EXPECT_NEAR(instance.transform.rows[0].w, core.instances[k].position.x + 100, 1e-3f);
        }
    }
    EXPECT_EQ(found, 3);
}

TEST_F(ScatterGenerationTest, AccessorsReportTheLastRun) {
    ScatterCore core;
    // There is no rest pose time before the first run; afterwards it comes from the dependent
    // config of that run.
    EXPECT_FALSE(core.getRestPoseTime());
    InputData input = surfaceInput(surfaceRandom(), false);
    input.dependentConfig->restPoseTime = 12;
    input.models[0].objectIndex = 7;
    core.generate(std::move(input), {});
    EXPECT_EQ(core.getRestPoseTime(), 12);
    ASSERT_EQ(core.getModelCount(), 2);
    EXPECT_EQ(core.getModel(0)->objectIndex, 7);
    EXPECT_EQ(core.getInstanceCount(), 4000);
    EXPECT_EQ(core.getTargetCount(), 1);
    // A default instance has model index -1, which matches no model, and an identity transform.
    const ScatterInstance blank;
    EXPECT_EQ(blank.modelIndex, -1);
    EXPECT_FALSE(blank.overridden);
    EXPECT_EQ(blank.transform.rows[1].y, 1);
}

TEST_F(ScatterGenerationTest, TargetQueriesFindTheTrianglesInstancesSitOn) {
    ScatterCore core;
    InputData input = surfaceInput(surfaceRandom(), false);
    // The second plane has 2 triangles, against 128 in the first. Its triangles come after those
    // in the shared list, so its global and local indices differ.
    DistributionObjectInput second = planeTarget(2, 2, 1);
    second.nativeObject = OpaqueHandle::fromIndex(3);
    second.diffuseEvaluator.mono = {0.25f, 0.25f};
    input.distributionObjects.add(second);
    core.generate(std::move(input), {});
    ASSERT_EQ(core.getTargetCount(), 2);
    EXPECT_EQ(core.getTargetNativeObject(1), OpaqueHandle::fromIndex(3));
    EXPECT_EQ(core.getTargetDiffuseMap(1), &core.meshScatter.targets[1].diffuseEvaluator);
    bool onSecond = false;
    for (int32_t k = 0; k < core.getInstanceCount(); ++k) {
        const InstanceData& instance = core.instances[k];
        const Optional<TrianglePoint> global = core.getInstanceTargetTrianglePoint(k, 0);
        // The special value asks for an index counted from the target's own first triangle. With
        // 128 triangles before it, global triangle 129 would be local triangle 1 of the second
        // target.
        const Optional<TrianglePoint> local = core.getInstanceTargetTrianglePoint(k, LocalTriangleIndex);
        ASSERT_TRUE(global && local);
        const int32_t first = core.meshScatter.targets[instance.targetIndex].firstTriangle;
        EXPECT_EQ(local->triangle, global->triangle - first);
        EXPECT_EQ(local->u, global->u);
        // The first target starts at triangle 0, so both ways of counting agree.
        if (instance.targetIndex == 0) EXPECT_EQ(local->triangle, global->triangle);
        onSecond = onSecond || instance.targetIndex == 1;
        // The shading checks are made for every 97th instance only, 42 of the 4000; the index
        // checks above cover all of them.
        if (k % 97) continue;
        const ShadeContext c = core.getTargetShadeContext(*global);
        EXPECT_EQ(c.triangle, &core.meshScatter.triangles[global->triangle]);
        EXPECT_NEAR(c.position.x, instance.position.x, 1e-4f);
        EXPECT_NEAR(c.position.y, instance.position.y, 1e-4f);
        ASSERT_EQ(c.uvws.size(), 1);
        // The UVs run from 0 to 1 across each plane, so they equal the position divided by that
        // plane's edge: x = 5 gives 0.5 on the first plane, x = 1 gives 0.5 on the second.
        const float size = instance.targetIndex == 0 ? 10 : 2;
        EXPECT_NEAR(c.uvws[0].x, instance.position.x / size, 1e-4f);
        EXPECT_NEAR(c.uvws[0].y, instance.position.y / size, 1e-4f);
        // The normals have no y part, so x and z alone give the length. It must be 1 on the
        // leaning half too.
        const float n = std::sqrt(c.normal.x * c.normal.x + c.normal.z * c.normal.z);
        EXPECT_NEAR(n, 1, 1e-5f);
    }
    // Without an instance on the second target, local and global indices would have been equal
    // throughout and the offset never tested.
    EXPECT_TRUE(onSecond);
}

TEST_F(ScatterGenerationTest, PyramidCornersKeepTheirLimits) {
    const StaticArray<Pos, 4> c = getPyramidOrCuboidCorners(2, kPi / 2, 2, translation(10));
    // At distance 2 and an angle of 90 degrees the half-width is 2 * tan(45 degrees) = 2, and the
    // aspect of 2 makes the half-height 1. The shift by 10 turns x = 2 and -2 into 12 and 8. The
    // view looks along -z, and the corners go around the rectangle.
    const float expected[4][3] = {{12, 1, -2}, {12, -1, -2}, {8, -1, -2}, {8, 1, -2}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(c[k].x, expected[k][0], 1e-5f) << k;
        EXPECT_NEAR(c[k].y, expected[k][1], 1e-5f) << k;
        EXPECT_NEAR(c[k].z, expected[k][2], 1e-5f) << k;
    }
    // Zero distance and angle: 1e-6 for both (and the aspect).
    const StaticArray<Pos, 4> tiny = getPyramidOrCuboidCorners(0, 0, 0, AffineTm());
    // The half-width is 1e-6 * tan(5e-7), about 5e-13. Dividing it by the aspect of 1e-6 gives the
    // half-height of 5e-7.
    EXPECT_EQ(tiny[0].z, -1e-6f);
    EXPECT_NEAR(tiny[0].x, 5e-13f, 1e-15f);
    EXPECT_NEAR(tiny[0].y, 5e-7f, 1e-9f);
    // Pi and beyond stop at 3.1415918: wide, but finite.
    const StaticArray<Pos, 4> pi = getPyramidOrCuboidCorners(1, kPi, 1, AffineTm());
    const StaticArray<Pos, 4> beyond = getPyramidOrCuboidCorners(1, 7, 1, AffineTm());
    EXPECT_TRUE(std::isfinite(pi[0].x));
    EXPECT_GT(pi[0].x, 1e5f);
    EXPECT_EQ(pi[0].x, beyond[0].x);
    EXPECT_EQ(pi[0].x, std::tan(3.1415918f / 2));
}

// ---- Worker counts.

TEST_F(ScatterGenerationTest, EveryModeGivesTheSameInstancesOnAnyWorkerCount) {
    struct Case {
        const char* name;
        ConfigurationValues values;
    };
    Case cases[] = {
        {"splines", ConfigurationValues()
                        .set(u"common.scatteringSelection", ScatteringSelection::OneD)
                        .set(u"splineScattering.spacing", 0.05f)
                        .set(u"splineScattering.jitter", 0.5f)},
        {"random surface", surfaceRandom()},
        {"UV grid", ConfigurationValues()
                        .set(u"surfaceScattering.mode", SurfaceMode::Uv)
                        .set(u"surfaceScattering.uvScattering.pattern", UvPattern::HexagonalGrid)
                        .set(u"surfaceScattering.uvScattering.spacing.u", 0.012f)
                        .set(u"surfaceScattering.uvScattering.jitter.u", 0.5f)},
        {"volume", ConfigurationValues()
                       .set(u"common.scatteringSelection", ScatteringSelection::ThreeD)
                       .set(u"volumeRandomScattering.instanceCount", int32_t(4000))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = [&] {
            InputData in = surfaceInput(everyStage(c.values));
            // Every case gets all kinds of targets, and each mode has to pick the ones it uses.
            in.distributionObjects.add(boxTarget());  // [0, 1] x [0, 2] x [0, 3]
            // The box is small, so the usual camera would miss it. This one is centred over the
            // box and sees about 0.4 to each side at z = 0; widened by 0.5 it covers y from about
            // 0.1 to 1.9 of the box's 0 to 2, which leaves something to clip.
            if (c.values.native().common.getRecord().scatteringSelection.get()[0] ==
                ScatteringSelection::ThreeD)
                in.dependentConfig = downwardCamera(0.5f, 1, 0.02f);
            for (int k = 0; k < 10; ++k) {
                SplineObjectInput s;
                s.segments.add(LineSegment{{0, float(k), 0, 0}, {10, float(k), 0, 0}});
                in.splines.add(s);
            }
            return in;
        };
        const auto run = [&](int32_t workers, int stopAt) {
            // Declared before the core, the scheduler is destroyed after it.
            Scheduler scheduler(String(u"GenerationTest"), SchedulerWorkerThreadPriority::Normal, workers);
            ScatterCore core(scheduler);
            int asked = 0;
            // generate() takes its input by move, so each run builds a new one.
            core.generate(input(), [&] { return ++asked != stopAt; });
            return std::make_pair(core.getInstanceCount(), instanceBytes(core.instances));
        };
        const auto [count, one] = run(1, 0);
        // The raw bytes are compared, so positions, ids and order must all match, not just the set
        // of instances.
        EXPECT_EQ(run(2, 0).second, one);
        EXPECT_EQ(run(8, 0).second, one);
        // Every stage had something to do.
        const int32_t placed = run(8, 4).first, afterCollisions = run(8, 5).first;
        EXPECT_GT(count, 0);
        EXPECT_LT(afterCollisions, placed);
        EXPECT_LT(count, afterCollisions);
    }
}

TEST_F(ScatterGenerationTest, TheParallelFilterPassGivesTheSameInstancesOnAnyWorkerCount) {
    // Without collision avoidance all 40000 placed instances reach the filters, which then run
    // in ranges on several workers.
    const auto run = [](int32_t workers) {
        Scheduler scheduler(String(u"GenerationTest"), SchedulerWorkerThreadPriority::Normal, workers);
        ScatterCore core(scheduler);
        // Collision avoidance is switched off after everyStage() has turned it on; the camera and
        // the slope range stay active as filters.
        core.generate(
            surfaceInput(everyStage(ConfigurationValues().set(
                                        u"surfaceScattering.randomScattering.instanceCount", int32_t(40000)))
                             .set(u"common.collisionDetection.avoidCollisions", false)),
            {});
        return std::make_pair(core.getInstanceCount(), instanceBytes(core.instances));
    };
    const auto [count, one] = run(1);
    // The bounds show that the filters both removed and kept instances; equal but trivial results
    // would prove little.
    EXPECT_GT(count, 1000);
    EXPECT_LT(count, 40000);
    EXPECT_EQ(run(8).second, one);
}

}  // namespace scatter_generation_test
