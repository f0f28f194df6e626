#include "platform/softgpu/acceleration_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/usable_processors.h"
#include "platform/softgpu/detail/acceleration_structure_data.h"
#include "platform/softgpu/detail/test_fixture.h"
#include "platform/softgpu/raytracing.h"

namespace softgpu {
namespace {

using BuildFlags = RaytracingAccelerationStructureBuildFlags;
using Type = RaytracingAccelerationStructureType;

constexpr uint32_t kCullBackFacing = 0x10;
constexpr uint32_t kCullOpaque = 0x40;
constexpr uint32_t kCullNonOpaque = 0x80;
constexpr uint32_t kForceOpaque = 0x1;
constexpr uint32_t kAcceptFirstHit = 0x4;

// Triangles with their GPU buffers; the description points at them.
struct Mesh {
    Ref<Resource> vertices, indices, transform;
    RaytracingGeometryDesc desc;
};

class AccelerationStructureTest : public testing::GpuTest {
protected:
    Ref<Resource> structureBuffer(uint64_t bytes) {
        return buffer(HeapType::Default, bytes, ResourceStates::RaytracingAccelerationStructure,
                      ResourceFlags::AllowUnorderedAccess);
    }
    Ref<Resource> scratchBuffer(uint64_t bytes) {
        return buffer(HeapType::Default, bytes, ResourceStates::UnorderedAccess,
                      ResourceFlags::AllowUnorderedAccess);
    }
    // A default heap for buffers, and a structure buffer placed at its start: placed buffers
    // over the same bytes share one address.
    Ref<Heap> bufferHeap(uint64_t bytes) {
        HeapDesc hd;
        hd.sizeInBytes = bytes;
        hd.properties.type = HeapType::Default;
        hd.flags = HeapFlags::AllowOnlyBuffers;
        Ref<Heap> heap;
        EXPECT_EQ(device->createHeap(hd, heap), kOk);
        return heap;
    }
    Ref<Resource> placedStructureBuffer(Heap* heap, uint64_t bytes) {
        Ref<Resource> r;
        EXPECT_EQ(device->createPlacedResource(
                      heap, 0, ResourceDesc::buffer(bytes, ResourceFlags::AllowUnorderedAccess),
                      ResourceStates::RaytracingAccelerationStructure, r),
                  kOk);
        return r;
    }

    // Points the description at the mesh's buffers: float positions `stride` bytes apart,
    // moved by the geometry transform when there is one.
    static void describeTriangles(Mesh& m, Format indexFormat, uint32_t indexCount, uint32_t vertexCount,
                                  uint64_t stride) {
        m.desc.triangles = {m.transform ? m.transform->getGpuVirtualAddress() : 0,
                            indexFormat,
                            Format::R32G32B32Float,
                            indexCount,
                            vertexCount,
                            m.indices->getGpuVirtualAddress(),
                            {m.vertices->getGpuVirtualAddress(), stride}};
    }

    // The unit square in the plane z = `z`, two triangles (0,1,2) and (0,2,3) winding
    // counter-clockwise seen from +z, with 32-bit indices and packed positions.
    Mesh square(float z, RaytracingGeometryFlags flags = RaytracingGeometryFlags::Opaque) {
        float v[] = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
        uint32_t i[] = {0, 1, 2, 0, 2, 3};
        Mesh m;
        m.vertices = uploadBuffer(v, sizeof v);
        m.indices = uploadBuffer(i, sizeof i);
        m.desc.flags = flags;
        describeTriangles(m, Format::R32Uint, 6, 4, 12);
        return m;
    }

    // One triangle (0,0,0) (1,0,0) (0,1,0), interleaved with three more floats per vertex,
    // 16-bit indices, moved by `dx` along x through the geometry transform.
    Mesh movedTriangle(float dx, RaytracingGeometryFlags flags) {
        float v[] = {0, 0, 0, 9, 9, 9, 1, 0, 0, 9, 9, 9, 0, 1, 0, 9, 9, 9};
        uint16_t i[] = {0, 1, 2, 0};
        float t[] = {1, 0, 0, dx, 0, 1, 0, 0, 0, 0, 1, 0};
        Mesh m;
        m.vertices = uploadBuffer(v, sizeof v);
        m.indices = uploadBuffer(i, sizeof i);
        m.transform = uploadBuffer(t, sizeof t);
        m.desc.flags = flags;
        describeTriangles(m, Format::R16Uint, 3, 3, 24);
        return m;
    }

    // A grid of n x n unit cells in z = 0, two triangles a cell, row after row, with 32-bit
    // indices, opaque; moved by the 3x4 `transform` when given.
    Mesh grid(uint32_t n, const float* transform = nullptr) {
        std::vector<float> v;
        std::vector<uint32_t> idx;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) v.insert(v.end(), {float(x), float(y), 0});
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t a = y * (n + 1) + x;
                idx.insert(idx.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
            }
        Mesh m;
        m.vertices = uploadBuffer(v.data(), v.size() * 4);
        m.indices = uploadBuffer(idx.data(), idx.size() * 4);
        if (transform) m.transform = uploadBuffer(transform, 48);
        m.desc.flags = RaytracingGeometryFlags::Opaque;
        describeTriangles(m, Format::R32Uint, uint32_t(idx.size()), uint32_t(v.size() / 3), 12);
        return m;
    }

    static BuildRaytracingAccelerationStructureInputs bottomInputs(
        const std::vector<RaytracingGeometryDesc>& g, BuildFlags flags = BuildFlags::None) {
        BuildRaytracingAccelerationStructureInputs in;
        in.type = Type::BottomLevel;
        in.flags = flags;
        in.numDescs = static_cast<uint32_t>(g.size());
        in.geometryDescs = g.data();
        return in;
    }

    // Builds into dest (a new buffer of the prebuild size when null); false when refused.
    bool build(const BuildRaytracingAccelerationStructureInputs& in, Ref<Resource>& dest,
               uint64_t source = 0) {
        RaytracingAccelerationStructurePrebuildInfo info;
        EXPECT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), in, &info), kOk);
        if (!dest) dest = structureBuffer(info.resultDataMaxSizeInBytes);
        bool update = any(in.flags & BuildFlags::PerformUpdate);
        Ref<Resource> scratch = scratchBuffer(
            std::max<uint64_t>(update ? info.updateScratchDataSizeInBytes : info.scratchDataSizeInBytes, 8));
        BuildRaytracingAccelerationStructureDesc d;
        d.destAccelerationStructureData = dest->getGpuVirtualAddress();
        d.inputs = in;
        d.sourceAccelerationStructureData = source;
        d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
        return buildRaytracingAccelerationStructure(d);
    }
    Ref<Resource> buildBottom(const std::vector<RaytracingGeometryDesc>& g,
                              BuildFlags flags = BuildFlags::None) {
        Ref<Resource> dest;
        EXPECT_TRUE(build(bottomInputs(g, flags), dest));
        return dest;
    }

    static RaytracingInstanceDesc instance(uint64_t blas, float dx, float dy, uint32_t id, uint32_t mask,
                                           uint32_t contribution, RaytracingInstanceFlags flags) {
        RaytracingInstanceDesc d;
        std::memset(&d, 0, sizeof d);
        float t[3][4] = {{1, 0, 0, dx}, {0, 1, 0, dy}, {0, 0, 1, 0}};
        std::memcpy(d.transform, t, sizeof t);
        d.instanceID = id;
        d.instanceMask = mask;
        d.instanceContributionToHitGroupIndex = contribution;
        d.flags = static_cast<uint32_t>(flags);
        d.accelerationStructure = blas;
        return d;
    }
    Ref<Resource> buildTop(const std::vector<RaytracingInstanceDesc>& instances,
                           BuildFlags flags = BuildFlags::None) {
        Ref<Resource> dest;
        EXPECT_TRUE(build(topInputs(instances, flags), dest));
        return dest;
    }
    BuildRaytracingAccelerationStructureInputs topInputs(const std::vector<RaytracingInstanceDesc>& instances,
                                                         BuildFlags flags = BuildFlags::None) {
        instanceBuffer = uploadBuffer(instances.data(), instances.size() * sizeof(RaytracingInstanceDesc));
        BuildRaytracingAccelerationStructureInputs in;
        in.type = Type::TopLevel;
        in.flags = flags;
        in.numDescs = static_cast<uint32_t>(instances.size());
        in.instanceDescs = instanceBuffer->getGpuVirtualAddress();
        return in;
    }

    // The findings since the last call; each test states the ones it expects.
    bool tookFinding(const std::string& text) {
        bool found = false;
        for (const std::string& m : takeValidationMessages()) found |= m.find(text) != std::string::npos;
        return found;
    }

    Ref<Resource> instanceBuffer;
};

TraceRayRequest downRay(const Ref<Resource>& tlas, float x, float y, uint32_t mask = 0xFF,
                        uint32_t flags = 0) {
    TraceRayRequest r;
    r.accelerationStructure = tlas->getGpuVirtualAddress();
    r.rayFlags = flags;
    r.instanceInclusionMask = mask;
    r.origin[0] = x, r.origin[1] = y, r.origin[2] = 1;
    r.direction[0] = 0, r.direction[1] = 0, r.direction[2] = -1;
    r.tMin = 0;
    r.tMax = 100;
    return r;
}

TEST_F(AccelerationStructureTest, PrebuildSizesFollowTheCountsAndFlags) {
    Mesh a = square(0), b = movedTriangle(2, RaytracingGeometryFlags::None);
    std::vector<RaytracingGeometryDesc> g = {a.desc, b.desc};
    RaytracingAccelerationStructurePrebuildInfo info;
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), bottomInputs(g), &info), kOk);
    EXPECT_EQ(info.resultDataMaxSizeInBytes, 256u + 64 * 2 + 64 * 3);
    EXPECT_EQ(info.scratchDataSizeInBytes, 256u + 32 * 3);
    EXPECT_EQ(info.updateScratchDataSizeInBytes, 0u);
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(),
                                                             bottomInputs(g, BuildFlags::AllowUpdate), &info),
              kOk);
    EXPECT_EQ(info.updateScratchDataSizeInBytes, 128u + 16 * 3);
    EXPECT_LT(info.updateScratchDataSizeInBytes, info.scratchDataSizeInBytes);

    BuildRaytracingAccelerationStructureInputs top;
    top.type = Type::TopLevel;
    top.numDescs = 10;
    top.flags = BuildFlags::AllowUpdate;
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), top, &info), kOk);
    EXPECT_EQ(info.resultDataMaxSizeInBytes, 256u + 1280);
    EXPECT_EQ(info.scratchDataSizeInBytes, 256u + 640);
    EXPECT_EQ(info.updateScratchDataSizeInBytes, 128u + 320);
}

TEST_F(AccelerationStructureTest, PrebuildRefusesInputsThatCannotBeBuilt) {
    struct Case {
        const char* what;
        Format vertexFormat;
        Format indexFormat;
        uint32_t indexCount;
        const char* finding;
    };
    const Case cases[] = {
        {"four-component vertices", Format::R32G32B32A32Float, Format::R32Uint, 6, "vertex format 2"},
        {"byte indices", Format::R32G32B32Float, Format::R8Uint, 6, "index format 62"},
        {"indices not in triples", Format::R32G32B32Float, Format::R32Uint, 5, "not a multiple of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh m = square(0);
        m.desc.triangles.vertexFormat = c.vertexFormat;
        m.desc.triangles.indexFormat = c.indexFormat;
        m.desc.triangles.indexCount = c.indexCount;
        std::vector<RaytracingGeometryDesc> g = {m.desc};
        RaytracingAccelerationStructurePrebuildInfo info;
        info.resultDataMaxSizeInBytes = 7;
        EXPECT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), bottomInputs(g), &info),
                  kErrorInvalidArg);
        EXPECT_EQ(info.resultDataMaxSizeInBytes, 0u);
        EXPECT_TRUE(tookFinding(c.finding));
    }
}

// One scene for the table of rays: a BLAS of an opaque square (geometry 0) and a
// non-opaque triangle moved to x in [2, 3] (geometry 1); a second BLAS of one
// non-opaque square at z = 0.5.
class TraceTableTest : public AccelerationStructureTest {
protected:
    void SetUp() override {
        AccelerationStructureTest::SetUp();
        a = square(0);
        b = movedTriangle(2, RaytracingGeometryFlags::NoDuplicateAnyhitInvocation);
        c = square(0.5f, RaytracingGeometryFlags::None);
        blasA = buildBottom({a.desc, b.desc});
        blasB = buildBottom({c.desc});
        uint64_t addrA = blasA->getGpuVirtualAddress(), addrB = blasB->getGpuVirtualAddress();
        tlas = buildTop({
            instance(addrA, 0, 0, 7, 0x01, 3, RaytracingInstanceFlags::None),
            instance(addrA, 0, 5, 0xABCDEF, 0x02, 0x123456, RaytracingInstanceFlags::ForceNonOpaque),
            instance(0, 0, 0, 1, 0xFF, 0, RaytracingInstanceFlags::None),  // inactive
            instance(addrB, 0, 0, 42, 0x04, 9, RaytracingInstanceFlags::None),
            instance(addrA, 10, 0, 5, 0x08, 0, RaytracingInstanceFlags::TriangleCullDisable),
            instance(addrA, 20, 0, 6, 0x10, 0, RaytracingInstanceFlags::TriangleFrontCounterclockwise),
        });
    }
    Mesh a, b, c;
    Ref<Resource> blasA, blasB, tlas;
};

// Any-hit decisions by the test: reject candidates of one instance or one geometry.
struct AnyHitLog {
    int calls = 0;
    int rejectInstance = -1;
    int rejectGeometry = -1;
    std::vector<uint32_t> instances;
};
TraceAnyHitResult logAnyHit(void* user, const TraceRayHit& h) {
    auto* log = static_cast<AnyHitLog*>(user);
    ++log->calls;
    log->instances.push_back(h.instanceIndex);
    if (int(h.instanceIndex) == log->rejectInstance || int(h.geometryIndex) == log->rejectGeometry)
        return TraceAnyHitResult::Ignore;
    return TraceAnyHitResult::Accept;
}

TEST_F(TraceTableTest, RaysFindTheRightInstanceGeometryPrimitiveAndBarycentrics) {
    struct Case {
        const char* what;
        float x, y;
        uint32_t mask;
        int rejectInstance, rejectGeometry;
        bool hit;
        uint32_t instanceIndex, instanceId, contribution, geometry, primitive;
        float u, v, t;
    };
    const Case cases[] = {
        {"first triangle of the square", 0.75f, 0.25f, 0x01, -1, -1, true, 0, 7, 3, 0, 0, 0.5f, 0.25f, 1},
        {"second triangle of the square", 0.25f, 0.75f, 0x01, -1, -1, true, 0, 7, 3, 0, 1, 0.25f, 0.5f, 1},
        {"moved non-opaque triangle", 2.25f, 0.5f, 0x01, -1, -1, true, 0, 7, 3, 1, 0, 0.25f, 0.5f, 1},
        {"beside everything", 5, 0.5f, 0xFF, -1, -1, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"masked-out instance", 0.75f, 0.25f, 0x02, -1, -1, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"second instance by its mask", 0.75f, 5.25f, 0x02, -1, -1, true, 1, 0xABCDEF, 0x123456, 0, 0, 0.5f,
         0.25f, 1},
        {"nearer instance wins", 0.75f, 0.25f, 0x05, -1, -1, true, 3, 42, 9, 0, 0, 0.5f, 0.25f, 0.5f},
        {"any-hit rejects the nearer", 0.75f, 0.25f, 0x05, 3, -1, true, 0, 7, 3, 0, 0, 0.5f, 0.25f, 1},
        {"any-hit rejects the only hit", 2.25f, 0.5f, 0x01, -1, 1, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"forced non-opaque rejected", 0.75f, 5.25f, 0x02, 1, -1, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnyHitLog log;
        log.rejectInstance = c.rejectInstance;
        log.rejectGeometry = c.rejectGeometry;
        TraceRayRequest r = downRay(tlas, c.x, c.y, c.mask);
        r.anyHit = logAnyHit;
        r.user = &log;
        TraceRayHit h;
        ASSERT_EQ(traceRay(r, &h), c.hit);
        EXPECT_EQ(traceOcclusion(r), c.hit);
        if (!c.hit) continue;
        EXPECT_EQ(h.instanceIndex, c.instanceIndex);
        EXPECT_EQ(h.instanceId, c.instanceId);
        EXPECT_EQ(h.instanceContributionToHitGroupIndex, c.contribution);
        EXPECT_EQ(h.geometryIndex, c.geometry);
        // blasA's two geometries differ in their flags, blasB's one has its own.
        const RaytracingGeometryFlags flags = c.instanceIndex == 3 ? RaytracingGeometryFlags::None
                                              : c.geometry == 0
                                                  ? RaytracingGeometryFlags::Opaque
                                                  : RaytracingGeometryFlags::NoDuplicateAnyhitInvocation;
        EXPECT_EQ(h.geometryFlags, flags);
        EXPECT_EQ(h.primitiveIndex, c.primitive);
        EXPECT_NEAR(h.barycentrics[0], c.u, 1e-6);
        EXPECT_NEAR(h.barycentrics[1], c.v, 1e-6);
        EXPECT_NEAR(h.t, c.t, 1e-6);
        EXPECT_EQ(h.hitKind, kHitKindTriangleFrontFace);
    }
}

TEST_F(TraceTableTest, AnyHitRunsOnlyForNonOpaqueCandidates) {
    AnyHitLog log;
    TraceRayRequest r = downRay(tlas, 0.75f, 0.25f, 0x01);
    r.anyHit = logAnyHit;
    r.user = &log;
    ASSERT_TRUE(traceRay(r, nullptr));
    EXPECT_EQ(log.calls, 0);  // an opaque square

    r = downRay(tlas, 0.75f, 5.25f, 0x02);  // the same square, forced non-opaque
    r.anyHit = logAnyHit;
    r.user = &log;
    ASSERT_TRUE(traceRay(r, nullptr));
    EXPECT_EQ(log.calls, 1);

    r.rayFlags = kForceOpaque;
    ASSERT_TRUE(traceRay(r, nullptr));
    EXPECT_EQ(log.calls, 1);
}

TEST_F(TraceTableTest, CullingFollowsRayAndInstanceFlags) {
    auto upRay = [&](float x, uint32_t mask, uint32_t flags) {
        TraceRayRequest r = downRay(tlas, x, 0.25f, mask, flags);
        r.origin[2] = -1;
        r.direction[2] = 1;
        return r;
    };
    TraceRayHit h;
    // From below the square shows its back face.
    ASSERT_TRUE(traceRay(upRay(0.75f, 0x01, 0), &h));
    EXPECT_EQ(h.hitKind, kHitKindTriangleBackFace);
    EXPECT_FALSE(traceRay(upRay(0.75f, 0x01, kCullBackFacing), &h));
    // Culling disabled on the instance.
    EXPECT_TRUE(traceRay(upRay(10.75f, 0x08, kCullBackFacing), &h));
    // Counter-clockwise front faces: from below is the front.
    ASSERT_TRUE(traceRay(upRay(20.75f, 0x10, kCullBackFacing), &h));
    EXPECT_EQ(h.hitKind, kHitKindTriangleFrontFace);
    // Opacity culling.
    EXPECT_FALSE(traceRay(downRay(tlas, 0.75f, 0.25f, 0x01, kCullOpaque), &h));
    EXPECT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f, 0x01, kCullNonOpaque), &h));
    EXPECT_FALSE(traceRay(downRay(tlas, 0.75f, 5.25f, 0x02, kCullNonOpaque), &h));
}

TEST_F(TraceTableTest, AcceptFirstHitEndsTheSearch) {
    AnyHitLog log;
    TraceRayRequest r = downRay(tlas, 0.75f, 0.25f, 0x05, kAcceptFirstHit);
    r.anyHit = logAnyHit;
    r.user = &log;
    TraceRayHit h;
    ASSERT_TRUE(traceRay(r, &h));
    EXPECT_LE(log.calls, 1);
    // Whichever came first stands: nothing after it replaced it.
    EXPECT_TRUE(h.instanceIndex == 0 || h.instanceIndex == 3);
}

// A ray the tracer cannot take (a camera placed absurdly far, a bounce off a huge object, a
// NaN) misses instead of stopping the process; a far ray inside the range still hits.
TEST_F(TraceTableTest, RaysBeyondTheTracersRangeMiss) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float originZ, directionZ, tMin, tMax;
        bool hit;
        float directionX = 0;  // the sign of a magnitude and the other axes count alike
    };
    const Case cases[] = {
        {"origin far above", 1e19f, -1, 0, 3e19f, false},
        {"origin far but inside the range", 1e6f, -1, 0, 3e6f, true},
        {"origin not a number", nan, -1, 0, 100, false},
        {"direction beyond the range", 1, -1e19f, 0, 100, false},
        {"tMin beyond the range", 1, -1, 1e19f, 3e19f, false},
        {"tMax not a number", 1, -1, 0, nan, false},
        {"direction sideways infinite", 1, -1, 0, 100, false, -std::numeric_limits<float>::infinity()},
        {"direction sideways not a number", 1, -1, 0, 100, false, -nan},
        {"direction sideways tiny and negative", 1, -1, 0, 100, true, -1e-30f},
        {"direction sideways negative zero", 1, -1, 0, 100, true, -0.0f},
        {"direction sideways denormal and negative", 1, -1, 0, 100, true,
         -std::numeric_limits<float>::denorm_min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRayRequest r = downRay(tlas, 0.75f, 0.25f, 0x01);
        r.origin[2] = c.originZ;
        r.direction[2] = c.directionZ;
        r.direction[0] = c.directionX;
        r.tMin = c.tMin;
        r.tMax = c.tMax;
        TraceRayHit h;
        EXPECT_EQ(traceRay(r, &h), c.hit);
        EXPECT_EQ(traceOcclusion(r), c.hit);
    }
}

// Two traces found the same: everything exactly, but t and the barycentrics within tolerance.
void expectSameHit(const TraceRayHit& a, const TraceRayHit& b, float tolerance) {
    EXPECT_EQ(a.instanceIndex, b.instanceIndex);
    EXPECT_EQ(a.instanceId, b.instanceId);
    EXPECT_EQ(a.instanceContributionToHitGroupIndex, b.instanceContributionToHitGroupIndex);
    EXPECT_EQ(a.geometryIndex, b.geometryIndex);
    EXPECT_EQ(a.primitiveIndex, b.primitiveIndex);
    EXPECT_EQ(a.hitKind, b.hitKind);
    EXPECT_EQ(a.instanceFlags, b.instanceFlags);
    EXPECT_EQ(a.geometryFlags, b.geometryFlags);
    EXPECT_NEAR(a.t, b.t, tolerance);
    EXPECT_NEAR(a.barycentrics[0], b.barycentrics[0], tolerance);
    EXPECT_NEAR(a.barycentrics[1], b.barycentrics[1], tolerance);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(a.objectToWorld[i], b.objectToWorld[i]);
        EXPECT_EQ(a.worldToObject[i], b.worldToObject[i]);
    }
}

// A top level of one unmoved instance traces its structure straight. It must find what
// the same instance finds through the instance level: the same structure beside a far-away
// second instance, for hits and misses by mask, facing, culling, opacity and any-hit.
TEST_F(AccelerationStructureTest, ALoneUnmovedInstanceFindsWhatItFindsAmongOthers) {
    Mesh a = square(0), b = movedTriangle(2, RaytracingGeometryFlags::None);
    Ref<Resource> blas = buildBottom({a.desc, b.desc});
    const uint64_t address = blas->getGpuVirtualAddress();
    auto directInstanceOf = [](const Ref<Resource>& top) {
        return detail::findTopLevelForTrace(top->getGpuVirtualAddress())->directInstance;
    };
    struct Ray {
        float x, y;
        bool up;
        uint32_t mask, flags;
        int rejectGeometry;
    };
    const Ray rays[] = {
        {0.75f, 0.25f, false, 0x06, 0, -1},  // the opaque square
        {0.25f, 0.75f, true, 0x02, 0, -1},   // its back, from below
        {0.75f, 0.25f, true, 0x02, kCullBackFacing, -1},
        {0.75f, 0.25f, false, 0x01, 0, -1},  // masked out
        {2.25f, 0.5f, false, 0x04, 0, -1},   // the non-opaque triangle: any-hit runs
        {2.25f, 0.5f, false, 0x04, 0, 1},    // ... and rejects it
        {2.25f, 0.5f, false, 0x04, kCullNonOpaque, -1},
        {0.75f, 0.25f, false, 0x06, kCullOpaque, -1},
        {5, 5, false, 0xFF, 0, -1},  // beside it
    };
    const RaytracingInstanceFlags flagCases[] = {RaytracingInstanceFlags::None,
                                                 RaytracingInstanceFlags::ForceNonOpaque,
                                                 RaytracingInstanceFlags::TriangleFrontCounterclockwise};
    for (RaytracingInstanceFlags flags : flagCases) {
        SCOPED_TRACE(static_cast<uint32_t>(flags));
        // Index 2, after two inactive instances: hits must name it, not the first slot.
        std::vector<RaytracingInstanceDesc> list = {
            instance(0, 0, 0, 1, 0xFF, 0, RaytracingInstanceFlags::None),
            instance(0, 0, 0, 2, 0xFF, 0, RaytracingInstanceFlags::None),
            instance(address, 0, 0, 0x77, 0x06, 5, flags),
        };
        Ref<Resource> alone = buildTop(list);
        list.push_back(instance(address, 100, 100, 3, 0xFF, 0, RaytracingInstanceFlags::None));
        Ref<Resource> amongOthers = buildTop(list);
        ASSERT_EQ(directInstanceOf(alone), 2u);
        ASSERT_EQ(directInstanceOf(amongOthers), detail::kNoDirectInstance);
        for (const Ray& ray : rays) {
            SCOPED_TRACE(::testing::Message() << ray.x << ", " << ray.y << (ray.up ? " up" : " down")
                                              << ", mask " << ray.mask << ", flags " << ray.flags);
            TraceRayHit hits[2];
            bool found[2], occluded[2];
            AnyHitLog logs[2];
            for (int side = 0; side < 2; ++side) {
                TraceRayRequest r =
                    downRay(side == 0 ? alone : amongOthers, ray.x, ray.y, ray.mask, ray.flags);
                if (ray.up) r.origin[2] = -1, r.direction[2] = 1;
                logs[side].rejectGeometry = ray.rejectGeometry;
                r.anyHit = logAnyHit;
                r.user = &logs[side];
                found[side] = traceRay(r, &hits[side]);
                occluded[side] = traceOcclusion(r);
            }
            ASSERT_EQ(found[0], found[1]);
            EXPECT_EQ(occluded[0], occluded[1]);
            EXPECT_EQ(logs[0].instances, logs[1].instances);
            for (uint32_t index : logs[0].instances) EXPECT_EQ(index, 2u);
            if (!found[0]) continue;
            EXPECT_EQ(hits[0].instanceIndex, 2u);
            expectSameHit(hits[0], hits[1], 0);
        }
    }
    // Moved, the one instance goes through the instance level as before.
    Ref<Resource> moved = buildTop({instance(address, 0.5f, 0, 1, 0xFF, 0, RaytracingInstanceFlags::None)});
    EXPECT_EQ(directInstanceOf(moved), detail::kNoDirectInstance);
    TraceRayHit h;
    ASSERT_TRUE(traceRay(downRay(moved, 1.25f, 0.25f), &h));
    EXPECT_EQ(h.instanceIndex, 0u);
    EXPECT_NEAR(h.barycentrics[0], 0.5f, 1e-6);
}

// Structures that reach far from the origin take Embree's robust traversal, each level by what
// it holds (its own triangles, its instances' placed bounds, the flattened triangles in world
// space); those near it keep the fast one. A rebuild, an update and a compacted copy follow.
TEST_F(AccelerationStructureTest, OnlyStructuresFarFromTheOriginTraverseRobustly) {
    auto robust = [](RTCScene scene) { return (rtcGetSceneFlags(scene) & RTC_SCENE_FLAG_ROBUST) != 0; };
    const float farAway[12] = {1, 0, 0, 1e6f, 0, 1, 0, 0, 0, 0, 1, 0};
    Mesh nearMesh = grid(2), farMesh = grid(2, farAway);
    Ref<Resource> nearBlas = buildBottom({nearMesh.desc}, BuildFlags::AllowCompaction);
    Ref<Resource> farBlas = buildBottom({farMesh.desc}, BuildFlags::AllowCompaction);
    Ref<Resource> otherNear = buildBottom({nearMesh.desc});
    const uint64_t nearAddress = nearBlas->getGpuVirtualAddress();
    const uint64_t farAddress = farBlas->getGpuVirtualAddress();
    const uint64_t otherAddress = otherNear->getGpuVirtualAddress();
    const auto none = RaytracingInstanceFlags::None;
    auto dataOf = [](const Ref<Resource>& top) {
        return detail::findTopLevelForTrace(top->getGpuVirtualAddress());
    };

    // The bottom levels, seen through a top level that traces each straight.
    EXPECT_FALSE(
        robust(dataOf(buildTop({instance(nearAddress, 0, 0, 0, 0xFF, 0, none)}))->instances[0].blas->scene));
    EXPECT_TRUE(
        robust(dataOf(buildTop({instance(farAddress, 0, 0, 0, 0xFF, 0, none)}))->instances[0].blas->scene));

    // The instance level: one structure used twice stays instanced.
    const struct {
        const char* name;
        float dx;
        bool robust;
    } instanced[] = {{"near", 10, false}, {"one placed far", 1e6f, true}, {"just inside", 65000, false}};
    for (const auto& c : instanced) {
        SCOPED_TRACE(c.name);
        Ref<Resource> top = buildTop({instance(nearAddress, 0, 0, 0, 0xFF, 0, none),
                                      instance(nearAddress, c.dx, 0, 1, 0xFF, 0, none)});
        ASSERT_FALSE(dataOf(top)->flat);
        EXPECT_EQ(robust(dataOf(top)->scene), c.robust);
        EXPECT_FALSE(robust(dataOf(top)->instances[1].blas->scene)) << "its own triangles lie near";
    }

    // The flattened triangles, in world space.
    for (const auto& c : instanced) {
        SCOPED_TRACE(std::string("flat, ") + c.name);
        Ref<Resource> top = buildTop({instance(nearAddress, 0, 0, 0, 0xFF, 0, none),
                                      instance(otherAddress, c.dx, 0, 1, 0xFF, 0, none)});
        ASSERT_TRUE(dataOf(top)->flat);
        EXPECT_EQ(robust(dataOf(top)->flatScene), c.robust);
    }

    // An update that moves an instance far away: the moved one stays at the instance level.
    std::vector<RaytracingInstanceDesc> list = {instance(nearAddress, 0, 0, 0, 0xFF, 0, none),
                                                instance(nearAddress, 10, 0, 1, 0xFF, 0, none)};
    Ref<Resource> top;
    ASSERT_TRUE(build(topInputs(list, BuildFlags::AllowUpdate), top));
    EXPECT_FALSE(robust(dataOf(top)->scene));
    list[1] = instance(nearAddress, 1e6f, 0, 1, 0xFF, 0, none);
    ASSERT_TRUE(build(topInputs(list, BuildFlags::AllowUpdate | BuildFlags::PerformUpdate), top,
                      top->getGpuVirtualAddress()));
    EXPECT_TRUE(robust(dataOf(top)->scene));

    // A compacted copy of each bottom level traces as its source.
    for (const auto& [address, far] : {std::pair{nearAddress, false}, std::pair{farAddress, true}}) {
        Ref<Resource> copy = structureBuffer(1 << 16);
        ASSERT_TRUE(copyRaytracingAccelerationStructure(copy->getGpuVirtualAddress(), address,
                                                        RaytracingAccelerationStructureCopyMode::Compact));
        Ref<Resource> through = buildTop({instance(copy->getGpuVirtualAddress(), 0, 0, 0, 0xFF, 0, none)});
        EXPECT_EQ(robust(dataOf(through)->instances[0].blas->scene), far);
    }
}

TEST_F(AccelerationStructureTest, RotatedInstancesReportObjectSpaceFacing) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    // Turned upside down about x: the front now faces -z in world space.
    RaytracingInstanceDesc d =
        instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, RaytracingInstanceFlags::None);
    float t[3][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}};
    std::memcpy(d.transform, t, sizeof t);
    Ref<Resource> tlas = buildTop({d});
    TraceRayHit h;
    ASSERT_TRUE(traceRay(downRay(tlas, 0.75f, -0.25f), &h));
    EXPECT_EQ(h.hitKind, kHitKindTriangleBackFace);
    EXPECT_EQ(h.primitiveIndex, 0u);
    EXPECT_FLOAT_EQ(h.worldToObject[5], -1);
}

TEST_F(AccelerationStructureTest, InstanceDescriptionsDecodeTheirBitfields) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    // Bytes written one by one, as a GPU writer would.
    uint8_t raw[64] = {};
    float t[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(raw, t, 48);
    raw[48] = 0x56, raw[49] = 0x34, raw[50] = 0x12, raw[51] = 0x80;  // id 0x123456, mask 0x80
    raw[52] = 0x21, raw[53] = 0x43, raw[54] = 0x65, raw[55] = 0x04;  // contribution 0x654321, force opaque
    uint64_t address = blas->getGpuVirtualAddress();
    std::memcpy(raw + 56, &address, 8);
    RaytracingInstanceDesc d;
    std::memcpy(&d, raw, 64);
    EXPECT_EQ(d.instanceID, 0x123456u);
    EXPECT_EQ(d.instanceMask, 0x80u);
    EXPECT_EQ(d.instanceContributionToHitGroupIndex, 0x654321u);
    EXPECT_EQ(d.flags, 4u);
    Ref<Resource> tlas = buildTop({d});
    TraceRayHit h;
    EXPECT_FALSE(traceRay(downRay(tlas, 0.5f, 0.25f, 0x7F), &h));
    ASSERT_TRUE(traceRay(downRay(tlas, 0.5f, 0.25f, 0x80), &h));
    EXPECT_EQ(h.instanceId, 0x123456u);
    EXPECT_EQ(h.instanceContributionToHitGroupIndex, 0x654321u);
    EXPECT_EQ(h.instanceFlags, RaytracingInstanceFlags::ForceOpaque);
}

TEST_F(AccelerationStructureTest, InstancesMustNameLiveBottomLevelStructures) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    Ref<Resource> other = buildTop({instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})});
    Ref<Resource> plain = buffer(HeapType::Default, 4096, ResourceStates::Common);
    Ref<Resource> tlas = buildTop({
        instance(plain->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {}),
        instance(other->getGpuVirtualAddress(), 0, 0, 2, 0xFF, 0, {}),
        instance(blas->getGpuVirtualAddress(), 3, 0, 3, 0xFF, 0, {}),
    });
    EXPECT_TRUE(tookFinding("instance 0 names"));
    AccelerationStructureInfo info;
    ASSERT_TRUE(describeAccelerationStructure(tlas->getGpuVirtualAddress(), &info));
    EXPECT_EQ(info.descCount, 3u);
    EXPECT_EQ(info.primitiveCount, 1u);
    TraceRayHit h;
    EXPECT_FALSE(traceRay(downRay(tlas, 0.5f, 0.25f), &h));
    ASSERT_TRUE(traceRay(downRay(tlas, 3.5f, 0.25f), &h));
    EXPECT_EQ(h.instanceIndex, 2u);

    // A structure whose buffer is gone is no longer live.
    uint64_t gone = blas->getGpuVirtualAddress();
    uint32_t live = liveAccelerationStructureCount();
    blas = nullptr;
    EXPECT_FALSE(describeAccelerationStructure(gone, nullptr));
    EXPECT_EQ(liveAccelerationStructureCount(), live - 1);
}

TEST_F(AccelerationStructureTest, BuildsCheckTheirMemory) {
    Mesh a = square(0);
    std::vector<RaytracingGeometryDesc> g = {a.desc};
    BuildRaytracingAccelerationStructureInputs in = bottomInputs(g);
    RaytracingAccelerationStructurePrebuildInfo info;
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), in, &info), kOk);

    Ref<Resource> small = structureBuffer(info.resultDataMaxSizeInBytes - 8);
    EXPECT_FALSE(build(in, small));
    EXPECT_TRUE(tookFinding("pass the end"));
    EXPECT_FALSE(describeAccelerationStructure(small->getGpuVirtualAddress(), nullptr));

    Mesh broken = square(0);
    broken.desc.triangles.vertexCount = 400;  // past the vertex buffer
    std::vector<RaytracingGeometryDesc> bg = {broken.desc};
    Ref<Resource> dest;
    EXPECT_FALSE(build(bottomInputs(bg), dest));
    EXPECT_TRUE(tookFinding("pass the end"));

    BuildRaytracingAccelerationStructureDesc d;
    Ref<Resource> big = structureBuffer(1 << 16);
    d.destAccelerationStructureData = big->getGpuVirtualAddress() + 128;  // not 256-aligned
    d.inputs = in;
    Ref<Resource> scratch = scratchBuffer(info.scratchDataSizeInBytes);
    d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
    EXPECT_FALSE(buildRaytracingAccelerationStructure(d));
    EXPECT_TRUE(tookFinding("not aligned"));
    d.destAccelerationStructureData = big->getGpuVirtualAddress();
    d.scratchAccelerationStructureData = big->getGpuVirtualAddress() + 4096;  // past the destination
    EXPECT_TRUE(buildRaytracingAccelerationStructure(d));
    d.scratchAccelerationStructureData = big->getGpuVirtualAddress() + 256;
    EXPECT_FALSE(buildRaytracingAccelerationStructure(d));
    EXPECT_TRUE(tookFinding("overlaps the destination"));
}

TEST_F(AccelerationStructureTest, OutOfRangeIndicesLeaveTheirTriangleOut) {
    Mesh a = square(0);
    uint32_t bad[] = {0, 1, 2, 0, 2, 99};
    a.indices = uploadBuffer(bad, sizeof bad);
    a.desc.triangles.indexBuffer = a.indices->getGpuVirtualAddress();
    Ref<Resource> blas = buildBottom({a.desc});
    EXPECT_TRUE(tookFinding("index past the 4 vertices"));
    Ref<Resource> tlas = buildTop({instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})});
    TraceRayHit h;
    EXPECT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f), &h));
    EXPECT_FALSE(traceRay(downRay(tlas, 0.25f, 0.75f), &h));
}

TEST_F(AccelerationStructureTest, BuildsAreSnapshotsOfTheirInputs) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    std::vector<RaytracingInstanceDesc> inst = {instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})};
    Ref<Resource> tlas = buildTop(inst);
    // The inputs go away or change after the build.
    a.vertices = nullptr;
    a.indices = nullptr;
    void* p = nullptr;
    ASSERT_EQ(instanceBuffer->map(0, nullptr, &p), kOk);
    static_cast<RaytracingInstanceDesc*>(p)->instanceMask = 0;
    instanceBuffer->unmap(0, nullptr);
    TraceRayHit h;
    EXPECT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f), &h));
}

TEST_F(AccelerationStructureTest, UpdatesNeedAllowUpdateAndTheSameShape) {
    Mesh a = square(0);
    std::vector<RaytracingGeometryDesc> g = {a.desc};
    Ref<Resource> blas;
    ASSERT_TRUE(build(bottomInputs(g, BuildFlags::AllowUpdate), blas));
    uint64_t addr = blas->getGpuVirtualAddress();

    // The vertices move: an update in place is allowed.
    float moved[] = {0, 0, -0.5f, 1, 0, -0.5f, 1, 1, -0.5f, 0, 1, -0.5f};
    Ref<Resource> movedVertices = uploadBuffer(moved, sizeof moved);
    std::vector<RaytracingGeometryDesc> g2 = g;
    g2[0].triangles.vertexBuffer.startAddress = movedVertices->getGpuVirtualAddress();
    EXPECT_TRUE(build(bottomInputs(g2, BuildFlags::AllowUpdate | BuildFlags::PerformUpdate), blas, addr));
    AccelerationStructureInfo info;
    ASSERT_TRUE(describeAccelerationStructure(addr, &info));
    EXPECT_EQ(info.buildCount, 2u);
    EXPECT_EQ(info.buildFlags, BuildFlags::AllowUpdate);
    Ref<Resource> tlas = buildTop({instance(addr, 0, 0, 1, 0xFF, 0, {})});
    TraceRayHit h;
    ASSERT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f), &h));
    EXPECT_NEAR(h.t, 1.5f, 1e-6);

    struct Case {
        const char* what;
        BuildFlags flags;
        uint32_t indexCount;
        bool sameSource;
        const char* finding;
    };
    const Case refused[] = {
        {"a geometry with fewer indices", BuildFlags::AllowUpdate | BuildFlags::PerformUpdate, 3, true,
         "differs from the source build"},
        {"other flags", BuildFlags::AllowUpdate | BuildFlags::AllowCompaction | BuildFlags::PerformUpdate, 6,
         true, "flags differ"},
        {"no source", BuildFlags::AllowUpdate | BuildFlags::PerformUpdate, 6, false, "no live structure"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<RaytracingGeometryDesc> g3 = g2;
        g3[0].triangles.indexCount = c.indexCount;
        Ref<Resource> dest = blas;
        EXPECT_FALSE(build(bottomInputs(g3, c.flags), dest, c.sameSource ? addr : 0));
        EXPECT_TRUE(tookFinding(c.finding));
    }

    // A structure built without AllowUpdate cannot be updated.
    Ref<Resource> fixed = buildBottom(g);
    EXPECT_FALSE(build(bottomInputs(g, BuildFlags::AllowUpdate | BuildFlags::PerformUpdate), fixed,
                       fixed->getGpuVirtualAddress()));
    EXPECT_TRUE(tookFinding("not built with AllowUpdate"));
}

TEST_F(AccelerationStructureTest, TopLevelUpdatesKeepTheInstanceCount) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    uint64_t addr = blas->getGpuVirtualAddress();
    Ref<Resource> tlas;
    ASSERT_TRUE(build(topInputs({instance(addr, 0, 0, 1, 0xFF, 0, {})}, BuildFlags::AllowUpdate), tlas));
    uint64_t tlasAddr = tlas->getGpuVirtualAddress();
    TraceRayHit h;
    ASSERT_TRUE(traceRay(downRay(tlas, 0.5f, 0.25f), &h));

    // Moved out of the way by an update in place.
    Ref<Resource> dest = tlas;
    ASSERT_TRUE(build(topInputs({instance(addr, 4, 0, 1, 0xFF, 0, {})},
                                BuildFlags::AllowUpdate | BuildFlags::PerformUpdate),
                      dest, tlasAddr));
    EXPECT_FALSE(traceRay(downRay(tlas, 0.5f, 0.25f), &h));
    EXPECT_TRUE(traceRay(downRay(tlas, 4.5f, 0.25f), &h));

    // Out of place: the source keeps its instances.
    Ref<Resource> second;
    {
        RaytracingAccelerationStructurePrebuildInfo info;
        BuildRaytracingAccelerationStructureInputs in = topInputs({instance(addr, 8, 0, 1, 0xFF, 0, {})});
        ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), in, &info), kOk);
        second = structureBuffer(info.resultDataMaxSizeInBytes);
    }
    ASSERT_TRUE(build(topInputs({instance(addr, 8, 0, 1, 0xFF, 0, {})},
                                BuildFlags::AllowUpdate | BuildFlags::PerformUpdate),
                      second, tlasAddr));
    EXPECT_TRUE(traceRay(downRay(second, 8.5f, 0.25f), &h));
    EXPECT_TRUE(traceRay(downRay(tlas, 4.5f, 0.25f), &h));

    // Two instances where the source had one.
    Ref<Resource> roomy = structureBuffer(4096);
    EXPECT_FALSE(build(topInputs({instance(addr, 0, 0, 1, 0xFF, 0, {}), instance(addr, 1, 0, 1, 0xFF, 0, {})},
                                 BuildFlags::AllowUpdate | BuildFlags::PerformUpdate),
                       roomy, tlasAddr));
    EXPECT_TRUE(tookFinding("description count differs"));
}

TEST_F(AccelerationStructureTest, CompactedSizesOnlyForStructuresAllowingCompaction) {
    Mesh a = square(0), b = movedTriangle(2, RaytracingGeometryFlags::None);
    std::vector<RaytracingGeometryDesc> g = {a.desc, b.desc};
    Ref<Resource> compactable, plain;
    ASSERT_TRUE(build(bottomInputs(g, BuildFlags::AllowCompaction), compactable));
    ASSERT_TRUE(build(bottomInputs(g), plain));
    Ref<Resource> sizes =
        buffer(HeapType::Default, 64, ResourceStates::UnorderedAccess, ResourceFlags::AllowUnorderedAccess);
    uint64_t at = sizes->getGpuVirtualAddress();

    uint64_t sources[] = {compactable->getGpuVirtualAddress(), compactable->getGpuVirtualAddress()};
    RaytracingAccelerationStructurePostbuildInfoDesc d{
        at, RaytracingAccelerationStructurePostbuildInfoType::CompactedSize};
    ASSERT_TRUE(emitRaytracingAccelerationStructurePostbuildInfo(d, 2, sources));
    uint64_t written[2];
    std::memcpy(written, sizes->hostData(), 16);
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(written[0] % 8, 0u);
    EXPECT_LT(written[0], compactable->getDesc().width);
    EXPECT_EQ(written[0], 256u + 64 * 2 + 40 * 3);

    // Not allowed for a structure built without AllowCompaction: nothing is written.
    uint64_t mixed[] = {compactable->getGpuVirtualAddress(), plain->getGpuVirtualAddress()};
    std::memset(sizes->hostData(), 0xAB, 16);
    EXPECT_FALSE(emitRaytracingAccelerationStructurePostbuildInfo(d, 2, mixed));
    EXPECT_TRUE(tookFinding("not built with AllowCompaction"));
    EXPECT_EQ(sizes->hostData()[0], 0xAB);

    // The current size is known for every structure.
    d.infoType = RaytracingAccelerationStructurePostbuildInfoType::CurrentSize;
    ASSERT_TRUE(emitRaytracingAccelerationStructurePostbuildInfo(d, 2, mixed));
    std::memcpy(written, sizes->hostData(), 16);
    EXPECT_EQ(written[1], plain->getDesc().width);
}

TEST_F(AccelerationStructureTest, CompactionMovesTheStructureIntoASmallerBuffer) {
    Mesh a = square(0);
    std::vector<RaytracingGeometryDesc> g = {a.desc};
    Ref<Resource> original;
    ASSERT_TRUE(build(bottomInputs(g, BuildFlags::AllowCompaction), original));
    AccelerationStructureInfo info;
    ASSERT_TRUE(describeAccelerationStructure(original->getGpuVirtualAddress(), &info));
    uint64_t compacted = info.compactedSizeInBytes;
    ASSERT_LT(compacted, info.sizeInBytes);

    Ref<Resource> tooSmall = structureBuffer(compacted - 8);
    EXPECT_FALSE(copyRaytracingAccelerationStructure(tooSmall->getGpuVirtualAddress(),
                                                     original->getGpuVirtualAddress(),
                                                     RaytracingAccelerationStructureCopyMode::Compact));
    EXPECT_TRUE(tookFinding("pass the end"));

    Ref<Resource> target = structureBuffer(compacted);
    ASSERT_TRUE(copyRaytracingAccelerationStructure(target->getGpuVirtualAddress(),
                                                    original->getGpuVirtualAddress(),
                                                    RaytracingAccelerationStructureCopyMode::Compact));
    ASSERT_TRUE(describeAccelerationStructure(target->getGpuVirtualAddress(), &info));
    EXPECT_TRUE(info.compacted);
    EXPECT_EQ(info.sizeInBytes, compacted);
    EXPECT_EQ(info.type, Type::BottomLevel);

    // The compacted copy stands on its own once the original buffer is gone.
    original = nullptr;
    Ref<Resource> tlas = buildTop({instance(target->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})});
    TraceRayHit h;
    EXPECT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f), &h));

    // Compaction needs AllowCompaction; a clone does not.
    Ref<Resource> plain = buildBottom(g);
    Ref<Resource> clone = structureBuffer(plain->getDesc().width);
    EXPECT_FALSE(copyRaytracingAccelerationStructure(clone->getGpuVirtualAddress(),
                                                     plain->getGpuVirtualAddress(),
                                                     RaytracingAccelerationStructureCopyMode::Compact));
    EXPECT_TRUE(tookFinding("not built with AllowCompaction"));
    EXPECT_TRUE(copyRaytracingAccelerationStructure(clone->getGpuVirtualAddress(),
                                                    plain->getGpuVirtualAddress(),
                                                    RaytracingAccelerationStructureCopyMode::Clone));
    ASSERT_TRUE(describeAccelerationStructure(clone->getGpuVirtualAddress(), &info));
    EXPECT_FALSE(info.compacted);
}

TEST_F(AccelerationStructureTest, ABuildOverAnotherStructureReplacesIt) {
    Mesh a = square(0);
    std::vector<RaytracingGeometryDesc> g = {a.desc};
    Ref<Resource> big = structureBuffer(1 << 16);
    Ref<Resource> scratch = scratchBuffer(1 << 12);
    BuildRaytracingAccelerationStructureDesc d;
    d.inputs = bottomInputs(g);
    d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
    d.destAccelerationStructureData = big->getGpuVirtualAddress();
    ASSERT_TRUE(buildRaytracingAccelerationStructure(d));
    d.destAccelerationStructureData = big->getGpuVirtualAddress() + 256;
    ASSERT_TRUE(buildRaytracingAccelerationStructure(d));
    EXPECT_FALSE(describeAccelerationStructure(big->getGpuVirtualAddress(), nullptr));
    EXPECT_TRUE(describeAccelerationStructure(big->getGpuVirtualAddress() + 256, nullptr));
}

TEST_F(AccelerationStructureTest, LargeBuildsFanOutAndKeepTheirNumbering) {
    // A 300 x 300 grid of unit cells in z = 0, two triangles per cell, row after row,
    // moved by (1000, 0, 0) through the geometry transform.
    const uint32_t n = 300;
    const float t[] = {1, 0, 0, 1000, 0, 1, 0, 0, 0, 0, 1, 0};
    Mesh m = grid(n, t);
    Ref<Resource> blas = buildBottom({m.desc});
    Ref<Resource> tlas = buildTop({instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})});
    struct Case {
        float x, y;
        uint32_t primitive;
    };
    const Case cases[] = {{1000.75f, 0.25f, 0},
                          {1000.25f, 0.75f, 1},
                          {1299.75f, 299.25f, 2 * (n * n - 1)},
                          {1150.25f, 100.75f, 2 * (100 * n + 150) + 1}};
    for (const Case& c : cases) {
        TraceRayHit h;
        ASSERT_TRUE(traceRay(downRay(tlas, c.x, c.y), &h)) << c.x << ", " << c.y;
        EXPECT_EQ(h.primitiveIndex, c.primitive);
    }
    TraceRayHit h;
    EXPECT_FALSE(traceRay(downRay(tlas, 150.5f, 100.5f), &h));
}

TEST_F(AccelerationStructureTest, CommandListsBuildCompactAndQueryWhenTheyExecute) {
    Mesh a = square(0);
    std::vector<RaytracingGeometryDesc> g = {a.desc};
    BuildRaytracingAccelerationStructureInputs bottom = bottomInputs(g, BuildFlags::AllowCompaction);
    RaytracingAccelerationStructurePrebuildInfo info;
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), bottom, &info), kOk);
    Ref<Resource> blas = structureBuffer(info.resultDataMaxSizeInBytes);
    Ref<Resource> scratch = scratchBuffer(1 << 16);
    Ref<Resource> sizes =
        buffer(HeapType::Default, 64, ResourceStates::UnorderedAccess, ResourceFlags::AllowUnorderedAccess);
    BuildRaytracingAccelerationStructureDesc d;
    d.destAccelerationStructureData = blas->getGpuVirtualAddress();
    d.inputs = bottom;
    d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
    RaytracingAccelerationStructurePostbuildInfoDesc post{
        sizes->getGpuVirtualAddress(), RaytracingAccelerationStructurePostbuildInfoType::CompactedSize};
    list->buildRaytracingAccelerationStructure(&d, 1, &post);
    g.clear();  // the geometry descriptions were copied at recording
    ResourceBarrier uav = ResourceBarrier::makeUav(blas.get());
    list->resourceBarrier(1, &uav);
    EXPECT_FALSE(describeAccelerationStructure(blas->getGpuVirtualAddress(), nullptr));
    submitAndWait();
    uint64_t compacted;
    std::memcpy(&compacted, sizes->hostData(), 8);
    ASSERT_TRUE(describeAccelerationStructure(blas->getGpuVirtualAddress(), nullptr));

    Ref<Resource> small = structureBuffer(compacted);
    list->copyRaytracingAccelerationStructure(small->getGpuVirtualAddress(), blas->getGpuVirtualAddress(),
                                              RaytracingAccelerationStructureCopyMode::Compact);
    uint64_t source = small->getGpuVirtualAddress();
    list->emitRaytracingAccelerationStructurePostbuildInfo(
        &post, 1, &source);  // the compacted copy keeps its compaction size
    // The top level reads its instances when it executes: the mask written after
    // recording is the one it uses.
    std::vector<RaytracingInstanceDesc> inst = {instance(source, 0, 0, 1, 0x01, 0, {})};
    BuildRaytracingAccelerationStructureInputs top = topInputs(inst);
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), top, &info), kOk);
    Ref<Resource> tlas = structureBuffer(info.resultDataMaxSizeInBytes);
    BuildRaytracingAccelerationStructureDesc t;
    t.destAccelerationStructureData = tlas->getGpuVirtualAddress();
    t.inputs = top;
    t.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
    list->buildRaytracingAccelerationStructure(&t, 0, nullptr);
    void* p = nullptr;
    ASSERT_EQ(instanceBuffer->map(0, nullptr, &p), kOk);
    static_cast<RaytracingInstanceDesc*>(p)->instanceMask = 0x02;
    instanceBuffer->unmap(0, nullptr);
    submitAndWait();
    TraceRayHit h;
    EXPECT_FALSE(traceRay(downRay(tlas, 0.75f, 0.25f, 0x01), &h));
    EXPECT_TRUE(traceRay(downRay(tlas, 0.75f, 0.25f, 0x02), &h));
    AccelerationStructureInfo described;
    ASSERT_TRUE(describeAccelerationStructure(source, &described));
    EXPECT_TRUE(described.compacted);
    EXPECT_EQ(described.sizeInBytes, compacted);
}

// The builds of one list run at once where they are independent; one that reads what an
// earlier build of the list wrote sees it, and structures, post-build values, findings
// and their order come out as in a serial run.
TEST_F(AccelerationStructureTest, BuildsOfOneListMatchTheSerialRun) {
    constexpr uint32_t kSquares = 24;
    struct Outcome {
        std::vector<std::string> findings;
        std::vector<AccelerationStructureInfo> infos;  // type TopLevel where none is live
        std::vector<uint64_t> postbuild;
        std::vector<float> hitT;  // -1 for a miss
        std::vector<uint32_t> hitPrimitive;
    };
    auto run = [&](bool recorded) {
        takeValidationMessages();
        std::vector<Mesh> meshes;
        std::vector<Ref<Resource>> dests;
        Ref<Resource> scratch = scratchBuffer(1 << 16);
        Ref<Resource> shared = structureBuffer(1 << 16);
        Ref<Resource> sizes = buffer(HeapType::Default, 8 * (kSquares + 8), ResourceStates::UnorderedAccess,
                                     ResourceFlags::AllowUnorderedAccess);
        std::vector<BuildRaytracingAccelerationStructureDesc> builds;
        std::vector<std::vector<RaytracingGeometryDesc>> geometries;
        std::vector<uint64_t> destinations;
        geometries.reserve(kSquares + 8);
        auto add = [&](const RaytracingGeometryDesc& g, uint64_t dest) {
            geometries.push_back({g});
            BuildRaytracingAccelerationStructureDesc d;
            d.inputs = bottomInputs(geometries.back(), BuildFlags::AllowCompaction);
            d.destAccelerationStructureData = dest;
            d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
            builds.push_back(d);
            destinations.push_back(dest);
        };
        for (uint32_t i = 0; i < kSquares; ++i) {
            meshes.push_back(square(float(i)));
            dests.push_back(structureBuffer(1 << 12));
            add(meshes.back().desc, dests.back()->getGpuVirtualAddress());
            if (i == 5) {
                // Read as indices, the header of the structure just built points past the vertices.
                Mesh m = square(0);
                m.desc.triangles.indexBuffer = dests.back()->getGpuVirtualAddress();
                add(m.desc, shared->getGpuVirtualAddress() + (1 << 14));
                meshes.push_back(m);
            }
            if (i == 9 || i == 14) {
                Mesh m = square(0);
                m.desc.triangles.vertexBuffer.strideInBytes = i == 9 ? 5 : 6;
                add(m.desc, shared->getGpuVirtualAddress() + (1 << 13));
                meshes.push_back(m);
            }
            if (i == 11 || i == 12) {
                // The later build over the same buffer replaces the earlier one.
                add(meshes.back().desc, shared->getGpuVirtualAddress() + (i == 11 ? 0 : 256));
            }
        }
        for (size_t b = 0; b < builds.size(); ++b) {
            RaytracingAccelerationStructurePostbuildInfoDesc post{
                sizes->getGpuVirtualAddress() + 8 * b,
                RaytracingAccelerationStructurePostbuildInfoType::CompactedSize};
            if (recorded) {
                list->buildRaytracingAccelerationStructure(&builds[b], 1, &post);
            } else if (buildRaytracingAccelerationStructure(builds[b])) {
                emitRaytracingAccelerationStructurePostbuildInfo(post, 1, &destinations[b]);
            }
        }
        if (recorded) submitAndWait();

        Outcome out;
        out.findings = takeValidationMessages();
        std::vector<RaytracingInstanceDesc> instances;
        for (size_t b = 0; b < builds.size(); ++b) {
            AccelerationStructureInfo info;
            if (!describeAccelerationStructure(destinations[b], &info)) info = AccelerationStructureInfo{};
            out.infos.push_back(info);
            uint64_t v;
            std::memcpy(&v, sizes->hostData() + 8 * b, 8);
            out.postbuild.push_back(v);
            if (info.type == Type::BottomLevel)
                instances.push_back(instance(destinations[b], 2.0f * float(b), 0, uint32_t(b), 0xFF, 0, {}));
        }
        Ref<Resource> tlas = buildTop(instances);
        for (size_t b = 0; b < builds.size(); ++b)
            for (float y : {0.25f, 0.75f}) {
                TraceRayRequest r = downRay(tlas, 2.0f * float(b) + 0.75f, y);
                r.origin[2] = 100;
                r.tMax = 1000;
                TraceRayHit h;
                bool hit = traceRay(r, &h);
                out.hitT.push_back(hit ? h.t : -1.0f);
                out.hitPrimitive.push_back(hit ? h.primitiveIndex : ~0u);
            }
        return out;
    };
    Outcome serial = run(false), listed = run(true);

    const std::vector<std::string> expected = {"2 triangles index past the 4 vertices", "vertex stride 5",
                                               "vertex stride 6"};
    ASSERT_EQ(serial.findings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(serial.findings[i].find(expected[i]), std::string::npos) << serial.findings[i];
    EXPECT_EQ(listed.findings, serial.findings);
    ASSERT_EQ(listed.infos.size(), serial.infos.size());
    for (size_t b = 0; b < serial.infos.size(); ++b) {
        const AccelerationStructureInfo &s = serial.infos[b], &l = listed.infos[b];
        EXPECT_EQ(l.type, s.type) << b;
        EXPECT_EQ(l.primitiveCount, s.primitiveCount) << b;
        EXPECT_EQ(l.sizeInBytes, s.sizeInBytes) << b;
        EXPECT_EQ(l.compactedSizeInBytes, s.compactedSizeInBytes) << b;
        EXPECT_EQ(l.buildCount, s.buildCount) << b;
    }
    EXPECT_EQ(listed.postbuild, serial.postbuild);
    // Hit distances come from Embree's kernels, which differ in the last bits between processors.
    ASSERT_EQ(listed.hitT.size(), serial.hitT.size());
    for (size_t i = 0; i < serial.hitT.size(); ++i) EXPECT_FLOAT_EQ(listed.hitT[i], serial.hitT[i]) << i;
    EXPECT_EQ(listed.hitPrimitive, serial.hitPrimitive);
    // The squares are hit at their heights; the broken builds and the replaced one hold nothing.
    EXPECT_NEAR(serial.hitT.front(), 100.0f, 1e-4f);
    EXPECT_NEAR(serial.hitT[serial.hitT.size() - 2], 100.0f - float(kSquares - 1), 1e-4f);
    EXPECT_EQ(std::count(serial.hitT.begin(), serial.hitT.end(), -1.0f), 2 * 4);
}

TEST_F(AccelerationStructureTest, TracingSomethingElseFindsNothing) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    TraceRayHit h;
    EXPECT_FALSE(traceRay(downRay(blas, 0.5f, 0.25f), &h));
    EXPECT_TRUE(tookFinding("bottom-level"));
    Ref<Resource> plain = buffer(HeapType::Default, 4096, ResourceStates::Common);
    EXPECT_FALSE(traceRay(downRay(plain, 0.5f, 0.25f), &h));
    EXPECT_TRUE(tookFinding("no live acceleration structure"));
}

// ---- Flat top levels ------------------------------------------------------------------

// Instances whose structure no other instance uses are traced without an instance level;
// every query must find exactly what the instance level finds. Built both ways over one
// list of instances: each structure used once under a transform of its own kind, beside a
// structure used twice, which keeps its level.
class FlatTopLevelTest : public AccelerationStructureTest {
protected:
    void SetUp() override {
        AccelerationStructureTest::SetUp();
        a = square(0);
        b = movedTriangle(2, RaytracingGeometryFlags::None);
        for (int k = 0; k < kOnce; ++k) once[k] = buildBottom({a.desc, b.desc});
        twice = buildBottom({a.desc, b.desc});
    }
    void TearDown() override {
        detail::g_flattenTopLevels = true;
        AccelerationStructureTest::TearDown();
    }

    static constexpr int kOnce = 5;
    // Row-major 3x4: identity, moved, turned a quarter about x, mirrored in x, turned about z
    // and scaled unevenly. Instance k lies 10 k along x.
    static void onceTransform(int k, float out[12]) {
        const float t[kOnce][12] = {
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},         {1, 0, 0, 10, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f},
            {1, 0, 0, 20, 0, 0, -1, 0, 0, 1, 0, 0},       {-1, 0, 0, 33, 0, 1, 0, 0, 0, 0, 1, 0},
            {0, -2, 0, 42, 0.5f, 0, 0, 0, 0, 0, 1.5f, 0},
        };
        std::memcpy(out, t[k], 48);
    }
    RaytracingInstanceDesc transformed(const Ref<Resource>& blas, const float t[12], uint32_t id,
                                       uint32_t mask, RaytracingInstanceFlags flags) {
        RaytracingInstanceDesc d = instance(blas->getGpuVirtualAddress(), 0, 0, id, mask, 3 * id, flags);
        std::memcpy(d.transform, t, 48);
        return d;
    }
    // The once-used instances with masks 1 << k, the twice-used one at 50 and 60 with mask
    // 0x20, and an inactive one between them.
    std::vector<RaytracingInstanceDesc> instances(RaytracingInstanceFlags flags) {
        std::vector<RaytracingInstanceDesc> list;
        float t[12];
        for (int k = 0; k < kOnce; ++k) {
            onceTransform(k, t);
            list.push_back(transformed(once[k], t, 100 + k, 1u << k, flags));
            if (k == 2) list.push_back(instance(0, 0, 0, 99, 0xFF, 0, RaytracingInstanceFlags::None));
        }
        const float s[12] = {1, 0, 0, 50, 0, 1, 0, 0, 0, 0, 1, 0};
        list.push_back(transformed(twice, s, 200, 0x20, flags));
        list.push_back(instance(twice->getGpuVirtualAddress(), 60, 0, 201, 0x20, 7, flags));
        return list;
    }
    Ref<Resource> buildTopWithLayout(const std::vector<RaytracingInstanceDesc>& list, bool flat,
                                     Ref<Resource> dest = nullptr) {
        detail::g_flattenTopLevels = flat;
        EXPECT_TRUE(build(topInputs(list, BuildFlags::AllowUpdate), dest));
        detail::g_flattenTopLevels = true;
        return dest;
    }
    static const detail::AccelerationStructureData* dataOf(const Ref<Resource>& top) {
        return detail::findTopLevelForTrace(top->getGpuVirtualAddress());
    }

    // Rays at points of the instances' own squares and triangles, from both sides, obliquely.
    struct Ray {
        float origin[3], direction[3];
    };
    static std::vector<Ray> raysAt(const float t[12]) {
        const float points[][3] = {{0.75f, 0.25f, 0}, {0.25f, 0.75f, 0}, {2.25f, 0.5f, 0}, {1.5f, 1.5f, 0}};
        std::vector<Ray> rays;
        for (const auto& p : points)
            for (float side : {1.0f, -1.0f}) {
                const float o[3] = {p[0] + 0.2f * side, p[1] + 0.1f * side, p[2] + side};
                Ray r;
                for (int i = 0; i < 3; ++i) {
                    r.origin[i] = t[4 * i] * o[0] + t[4 * i + 1] * o[1] + t[4 * i + 2] * o[2] + t[4 * i + 3];
                    r.direction[i] = t[4 * i] * (p[0] - o[0]) + t[4 * i + 1] * (p[1] - o[1]) +
                                     t[4 * i + 2] * (p[2] - o[2]);
                }
                rays.push_back(r);
            }
        return rays;
    }
    std::vector<Ray> allRays() {
        std::vector<Ray> rays;
        float t[12];
        for (int k = 0; k < kOnce; ++k) {
            onceTransform(k, t);
            for (const Ray& r : raysAt(t)) rays.push_back(r);
        }
        for (float x : {50.0f, 60.0f}) {
            const float s[12] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0};
            for (const Ray& r : raysAt(s)) rays.push_back(r);
        }
        return rays;
    }

    // Every ray of `rays` under each ray mask, ray flag and any-hit choice finds the same on
    // both structures (and occludes alike); returns the hits found, to show the rays hit.
    int expectSameTraces(const Ref<Resource>& flat, const Ref<Resource>& instanced,
                         const std::vector<Ray>& rays) {
        const uint32_t masks[] = {0xFF, 0x01, 0x06, 0x20, 0xDF};
        const uint32_t rayFlags[] = {
            0,           kForceOpaque,   kCullBackFacing, 0x20 /* cull front */,
            kCullOpaque, kCullNonOpaque, kAcceptFirstHit, 0x2 /* force non-opaque */};
        int hits = 0;
        for (const Ray& ray : rays)
            for (uint32_t mask : masks)
                for (uint32_t flags : rayFlags)
                    for (int reject : {-1, 1}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "ray from " << ray.origin[0] << " " << ray.origin[1] << " "
                                     << ray.origin[2] << ", mask " << mask << ", flags " << flags
                                     << ", any-hit rejecting geometry " << reject);
                        TraceRayHit h[2];
                        bool found[2], occluded[2];
                        AnyHitLog logs[2];
                        for (int side = 0; side < 2; ++side) {
                            TraceRayRequest r;
                            r.accelerationStructure = (side ? instanced : flat)->getGpuVirtualAddress();
                            r.rayFlags = flags;
                            r.instanceInclusionMask = mask;
                            std::memcpy(r.origin, ray.origin, 12);
                            std::memcpy(r.direction, ray.direction, 12);
                            r.tMax = 100;
                            logs[side].rejectGeometry = reject;
                            r.anyHit = logAnyHit;
                            r.user = &logs[side];
                            found[side] = traceRay(r, &h[side]);
                            occluded[side] = traceOcclusion(r);
                        }
                        EXPECT_EQ(found[0], found[1]);
                        EXPECT_EQ(occluded[0], occluded[1]);
                        if (found[0] != found[1]) continue;
                        std::sort(logs[0].instances.begin(), logs[0].instances.end());
                        std::sort(logs[1].instances.begin(), logs[1].instances.end());
                        EXPECT_EQ(logs[0].instances, logs[1].instances);
                        if (!found[0]) continue;
                        ++hits;
                        expectSameHit(h[0], h[1], 1e-5f);
                    }
        return hits;
    }

    Mesh a, b;
    Ref<Resource> once[kOnce], twice;
};

// Hits in the flat part find their instance and triangle however unevenly its spans divide
// a chunk: a grid of many triangles, then runs of one-triangle structures, some in a chunk of
// their own mask between them.
TEST_F(FlatTopLevelTest, SpansOfUnevenSizesFindTheirOwnHits) {
    constexpr uint32_t kCells = 24, kSmall = 60;
    const Mesh cells = grid(kCells);
    std::vector<Ref<Resource>> structures{buildBottom({cells.desc})};
    const Mesh one = movedTriangle(0, RaytracingGeometryFlags::Opaque);
    std::vector<RaytracingInstanceDesc> list;
    list.push_back(instance(structures[0]->getGpuVirtualAddress(), 0, -40, 1000, 0x01, 0,
                            RaytracingInstanceFlags::None));
    for (uint32_t k = 0; k < kSmall; ++k) {
        structures.push_back(buildBottom({one.desc}));
        list.push_back(instance(structures.back()->getGpuVirtualAddress(), 2.0f * float(k), 0, k,
                                k % 7 == 3 ? 0x02 : 0x01, 0, RaytracingInstanceFlags::None));
    }
    Ref<Resource> flat = buildTopWithLayout(list, true);
    Ref<Resource> instanced = buildTopWithLayout(list, false);
    ASSERT_TRUE(dataOf(flat)->flatScene);
    ASSERT_EQ(dataOf(flat)->instancedCount, 0u);
    auto down = [](const Ref<Resource>& top, float x, float y, TraceRayHit& h) {
        TraceRayRequest r = downRay(top, x, y);
        return traceRay(r, &h);
    };
    for (uint32_t k = 0; k < kSmall; ++k) {
        SCOPED_TRACE(k);
        TraceRayHit h[2];
        ASSERT_TRUE(down(flat, 2.0f * float(k) + 0.25f, 0.25f, h[0]));
        ASSERT_TRUE(down(instanced, 2.0f * float(k) + 0.25f, 0.25f, h[1]));
        EXPECT_EQ(h[0].instanceId, k);
        EXPECT_EQ(h[0].primitiveIndex, 0u);
        expectSameHit(h[0], h[1], 1e-5f);
    }
    for (uint32_t cell = 0; cell < kCells * kCells; cell += 7) {
        SCOPED_TRACE(cell);
        const float x = float(cell % kCells), y = float(cell / kCells) - 40;
        TraceRayHit h[2];
        ASSERT_TRUE(down(flat, x + 0.75f, y + 0.25f, h[0]));
        ASSERT_TRUE(down(instanced, x + 0.75f, y + 0.25f, h[1]));
        EXPECT_EQ(h[0].instanceId, 1000u);
        EXPECT_EQ(h[0].primitiveIndex, 2 * cell);
        expectSameHit(h[0], h[1], 1e-5f);
    }
}

TEST_F(FlatTopLevelTest, OnceUsedStructuresTraceFlatAndFindWhatTheInstanceLevelFinds) {
    const RaytracingInstanceFlags flagCases[] = {
        RaytracingInstanceFlags::None, RaytracingInstanceFlags::ForceNonOpaque,
        RaytracingInstanceFlags::ForceOpaque, RaytracingInstanceFlags::TriangleCullDisable,
        RaytracingInstanceFlags::TriangleFrontCounterclockwise};
    for (RaytracingInstanceFlags flags : flagCases) {
        SCOPED_TRACE(::testing::Message() << "instance flags " << static_cast<uint32_t>(flags));
        const std::vector<RaytracingInstanceDesc> list = instances(flags);
        Ref<Resource> flat = buildTopWithLayout(list, true);
        Ref<Resource> instanced = buildTopWithLayout(list, false);
        // The five once-used instances lie in the flat part; the twice-used keep their level.
        ASSERT_NE(dataOf(flat)->flatScene, nullptr);
        EXPECT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce));
        EXPECT_EQ(dataOf(flat)->instancedCount, 2u);
        EXPECT_EQ(dataOf(instanced)->flatScene, nullptr);
        EXPECT_EQ(dataOf(instanced)->instancedCount, 7u);
        EXPECT_GT(expectSameTraces(flat, instanced, allRays()), 500);
    }
}

// Moving one instance of a flat top level (a rebuild at the same address, as an object being
// dragged asks) keeps the flat part: the moving instance leaves it for the instance level,
// the others stay as they were. A copy of the structure made before keeps seeing what it saw.
TEST_F(FlatTopLevelTest, AMovingInstanceLeavesTheFlatPartAndTheRestStays) {
    std::vector<RaytracingInstanceDesc> list = instances(RaytracingInstanceFlags::None);
    Ref<Resource> flat = buildTopWithLayout(list, true);
    const detail::FlatLevel* part = dataOf(flat)->flat.get();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->members.size(), size_t(kOnce));

    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // Instance 1 moves along y, turns and mirrors over the steps.
        list[1].transform[1][3] += 4;
        if (step == 2)
            list[1].transform[0][0] = list[1].transform[1][1] = 0, list[1].transform[0][1] = -1,
            list[1].transform[1][0] = 1;
        if (step == 3) list[1].transform[2][2] = -1;
        buildTopWithLayout(list, true, flat);
        EXPECT_EQ(dataOf(flat)->flat.get(), part);
        EXPECT_EQ(part->members.size(), size_t(kOnce - 1));
        EXPECT_EQ(dataOf(flat)->instancedCount, 3u);
        Ref<Resource> instanced = buildTopWithLayout(list, false);
        float moved[12];
        std::memcpy(moved, list[1].transform, 48);
        EXPECT_GT(expectSameTraces(flat, instanced, raysAt(moved)), 20);
        EXPECT_GT(expectSameTraces(flat, instanced, allRays()), 300);
        // Where it was, nothing is left.
        float was[12];
        onceTransform(1, was);
        TraceRayRequest r;
        r.accelerationStructure = flat->getGpuVirtualAddress();
        const Ray ray = raysAt(was)[0];
        std::memcpy(r.origin, ray.origin, 12);
        std::memcpy(r.direction, ray.direction, 12);
        r.tMax = 100;
        EXPECT_FALSE(traceRay(r, nullptr));
    }

    // A copy shares the flat part: the next move builds a part of its own, without the
    // instance that keeps moving.
    Ref<Resource> copy = structureBuffer(1 << 16);
    ASSERT_TRUE(copyRaytracingAccelerationStructure(copy->getGpuVirtualAddress(),
                                                    flat->getGpuVirtualAddress(),
                                                    RaytracingAccelerationStructureCopyMode::Clone));
    const std::vector<RaytracingInstanceDesc> copied = list;
    list[1].transform[1][3] += 4;
    buildTopWithLayout(list, true, flat);
    EXPECT_NE(dataOf(flat)->flat.get(), part);
    EXPECT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce - 1));
    EXPECT_EQ(dataOf(copy)->flat.get(), part);
    EXPECT_GT(expectSameTraces(copy, buildTopWithLayout(copied, false), allRays()), 300);
    EXPECT_GT(expectSameTraces(flat, buildTopWithLayout(list, false), allRays()), 300);

    // An instance that comes to share its structure leaves the flat part too.
    list[0].accelerationStructure = twice->getGpuVirtualAddress();
    buildTopWithLayout(list, true, flat);
    EXPECT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce - 2));
    EXPECT_EQ(dataOf(flat)->instancedCount, 4u);
    EXPECT_GT(expectSameTraces(flat, buildTopWithLayout(list, false), allRays()), 300);

    // Many instances changing at once make a new scene rather than a drag: all go flat again.
    for (int k = 0; k < kOnce; ++k) list[k].transform[2][3] += 1;
    list[0].accelerationStructure = once[0]->getGpuVirtualAddress();
    buildTopWithLayout(list, true, flat);
    EXPECT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce));
    EXPECT_EQ(dataOf(flat)->instancedCount, 2u);
    EXPECT_GT(expectSameTraces(flat, buildTopWithLayout(list, false), allRays()), 300);
}

// Dragging an object larger than the rest of the flat part together leaves the part once and
// then changes nothing in it, rather than building it afresh with the object on every move.
TEST_F(FlatTopLevelTest, ALargeObjectBeingDraggedStaysOutsideTheFlatPart) {
    std::vector<Mesh> squares;
    std::vector<RaytracingGeometryDesc> descs;
    for (int k = 0; k < 7; ++k) squares.push_back(square(0.1f * float(k)));
    for (const Mesh& m : squares) descs.push_back(m.desc);
    once[0] = buildBottom(descs);  // 14 triangles, more than the other four's 12
    std::vector<RaytracingInstanceDesc> list = instances(RaytracingInstanceFlags::None);
    Ref<Resource> flat = buildTopWithLayout(list, true);
    ASSERT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce));
    const detail::FlatLevel* part = nullptr;
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        list[0].transform[0][3] += 0.5f;
        buildTopWithLayout(list, true, flat);
        EXPECT_EQ(dataOf(flat)->flat->members.size(), size_t(kOnce - 1));
        EXPECT_EQ(dataOf(flat)->instancedCount, 3u);
        if (step == 1) part = dataOf(flat)->flat.get();
        EXPECT_EQ(dataOf(flat)->flat.get(), part);
        EXPECT_GT(expectSameTraces(flat, buildTopWithLayout(list, false), allRays()), 300);
    }
}

// ---- Build quality --------------------------------------------------------------------

// Which tree each kind of build gets: a fast build low; one for the fastest trace that is
// never updated high (spatial splits), unless a hit may run any-hit, which Embree would then
// run once per leaf a triangle lies in; else medium. A top level's instance level and flat
// part follow its flags and what its instances may run.
TEST_F(AccelerationStructureTest, BuildQualityFollowsTheFlagsAndWhatTheHitsRun) {
    using Q = BuildQuality;
    using G = RaytracingGeometryFlags;
    using I = RaytracingInstanceFlags;
    struct Case {
        const char* what;
        bool top;
        BuildFlags flags;
        G geometry;
        I instance;
        Q quality, flat;
    };
    const G noDuplicate = G::Opaque | G::NoDuplicateAnyhitInvocation;
    const Case cases[] = {
        {"bottom, no flags", false, BuildFlags::None, G::Opaque, I::None, Q::Medium, Q::Medium},
        {"bottom, fast build", false, BuildFlags::PreferFastBuild, G::Opaque, I::None, Q::Low, Q::Medium},
        {"bottom, fast trace", false, BuildFlags::PreferFastTrace, G::Opaque, I::None, Q::High, Q::Medium},
        {"bottom, fast trace, compaction", false, BuildFlags::PreferFastTrace | BuildFlags::AllowCompaction,
         G::Opaque, I::None, Q::High, Q::Medium},
        {"bottom, fast trace, update", false, BuildFlags::PreferFastTrace | BuildFlags::AllowUpdate,
         G::Opaque, I::None, Q::Medium, Q::Medium},
        {"bottom, fast trace and build", false, BuildFlags::PreferFastTrace | BuildFlags::PreferFastBuild,
         G::Opaque, I::None, Q::Low, Q::Medium},
        {"bottom, fast trace, non-opaque", false, BuildFlags::PreferFastTrace, G::None, I::None, Q::Medium,
         Q::Medium},
        {"bottom, fast trace, any-hit once", false, BuildFlags::PreferFastTrace, noDuplicate, I::None,
         Q::Medium, Q::Medium},
        {"top, update", true, BuildFlags::AllowUpdate, G::Opaque, I::None, Q::Medium, Q::Medium},
        {"top, fast trace", true, BuildFlags::PreferFastTrace, G::Opaque, I::None, Q::High, Q::High},
        {"top, fast trace, update", true, BuildFlags::PreferFastTrace | BuildFlags::AllowUpdate, G::Opaque,
         I::None, Q::Medium, Q::Medium},
        {"top, fast build", true, BuildFlags::PreferFastBuild, G::Opaque, I::None, Q::Low, Q::Low},
        {"top, fast trace, non-opaque", true, BuildFlags::PreferFastTrace, G::None, I::None, Q::Medium,
         Q::Medium},
        {"top, fast trace, non-opaque forced opaque", true, BuildFlags::PreferFastTrace, G::None,
         I::ForceOpaque, Q::High, Q::High},
        {"top, fast trace, forced non-opaque", true, BuildFlags::PreferFastTrace, G::Opaque,
         I::ForceNonOpaque, Q::Medium, Q::Medium},
        {"top, fast trace, any-hit once, forced opaque", true, BuildFlags::PreferFastTrace,
         G::NoDuplicateAnyhitInvocation, I::ForceOpaque, Q::High, Q::High},
        {"top, fast trace, any-hit once", true, BuildFlags::PreferFastTrace, G::NoDuplicateAnyhitInvocation,
         I::None, Q::Medium, Q::Medium},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh a = grid(4), b = square(1, c.geometry);
        a.desc.flags = c.geometry;
        AccelerationStructureInfo info;
        if (!c.top) {
            Ref<Resource> blas = buildBottom({a.desc, b.desc}, c.flags);
            ASSERT_TRUE(describeAccelerationStructure(blas->getGpuVirtualAddress(), &info));
            EXPECT_EQ(info.quality, c.quality);
            EXPECT_EQ(info.flatTriangleCount, 0u);
            continue;
        }
        // Two structures used once (flat) and one used twice (the instance level).
        Ref<Resource> first = buildBottom({a.desc}), second = buildBottom({b.desc}),
                      shared = buildBottom({b.desc});
        Ref<Resource> tlas =
            buildTop({instance(first->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, c.instance),
                      instance(second->getGpuVirtualAddress(), 10, 0, 2, 0xFF, 0, c.instance),
                      instance(shared->getGpuVirtualAddress(), 20, 0, 3, 0xFF, 0, c.instance),
                      instance(shared->getGpuVirtualAddress(), 30, 0, 4, 0xFF, 0, c.instance)},
                     c.flags);
        ASSERT_TRUE(describeAccelerationStructure(tlas->getGpuVirtualAddress(), &info));
        EXPECT_EQ(info.quality, c.quality);
        EXPECT_EQ(info.flatTriangleCount, 34u);  // the grid's 32 and the square's 2
        EXPECT_EQ(info.flatQuality, c.flat);
    }
}

// Run by the test below in a child under NEBX_SOFTGPU_BUILD_QUALITY: the trees of builds
// that ask for no quality, as the renderer's, an opaque and a non-opaque bottom level, and a
// top level that may be updated with a flat part and an instance level, of opaque hits and
// of hits that may run any-hit.
TEST_F(AccelerationStructureTest, DISABLED_QualitiesInTheChild) {
    const auto name = [](BuildQuality q) {
        return q == BuildQuality::Low ? "low" : q == BuildQuality::High ? "high" : "medium";
    };
    Mesh a = grid(4), b = square(1, RaytracingGeometryFlags::None);
    Ref<Resource> opaque = buildBottom({a.desc}), nonOpaque = buildBottom({b.desc});
    AccelerationStructureInfo info;
    ASSERT_TRUE(describeAccelerationStructure(opaque->getGpuVirtualAddress(), &info));
    std::printf("bottom %s", name(info.quality));
    ASSERT_TRUE(describeAccelerationStructure(nonOpaque->getGpuVirtualAddress(), &info));
    std::printf(", non-opaque bottom %s", name(info.quality));
    const auto none = RaytracingInstanceFlags::None;
    for (const Ref<Resource>& shared : {opaque, nonOpaque}) {
        Ref<Resource> once = buildBottom({a.desc});
        Ref<Resource> tlas = buildTop({instance(once->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, none),
                                       instance(shared->getGpuVirtualAddress(), 10, 0, 2, 0xFF, 0, none),
                                       instance(shared->getGpuVirtualAddress(), 20, 0, 3, 0xFF, 0, none)},
                                      BuildFlags::AllowUpdate);
        ASSERT_TRUE(describeAccelerationStructure(tlas->getGpuVirtualAddress(), &info));
        ASSERT_EQ(info.flatTriangleCount, 32u);
        std::printf(", %s top %s flat %s", shared.get() == opaque.get() ? "opaque" : "any-hit",
                    name(info.quality), name(info.flatQuality));
    }
    std::printf("\n");
}

// The structure-quality child run under one setting: what it printed and how it ended. The
// child's own checks must pass whatever the setting.
kxos::ChildResult qualitiesUnder(const char* setting, const std::string& value) {
    kxos::ChildProcess child;
    if (!child.start(std::filesystem::read_symlink("/proc/self/exe").string(),
                     {"softgpu_tests", "--gtest_also_run_disabled_tests",
                      "--gtest_filter=AccelerationStructureTest.DISABLED_QualitiesInTheChild"},
                     {{setting, value}})) {
        ADD_FAILURE() << "the child did not start";
        return {};
    }
    kxos::ChildResult r = child.finish();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
}

// Whether err holds warning once, failing when it holds it more often.
bool warnedOnce(const std::string& err, const std::string& warning) {
    const size_t at = err.find(warning);
    if (at == std::string::npos) return false;
    EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "warned once: " << err;
    return true;
}

// NEBX_SOFTGPU_BUILD_QUALITY builds every tree that may take it at its quality, whatever the
// flags ask; a tree whose hits may run any-hit stays below high. Anything else is ignored
// with a warning.
TEST(BuildQualitySetting, ForcesEveryTreeThatMayTakeIt) {
    struct Case {
        const char* value;
        const char* trees;
        bool warned;
    };
    const Case cases[] = {
        {"high",
         "bottom high, non-opaque bottom medium, opaque top high flat high, any-hit top medium flat medium",
         false},
        {"low", "bottom low, non-opaque bottom low, opaque top low flat low, any-hit top low flat low",
         false},
        {"fast",
         "bottom medium, non-opaque bottom medium, opaque top medium flat medium, any-hit top medium flat medium",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const kxos::ChildResult r = qualitiesUnder("NEBX_SOFTGPU_BUILD_QUALITY", c.value);
        EXPECT_NE(r.out.find(std::string(c.trees) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(warnedOnce(r.err, std::string("softgpu: NEBX_SOFTGPU_BUILD_QUALITY=") + c.value +
                                        " is not low, medium or high; ignored\n"),
                  c.warned)
            << r.err;
    }
}

// NEBX_SOFTGPU_EMBREE_MEMORY takes a plain number of bytes; anything else leaves Embree's memory
// unlimited and says so once, as the other settings do.
TEST(StructureMemorySetting, AnythingButANumberOfBytesIsIgnoredWithAWarning) {
    struct Case {
        const char* value;
        bool warned;
    };
    const Case cases[] = {{"8000000000", false}, {"lots", true}, {"12abc", true}, {"-5", true}, {" 7", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const kxos::ChildResult r = qualitiesUnder("NEBX_SOFTGPU_EMBREE_MEMORY", c.value);
        EXPECT_EQ(warnedOnce(r.err, std::string("softgpu: NEBX_SOFTGPU_EMBREE_MEMORY=") + c.value +
                                        " is not a number of bytes; no limit\n"),
                  c.warned)
            << r.err;
    }
}

// A top level rebuilt at its address with other flags builds its flat part afresh at the new
// quality rather than keeping it; a compacted copy keeps the tree it was built with.
TEST_F(AccelerationStructureTest, RebuildsWithOtherFlagsTakeTheirQuality) {
    Mesh a = grid(4), b = square(0.5f);
    Ref<Resource> first = buildBottom({a.desc}), second = buildBottom({b.desc});
    const std::vector<RaytracingInstanceDesc> list = {
        instance(first->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, RaytracingInstanceFlags::None),
        instance(second->getGpuVirtualAddress(), 10, 0, 2, 0xFF, 0, RaytracingInstanceFlags::None)};
    Ref<Resource> tlas;
    AccelerationStructureInfo info;
    for (BuildFlags flags : {BuildFlags::AllowUpdate, BuildFlags::PreferFastTrace, BuildFlags::AllowUpdate}) {
        const BuildQuality expected =
            flags == BuildFlags::PreferFastTrace ? BuildQuality::High : BuildQuality::Medium;
        SCOPED_TRACE(static_cast<uint32_t>(flags));
        ASSERT_TRUE(build(topInputs(list, flags), tlas));
        ASSERT_TRUE(describeAccelerationStructure(tlas->getGpuVirtualAddress(), &info));
        EXPECT_EQ(info.flatQuality, expected);
        EXPECT_EQ(info.flatTriangleCount, 34u);
        TraceRayHit h;
        ASSERT_TRUE(traceRay(downRay(tlas, 10.75f, 0.25f), &h));
        EXPECT_EQ(h.instanceIndex, 1u);
    }
    Ref<Resource> blas = buildBottom({a.desc}, BuildFlags::PreferFastTrace | BuildFlags::AllowCompaction);
    Ref<Resource> compacted = structureBuffer(1 << 16);
    ASSERT_TRUE(copyRaytracingAccelerationStructure(compacted->getGpuVirtualAddress(),
                                                    blas->getGpuVirtualAddress(),
                                                    RaytracingAccelerationStructureCopyMode::Compact));
    ASSERT_TRUE(describeAccelerationStructure(compacted->getGpuVirtualAddress(), &info));
    EXPECT_TRUE(info.compacted);
    EXPECT_EQ(info.quality, BuildQuality::High);
}

// A high-quality tree holds the same triangles as a medium one: every ray finds the same
// triangle at the same distance (within the floats' last bits) through each kind of structure
// the renderer builds: triangles with and without an index buffer, a geometry transform, a
// bottom level traced straight, through the instance level and as a compacted copy, a flat
// part, and one far from the origin (robust traversal).
TEST_F(AccelerationStructureTest, HighQualityTreesFindWhatMediumOnesFind) {
    // Long thin triangles through a box (what spatial splits cut), without an index buffer.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    std::vector<float> soup;
    for (int k = 0; k < 3 * 600; ++k) soup.insert(soup.end(), {8 * next(), 8 * next(), 8 * next()});
    Mesh loose;
    loose.vertices = uploadBuffer(soup.data(), soup.size() * 4);
    loose.indices = uploadBuffer(soup.data(), 4);  // not read
    loose.desc.flags = RaytracingGeometryFlags::Opaque;
    describeTriangles(loose, Format::Unknown, 0, uint32_t(soup.size() / 3), 12);
    loose.desc.triangles.indexBuffer = 0;
    // An indexed grid turned about x and lifted through its geometry transform.
    const float turn[12] = {1, 0, 0, 0, 0, 0.6f, -0.8f, 2, 0, 0.8f, 0.6f, 1};
    Mesh tilted = grid(16, turn);
    const std::vector<RaytracingGeometryDesc> descs = {loose.desc, tilted.desc};

    struct Side {
        Ref<Resource> blas, compacted, direct, instanced, flat, far;
    };
    auto make = [&](BuildFlags bottom, BuildFlags top) {
        Side s;
        s.blas = buildBottom(descs, bottom | BuildFlags::AllowCompaction);
        s.compacted = structureBuffer(1 << 20);
        EXPECT_TRUE(copyRaytracingAccelerationStructure(s.compacted->getGpuVirtualAddress(),
                                                        s.blas->getGpuVirtualAddress(),
                                                        RaytracingAccelerationStructureCopyMode::Compact));
        const uint64_t b = s.blas->getGpuVirtualAddress(), c = s.compacted->getGpuVirtualAddress();
        const auto none = RaytracingInstanceFlags::None;
        s.direct = buildTop({instance(b, 0, 0, 1, 0xFF, 0, none)}, top);
        s.instanced =
            buildTop({instance(c, 0, 0, 1, 0xFF, 0, none), instance(c, 0, 20, 2, 0xFF, 0, none)}, top);
        Ref<Resource> other = buildBottom(descs, bottom);
        s.flat = buildTop({instance(b, 0.5f, 0, 1, 0xFF, 0, none),
                           instance(other->getGpuVirtualAddress(), 0, 20, 2, 0xFF, 0, none)},
                          top);
        s.far = buildTop({instance(b, 1e5f, 0, 1, 0xFF, 0, none),
                          instance(other->getGpuVirtualAddress(), 1e5f, 20, 2, 0xFF, 0, none)},
                         top);
        return s;
    };
    const Side medium = make(BuildFlags::None, BuildFlags::AllowUpdate);
    const Side high = make(BuildFlags::PreferFastTrace, BuildFlags::PreferFastTrace);
    AccelerationStructureInfo info;
    ASSERT_TRUE(describeAccelerationStructure(high.blas->getGpuVirtualAddress(), &info));
    EXPECT_EQ(info.quality, BuildQuality::High);
    ASSERT_TRUE(describeAccelerationStructure(high.far->getGpuVirtualAddress(), &info));
    EXPECT_EQ(info.flatQuality, BuildQuality::High);
    EXPECT_EQ(info.flatTriangleCount, 2u * (600 + 512));

    struct Pair {
        const char* what;
        const Ref<Resource>&a, &b;
        float dx;
    };
    const Pair pairs[] = {{"straight", medium.direct, high.direct, 0},
                          {"instanced, compacted", medium.instanced, high.instanced, 0},
                          {"flat", medium.flat, high.flat, 0.5f},
                          {"flat, far from the origin", medium.far, high.far, 1e5f}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        int hits = 0;
        for (int k = 0; k < 400; ++k) {
            TraceRayRequest r = downRay(p.a, 0, 0);
            // From a sphere about the first copy towards a point inside it.
            const float theta = 6.2831853f * next(), z = 2 * next() - 1, rho = std::sqrt(1 - z * z);
            const float from[3] = {4 + 14 * rho * std::cos(theta), 4 + 14 * rho * std::sin(theta),
                                   4 + 14 * z};
            const float to[3] = {8 * next(), 8 * next(), 8 * next()};
            for (int i = 0; i < 3; ++i) r.origin[i] = from[i], r.direction[i] = to[i] - from[i];
            r.origin[0] += p.dx;
            r.tMax = 10;
            TraceRayHit h[2];
            bool found[2], occluded[2];
            for (int side = 0; side < 2; ++side) {
                r.accelerationStructure = (side ? p.b : p.a)->getGpuVirtualAddress();
                found[side] = traceRay(r, &h[side]);
                occluded[side] = traceOcclusion(r);
            }
            ASSERT_EQ(found[0], found[1]) << "ray " << k;
            EXPECT_EQ(occluded[0], occluded[1]) << "ray " << k;
            if (!found[0]) continue;
            ++hits;
            // t in units of the direction (about 14 long); far away the floats are coarser.
            const float tolerance = p.dx > 1000 ? 2e-3f : 1e-5f;
            SCOPED_TRACE(k);
            expectSameHit(h[0], h[1], tolerance);
        }
        EXPECT_GT(hits, 200);
    }
}
// Embree's memory for structures limited to what it holds now, plus `headroom`, for the life
// of the object.
class StructureMemoryLimit {
public:
    explicit StructureMemoryLimit(uint64_t headroom)
        : m_before(setAccelerationStructureMemoryLimit(accelerationStructureMemoryInUse() + headroom)) {}
    ~StructureMemoryLimit() { setAccelerationStructureMemoryLimit(m_before); }

private:
    uint64_t m_before;
};

// A build Embree cannot complete for want of memory fails with a finding that says so; the
// destination holds no structure, a ray sent there finds nothing and says so once (not once
// per Embree call), and the same build succeeds once the memory is there. A build over the
// worker pool that Embree cancelled part way damaged a worker's heap now and then (an abort or
// a crash at the thread's exit, about one run in seven): such a build must not be cancelled.
TEST_F(FlatTopLevelTest, BuildsThatRunOutOfStructureMemoryFailAndLeaveNothingToTrace) {
    Mesh small = square(0), large = grid(200);  // 80,000 triangles: built on the pool
    Ref<Resource> shared = buildBottom({small.desc});
    const std::vector<RaytracingInstanceDesc> instanced = {
        instance(shared->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {}),
        instance(shared->getGpuVirtualAddress(), 3, 0, 2, 0xFF, 0, {})};
    struct Case {
        const char* what;
        bool topLevel;
        const Mesh* mesh;
        bool flat;
    };
    const Case cases[] = {
        {"bottom level, on the calling thread", false, &small, false},
        {"bottom level, on the worker pool", false, &large, false},
        {"top level, instances", true, nullptr, false},
        {"top level with its flat part", true, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        takeValidationMessages();
        std::vector<RaytracingGeometryDesc> g;
        if (c.mesh) g.push_back(c.mesh->desc);
        const std::vector<RaytracingInstanceDesc> list = c.flat ? instances({}) : instanced;
        auto inputs = [&] { return c.topLevel ? topInputs(list) : bottomInputs(g); };
        // Room for the triangles' copies (and their padding) but not for the structure over them.
        const uint64_t copies =
            c.mesh
                ? 12 * uint64_t(c.mesh->desc.triangles.vertexCount + c.mesh->desc.triangles.indexCount / 3) +
                      64
                : 0;
        Ref<Resource> dest;
        {
            StructureMemoryLimit limit(copies + 1);
            EXPECT_FALSE(build(inputs(), dest));
        }
        const std::vector<std::string> findings = takeValidationMessages();
        size_t said = 0;
        for (const std::string& f : findings)
            said += f.find("not enough memory to build the acceleration structure") != std::string::npos;
        EXPECT_GE(said, 1u);
        EXPECT_FALSE(describeAccelerationStructure(dest->getGpuVirtualAddress(), nullptr));
        if (c.topLevel) {
            for (int k = 0; k < 3; ++k) EXPECT_FALSE(traceRay(downRay(dest, 0.5f, 0.25f), nullptr));
            EXPECT_EQ(takeValidationMessages().size(), 1u);
        } else {
            Ref<Resource> top;
            EXPECT_TRUE(
                build(topInputs({instance(dest->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})}), top));
            EXPECT_TRUE(tookFinding("holds no live bottom-level structure"));
            EXPECT_FALSE(traceRay(downRay(top, 0.5f, 0.25f), nullptr));
            EXPECT_TRUE(takeValidationMessages().empty());
        }

        Ref<Resource> again;
        ASSERT_TRUE(build(inputs(), again));
        Ref<Resource> top =
            c.topLevel ? again : buildTop({instance(again->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})});
        TraceRayHit h;
        EXPECT_TRUE(traceRay(downRay(top, 0.5f, 0.25f), &h));
        EXPECT_TRUE(takeValidationMessages().empty());
    }
}

// A rebuild that fails for want of memory leaves no structure at its destination, not the one
// built there before: that one no longer holds what the caller asked for, and tracing it would
// show the scene as it was with no error.
TEST_F(FlatTopLevelTest, AFailedRebuildLeavesNotTheStructureBuiltBefore) {
    Mesh small = square(0);
    const std::vector<RaytracingGeometryDesc> g = {small.desc};
    for (bool topLevel : {false, true}) {
        SCOPED_TRACE(topLevel ? "top level of instances" : "bottom level");
        Ref<Resource> shared = buildBottom({small.desc});
        const std::vector<RaytracingInstanceDesc> list = {
            instance(shared->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {}),
            instance(shared->getGpuVirtualAddress(), 3, 0, 2, 0xFF, 0, {})};
        auto inputs = [&] { return topLevel ? topInputs(list) : bottomInputs(g); };
        Ref<Resource> dest;
        ASSERT_TRUE(build(inputs(), dest));
        ASSERT_TRUE(describeAccelerationStructure(dest->getGpuVirtualAddress(), nullptr));
        takeValidationMessages();
        {
            StructureMemoryLimit limit(1);
            EXPECT_FALSE(build(inputs(), dest));
        }
        EXPECT_TRUE(tookFinding("memory"));  // for the copies of a bottom level's triangles
        EXPECT_FALSE(describeAccelerationStructure(dest->getGpuVirtualAddress(), nullptr));
        if (topLevel) {
            EXPECT_FALSE(traceRay(downRay(dest, 0.5f, 0.25f), nullptr));
            EXPECT_TRUE(tookFinding("holds no live acceleration structure"));
        }
        ASSERT_TRUE(build(inputs(), dest));
        EXPECT_TRUE(describeAccelerationStructure(dest->getGpuVirtualAddress(), nullptr));
    }
}

// A rebuild that takes over the flat part of the structure before and then fails leaves no
// structure at all: the one before shares the part the rebuild changed.
TEST_F(FlatTopLevelTest, AFailedRebuildOverAFlatPartLeavesNoStructure) {
    std::vector<RaytracingInstanceDesc> list = instances({});
    Ref<Resource> top = buildTopWithLayout(list, true);
    const detail::FlatLevel* part = dataOf(top)->flat.get();
    ASSERT_NE(part, nullptr);
    list[1].transform[1][3] += 4;  // one instance moves: the part is kept and changed
    takeValidationMessages();
    {
        StructureMemoryLimit limit(1);
        EXPECT_FALSE(build(topInputs(list, BuildFlags::AllowUpdate), top));
    }
    EXPECT_TRUE(tookFinding("not enough memory to build the acceleration structure"));
    EXPECT_FALSE(describeAccelerationStructure(top->getGpuVirtualAddress(), nullptr));
    EXPECT_FALSE(traceRay(downRay(top, 0.5f, 0.25f), nullptr));
    EXPECT_TRUE(tookFinding("holds no live acceleration structure"));

    buildTopWithLayout(list, true, top);
    EXPECT_GT(expectSameTraces(top, buildTopWithLayout(list, false), allRays()), 300);
}

// A top level whose build found no memory goes with its buffer: a buffer placed at its address
// afterwards is not taken for it (a ray there says only that nothing lives there, and hits once
// a structure is built there), and the failed builds of a long session do not pile up.
TEST_F(AccelerationStructureTest, ATopLevelLostForWantOfMemoryGoesWithItsBuffer) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    const std::vector<RaytracingInstanceDesc> list = {
        instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {}),
        instance(blas->getGpuVirtualAddress(), 3, 0, 2, 0xFF, 0, {})};
    Ref<Heap> heap = bufferHeap(1 << 20);
    ASSERT_TRUE(heap);
    auto placed = [&] { return placedStructureBuffer(heap.get(), 1 << 20); };
    const size_t lostBefore = detail::lostTopLevelCount();
    Ref<Resource> dest = placed();
    const uint64_t address = dest->getGpuVirtualAddress();
    takeValidationMessages();
    {
        StructureMemoryLimit limit(1);
        EXPECT_FALSE(build(topInputs(list), dest));
    }
    EXPECT_TRUE(tookFinding("not enough memory to build the acceleration structure"));
    EXPECT_EQ(detail::lostTopLevelCount(), lostBefore + 1);
    EXPECT_FALSE(traceRay(downRay(dest, 0.5f, 0.25f), nullptr));
    EXPECT_TRUE(tookFinding("its build found no memory"));

    dest.reset();
    EXPECT_EQ(detail::lostTopLevelCount(), lostBefore);
    Ref<Resource> next = placed();
    ASSERT_EQ(next->getGpuVirtualAddress(), address);
    buildBottom({a.desc});  // the structures change meanwhile, as between frames
    EXPECT_FALSE(traceRay(downRay(next, 0.5f, 0.25f), nullptr));
    const std::vector<std::string> said = takeValidationMessages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("holds no live acceleration structure"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("found no memory"), std::string::npos) << said[0];

    ASSERT_TRUE(build(topInputs(list), next));
    TraceRayHit h;
    EXPECT_TRUE(traceRay(downRay(next, 0.5f, 0.25f), &h));
    EXPECT_EQ(h.instanceId, 1u);
    EXPECT_TRUE(takeValidationMessages().empty());
}

// Placed buffers over the same bytes each keep their own lost top levels: the older alias
// going away leaves the finding of the newer one's failed build, and the newer one going away
// takes it, though the older one still covers the address.
TEST_F(AccelerationStructureTest, ALostTopLevelStaysWithItsBufferWhenAnAliasGoesAway) {
    Mesh a = square(0);
    Ref<Resource> blas = buildBottom({a.desc});
    const std::vector<RaytracingInstanceDesc> list = {
        instance(blas->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})};
    Ref<Heap> heap = bufferHeap(1 << 20);
    ASSERT_TRUE(heap);
    auto placed = [&] { return placedStructureBuffer(heap.get(), 1 << 20); };
    for (const bool olderGoes : {true, false}) {
        SCOPED_TRACE(olderGoes ? "the older alias goes" : "the newer alias goes");
        const size_t lostBefore = detail::lostTopLevelCount();
        Ref<Resource> older = placed();
        Ref<Resource> newer = placed();  // the one the address resolves to, built into
        ASSERT_EQ(newer->getGpuVirtualAddress(), older->getGpuVirtualAddress());
        takeValidationMessages();
        {
            StructureMemoryLimit limit(1);
            EXPECT_FALSE(build(topInputs(list), newer));
        }
        EXPECT_TRUE(tookFinding("not enough memory to build the acceleration structure"));
        (olderGoes ? older : newer).reset();
        const Ref<Resource>& left = olderGoes ? newer : older;
        EXPECT_EQ(detail::lostTopLevelCount(), lostBefore + (olderGoes ? 1 : 0));
        EXPECT_FALSE(traceRay(downRay(left, 0.5f, 0.25f), nullptr));
        const std::vector<std::string> said = takeValidationMessages();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("holds no live acceleration structure"), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find("found no memory") != std::string::npos, olderGoes) << said[0];
    }
}

// The address space the process has mapped now.
uint64_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Run by the test below in a child: a build large enough for the worker pool, under an
// address-space limit (RLIMIT_AS) that leaves it room for about half of what it holds once
// built, again and again; then once with the limit lifted, and a ray through it. Prints how
// many of the limited builds failed.
TEST_F(AccelerationStructureTest, DISABLED_LargeBuildsUnderTheProcessLimitInTheChild) {
    Mesh large = grid(400);  // 320,000 triangles
    const std::vector<RaytracingGeometryDesc> geometries = {large.desc};
    const auto inputs = bottomInputs(geometries);
    RaytracingAccelerationStructurePrebuildInfo info;
    ASSERT_EQ(getRaytracingAccelerationStructurePrebuildInfo(device.get(), inputs, &info), kOk);
    // The buffers come first: only the build itself meets the limit.
    Ref<Resource> dest = structureBuffer(info.resultDataMaxSizeInBytes);
    Ref<Resource> scratch = scratchBuffer(info.scratchDataSizeInBytes);
    BuildRaytracingAccelerationStructureDesc d;
    d.destAccelerationStructureData = dest->getGpuVirtualAddress();
    d.inputs = inputs;
    d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
    const uint64_t before = accelerationStructureMemoryInUse();
    ASSERT_TRUE(buildRaytracingAccelerationStructure(d));
    const uint64_t held = accelerationStructureMemoryInUse() - before;
    rlimit lifted{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &lifted), 0);
    int runs = 0, failed = 0;
    for (; runs < 16; ++runs) {
        rlimit limited = lifted;
        limited.rlim_cur = mappedBytes() + held / 2;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
        const bool built = buildRaytracingAccelerationStructure(d);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &lifted), 0);
        failed += !built;
        // Embree's own out-of-memory error and the build's.
        size_t said = 0;
        for (const std::string& m : takeValidationMessages()) {
            EXPECT_NE(m.find("memory"), std::string::npos) << m;
            said += m.find("not enough memory to build the acceleration structure") != std::string::npos;
        }
        EXPECT_EQ(said, built ? 0u : 1u);
    }
    ASSERT_TRUE(buildRaytracingAccelerationStructure(d));
    TraceRayHit h;
    EXPECT_TRUE(traceRay(
        downRay(buildTop({instance(dest->getGpuVirtualAddress(), 0, 0, 1, 0xFF, 0, {})}), 120.5f, 80.25f),
        &h));
    EXPECT_EQ(h.primitiveIndex, 2 * (80u * 400u + 120u));
    std::printf("failed %d of %d\n", failed, runs);
}

// The system's own limit on the process (RLIMIT_AS here, a memory cgroup alike) refuses an
// allocation with std::bad_alloc in whichever thread asks; in a build fanned out over the worker
// pool that cancelled it part way and damaged a worker's heap (glibc's checks abort the child).
// The monitor reads the limits as a large build starts and refuses before the system does: the
// builds fail cleanly, again and again, and the next one with the memory there succeeds.
TEST(ProcessMemoryLimit, LargeBuildsFailCleanlyUnderIt) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"MALLOC_CHECK_", "3"}};
    if (std::filesystem::exists("/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"))
        env.push_back({"LD_PRELOAD", "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"});
    for (int child = 0; child < 4; ++child) {
        SCOPED_TRACE(child);
        kxos::ChildProcess run;
        ASSERT_TRUE(run.start(std::filesystem::read_symlink("/proc/self/exe").string(),
                              {"softgpu_tests", "--gtest_also_run_disabled_tests",
                               "--gtest_filter=AccelerationStructureTest.DISABLED_"
                               "LargeBuildsUnderTheProcessLimitInTheChild"},
                              env));
        const kxos::ChildResult r = run.finish();
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("failed 16 of 16\n"), std::string::npos) << r.out;
    }
}

// The room the system leaves the process, read from a folder laid out as /proc and the cgroup
// mounts are: each group's limit less what it holds, the page cache it counts taken as room
// (the kernel drops that before it refuses), the groups above it too, and a limit so high that
// it stands for none (v1's) or files that are not there read as no limit.
TEST(SystemMemoryRoom, IsTheGroupsLimitLessWhatTheyHoldBesidesPageCache) {
    rlimit as{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &as), 0);
    if (as.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the test process has an address-space limit";
    constexpr int64_t MiB = int64_t(1) << 20;
    const std::string v2Mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
    const std::string v1Mounts =
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string v1Unlimited = "9223372036854771712\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int64_t room;
    } cases[] = {
        {"v2: the limit less the usage, the page cache counted as room",
         {{"proc/self/cgroup", "0::/app.slice/kx.scope\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app.slice/kx.scope/memory.max", std::to_string(4096 * MiB) + "\n"},
          {"sys/fs/cgroup/app.slice/kx.scope/memory.current", std::to_string(3584 * MiB) + "\n"},
          {"sys/fs/cgroup/app.slice/kx.scope/memory.stat",
           "anon " + std::to_string(512 * MiB) + "\nfile " + std::to_string(3072 * MiB) + "\nactive_file " +
               std::to_string(1024 * MiB) + "\ninactive_file " + std::to_string(2048 * MiB) + "\nshmem 0\n"}},
         3584 * MiB},
        {"v2: no limit on the group, its parent's rules",
         {{"proc/self/cgroup", "0::/app.slice/kx.scope\n"},
          {"proc/self/mountinfo", v2Mount},
          {"sys/fs/cgroup/app.slice/kx.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/app.slice/kx.scope/memory.current", "100\n"},
          {"sys/fs/cgroup/app.slice/memory.max", std::to_string(2048 * MiB) + "\n"},
          {"sys/fs/cgroup/app.slice/memory.current", std::to_string(1024 * MiB) + "\n"}},
         1024 * MiB},
        {"v2 in a container: its group read from the mount's top",
         {{"proc/self/cgroup", "0::/docker/abc\n"},
          {"proc/self/mountinfo", "30 24 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", std::to_string(1024 * MiB) + "\n"},
          {"sys/fs/cgroup/memory.current", std::to_string(256 * MiB) + "\n"}},
         768 * MiB},
        {"v1 without a limit, up to the top",
         {{"proc/self/cgroup", "4:memory:/process_api/abc\n1:cpu:/\n0::/\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", v1Unlimited},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", std::to_string(700 * MiB) + "\n"},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", v1Unlimited},
          {"sys/fs/cgroup/memory/process_api/memory.usage_in_bytes", std::to_string(20000 * MiB) + "\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1Unlimited},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(21000 * MiB) + "\n"}},
         detail::kNoRoomLimit},
        {"v1: the hierarchy's totals of page cache",
         {{"proc/self/cgroup", "4:memory:/kx\n0::/\n"},
          {"proc/self/mountinfo", v1Mounts},
          {"sys/fs/cgroup/memory/kx/memory.limit_in_bytes", std::to_string(1024 * MiB) + "\n"},
          {"sys/fs/cgroup/memory/kx/memory.usage_in_bytes", std::to_string(900 * MiB) + "\n"},
          {"sys/fs/cgroup/memory/kx/memory.stat", "inactive_file 1\ntotal_active_file " +
                                                      std::to_string(100 * MiB) + "\ntotal_inactive_file " +
                                                      std::to_string(200 * MiB) + "\n"}},
         424 * MiB},
        {"no group files at all",
         {{"proc/self/cgroup", "0::/kx\n"}, {"proc/self/mountinfo", v2Mount}},
         detail::kNoRoomLimit},
    };
    for (const Case& c : cases) {
        const std::string root = kxos::freshScratchFolder("kx_memory_room");
        for (const auto& [path, text] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
            std::ofstream(root + "/" + path) << text;
        }
        EXPECT_EQ(detail::systemMemoryRoom(root), c.room) << c.what;
    }
}

// Every large build reads the room: the process's groups are looked for in the group list and
// the mount table once, however many builds read it.
TEST(SystemMemoryRoom, FindsTheProcessGroupsOnce) {
    detail::systemMemoryRoom();
    const uint64_t searched = kxos::cgroupFolderSearches();
    for (int i = 0; i < 3; ++i) detail::systemMemoryRoom();
    EXPECT_EQ(kxos::cgroupFolderSearches(), searched);
}

}  // namespace
}  // namespace softgpu
