// Keyboard walking with collisions as the program walks: the hub and its core on the software
// GPU, a generated scene of strips (1 M triangles in 10,000 instances by default, as the
// path_trace benchmark's) over a ground square, loaded from a tsscene through the importer.
// The walker holds forward and a turn key, so that it walks a circle through the lowest strips
// and every frame is a walking frame with its move cast, ground probe and sweeps; the walk
// clock advances 1/60 s per frame. Each frame's walk update (all its collision queries, each
// dispatched and waited for) is timed on the wall clock; then frames standing still (one
// ground probe each). Prints the mean, median and slowest milliseconds; the target is under
// 2 ms per walking frame.
//
//   walk_navigation [--quick] [--frames N] [--nodes N] [--triangles T]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/renderer_session.h"
#include "bench/common/strip_scene.h"
#include "sdkutils/base/timers_locks.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_walk.h"

namespace {

struct Options {
    int32_t nodes = 10000;
    int32_t triangles = 1000000;
    int32_t frames = 300;
};

// The walk clock: microseconds, moved by the frames.
int64_t g_now = 0;
bool clockFrequency(int64_t* f) {
    *f = 1000000;
    return true;
}
bool clockCounter(int64_t* c) {
    *c = g_now;
    return true;
}

constexpr float kSpread = 30.0f;
constexpr float kGround = -kSpread - 1.0f;

// The strips, a ground square below them and a camera on the ground, 1.7 m up (the eye of a
// 1.8 m walker), looking along +x. Written beside the path and renamed into place.
bool writeScene(const std::string& path, const Options& o) {
    return kxbench::writeFileWhole(path, [&](std::ostream& out) {
        char line[512];
        out << "SettingsUnitsInfo settingsUnitsInfo {\n  meters_scale=1.0;\n  scene_upDir=Vector(0, 0, 1);\n}\n\n";
        std::snprintf(
            line, sizeof line,
            "RenderView renderView {\n  transform=Transform(Matrix(Vector(0, -1, 0), Vector(0, 0, 1), "
            "Vector(-1, 0, 0)), Vector(0, 0, %.9g));\n  fov=1.0;\n}\n\n",
            double(kGround + 1.7f));
        out << line;
        out << "BRDFDiffuse grey_brdf {\n  color=Color(0.6, 0.6, 0.6);\n}\n"
               "MtlSingleBRDF grey_mtl {\n  brdf=grey_brdf;\n}\n\n";
        std::snprintf(
            line, sizeof line,
            "GeomStaticMesh ground_mesh {\n  vertices=ListVector(Vector(-200, -200, %.9g), Vector(200, -200, "
            "%.9g), Vector(200, 200, %.9g), Vector(-200, 200, %.9g));\n"
            "  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\n\n"
            "Node ground@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, "
            "1)), Vector(0, 0, 0));\n  geometry=ground_mesh;\n  material=grey_mtl;\n}\n\n",
            double(kGround), double(kGround), double(kGround), double(kGround));
        out << line;
        kxbench::generateStrips(o.nodes, o.triangles / o.nodes, kSpread, [&](const kxbench::StripNode& n) {
            kxbench::writeStripNode(out, size_t(n.index), n.vertices.data(), n.vertices.size() / 3,
                                    n.faces.data(), n.faces.size() / 3, n.offset, "grey_mtl");
        });
    });
}

struct Figures {
    double mean = 0, median = 0, slowest = 0;
};

Figures figuresOf(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    for (double m : ms) f.mean += m;
    f.mean /= double(ms.size());
    f.median = kxbench::median(ms);
    f.slowest = *std::max_element(ms.begin(), ms.end());
    return f;
}

// `frames` walk updates with these keys, each timed in milliseconds.
std::vector<double> walk(nebx::Scene& scene, int32_t frames, uint32_t moveKeys, uint32_t turnKeys,
                         int32_t& moved) {
    using Clock = std::chrono::steady_clock;
    nebx::WalkState& w = scene.walker().state();
    w.moveKeys = moveKeys;
    w.turnKeys = turnKeys;
    std::vector<double> ms;
    for (int32_t f = 0; f < frames; ++f) {
        g_now += 16667;
        const auto t0 = Clock::now();
        if (scene.walker().update()) ++moved;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

constexpr char kUsage[] = "usage: walk_navigation [--quick] [--frames N] [--nodes N] [--triangles T]";

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const auto quick = [&] { o.nodes = 200, o.triangles = 20000, o.frames = 30; };
    if (!kxbench::readQuickBenchArgs(
            argc, argv, kUsage, quick,
            {{"--frames", o.frames}, {"--nodes", o.nodes}, {"--triangles", o.triangles}}))
        return 2;
    if (o.frames < 1 || o.nodes < 1 || o.triangles < o.nodes) {
        std::fprintf(stderr, "walk_navigation: need a frame and a triangle per node\n");
        return kxbench::benchUsage(kUsage);
    }
    kxbench::quietLog();

    std::string folder = kxbench::tempFolder() + "/walk_navigation_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "walk_navigation: no temporary folder\n");
        return 1;
    }
    const std::string path = folder + "/strips.tsscene";
    auto removeScene = [&] {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    };
    if (!writeScene(path, o)) {
        std::fprintf(stderr, "walk_navigation: cannot write %s\n", path.c_str());
        removeScene();
        return 1;
    }
    kxbench::RendererSession session;
    const bool loaded = session.open(64, 64, false) && session.load(path);
    removeScene();
    if (!loaded) {
        std::fprintf(stderr, "walk_navigation: %s\n", session.error().c_str());
        return 1;
    }
    nebx::Scene& scene = *session.core->scene();
    nebx::CameraState* camera = scene.activeCameraState();
    if (!camera) {
        std::fprintf(stderr, "walk_navigation: the scene has no camera\n");
        return 1;
    }
    camera->sceneScale = 1.0f;
    g_now = 1000000;
    TsUtils::setPerformanceCounterForTesting(clockFrequency, clockCounter);
    nebx::WalkState& w = scene.walker().state();
    for (TsUtils::HighResTimer* t : {&w.moveTimer, &w.turnTimer, &w.fallTimer, &w.groundTimer})
        *t = TsUtils::HighResTimer();
    w.collisions = 1;
    w.moveSpeed = 2.0f;
    w.eyeHeight = 1.8f;

    // Settle onto the ground, then walk a circle, then stand.
    int32_t moved = 0;
    walk(scene, 10, 0, 0, moved);
    moved = 0;
    const std::vector<double> walking =
        walk(scene, o.frames, nebx::kWalkForward, nebx::kTurnYawPositive, moved);
    int32_t stood = 0;
    const std::vector<double> standing = walk(scene, o.frames, 0, 0, stood);
    TsUtils::setPerformanceCounterForTesting(nullptr, nullptr);
    if (scene.brokenState() != 0) {
        std::fprintf(stderr, "walk_navigation: the scene broke during the walk\n");
        return 1;
    }
    // Each query alone, at the walker's place.
    std::vector<double> casts, probes, sweeps;
    {
        using Clock = std::chrono::steady_clock;
        const float* e = camera->frame[3];
        const float head[3] = {e[0], e[1], e[2] + 0.1f}, bottom[3] = {e[0], e[1], e[2] - 1.16f};
        const float dir[3] = {1, 0, 0}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
        for (int32_t f = 0; f < o.frames; ++f) {
            auto t0 = Clock::now();
            scene.walker().castMoveRays(e, bottom, dir, 16);
            auto t1 = Clock::now();
            scene.walker().probeGround(e, dir, up, down, 0.09f, 1.8f);
            auto t2 = Clock::now();
            scene.walker().sweepCapsule(head, bottom, dir, up, down, 0.03f, 0.09f, 1.8f);
            auto t3 = Clock::now();
            casts.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            probes.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            sweeps.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        }
    }
    const Figures a = figuresOf(walking), b = figuresOf(standing);
    const Figures qc = figuresOf(casts), qp = figuresOf(probes), qs = figuresOf(sweeps);
    std::printf("walk_navigation: %d triangles in %d instances, %d frames\n", o.triangles, o.nodes, o.frames);
    std::printf(
        "walking with collisions: %.3f ms per walking frame (median %.3f, slowest %.3f; target under 2 ms), "
        "%d of %d frames moved the camera\n",
        a.mean, a.median, a.slowest, moved, o.frames);
    std::printf("standing still with collisions: %.3f ms per frame (median %.3f, slowest %.3f)\n", b.mean,
                b.median, b.slowest);
    std::printf("one query (median ms): move cast %.3f, ground probe %.3f, body sweep %.3f\n", qc.median,
                qp.median, qs.median);
    session.release();
    return 0;
}
