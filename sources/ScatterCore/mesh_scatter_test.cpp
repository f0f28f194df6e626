// Mesh targets, density distributions and random surface and volume placement.
#include "sources/ScatterCore/mesh_scatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/scatter_inputs.h"
#include "sources/ScatterCore/testdata/started_core.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/thread/scheduler.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace mesh_scatter_test {

using namespace Verrin;
using namespace Verrin::Scatter;
using namespace Verrin::Scatter::testing;

using MeshScatterTest = StartedCoreTest;

TEST_F(MeshScatterTest, SamplesTheTriangleBySquareRootMapping) {
    // Held by value because planeTarget returns a temporary, and a reference to its first triangle
    // would dangle after this statement.
    const ScatterTriangle t = planeTarget(1, 1).triangles[0];
    const TriangleSample p = sampleTrianglePoint(t.positions, t.normals, t.tangents, t.uvws, 0.25f, 0.5f);
    // s = 0.5: w1 = 0.25, w2 = 0.5.
    EXPECT_FLOAT_EQ(p.w1, 0.25f);
    // The second weight is 1 - s, while r2 splits only the remaining s between corners 0 and 1,
    // here 0.25 each.
    EXPECT_FLOAT_EQ(p.w2, 0.5f);
    // Corner 0 takes what the two weights leave, 1 - 0.25 - 0.5 = 0.25, so the point can be
    // written as offsets from that corner.
    const Pos expected =
        t.positions[0] + (t.positions[1] - t.positions[0]) * 0.25f + (t.positions[2] - t.positions[0]) * 0.5f;
    EXPECT_FLOAT_EQ(p.position.x, expected.x);
    EXPECT_FLOAT_EQ(p.position.y, expected.y);
    ASSERT_EQ(p.uvws.size(), 1);
    EXPECT_FLOAT_EQ(p.normal.z, 1);
}

// Two targets share an objectId when their normals match in the same order, wherever the mesh
// lies. Targets a and b differ only in height and must agree; c and d hold the same two triangles
// in opposite order and must not.
TEST_F(MeshScatterTest, TargetIdentityFollowsTheNormalsOnly) {
    ScatterCore core;
    DistributionObjectInput a = planeTarget(2, 2), b = planeTarget(2, 2), c = planeTarget(2, 2);
    for (ScatterTriangle& t : b.triangles)
        for (Pos& p : t.positions) p.z += 3;  // same normals elsewhere
    std::swap(c.triangles[0], c.triangles[1]);
    // All normals of a plane are equal, so swapping its triangles alone would leave the sequence
    // of normals unchanged. The new normal keeps unit length: 0.36 + 0.64 = 1.
    c.triangles[0].normals[0] = Dir{0, 0.6f, 0.8f, 0};  // make the order visible in the normals
    DistributionObjectInput d = c;
    std::swap(d.triangles[0], d.triangles[1]);
    core.meshScatter.addTarget(a);
    core.meshScatter.addTarget(b);
    core.meshScatter.addTarget(c);
    core.meshScatter.addTarget(d);
    const Stack<MeshTarget>& targets = core.meshScatter.targets;
    // Zero is the default of objectId, so any other value shows that addTarget computed one.
    EXPECT_NE(targets[0].objectId, 0u);
    EXPECT_EQ(targets[0].objectId, targets[1].objectId);
    EXPECT_NE(targets[2].objectId, targets[3].objectId);
    // Triangle indices are global and run on from target to target: each plane has two triangles,
    // so target 1 owns 2 and 3.
    EXPECT_EQ(targets[1].firstTriangle, 2);
    EXPECT_EQ(core.meshScatter.triangles[3].targetIndex, 1);
    // Each of the four 2 x 2 planes adds 4 to the running area, and the last entry has to agree
    // with totalArea.
    EXPECT_FLOAT_EQ(core.meshScatter.cumulativeArea.last(), 16);
    EXPECT_FLOAT_EQ(core.meshScatter.totalArea, 16);
}

// The input has two rest triangles but current geometry for only the first. The second must fall
// back to its rest values instead of being read past the end of the current list.
TEST_F(MeshScatterTest, ShorterCurrentGeometryKeepsTheRestValuesForTheTail) {
    ScatterCore core;
    DistributionObjectInput input = planeTarget(2, 2);
    input.hasCurrentGeometry = true;
    DistributionObjectInput::CurrentGeometry::Triangle moved;
    moved.positions = input.triangles[0].positions;
    moved.normals = input.triangles[0].normals;
    moved.tangents = input.triangles[0].tangents;
    // Only z differs from the rest triangle, so a z of 5 or 0 tells which geometry a value came
    // from.
    for (Pos& p : moved.positions) p.z = 5;
    input.currentGeometry.triangles.add(moved);
    core.meshScatter.addTarget(input);
    const MeshTriangle& first = core.meshScatter.triangles[0];
    const MeshTriangle& second = core.meshScatter.triangles[1];
    EXPECT_TRUE(core.meshScatter.targets[0].hasCurrentGeometry);
    EXPECT_FLOAT_EQ(first.positions[0].z, 5);
    EXPECT_FLOAT_EQ(first.restPositions[0].z, 0);
    EXPECT_FLOAT_EQ(second.positions[1].x, second.restPositions[1].x);
    EXPECT_FLOAT_EQ(second.positions[1].z, 0);
    // The minimum is 5 although the second triangle's current positions stay at z = 0: the current
    // bounds cover the supplied triangles and leave out the rest values filled in for the tail.
    EXPECT_FLOAT_EQ(core.meshScatter.targets[0].currentBoundsMin.z, 5);
    EXPECT_FLOAT_EQ(core.meshScatter.targets[0].restBoundsMin.z, 0);
}

TEST_F(MeshScatterTest, SingularTransformsAndNegativeWeightsContributeNothing) {
    ScatterCore core;
    DistributionObjectInput flat = planeTarget(2, 2), negative = planeTarget(2, 2), good = planeTarget(2, 2);
    // A zero in this row makes the matrix singular, so it has no inverse, although the plane
    // itself would look the same under it.
    flat.objectToWorld.rows[2].z = 0;  // scaled to 0 along z
    negative.weight = -3;
    core.meshScatter.addTarget(flat);
    core.meshScatter.addTarget(negative);
    core.meshScatter.addTarget(good);
    const MeshScatter& m = core.meshScatter;
    ASSERT_EQ(m.targets.size(), 3);
    // The target keeps index 0, so the indices of those after it still match the order of the
    // inputs.
    EXPECT_EQ(m.targets[0].triangleCount, 0);
    EXPECT_EQ(m.targets[0].volumeWeight, 0);
    EXPECT_EQ(m.targets[1].volumeWeight, 0);
    // The flat target adds no entries, while the negative one keeps its two triangles at zero
    // area: 2 + 2 = 4 entries, running 0, 0, then up to 4.
    ASSERT_EQ(m.cumulativeArea.size(), 4);
    EXPECT_EQ(m.cumulativeArea[1], 0);
    EXPECT_FLOAT_EQ(m.cumulativeArea[3], 4);
    for (const MeshTriangle& t : m.triangles)
        for (const Dir& n : t.normals) EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.z));
    // The singular target is included here: its context must not carry infinities or NaN from a
    // failed inversion.
    for (const MeshTarget& t : m.targets) EXPECT_TRUE(std::isfinite(t.restContext.worldToObject.rows[0].x));
}

// ---- Density distributions.

struct GridCase {
    const char* name;
    // Density at row i and column j. A plain function pointer suffices because the lambdas in the
    // table capture nothing.
    float (*value)(int i, int j);
    // Rectangles expected after merging. Regions of zero density get none, except that an all-zero
    // grid still yields one cell.
    int cells;
    // Expected return value of build, the mean density over the unit square; for the checker 32 of
    // 64 cells at 1 give 0.5.
    float total;
};

// Covers the extremes of merging: a constant grid collapses to one rectangle, the half-filled one
// to a single 4 x 8 block, and the checker has no equal neighbours, so all 32 positive cells
// remain.
TEST_F(MeshScatterTest, DistributionMergesEqualRuns) {
    const GridCase cases[] = {
        {"constant", [](int, int) { return 0.7f; }, 1, 0.7f},
        {"half rows", [](int i, int) { return i < 4 ? 1.0f : 0.0f; }, 1, 0.5f},
        {"zero", [](int, int) { return 0.0f; }, 1, 0.0f},
        {"checker", [](int i, int j) { return float((i + j) % 2); }, 32, 0.5f},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew for each case, since build overwrites the cells it consumes.
        float grid[64];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) grid[i * 8 + j] = c.value(i, j);
        TriangleDistribution d;
        EXPECT_FLOAT_EQ(d.build(grid, 8, 8), c.total);
        EXPECT_EQ(d.cells.size(), c.cells);
        // Four guide entries per cell and a closing one: 5 for a single cell, 129 for the checker.
        EXPECT_EQ(d.guide.size(), 4 * c.cells + 1);
        // The closing entry is the cell count, one past the last valid index, so it can bound a
        // search but is not itself a cell.
        EXPECT_EQ(d.guide.last(), c.cells);
        // Every draw lands in a cell of positive density.
        for (float a = 0; a < d.cumulative.last(); a += d.cumulative.last() / 97) {
            // The zero grid does not get here: its cumulative weight ends at 0, so the loop ends
            // before its first pass.
            const TriangleDistribution::Draw draw = d.draw(a);
            EXPECT_GT(d.cells[draw.cell].density, 0);
            EXPECT_LE(draw.t, 0.99999988f);
        }
    }
    // One seventh has no exact float, so adding up seven column widths could miss 1. The merged
    // rectangle must still start at exactly 0 and span exactly 1, hence the exact comparisons
    // below.
    float constant[49];
    std::fill(constant, constant + 49, 0.7f);
    TriangleDistribution d;
    d.build(constant, 7, 7);
    EXPECT_EQ(d.cells[0].uStart, 0);
    EXPECT_EQ(d.cells[0].uSize, 1);
    EXPECT_EQ(d.cells[0].vSize, 1);
    EXPECT_FLOAT_EQ(d.cells[0].density, 0.7f);
}

TEST_F(MeshScatterTest, DensityMapOnHalfTheSquareHalvesTheWeight) {
    ScatterCore core;
    // Corners (0, 0), (1, 0), (0, 1): a sample's y is 1 - sqrt(r1), so rows r1 < 0.5 have y above
    // 1 - sqrt(0.5).
    DistributionObjectInput input;
    input.triangles.add(makeTriangle({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}));
    const auto probe = tintwork::testing::ProbeMap::make();
    // The lit part is the tip of the triangle above y = 0.293. It is a similar triangle scaled by
    // sqrt(0.5), so it holds exactly half the area.
    probe->monoFunction = [](const IShadeContext& c) {
        return MonoAlpha{c.getPosition(0).y > 1 - std::sqrt(0.5) ? 1.0f : 0.0f, 1};
    };
    input.densityEvaluator.map = probe;
    core.meshScatter.addTarget(input);
    // Read before the update, which rescales weightedArea in place.
    const float before = core.meshScatter.triangles[0].weightedArea;
    core.meshScatter.updateDistributionByDensityMap(100);
    const MeshTriangle& t = core.meshScatter.triangles[0];
    ASSERT_FALSE(t.distribution.cells.empty());
    // A budget of 100 is raised to 10000: a single triangle gets a 100 x 100 grid.
    EXPECT_EQ(probe->monoCount.load(), 10000);
    for (const DensityCell& c : t.distribution.cells) {
        EXPECT_GT(c.density, 0);
        EXPECT_LT(c.uStart, 0.5f);
    }
    // Mean density is 0.5, so the weight halves; the tolerance is a thousandth of the weight
    // before the update.
    EXPECT_NEAR(t.weightedArea, before * 0.5f, before * 1e-3f);
    // The area table is rebuilt along with the weights. With a single triangle its first entry is
    // that triangle's weight.
    EXPECT_FLOAT_EQ(core.meshScatter.cumulativeArea[0], t.weightedArea);
}

// Samples are shared out by area, with a floor for each triangle. The big triangles take nearly
// the whole raised budget of 10000, about 5000 each, and sqrt(5000) = 70.7 is cut to 70 rows and
// columns. The tiny ones would get practically none and are held at 7 x 7.
TEST_F(MeshScatterTest, TinyTrianglesStillGetSevenBySeven) {
    ScatterCore core;
    DistributionObjectInput big = planeTarget(100, 100), tiny = planeTarget(0.001f, 0.001f);
    const auto probe = tintwork::testing::ProbeMap::make();
    big.densityEvaluator.map = probe;
    core.meshScatter.addTarget(big);
    core.meshScatter.addTarget(tiny);
    // Set on the stored target after it was added, which works because the evaluator is first read
    // by the update below.
    core.meshScatter.targets[1].densityEvaluator.map = probe;
    core.meshScatter.updateDistributionByDensityMap(100);
    // 5000 samples on each big triangle (70 x 70), 49 on each tiny one.
    EXPECT_EQ(probe->monoCount.load(), 2 * 70 * 70 + 2 * 49);
    // Triangle 2 is the first tiny one; a single cell shows that its 49 samples merged.
    EXPECT_EQ(core.meshScatter.triangles[2].distribution.cells.size(), 1);
}

// What a placement gives: the instances and their boxes.
struct ScatterRun {
    Stack<InstanceData> instances;
    Stack<OrientedBoundingBox> boxes;
};

// Runs the random pass on a core whose models and settings the caller has already set. The targets
// go in through inputs, so callers do not add them to the core beforehand.
ScatterRun scatterRandom(ScatterCore& core, const Stack<DistributionObjectInput>& inputs, int32_t limit) {
    ScatterRun run;
    core.meshScatter.generateRandom(inputs, limit, run.instances, run.boxes);
    return run;
}

// ---- Random placement.

struct RandomCase {
    const char* name;
    ScatteringMode mode;
    // Holds either a fixed count or a density per unit of area or volume.
    RandomSettings random;
    int32_t limit;
    int32_t expected;
};

// The wanted number is the count itself, or density times area or volume, and is then cut to the
// limit: 2 * 100 = 200 stays under 1000 but becomes 150 under a limit of 150. Negative and NaN
// requests give 0, and a flat plane has no volume to fill.
TEST_F(MeshScatterTest, PlacesTheCountOrDensityWithinTheLimit) {
    const RandomCase cases[] = {
        {"density 2 on 100 units", ScatteringMode::SurfaceRandom, RandomDensity{2}, 1000, 200},
        {"density capped", ScatteringMode::SurfaceRandom, RandomDensity{2}, 150, 150},
        {"count over the limit", ScatteringMode::SurfaceRandom, RandomInstanceCount{500}, 100, 100},
        {"negative count", ScatteringMode::SurfaceRandom, RandomInstanceCount{-5}, 100, 0},
        {"NaN density", ScatteringMode::SurfaceRandom, RandomDensity{std::nanf("")}, 100, 0},
        {"volume density", ScatteringMode::VolumeRandom, RandomDensity{0.5f}, 1000, 0},  // a flat plane
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core for each case, so that models and targets do not pile up from one case to the
        // next.
        ScatterCore core;
        core.models.add(ModelData{});
        core.settings.mode = c.mode;
        core.settings.random = c.random;
        Stack<DistributionObjectInput> inputs;
        inputs.add(planeTarget(10, 10));
        const Stack<InstanceData> instances = scatterRandom(core, inputs, c.limit).instances;
        EXPECT_EQ(instances.size(), c.expected);
        for (const InstanceData& i : instances) {
            EXPECT_TRUE(i.position.x >= 0 && i.position.x <= 10 && i.position.y >= 0 && i.position.y <= 10);
            EXPECT_FLOAT_EQ(i.normal.z, 1);
        }
    }
}

// One model scattered at random over the two targets.
Stack<InstanceData> scatterOverTwo(ScatterCore& core, const RandomSettings& random,
                                   const DistributionObjectInput& first,
                                   const DistributionObjectInput& second, int32_t limit) {
    // Adds to the core's model list, so the core passed in should be new for the scatter to use
    // one model.
    core.models.add(ModelData{});
    core.settings.random = random;
    Stack<DistributionObjectInput> inputs;
    inputs.add(first);
    inputs.add(second);
    // The core keeps its targets and area table after the run, and callers may inspect them.
    return scatterRandom(core, inputs, limit).instances;
}

// A weightless target keeps its triangles in the area table but with no share, so a draw must
// never settle on one of its entries.
TEST_F(MeshScatterTest, ZeroWeightTargetsGetNoInstances) {
    ScatterCore core;
    DistributionObjectInput weightless = planeTarget(10, 10);
    weightless.weight = 0;
    const Stack<InstanceData> instances =
        scatterOverTwo(core, RandomInstanceCount{1000}, weightless, planeTarget(10, 10), 100000);
    ASSERT_EQ(instances.size(), 1000);
    for (const InstanceData& i : instances) {
        EXPECT_EQ(i.targetIndex, 1);
        // The index is global: triangles 0 and 1 belong to the weightless plane, 2 and 3 to the
        // other.
        EXPECT_GE(i.trianglePoint->triangle, 2);
    }
}

// A ground of 400 x 400 units, then a finely meshed rock of 10 x 10 in 80,000 triangles of
// 1/800 each: below half the step of a float sum near 160,000, so a float running area gave
// the rock no share at all and the density 100 instances too few.
TEST_F(MeshScatterTest, AFinelyMeshedTargetAfterALargeOneGetsItsShareOfTheDensity) {
    ScatterCore core;
    // The rock's 200 x 200 squares of two triangles make the 80,000. The limit lies well above the
    // expected 160,100, so the density alone decides the count.
    const Stack<InstanceData> instances =
        scatterOverTwo(core, RandomDensity{1}, planeTarget(400, 400), planeTarget(10, 10, 200), 1000000);
    // Floats near 160,000 are 1/64 apart, about 0.016, so a tolerance of 0.01 also asks for more
    // precision than a float sum has.
    EXPECT_NEAR(core.meshScatter.cumulativeArea.last(), 160100, 0.01);
    EXPECT_NEAR(instances.size(), 160100, 1);
    int32_t onRock = 0, onRockLowerHalf = 0;
    for (const InstanceData& i : instances) {
        if (i.targetIndex != 1) continue;
        ++onRock;
        onRockLowerHalf += i.position.y < 5;
    }
    // The rock holds 100 of the 160,100 area units, so about 100 instances at density 1. The draw
    // is random, hence the wide margin.
    EXPECT_NEAR(onRock, 100, 20);
    // Checks the spread within the rock too: a total near 100 could still come from a few favoured
    // rows.
    EXPECT_NEAR(onRockLowerHalf, onRock / 2, 15);
}

// Points are drawn in the box's own space and carried to the world, so the inverse transform must
// bring each one back into the 1 x 2 x 3 box. The world-space bounds of the turned box would be
// larger and would admit points outside it.
TEST_F(MeshScatterTest, VolumeInstancesStayInsideARotatedBox) {
    ScatterCore core;
    core.models.add(ModelData{});
    core.settings.mode = ScatteringMode::VolumeRandom;
    core.settings.random = RandomSettings(RandomInstanceCount{2000});
    Stack<DistributionObjectInput> inputs;
    inputs.add(boxTarget());
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // A turn of 0.5 radians about z and a shift by (4, -1, 2). It leaves the z axis alone, so
    // normals stay at z = 1, while the x axis turns to (c, s, 0).
    inputs[0].objectToWorld.rows[0] = {c, -s, 0, 4};
    inputs[0].objectToWorld.rows[1] = {s, c, 0, -1};
    inputs[0].objectToWorld.rows[2] = {0, 0, 1, 2};
    const Stack<InstanceData> instances = scatterRandom(core, inputs, 100000).instances;
    ASSERT_EQ(instances.size(), 2000);
    const AffineTm back = inverse(inputs[0].objectToWorld);
    for (const InstanceData& i : instances) {
        const Pos p = transformPoint(back, i.position);
        EXPECT_TRUE(p.x >= -1e-5f && p.x <= 1 + 1e-5f && p.y >= -1e-5f && p.y <= 2 + 1e-5f && p.z >= -1e-5f &&
                    p.z <= 3 + 1e-5f);
        EXPECT_FLOAT_EQ(i.normal.z, 1);
        EXPECT_FLOAT_EQ(i.tangent.x, c);
        // A volume instance lies on no triangle, so it carries no triangle point.
        EXPECT_FALSE(i.trianglePoint);
    }
}

TEST_F(MeshScatterTest, ScaleSlotWithoutAMapGivesItsConstant) {
    ScatterCore core;
    core.models.add(ModelData{});
    core.settings.random = RandomSettings(RandomInstanceCount{10});
    ColorOrMap::Evaluator slot;
    slot.color = RgbAlpha{0.2f, 0.4f, 0.6f, 1};
    // The evaluator has a colour but no map, and each instance must then receive that colour as
    // its scale value.
    core.dependentConfig.scaleMap = slot;
    Stack<DistributionObjectInput> inputs;
    inputs.add(planeTarget(1, 1));
    const Stack<InstanceData> instances = scatterRandom(core, inputs, 100).instances;
    ASSERT_EQ(instances.size(), 10);
    for (const InstanceData& i : instances) {
        ASSERT_TRUE(i.scaleMapValue);
        EXPECT_FLOAT_EQ(i.scaleMapValue->y, 0.4f);
        // The translation slot was never set, so its value is absent and not zero.
        EXPECT_FALSE(i.translationMapValue);
    }
}

struct DeterminismCase {
    const char* name;
    ScatteringMode mode;
    bool densityMap;
};

// Each configuration is scattered with 1, 2 and 8 workers, and the instances must match byte for
// byte, order included. A random draw or an output slot that depended on which worker ran it would
// break this.
TEST_F(MeshScatterTest, InstancesDoNotDependOnTheWorkerCount) {
    const DeterminismCase cases[] = {
        {"surface", ScatteringMode::SurfaceRandom, false},
        {"surface with a density map", ScatteringMode::SurfaceRandom, true},
        {"volume", ScatteringMode::VolumeRandom, false},
    };
    for (const DeterminismCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ramp = tintwork::testing::RampMap::make(1);
        const auto run = [&](int32_t workers) {
            // Declared before the core that uses it, so it is destroyed after it. Each run builds
            // both anew and shares no state with the last.
            Scheduler scheduler(String(u"MeshScatterTest"), SchedulerWorkerThreadPriority::Normal, workers);
            ScatterCore core(scheduler);
            core.models.add(ModelData{});
            core.models.add(ModelData{});
            core.settings.seed = 1;
            core.settings.mode = c.mode;
            core.settings.collision = 1.0f;
            core.settings.random = RandomSettings(RandomInstanceCount{1000});
            Stack<DistributionObjectInput> inputs;
            // Volume mode needs a target with thickness, since a plane would contribute nothing.
            inputs.add(c.mode == ScatteringMode::VolumeRandom ? boxTarget() : planeTarget(3, 2, 4));
            inputs.add(boxTarget());
            if (c.densityMap) inputs[0].densityEvaluator.map = ramp;
            const ScatterRun random = scatterRandom(core, inputs, 100000);
            // The scheduler holds its workers to the processors this process may use.
            EXPECT_EQ(core.scheduler.parallelWorkerThreadsCount(),
                      std::min(workers, Verrin::getLogicalProcessorCount()));
            EXPECT_EQ(random.instances.size(), 1000);
            // With collision set, the pass delivers one box for each instance.
            EXPECT_EQ(random.boxes.size(), 1000);
            return instanceBytes(random.instances);
        };
        const std::string one = run(1);
        EXPECT_EQ(run(2), one);
        EXPECT_EQ(run(8), one);
    }
}

// ---- UV grid.

ScatterRun scatterUv(Stack<DistributionObjectInput> inputs, int32_t limit = 100000, int32_t workers = 2,
                     UvGridSettings uv = {UvPattern::Grid, 0, {0.1f, 0.1f}, {0, 0}, {0.5f, 0.5f}},
                     bool collisions = false) {
    Scheduler scheduler(String(u"MeshScatterTest"), SchedulerWorkerThreadPriority::Normal, workers);
    ScatterCore core(scheduler);
    core.models.add(ModelData{});
    core.settings.mode = ScatteringMode::SurfaceUvGrid;
    core.settings.uvGrid = uv;
    // Collision stays at the core's default unless asked for.
    if (collisions) core.settings.collision = 1.0f;
    ScatterRun run;
    core.meshScatter.generateUvGrid(inputs, limit, run.instances, run.boxes);
    return run;
}

Stack<DistributionObjectInput> one(DistributionObjectInput input) {
    Stack<DistributionObjectInput> inputs;
    inputs.add(std::move(input));
    return inputs;
}

// With a spacing of 0.1 the unit square takes 10 x 10 points. Points on the diagonal shared by the
// two triangles must go to just one of them.
TEST_F(MeshScatterTest, UvGridPlacesOnePointPerCellOfAQuad) {
    const ScatterRun run = scatterUv(one(planeTarget(1, 1)), 100000, 1,
                                     {UvPattern::Grid, 0, {0.1f, 0.1f}, {0, 0}, {0.5f, 0.5f}}, true);
    ASSERT_EQ(run.instances.size(), 100);  // the diagonal's points once, not twice
    EXPECT_EQ(run.boxes.size(), 100);
    for (int32_t k = 0; k < 100; ++k) {
        const InstanceData& i = run.instances[k];
        // Instances come row by row with x running fastest: k = 23 is column 3 of row 2, near
        // (0.35, 0.25).
        EXPECT_NEAR(i.position.x, (k % 10 + 0.5f) * 0.0999999f, 1e-5f);
        EXPECT_NEAR(i.position.y, (k / 10 + 0.5f) * 0.0999999f, 1e-5f);
        EXPECT_TRUE(i.trianglePoint);
    }
    // Besides the worker count, this run differs in leaving collision off, so equal bytes also
    // show that producing boxes does not alter the instances.
    EXPECT_EQ(instanceBytes(scatterUv(one(planeTarget(1, 1)), 100000, 8).instances),
              instanceBytes(run.instances));
}

// The limit cuts the sequence off after the first ten points; it does not thin the pattern or pick
// others.
TEST_F(MeshScatterTest, UvGridKeepsTheFirstInstancesUpToTheLimit) {
    const ScatterRun all = scatterUv(one(planeTarget(1, 1)));
    const ScatterRun ten = scatterUv(one(planeTarget(1, 1)), 10);
    ASSERT_EQ(ten.instances.size(), 10);
    Stack<InstanceData> firstTen;
    for (int32_t k = 0; k < 10; ++k) firstTen.add(all.instances[k]);
    EXPECT_EQ(instanceBytes(ten.instances), instanceBytes(firstTen));
}

// The lifted copy has the same UVs and joins the same target, so each pattern point lies in two
// triangles. These are separate islands, not a shared edge, so both count: 2 * 100.
TEST_F(MeshScatterTest, UvIslandsThatOverlapBothGetInstances) {
    DistributionObjectInput input = planeTarget(1, 1);
    DistributionObjectInput lifted = planeTarget(1, 1);
    for (ScatterTriangle& t : lifted.triangles) {
        for (Pos& p : t.positions) p.z = 1;
        input.triangles.add(t);
    }
    EXPECT_EQ(scatterUv(one(input)).instances.size(), 200);
}

TEST_F(MeshScatterTest, UvGridSurvivesMissingChannelsAndDegenerateTargets) {
    // Asked for channel 5 of a one-channel mesh: channel 0 serves.
    UvGridSettings uv{UvPattern::Grid, 5, {0.1f, 0.1f}, {0, 0}, {0.5f, 0.5f}};
    EXPECT_EQ(scatterUv(one(planeTarget(1, 1)), 100000, 2, uv).instances.size(), 100);
    // No channels at all, then UVs all zero, then a usable target: only the last gets instances.
    Stack<DistributionObjectInput> inputs;
    inputs.add(planeTarget(1, 1));
    for (ScatterTriangle& t : inputs[0].triangles) t.uvws = {};
    inputs.add(planeTarget(1, 1));
    for (ScatterTriangle& t : inputs[1].triangles)
        for (Pos& c : t.uvws[0]) c = Pos{};
    inputs.add(planeTarget(1, 1));
    const ScatterRun run = scatterUv(inputs, 100000, 2, uv);
    ASSERT_EQ(run.instances.size(), 100);
    // Targets that get nothing still keep their place, so the usable one reports index 2.
    for (const InstanceData& i : run.instances) EXPECT_EQ(i.targetIndex, 2);
    // A spacing of zero or NaN places nothing.
    uv.spacing = {0, std::nanf("")};
    EXPECT_EQ(scatterUv(one(planeTarget(1, 1)), 100000, 2, uv).instances.size(), 0);
}

TEST_F(MeshScatterTest, UvInstancesDoNotDependOnTheWorkerCount) {
    UvGridSettings uv{UvPattern::HexagonalGrid, 0, {0.003f, 0.004f}, {0.7f, 0.3f}, {0.25f, 1.5f}};
    const std::string one2 = instanceBytes(scatterUv(one(planeTarget(2, 1, 3)), 100000, 1, uv).instances);
    // Guards the comparisons below, which would also hold if every run came back empty.
    EXPECT_GT(one2.size(), 0u);
    EXPECT_EQ(instanceBytes(scatterUv(one(planeTarget(2, 1, 3)), 100000, 2, uv).instances), one2);
    EXPECT_EQ(instanceBytes(scatterUv(one(planeTarget(2, 1, 3)), 100000, 8, uv).instances), one2);
}

}  // namespace mesh_scatter_test
