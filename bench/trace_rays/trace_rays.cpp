// Rays per second of traceRay from a ray-generation kernel of the software GPU (a ray
// dispatch with closest-hit and miss records) against a plain loop of raw Embree
// rtcIntersect1 calls, on the same mesh and the same rays, in one run: camera rays over
// a bumpy terrain of about a million triangles and one diffuse bounce from every hit.
//
//   trace_rays [--grid N] [--size W] [--repeat R]
//
// Both sides run on every core in 8 x 8 tiles of pixels; the ratio is the dispatch's time
// over raw Embree's (the target is at most 1.15). Raw Embree on the mesh as one instance
// is shown too: a top-level structure traces through its instances, except that one lone
// instance without a transform, as here, is traced straight.
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/raytracing.h"
#include "platform/softgpu/softgpu.h"
#include "platform/softgpu/worker_threads.h"

namespace {

using namespace softgpu;

// The checks on these values are in main, which requires grid >= 2, size >= 8 and repeat >= 1
// before anything is built.
struct Options {
    uint32_t grid = 708;   // 2 x 708 x 708 = 1,002,528 triangles
    uint32_t size = 1024;  // camera rays: size x size
    // Each tracer is timed this many times and only its fastest run is reported.
    int repeat = 5;
};

// A sum of sines whose value stays within -2.5 to 2.5. heightNormal holds its derivatives, so a
// change to any constant here must be made there too.
float height(float x, float y) {
    return 2.0f * std::sin(x * 0.07f) * std::cos(y * 0.05f) + 0.5f * std::sin(x * 0.31f + y * 0.17f);
}

// Builds the unit normal from the partial derivatives of height() as (-dx, -dy, 1) / l. At (0, 0),
// dx = 0.295 and dy = 0.085, so l is about 1.046 and n about (-0.282, -0.081, 0.956). n[2] is
// positive everywhere, and bounceRay relies on that when it divides by it.
void heightNormal(float x, float y, float n[3]) {
    float dx = 2.0f * 0.07f * std::cos(x * 0.07f) * std::cos(y * 0.05f) +
               0.5f * 0.31f * std::cos(x * 0.31f + y * 0.17f);
    float dy = -2.0f * 0.05f * std::sin(x * 0.07f) * std::sin(y * 0.05f) +
               0.5f * 0.17f * std::cos(x * 0.31f + y * 0.17f);
    float l = std::sqrt(dx * dx + dy * dy + 1);
    n[0] = -dx / l, n[1] = -dy / l, n[2] = 1 / l;
}

// Flat arrays: three floats per vertex and three indices per triangle, both tightly packed. The
// 12-byte strides on the Embree and the softgpu side depend on this layout.
struct Mesh {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
};

// Makes a grid of n x n unit cells with (n + 1) x (n + 1) shared vertices, stored row by row, and
// two triangles per cell.
Mesh terrain(uint32_t n) {
    Mesh m;
    m.vertices.reserve(size_t(n + 1) * (n + 1) * 3);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            m.vertices.insert(m.vertices.end(), {float(x), float(y), height(x, y)});
    m.indices.reserve(size_t(n) * n * 6);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // The lower-left corner of the cell; a row holds n + 1 vertices, so the corner above
            // it is a + n + 1. With n = 2, cell (0, 0) gives the triangles 0, 1, 4 and 0, 4, 3,
            // which share the diagonal and both wind counterclockwise seen from above.
            uint32_t a = y * (n + 1) + x;
            m.indices.insert(m.indices.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    return m;
}

// A small hash, so that both sides draw the same bounce for the same pixel.
float random01(uint32_t& state) {
    // An xorshift step on the caller's state, so a second call with the same variable continues
    // the sequence.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Only the low 24 bits are used: a float holds them exactly, and the largest result, 0xFFFFFF
    // / 0x1000000, stays below 1.
    return float(state & 0xFFFFFF) / float(0x1000000);
}

struct Ray {
    float org[3], dir[3];
};

// A pinhole camera in front of the terrain's y = 0 edge, looking along +y and tilted down. Both
// tracers call this function, which gives them identical rays. The direction is normalised, so a
// hit's t is a distance.
Ray cameraRay(const Options& o, uint32_t px, uint32_t py) {
    float g = float(o.grid);
    // The position scales with the grid to keep the view alike at any size; for grid 708 it is
    // (354, -141.6, 247.8).
    Ray r{{g * 0.5f, -g * 0.2f, g * 0.35f}, {0, 0, 0}};
    // Samples the pixel's centre, mapped to -0.5 to 0.5 across the image.
    float u = (float(px) + 0.5f) / float(o.size) - 0.5f, v = (float(py) + 0.5f) / float(o.size) - 0.5f;
    // Larger py looks higher. The z part runs from about -1.05 to 0.15 and turns positive at v =
    // 0.375, so the last eighth of the rows points above the horizon. At the default grid those
    // rays miss and have no bounce.
    float d[3] = {u * 1.2f, 1.0f, -0.45f + v * 1.2f};
    float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) r.dir[k] = d[k] / l;
    return r;
}

// The diffuse bounce from a hit at distance t: cosine-weighted about the terrain normal.
Ray bounceRay(const Ray& in, float t, uint32_t pixel) {
    Ray r;
    for (int k = 0; k < 3; ++k) r.org[k] = in.org[k] + t * in.dir[k];
    float n[3];
    // Takes the normal of the smooth height function at the hit's x and y, not that of the flat
    // triangle. It needs no hit data beyond t, so the two tracers need not agree on how they
    // report normals.
    heightNormal(r.org[0], r.org[1], n);
    // The multiplier is odd, so different pixel numbers give different seeds, with the product
    // wrapping modulo 2^32. Both tracers must number pixels as y * size + x, or their bounces
    // differ.
    uint32_t state = pixel * 9781u + 6271u;
    // The angle takes the first random number and the radius the second; the two declarators are
    // evaluated in that order.
    float a = random01(state) * 6.2831853f, s = std::sqrt(random01(state));
    // A point on the unit disc lifted onto the hemisphere: s * s + (1 - s * s) = 1, so the vector
    // has unit length. The max keeps rounding from putting a negative number under the root.
    float local[3] = {s * std::cos(a), s * std::sin(a), std::sqrt(std::max(0.0f, 1 - s * s))};
    // Perpendicular to n by construction: the dot product is n[0] - n[2] * n[0] / n[2] = 0. Its y
    // is 0, which is why only x and z enter the length below.
    float t1[3] = {1, 0, -n[0] / n[2]};
    float l = std::sqrt(t1[0] * t1[0] + t1[2] * t1[2]);
    t1[0] /= l, t1[2] /= l;
    // The cross product of n and t1, already of unit length because those two are perpendicular
    // unit vectors.
    float t2[3] = {n[1] * t1[2] - n[2] * t1[1], n[2] * t1[0] - n[0] * t1[2], n[0] * t1[1] - n[1] * t1[0]};
    for (int k = 0; k < 3; ++k) r.dir[k] = local[0] * t1[k] + local[1] * t2[k] + local[2] * n[k];
    return r;
}

// Threads of every timed part, raw Embree's too: the software GPU's own count
// (NEBX_SOFTGPU_THREADS, else the processors the process may use), to compare like with like.
unsigned benchThreads() { return softgpu::workerConcurrency(); }

// Runs body(pixel index range) over 8 x 8 tiles on benchThreads() threads, in the software
// GPU's workers' floating-point mode; returns seconds.
double runTiles(const Options& o, const std::function<uint64_t(uint32_t x0, uint32_t y0)>& tile,
                uint64_t& rays) {
    // Rounds up so that a partial last column and row get tiles: size 20 gives 3 per row and 9 in
    // all. The tile function must clip to the image, as traceTile does.
    const uint32_t tilesPerRow = (o.size + 7) / 8, tiles = tilesPerRow * tilesPerRow;
    std::atomic<uint32_t> next{0};
    std::atomic<uint64_t> traced{0};
    // The clock starts before the threads do and stops after the last join, so starting and
    // joining them counts towards the time.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    const unsigned n = benchThreads();
    for (unsigned i = 0; i < n; ++i)
        threads.emplace_back([&] {
            // The floating-point mode belongs to a thread, so each new thread has to set it for
            // itself.
            softgpu::useWorkerFloatingPointMode();
            uint64_t mine = 0;
            // Threads claim tiles from a shared counter, so one that draws cheap tiles simply
            // takes more. With 3 tiles per row, t = 4 becomes x0 = 8, y0 = 8.
            for (uint32_t t; (t = next.fetch_add(1)) < tiles;)
                mine += tile(t % tilesPerRow * 8, t / tilesPerRow * 8);
            // Each thread adds its own sum once at the end, which keeps the shared total out of
            // the tracing loop.
            traced += mine;
        });
    for (std::thread& t : threads) t.join();
    rays = traced;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Raw Embree ---------------------------------------------------------------------

struct RawScene {
    RTCDevice device;
    RTCScene scene;
    RTCScene instanced;  // the mesh as one instance, as a top-level structure of several holds it
};

RawScene buildRaw(const Mesh& m) {
    RawScene s;
    s.device = rtcNewDevice(("threads=" + std::to_string(benchThreads())).c_str());
    s.scene = rtcNewScene(s.device);
    RTCGeometry g = rtcNewGeometry(s.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates and owns these buffers, so the mesh is copied in and is not referenced
    // afterwards.
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, m.vertices.size() / 3));
    std::memcpy(v, m.vertices.data(), m.vertices.size() * 4);
    auto* i = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, m.indices.size() / 3));
    std::memcpy(i, m.indices.data(), m.indices.size() * 4);
    rtcCommitGeometry(g);
    rtcAttachGeometry(s.scene, g);
    // The scene keeps its own reference once the geometry is attached, so the local one can go.
    rtcReleaseGeometry(g);
    // The inner scene has to be committed before the scene that instances it is built.
    rtcCommitScene(s.scene);
    s.instanced = rtcNewScene(s.device);
    RTCGeometry inst = rtcNewGeometry(s.device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(inst, s.scene);
    // A row-major 3 x 4 identity: the instance leaves the mesh where it is, so both scenes give
    // the same hits.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, identity);
    rtcCommitGeometry(inst);
    rtcAttachGeometry(s.instanced, inst);
    rtcReleaseGeometry(inst);
    rtcCommitScene(s.instanced);
    return s;
}

// Traces one ray and returns whether it hit. On a hit t is the distance; on a miss it is still
// 1e30, so callers must look at the result first.
bool rawTrace(RTCScene scene, const Ray& r, float& t) {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit h;
    h.ray.org_x = r.org[0], h.ray.org_y = r.org[1], h.ray.org_z = r.org[2];
    h.ray.dir_x = r.dir[0], h.ray.dir_y = r.dir[1], h.ray.dir_z = r.dir[2];
    // Starts the search a little way along the ray, so a bounce does not hit the surface it
    // leaves. This and tfar must equal tMin and tMax in RayGeneration::trace for a like
    // comparison.
    h.ray.tnear = 1e-3f;
    h.ray.tfar = 1e30f;
    h.ray.time = 0;
    h.ray.mask = 0xFFFFFFFF;
    h.ray.id = 0;
    h.ray.flags = 0;
    // Embree writes geomID only on a hit, so it must start as invalid for the test at the end to
    // detect a miss.
    h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    h.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &ctx, &h);
    // rtcIntersect1 shortens tfar to the closest hit.
    t = h.ray.tfar;
    return h.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

// ---- The software GPU -----------------------------------------------------------------

struct GpuScene {
    Ref<Device> device;
    Ref<Resource> vertices, indices, instances, blas, tlas, scratch;
};

Ref<Resource> makeBuffer(Device* d, HeapType type, uint64_t bytes, ResourceStates state,
                         ResourceFlags flags) {
    HeapProperties p;
    p.type = type;
    Ref<Resource> r;
    throwIfFailed(
        d->createCommittedResource(p, HeapFlags::None, ResourceDesc::buffer(bytes, flags), state, r));
    return r;
}

// Copies data into a new upload buffer before returning, so the source may be a local variable, as
// the instance record in buildGpu is.
Ref<Resource> upload(Device* d, const void* data, uint64_t bytes) {
    Ref<Resource> r =
        makeBuffer(d, HeapType::Upload, bytes, ResourceStates::GenericRead, ResourceFlags::None);
    void* p = nullptr;
    throwIfFailed(r->map(0, nullptr, &p));
    std::memcpy(p, data, bytes);
    r->unmap(0, nullptr);
    return r;
}

// Sizes the result and scratch buffers from the prebuild information, then builds into dest. The
// scratch buffer is kept in the scene until the next build replaces it. Returns false if the build
// fails.
bool build(GpuScene& s, const BuildRaytracingAccelerationStructureInputs& in, Ref<Resource>& dest) {
    RaytracingAccelerationStructurePrebuildInfo info;
    throwIfFailed(getRaytracingAccelerationStructurePrebuildInfo(s.device.get(), in, &info));
    dest = makeBuffer(s.device.get(), HeapType::Default, info.resultDataMaxSizeInBytes,
                      ResourceStates::RaytracingAccelerationStructure, ResourceFlags::AllowUnorderedAccess);
    s.scratch = makeBuffer(s.device.get(), HeapType::Default, info.scratchDataSizeInBytes,
                           ResourceStates::Common, ResourceFlags::AllowUnorderedAccess);
    BuildRaytracingAccelerationStructureDesc d;
    d.destAccelerationStructureData = dest->getGpuVirtualAddress();
    d.inputs = in;
    d.scratchAccelerationStructureData = s.scratch->getGpuVirtualAddress();
    return buildRaytracingAccelerationStructure(d);
}

GpuScene buildGpu(const Mesh& m) {
    GpuScene s;
    throwIfFailed(createDevice(nullptr, FeatureLevel::Level12_0, s.device));
    s.vertices = upload(s.device.get(), m.vertices.data(), m.vertices.size() * 4);
    s.indices = upload(s.device.get(), m.indices.data(), m.indices.size() * 4);
    // As the renderer builds them: non-opaque geometry in instances forced opaque.
    RaytracingGeometryDesc g;
    g.flags = RaytracingGeometryFlags::NoDuplicateAnyhitInvocation;
    g.triangles.indexFormat = Format::R32Uint;
    g.triangles.vertexFormat = Format::R32G32B32Float;
    g.triangles.indexCount = uint32_t(m.indices.size());
    g.triangles.vertexCount = uint32_t(m.vertices.size() / 3);
    g.triangles.indexBuffer = s.indices->getGpuVirtualAddress();
    g.triangles.vertexBuffer = {s.vertices->getGpuVirtualAddress(), 12};
    BuildRaytracingAccelerationStructureInputs bottom;
    bottom.type = RaytracingAccelerationStructureType::BottomLevel;
    bottom.numDescs = 1;
    bottom.geometryDescs = &g;
    // The bottom level comes first, because the instance record below stores its address.
    if (!build(s, bottom, s.blas)) std::exit(1);
    RaytracingInstanceDesc inst;
    // Clears the whole record, so the transform's remaining entries, its translation among them,
    // are zero and only the diagonal needs setting.
    std::memset(&inst, 0, sizeof inst);
    inst.transform[0][0] = inst.transform[1][1] = inst.transform[2][2] = 1;
    inst.instanceMask = 0xFF;
    inst.flags =
        uint32_t(RaytracingInstanceFlags::ForceOpaque | RaytracingInstanceFlags::TriangleCullDisable);
    inst.accelerationStructure = s.blas->getGpuVirtualAddress();
    s.instances = upload(s.device.get(), &inst, sizeof inst);
    BuildRaytracingAccelerationStructureInputs top;
    top.type = RaytracingAccelerationStructureType::TopLevel;
    top.numDescs = 1;
    top.instanceDescs = s.instances->getGpuVirtualAddress();
    if (!build(s, top, s.tlas)) std::exit(1);
    return s;
}

// ---- The ray-tracing pipeline ---------------------------------------------------------

Options g_options;  // what the kernels trace

// Carries the result from the hit or miss shader back to RayGeneration::trace; the pipeline's
// shader configuration takes its size from this type.
struct Payload {
    float t;
    uint32_t hit;
};

void closestHit(RayContext& c, void* payload, const void*) {
    auto* p = static_cast<Payload*>(payload);
    p->t = c.hit()->t;
    p->hit = 1;
}
// Leaves t as the caller set it, so t means something only when hit is 1.
void miss(RayContext&, void* payload) { static_cast<Payload*>(payload)->hit = 0; }

// Per pixel: the camera ray and, from a hit, the bounce; stores how many rays it traced.
struct RayGeneration {
    explicit RayGeneration(RayContext& c)
        : rays(c.bindings().rwStructured<uint32_t>(0)), tlas(c.bindings().accelerationStructure(0)) {}
    bool trace(RayContext& c, const Ray& r, float& t) const {
        RayDesc d;
        std::memcpy(d.origin, r.org, 12);
        std::memcpy(d.direction, r.dir, 12);
        d.tMin = 1e-3f;
        d.tMax = 1e30f;
        Payload p{0, 0};
        // Accepts instances of any mask and uses miss record 0. With one instance and one
        // geometry, the hit group index comes to 0, the only record in that table.
        c.traceRay(tlas, kRayFlagNone, 0xFF, 0, 1, 0, d, &p);
        t = p.t;
        return p.hit != 0;
    }
    void operator()(RayContext& c) const {
        uint3 i = c.dispatchRaysIndex();
        Ray r = cameraRay(g_options, i.x, i.y);
        float t;
        // The camera ray always counts; the bounce adds one only after a hit. The stored value is
        // therefore 1 or 2, the same rule as in traceTile.
        uint32_t traced = 1;
        if (trace(c, r, t)) {
            // The bounce is traced for its cost alone: its result is dropped and t is not read
            // again.
            trace(c, bounceRay(r, t, i.y * g_options.size + i.x), t);
            ++traced;
        }
        // Each pixel writes its own element, so invocations need no synchronisation. With size
        // 1024, pixel (3, 2) writes element 2051.
        rays.store(i.y * g_options.size + i.x, traced);
    }
    RWStructuredBuffer<uint32_t> rays;
    uint64_t tlas;
};

void registerKernels() {
    registerRayGeneration<RayGeneration>("bench_trace_camera_and_bounce");
    registerClosestHitShader("bench_closest_hit", closestHit);
    registerMissShader("bench_miss", miss);
}

// Ties the library to the function that registers its kernels; makePipeline passes this blob as
// the library's code.
constexpr KernelBlob kLibrary = shaderLibraryBlob("bench_trace_rays", registerKernels);

struct Pipeline {
    Ref<RootSignature> global;
    Ref<StateObject> stateObject;
    Ref<Resource> table, counts;
    Ref<DescriptorHeap> views;
    Ref<CommandQueue> queue;
    Ref<CommandAllocator> allocator;
    Ref<CommandList> list;
    Ref<Fence> fence;
    uint64_t fenceValue = 0;
};

Pipeline makePipeline(GpuScene& s, const Options& o) {
    Pipeline p;
    Device* d = s.device.get();
    // One writable view at register 0, matching rwStructured(0) in RayGeneration; root parameter 1
    // below is the acceleration structure it reads at 0.
    DescriptorRange uav{DescriptorRangeType::Uav, 1, 0, 0, 0};
    RootParameter params[2];
    params[0].parameterType = RootParameterType::DescriptorTable;
    params[0].descriptorTable = {1, &uav};
    params[1].parameterType = RootParameterType::Srv;
    params[1].descriptor = {0, 0};
    RootSignatureDesc rs;
    rs.numParameters = 2;
    rs.parameters = params;
    Ref<Blob> blob, error;
    throwIfFailed(serializeRootSignature(&rs, RootSignatureVersion::V1_0, blob, &error));
    throwIfFailed(d->createRootSignature(0, blob->getBufferPointer(), blob->getBufferSize(), p.global));

    // These names must match the strings in registerKernels, and the count in the library
    // description must match this array.
    ExportDesc exports[] = {{L"bench_trace_camera_and_bounce", nullptr, ExportFlags::None},
                            {L"bench_closest_hit", nullptr, ExportFlags::None},
                            {L"bench_miss", nullptr, ExportFlags::None}};
    HitGroupDesc hitGroup{L"Terrain", HitGroupType::Triangles, nullptr, L"bench_closest_hit", nullptr};
    // A recursion depth of 1 is enough, because the ray generation kernel traces both rays itself
    // and the hit shader traces none.
    RaytracingPipelineConfig pipelineConfig{1};
    GlobalRootSignatureDesc globalDesc{p.global.get()};
    DxilLibraryDesc library{{&kLibrary, sizeof kLibrary}, 3, exports};
    RaytracingShaderConfig shaderConfig{sizeof(Payload), 8};
    StateSubobject subobjects[] = {{StateSubobjectType::RaytracingPipelineConfig, &pipelineConfig},
                                   {StateSubobjectType::GlobalRootSignature, &globalDesc},
                                   {StateSubobjectType::DxilLibrary, &library},
                                   {StateSubobjectType::HitGroup, &hitGroup},
                                   {StateSubobjectType::RaytracingShaderConfig, &shaderConfig}};
    StateObjectDesc so;
    so.numSubobjects = 5;
    so.subobjects = subobjects;
    throwIfFailed(d->createStateObject(so, p.stateObject));

    // Records of 64 bytes: ray generation, miss, the hit group.
    p.table = makeBuffer(d, HeapType::Upload, 3 * 64, ResourceStates::GenericRead, ResourceFlags::None);
    uint8_t* bytes = nullptr;
    throwIfFailed(p.table->map(0, nullptr, reinterpret_cast<void**>(&bytes)));
    // The order fixes the offsets 0, 64 and 128 that dispatchRays uses. The third entry names the
    // hit group, not its closest-hit shader.
    const wchar_t* records[] = {L"bench_trace_camera_and_bounce", L"bench_miss", L"Terrain"};
    for (int i = 0; i < 3; ++i)
        std::memcpy(bytes + 64 * i, p.stateObject->getShaderIdentifier(records[i]), 32);
    p.table->unmap(0, nullptr);

    p.counts = makeBuffer(d, HeapType::Default, uint64_t(o.size) * o.size * 4, ResourceStates::Common,
                          ResourceFlags::AllowUnorderedAccess);
    DescriptorHeapDesc hd;
    hd.numDescriptors = 1;
    hd.flags = DescriptorHeapFlags::ShaderVisible;
    throwIfFailed(d->createDescriptorHeap(hd, p.views));
    UnorderedAccessViewDesc view;
    view.viewDimension = UavDimension::Buffer;
    view.buffer.numElements = o.size * o.size;
    view.buffer.structureByteStride = 4;
    d->createUnorderedAccessView(p.counts.get(), nullptr, &view,
                                 p.views->getCpuDescriptorHandleForHeapStart());

    CommandQueueDesc qd;
    throwIfFailed(d->createCommandQueue(qd, p.queue));
    throwIfFailed(d->createCommandAllocator(CommandListType::Direct, p.allocator));
    // The list is created open for recording, the state in which dispatchRays expects it on every
    // call.
    throwIfFailed(d->createCommandList(0, CommandListType::Direct, p.allocator.get(), p.list));
    throwIfFailed(d->createFence(0, FenceFlags::None, p.fence));
    return p;
}

// One ray dispatch over the image; returns seconds and the rays traced.
double dispatchRays(Pipeline& p, const GpuScene& s, const Options& o, uint64_t& rays) {
    p.list->setPipelineState1(p.stateObject.get());
    p.list->setComputeRootSignature(p.global.get());
    DescriptorHeap* heaps[] = {p.views.get()};
    p.list->setDescriptorHeaps(1, heaps);
    p.list->setComputeRootDescriptorTable(0, p.views->getGpuDescriptorHandleForHeapStart());
    p.list->setComputeRootShaderResourceView(1, s.tlas->getGpuVirtualAddress());
    DispatchRaysDesc desc;
    uint64_t at = p.table->getGpuVirtualAddress();
    desc.rayGenerationShaderRecord = {at, 64};
    desc.missShaderTable = {at + 64, 64, 64};
    desc.hitGroupTable = {at + 128, 64, 64};
    desc.width = o.size;
    desc.height = o.size;
    desc.depth = 1;
    p.list->dispatchRays(&desc);
    throwIfFailed(p.list->close());
    // Recording is finished by now, so the time covers submission up to completion.
    auto start = std::chrono::steady_clock::now();
    CommandList* lists[] = {p.list.get()};
    p.queue->executeCommandLists(1, lists);
    throwIfFailed(p.queue->signal(p.fence.get(), ++p.fenceValue));
    // With a null event the call blocks until the fence reaches the value, so the dispatch is
    // complete when the clock is read.
    throwIfFailed(p.fence->setEventOnCompletion(p.fenceValue, nullptr));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The allocator may be reset only once the work recorded from it has finished, hence after the
    // wait; the list is then reopened on it.
    throwIfFailed(p.allocator->reset());
    throwIfFailed(p.list->reset(p.allocator.get()));
    // Summed outside the timed part. Every pixel overwrites its count in each dispatch, so nothing
    // carries over from the previous run.
    rays = 0;
    const auto* counts = reinterpret_cast<const uint32_t*>(p.counts->hostData());
    for (uint64_t i = 0; i < uint64_t(o.size) * o.size; ++i) rays += counts[i];
    return seconds;
}

// Camera ray and bounce of every pixel of a tile through one tracer; returns rays traced.
template <class Trace>
uint64_t traceTile(const Options& o, uint32_t x0, uint32_t y0, Trace&& trace) {
    uint64_t rays = 0;
    // Clips tiles at the image's edge: with size 20, the tile at 16 covers only 16 to 19.
    for (uint32_t y = y0; y < std::min(y0 + 8, o.size); ++y)
        for (uint32_t x = x0; x < std::min(x0 + 8, o.size); ++x) {
            Ray r = cameraRay(o, x, y);
            float t;
            ++rays;
            // A miss has no hit point to bounce from, so the pixel ends with one ray.
            if (!trace(r, t)) continue;
            Ray b = bounceRay(r, t, y * o.size + x);
            ++rays;
            trace(b, t);
        }
    return rays;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Options are read as name and value pairs. Text that is not a number becomes 0 through atoi,
    // which the range check below refuses.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--grid")) o.grid = uint32_t(std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--size")) o.size = uint32_t(std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--repeat")) o.repeat = std::atoi(argv[i + 1]);
    }
    if (o.grid < 2 || o.size < 8 || o.repeat < 1) {
        std::fprintf(stderr, "usage: trace_rays [--grid N>=2] [--size W>=8] [--repeat R>=1]\n");
        return 2;
    }
    Mesh mesh = terrain(o.grid);
    std::printf("%zu triangles, %u x %u camera rays with one bounce, %u threads\n", mesh.indices.size() / 3,
                o.size, o.size, benchThreads());
    RawScene raw = buildRaw(mesh);
    GpuScene gpu = buildGpu(mesh);
    g_options = o;
    Pipeline pipeline = makePipeline(gpu, o);

    // Larger than any real run, so the first repeat replaces them.
    double rawBest = 1e30, gpuBest = 1e30, instancedBest = 1e30;
    uint64_t rawRays = 0, gpuRays = 0, instancedRays = 0;
    // The three tracers take turns within each repeat, so a slow spell of the machine is less
    // likely to fall on just one of them; taking the minimum drops the disturbed runs.
    for (int rep = 0; rep < o.repeat; ++rep) {
        instancedBest =
            std::min(instancedBest, runTiles(
                                        o,
                                        [&](uint32_t x0, uint32_t y0) {
                                            return traceTile(o, x0, y0, [&](const Ray& r, float& t) {
                                                return rawTrace(raw.instanced, r, t);
                                            });
                                        },
                                        instancedRays));
        rawBest = std::min(rawBest, runTiles(
                                        o,
                                        [&](uint32_t x0, uint32_t y0) {
                                            return traceTile(o, x0, y0, [&](const Ray& r, float& t) {
                                                return rawTrace(raw.scene, r, t);
                                            });
                                        },
                                        rawRays));
        gpuBest = std::min(gpuBest, dispatchRays(pipeline, gpu, o, gpuRays));
    }
    // The totals depend on how many camera rays hit, so a difference means the tracers disagreed
    // about some of them and their times are not comparable. At size 1024 each total lies between
    // 1,048,576 and 2,097,152.
    if (rawRays != gpuRays) {
        std::fprintf(stderr, "the two tracers traced different rays: %llu against %llu\n",
                     static_cast<unsigned long long>(rawRays), static_cast<unsigned long long>(gpuRays));
        return 1;
    }
    std::printf("raw Embree rtcIntersect1: %8.2f Mrays/s\n", double(rawRays) / rawBest * 1e-6);
    std::printf("raw Embree, one instance: %8.2f Mrays/s\n", double(instancedRays) / instancedBest * 1e-6);
    std::printf("softgpu ray dispatch:     %8.2f Mrays/s\n", double(gpuRays) / gpuBest * 1e-6);
    // The ray totals are equal here, so the ratio of times is also the inverse ratio of the rates:
    // 0.115 s against 0.100 s gives 1.150.
    std::printf(
        "ratio (dispatch time / raw time): %.3f (target <= 1.15); against the instanced scene: %.3f\n",
        gpuBest / rawBest, gpuBest / instancedBest);
    // The Embree handles are released by hand, the outer scene first, as its instance refers to
    // the inner one; the softgpu objects go with their Ref members when main returns.
    rtcReleaseScene(raw.instanced);
    rtcReleaseScene(raw.scene);
    rtcReleaseDevice(raw.device);
    return 0;
}
