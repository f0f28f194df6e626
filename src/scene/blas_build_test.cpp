/*
 * Builds small bottom-level structures on software GPU devices and checks them by describing them
 * and by tracing single rays. Each test adds geometry to a BLAS, schedules its build or
 * compaction, and calls submit() before it reads any result, since scheduling only records the
 * work. What the recorded work still needs waits in tmp, which some tests search. For a ray test
 * the finished BLAS is wrapped in a one-instance top-level structure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/raytracing.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/light_shapes.h"
#include "src/scene/scene_gpu_fixture_test.h"
#include "src/scene/scene_objects_fixture_test.h"
#include "src/scene/table_of_tmp_resources.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

class BLASBuildTest : public testing::SceneGpuTest {
protected:
    // A top-level structure of one identity instance of each device's BLAS (device 0).
    softgpu::Ref<softgpu::Resource> topLevel(BLASWrapper* blas, int32_t device = 0) {
        softgpu::RaytracingInstanceDesc inst;
        std::memset(&inst, 0, sizeof inst);
        // Three rows of four with no translation, so the coordinates given to trace() are the
        // geometry's own.
        const float t[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::memcpy(inst.transform, t, 48);
        // A ray meets an instance only if their masks share a bit; with all eight set, every
        // nonzero ray mask finds it.
        inst.instanceMask = 0xFF;
        inst.accelerationStructure = blas->structureAddress(device);
        Device& dev = *devices[device];
        instances = createBuffer(dev, 64, softgpu::ResourceFlags::None, softgpu::ResourceStates::GenericRead,
                                 {softgpu::HeapType::Upload});
        // One instance description is 64 bytes: 48 of transform, then 16 of ids, mask, flags and
        // the structure's address.
        fillBuffer(instances, &inst, 64);
        softgpu::BuildRaytracingAccelerationStructureInputs in;
        in.type = softgpu::RaytracingAccelerationStructureType::TopLevel;
        in.numDescs = 1;
        in.instanceDescs = instances->getGpuVirtualAddress();
        softgpu::RaytracingAccelerationStructurePrebuildInfo info;
        softgpu::getRaytracingAccelerationStructurePrebuildInfo(dev.device.get(), in, &info);
        auto out = createBuffer(
            dev, info.resultDataMaxSizeInBytes, softgpu::ResourceFlags::AllowUnorderedAccess,
            softgpu::ResourceStates::RaytracingAccelerationStructure, {softgpu::HeapType::Default});
        auto scratch =
            createBuffer(dev, info.scratchDataSizeInBytes, softgpu::ResourceFlags::AllowUnorderedAccess,
                         softgpu::ResourceStates::Common, {softgpu::HeapType::Default});
        softgpu::BuildRaytracingAccelerationStructureDesc d;
        d.destAccelerationStructureData = out->getGpuVirtualAddress();
        d.inputs = in;
        d.scratchAccelerationStructureData = scratch->getGpuVirtualAddress();
        // This build runs at the call and not from a command list, so the BLAS must already have
        // been submitted.
        EXPECT_TRUE(softgpu::buildRaytracingAccelerationStructure(d));
        return out;
    }
    // The ray starts at z = 1 and runs down the z axis for at most 10 units, so it crosses the
    // plane z = 0 at (x, y). The returned record means something only when *hit is true.
    softgpu::TraceRayHit trace(const softgpu::Ref<softgpu::Resource>& top, float x, float y, bool* hit) {
        softgpu::TraceRayRequest r;
        r.accelerationStructure = top->getGpuVirtualAddress();
        r.origin[0] = x, r.origin[1] = y, r.origin[2] = 1;
        r.direction[2] = -1;
        r.tMax = 10;
        softgpu::TraceRayHit h;
        *hit = softgpu::traceRay(r, &h);
        return h;
    }
    // Matches the text anywhere in a resource's name; entries without a resource are passed over.
    bool tmpHolds(const char* suffix) {
        for (int32_t i = 0; i < tmp.count(); ++i)
            if (tmp[i].resource() && tmp[i].resource()->name().find(suffix) != std::string::npos) return true;
        return false;
    }
    // Asks by identity, because structures that are ranges of a shared block all carry the block's
    // name.
    bool tmpHolds(const ResourceHolder* holder) {
        for (int32_t i = 0; i < tmp.count(); ++i)
            if (tmp[i].holder() == holder) return true;
        return false;
    }

    // Holds the instance description of the latest topLevel() call, as the build is given only a
    // GPU address. The next call replaces it.
    softgpu::Ref<softgpu::Resource> instances;
};

TEST_F(BLASBuildTest, BuildsFromTheUploadedGeometry) {
    BLASWrapper* blas = tlas->addBLAS("Squares", nullptr);
    blas->addGeomDesc(testing::unitSquare("a", 0), 0);
    // The second argument moves the square along x: this one covers 5 to 6, the first 0 to 1. Each
    // is two triangles, hence the four primitives expected below.
    blas->addGeomDesc(testing::unitSquare("b", 5), 0);
    ASSERT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, false));
    // Neither geometry has a transform of its own, so no transform buffer is made.
    EXPECT_FALSE(tmpHolds(" - geom transforms"));
    EXPECT_TRUE(tmpHolds("Squares - Scratch"));
    ASSERT_TRUE(blas->devices[0].built);
    // A structure this small is a range of the meshes' shared structure blocks.
    EXPECT_TRUE(blas->devices[0].structure.isRange());
    EXPECT_EQ(blas->getBLAS(0)->name(), "Mesh buffers - Structures");
    EXPECT_EQ(blas->buildOrder.count(), 2);
    submit();
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(blas->structureAddress(0), &info));
    EXPECT_EQ(info.descCount, 2u);
    EXPECT_EQ(info.primitiveCount, 4u);

    auto top = topLevel(blas);
    bool hit;
    // x = 5.25 is 0.25 into the second square, so geometry 1 answers. The barycentrics weigh the
    // triangle's second and third corners, which leaves 1 - 0.25 - 0.5 = 0.25 for the first.
    softgpu::TraceRayHit h = trace(top, 5.25f, 0.75f, &hit);
    ASSERT_TRUE(hit);
    EXPECT_EQ(h.geometryIndex, 1u);
    EXPECT_EQ(h.primitiveIndex, 1u);
    EXPECT_NEAR(h.barycentrics[0], 0.25f, 1e-6);
    EXPECT_NEAR(h.barycentrics[1], 0.5f, 1e-6);
    // x = 3 lies in the gap between the two squares.
    trace(top, 3, 0.5f, &hit);
    EXPECT_FALSE(hit);
}

TEST_F(BLASBuildTest, ATransformedGeometryBringsTransformsForAll) {
    BLASWrapper* blas = tlas->addBLAS("Moved", nullptr);
    blas->addGeomDesc(testing::unitSquare("a", 0), 0);
    blas->addGeomDesc(testing::unitSquare("b", 0), 0);
    // Both squares start at the same place; this one moves to y 10 to 11. Were the transform lost,
    // the ray at y = 10.25 would miss; were it applied to both, the ray at y = 0.25 would.
    blas->geometry(1)->transform.offs = {0, 10, 0};
    ASSERT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, false));
    EXPECT_TRUE(tmpHolds("Moved - geom transforms"));
    submit();
    auto top = topLevel(blas);
    bool hit;
    softgpu::TraceRayHit h = trace(top, 0.75f, 10.25f, &hit);
    ASSERT_TRUE(hit);
    EXPECT_EQ(h.geometryIndex, 1u);
    h = trace(top, 0.75f, 0.25f, &hit);
    ASSERT_TRUE(hit);
    EXPECT_EQ(h.geometryIndex, 0u);
}

TEST_F(BLASBuildTest, CompactionReplacesTheStructure) {
    BLASWrapper* blas = tlas->addBLAS("Compact", nullptr);
    blas->addGeomDesc(testing::unitSquare("a", 0), 0);
    // The last argument allows compaction; only a structure built that way may be asked for its
    // compacted size.
    ASSERT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, true));
    submit();
    uint64_t original = blas->structureAddress(0);
    softgpu::AccelerationStructureInfo info;
    ASSERT_TRUE(softgpu::describeAccelerationStructure(original, &info));
    const ResourceHolder* built = blas->devices[0].structure.holder();
    ASSERT_TRUE(blas->compact(0, info.compactedSizeInBytes, tmp));
    // The copy is only recorded so far and still reads the old structure, so tmp has to hold it
    // until the submit.
    EXPECT_TRUE(tmpHolds(built));
    submit();
    EXPECT_NE(blas->devices[0].structure.holder(), built);
    EXPECT_EQ(blas->devices[0].structure.size(), info.compactedSizeInBytes);
    ASSERT_TRUE(softgpu::describeAccelerationStructure(blas->structureAddress(0), &info));
    EXPECT_TRUE(info.compacted);
    bool hit;
    trace(topLevel(blas), 0.75f, 0.25f, &hit);
    EXPECT_TRUE(hit);
    // Memory of the structure only with bit 2.
    EXPECT_GT(blas->getMemoryUsage(4).dedicated, 0);
    EXPECT_EQ(blas->getMemoryUsage(1).dedicated, 0);
}

TEST_F(BLASBuildTest, WithoutDeviceMemoryTheBuildFails) {
    BLASWrapper* blas = tlas->addBLAS("Starved", nullptr);
    blas->addGeomDesc(testing::unitSquare("a", 0), 0);
    // A budget of one byte makes the allocation fail. The build must then return false and leave
    // the device entry unbuilt, with no structure.
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 1);
    EXPECT_FALSE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, false));
    EXPECT_EQ(log.count("ERROR: Failed to allocate BLAS scratch buffer of size 320"), 1);
    EXPECT_FALSE(blas->devices[0].built);
    EXPECT_EQ(blas->getBLAS(0).get(), nullptr);
    slots[0].adapter->setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30);
}

class TwoDeviceBuildTest : public BLASBuildTest {
protected:
    int deviceCount() const override { return 2; }
};

TEST_F(TwoDeviceBuildTest, EveryDeviceBuildsItsOwnStructure) {
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    BLASWrapper* blas = tlas->addBLAS("Both", nullptr);
    createSphereLightShape(blas, 1, 8);
    // The thread manager is passed only here; the other tests build with null.
    ASSERT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, threads.get(), tmp, times, false));
    ASSERT_TRUE(blas->devices[0].built && blas->devices[1].built);
    // A structure's address is valid only on the device that built it, so each device needs its
    // own resource and, below, its own top-level structure.
    EXPECT_NE(blas->getBLAS(0).get(), blas->getBLAS(1).get());
    submit();
    for (int d = 0; d < 2; ++d) {
        bool hit;
        trace(topLevel(blas, d), 0.1f, 0.1f, &hit);
        EXPECT_TRUE(hit) << "device " << d;
    }
    threads->terminate(0);
}

}  // namespace
}  // namespace nebx
