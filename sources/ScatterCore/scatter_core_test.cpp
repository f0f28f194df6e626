// The scatter core's start count, its factory, and a core's construction and clearing.
#include "sources/ScatterCore/scatter_core.h"

#include <gtest/gtest.h>

#include "sources/ScatterCore/testdata/started_core.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace scatter_core_test {

using namespace Verrin::Scatter;

// The start count is global to the process, so the test has to begin at zero and give back every
// start it takes. It runs through 1, 2, 1 and 0, and the factory must deliver at each value but
// zero.
TEST(ScatterCoreLifecycle, CreatesCoresOnlyWhileStarted) {
    ASSERT_FALSE(isStarted());
    EXPECT_FALSE(createScatterCore());
    startup();
    startup();
    EXPECT_TRUE(isStarted());
    Verrin::SharedPtr<IScatterCore> core = createScatterCore();
    ASSERT_TRUE(core);
    EXPECT_EQ(&static_cast<ScatterCore*>(core.get())->scheduler, &Verrin::Scheduler::highPriorityInstance());
    // Drops the core while the library is still running. The temporary core created after the
    // first shutdown likewise ends with its own statement, before the last shutdown.
    core = {};
    shutdown();
    EXPECT_TRUE(isStarted());
    EXPECT_TRUE(createScatterCore());
    shutdown();
    EXPECT_FALSE(isStarted());
    EXPECT_FALSE(createScatterCore());
}

using ScatterCoreTest = Verrin::Scatter::testing::StartedCoreTest;

TEST_F(ScatterCoreTest, StartsWithDefaultSettingsAndNoResults) {
    const ScatterCore core;
    EXPECT_EQ(core.models.size(), 0);
    EXPECT_EQ(core.instances.size(), 0);
    EXPECT_EQ(core.instanceOverrides.size(), 0);
    EXPECT_FALSE(core.dependentConfig.restPoseTime);
    EXPECT_FALSE(core.dependentConfig.camera);
    EXPECT_FALSE(core.dependentConfig.translationMap || core.dependentConfig.rotationMap ||
                 core.dependentConfig.scaleMap);
    EXPECT_FALSE(core.dependentConfig.sharedUvJitterValue || core.dependentConfig.clippedSplinePattern ||
                 core.dependentConfig.unscaledVolumeTotal ||
                 core.dependentConfig.hideTriangleInShadeContext || core.dependentConfig.rawCountBudget);
    // These two values come from a default UserConfigData, which the constructor turns into
    // settings.
    EXPECT_EQ(core.settings.seed, 1);
    EXPECT_EQ(core.settings.mode, ScatteringMode::SurfaceRandom);
    // The scattering states see the core's own records.
    EXPECT_EQ(&core.meshScatter.core, &core);
    EXPECT_EQ(&core.meshScatter.settings, &core.settings);
    EXPECT_EQ(&core.splineScatter.dependentConfig, &core.dependentConfig);
    EXPECT_EQ(&core.scheduler, &Verrin::Scheduler::highPriorityInstance());
}

// Fills each result with something that clear() has to remove, and gives the settings, the
// dependent configuration and the overrides recognisable values that it has to keep.
TEST_F(ScatterCoreTest, ClearFreesTheResultsAndKeepsSettingsAndOverrides) {
    ScatterCore core;
    core.settings.seed = 77;
    core.dependentConfig.restPoseTime = 5;
    core.models.add(ModelData{});
    core.instances.add(InstanceData{});
    core.instanceOverrides.add(InstanceOverride{42, {}});
    // add() returns the new element, so the triangle owns a nested list as well.
    core.meshScatter.triangles.add(MeshTriangle{}).uvwChannels.add({});
    core.meshScatter.cumulativeArea.add(1);
    core.meshScatter.totalArea = 3;
    core.meshScatter.totalBoxVolume = 4;
    core.meshScatter.instanceCountLimit = 9;
    core.splineScatter.splines.add(SplineRecord{}).segmentLengths.add(2);
    core.splineScatter.segments.add(SplineSegment{});
    core.splineScatter.instanceCountLimit = 9;

    core.clear();
    // Checks the capacity because a size of zero would not show that the memory was released.
    EXPECT_EQ(core.models.capacity(), 0);
    EXPECT_EQ(core.instances.capacity(), 0);
    EXPECT_EQ(core.meshScatter.triangles.capacity(), 0);
    EXPECT_EQ(core.meshScatter.targets.size(), 0);
    EXPECT_EQ(core.meshScatter.cumulativeArea.capacity(), 0);
    EXPECT_EQ(core.meshScatter.totalArea, 0);
    EXPECT_EQ(core.meshScatter.totalBoxVolume, 0);
    EXPECT_EQ(core.meshScatter.instanceCountLimit, 0);
    EXPECT_EQ(core.splineScatter.splines.capacity(), 0);
    EXPECT_EQ(core.splineScatter.segments.capacity(), 0);
    EXPECT_EQ(core.splineScatter.instanceCountLimit, 0);
    EXPECT_EQ(core.settings.seed, 77);
    EXPECT_EQ(core.dependentConfig.restPoseTime, 5);
    // Asserted, since the next line reads element 0.
    ASSERT_EQ(core.instanceOverrides.size(), 1);
    EXPECT_EQ(core.instanceOverrides[0].id, 42u);
}

TEST_F(ScatterCoreTest, ComputesTransformsWithTheInstancesModel) {
    ScatterCore core;
    core.models.add(ModelData{});
    // The reference is taken from the last add; a further one could move the elements and leave it
    // dangling.
    ModelData& moved = core.models.add(ModelData{});
    moved.transform.rows[0].w = 5;
    InstanceData instance;
    instance.modelIndex = 1;
    instance.position = {1, 0, 0, 0};
    instance.rotationRandom = {};
    const Verrin::AffineTm tm = core.computeTransform(instance, core.settings.transforms);
    // The instance's 1 plus the model's offset of 5. Model 0 has no such offset, so using the
    // wrong model would miss the 6.
    EXPECT_NEAR(tm.rows[0].w, 6, 1e-5f);
}

}  // namespace scatter_core_test
