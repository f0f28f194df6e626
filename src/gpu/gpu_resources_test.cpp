#include "src/gpu/gpu_resources.h"

#include <gtest/gtest.h>

#include "platform/softgpu/descriptor_heap.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Format;
using softgpu::Ref;
using softgpu::ResourceStates;

class Resources : public nebx::testing::DeviceTest {
protected:
    // Copies a GPU buffer back to the CPU through a read-back buffer.
    std::vector<uint8_t> readGpu(softgpu::Resource* gpu, uint64_t bytes) {
        Ref<softgpu::Resource> back =
            createBuffer(*device, bytes, softgpu::ResourceFlags::None, ResourceStates::CopyDest,
                         heap(softgpu::HeapType::Readback));
        direct->list->copyBufferRegion(back.get(), 0, gpu, 0, bytes);
        direct->waitForFence(direct->execute());
        std::vector<uint8_t> out(bytes);
        readBuffer(out.data(), back, bytes);
        return out;
    }
};

TEST_F(Resources, CreateBufferOfZeroBytesIsNullWithoutALogLine) {
    EXPECT_FALSE(createBuffer(*device, 0, softgpu::ResourceFlags::None, ResourceStates::Common,
                              heap(softgpu::HeapType::Default)));
    EXPECT_EQ(log.take().size(), 0u);
}

TEST_F(Resources, DefaultHeapCreationsCheckTheBudgetFirst) {
    adapter->setBudget(softgpu::MemorySegmentGroup::Local, localUsage() + (200u << 20));
    auto t = createTexture2D(*device, 4096, 4096, 2, softgpu::ResourceFlags::None, ResourceStates::Common,
                             heap(softgpu::HeapType::Default), 1);
    EXPECT_FALSE(t);
    EXPECT_EQ(log.count("ERROR: Failed to allocate buffer of size 268435456"), 1);
    EXPECT_EQ(log.count("Direct3D"), 0);
    // Formats outside the table count nothing for the check (so this one passes it).
    auto half = createTexture2D(*device, 256, 256, 10, softgpu::ResourceFlags::None, ResourceStates::Common,
                                heap(softgpu::HeapType::Default), 1);
    EXPECT_TRUE(half);
    auto big = createBuffer(*device, 300u << 20, softgpu::ResourceFlags::None, ResourceStates::Common,
                            heap(softgpu::HeapType::Default));
    EXPECT_FALSE(big);
    EXPECT_EQ(log.count("ERROR: Failed to allocate buffer of size 314572800"), 1);
    // Upload heaps are not checked against the local budget.
    auto up = createBuffer(*device, 300u << 20, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                           heap(softgpu::HeapType::Upload));
    EXPECT_TRUE(up);
    auto vol = createTexture3D(*device, 512, 512, 256, 2, heap(softgpu::HeapType::Default), 1);
    EXPECT_FALSE(vol);
    EXPECT_EQ(log.count("ERROR: Failed to allocate buffer of size 1073741824"), 1);
}

TEST_F(Resources, CreationFailuresAreReportedUnderTheFunctionsName) {
    auto t = createTexture2D(*device, 16, 16, 0, softgpu::ResourceFlags::None, ResourceStates::Common,
                             heap(softgpu::HeapType::Default), 1);
    EXPECT_FALSE(t);
    EXPECT_EQ(log.count("at nebx::createTexture2D:"), 1);
    auto t3 = createTexture3D(*device, 16, 16, 4, 28, heap(softgpu::HeapType::Default), 1);
    ASSERT_TRUE(t3);
    EXPECT_EQ(t3->getDesc().dimension, softgpu::ResourceDimension::Texture3D);
    EXPECT_EQ(t3->initialState(), ResourceStates::CopyDest);
}

TEST_F(Resources, FillAndReadBufferMoveBytes) {
    std::vector<uint8_t> data(777);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x5A);
    auto up = createBuffer(*device, 1024, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                           heap(softgpu::HeapType::Upload));
    fillBuffer(up, data.data(), data.size());
    std::vector<uint8_t> got(data.size());
    readBuffer(got.data(), up, got.size());
    EXPECT_EQ(got, data);
    auto gpu = createBuffer(*device, 1024, softgpu::ResourceFlags::None, ResourceStates::Common,
                            heap(softgpu::HeapType::Default));
    softgpu::setValidationEnabled(false);
    fillBuffer(gpu, data.data(), data.size());  // not CPU-visible: reported, nothing written
    readBuffer(got.data(), gpu, 1);
    fillBuffer(up, data.data(), 1025);  // longer than the buffer: refused
    softgpu::setValidationEnabled(true);
    EXPECT_EQ(log.count("at nebx::fillBuffer:"), 2);
    EXPECT_EQ(log.count("at nebx::readBuffer:"), 1);
}

TEST_F(Resources, UploadBufferDataReadsBackAfterTheGpuCopy) {
    std::vector<uint32_t> values(10000);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
    GpuBuffer target;
    device->uploadBuffer(target, values.data(), static_cast<uint32_t>(values.size()), 4, "Noise");
    ASSERT_TRUE(target.buffer);
    EXPECT_EQ(target.elementCount, 10000u);
    EXPECT_EQ(target.elementSize, 4u);
    EXPECT_EQ(target.buffer.resource()->name(), "Noise - GPU");
    EXPECT_EQ(direct->allocatorSlots[0].keptBytes, 40000u);  // the staging buffer lives until the slot returns
    ASSERT_EQ(direct->allocatorSlots[0].keptRefs->count(), 1);
    EXPECT_EQ((*direct->allocatorSlots[0].keptRefs)[0].resource()->name(), "Noise - CPU Upload");
    // GENERIC_READ now; the read-back copy needs COPY_SOURCE, which it includes.
    std::vector<uint8_t> got = readGpu(target.buffer.resource(), 40000);
    EXPECT_EQ(std::memcmp(got.data(), values.data(), 40000), 0);
    GpuBuffer empty;
    device->uploadBuffer(empty, nullptr, 5, 4);
    EXPECT_FALSE(empty.buffer);
    EXPECT_EQ(empty.elementCount, 0u);
    EXPECT_EQ(empty.elementSize, 4u);
}

TEST_F(Resources, UploadTexture2DCopiesPitchedRowsAndRecordsTheState) {
    TextureRecord tex;
    tex.format = 28;
    tex.width = 20;
    tex.height = 5;
    tex.bytesPerPixel = 4;
    tex.state = ResourceStates::CopyDest;
    tex.resource = createTexture2D(*device, 20, 5, 28, softgpu::ResourceFlags::None, ResourceStates::CopyDest,
                                   heap(softgpu::HeapType::Default), 1);
    ASSERT_TRUE(tex.resource);
    std::vector<uint8_t> pitched(256 * 4 + 80);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 80; ++x) pitched[y * 256 + x] = uint8_t(y * 40 + x);
    device->uploadTexture2D(tex, pitched.data(), pitched.size());
    EXPECT_EQ(tex.state, ResourceStates::GenericRead);
    direct->waitIdle();
    const softgpu::SubresourceLayout& l = tex.resource->layout(0);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 80; ++x)
            ASSERT_EQ(tex.resource->hostData()[l.offset + y * l.rowPitch + x], uint8_t(y * 40 + x));
}

TEST_F(Resources, AllocationInfoSplitsLocalAndSystemMemory) {
    auto up = createBuffer(*device, 1000, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                           heap(softgpu::HeapType::Upload));
    MemoryUsage u = getResourceAllocationInfo(d3d, up);
    EXPECT_EQ(u.dedicated, 0);
    EXPECT_EQ(u.shared, 65536);
    EXPECT_EQ(u.sharedAlloced, 1000);
    auto tex = createTexture2D(*device, 64, 32, 2, softgpu::ResourceFlags::None, ResourceStates::Common,
                               heap(softgpu::HeapType::Default), 3);
    u = getResourceAllocationInfo(d3d, tex);
    EXPECT_EQ(u.dedicated, 65536);
    EXPECT_EQ(u.dedicatedAlloced, 64 * 32 * 16);  // mips not counted
    auto half = createTexture2D(*device, 64, 32, 10, softgpu::ResourceFlags::None, ResourceStates::Common,
                                heap(softgpu::HeapType::Default), 1);
    EXPECT_EQ(getResourceAllocationInfo(d3d, half).dedicatedAlloced, 0);  // unlisted format
    softgpu::HeapProperties custom;
    custom.type = softgpu::HeapType::Custom;
    custom.cpuPageProperty = softgpu::CpuPageProperty::WriteBack;
    custom.memoryPoolPreference = softgpu::MemoryPool::L0;
    auto wb = createBuffer(*device, 10, softgpu::ResourceFlags::None, ResourceStates::Common, custom);
    EXPECT_EQ(getResourceAllocationInfo(d3d, wb).shared, 65536);
    MemoryUsage none = getResourceAllocationInfo(d3d, nullptr);
    EXPECT_EQ(none.dedicated + none.dedicatedAlloced + none.shared + none.sharedAlloced, 0);
    ResourceRef pooled;
    device->uploadMemory.newBufferResource(pooled, MemoryTier::Frame, 10, nullptr,
                                           softgpu::ResourceFlags::None, ResourceStates::GenericRead);
    EXPECT_EQ(getResourceAllocationInfo(d3d, pooled.getD3D12Resource()).shared, 65536);
}

TEST_F(Resources, FormatSizes) {
    struct Case {
        uint32_t format, bytes;
    } cases[] = {{2, 16}, {6, 12}, {11, 8}, {16, 8}, {28, 4}, {29, 4}, {35, 4}, {41, 4}, {87, 4},
                 {91, 4}, {49, 2}, {56, 2}, {61, 1}, {10, 0}, {42, 0}, {0, 0},  {57, 0}};
    for (const Case& c : cases) EXPECT_EQ(getFormatSize(c.format), c.bytes) << c.format;
}

TEST_F(Resources, NamesAndInterfaces) {
    ResourceRef r;
    device->defaultMemory.newBufferResource(r, MemoryTier::Frame, 16);
    setResourceName(asD3D12Object(r), "Shader Binding Table", " GPU");
    EXPECT_EQ(r.resource()->name(), "Shader Binding Table GPU");
    setResourceName(asD3D12Object(ResourceRef()), "ignored");  // null object: nothing
    EXPECT_FALSE(asD3D12Object(ResourceRef()));
    EXPECT_EQ(asD3D12Device5(d3d).get(), d3d.get());
    EXPECT_FALSE(asD3D12Device5(nullptr));
}

class Views : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        softgpu::DescriptorHeapDesc d;
        d.numDescriptors = 16;
        d.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
        ASSERT_EQ(d3d->createDescriptorHeap(d, heapOfViews), softgpu::kOk);
        increment = d3d->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
        handle = heapOfViews->getCpuDescriptorHandleForHeapStart();
    }
    const softgpu::Descriptor& at(uint32_t i) { return heapOfViews->descriptors()[i]; }
    Ref<softgpu::DescriptorHeap> heapOfViews;
    softgpu::CpuDescriptorHandle handle;
    uint32_t increment = 0;
};

TEST_F(Views, ConstantBufferSizesRoundUpTo256) {
    auto cb = createBuffer(*device, 4096, softgpu::ResourceFlags::None, ResourceStates::GenericRead,
                           heap(softgpu::HeapType::Upload));
    for (uint32_t size : {1u, 256u, 257u}) Device::createResourceCBV(d3d, handle, increment, cb, size);
    EXPECT_EQ(at(0).sizeInBytes, 256u);
    EXPECT_EQ(at(1).sizeInBytes, 256u);
    EXPECT_EQ(at(2).sizeInBytes, 512u);
    EXPECT_EQ(at(0).address, cb->getGpuVirtualAddress());
    Device::createResourceCBV(d3d, handle, increment, nullptr, 16);
    EXPECT_EQ(at(3).address, 0u);
}

TEST_F(Views, ARunOfCallsFillsConsecutiveSlots) {
    size_t start = handle.ptr;
    auto b = createBuffer(*device, 4096, softgpu::ResourceFlags::AllowUnorderedAccess, ResourceStates::Common,
                          heap(softgpu::HeapType::Default));
    Device::createTypedBufferSRV(d3d, handle, increment, b, 64, Format::R32Float, 0);
    Device::createBufferSRV(d3d, handle, increment, b, 10, 48, 2);
    EXPECT_EQ(handle.ptr, start + 2 * size_t(increment));
    EXPECT_EQ(at(0).kind, softgpu::DescriptorKind::ShaderResource);
    EXPECT_EQ(at(0).format, Format::R32Float);
    EXPECT_EQ(at(1).elementStride, 48u);
    EXPECT_EQ(at(1).address, b->getGpuVirtualAddress() + 96);
    Device::createBufferUAV(d3d, handle, increment, b, 1024, Format::R32Uint);
    D3DBuffer d3dBuffer{b, 256, 16};
    Device::createD3DBufferUAV(d3d, handle, increment, d3dBuffer);
    EXPECT_EQ(at(2).kind, softgpu::DescriptorKind::UnorderedAccess);
    EXPECT_EQ(at(3).elementStride, 16u);
    EXPECT_EQ(at(3).elementCount, 256u);
    EXPECT_EQ(handle.ptr, start + 4 * size_t(increment));
}

TEST_F(Views, TextureViewsAndNullResources) {
    auto tex = createTexture2D(*device, 32, 32, 10, softgpu::ResourceFlags::AllowUnorderedAccess,
                               ResourceStates::Common, heap(softgpu::HeapType::Default), 0);
    auto vol = createTexture3D(*device, 8, 8, 8, 41, heap(softgpu::HeapType::Default), 1);
    Device::createTexture2DSRV(d3d, handle, increment, tex);
    Device::createTexture3DSRV(d3d, handle, increment, vol);
    Device::createTextureUAV(d3d, handle, increment, tex, 2);
    Device::createTextureUAV(d3d, handle, increment, nullptr, 0);
    Device::createTexture2DSRV(d3d, handle, increment, nullptr);
    EXPECT_EQ(at(0).format, Format::R16G16B16A16Float);
    EXPECT_EQ(at(0).mipCount, 6u);
    EXPECT_EQ(at(1).dimension, static_cast<uint8_t>(softgpu::SrvDimension::Texture3D));
    EXPECT_EQ(at(1).format, Format::R32Float);
    EXPECT_EQ(at(2).firstMip, 2u);
    EXPECT_EQ(at(2).format, Format::R16G16B16A16Float);
    EXPECT_EQ(at(3).format, Format::R8G8B8A8Unorm);  // null resource
    EXPECT_EQ(at(3).address, 0u);
    EXPECT_EQ(at(4).resource, nullptr);
    EXPECT_EQ(at(4).sizeInBytes, 0u);
}
