// The scatter core's generators, single-threaded (a scheduler capped at one worker) against all
// cores: instances per second of each, and the ratio all / one. The timed part is the placing
// pass, run again on a core whose generation has built its targets (and density
// distributions) once. Medians of interleaved runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/scatter_inputs.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace {

using namespace Verrin;
using namespace Verrin::Scatter;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

struct Sizes {
    int grid;           // the surface is grid x grid quads of two triangles
    int32_t instances;  // random placement by count
    float uvSpacing;    // in a UV square of 1
    int splines;        // of length 100, spacing 0.1
};

// One generation on a core over the scheduler.
using Generation = std::function<void(ScatterCore&)>;

ScatterCore& prepared(ScatterCore& core, ScatteringMode mode) {
    core.models.add(ModelData{});
    core.settings.seed = 7;
    core.settings.mode = mode;
    return core;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const Sizes sizes = quick ? Sizes{70, 10000, 0.01f, 10} : Sizes{708, 1000000, 0.001f, 1000};
    if (quick) runs = 1;
    startup();
    const DistributionObjectInput surface = testing::planeTarget(100, 100, sizes.grid);
    const auto density = tintwork::testing::RampMap::make(1);
    DistributionObjectInput mapped = surface;
    mapped.densityEvaluator.map = density;
    Stack<SplineObjectInput> splines;
    for (int i = 0; i < sizes.splines; ++i) {
        SplineObjectInput s;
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
        ScatterCore first(single), second(all);
        c.generate(first);
        c.generate(second);
        for (int r = 0; r < runs; ++r)
            for (ScatterCore* core : {&first, &second}) {
                Stack<OrientedBoundingBox> boxes;
                const auto start = std::chrono::steady_clock::now();
                if (core->settings.mode == ScatteringMode::Spline)
                    core->splineScatter.scatterOnSplines(core->instances, boxes);
                else if (core->settings.mode == ScatteringMode::SurfaceUvGrid)
                    core->meshScatter.scatterUvw(core->instances, boxes);
                else
                    core->meshScatter.scatterInstances(core->instances, boxes);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                placed = core->instances.size();
                (core == &first ? one : many).push_back(placed / std::max(seconds, 1e-9));
            }
        const double a = median(one), b = median(many);
        std::printf("  %-30s %12d %14.0f %14.0f %7.2fx  (target %.1fx)\n", c.name, placed, a, b,
                    a > 0 ? b / a : 0, 0.6 * cores);
    }
    shutdown();
    return 0;
}
