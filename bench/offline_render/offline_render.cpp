// An offline render as a user's comparison would time it: a generated scene of two diffuse
// meshes (a bumpy ground of 500 k triangles and a torus of 500 k lying on it) under a uniform
// environment, loaded from a tsscene through the importer and rendered at 1280 x 720 to 32
// samples with the calls an offline job makes (a core with the program's post-processing,
// the accumulation started anew, one renderFrame per sample with only the last one making
// the image, then a wait until the device is idle). Prints samples per second and rays per
// second (the program's own count of traced rays), and the share of the render's time spent
// in Embree.
//
//   offline_render [--quick] [--flat] [--samples S] [--width W] [--height H] [--triangles T]
//                  [--flat-samples S] [--copies N] [--image PATH]
//
// The render runs in this process rather than as the program's offline job in a child, so
// that the bench can time the trace calls: this host has no hardware counters to sample.
// Embree's share comes from a second pass of the same samples with a trace handler that, per
// ray, times the structure's traversal alone (softgpu::traceRay or traceOcclusion on the
// renderer's top-level structure, the clock's own cost taken off) and then traces the ray
// through the pipeline as usual. Those thread-seconds are set against the first, unobserved
// pass's wall time times the render threads, and against the timed pass's less the timed
// copies themselves (wall time on both sides: on a busy host a thread's timed call also
// counts the time it waited for a core, and so does the wall time). The handler
// traces each ray one by one where the kernels would batch them, so the figure is the
// traversal's cost per ray, not a profile of the batched path.
//
// --flat records the rays of the observed pass's first samples (--flat-samples, 2 by
// default) and replays them on every render thread, through the renderer's structure (the
// two meshes as instances of a top-level structure) and through raw Embree on one flat scene
// of the same triangles in world space, and prints the ratio of the two. The flat scene is
// built at the quality of the renderer's flattened level, and the bench says which. --quick
// renders a small scene at 320 x 180 to 4 samples, for the test suite. --copies places the
// torus N more times behind it, 11 apart: a mesh placed more than once is traced through the
// instance level, beside the ground in the flat one (--flat then replays the renderer's rays
// on the copies too). --image writes the unobserved pass's image as a binary PPM.
#include <embree3/rtcore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Data/path_tracing_math.h"
#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/bench_stats.h"
#include "bench/common/raw_embree.h"
#include "bench/common/ray_replay.h"
#include "bench/common/renderer_session.h"
#include "bench/common/srgb_image.h"
#include "bench/common/strip_scene.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"
#include "platform/softgpu/softgpu.h"
#include "platform/softgpu/worker_threads.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace {

using nebx::kernels::Vec3;

struct Options {
    int32_t width = 1280, height = 720;
    int32_t samples = 32;
    int32_t triangles = 1000000;
    int32_t flatSamples = 2;
    int32_t copies = 0;
    bool flat = false;
    std::string image;
};

using Clock = std::chrono::steady_clock;
using kxbench::secondsSince;

unsigned renderThreads() { return softgpu::workerConcurrency(); }

// ---- The scene --------------------------------------------------------------------------

struct Mesh {
    std::vector<float> vertices;  // world space, x y z
    std::vector<int32_t> faces;
};

// A ground of n x n quads over [-12, 12]^2 with low bumps, two triangles a quad.
Mesh ground(int32_t n) {
    Mesh m;
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) {
            const float x = -12.0f + 24.0f * float(i) / float(n), y = -12.0f + 24.0f * float(j) / float(n);
            const float z =
                0.25f * std::sin(0.9f * x) * std::cos(0.7f * y) + 0.1f * std::sin(2.3f * x + 1.7f * y);
            m.vertices.insert(m.vertices.end(), {x, y, z});
        }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            m.faces.insert(m.faces.end(), {a, b, d, a, d, c});
        }
    return m;
}

// A torus of u x v quads (radii 4 and 1.5) lying on the ground, closed in both directions.
Mesh torus(int32_t u, int32_t v) {
    Mesh m;
    constexpr float kTwoPi = 6.28318531f;
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < v; ++j) {
            const float a = kTwoPi * float(i) / float(u), b = kTwoPi * float(j) / float(v);
            const float r = 4.0f + 1.5f * std::cos(b);
            m.vertices.insert(m.vertices.end(),
                              {r * std::cos(a), r * std::sin(a), 1.6f + 1.5f * std::sin(b)});
        }
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < v; ++j) {
            const int32_t i1 = (i + 1) % u, j1 = (j + 1) % v;
            const int32_t a = i * v + j, b = i1 * v + j, c = i * v + j1, d = i1 * v + j1;
            m.faces.insert(m.faces.end(), {a, b, d, a, d, c});
        }
    return m;
}

// The two meshes of about triangles / 2 each.
std::vector<Mesh> generateScene(int32_t triangles) {
    const int32_t n = std::max(1, int32_t(std::lround(std::sqrt(triangles / 4.0))));
    const int32_t v = std::max(3, int32_t(std::lround(std::sqrt(triangles / 16.0))));
    std::vector<Mesh> meshes;
    meshes.push_back(ground(n));
    meshes.push_back(torus(4 * v, v));
    return meshes;
}

// Where copy k (from 1) of the torus lies: behind it, seen from the camera.
constexpr float kCopySpacing = 11.0f;

// Every mesh as the scene places it, in world space: the meshes, then the torus's copies.
std::vector<Mesh> placedMeshes(const std::vector<Mesh>& meshes, int32_t copies) {
    std::vector<Mesh> placed = meshes;
    for (int32_t k = 1; k <= copies; ++k) {
        Mesh m = meshes[1];
        for (size_t v = 1; v < m.vertices.size(); v += 3) m.vertices[v] += kCopySpacing * float(k);
        placed.push_back(std::move(m));
    }
    return placed;
}

// The meshes as a tsscene: one diffuse material, a uniform environment (background and
// lighting alike) and a camera looking down at the torus with a horizontal field of view of
// 50 degrees, and the torus's copies. Written beside the path and renamed into place.
bool writeTsscene(const std::string& path, const std::vector<Mesh>& meshes, int32_t copies) {
    return kxbench::writeFileWhole(path, [&](std::ostream& out) {
        out << "SettingsUnitsInfo settingsUnitsInfo {\n  meters_scale=1.0;\n  scene_upDir=Vector(0, 0, 1);\n}\n\n";
        out << "SettingsEnvironment settingsEnvironment {\n  bg_color=Color(0.8, 0.85, 0.9);\n"
               "  gi_color=Color(0.8, 0.85, 0.9);\n}\n\n";
        const Vec3 eye{6.0f, -17.0f, 9.0f}, target{0, 0, 1.0f};
        kxbench::writeCameraView(out, eye, target - eye);
        out << "BRDFDiffuse diffuse_brdf {\n  color=Color(0.7, 0.7, 0.7);\n}\n"
               "MtlSingleBRDF diffuse_mtl {\n  brdf=diffuse_brdf;\n}\n\n";
        const float origin[3] = {0, 0, 0};
        for (size_t i = 0; i < meshes.size(); ++i)
            kxbench::writeStripNode(out, i, meshes[i].vertices.data(), meshes[i].vertices.size() / 3,
                                    meshes[i].faces.data(), meshes[i].faces.size() / 3, origin,
                                    "diffuse_mtl");
        for (int32_t k = 1; k <= copies; ++k) {
            const float at[3] = {0, kCopySpacing * float(k), 0};
            kxbench::writeMeshNode(out, meshes.size() + size_t(k) - 1, 1, at, "diffuse_mtl");
        }
    });
}

// ---- Timing and recording the trace calls -----------------------------------------------

struct RecordedRay {
    float origin[3];
    float tMin;
    float direction[3];
    float tMax;
    uint32_t flags;
    uint32_t mask;
    uint32_t hit;  // what the traversal found
    float t;       // the distance of a closest hit
};

// One render thread's sums; each thread writes only its own.
struct TraceThread {
    double embreeSeconds = 0;
    uint64_t rays = 0;
    std::vector<RecordedRay> recorded;
};

std::mutex g_threadsMutex;
std::vector<std::unique_ptr<TraceThread>> g_threads;
thread_local TraceThread* t_thread = nullptr;
std::atomic<uint64_t> g_structure{0};  // the top-level structure the kernels trace against
std::atomic<bool> g_recording{false};
double g_clockCost = 0;  // seconds of one pair of clock reads

constexpr uint32_t kShadowRayFlags =
    softgpu::kRayFlagAcceptFirstHitAndEndSearch | softgpu::kRayFlagSkipClosestHitShader;

bool isShadow(uint32_t flags) { return (flags & kShadowRayFlags) == kShadowRayFlags; }

TraceThread& thisThread() {
    if (!t_thread) {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        g_threads.push_back(std::make_unique<TraceThread>());
        t_thread = g_threads.back().get();
    }
    return *t_thread;
}

// The traversal alone, as the pipeline's handler does it before any shader runs: a hit and
// its distance, or for a shadow ray an occluder.
bool traverse(uint64_t structure, uint32_t flags, uint32_t mask, const float origin[3],
              const float direction[3], float tMin, float tMax, float& t) {
    softgpu::TraceRayRequest q;
    q.accelerationStructure = structure;
    q.rayFlags = flags;
    q.instanceInclusionMask = mask;
    std::memcpy(q.origin, origin, 12);
    std::memcpy(q.direction, direction, 12);
    q.tMin = tMin;
    q.tMax = tMax;
    t = 0;
    if (isShadow(flags)) return softgpu::traceOcclusion(q);
    softgpu::TraceRayHit h;
    const bool hit = softgpu::traceRay(q, &h);
    if (hit) t = h.t;
    return hit;
}

// Times the traversal of the ray, then traces it through the pipeline as usual.
void timingTraceHandler(softgpu::RayContext& context, const softgpu::TraceRayCall& call) {
    TraceThread& me = thisThread();
    float t;
    const auto t0 = Clock::now();
    const bool hit = traverse(call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                              call.ray.origin, call.ray.direction, call.ray.tMin, call.ray.tMax, t);
    me.embreeSeconds += std::chrono::duration<double>(Clock::now() - t0).count() - g_clockCost;
    ++me.rays;
    if (g_recording.load(std::memory_order_relaxed)) {
        g_structure.store(call.accelerationStructure, std::memory_order_relaxed);
        RecordedRay r;
        std::memcpy(r.origin, call.ray.origin, 12);
        std::memcpy(r.direction, call.ray.direction, 12);
        r.tMin = call.ray.tMin;
        r.tMax = call.ray.tMax;
        r.flags = call.rayFlags;
        r.mask = call.instanceInclusionMask;
        r.hit = hit;
        r.t = t;
        me.recorded.push_back(r);
    }
    softgpu::traceRayThroughPipeline(context, call);
}

// What a pair of clock reads costs, so that the timed traversals do not count it.
double measureClockCost() {
    constexpr int kPairs = 1 << 20;
    double sum = 0;
    for (int i = 0; i < kPairs; ++i) {
        const auto a = Clock::now();
        sum += std::chrono::duration<double>(Clock::now() - a).count();
    }
    return sum / kPairs;
}

// ---- The flat scene and the replay ------------------------------------------------------

struct FlatScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    ~FlatScene() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }
};

// Every triangle of the meshes in one geometry of one scene.
// At quality, the renderer's flattened level's.
void buildFlat(const std::vector<Mesh>& meshes, FlatScene& flat, RTCBuildQuality quality) {
    flat.device = rtcNewDevice(("threads=" + std::to_string(renderThreads())).c_str());
    flat.scene = rtcNewScene(flat.device);
    rtcSetSceneBuildQuality(flat.scene, quality);
    size_t vertexCount = 0, faceCount = 0;
    for (const Mesh& m : meshes) vertexCount += m.vertices.size() / 3, faceCount += m.faces.size() / 3;
    std::vector<float> vertices;
    std::vector<int32_t> faces;
    vertices.reserve(3 * vertexCount);
    faces.reserve(3 * faceCount);
    for (const Mesh& m : meshes) {
        const int32_t base = int32_t(vertices.size() / 3);
        vertices.insert(vertices.end(), m.vertices.begin(), m.vertices.end());
        for (int32_t i : m.faces) faces.push_back(base + i);
    }
    RTCGeometry g =
        kxbench::embreeTriangles(flat.device, vertices.data(), vertexCount, faces.data(), faceCount);
    rtcAttachGeometry(flat.scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(flat.scene);
}

// Whether raw Embree on the flat scene finds what the renderer's structure found.
bool traceFlat(RTCScene scene, const RecordedRay& r) {
    return kxbench::embreeAgrees(scene,
                                 {r.origin, r.direction, r.tMin, r.tMax, isShadow(r.flags), r.hit != 0, r.t});
}

bool traceStructure(const RecordedRay& r) {
    float t;
    const bool hit = traverse(g_structure.load(std::memory_order_relaxed), r.flags, r.mask, r.origin,
                              r.direction, r.tMin, r.tMax, t);
    return hit == (r.hit != 0) && (!hit || std::fabs(t - r.t) <= 1e-3f * std::fmax(1.0f, r.t));
}

// Traces every recorded ray on every render thread, in the order each thread recorded them,
// in chunks taken in turn; returns the wall seconds and counts the outcomes that differ.
template <class Trace>
double replay(Trace&& trace, uint64_t& mismatches) {
    std::vector<kxbench::RayChunk<RecordedRay>> chunks;
    for (const auto& r : g_threads) kxbench::appendRayChunks(chunks, r->recorded);
    const auto t0 = Clock::now();
    mismatches += kxbench::traceRayChunks(chunks, renderThreads(), trace);
    return secondsSince(t0);
}

// ---- The render ---------------------------------------------------------------------------

struct Pass {
    double wall = 0, processor = 0;
    uint64_t rays = 0;  // the program's count of traced rays over the pass
};

// The samples as an offline job renders them: from no samples, the passes that only make the
// displayed image skipped on all but the last. observe(s) is called before sample s.
template <class Observe>
bool renderSamples(nebx::TamiroCore& core, int32_t samples, Pass& pass, Observe&& observe) {
    core.waitForDevices();
    core.resetAccumulation(false, false);
    const uint64_t rays = softgpu::tracedRayCount();
    const double c0 = kxbench::processorSeconds();
    const auto t0 = Clock::now();
    for (int32_t s = 0; s < samples; ++s) {
        observe(s);
        core.setFrameImageWanted(s + 1 == samples);
        if (core.renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered) {
            std::fprintf(stderr, "offline_render: sample %d did not render\n", s);
            return false;
        }
    }
    core.waitForDevices();
    pass.wall = secondsSince(t0);
    pass.processor = kxbench::processorSeconds() - c0;
    pass.rays = softgpu::tracedRayCount() - rays;
    if (core.sampleCount() != samples) {
        std::fprintf(stderr, "offline_render: the render has %d samples, not %d\n", core.sampleCount(),
                     samples);
        return false;
    }
    return true;
}

// The mean of the accumulated samples per pixel, written as a binary PPM in sRGB.
bool writeImage(nebx::TamiroCore& core, int32_t w, int32_t h, const std::string& path, float mean[3]) {
    const float* s = reinterpret_cast<const float*>(core.scene()->deviceData()[0].gpu.aaSum->hostData());
    const float n = float(core.sampleCount());
    double m[3] = {0, 0, 0};
    for (int32_t i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k) m[k] += s[4 * i + k] / n;
    for (int k = 0; k < 3; ++k) mean[k] = float(m[k] / (double(w) * h));
    return path.empty() || kxbench::writeSrgbPpm(path, s, w, h, n);
}

constexpr const char* kUsage =
    "usage: offline_render [--quick] [--flat] [--samples S] [--width W] [--height H] "
    "[--triangles T] [--flat-samples S] [--copies N] [--image PATH]";

int usage() { return kxbench::benchUsage(kUsage); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // --quick makes the run small; options given beside it still hold.
    const auto quick = [&] {
        o.width = 320;
        o.height = 180;
        o.samples = 4;
        o.triangles = 20000;
        o.flatSamples = 1;
    };
    if (!kxbench::readQuickBenchArgs(argc, argv, kUsage, quick,
                                     {{"--flat", o.flat},
                                      {"--samples", o.samples},
                                      {"--width", o.width},
                                      {"--height", o.height},
                                      {"--triangles", o.triangles},
                                      {"--flat-samples", o.flatSamples},
                                      {"--copies", o.copies},
                                      {"--image", o.image}}))
        return 2;
    if (o.samples < 1 || o.width < 1 || o.height < 1 || o.triangles < 64 || o.flatSamples < 1 ||
        o.copies < 0 || o.copies > 64) {
        std::fprintf(stderr, "offline_render: need a sample, a pixel, 64 triangles and 0 to 64 copies\n");
        return usage();
    }

    // Only errors reach the console.
    kxbench::quietLog();
    const std::vector<Mesh> meshes = generateScene(o.triangles);
    size_t triangles = 0;
    for (const Mesh& m : meshes) triangles += m.faces.size() / 3;
    std::string folder = kxbench::tempFolder() + "/offline_render_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "offline_render: no temporary folder\n");
        return 1;
    }
    const std::string path = folder + "/two_meshes.tsscene";
    const bool written = writeTsscene(path, meshes, o.copies);
    if (!written) std::fprintf(stderr, "offline_render: cannot write %s\n", path.c_str());

    kxbench::RendererSession session;
    const auto loadStart = Clock::now();
    const bool started = written && session.open(o.width, o.height, true) && session.load(path);
    const double loadSeconds = secondsSince(loadStart);
    std::remove(path.c_str());
    rmdir(folder.c_str());
    if (!written) return 1;
    if (!started) {
        std::fprintf(stderr, "offline_render: %s\n", session.error().c_str());
        return 1;
    }
    nebx::TamiroCore& core = *session.core;
    softgpu::AccelerationStructureInfo topLevel;
    const bool described = session.describeTopLevel(topLevel);
    const softgpu::BuildQuality flatQuality =
        described ? topLevel.flatQuality : softgpu::BuildQuality::Medium;
    // Every sample traces every pixel: the figures are of that work (adaptive sampling's own
    // line comes last).
    session.options().noise_threshold->setValue(nebx::Variant(0.0f));

    // The unobserved pass: the figures a user would see.
    Pass render;
    if (!renderSamples(core, o.samples, render, [](int32_t) {})) return 1;
    float mean[3];
    if (!writeImage(core, o.width, o.height, o.image, mean)) {
        std::fprintf(stderr, "offline_render: cannot write %s\n", o.image.c_str());
        return 1;
    }

    // The observed pass: the same samples with each ray's traversal timed.
    g_clockCost = measureClockCost();
    const softgpu::TraceRayHandler before = softgpu::traceRayHandler();
    softgpu::setTraceRayHandler(timingTraceHandler);
    Pass observed;
    const bool observedOk = renderSamples(core, o.samples, observed, [&](int32_t s) {
        // Each sample's dispatch has finished when the next renderFrame starts its own.
        if (s == 0) g_recording = o.flat;
        if (s == o.flatSamples) {
            core.waitForDevices();
            g_recording = false;
        }
    });
    core.waitForDevices();
    g_recording = false;
    softgpu::setTraceRayHandler(before);
    if (!observedOk) return 1;
    double embree = 0;
    uint64_t timedRays = 0, recorded = 0;
    for (const auto& t : g_threads) {
        embree += t->embreeSeconds;
        timedRays += t->rays;
        recorded += t->recorded.size();
    }

    const double pixelSamples = double(o.width) * double(o.height) * double(o.samples);
    const unsigned threads = renderThreads();
    std::printf(
        "offline_render: 2 diffuse meshes, %zu triangles (%zu + %zu), %d instanced copies of the torus, uniform "
        "environment, %d x %d, %d samples, %u render threads; scene loaded in %.2f s; mean beauty %.4f %.4f %.4f\n",
        triangles, meshes[0].faces.size() / 3, meshes[1].faces.size() / 3, o.copies, o.width, o.height,
        o.samples, threads, loadSeconds, mean[0], mean[1], mean[2]);
    std::printf("build quality: the renderer's flattened level %s (%llu triangles)%s\n",
                described ? kxbench::qualityName(topLevel.flatQuality) : "unknown",
                (unsigned long long)(described ? topLevel.flatTriangleCount : 0),
                o.flat ? ", the flat Embree scene the same" : "");
    std::printf("render: %.3f s (%.3f processor s), %llu rays (%.2f per pixel sample)\n", render.wall,
                render.processor, (unsigned long long)render.rays, double(render.rays) / pixelSamples);
    std::printf("samples/s: %.0f pixel samples/s (%.2f whole-image samples/s)\n", pixelSamples / render.wall,
                o.samples / render.wall);
    std::printf("rays/s: %.2f Mrays/s (%.2f Mrays per processor s)\n", render.rays / render.wall * 1e-6,
                render.rays / render.processor * 1e-6);
    // Both sides count wall time, so a thread the busy host took off its core counts on both.
    const double renderThreadSeconds = render.wall * threads;
    const double observedWithout = observed.wall * threads - embree;
    std::printf(
        "Embree share: %.1f%% of the render's thread time (%.1f%% of the timed pass's, its timing copy taken "
        "out): traversal timed per ray, %.3f thread-s over %llu rays, %.0f ns a ray (clock %.0f ns taken off "
        "each), against %.3f s x %u threads\n",
        100 * embree / renderThreadSeconds, observedWithout > 0 ? 100 * embree / observedWithout : 0.0,
        embree, (unsigned long long)timedRays, timedRays ? 1e9 * embree / double(timedRays) : 0.0,
        1e9 * g_clockCost, render.wall, threads);
    // Adaptive sampling at the program's default threshold: as a job, until every pixel has
    // converged or the samples are done.
    {
        const float threshold = 0.01f;
        session.options().noise_threshold->setValue(nebx::Variant(threshold));
        core.waitForDevices();
        core.resetAccumulation(false, false);
        const auto t0 = Clock::now();
        bool ok = true;
        for (int32_t s = 0; s < o.samples && ok && !core.imageConverged(); ++s) {
            core.setFrameImageWanted(s + 1 == o.samples);
            const nebx::RenderFrameResult r = core.renderFrame(0, nullptr, nullptr);
            ok = r == nebx::kFrameRendered || (r == nebx::kFrameReprocessed && core.imageConverged());
        }
        core.waitForDevices();
        if (ok)
            std::printf("adaptive sampling (noise threshold %.2f, the default): %.3f s, %d of %d samples%s\n",
                        double(threshold), secondsSince(t0), core.sampleCount(), o.samples,
                        core.imageConverged() ? ", every pixel converged" : "");
        else
            std::fprintf(stderr, "offline_render: an adaptive sample did not render\n");
        session.options().noise_threshold->setValue(nebx::Variant(0.0f));
    }
    int rc = 0;
    // The render traces camera rays as packets, the timed pass one by one; Embree's packet and
    // single-ray kernels may differ in a hit's last bits, and a path that then ends a bounce
    // sooner or later changes the count by a few rays. More than that is another render.
    const uint64_t raysApart = timedRays > render.rays ? timedRays - render.rays : render.rays - timedRays;
    if (raysApart > render.rays / 100000) {
        std::fprintf(stderr, "offline_render: the timed pass traced %llu rays, the render %llu\n",
                     (unsigned long long)timedRays, (unsigned long long)render.rays);
        rc = 1;
    } else if (raysApart) {
        std::printf("timed pass: %llu rays, %llu from the render's (packets against single rays)\n",
                    (unsigned long long)timedRays, (unsigned long long)raysApart);
    }
    if (o.flat) {
        FlatScene flat;
        const auto buildStart = Clock::now();
        buildFlat(placedMeshes(meshes, o.copies), flat, kxbench::embreeQuality(flatQuality));
        const double buildSeconds = secondsSince(buildStart);
        uint64_t structureWrong = 0, flatWrong = 0;
        // Each twice, in turn, so that a change in the machine's load reaches both alike.
        double structureSeconds = 0, flatSeconds = 0;
        for (int round = 0; round < 2; ++round) {
            structureSeconds += replay(traceStructure, structureWrong);
            flatSeconds += replay([&](const RecordedRay& r) { return traceFlat(flat.scene, r); }, flatWrong);
        }
        std::printf(
            "flat: %llu rays of the first %d samples, twice each on %u threads: the renderer's structure "
            "(%d instances) %.3f s, %.2f Mrays/s; one flat Embree scene (built in %.2f s) %.3f s, %.2f Mrays/s\n",
            (unsigned long long)recorded, std::min(o.flatSamples, o.samples), threads, 2 + o.copies,
            structureSeconds, 2 * recorded / structureSeconds * 1e-6, buildSeconds, flatSeconds,
            2 * recorded / flatSeconds * 1e-6);
        std::printf("ratio (renderer's structure time / flat scene time on the same rays): %.3f\n",
                    structureSeconds / flatSeconds);
        std::printf(
            "rays whose outcome differs: %llu of %llu on the renderer's structure, %llu on the flat scene\n",
            (unsigned long long)structureWrong / 2, (unsigned long long)recorded,
            (unsigned long long)flatWrong / 2);
        // The flat scene's own rounding moves a few hits; more means the rays were not the same.
        if (structureWrong != 0 || flatWrong * 1000 > 2 * recorded || recorded == 0) rc = 1;
    }
    return rc;
}
