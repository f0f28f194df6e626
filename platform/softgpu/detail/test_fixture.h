// Shared set-up of the software-GPU tests: fresh adapters, validation on, and a check
// that a test left no unexpected validation finding behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/softgpu/softgpu.h"

namespace softgpu::testing {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        setValidationEnabled(true);
        // Findings are collected and checked below, not printed.
        setValidationHandler([](const char*, void*) {}, nullptr);
        takeValidationMessages();
        setAdapterConfigs(adapterConfigs());
        ASSERT_EQ(createDevice(nullptr, FeatureLevel::Level12_0, device), kOk);
        CommandQueueDesc qd;
        ASSERT_EQ(device->createCommandQueue(qd, queue), kOk);
        ASSERT_EQ(device->createCommandAllocator(CommandListType::Direct, allocator), kOk);
        ASSERT_EQ(device->createCommandList(0, CommandListType::Direct, allocator.get(), list), kOk);
        ASSERT_EQ(device->createFence(0, FenceFlags::None, fence), kOk);
    }
    void TearDown() override {
        if (queue) queue->waitIdle();
        std::vector<std::string> messages = takeValidationMessages();
        if (!expectFindings)
            for (const std::string& m : messages) ADD_FAILURE() << "validation: " << m;
    }
    virtual std::vector<AdapterConfig> adapterConfigs() { return {AdapterConfig{}}; }

    Ref<Resource> buffer(HeapType type, uint64_t bytes, ResourceStates state,
                         ResourceFlags flags = ResourceFlags::None) {
        HeapProperties p;
        p.type = type;
        Ref<Resource> r;
        EXPECT_EQ(
            device->createCommittedResource(p, HeapFlags::None, ResourceDesc::buffer(bytes, flags), state, r),
            kOk);
        return r;
    }
    Ref<Resource> uploadBuffer(const void* data, uint64_t bytes) {
        Ref<Resource> r = buffer(HeapType::Upload, bytes, ResourceStates::GenericRead);
        void* p = nullptr;
        EXPECT_EQ(r->map(0, nullptr, &p), kOk);
        std::memcpy(p, data, bytes);
        r->unmap(0, nullptr);
        return r;
    }
    // A queue of the copy type with an allocator and an open list of its own.
    void createCopyQueue(Ref<CommandQueue>& copyQueue, Ref<CommandAllocator>& copyAllocator,
                         Ref<CommandList>& copyList) {
        CommandQueueDesc d;
        d.type = CommandListType::Copy;
        ASSERT_EQ(device->createCommandQueue(d, copyQueue), kOk);
        ASSERT_EQ(device->createCommandAllocator(CommandListType::Copy, copyAllocator), kOk);
        ASSERT_EQ(device->createCommandList(0, CommandListType::Copy, copyAllocator.get(), copyList), kOk);
    }
    // Closes, executes and waits for the list, then reopens it.
    void submitAndWait() {
        ASSERT_EQ(list->close(), kOk);
        CommandList* lists[] = {list.get()};
        queue->executeCommandLists(1, lists);
        ASSERT_EQ(queue->signal(fence.get(), ++fenceValue), kOk);
        ASSERT_EQ(fence->setEventOnCompletion(fenceValue, nullptr), kOk);
        ASSERT_EQ(allocator->reset(), kOk);
        ASSERT_EQ(list->reset(allocator.get()), kOk);
    }
    std::vector<uint8_t> readBack(Resource* r, uint64_t bytes) {
        std::vector<uint8_t> out(bytes);
        void* p = nullptr;
        EXPECT_EQ(r->map(0, nullptr, &p), kOk);
        if (p) std::memcpy(out.data(), p, bytes);
        r->unmap(0, nullptr);
        return out;
    }
    static std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
        std::vector<uint8_t> v(bytes);
        for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return v;
    }

    Ref<Device> device;
    Ref<CommandQueue> queue;
    Ref<CommandAllocator> allocator;
    Ref<CommandList> list;
    Ref<Fence> fence;
    uint64_t fenceValue = 0;
    bool expectFindings = false;
};

}  // namespace softgpu::testing
