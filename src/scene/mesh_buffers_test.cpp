#include "src/scene/mesh_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/test_devices_test.h"

namespace nebx {
namespace {

using MeshBuffersTest = testing::DevicesTest;

// Small buffers are ranges of one block at the alignment asked, side by side; a larger one is a
// buffer of its own; what goes back is taken again, and the block goes with its last range.
TEST_F(MeshBuffersTest, RangesShareABlockAndGiveItBack) {
    Device& device = *devices[0];
    const MeshBufferKind kind = MeshBufferKind::GroupBuffer;
    ResourceRef a = newMeshBuffer(device, kind, 100);
    ResourceRef b = newMeshBuffer(device, kind, 1000, 768);
    ResourceRef c = newMeshBuffer(device, kind, kLargestMeshRange);
    ResourceRef own = newMeshBuffer(device, kind, kLargestMeshRange + 1);
    ASSERT_TRUE(a && b && c && own);
    EXPECT_TRUE(a.isRange() && b.isRange() && c.isRange());
    EXPECT_EQ(a.resource(), b.resource());
    EXPECT_EQ(a.resource(), c.resource());
    EXPECT_EQ(a.offset(), 0u);
    EXPECT_EQ(b.offset(), 768u);   // past a's 256 bytes, at a multiple of 768
    EXPECT_EQ(c.offset(), 1792u);  // right after b
    EXPECT_EQ(b.size(), 1000u);
    EXPECT_EQ(b.gpuAddress(), a.gpuAddress() + 768);
    EXPECT_FALSE(own.isRange());
    EXPECT_EQ(own.offset(), 0u);
    EXPECT_EQ(own.resource()->getDesc().width, kLargestMeshRange + 1);
    EXPECT_EQ(a.resource()->getDesc().width, kMeshBlockBytes);
    EXPECT_EQ(meshBufferUsage(device.device, b).dedicated, 1024);
    EXPECT_EQ(meshBufferUsage(device.device, b).dedicatedAlloced, 1000);
    MeshBlockFigures f = meshBlockFigures(device, kind);
    EXPECT_EQ(f.ranges, 3);
    EXPECT_EQ(f.blockBytes, int64_t(kMeshBlockBytes));

    // The space of b, with the gap before it, is taken again; copies of a range share it.
    b.reset();
    ResourceRef d = newMeshBuffer(device, kind, 512);
    EXPECT_EQ(d.offset(), 256u);
    ResourceRef copyOfD = d;
    d.reset();
    EXPECT_EQ(meshBlockFigures(device, kind).ranges, 3);
    for (ResourceRef* r : {&a, &c, &copyOfD}) r->reset();
    f = meshBlockFigures(device, kind);
    EXPECT_EQ(f.ranges, 0);
    EXPECT_EQ(f.blockBytes, 0);
    // Another kind has blocks of its own.
    ResourceRef upload = newMeshBuffer(device, MeshBufferKind::UploadCopy, 64);
    EXPECT_EQ(upload.resource()->heapType(), softgpu::HeapType::Upload);
    EXPECT_EQ(meshBlockFigures(device, MeshBufferKind::UploadCopy).ranges, 1);
    EXPECT_EQ(meshBlockFigures(device, kind).ranges, 0);
}

// An upload copy is written at its range and nowhere else.
TEST_F(MeshBuffersTest, AnUploadCopyIsFilledAtItsRange) {
    Device& device = *devices[0];
    ResourceRef first = newMeshBuffer(device, MeshBufferKind::UploadCopy, 8);
    ResourceRef second = newMeshBuffer(device, MeshBufferKind::UploadCopy, 8);
    ASSERT_EQ(first.resource(), second.resource());
    const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, twos[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    fillMeshBuffer(first, ones, 8);
    fillMeshBuffer(second, twos, 8);
    const uint8_t* bytes = first.resource()->hostData();
    EXPECT_EQ(std::memcmp(bytes + first.offset(), ones, 8), 0);
    EXPECT_EQ(std::memcmp(bytes + second.offset(), twos, 8), 0);
}

// Copies of one batch into ranges of one block end with one barrier, back to the common state,
// and the device finds nothing wrong with the states, batch after batch.
TEST_F(MeshBuffersTest, CopiesOfABatchCloseTheirBlockOnce) {
    Device& device = *devices[0];
    ResourceRef source = newMeshBuffer(device, MeshBufferKind::UploadCopy, 64);
    ResourceRef a = newMeshBuffer(device, MeshBufferKind::GroupBuffer, 64);
    ResourceRef b = newMeshBuffer(device, MeshBufferKind::GroupBuffer, 64);
    ResourceRef own = newMeshBuffer(device, MeshBufferKind::GroupBuffer, kLargestMeshRange + 1);
    ASSERT_TRUE(source && a && b && own);
    CommandWrapper& w = *device.directWrapper;
    w.transition(own.getD3D12Resource(), softgpu::ResourceStates::CopyDest,
                 softgpu::ResourceStates::GenericRead);
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<softgpu::ResourceBarrier> barriers;
        for (const ResourceRef* r : {&a, &b, &own}) {
            openForCopies(w, *r, barriers);
            w.list->copyBufferRegion(r->resource(), r->offset(), source.resource(), source.offset(), 64);
        }
        ASSERT_EQ(barriers.size(), 2u) << batch;
        EXPECT_EQ(barriers[0].transition.resource, a.resource());
        EXPECT_EQ(barriers[0].transition.after, softgpu::ResourceStates::Common);
        EXPECT_EQ(barriers[1].transition.resource, own.resource());
        EXPECT_EQ(barriers[1].transition.after, softgpu::ResourceStates::GenericRead);
        w.list->resourceBarrier(uint32_t(barriers.size()), barriers.data());
        // The second batch runs in the same submission as the first.
        if (batch != 0) executeAllAndWait();
    }
    EXPECT_EQ(softgpu::takeValidationMessages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nebx
