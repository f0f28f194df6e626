// Ray-generation kernels tracing real acceleration structures through a pipeline: the
// closest-hit, any-hit and miss records of the shader tables run on Embree's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/detail/ray_pipeline_fixture.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

using namespace softgpu;

namespace {

using softgpu::testing::localWord;

struct HitPayload {
    uint32_t record, instanceId, geometry, primitive;
    float u, v, t;
    uint32_t hitKind;
};

// Launch x traces one ray straight down (or, for x = 5, a shadow ray) and stores its
// payload: eight words per launch.
void traceDown(RayContext& c) {
    static const float kOrigins[6][2] = {{0.75f, 0.25f}, {2.25f, 0.75f}, {2.75f, 0.25f},
                                         {0.75f, 5.25f}, {9, 9},         {0.75f, 0.25f}};
    uint32_t x = c.dispatchRaysIndex().x;
    HitPayload p{7, 0, 0, 0, 0, 0, 0, 0};
    RayDesc ray;
    ray.origin[0] = kOrigins[x][0];
    ray.origin[1] = kOrigins[x][1];
    ray.origin[2] = 1;
    ray.direction[2] = -1;
    ray.tMax = 10;
    uint32_t flags =
        x == 5 ? kRayFlagAcceptFirstHitAndEndSearch | kRayFlagSkipClosestHitShader : kRayFlagNone;
    c.traceRay(c.bindings().accelerationStructure(0), flags, 0xFF, 0, 1, 0, ray, &p);
    RWStructuredBuffer<HitPayload> out = c.bindings().rwStructured<HitPayload>(0);
    out.store(x, p);
}

// The rays of traceDown and three more (no structure; a hit and a miss of a ray that skips
// the closest-hit shader), twice over so that they pass the most a batch takes: all traced
// in one traceRays call by launch 0, each under the launch index traceDown traces it from,
// whose payloads go out in the rays' order; then launch 0's own index.
constexpr uint32_t kTogether = 18;
bool g_coherent = false;  // whether traceTogether marks its rays coherent
void traceTogether(RayContext& c) {
    static const float kOrigins[9][2] = {{0.75f, 0.25f}, {2.25f, 0.75f}, {2.75f, 0.25f},
                                         {0.75f, 5.25f}, {9, 9},         {0.75f, 0.25f},
                                         {0.75f, 0.25f}, {0.75f, 0.25f}, {9, 9}};
    if (c.dispatchRaysIndex().x != 0) return;
    HitPayload p[kTogether];
    TraceRayCall calls[kTogether];
    uint3 launches[kTogether];
    for (uint32_t i = 0; i < kTogether; ++i) {
        const uint32_t k = i % 9;
        p[i] = {7, 0, 0, 0, 0, 0, 0, 0};
        TraceRayCall& call = calls[i];
        call = {c.bindings().accelerationStructure(0), kRayFlagNone, 0xFF, 0, 1, 0, {}, &p[i]};
        call.ray.origin[0] = kOrigins[k][0];
        call.ray.origin[1] = kOrigins[k][1];
        call.ray.origin[2] = 1;
        call.ray.direction[2] = -1;
        call.ray.tMax = 10;
        if (k == 5) call.rayFlags = kRayFlagAcceptFirstHitAndEndSearch | kRayFlagSkipClosestHitShader;
        if (k == 6) call.accelerationStructure = 0;
        if (k >= 7) call.rayFlags = kRayFlagSkipClosestHitShader;
        launches[i] = {k, 0, 0};
    }
    c.traceRays(calls, kTogether, launches, g_coherent);
    RWStructuredBuffer<HitPayload> out = c.bindings().rwStructured<HitPayload>(0);
    for (uint32_t i = 0; i < kTogether; ++i) out.store(i, p[i]);
    out.store(kTogether, HitPayload{c.dispatchRaysIndex().x, 0, 0, 0, 0, 0, 0, 0});
}

// A table's rays: a grid over the squares of the instances and beside them, every other ray
// from below. Launch 0 traces them with the table's flags and mask, together (coherent) or
// one by one, and stores their payloads in the rays' order. The first sixteen go to Embree
// as a 16-wide packet, the last five as an 8-wide one.
constexpr uint32_t kTableRays = 21;
uint32_t g_tableFlags = kRayFlagNone, g_tableMask = 0xFF;
bool g_tableTogether = false;
void traceTable(RayContext& c) {
    // Off the squares' diagonals, which two triangles share: a ray on an edge may take either.
    static const float kX[4] = {0.2f, 0.7f, 2.3f, 2.8f}, kY[6] = {0.35f, 0.6f, 5.35f, 5.6f, 9, 20.35f};
    if (c.dispatchRaysIndex().x != 0) return;
    HitPayload p[kTableRays];
    TraceRayCall calls[kTableRays];
    uint3 launches[kTableRays];
    for (uint32_t i = 0; i < kTableRays; ++i) {
        p[i] = {7, 0, 0, 0, 0, 0, 0, 0};
        TraceRayCall& call = calls[i];
        call = {c.bindings().accelerationStructure(0), g_tableFlags, g_tableMask, 0, 1, 0, {}, &p[i]};
        const float below = i % 2 ? -1.0f : 1.0f;
        call.ray.origin[0] = kX[i % 4];
        call.ray.origin[1] = kY[(i / 4) % 6] + 0.01f * float(i / 8);
        call.ray.origin[2] = below;
        call.ray.direction[0] = 0.01f * float(i % 3);
        call.ray.direction[2] = -below;
        call.ray.tMax = 10;
        launches[i] = {0, 0, 0};
    }
    if (g_tableTogether) {
        c.traceRays(calls, kTableRays, launches, true);
    } else {
        for (const TraceRayCall& call : calls)
            c.traceRay(call.accelerationStructure, call.rayFlags, call.instanceInclusionMask,
                       call.rayContributionToHitGroupIndex,
                       call.multiplierForGeometryContributionToHitGroupIndex, call.missShaderIndex, call.ray,
                       call.payload);
    }
    RWStructuredBuffer<HitPayload> out = c.bindings().rwStructured<HitPayload>(0);
    for (uint32_t i = 0; i < kTableRays; ++i) out.store(i, p[i]);
}

void logHitStage(RayContext& c, uint32_t stage);
// The prefetch's stages, and the closest-hit shader's own run, as the log names them.
constexpr uint32_t kPrefetched = 0, kPrefetchedSecond = 1, kShaderRan = 2;

void closest(RayContext& c, void* payload, const void* attributes) {
    auto* p = static_cast<HitPayload*>(payload);
    const TraceRayHit* h = c.hit();
    logHitStage(c, kShaderRan);
    float bary[2];
    std::memcpy(bary, attributes, 8);
    *p = {localWord(c), h->instanceId, h->geometryIndex, h->primitiveIndex, bary[0],
          bary[1],      h->t,          h->hitKind};
}

// The prefetches of the closest-hit kernel's rays traced together, and the kernel's
// runs, with the launch index and the record word they saw, while a test asks for them.
struct PrefetchCall {
    uint32_t stage, launch, record, primitive;
    bool operator==(const PrefetchCall&) const = default;
};
std::mutex g_prefetchMutex;
std::vector<PrefetchCall> g_prefetches;
bool g_logPrefetches = false;

void logHitStage(RayContext& c, uint32_t stage) {
    std::lock_guard<std::mutex> lock(g_prefetchMutex);
    if (g_logPrefetches && c.hit())
        g_prefetches.push_back({stage, c.dispatchRaysIndex().x, localWord(c), c.hit()->primitiveIndex});
}

void prefetchClosest(RayContext& c) { logHitStage(c, kPrefetched); }
void prefetchClosestSecond(RayContext& c) { logHitStage(c, kPrefetchedSecond); }
// Whether the closest-hit kernel's prefetch has its second stage, for pipelines made later.
void registerClosestPrefetch(bool twoStages) {
    registerHitPrefetch(closest, prefetchClosest, twoStages ? prefetchClosestSecond : nullptr);
}
bool g_twoStagePrefetch = false;

// Rejects the second triangle of every non-opaque geometry.
AnyHitResult rejectSecond(RayContext& c, void*, const void*) {
    return c.hit()->primitiveIndex == 1 ? AnyHitResult::Ignore : AnyHitResult::Accept;
}

void missRecord(RayContext& c, void* payload) {
    auto* p = static_cast<HitPayload*>(payload);
    p->record = 1000 + localWord(c);
    p->u = float(c.dispatchRaysIndex().x);
}

void registerTraceKernels() {
    registerRayGeneration<&traceDown>("as_trace_down");
    registerRayGeneration<&traceTogether>("as_trace_together");
    registerRayGeneration<&traceTable>("as_trace_table");
    registerClosestHitShader("as_closest", closest);
    registerClosestPrefetch(g_twoStagePrefetch);
    registerAnyHitShader("as_reject_second", rejectSecond);
    registerMissShader("as_miss", missRecord);
}

constexpr KernelBlob kTraceLibrary = shaderLibraryBlob("as_trace_library", registerTraceKernels);

// The same hit (or miss) within float tolerance: Embree's packet and single-ray kernels may
// differ in a distance's or a barycentric's last bits.
void expectSameHit(const HitPayload& got, const HitPayload& want) {
    EXPECT_EQ(got.record, want.record);
    EXPECT_EQ(got.instanceId, want.instanceId);
    EXPECT_EQ(got.geometry, want.geometry);
    EXPECT_EQ(got.primitive, want.primitive);
    EXPECT_NEAR(got.u, want.u, 1e-5);
    EXPECT_NEAR(got.v, want.v, 1e-5);
    EXPECT_NEAR(got.t, want.t, 1e-5);
    EXPECT_EQ(got.hitKind, want.hitKind);
}

// The payloads of traceTogether against those of the six rays traced one by one: the same
// bytes, or (not `exact`) the same hits within float tolerance; then launch 0's own index.
void expectEndAsOneByOne(const std::vector<HitPayload>& together, const std::vector<HitPayload>& one,
                         bool exact) {
    // The last three: no structure misses; skipping the closest-hit shader leaves a hit's
    // payload alone and runs the miss shader on a miss.
    const uint32_t more[3] = {1005, 7, 1005};
    for (uint32_t i = 0; i < kTogether; ++i) {
        SCOPED_TRACE(i);
        const uint32_t k = i % 9;
        const HitPayload& got = together[i];
        if (k >= 6) {
            EXPECT_EQ(got.record, more[k - 6]);
            continue;
        }
        const HitPayload& want = one[k];
        if (exact) {
            EXPECT_EQ(std::memcmp(&got, &want, sizeof(HitPayload)), 0);
            continue;
        }
        expectSameHit(got, want);
    }
    EXPECT_EQ(together[kTogether].record, 0u);
}

class TracePipeline : public softgpu::testing::RayPipelineTest {
protected:
    void SetUp() override {
        RayPipelineTest::SetUp();
        b.library = &kTraceLibrary;
        b.shader(L"as_trace_down")
            .shader(L"as_trace_together")
            .shader(L"as_trace_table")
            .shader(L"as_closest")
            .shader(L"as_reject_second")
            .shader(L"as_miss");
        b.hitGroup(L"Opaque", L"as_closest", nullptr, nullptr);
        b.hitGroup(L"Cutout", L"as_closest", L"as_reject_second", nullptr);
        b.shaderConfig = {32, 8};
        createPipeline();
    }

    Ref<Resource> upload(const void* data, uint64_t bytes) { return uploadBuffer(data, bytes); }
    Ref<Resource> build(const BuildRaytracingAccelerationStructureInputs& in) {
        RaytracingAccelerationStructurePrebuildInfo info;
        EXPECT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), in, &info), kOk);
        Ref<Resource> dest =
            buffer(HeapType::Default, info.resultDataMaxSizeInBytes,
                   ResourceStates::RaytracingAccelerationStructure, ResourceFlags::AllowUnorderedAccess);
        scratch.push_back(buffer(HeapType::Default, info.scratchDataSizeInBytes,
                                 ResourceStates::UnorderedAccess, ResourceFlags::AllowUnorderedAccess));
        BuildRaytracingAccelerationStructureDesc d;
        d.destAccelerationStructureData = dest->getGpuVirtualAddress();
        d.inputs = in;
        d.scratchAccelerationStructureData = scratch.back()->getGpuVirtualAddress();
        list->buildRaytracingAccelerationStructure(&d, 0, nullptr);
        ResourceBarrier uav = ResourceBarrier::makeUav(dest.get());
        list->resourceBarrier(1, &uav);
        return dest;
    }

    // Geometry 0: an opaque unit square; geometry 1: a non-opaque one (opaque without
    // `cutout`) moved to x in [2, 3].
    Ref<Resource> buildSquaresBottom(bool cutout) {
        float v0[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        float v1[] = {2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
        uint32_t idx[] = {0, 1, 2, 0, 2, 3};
        Ref<Resource> vb0 = upload(v0, sizeof v0), vb1 = upload(v1, sizeof v1), ib = upload(idx, sizeof idx);
        scratch.insert(scratch.end(), {vb0, vb1, ib});
        RaytracingGeometryDesc g[2];
        for (int i = 0; i < 2; ++i) {
            g[i].flags = i == 0 || !cutout ? RaytracingGeometryFlags::Opaque
                                           : RaytracingGeometryFlags::NoDuplicateAnyhitInvocation;
            g[i].triangles.indexFormat = Format::R32Uint;
            g[i].triangles.vertexFormat = Format::R32G32B32Float;
            g[i].triangles.indexCount = 6;
            g[i].triangles.vertexCount = 4;
            g[i].triangles.indexBuffer = ib->getGpuVirtualAddress();
            g[i].triangles.vertexBuffer = {(i == 0 ? vb0 : vb1)->getGpuVirtualAddress(), 12};
        }
        BuildRaytracingAccelerationStructureInputs bottom;
        bottom.type = RaytracingAccelerationStructureType::BottomLevel;
        bottom.numDescs = 2;
        bottom.geometryDescs = g;
        return build(bottom);
    }
    // An instance of `bottom` at the origin with every mask bit, id 0 and hit records from 0.
    static RaytracingInstanceDesc instanceOf(const Ref<Resource>& bottom) {
        RaytracingInstanceDesc inst;
        std::memset(&inst, 0, sizeof inst);
        inst.transform[0][0] = inst.transform[1][1] = inst.transform[2][2] = 1;
        inst.instanceMask = 0xFF;
        inst.accelerationStructure = bottom->getGpuVirtualAddress();
        return inst;
    }
    void buildTop(const std::vector<RaytracingInstanceDesc>& inst) {
        Ref<Resource> instances = upload(inst.data(), inst.size() * sizeof inst[0]);
        scratch.push_back(instances);
        topLevel.type = RaytracingAccelerationStructureType::TopLevel;
        topLevel.numDescs = uint32_t(inst.size());
        topLevel.instanceDescs = instances->getGpuVirtualAddress();
        tlas = build(topLevel);
    }
    // Instance 0 of the squares at the origin (hit records 0 and 1), instance 1 moved by 5
    // along y with id 77 (hit records 2 and 3).
    void buildSquares(bool cutout = true) {
        blas = buildSquaresBottom(cutout);
        RaytracingInstanceDesc inst[2] = {instanceOf(blas), instanceOf(blas)};
        inst[1].transform[1][3] = 5;
        inst[1].instanceID = 77;
        inst[1].instanceContributionToHitGroupIndex = 2;
        buildTop({inst[0], inst[1]});
    }
    // Launches traceDown over the six rays with ray generation in record 0, miss 0 in
    // record 1 and the four hit-group records from record 2; the payloads (count of them).
    std::vector<HitPayload> traceSix(uint32_t count = 6) {
        Ref<Resource> out = uavBuffer(count * sizeof(HitPayload));
        bindPipeline(out.get(), count, sizeof(HitPayload), tlas->getGpuVirtualAddress());
        DispatchRaysDesc desc;
        desc.rayGenerationShaderRecord = {at(0), 64};
        desc.missShaderTable = {at(1), 64, 64};
        desc.hitGroupTable = {at(2), 4 * 64, 64};
        desc.width = 6;
        desc.height = 1;
        desc.depth = 1;
        list->dispatchRays(&desc);
        submitAndWait();
        return contents<HitPayload>(out.get(), count);
    }

    // The table's rays through the records of traceSixOneByOne, together or one by one.
    std::vector<HitPayload> traceTableRays(bool together) {
        record(0, L"as_trace_table", 0);
        g_tableTogether = together;
        std::vector<HitPayload> got = traceSix(kTableRays);
        g_tableTogether = false;
        return got;
    }

    // The records of the tests that trace the rays together too, and the six rays traced one
    // by one through them.
    std::vector<HitPayload> traceSixOneByOne() {
        record(1, L"as_miss", 5);
        record(2, L"Opaque", 10);
        record(3, L"Cutout", 11);
        record(4, L"Opaque", 12);
        record(5, L"Cutout", 13);
        record(0, L"as_trace_down", 0);
        return traceSix();
    }

    std::vector<Ref<Resource>> scratch;  // alive until the builds have run
    Ref<Resource> blas, tlas;
    BuildRaytracingAccelerationStructureInputs topLevel;  // of tlas, its instances in scratch
};

TEST_F(TracePipeline, HitGroupsAnyHitAndMissRunOnTheStructure) {
    buildSquares();
    record(0, L"as_trace_down", 0);
    record(1, L"as_miss", 5);  // miss 0
    record(2, L"Opaque", 10);  // hit groups from record 2: base + geometry
    record(3, L"Cutout", 11);
    record(4, L"Opaque", 12);
    record(5, L"Cutout", 13);
    std::vector<HitPayload> got = traceSix();
    struct Expected {
        uint32_t record, instanceId, geometry, primitive;
        float u, v;
    };
    const Expected expected[6] = {
        {10, 0, 0, 0, 0.5f, 0.25f},   // opaque square of instance 0
        {1005, 0, 0, 0, 0, 0},        // the cut-out triangle: any-hit rejects it, the ray misses
        {11, 0, 1, 0, 0.5f, 0.25f},   // the kept triangle of the cut-out square
        {12, 77, 0, 0, 0.5f, 0.25f},  // instance 1
        {1005, 0, 0, 0, 0, 0},        // beside everything
        {7, 0, 0, 0, 0, 0},           // a shadow ray that hits runs neither shader
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].record, expected[i].record);
        if (expected[i].record < 1000 && expected[i].record != 7) {
            EXPECT_EQ(got[i].instanceId, expected[i].instanceId);
            EXPECT_EQ(got[i].geometry, expected[i].geometry);
            EXPECT_EQ(got[i].primitive, expected[i].primitive);
            EXPECT_NEAR(got[i].u, expected[i].u, 1e-6);
            EXPECT_NEAR(got[i].v, expected[i].v, 1e-6);
            EXPECT_NEAR(got[i].t, 1, 1e-6);
            EXPECT_EQ(got[i].hitKind, kHitKindTriangleFrontFace);
        }
    }
}

TEST_F(TracePipeline, AHitRecordNamingAShaderRunsNothingAndIsAFinding) {
    buildSquares();
    record(0, L"as_trace_down", 0);
    record(1, L"as_miss", 5);
    record(2, L"as_miss", 10);     // hit of instance 0, geometry 0
    record(3, L"as_closest", 11);  // geometry 1: any-hit and closest-hit both look here
    record(4, L"as_miss", 12);     // instance 1, geometry 0
    record(5, L"as_closest", 13);
    std::vector<HitPayload> got = traceSix();
    const uint32_t expected[6] = {7, 7, 7, 7, 1005, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].record, expected[i]) << i;

    std::vector<std::string> f = takeValidationMessages();
    const std::set<std::string> distinct(f.begin(), f.end());
    EXPECT_EQ(distinct, (std::set<std::string>{"hit-group record 0 names a shader that is not a hit group",
                                               "hit-group record 1 names a shader that is not a hit group",
                                               "hit-group record 2 names a shader that is not a hit group"}));
}

// Rays into a top level whose build found no memory miss, and the finding is said once for
// the structure, not once for every worker that meets it after any structure changed: other
// structures are built between the dispatches, as between the frames of a playback.
TEST_F(TracePipeline, RaysIntoATopLevelWhoseBuildFoundNoMemorySayItOnce) {
    buildSquares();
    submitAndWait();
    const uint64_t limit = setAccelerationStructureMemoryLimit(accelerationStructureMemoryInUse() + 1);
    tlas = build(topLevel);
    submitAndWait();
    setAccelerationStructureMemoryLimit(limit);
    bool failed = false;
    for (const std::string& m : takeValidationMessages())
        failed |= m.find("not enough memory to build the acceleration structure") != std::string::npos;
    ASSERT_TRUE(failed);
    record(0, L"as_trace_down", 0);
    record(1, L"as_miss", 5);
    for (uint32_t r = 2; r < 6; ++r) record(r, L"Opaque", 8 + r);
    uint32_t said = 0;
    for (int dispatch = 0; dispatch < 4; ++dispatch) {
        SCOPED_TRACE(dispatch);
        build(topLevel);  // another structure, which changes what the workers' caches hold
        const std::vector<HitPayload> got = traceSix();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i].record, 1005u) << i;  // all miss
        for (const std::string& m : takeValidationMessages()) {
            EXPECT_NE(m.find("its build found no memory"), std::string::npos) << m;
            ++said;
        }
    }
    EXPECT_EQ(said, 1u);
}

TEST_F(TracePipeline, RaysTracedTogetherEndAsTracedOneByOne) {
    buildSquares();
    for (const bool twoStages : {false, true}) {
        SCOPED_TRACE(twoStages ? "a prefetch in two stages" : "a prefetch in one stage");
        g_twoStagePrefetch = twoStages;
        registerClosestPrefetch(twoStages);
        createPipeline();
        const std::vector<HitPayload> one = traceSixOneByOne();
        record(0, L"as_trace_together", 0);
        g_prefetches.clear();
        g_logPrefetches = true;
        const std::vector<HitPayload> together = traceSix(kTogether + 1);
        g_logPrefetches = false;
        expectEndAsOneByOne(together, one, true);
        EXPECT_TRUE(takeValidationMessages().empty());
        // The first 16 rays are traced together, the last two after them. Only the hits that
        // run a closest-hit shader are prefetched (rays 0, 2 and 3 of each nine), each under
        // its ray's launch index and record, once a stage: a hit's prefetch stages in order
        // (the hits' prefetches interleave as the rays after them are traced, and the last
        // hits' with the shaders of those before), then its shader. The two rays of each
        // launch index are alike, so each shader run must follow the prefetches of its launch.
        const PrefetchCall hits[3] = {{0, 0, 10, 0}, {0, 2, 11, 0}, {0, 3, 12, 0}};
        const uint32_t stagesRun = twoStages ? 2 : 1;
        EXPECT_EQ(g_prefetches.size(), 6u * (stagesRun + 1));
        for (const PrefetchCall& h : hits) {
            SCOPED_TRACE("launch " + std::to_string(h.launch));
            uint32_t stages[3] = {0, 0, 0};
            for (const PrefetchCall& p : g_prefetches) {
                if (p.launch != h.launch) continue;
                EXPECT_EQ(p.record, h.record);
                EXPECT_EQ(p.primitive, h.primitive);
                ASSERT_LE(p.stage, kShaderRan);
                ++stages[p.stage];
                EXPECT_LE(stages[kPrefetchedSecond], stages[kPrefetched]);
                EXPECT_LE(stages[kShaderRan], stages[twoStages ? kPrefetchedSecond : kPrefetched]);
            }
            EXPECT_EQ(stages[kPrefetched], 2u);
            EXPECT_EQ(stages[kPrefetchedSecond], twoStages ? 2u : 0u);
            EXPECT_EQ(stages[kShaderRan], 2u);
        }
        // The shaders in the rays' order: each nine's hits by their launch indices, 0, 2, 3.
        std::vector<uint32_t> shaders;
        for (const PrefetchCall& p : g_prefetches)
            if (p.stage == kShaderRan) shaders.push_back(p.launch);
        EXPECT_EQ(shaders, (std::vector<uint32_t>{0, 2, 3, 0, 2, 3}));
    }
    g_twoStagePrefetch = false;
    registerClosestPrefetch(false);
}

// Coherent rays may go to Embree as packets (where nothing filters their hits) and end as the
// same rays traced one by one, within float tolerance; the rays' shaders run in their order.
TEST_F(TracePipeline, CoherentRaysTracedTogetherEndAsTracedOneByOne) {
    for (const bool cutout : {false, true}) {
        SCOPED_TRACE(cutout ? "with a non-opaque geometry" : "all opaque");
        buildSquares(cutout);
        const std::vector<HitPayload> one = traceSixOneByOne();
        record(0, L"as_trace_together", 0);
        g_coherent = true;
        const std::vector<HitPayload> together = traceSix(kTogether + 1);
        g_coherent = false;
        expectEndAsOneByOne(together, one, false);
        EXPECT_TRUE(takeValidationMessages().empty());
    }
}

// Coherent rays traced together (as packets where nothing filters their hits) end as the
// same rays traced one by one: over the ways a top level holds its instances, mirrored and
// forced-opaque instances, opaque and cut-out geometry, every ray flag that changes what a
// ray sees and masks that leave instances out.
TEST_F(TracePipeline, CoherentRaysEndAsOneByOneOverStructuresFlagsAndMasks) {
    enum Kind { kFlat, kInstanced, kFlatAndInstanced, kStraight, kMirroredForcedOpaque };
    const char* kKindNames[] = {"two meshes used once (flat)", "one mesh used twice (instanced)",
                                "a mesh used once beside one used twice", "one identity instance (straight)",
                                "a mirrored, forced-opaque instance beside one used once"};
    struct RayFlags {
        const char* name;
        uint32_t flags;
    };
    const RayFlags kFlags[] = {
        {"none", kRayFlagNone},
        {"force opaque", kRayFlagForceOpaque},
        {"force non-opaque", kRayFlagForceNonOpaque},
        {"cull back faces", kRayFlagCullBackFacingTriangles},
        {"cull front faces", kRayFlagCullFrontFacingTriangles},
        {"cull opaque", kRayFlagCullOpaque},
        {"cull non-opaque", kRayFlagCullNonOpaque},
        {"accept first hit", kRayFlagAcceptFirstHitAndEndSearch},
        {"skip closest hit", kRayFlagSkipClosestHitShader},
        {"shadow", kRayFlagAcceptFirstHitAndEndSearch | kRayFlagSkipClosestHitShader},
        {"skip triangles", kRayFlagSkipTriangles},
    };
    for (const bool cutout : {false, true}) {
        for (const Kind kind : {kFlat, kInstanced, kFlatAndInstanced, kStraight, kMirroredForcedOpaque}) {
            SCOPED_TRACE(std::string(kKindNames[kind]) + (cutout ? ", with a cut-out geometry" : ", opaque"));
            const Ref<Resource> a = buildSquaresBottom(cutout);
            const Ref<Resource> b = kind == kInstanced ? a : buildSquaresBottom(cutout);
            std::vector<RaytracingInstanceDesc> inst = {instanceOf(a)};
            if (kind != kStraight) {
                // Instance 1 (id 77, mask 2, hit records 2 and 3) 5 along y; instance 0 keeps mask 1.
                inst[0].instanceMask = 0x01;
                inst.push_back(instanceOf(b));
                inst[1].transform[1][3] = 5;
                inst[1].instanceID = 77;
                inst[1].instanceMask = 0x02;
                inst[1].instanceContributionToHitGroupIndex = 2;
            }
            if (kind == kFlatAndInstanced) {
                // b once more, 20 along y: b is then traced through the instance level.
                inst.push_back(inst[1]);
                inst[2].transform[1][3] = 20;
                inst[2].instanceID = 78;
            }
            if (kind == kMirroredForcedOpaque) {
                // x turned about 1.5: the squares swap places and wind the other way.
                inst[1].transform[0][0] = -1;
                inst[1].transform[0][3] = 3;
                inst[1].flags = uint32_t(RaytracingInstanceFlags::ForceOpaque);
            }
            buildTop(inst);
            record(1, L"as_miss", 5);
            record(2, L"Opaque", 10);
            record(3, L"Cutout", 11);
            record(4, L"Opaque", 12);
            record(5, L"Cutout", 13);
            for (const RayFlags& f : kFlags) {
                for (const uint32_t mask : {0xFFu, 0x01u, 0x02u}) {
                    SCOPED_TRACE(std::string("ray flags ") + f.name + ", mask " + std::to_string(mask));
                    g_tableFlags = f.flags;
                    g_tableMask = mask;
                    const std::vector<HitPayload> one = traceTableRays(false);
                    const std::vector<HitPayload> together = traceTableRays(true);
                    uint32_t hits = 0;
                    for (uint32_t i = 0; i < kTableRays; ++i) {
                        SCOPED_TRACE("ray " + std::to_string(i));
                        hits += one[i].record != 7 && one[i].record < 1000;
                        expectSameHit(together[i], one[i]);
                    }
                    // The table means something only where rays hit what they may.
                    const bool noneMayHit = (f.flags & kRayFlagSkipTriangles) ||
                                            (f.flags & kRayFlagSkipClosestHitShader) ||
                                            (kind == kStraight && mask == 0x02);
                    if (!noneMayHit && !(f.flags & kRayFlagCullOpaque)) {
                        EXPECT_GT(hits, 0u);
                    }
                }
            }
            g_tableFlags = kRayFlagNone;
            g_tableMask = 0xFF;
            EXPECT_TRUE(takeValidationMessages().empty());
        }
    }
}

}  // namespace
