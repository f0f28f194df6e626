#include "src/gpu/device.h"

#include <gtest/gtest.h>

#include "src/gpu/command_wrapper.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;

class DeviceSetUp : public nebx::testing::OnNodes<nebx::testing::DeviceTest, 3> {};

TEST_F(DeviceSetUp, FieldsFollowTheNodeMaskAndProfile) {
    Device& d = *device;
    EXPECT_EQ(d.nodeIndex, 0u);
    EXPECT_EQ(d.allNodesMask, 7u);
    EXPECT_EQ(d.rayCapacity, 128u * 512);
    EXPECT_EQ(d.name, "Kestrix Software GPU");
    EXPECT_EQ(d.directWrapper, direct);
    EXPECT_EQ(d.copyWrapper, copy);
    EXPECT_EQ(d.shadowRayRequests.capacity(), 16u);
    EXPECT_EQ(d.shadowRayRequests.count(), 0u);
    EXPECT_FLOAT_EQ(d.shadowRayRequests.maxLoad(), 0.8f);
    EXPECT_FLOAT_EQ(d.shadowRayRequests.minLoad(), 0.25f);
    EXPECT_EQ(d.shadowRayRequests.probeLimit(), 4u);

    struct Expected {
        MemoryManager* manager;
        softgpu::HeapType type;
        softgpu::CpuPageProperty page;
        softgpu::MemoryPool pool;
        bool budget;
    } managers[] = {
        {&d.uploadMemory, softgpu::HeapType::Upload, softgpu::CpuPageProperty::Unknown,
         softgpu::MemoryPool::Unknown, false},
        {&d.writeBackMemory, softgpu::HeapType::Custom, softgpu::CpuPageProperty::WriteBack,
         softgpu::MemoryPool::L0, false},
        {&d.readbackMemory, softgpu::HeapType::Readback, softgpu::CpuPageProperty::Unknown,
         softgpu::MemoryPool::Unknown, false},
        {&d.defaultMemory, softgpu::HeapType::Default, softgpu::CpuPageProperty::Unknown,
         softgpu::MemoryPool::Unknown, true},
    };
    for (const Expected& e : managers) {
        EXPECT_EQ(e.manager->owner, &d);
        EXPECT_EQ(e.manager->heapProperties.type, e.type);
        EXPECT_EQ(e.manager->heapProperties.cpuPageProperty, e.page);
        EXPECT_EQ(e.manager->heapProperties.memoryPoolPreference, e.pool);
        EXPECT_EQ(e.manager->heapProperties.creationNodeMask, 1u);
        EXPECT_EQ(e.manager->heapProperties.visibleNodeMask, 1u);
        EXPECT_EQ(e.manager->checkBudget, e.budget);
    }
}

TEST_F(DeviceSetUp, NodeIndexIsTheLogarithmOfTheMask) {
    softgpu::Ref<softgpu::CommandQueue> q;
    CommandWrapper* w = new CommandWrapper(d3d, 4, q, 2, softgpu::CommandListType::Direct);
    {
        Device third(d3d, 4, adapter, w, nullptr, {});
        EXPECT_EQ(third.nodeIndex, 2u);
        EXPECT_EQ(third.uploadMemory.heapProperties.creationNodeMask, 4u);
        EXPECT_EQ(q->getDesc().nodeMask, 4u);
        // Pooled memory of node 2 works like any other.
        ResourceRef r;
        third.writeBackMemory.newBufferResource(r, MemoryTier::Forever, 1000);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r.resource()->isCpuWritable());
    }
    w->release();
}
