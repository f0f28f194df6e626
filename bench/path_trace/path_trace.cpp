// Samples per second of the path tracer: progressive frames of the renderer as the program
// renders them (the hub and its core on the software GPU, the scene loaded from a tsscene
// through the importer, the scene's ray dispatch with its shader tables, fixed descriptors
// and per-frame buffers) over a generated scene of strips (1 M triangles in 10,000 instances
// by default, the scene_load benchmark's strips packed closer, some of them emitters, under
// an environment), then the same rays traced by raw Embree (rtcIntersect1 / rtcOccluded1 on
// the same instances) in a plain parallel loop; prints both side by side with their ratio.
// Beside it the renderer's samples per second on the same strips lit by a rectangle light
// above them and the sun (light sampling and its shadow rays), from a scene of its own.
//
//   path_trace [--quick] [--frames N] [--width W] [--height H] [--nodes N] [--triangles T]
//              [--image PATH] [--render-only] [--keep PATH] [--scene PATH] [--cut-outs all|NAME]
//
// The scene is written as a tsscene into a temporary folder (or to --keep's path, which is
// left behind). Each frame is rendered twice: timed and unobserved, then again with its rays
// recorded (the kernels draw the same samples for the same sample index), and those rays are
// replayed. Only the path-tracing dispatch is timed: not the load, the per-frame uploads or
// the post-processing. The ratio is the renderer's time over raw Embree's on those rays (the
// target is at most 1.3), over all frames and as the median of the frames' own ratios (six
// frames by default); raw Embree on the flattened triangles is shown too, over all frames and
// frame by frame, once more with each run of a worker's shadow rays as 8-wide occlusion
// packets (what tracing a tile's shadow rays together could gain), and the software GPU's
// traceRay alone, with and without the hits the kernels would see, so that the gap splits
// into traversal, hit records and kernels. The flat Embree scene is built at the quality of the
// renderer's flattened level (medium, unless NEBX_SOFTGPU_BUILD_QUALITY asks for another),
// and the bench says which. --quick renders a small scene at 320 x 180 for CI.
// --image writes the mean of the frames as a binary PPM.
// --render-only renders the frames and nothing else, for a profiler. --scene renders that
// tsscene instead, with its own render options, and nothing else: the dispatch timed as
// above, then as many whole frames of the program (updates, passes and post-processing
// included) timed one by one, to give the interactive frame rate. --cut-outs renders, instead
// of the strips, a plant of cut-out leaves over a floor under the sun (shadow rays through
// leaves, each running the any-hit kernel), once per way its opacity map reaches the kernel,
// with each variant's seconds for the same frames.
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
#include <random>
#include <string>
#include <vector>

#include "Data/path_tracing_kernels.h"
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
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene_types/transform.h"

namespace {

using nebx::kernels::Vec3;

struct Options {
    int32_t nodes = 10000;
    int32_t triangles = 1000000;
    int32_t width = 1280, height = 720;
    int32_t frames = 6;
    std::string image;
    std::string keep;         // where the scene file goes and stays; empty: a temporary folder
    bool renderOnly = false;  // no recording and no raw Embree: the renderer alone, for a profiler
    std::string scene;        // a tsscene to render instead of the strips (implies renderOnly)
    std::string cutOuts;      // the cut-out leaves' variants to render instead: "all" or a name's start
};

using Clock = std::chrono::steady_clock;
using kxbench::secondsSince;

struct Timing {
    double wall = 0, cpu = 0;
    Timing& operator+=(const Timing& b) {
        wall += b.wall;
        cpu += b.cpu;
        return *this;
    }
};

// Times one call of f.
template <class F>
Timing timed(F&& f) {
    const double c0 = kxbench::processorSeconds();
    const auto t0 = Clock::now();
    f();
    return {secondsSince(t0), kxbench::processorSeconds() - c0};
}

// ---- The scene -------------------------------------------------------------------------

// Every emitterEvery-th strip emits; of the rest, every glossyEvery-th is a glossy reflector.
constexpr int32_t kEmitterEvery = 50;
constexpr int32_t kGlossyEvery = 5;
const char* const kMaterialNames[3] = {"diffuse_mtl", "glossy_mtl", "emitter_mtl"};

struct SceneNode {
    nebx::Transform transform;
    int32_t material;                                        // into kMaterialNames
    int32_t firstVertex, vertexCount, firstFace, faceCount;  // into Strips::vertices / faces
};

// What both tracers trace: the strips in their own space with the transform of each.
struct Strips {
    std::vector<float> vertices;  // object space, x y z
    std::vector<int32_t> faces;
    std::vector<SceneNode> nodes;
    float spread = 0;
};

Strips generateStrips(const Options& o) {
    Strips s;
    // About the same density of strips for any node count.
    s.spread = 30.0f * std::cbrt(float(o.nodes) / 10000.0f);
    const int32_t perNode = o.triangles / o.nodes;
    kxbench::generateStrips(o.nodes, perNode, s.spread, [&](const kxbench::StripNode& n) {
        SceneNode node;
        node.transform.offs = {n.offset[0], n.offset[1], n.offset[2]};
        node.material = n.index % kEmitterEvery == 0 ? 2 : n.index % kGlossyEvery == 0 ? 1 : 0;
        node.firstVertex = int32_t(s.vertices.size() / 3);
        node.vertexCount = int32_t(n.vertices.size() / 3);
        node.firstFace = int32_t(s.faces.size() / 3);
        node.faceCount = int32_t(n.faces.size() / 3);
        s.vertices.insert(s.vertices.end(), n.vertices.begin(), n.vertices.end());
        s.faces.insert(s.faces.end(), n.faces.begin(), n.faces.end());
        s.nodes.push_back(node);
    });
    return s;
}

void toWorld(const nebx::Transform& t, const float* v, float out[3]) {
    const TsUtils::Vector* c = t.m.col;
    out[0] = c[0].x * v[0] + c[1].x * v[1] + c[2].x * v[2] + t.offs.x;
    out[1] = c[0].y * v[0] + c[1].y * v[1] + c[2].y * v[2] + t.offs.y;
    out[2] = c[0].z * v[0] + c[1].z * v[1] + c[2].z * v[2] + t.offs.z;
}

// The strips as a tsscene: one mesh and node per strip (vertices and offsets exact, as hex
// lists and round-tripping decimals), the three materials, a blue-grey environment and a camera looking at the
// middle from outside the cube of strips with a horizontal field of view of 50 degrees.
// Written beside the path and renamed into place, so that a failed write leaves no partial
// scene under it.
// lit adds a rectangle light above the strips, facing down, and the sun 45 degrees up.
bool writeTsscene(const std::string& path, const Strips& s, bool lit = false) {
    return kxbench::writeFileWhole(path, [&](std::ostream& out) {
        char line[512];
        out << "SettingsUnitsInfo settingsUnitsInfo {\n  meters_scale=1.0;\n  scene_upDir=Vector(0, 0, "
               "1);\n}\n\n";
        // The scene's own environment: a loaded scene sets the renderer's, black without one.
        out << "SettingsEnvironment settingsEnvironment {\n  bg_color=Color(0.25, 0.3, 0.4);\n"
               "  gi_color=Color(0.25, 0.3, 0.4);\n}\n\n";
        const float d = 2.6f * s.spread;
        const Vec3 eye{0.35f * d, -d, 0.3f * d};
        kxbench::writeCameraView(out, eye, -eye);
        out << "BRDFDiffuse diffuse_brdf {\n  color=Color(0.7, 0.7, 0.7);\n}\n"
               "MtlSingleBRDF diffuse_mtl {\n  brdf=diffuse_brdf;\n}\n\n"
               "BRDFZelkMtl glossy_brdf {\n  diffuse=AColor(0.2, 0.2, 0.2, 1);\n  reflect=AColor(0.8, 0.8, 0.8, "
               "1);\n"
               "  reflect_glossiness=0.8;\n  brdf_type=0;\n}\n"
               "MtlSingleBRDF glossy_mtl {\n  brdf=glossy_brdf;\n}\n\n"
               "BRDFLight emitter_brdf {\n  color=AColor(4, 4, 3.2, 1);\n  affect_gi=1;\n}\n"
               "MtlSingleBRDF emitter_mtl {\n  brdf=emitter_brdf;\n}\n\n";
        if (lit) {
            const float half = 0.3f * s.spread;
            std::snprintf(
                line, sizeof line,
                "LightRectangle rect_light {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), "
                "Vector(0, 0, 1)), Vector(0, 0, %.9g));\n  color=AColor(1, 0.95, 0.9, 1);\n  intensity=4;\n"
                "  units=0;\n  u_size=%.9g;\n  v_size=%.9g;\n}\n\n",
                1.2 * s.spread, half, half);
            out << line;
            out << "SunLight sun {\n  transform=Transform(Matrix(Vector(0.7071068, -0.7071068, 0), Vector(0.5, "
                   "0.5, "
                   "0.7071068), Vector(-0.5, -0.5, 0.7071068)), Vector(-50, -50, 70.71068));\n"
                   "  intensity_multiplier=0.05;\n}\n\n";
        }
        for (size_t i = 0; i < s.nodes.size(); ++i) {
            const SceneNode& n = s.nodes[i];
            const float offset[3] = {n.transform.offs.x, n.transform.offs.y, n.transform.offs.z};
            kxbench::writeStripNode(out, i, &s.vertices[size_t(3 * n.firstVertex)], size_t(n.vertexCount),
                                    &s.faces[size_t(3 * n.firstFace)], size_t(n.faceCount), offset,
                                    kMaterialNames[n.material]);
        }
    });
}

// ---- The renderer's side --------------------------------------------------------------

// The hub and its core on one software adapter, as the program builds them, with the frame
// options of a plain progressive render: eight bounces of every kind, no roulette, no
// clamping, no light cache (the blue-grey environment is the scene's).
class Renderer {
public:
    // False with a message.
    bool start(const Options& o, const std::string& scenePath) {
        if (!m_session.open(o.width, o.height, false)) return false;
        core = m_session.core;
        // A given scene renders with its own options.
        if (!o.scene.empty()) return load(o, scenePath);
        nebx::RendererOptions& r = m_session.options();
        r.num_total_bounces->setValue(nebx::Variant(int32_t(8)));
        r.num_gi_bounces->setValue(nebx::Variant(int32_t(8)));
        r.num_refl_bounces->setValue(nebx::Variant(int32_t(8)));
        r.num_refr_bounces->setValue(nebx::Variant(int32_t(8)));
        r.enable_rr_termination->setValue(nebx::Variant(false));
        r.clamp_sec_intensity->setValue(nebx::Variant(false));
        r.lc_enabled->setValue(nebx::Variant(false));
        // Every sample traces every pixel, as the figures assume.
        r.noise_threshold->setValue(nebx::Variant(0.0f));
        return load(o, scenePath);
    }

    // The next sample as the program renders it: the whole frame, until the device is idle.
    Timing renderWholeFrame() {
        return timed([&] {
            core->renderFrame(0, nullptr, nullptr);
            core->waitForDevices();
        });
    }

    // The next sample: the core's per-frame update untimed, then the timed path-tracing
    // dispatch of the scene until the device is idle.
    Timing renderFrame() {
        core->waitForDevices();
        core->prepareFrame();
        submit();
        m_samplesBefore = core->sampleCount();
        const Timing t = timed([&] {
            core->recordPathTracing(false);
            core->waitForDevices();
        });
        core->advanceFrameParity();
        return t;
    }

    // The sample renderFrame rendered last, once more: the same dispatch with the same
    // blocks draws the same samples.
    void renderAgain() { core->recordSampleAgain(m_samplesBefore); }

    // The accumulated samples, four floats (red, green, blue, coverage) per pixel.
    float* sums() const {
        return reinterpret_cast<float*>(core->scene()->deviceData()[0].gpu.aaSum->hostData());
    }
    size_t sumBytes() const { return size_t(w) * size_t(h) * 16; }
    int32_t samples() const { return core->sampleCount(); }

    // The mean over the pixels of the mean of the samples.
    void meanBeauty(float out[3]) const {
        const float* s = sums();
        double m[3] = {0, 0, 0};
        for (int32_t i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k) m[k] += s[4 * i + k];
        for (int k = 0; k < 3; ++k) out[k] = float(m[k] / (double(w) * h * samples()));
    }

    bool writeImage(const std::string& path) const {
        return kxbench::writeSrgbPpm(path, sums(), w, h, float(samples()));
    }

    const std::string& error() const { return m_session.error(); }
    bool describeTopLevel(softgpu::AccelerationStructureInfo& info) const {
        return m_session.describeTopLevel(info);
    }

    nebx::TamiroCore* core = nullptr;
    int32_t w = 0, h = 0;

private:
    // Loads the scene and renders the first frame, which settles what later frames reuse.
    bool load(const Options& o, const std::string& scenePath) {
        if (!m_session.load(scenePath)) return false;
        w = o.width;
        h = o.height;
        return true;
    }

    // Runs what the update recorded, so that the timed part holds the dispatch alone.
    void submit() {
        for (nebx::Device* d : core->devices()) {
            d->directWrapper->execute();
            d->directWrapper->waitIdle();
        }
    }

    kxbench::RendererSession m_session;
    int32_t m_samplesBefore = 0;
};

// ---- Recording the rays the kernels trace ---------------------------------------------

struct RecordedRay {
    float origin[3];
    float tMin;
    float direction[3];
    float tMax;
    uint32_t shadow;  // any hit ends the search
    uint32_t hit;     // what the pipeline found: a hit, or for a shadow ray an occluder
    float t;          // the distance of a forward ray's hit
};

struct Recorder {
    std::vector<RecordedRay> rays;
};

std::atomic<uint64_t> g_recordedStructure{0};  // what the kernels traced against
std::mutex g_recordersMutex;
std::vector<std::unique_ptr<Recorder>> g_recorders;
thread_local Recorder* t_recorder = nullptr;

constexpr uint32_t kShadowRayFlags =
    softgpu::kRayFlagAcceptFirstHitAndEndSearch | softgpu::kRayFlagSkipClosestHitShader;

// Traces through the pipeline as usual, then keeps the ray and its outcome.
void recordingTraceHandler(softgpu::RayContext& context, const softgpu::TraceRayCall& call) {
    softgpu::traceRayThroughPipeline(context, call);
    g_recordedStructure.store(call.accelerationStructure, std::memory_order_relaxed);
    Recorder* r = t_recorder;
    if (!r) {
        std::lock_guard<std::mutex> lock(g_recordersMutex);
        g_recorders.push_back(std::make_unique<Recorder>());
        r = t_recorder = g_recorders.back().get();
    }
    RecordedRay ray;
    std::memcpy(ray.origin, call.ray.origin, 12);
    std::memcpy(ray.direction, call.ray.direction, 12);
    ray.tMin = call.ray.tMin;
    ray.tMax = call.ray.tMax;
    ray.shadow = (call.rayFlags & kShadowRayFlags) == kShadowRayFlags;
    if (ray.shadow) {
        ray.hit = static_cast<const nebx::kernels::ShadowPayload*>(call.payload)->visible == 0;
        ray.t = 0;
    } else {
        const auto* p = static_cast<const nebx::kernels::ForwardPayload*>(call.payload);
        ray.hit = p->hit;
        ray.t = p->t;
    }
    r->rays.push_back(ray);
}

// ---- Raw Embree -----------------------------------------------------------------------

struct RawScene {
    RTCDevice device = nullptr;
    RTCScene instanced = nullptr;  // one scene per strip, as instances of a top-level scene
    RTCScene flat = nullptr;       // every triangle in world space, in one scene
    std::vector<RTCScene> strips;

    ~RawScene() {
        for (RTCScene s : strips) rtcReleaseScene(s);
        if (instanced) rtcReleaseScene(instanced);
        if (flat) rtcReleaseScene(flat);
        if (device) rtcReleaseDevice(device);
    }
};

// Threads of every timed part, raw Embree's too: the software GPU's own count
// (NEBX_SOFTGPU_THREADS, else the processors the process may use), to compare like with like.
unsigned benchThreads() { return softgpu::workerConcurrency(); }

// The flat scene is built at flatQuality, the renderer's flattened level's, so that the
// ratio against it sets like against like; flatSeconds gets its build's time.
void buildRaw(const Strips& s, RawScene& raw, RTCBuildQuality flatQuality, double& flatSeconds) {
    raw.device = rtcNewDevice(("threads=" + std::to_string(benchThreads())).c_str());
    raw.instanced = rtcNewScene(raw.device);
    std::vector<float> world;
    std::vector<int32_t> worldFaces;
    for (const SceneNode& n : s.nodes) {
        RTCScene strip = rtcNewScene(raw.device);
        RTCGeometry g = kxbench::embreeTriangles(raw.device, &s.vertices[size_t(3 * n.firstVertex)],
                                                 size_t(n.vertexCount), &s.faces[size_t(3 * n.firstFace)],
                                                 size_t(n.faceCount));
        rtcAttachGeometry(strip, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(strip);
        raw.strips.push_back(strip);
        RTCGeometry inst = rtcNewGeometry(raw.device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, strip);
        float m[12];
        n.transform.toRowMajor3x4(m);
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, m);
        rtcCommitGeometry(inst);
        rtcAttachGeometry(raw.instanced, inst);
        rtcReleaseGeometry(inst);

        const int32_t base = int32_t(world.size() / 3);
        for (int32_t i = 0; i < n.vertexCount; ++i) {
            float v[3];
            toWorld(n.transform, &s.vertices[size_t(3 * (n.firstVertex + i))], v);
            world.insert(world.end(), v, v + 3);
        }
        for (int32_t i = 0; i < 3 * n.faceCount; ++i)
            worldFaces.push_back(base + s.faces[size_t(3 * n.firstFace + i)]);
    }
    rtcCommitScene(raw.instanced);
    const auto t0 = Clock::now();
    raw.flat = rtcNewScene(raw.device);
    rtcSetSceneBuildQuality(raw.flat, flatQuality);
    RTCGeometry g = kxbench::embreeTriangles(raw.device, world.data(), world.size() / 3, worldFaces.data(),
                                             worldFaces.size() / 3);
    rtcAttachGeometry(raw.flat, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(raw.flat);
    flatSeconds = secondsSince(t0);
}

kxbench::TracedRay tracedOf(const RecordedRay& r) {
    return {r.origin, r.direction, r.tMin, r.tMax, r.shadow != 0, r.hit != 0, r.t};
}

// Whether raw Embree finds what the pipeline found for the ray.
bool traceRaw(RTCScene scene, const RecordedRay& r) { return kxbench::embreeAgrees(scene, tracedOf(r)); }

// The rays from begin to end as traceRaw traces them, except that each run of shadow rays goes
// to Embree as occlusion packets: a worker records the shadow rays of its paths' bounces side
// by side, so a run is what the renderer could trace together. The rays found wrong.
uint64_t traceRawShadowPackets(RTCScene scene, const RecordedRay* begin, const RecordedRay* end) {
    uint64_t wrong = 0;
    for (const RecordedRay* r = begin; r != end;) {
        if (!r->shadow) {
            wrong += !traceRaw(scene, *r++);
            continue;
        }
        kxbench::TracedRay run[kxbench::kShadowPacket];
        size_t n = 0;
        while (n < kxbench::kShadowPacket && r != end && r->shadow) run[n++] = tracedOf(*r++);
        wrong += kxbench::embreeShadowPacketDisagreements(scene, run, n);
    }
    return wrong;
}

// The software GPU's request for a recorded ray, on the recorded structure.
softgpu::TraceRayRequest requestOf(const RecordedRay& r) {
    softgpu::TraceRayRequest q;
    q.accelerationStructure = g_recordedStructure.load(std::memory_order_relaxed);
    q.rayFlags = r.shadow ? kShadowRayFlags : 0;
    std::memcpy(q.origin, r.origin, 12);
    std::memcpy(q.direction, r.direction, 12);
    q.tMin = r.tMin;
    q.tMax = r.tMax;
    return q;
}

// Whether the software GPU's own traceRay, without the pipeline's shaders, finds what the
// pipeline found: the structure's traversal apart from the kernels.
bool traceSoftgpu(const RecordedRay& r) {
    const softgpu::TraceRayRequest q = requestOf(r);
    if (r.shadow) return softgpu::traceOcclusion(q) == (r.hit != 0);
    softgpu::TraceRayHit h;
    const bool hit = softgpu::traceRay(q, &h);
    return hit == (r.hit != 0) && (!hit || std::fabs(h.t - r.t) <= 1e-3f * std::fmax(1.0f, r.t));
}

// The same without the hit that the kernels would see (instance, ids, transforms): Embree's
// traversal of the software GPU's structure alone.
bool traceSoftgpuBare(const RecordedRay& r) {
    const softgpu::TraceRayRequest q = requestOf(r);
    if (r.shadow) return softgpu::traceOcclusion(q) == (r.hit != 0);
    return softgpu::traceRay(q, nullptr) == (r.hit != 0);
}

// Traces every recorded ray on every core, in the order each worker recorded them, in
// chunks taken in turn; returns seconds and counts the outcomes that differ.
template <class Trace>
Timing replay(Trace&& trace, uint64_t& mismatches) {
    std::vector<kxbench::RayChunk<RecordedRay>> chunks;
    for (const auto& r : g_recorders) kxbench::appendRayChunks(chunks, r->rays);
    const Timing t = timed([&] { mismatches += kxbench::traceRayChunks(chunks, benchThreads(), trace); });
    return t;
}

// replay, with trace taking a chunk of rays at a time and giving the count it found wrong.
template <class Trace>
Timing replayChunks(Trace&& trace, uint64_t& mismatches) {
    std::vector<kxbench::RayChunk<RecordedRay>> chunks;
    for (const auto& r : g_recorders) kxbench::appendRayChunks(chunks, r->rays);
    return timed([&] { mismatches += kxbench::traceChunks(chunks, benchThreads(), trace); });
}

// The strips lit by a rectangle light and the sun, from a scene file of their own in a
// temporary folder: o.frames timed frames as renderFrame times them, and the mean beauty.
bool renderLit(const Options& o, const Strips& s, Timing& time, float mean[3]) {
    std::string folder = kxbench::tempFolder() + "/path_trace_lit_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "path_trace: no temporary folder\n");
        return false;
    }
    const std::string path = folder + "/lit.tsscene";
    Renderer renderer;
    bool ok = writeTsscene(path, s, true);
    if (!ok) std::fprintf(stderr, "path_trace: cannot write %s\n", path.c_str());
    ok = ok && renderer.start(o, path);
    if (!ok && !renderer.error().empty()) std::fprintf(stderr, "path_trace: %s\n", renderer.error().c_str());
    std::remove(path.c_str());
    rmdir(folder.c_str());
    if (!ok) return false;
    for (int32_t f = 0; f < o.frames; ++f) time += renderer.renderFrame();
    renderer.meanBeauty(mean);
    return true;
}

constexpr const char* kUsage =
    "usage: path_trace [--quick] [--frames N] [--width W] [--height H] [--nodes N] "
    "[--triangles T] [--image PATH] [--render-only] [--keep PATH] [--scene PATH] [--cut-outs all|NAME]";

int usage() { return kxbench::benchUsage(kUsage); }

// ---- Cut-out leaves ---------------------------------------------------------------------

// A plant of cut-out leaves over a floor under the sun: every leaf a quad whose opacity is an
// elliptic mask bitmap, so that most shadow rays from the floor below cross leaves and run the
// any-hit kernel on each. The variants differ in how the opacity reaches the kernel: a plain
// mask its texture slot places, or the mask turned a quarter by its UVW transform, which the
// material's input graph samples; and whether the leaves have other maps besides (colour,
// reflection, glossiness: more nodes in the same graph).
struct CutOutVariant {
    const char* name;
    const char* opacity;  // the mask's TexBitmap
    bool otherMaps;
};
const CutOutVariant kCutOutVariants[] = {
    {"plain opacity, other maps", "mask_plain", true},
    {"turned opacity, other maps", "mask_turned", true},
    {"turned opacity alone", "mask_turned", false},
};

// An uncompressed 24-bit TGA of w x h texels, bottom row first; colour(u, v) gives r, g, b.
template <class Colour>
bool writeTga(const std::string& path, int w, int h, Colour colour) {
    return kxbench::writeFileWhole(path, [&](std::ostream& out) {
        // Uncompressed true colour, 24 bits a texel, the origin at the bottom left.
        unsigned char header[18] = {};
        header[2] = 2;
        header[12] = (unsigned char)(w & 255), header[13] = (unsigned char)(w >> 8);
        header[14] = (unsigned char)(h & 255), header[15] = (unsigned char)(h >> 8);
        header[16] = 24;
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float rgb[3];
                colour((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), rgb);
                for (int k = 2; k >= 0; --k)
                    out.put(char(std::lround(255.0f * std::clamp(rgb[k], 0.0f, 1.0f))));
            }
    });
}

// The leaves' scene in folder, its bitmaps beside it: `leaves` quads of 0.4 m at random in a
// ball of 1.2 m around a point 1.6 m above the floor, each turned at random, UVs 0 to 1 on
// mapping channel 1.
bool writeCutOutScene(const std::string& folder, const CutOutVariant& v, int32_t leaves) {
    const std::string mask = folder + "/leaf_mask.tga", colour = folder + "/leaf_colour.tga";
    const bool images = writeTga(mask, 64, 64,
                                 [](float u, float t, float* rgb) {
                                     const float a = (u - 0.5f) / 0.46f, b = (t - 0.5f) / 0.3f;
                                     rgb[0] = rgb[1] = rgb[2] = a * a + b * b < 1.0f ? 1.0f : 0.0f;
                                 }) &&
                        writeTga(colour, 64, 64, [](float u, float t, float* rgb) {
                            const float vein = std::fabs(t - 0.5f) < 0.03f ? 0.3f : 0.0f;
                            rgb[0] = 0.12f + vein;
                            rgb[1] = 0.3f + 0.35f * u + vein;
                            rgb[2] = 0.06f;
                        });
    if (!images) return false;
    return kxbench::writeFileWhole(folder + "/leaves.tsscene", [&](std::ostream& out) {
        out << "SettingsUnitsInfo settingsUnitsInfo {\n  meters_scale=1.0;\n  scene_upDir=Vector(0, 0, 1);\n}\n\n"
               "SettingsEnvironment settingsEnvironment {\n  bg_color=Color(0.25, 0.3, 0.4);\n"
               "  gi_color=Color(0.25, 0.3, 0.4);\n}\n\n";
        kxbench::writeCameraView(out, {3.2f, -4.2f, 3.4f}, {-3.2f, 4.2f, -2.6f});
        out << "SunLight sun {\n  transform=Transform(Matrix(Vector(0.7071068, -0.7071068, 0), Vector(0.5, 0.5, "
               "0.7071068), Vector(-0.5, -0.5, 0.7071068)), Vector(-50, -50, 70.71068));\n"
               "  intensity_multiplier=0.05;\n}\n\n"
               "GeomStaticMesh floor_mesh {\n  vertices=ListVector(Vector(-6, -6, 0), Vector(6, -6, 0), "
               "Vector(6, 6, 0), Vector(-6, 6, 0));\n  faces=ListInt(0, 1, 2, 0, 2, 3);\n}\n"
               "BRDFDiffuse floor_brdf {\n  color=Color(0.7, 0.7, 0.7);\n}\n"
               "MtlSingleBRDF floor_mtl {\n  brdf=floor_brdf;\n}\n"
               "Node floor@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
               "Vector(0, 0, 0));\n  geometry=floor_mesh;\n  material=floor_mtl;\n}\n\n";
        // The mask on the leaves' UVs, and turned a quarter about the middle of the leaf.
        out << "UVWGenChannel plain_uvw {\n  uvw_channel=1;\n}\n"
               "UVWGenChannel turned_uvw {\n  uvw_channel=1;\n  uvw_transform=Transform(Matrix(Vector(0, 1, 0), "
               "Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(1, 0, 0));\n}\n";
        for (const char* name : {"mask_plain", "mask_turned"})
            out << "BitmapBuffer " << name << "_buffer {\n  file=\"" << mask
                << "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap " << name << " {\n  bitmap=" << name
                << "_buffer;\n  uvwgen="
                << (std::strcmp(name, "mask_plain") == 0 ? "plain_uvw" : "turned_uvw") << ";\n}\n";
        out << "BitmapBuffer colour_buffer {\n  file=\"" << colour
            << "\";\n}\nTexBitmap leaf_colour {\n  bitmap=colour_buffer;\n  uvwgen=turned_uvw;\n}\n"
               "TexNoise leaf_reflect {\n  uvwgen=plain_uvw;\n  noiseType=1;\n  octaves=4;\n  frequency1=6;\n"
               "  color1=Color(0.02, 0.02, 0.02);\n  color2=Color(0.2, 0.2, 0.2);\n}\n"
               "TexNoise leaf_gloss {\n  uvwgen=plain_uvw;\n  noiseType=1;\n  octaves=3;\n  frequency1=9;\n"
               "  color1=Color(0.5, 0.5, 0.5);\n  color2=Color(0.9, 0.9, 0.9);\n}\n";
        out << "BRDFZelkMtl leaf_brdf {\n"
            << (v.otherMaps
                    ? "  diffuse=leaf_colour;\n  reflect=leaf_reflect;\n  reflect_glossiness=leaf_gloss;\n"
                    : "  diffuse=Color(0.15, 0.45, 0.1);\n  reflect=Color(0, 0, 0);\n")
            << "  opacity=" << v.opacity << ";\n}\nMtlSingleBRDF leaf_mtl {\n  brdf=leaf_brdf;\n}\n";
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::string vertices, uvs, faces;
        char line[256];
        for (int32_t i = 0; i < leaves; ++i) {
            Vec3 c;
            do c = {unit(random), unit(random), unit(random)};
            while (dot(c, c) > 1.0f);
            c = c * 1.2f + Vec3{0, 0, 1.6f};
            // Two random unit directions across the leaf.
            Vec3 a = normalize(Vec3{unit(random), unit(random), unit(random)});
            Vec3 b = normalize(cross(a, Vec3{unit(random), unit(random), unit(random)}));
            a = a * 0.2f, b = b * 0.2f;
            const Vec3 corners[4] = {c - a - b, c + a - b, c + a + b, c - a + b};
            for (const Vec3& p : corners) {
                std::snprintf(line, sizeof line, "%sVector(%.6g, %.6g, %.6g)", vertices.empty() ? "" : ", ",
                              p.x, p.y, p.z);
                vertices += line;
            }
            uvs += std::string(i ? ", " : "") +
                   "Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)";
            const int32_t k = 4 * i;
            std::snprintf(line, sizeof line, "%s%d, %d, %d, %d, %d, %d", i ? ", " : "", k, k + 1, k + 2, k,
                          k + 2, k + 3);
            faces += line;
        }
        out << "GeomStaticMesh leaves_mesh {\n  vertices=ListVector(" << vertices << ");\n  faces=ListInt("
            << faces << ");\n  map_channels=List(List(1, ListVector(" << uvs << "), ListInt(" << faces
            << ")));\n}\n"
            << "Node leaves@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
               "Vector(0, 0, 0));\n  geometry=leaves_mesh;\n  material=leaf_mtl;\n}\n";
    });
}

// --cut-outs all: each variant's o.frames frames timed as renderFrame times them, one variant
// after the other (2,000 leaves from 640 x 360 up, 400 below); --cut-outs NAME renders only the
// variants whose names begin so, and --image writes the mean of the last.
int renderCutOuts(const Options& o) {
    std::string folder = kxbench::tempFolder() + "/path_trace_leaves_XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "path_trace: no temporary folder\n");
        return 1;
    }
    const int32_t leaves = o.width * o.height >= 640 * 360 ? 2000 : 400;
    std::printf("cut-out leaves: %d quads over a floor under the sun, %d x %d, %d frames\n", leaves, o.width,
                o.height, o.frames);
    std::printf("%-34s %10s %12s %12s %10s\n", "", "seconds", "samples/s", "processor s", "mean red");
    int rc = 0, rendered = 0;
    double first = 0;
    for (const CutOutVariant& v : kCutOutVariants) {
        if (o.cutOuts != "all" && std::strncmp(v.name, o.cutOuts.c_str(), o.cutOuts.size()) != 0) continue;
        ++rendered;
        Renderer renderer;
        const bool ok = writeCutOutScene(folder, v, leaves) && renderer.start(o, folder + "/leaves.tsscene");
        for (const char* file : {"leaves.tsscene", "leaf_mask.tga", "leaf_colour.tga"})
            std::remove((folder + "/" + file).c_str());
        if (!ok) {
            std::fprintf(stderr, "path_trace: %s: %s\n", v.name,
                         renderer.error().empty() ? "cannot write the scene" : renderer.error().c_str());
            rc = 1;
            break;
        }
        Timing t;
        for (int32_t f = 0; f < o.frames; ++f) t += renderer.renderFrame();
        float mean[3];
        renderer.meanBeauty(mean);
        if (first == 0) first = t.wall;
        std::printf("%-34s %10.3f %12.0f %12.3f %10.4f  (%.3f of the first)\n", v.name, t.wall,
                    double(o.width) * o.height * o.frames / t.wall, t.cpu, mean[0], t.wall / first);
        if (!o.image.empty() && !renderer.writeImage(o.image)) {
            std::fprintf(stderr, "path_trace: cannot write %s\n", o.image.c_str());
            rc = 1;
        }
    }
    rmdir(folder.c_str());
    if (rendered == 0) {
        std::fprintf(stderr, "path_trace: no cut-out variant begins with \"%s\"\n", o.cutOuts.c_str());
        return usage();
    }
    return rc;
}

// --scene: the dispatch of each frame timed, then whole frames of the program.
int renderScene(const Options& o) {
    Renderer renderer;
    if (!renderer.start(o, o.scene)) {
        std::fprintf(stderr, "path_trace: %s\n", renderer.error().c_str());
        return 1;
    }
    Timing dispatch;
    for (int32_t f = 0; f < o.frames; ++f) dispatch += renderer.renderFrame();
    std::vector<double> frames;
    for (int32_t f = 0; f < o.frames; ++f) frames.push_back(renderer.renderWholeFrame().wall);
    std::sort(frames.begin(), frames.end());
    const double median = kxbench::median(frames);
    std::printf(
        "path_trace: %s, %d x %d: the dispatch %.2f ms a frame (%.2f processor ms); whole frames %.2f ms "
        "median (%.2f to %.2f), %.1f frames/s\n",
        o.scene.c_str(), o.width, o.height, 1e3 * dispatch.wall / o.frames, 1e3 * dispatch.cpu / o.frames,
        1e3 * median, 1e3 * frames.front(), 1e3 * frames.back(), 1.0 / median);
    int rc = 0;
    if (!o.image.empty() && !renderer.writeImage(o.image)) {
        std::fprintf(stderr, "path_trace: cannot write %s\n", o.image.c_str());
        rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // --quick makes the run small; options given beside it still hold.
    const auto quick = [&] {
        o.nodes = 200;
        o.triangles = 20000;
        o.width = 320;
        o.height = 180;
        o.frames = 2;
    };
    if (!kxbench::readQuickBenchArgs(argc, argv, kUsage, quick,
                                     {{"--frames", o.frames},
                                      {"--width", o.width},
                                      {"--height", o.height},
                                      {"--nodes", o.nodes},
                                      {"--triangles", o.triangles},
                                      {"--render-only", o.renderOnly},
                                      {"--image", o.image},
                                      {"--keep", o.keep},
                                      {"--scene", o.scene},
                                      {"--cut-outs", o.cutOuts}}))
        return 2;
    if (o.frames < 1 || o.width < 1 || o.height < 1 || o.nodes < 1 || o.triangles < o.nodes) {
        std::fprintf(stderr, "path_trace: need a frame, a pixel and a triangle per node\n");
        return usage();
    }

    // Only errors reach the console.
    kxbench::quietLog();
    if (!o.scene.empty()) return renderScene(o);
    if (!o.cutOuts.empty()) return renderCutOuts(o);

    const Strips scene = generateStrips(o);
    std::string folder, path = o.keep;
    if (path.empty()) {
        std::string pattern = kxbench::tempFolder() + "/path_trace_XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "path_trace: no temporary folder\n");
            return 1;
        }
        folder = pattern;
        path = folder + "/strips.tsscene";
    }
    uint64_t lightTriangles = 0;
    for (const SceneNode& n : scene.nodes)
        if (n.material == 2) lightTriangles += uint64_t(n.faceCount);
    const bool written = writeTsscene(path, scene);
    auto removeScene = [&] {
        if (folder.empty()) return;
        std::remove(path.c_str());
        rmdir(folder.c_str());
    };
    if (!written) {
        std::fprintf(stderr, "path_trace: cannot write %s\n", path.c_str());
        removeScene();
        return 1;
    }
    // The lit run first, so that its renderer is gone before the other starts.
    Timing lit;
    float litMean[3] = {0, 0, 0};
    if (!o.renderOnly && !renderLit(o, scene, lit, litMean)) {
        removeScene();
        return 1;
    }
    int rc = 0;
    {
        Renderer renderer;
        auto t0 = Clock::now();
        const bool started = renderer.start(o, path);
        removeScene();
        if (!started) {
            std::fprintf(stderr, "path_trace: %s\n", renderer.error().c_str());
            return 1;
        }
        const double buildSeconds = secondsSince(t0);
        softgpu::AccelerationStructureInfo topLevel;
        const bool described = renderer.describeTopLevel(topLevel);
        const softgpu::BuildQuality flatQuality =
            described ? topLevel.flatQuality : softgpu::BuildQuality::Medium;
        RawScene rawScene;
        double rawFlatSeconds = 0;
        t0 = Clock::now();
        if (!o.renderOnly) buildRaw(scene, rawScene, kxbench::embreeQuality(flatQuality), rawFlatSeconds);
        const double rawBuildSeconds = secondsSince(t0);

        // The first frame warmed up; then per frame the timed render, unobserved, the same
        // frame again with its rays recorded (the accumulated samples kept as they were), and
        // the replay of those rays through raw Embree, so that the machine's drift reaches
        // both alike.
        const size_t sumBytes = renderer.sumBytes();
        std::vector<uint8_t> sums(sumBytes);
        uint64_t forward = 0, shadow = 0, mismatches = 0, flatMismatches = 0, tracedMismatches = 0;
        uint64_t packetMismatches = 0, bareMismatches = 0;
        Timing render, raw, flat, traced, packets, bare;
        std::vector<double> frameRatios;  // renderer over raw Embree, frame by frame
        std::vector<double> flatRatios;   // the same against the flattened triangles
        // The timed frames' batches only: the recording handler traces rays one by one.
        const softgpu::TracedBatches batchesBefore = softgpu::tracedBatches();
        for (int32_t f = 0; f < o.frames; ++f) {
            const Timing frame = renderer.renderFrame();
            render += frame;
            if (o.renderOnly) continue;
            std::memcpy(sums.data(), renderer.sums(), sumBytes);
            for (const auto& r : g_recorders) r->rays.clear();
            softgpu::setTraceRayHandler(recordingTraceHandler);
            renderer.renderAgain();
            softgpu::setTraceRayHandler(softgpu::traceRayThroughPipeline);
            std::memcpy(renderer.sums(), sums.data(), sumBytes);
            for (const auto& r : g_recorders)
                for (const RecordedRay& ray : r->rays) ++(ray.shadow ? shadow : forward);
            const Timing rawFrame =
                replay([&](const RecordedRay& r) { return traceRaw(rawScene.instanced, r); }, mismatches);
            raw += rawFrame;
            frameRatios.push_back(frame.wall / rawFrame.wall);
            const Timing flatFrame =
                replay([&](const RecordedRay& r) { return traceRaw(rawScene.flat, r); }, flatMismatches);
            flat += flatFrame;
            flatRatios.push_back(frame.wall / flatFrame.wall);
            traced += replay(traceSoftgpu, tracedMismatches);
            bare += replay(traceSoftgpuBare, bareMismatches);
            packets +=
                replayChunks([&](const RecordedRay* b,
                                 const RecordedRay* e) { return traceRawShadowPackets(rawScene.flat, b, e); },
                             packetMismatches);
        }
        const softgpu::TracedBatches batches = softgpu::tracedBatches();
        const uint64_t batchCalls = batches.calls - batchesBefore.calls;
        const double raysPerCall =
            batchCalls ? double(batches.rays - batchesBefore.rays) / double(batchCalls) : 0.0;
        float mean[3];
        renderer.meanBeauty(mean);
        if (!o.image.empty() && !renderer.writeImage(o.image)) {
            std::fprintf(stderr, "path_trace: cannot write %s\n", o.image.c_str());
            rc = 1;
        }

        const uint64_t pixels = uint64_t(o.width) * uint64_t(o.height);
        const uint64_t primary = pixels * uint64_t(o.frames), rays = forward + shadow;
        const uint64_t bounce = forward > primary ? forward - primary : 0;
        if (o.renderOnly) {
            std::printf(
                "path_trace: the renderer alone, %d frames of %d x %d in %.3f s (%.3f processor s), %.0f "
                "samples/s\n",
                o.frames, o.width, o.height, render.wall, render.cpu, double(primary) / render.wall);
            std::printf("forward rays a trace call: %.2f in %llu calls\n", raysPerCall,
                        (unsigned long long)batchCalls);
        } else {
            std::printf(
                "path_trace: %zu nodes, %zu triangles, %zu emitting triangles, %d x %d, %d frames, %u "
                "threads; "
                "scene loaded in %.2f s (raw Embree built in %.2f s)\n",
                scene.nodes.size(), scene.faces.size() / 3, size_t(lightTriangles), o.width, o.height,
                o.frames, benchThreads(), buildSeconds, rawBuildSeconds);
            std::printf(
                "rays: %llu primary, %llu bounce, %llu shadow (%.2f per sample); mean beauty %.4f %.4f "
                "%.4f\n",
                (unsigned long long)primary, (unsigned long long)bounce, (unsigned long long)shadow,
                double(rays) / double(primary), mean[0], mean[1], mean[2]);
            std::printf("forward rays a trace call: %.2f in %llu calls\n", raysPerCall,
                        (unsigned long long)batchCalls);
            std::printf("%-34s %10s %12s %10s %12s\n", "", "seconds", "samples/s", "Mrays/s", "processor s");
            std::printf("%-34s %10.3f %12.0f %10.2f %12.3f\n", "renderer (kernels, softgpu)", render.wall,
                        double(primary) / render.wall, double(rays) / render.wall * 1e-6, render.cpu);
            std::printf("%-34s %10.3f %12.0f %10s %12.3f\n", "renderer lit: rectangle light, sun", lit.wall,
                        double(primary) / lit.wall, "", lit.cpu);
            std::printf("%-34s %10.3f %12s %10.2f %12.3f\n", "raw Embree, the same instances", raw.wall, "",
                        double(rays) / raw.wall * 1e-6, raw.cpu);
            std::printf("%-34s %10.3f %12s %10.2f %12.3f\n", "raw Embree, flattened triangles", flat.wall, "",
                        double(rays) / flat.wall * 1e-6, flat.cpu);
            std::printf("%-34s %10.3f %12s %10.2f %12.3f\n", "raw Embree, flat, shadow packets", packets.wall,
                        "", double(rays) / packets.wall * 1e-6, packets.cpu);
            std::printf("%-34s %10.3f %12s %10.2f %12.3f\n", "softgpu traceRay alone, no kernels",
                        traced.wall, "", double(rays) / traced.wall * 1e-6, traced.cpu);
            std::printf("%-34s %10.3f %12s %10.2f %12.3f\n", "softgpu traceRay, no hit records", bare.wall,
                        "", double(rays) / bare.wall * 1e-6, bare.cpu);
            std::printf("lit: mean beauty %.4f %.4f %.4f; samples/s lit over unlit %.3f\n", litMean[0],
                        litMean[1], litMean[2], render.wall / lit.wall);
            std::printf(
                "ratio (renderer time / raw Embree time on the same rays): %.3f (target <= 1.3); "
                "against the flattened triangles: %.3f\n",
                render.wall / raw.wall, render.wall / flat.wall);
            // A busy host's bursts reach single frames: their median shows the ratio without them.
            std::printf("ratio frame by frame: median %.3f of %zu frames (%.3f to %.3f)\n",
                        kxbench::median(frameRatios), frameRatios.size(),
                        *std::min_element(frameRatios.begin(), frameRatios.end()),
                        *std::max_element(frameRatios.begin(), frameRatios.end()));
            std::printf(
                "ratio against the flattened triangles frame by frame: median %.3f of %zu frames (%.3f to %.3f)\n",
                kxbench::median(flatRatios), flatRatios.size(),
                *std::min_element(flatRatios.begin(), flatRatios.end()),
                *std::max_element(flatRatios.begin(), flatRatios.end()));
            std::printf(
                "ratio of processor seconds on the same rays: %.3f; against the flattened triangles: %.3f\n",
                render.cpu / raw.cpu, render.cpu / flat.cpu);
            std::printf(
                "rays whose raw Embree outcome differs: %llu of %llu (flattened: %llu, in shadow packets: "
                "%llu, traceRay alone: %llu, without hit records: %llu)\n",
                (unsigned long long)mismatches, (unsigned long long)rays, (unsigned long long)flatMismatches,
                (unsigned long long)packetMismatches, (unsigned long long)tracedMismatches,
                (unsigned long long)bareMismatches);
            std::printf(
                "build quality: the renderer's flattened level %s (%llu triangles), raw Embree's flat scene "
                "%s (built in %.2f s)\n",
                described ? kxbench::qualityName(topLevel.flatQuality) : "unknown",
                (unsigned long long)(described ? topLevel.flatTriangleCount : 0),
                kxbench::qualityName(flatQuality), rawFlatSeconds);
            // A handful of differences come from the flattened triangles' rounding; the
            // instances must agree on nearly every ray, or the rays were not the same.
            if (mismatches * 1000 > rays) rc = 1;
            // The packets trace the flattened triangles: they must agree as the single rays do.
            if (packetMismatches > flatMismatches) rc = 1;
        }
    }
    return rc;
}
