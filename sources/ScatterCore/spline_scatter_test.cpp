// Spline scattering: points per spline, the wrapping pattern, up vectors and orientation.
#include "sources/ScatterCore/spline_scatter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/scatter_inputs.h"
#include "sources/ScatterCore/testdata/started_core.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace spline_scatter_test {

using namespace Verrin;
using namespace Verrin::Scatter;
using namespace Verrin::Scatter::testing;

using SplineScatterTest = StartedCoreTest;

// A polyline through the points.
SplineObjectInput polyline(std::initializer_list<Pos> points, Dir up = {0, 0, 1, 0}) {
    SplineObjectInput input;
    input.upVector = up;
    const Pos* p = points.begin();
    // Consecutive points share an end, so n points give n - 1 segments: the three corners of an L
    // give two. A single point gives none.
    for (size_t i = 1; i < points.size(); ++i) input.segments.add(LineSegment{p[i - 1], p[i]});
    return input;
}

struct SplineRun {
    Stack<InstanceData> instances;
    Stack<OrientedBoundingBox> boxes;
    Stack<SplineSegment> segments;
};

// Each call builds its own core, so two runs share no scatter state and can be compared.
// generate() is called directly on the spline half, so the model, mode and settings have to be in
// place before it.
SplineRun scatter(const Stack<SplineObjectInput>& splines, SplineSettings spline, int32_t limit = 100000,
                  int32_t workers = 2, bool collisions = false) {
    Scheduler scheduler(String(u"SplineScatterTest"), SchedulerWorkerThreadPriority::Normal, workers);
    ScatterCore core(scheduler);
    core.models.add(ModelData{});
    core.settings.mode = ScatteringMode::Spline;
    core.settings.spline = spline;
    if (collisions) core.settings.collision = 1.0f;
    SplineRun run;
    core.splineScatter.generate(splines, limit, run.instances, run.boxes);
    run.segments = core.splineScatter.segments;
    return run;
}

Stack<SplineObjectInput> straight(float length, int count = 1) {
    Stack<SplineObjectInput> splines;
    for (int i = 0; i < count; ++i) splines.add(polyline({{0, float(i), 0, 0}, {length, float(i), 0, 0}}));
    return splines;
}

TEST_F(SplineScatterTest, PointsAlongAStraightSpline) {
    struct Case {
        const char* name;
        float offset;
        int expected;
        float firstX;
    };
    // Spacing 1 over length 10 puts points at 0, 1, ... 10, both ends included, which makes 11;
    // starting at 0.5 the last is at 9.5, which makes 10.
    for (const Case& c : {Case{"offset 0", 0, 11, 0}, Case{"offset 0.5", 0.5f, 10, 0.5f}}) {
        SCOPED_TRACE(c.name);
        // Collisions are on because the box count is checked too.
        const SplineRun run = scatter(straight(10), {1, 0, c.offset, 0}, 100000, 2, true);
        ASSERT_EQ(run.instances.size(), c.expected);
        EXPECT_EQ(run.boxes.size(), c.expected);
        for (int k = 0; k < c.expected; ++k) {
            EXPECT_NEAR(run.instances[k].position.x, c.firstX + k, 1e-5f);
            EXPECT_FALSE(run.instances[k].trianglePoint);
        }
    }
}

TEST_F(SplineScatterTest, TheLimitCutsTheLaterSplines) {
    // Length 9 at spacing 1 holds 10 points, so two splines would give 20. The limit of 15 leaves
    // the first whole and the second five, at x = 0 to 4.
    const SplineRun run = scatter(straight(9, 2), {1, 0, 0, 0}, 15);
    ASSERT_EQ(run.instances.size(), 15);
    int onFirst = 0;
    for (const InstanceData& i : run.instances) onFirst += i.targetIndex == 0;
    EXPECT_EQ(onFirst, 10);
    EXPECT_NEAR(run.instances[14].position.x, 4, 1e-5f);
}

TEST_F(SplineScatterTest, UpVectorsFollowTheCorners) {
    Stack<SplineObjectInput> splines;
    splines.add(polyline({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}}, {0, 1, 0, 0}));  // L-shaped
    splines.add(polyline({{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}, {0, 1, 0, 0}));  // a U-turn
    splines.add(polyline({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}));  // a zero-length segment
    const SplineRun run = scatter(splines, {0.25f, 0.3f, 0.1f, 1});
    // Segments are numbered across the splines: 0 and 1 are the L, 2 and 3 the U-turn. The corner
    // turns x into y, and the same quarter turn takes the up vector from y to -x.
    const Dir turned = run.segments[1].up;
    EXPECT_NEAR(turned.x, -1, 1e-6f);
    EXPECT_NEAR(turned.y, 0, 1e-6f);
    EXPECT_NEAR(run.segments[3].up.y, 1, 1e-6f);  // kept across the U-turn
    // Total length 6 at spacing 0.25 is about 24 points, so the loop below has enough to look at.
    // A zero-length segment has no direction, and normalizing one would show up there as NaN.
    ASSERT_GT(run.instances.size(), 20);
    for (const InstanceData& i : run.instances)
        for (const float v : {i.position.x, i.position.y, i.normal.x, i.normal.z, i.tangent.x, i.tangent.y})
            EXPECT_TRUE(std::isfinite(v));
}

TEST_F(SplineScatterTest, FollowAmountBlendsModelAxesAndSpline) {
    Stack<SplineObjectInput> splines;
    // The spline runs along y with its up along x, so its normal and tangent both differ from the
    // model's z and x.
    splines.add(polyline({{0, 0, 0, 0}, {0, 2, 0, 0}}, {1, 0, 0, 0}));
    const SplineRun model = scatter(splines, {1, 0, 0, 0});
    const SplineRun spline = scatter(splines, {1, 0, 0, 1});
    ASSERT_EQ(model.instances.size(), 3);
    for (const InstanceData& i : model.instances) {
        EXPECT_FLOAT_EQ(i.normal.z, 1);
        EXPECT_FLOAT_EQ(i.tangent.x, 1);
    }
    for (const InstanceData& i : spline.instances) {
        EXPECT_FLOAT_EQ(i.normal.x, 1);
        EXPECT_FLOAT_EQ(i.tangent.y, 1);
    }
}

TEST_F(SplineScatterTest, TinySpacingsOverLongSplinesStayWithinTheLimit) {
    // 10000 / 1e-6 is 1e10 points, more than an int32_t can count, yet the result must stop at the
    // limit. The 1000th point lies at 999 * 1e-6, about 0.001.
    const SplineRun run = scatter(straight(10000), {1e-6f, 0, 0, 0}, 1000);
    ASSERT_EQ(run.instances.size(), 1000);
    EXPECT_LT(run.instances.last().position.x, 0.01f);
    EXPECT_TRUE(scatter(straight(10), {1, 0, 0, 0}, 0).instances.empty());
}

TEST_F(SplineScatterTest, InstancesDoNotDependOnTheWorkerCount) {
    Stack<SplineObjectInput> splines = straight(7.3f, 5);
    splines.add(polyline({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {3, 2, 1, 0}}, {0, 1, 0, 0}));
    const SplineSettings cfg{0.05f, 0.8f, 0.3f, 0.5f};
    // Bytes are compared, with no tolerance, so the order of the instances, their ids and their
    // random values must match exactly too.
    const std::string one = instanceBytes(scatter(splines, cfg, 100000, 1).instances);
    EXPECT_GT(one.size(), 0u);
    EXPECT_EQ(instanceBytes(scatter(splines, cfg, 100000, 2).instances), one);
    EXPECT_EQ(instanceBytes(scatter(splines, cfg, 100000, 8).instances), one);
}

}  // namespace spline_scatter_test
