// The scatter core's generators, single-threaded (a scheduler capped at one worker) against all
// cores: instances per second of each, and the ratio all / one. The timed part is the placing
// pass, run again on a core whose generation has built its targets (and density
// distributions) once. Medians of interleaved runs.
//
// Then the whole run: generate with instance ids, collision avoidance and the filter pass (a
// slope limit, an include area and camera clipping), and each of its stages alone over the
// placed instances; the collision pass also on twice the instances, whose time should grow
// about as n log n.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "sources/ScatterCore/instanceFiltering/instance_filtering.h"
#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/configuration_values.h"
#include "sources/ScatterCore/testdata/scatter_inputs.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace {

using namespace Verrin;
using namespace Verrin::Scatter;

// Works on its own copy, since sorting would otherwise reorder the caller's samples. An odd count
// gives the middle value, an even one the mean of the two middle ones: {4, 1, 3, 2} sorts to 1, 2,
// 3, 4 and gives 0.5 * (2 + 3) = 2.5. An empty vector gives 0 instead of an index out of range.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The full sizes work out to about a million of each thing: 2 * 708 * 708 = 1002528 triangles,
// 1000 x 1000 UV steps of 0.001, and 1000 splines of 100 / 0.1 = 1000 steps. The quick ones come
// to about ten thousand. Change one field and the generators no longer place similar amounts.
struct Sizes {
    int grid;           // the surface is grid x grid quads of two triangles
    int32_t instances;  // random placement by count
    float uvSpacing;    // in a UV square of 1
    int splines;        // of length 100, spacing 0.1
};

// One generation on a core over the scheduler.
using Generation = std::function<void(ScatterCore&)>;

// Adds a model on each call and does not clear the earlier ones, so call it once per core. The
// seed is fixed so that cores prepared for the same mode start from the same settings. The core
// comes back by reference, which lets a case chain the settings of its own mode onto the call.
ScatterCore& prepared(ScatterCore& core, ScatteringMode mode) {
    core.models.add(ModelData{});
    core.settings.seed = 7;
    core.settings.mode = mode;
    return core;
}

// The steady clock is not moved by changes to the system time, so a difference can't come out
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole run's input: count instances over the surface, whose left fifth leans too steeply
// for the slope limit; an include square over the middle, a camera that sees most of it.
InputData wholeRunInput(const DistributionObjectInput& surface, int32_t count) {
    InputData in;
    // The instance limit is far above the largest count asked for here, 2 * 1000000 in the doubled
    // run, so it does not cut the placement short.
    in.config = kestrix::testing::ConfigurationValues()
                    .set(u"common.instanceCountLimit", int32_t(150000000))
                    .set(u"common.seed", int32_t(7))
                    .set(u"surfaceScattering.randomScattering.instanceCount", count)
                    .set(u"common.collisionDetection.avoidCollisions", true)
                    .set(u"common.cameraClipping.enabled", true)
                    .set(u"common.cameraClipping.extendView", 0.0f)
                    .set(u"surfaceScattering.slopeLimitation.upMode", UpVectorMode::World)
                    .set(u"surfaceScattering.slopeLimitation.upToNormalAngleTo", 0.7f)
                    .native();
    DependentConfig d;
    ScatterCamera camera;
    // The camera stands over the middle of the 100 x 100 surface and looks straight down. Its
    // corners span 5 to 95 on both axes, 90 x 90 or 81 % of the area, so a border strip falls
    // outside the view.
    camera.origin = {50, 50, 100, 0};
    camera.direction = {0, 0, -1, 0};
    camera.projection = CameraProjection::Perspective;
    camera.corners = {Pos{5, 5, 0, 0}, Pos{95, 5, 0, 0}, Pos{95, 95, 0, 0}, Pos{5, 95, 0, 0}};
    d.camera = camera;
    in.dependentConfig = d;
    ModelData model;
    // A cube of side 0.04 standing on z = 0. At a million instances on 100 x 100 units there are
    // about 100 per square unit, so some boxes overlap and collision avoidance has work to do.
    // Larger bounds or counts make that stage heavier.
    model.bounds = {{-0.02f, -0.02f, 0, 0}, {0.02f, 0.02f, 0.04f, 0}};
    in.models.add(model);
    in.distributionObjects.add(surface);
    // The two triangles share the diagonal from (10, 10) to (90, 90) and together cover the square
    // from 10 to 90, which is 64 % of the surface. It lies wholly inside the camera's rectangle.
    MeshModifier area;
    area.nearDistance = 0;
    area.farDistance = 5;
    area.scale = 1;
    area.density = 1;
    area.triangles.add(testing::makeTriangle({10, 10, 0, 0}, {90, 10, 0, 0}, {90, 90, 0, 0}));
    area.triangles.add(testing::makeTriangle({10, 10, 0, 0}, {90, 90, 0, 0}, {10, 90, 0, 0}));
    in.meshModifiers.add(area);
    return in;
}

// Each stage of the run alone, in seconds, over what the placement gave.
struct StageTimes {
    // The whole time comes from a generate call of its own, so the four stage times need not add
    // up to it. The placed count is taken before collision avoidance and the filters, the kept
    // count after the full run.
    double whole = 0, placement = 0, ids = 0, collision = 0, filters = 0;
    int32_t placed = 0, kept = 0;
};

// The order matters: generate comes first because it leaves the targets and settings on the core
// that the separate stages then use. After that each stage works on the output of the one before:
// placement fills the instances and boxes, ids are written into those instances, collision
// avoidance takes both, and the filters run last.
StageTimes timeStages(ScatterCore& core, const InputData& input) {
    StageTimes t;
    // The copy is made before the clock starts, so its cost is not counted. It is given away to
    // generate, while the input itself stays whole for the filter stage below and for later
    // repeats.
    InputData copy = input;
    auto start = std::chrono::steady_clock::now();
    core.generate(std::move(copy), {});
    t.whole = secondsSince(start);
    // Read now, because the core's instances are replaced further down by those of the separate
    // stages.
    t.kept = core.instances.size();

    Stack<InstanceData> instances;
    Stack<OrientedBoundingBox> boxes;
    start = std::chrono::steady_clock::now();
    core.meshScatter.scatterInstances(instances, boxes);
    t.placement = secondsSince(start);
    t.placed = instances.size();

    // One id per target, in the order of the targets. The list is gathered before the clock
    // starts, so only the id generation is timed.
    Stack<uint64_t> objectIds;
    for (const MeshTarget& target : core.meshScatter.targets) objectIds.add(target.objectId);
    start = std::chrono::steady_clock::now();
    generateInstanceIds(core.settings.mode, core.settings.seed,
                        ArrayView<const uint64_t>(objectIds.data(), objectIds.size()), core.scheduler,
                        ArrayView<InstanceData>(instances.data(), instances.size()));
    t.ids = secondsSince(start);

    start = std::chrono::steady_clock::now();
    // The filter object is made inside the timed part, so its construction counts towards the
    // stage.
    CollisionAvoidanceFilter collision;
    applyCollisionAvoidance(core, collision, instances, boxes);
    t.collision = secondsSince(start);

    // The filter pass takes no instance argument and works on the core's own, so the placed ones
    // are moved in first, outside the timing. The local stack must not be read after this.
    core.instances = std::move(instances);
    start = std::chrono::steady_clock::now();
    core.applyInstanceFilters(input.splineModifiers, input.meshModifiers);
    t.filters = secondsSince(start);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int runs = 5;
    // Unknown arguments are passed over, and so is a --runs at the end with no number. Text that
    // is no number reads as 0 and is raised to 1, so there is at least one sample for the medians.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const Sizes sizes = quick ? Sizes{70, 10000, 0.01f, 10} : Sizes{708, 1000000, 0.001f, 1000};
    // Set after the arguments are read, so --quick wins over --runs wherever the two stand.
    if (quick) runs = 1;
    startup();
    const DistributionObjectInput surface = testing::planeTarget(100, 100, sizes.grid);
    const auto density = tintwork::testing::RampMap::make(1);
    // Differs from the plain surface in the density map alone, so the gap between the first two
    // cases is the cost of the map.
    DistributionObjectInput mapped = surface;
    mapped.densityEvaluator.map = density;
    Stack<SplineObjectInput> splines;
    for (int i = 0; i < sizes.splines; ++i) {
        SplineObjectInput s;
        // Two legs of 50 at a right angle, first along x and then up z. The splines lie side by
        // side, one unit apart in y.
        s.segments.add(LineSegment{{0, float(i), 0, 0}, {50, float(i), 0, 0}});
        s.segments.add(LineSegment{{50, float(i), 0, 0}, {50, float(i), 50, 0}});
        splines.add(s);
    }
    const auto oneTarget = [](const DistributionObjectInput& t) {
        Stack<DistributionObjectInput> inputs;
        inputs.add(t);
        return inputs;
    };
    const Stack<DistributionObjectInput> plain = oneTarget(surface), withMap = oneTarget(mapped);
    const int32_t limit = 150000000;
    struct Case {
        const char* name;
        Generation generate;
    };
    // Random placement by count over the given targets.
    const auto randomOver = [&](ScatteringMode mode,
                                const Stack<DistributionObjectInput>* targets) -> Generation {
        // The mode and the pointer are captured by value because they are parameters of randomOver
        // and gone once it returns. The sizes and the target stacks are locals of main, and must
        // outlive the cases that refer to them.
        return [&sizes, limit, mode, targets](ScatterCore& core) {
            prepared(core, mode).settings.random = RandomSettings(RandomInstanceCount{sizes.instances});
            Stack<OrientedBoundingBox> boxes;
            core.meshScatter.generateRandom(*targets, limit, core.instances, boxes);
        };
    };
    Stack<DistributionObjectInput> box;
    box.add(testing::boxTarget());
    const Case cases[] = {
        {"random surface by count", randomOver(ScatteringMode::SurfaceRandom, &plain)},
        {"random surface, density map", randomOver(ScatteringMode::SurfaceRandom, &withMap)},
        {"volume", randomOver(ScatteringMode::VolumeRandom, &box)},
        {"UV grid",
         [&](ScatterCore& core) {
             prepared(core, ScatteringMode::SurfaceUvGrid).settings.uvGrid = UvGridSettings{
                 UvPattern::Grid, 0, {sizes.uvSpacing, sizes.uvSpacing}, {0.3f, 0.3f}, {0.5f, 0.5f}};
             Stack<OrientedBoundingBox> boxes;
             core.meshScatter.generateUvGrid(plain, limit, core.instances, boxes);
         }},
        {"splines",
         [&](ScatterCore& core) {
             prepared(core, ScatteringMode::Spline).settings.spline = SplineSettings{0.1f, 0.2f, 0, 0.5f};
             Stack<OrientedBoundingBox> boxes;
             core.splineScatter.generate(splines, limit, core.instances, boxes);
         }},
    };
    Scheduler single(String(u"ScatterBench1"), SchedulerWorkerThreadPriority::Normal, 1);
    Scheduler all(String(u"ScatterBenchAll"));
    const int cores = all.parallelWorkerThreadsCount();
    std::printf("scatter generators, %d triangles, %d runs; instances per second\n",
                2 * sizes.grid * sizes.grid, runs);
    std::printf("  %-30s %12s %14s %14s %8s\n", "generator", "instances", "1 worker", "all cores", "ratio");
    for (const Case& c : cases) {
        std::vector<double> one, many;
        int32_t placed = 0;
        // Fresh cores for every case, so no models, settings or targets carry over from the
        // generator before. The two untimed generate calls build what the timed pass then uses
        // again.
        ScatterCore first(single), second(all);
        c.generate(first);
        c.generate(second);
        // Each repeat times one worker and then all cores, so a slow drift of the machine, such as
        // heat, falls on both medians alike.
        for (int r = 0; r < runs; ++r)
            for (ScatterCore* core : {&first, &second}) {
                Stack<OrientedBoundingBox> boxes;
                const auto start = std::chrono::steady_clock::now();
                // The mode stored by prepared picks the pass that matches the case. Random surface
                // and volume placement share the last branch. A case with a new mode needs a
                // branch here if its pass is another one.
                if (core->settings.mode == ScatteringMode::Spline)
                    core->splineScatter.scatterOnSplines(core->instances, boxes);
                else if (core->settings.mode == ScatteringMode::SurfaceUvGrid)
                    core->meshScatter.scatterUvw(core->instances, boxes);
                else
                    core->meshScatter.scatterInstances(core->instances, boxes);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The rate uses the count this very run placed: 1000000 instances in 0.05 s give
                // 20000000 per second. The floor of 1e-9 s keeps a reading of zero from dividing
                // by zero.
                placed = core->instances.size();
                (core == &first ? one : many).push_back(placed / std::max(seconds, 1e-9));
            }
        // The target is 0.6 of linear scaling, so 16 workers should reach 9.6x. The ratio prints
        // as 0 if the single worker placed nothing.
        const double a = median(one), b = median(many);
        std::printf("  %-30s %12d %14.0f %14.0f %7.2fx  (target %.1fx)\n", c.name, placed, a, b,
                    a > 0 ? b / a : 0, 0.6 * cores);
    }

    // The whole run.
    DistributionObjectInput leaning = surface;
    // Only the normals are tilted, the positions stay flat. The normal has length 1 (0.75 + 0.25)
    // and leans 60 degrees, about 1.047 radians, from z, which is over the 0.7 limit set in
    // wholeRunInput. The first corner decides for the whole triangle.
    for (ScatterTriangle& t : leaning.triangles)
        if (t.positions[0].x < 20)
            for (Dir& n : t.normals) n = Dir{0.8660254f, 0, 0.5f, 0};
    const InputData whole = wholeRunInput(leaning, sizes.instances);
    // Twice the count on the same surface also means twice the density, so more boxes overlap.
    const InputData twice = wholeRunInput(leaning, 2 * sizes.instances);
    std::vector<StageTimes> one, many, doubled;
    {
        // The doubled input runs on the one-worker scheduler too, so its collision time compares
        // directly with that of the first core.
        ScatterCore first(single), second(all), third(single);
        for (int r = 0; r < runs; ++r) {
            one.push_back(timeStages(first, whole));
            many.push_back(timeStages(second, whole));
            doubled.push_back(timeStages(third, twice));
        }
    }
    // The pointer to a member picks which time to take the median of, so one helper serves every
    // row of the table.
    const auto med = [](const std::vector<StageTimes>& v, double StageTimes::*field) {
        std::vector<double> x;
        for (const StageTimes& t : v) x.push_back(t.*field);
        return median(x);
    };
    const int32_t placed = one[0].placed;
    std::printf(
        "whole run: generate with ids, collision avoidance, slope limit, include area and camera "
        "clipping; %d placed, %d kept; placed instances per second\n",
        placed, one[0].kept);
    std::printf("  %-30s %12s %14s %14s %8s\n", "stage", "instances", "1 worker", "all cores", "ratio");
    struct Row {
        const char* name;
        double StageTimes::*field;
    };
    for (const Row& row :
         {Row{"whole run (generate)", &StageTimes::whole}, Row{"placement", &StageTimes::placement},
          Row{"instance ids", &StageTimes::ids}, Row{"collision avoidance", &StageTimes::collision},
          Row{"filter pass", &StageTimes::filters}}) {
        // Every stage is rated by the placed count, also the filter pass, which comes after
        // collision avoidance. With one common numerator, the rates in the table compare directly
        // as times.
        const double a = placed / std::max(med(one, row.field), 1e-9);
        const double b = placed / std::max(med(many, row.field), 1e-9);
        std::printf("  %-30s %12d %14.0f %14.0f %7.2fx\n", row.name, placed, a, b, b / a);
    }
    // For n log n, going from 1000000 to 2000000 costs 2 * 20.9 / 19.9, about 2.1 times as much,
    // so 2.5 leaves some room. Quadratic growth would show as 4.
    const double c1 = med(one, &StageTimes::collision), c2 = med(doubled, &StageTimes::collision);
    std::printf("  collision avoidance on %d instances: %.2fx the time of %d  (target at most 2.5x)\n",
                doubled[0].placed, c2 / std::max(c1, 1e-9), placed);
    shutdown();
    return 0;
}
