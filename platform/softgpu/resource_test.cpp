#include "platform/softgpu/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/softgpu/detail/test_fixture.h"

using namespace softgpu;
using softgpu::testing::GpuTest;

class SoftGpuResources : public GpuTest {};

TEST_F(SoftGpuResources, UploadCopyAndReadBackMoveRealBytes) {
    std::vector<uint8_t> data = pattern(300000, 5);
    Ref<Resource> src = uploadBuffer(data.data(), data.size());
    Ref<Resource> gpu = buffer(HeapType::Default, data.size(), ResourceStates::CopyDest);
    Ref<Resource> out = buffer(HeapType::Readback, data.size(), ResourceStates::CopyDest);
    list->copyResource(gpu.get(), src.get());
    ResourceBarrier b =
        ResourceBarrier::makeTransition(gpu.get(), ResourceStates::CopyDest, ResourceStates::CopySource);
    list->resourceBarrier(1, &b);
    list->copyBufferRegion(out.get(), 0, gpu.get(), 0, data.size());
    submitAndWait();
    EXPECT_EQ(readBack(out.get(), data.size()), data);
}

// A finding names its resource whole, however long the name (a texture's path), a command list's
// too.
TEST_F(SoftGpuResources, AFindingKeepsTheWholeNameOfItsResource) {
    list->setName("copies");
    for (const std::string& name : {std::string(), std::string("short"),
                                    std::string(990, 'n') + "\xe2\x82\xac" + std::string(4007, 'm')}) {
        expectFindings = true;
        Ref<Resource> gpu = buffer(HeapType::Default, 256, ResourceStates::Common);
        gpu->setName(name.c_str());
        void* p = nullptr;
        EXPECT_EQ(gpu->map(0, nullptr, &p), kErrorInvalidArg);
        EXPECT_EQ(takeValidationMessages(),
                  std::vector<std::string>{"map of resource '" + name + "' whose heap is not CPU-visible"})
            << name.size();
        list->copyResource(gpu.get(), gpu.get());
        EXPECT_EQ(
            takeValidationMessages(),
            std::vector<std::string>{"command list 'copies': copyResource of '" + name + "' onto itself"})
            << name.size();
    }
}

TEST_F(SoftGpuResources, MapOfADefaultHeapIsRefused) {
    expectFindings = true;
    Ref<Resource> gpu = buffer(HeapType::Default, 256, ResourceStates::Common);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(gpu->map(0, nullptr, &p), kErrorInvalidArg);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(takeValidationMessages().size(), 1u);
}

TEST_F(SoftGpuResources, RepeatedMapsGiveThePersistentPointer) {
    Ref<Resource> up = buffer(HeapType::Upload, 1024, ResourceStates::GenericRead);
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(up->map(0, nullptr, &a), kOk);
    ASSERT_EQ(up->map(0, nullptr, &b), kOk);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, up->hostData());
    up->unmap(0, nullptr);
    up->unmap(0, nullptr);
}

TEST_F(SoftGpuResources, GpuAddressesResolveToResourceAndOffset) {
    Ref<Resource> a = buffer(HeapType::Default, 5000, ResourceStates::Common);
    Ref<Resource> b = buffer(HeapType::Upload, 70000, ResourceStates::GenericRead);
    Ref<Resource> found;
    uint64_t offset = 0;
    ASSERT_TRUE(resolveGpuVirtualAddress(a->getGpuVirtualAddress() + 4999, found, offset));
    EXPECT_EQ(found.get(), a.get());
    EXPECT_EQ(offset, 4999u);
    ASSERT_TRUE(resolveGpuVirtualAddress(b->getGpuVirtualAddress() + 65536, found, offset));
    EXPECT_EQ(found.get(), b.get());
    EXPECT_EQ(offset, 65536u);
    EXPECT_FALSE(resolveGpuVirtualAddress(a->getGpuVirtualAddress() + 5000, found, offset));
    EXPECT_FALSE(resolveGpuVirtualAddress(8, found, offset));
    uint64_t gone = b->getGpuVirtualAddress();
    b.reset();
    EXPECT_FALSE(resolveGpuVirtualAddress(gone, found, offset));
}

TEST_F(SoftGpuResources, PlacedResourcesAliasTheirHeap) {
    HeapDesc hd;
    hd.sizeInBytes = 4 << 20;
    hd.properties.type = HeapType::Upload;
    hd.flags = HeapFlags::AllowOnlyBuffers;
    Ref<Heap> heap;
    ASSERT_EQ(device->createHeap(hd, heap), kOk);
    Ref<Resource> a, b, c;
    ASSERT_EQ(device->createPlacedResource(heap.get(), 65536, ResourceDesc::buffer(1000),
                                           ResourceStates::GenericRead, a),
              kOk);
    ASSERT_EQ(device->createPlacedResource(heap.get(), 65536, ResourceDesc::buffer(200),
                                           ResourceStates::GenericRead, b),
              kOk);
    ASSERT_EQ(device->createPlacedResource(heap.get(), 131072, ResourceDesc::buffer(64),
                                           ResourceStates::GenericRead, c),
              kOk);
    EXPECT_EQ(a->hostData(), heap->hostData() + 65536);
    void* pa = nullptr;
    ASSERT_EQ(a->map(0, nullptr, &pa), kOk);
    static_cast<uint8_t*>(pa)[10] = 0x5A;
    EXPECT_EQ(b->hostData()[10], 0x5A);
    EXPECT_EQ(c->getGpuVirtualAddress() - a->getGpuVirtualAddress(), 65536u);
    a->unmap(0, nullptr);
    // An address resolves to the newest resource holding it, and to the older one past the
    // newer one's bytes or when the newer one is gone.
    Ref<Resource> found;
    uint64_t at = 0;
    const uint64_t base = a->getGpuVirtualAddress();
    ASSERT_TRUE(resolveGpuVirtualAddress(base + 10, found, at));
    EXPECT_EQ(found.get(), b.get());
    ASSERT_TRUE(resolveGpuVirtualAddress(base + 500, found, at));
    EXPECT_EQ(found.get(), a.get());
    EXPECT_EQ(at, 500u);
    ASSERT_TRUE(resolveGpuVirtualAddress(base + 65536 + 63, found, at));
    EXPECT_EQ(found.get(), c.get());
    EXPECT_FALSE(resolveGpuVirtualAddress(base + 65536 + 64, found, at));
    EXPECT_FALSE(resolveGpuVirtualAddress(base + 1000, found, at));
    b.reset();
    ASSERT_TRUE(resolveGpuVirtualAddress(base + 10, found, at));
    EXPECT_EQ(found.get(), a.get());
    found.reset();
    Ref<Resource> bad;
    EXPECT_EQ(device->createPlacedResource(heap.get(), 100, ResourceDesc::buffer(64),
                                           ResourceStates::GenericRead, bad),
              kErrorInvalidArg);  // not at a 64 KiB boundary
    EXPECT_EQ(device->createPlacedResource(heap.get(), (4 << 20) - 65536, ResourceDesc::buffer(65537),
                                           ResourceStates::GenericRead, bad),
              kErrorInvalidArg);  // runs past the heap
    EXPECT_EQ(device->createPlacedResource(heap.get(), 0, ResourceDesc::texture2D(Format::R8Unorm, 4, 4),
                                           ResourceStates::GenericRead, bad),
              kErrorInvalidArg);  // buffers only
}

TEST_F(SoftGpuResources, TextureUploadThroughAFootprintAndBack) {
    constexpr uint32_t w = 37, h = 11;
    ResourceDesc td = ResourceDesc::texture2D(Format::R8G8B8A8Unorm, w, h);
    PlacedSubresourceFootprint fp;
    uint32_t rows = 0;
    uint64_t rowBytes = 0, total = 0;
    device->getCopyableFootprints(td, 0, 1, 0, &fp, &rows, &rowBytes, &total);
    EXPECT_EQ(fp.footprint.rowPitch, 256u);
    EXPECT_EQ(rows, h);
    EXPECT_EQ(rowBytes, w * 4u);
    EXPECT_EQ(total, 256u * (h - 1) + w * 4);
    std::vector<uint8_t> staging(total);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 4; ++x) staging[y * 256 + x] = uint8_t(y * 31 + x);
    Ref<Resource> up = uploadBuffer(staging.data(), staging.size());
    HeapProperties dp;
    Ref<Resource> tex;
    ASSERT_EQ(device->createCommittedResource(dp, HeapFlags::None, td, ResourceStates::CopyDest, tex), kOk);
    TextureCopyLocation dst = TextureCopyLocation::subresource(tex.get(), 0);
    TextureCopyLocation src = TextureCopyLocation::footprint(up.get(), fp);
    list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    ResourceBarrier b =
        ResourceBarrier::makeTransition(tex.get(), ResourceStates::CopyDest, ResourceStates::CopySource);
    list->resourceBarrier(1, &b);
    // Rows 3..5 back into a read-back footprint of their own.
    Ref<Resource> out = buffer(HeapType::Readback, 256 * 3, ResourceStates::CopyDest);
    PlacedSubresourceFootprint ofp{0, {Format::R8G8B8A8Unorm, w, 3, 1, 256}};
    TextureCopyLocation odst = TextureCopyLocation::footprint(out.get(), ofp);
    TextureCopyLocation osrc = TextureCopyLocation::subresource(tex.get(), 0);
    Box box{0, 3, 0, w, 6, 1};
    list->copyTextureRegion(&odst, 0, 0, 0, &osrc, &box);
    submitAndWait();
    std::vector<uint8_t> got = readBack(out.get(), 256 * 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < w * 4; ++x)
            ASSERT_EQ(got[y * 256 + x], uint8_t((y + 3) * 31 + x)) << x << "," << y;
}

TEST_F(SoftGpuResources, SubresourceToSubresourceCopyWithABox) {
    HeapProperties dp;
    Ref<Resource> a, b;
    ResourceDesc td = ResourceDesc::texture2D(Format::R32Float, 8, 8, 1, 2);
    ASSERT_EQ(device->createCommittedResource(dp, HeapFlags::None, td, ResourceStates::CopySource, a), kOk);
    ASSERT_EQ(device->createCommittedResource(dp, HeapFlags::None, td, ResourceStates::CopyDest, b), kOk);
    // Mip 1 (4x4) of a gets a value per texel.
    const SubresourceLayout& l = a->layout(1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            float v = float(y * 10 + x);
            std::memcpy(a->hostData() + l.offset + y * l.rowPitch + x * 4, &v, 4);
        }
    TextureCopyLocation dst = TextureCopyLocation::subresource(b.get(), 1);
    TextureCopyLocation src = TextureCopyLocation::subresource(a.get(), 1);
    Box box{1, 2, 0, 3, 4, 1};  // x 1..2, y 2..3
    list->copyTextureRegion(&dst, 0, 1, 0, &src, &box);
    submitAndWait();
    const SubresourceLayout& lb = b->layout(1);
    auto at = [&](uint32_t x, uint32_t y) {
        float v;
        std::memcpy(&v, b->hostData() + lb.offset + y * lb.rowPitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(0, 1), 21.0f);
    EXPECT_EQ(at(1, 1), 22.0f);
    EXPECT_EQ(at(0, 2), 31.0f);
    EXPECT_EQ(at(1, 2), 32.0f);
    EXPECT_EQ(at(2, 1), 0.0f);
    EXPECT_EQ(at(0, 0), 0.0f);
}

TEST_F(SoftGpuResources, WriteBufferImmediateWritesAtTheAddress) {
    Ref<Resource> dst = buffer(HeapType::Default, 1024, ResourceStates::CopyDest);
    WriteBufferImmediateParameter p[2] = {{dst->getGpuVirtualAddress() + 8, 0x11223344},
                                          {dst->getGpuVirtualAddress() + 1020, 7}};
    WriteBufferImmediateMode modes[2] = {WriteBufferImmediateMode::MarkerIn,
                                         WriteBufferImmediateMode::MarkerOut};
    list->writeBufferImmediate(2, p, modes);
    submitAndWait();
    uint32_t a, b;
    std::memcpy(&a, dst->hostData() + 8, 4);
    std::memcpy(&b, dst->hostData() + 1020, 4);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 7u);
}

TEST_F(SoftGpuResources, CopiesReadUploadBytesAsTheyWereAtSubmission) {
    // A queue held back by a fence still runs its copy with the bytes of submission time,
    // even when the CPU rewrites the upload buffer (through map) before the copy runs.
    std::vector<uint8_t> first = pattern(8192, 1), second = pattern(8192, 77);
    Ref<Resource> up = uploadBuffer(first.data(), first.size());
    Ref<Resource> out1 = buffer(HeapType::Readback, 8192, ResourceStates::CopyDest);
    Ref<Resource> out2 = buffer(HeapType::Readback, 8192, ResourceStates::CopyDest);
    Ref<Fence> gate;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, gate), kOk);
    queue->wait(gate.get(), 1);
    list->copyBufferRegion(out1.get(), 0, up.get(), 0, 8192);
    ASSERT_EQ(list->close(), kOk);
    CommandList* ls[] = {list.get()};
    queue->executeCommandLists(1, ls);
    void* p = nullptr;
    ASSERT_EQ(up->map(0, nullptr, &p), kOk);
    std::memcpy(p, second.data(), second.size());
    up->unmap(0, nullptr);
    ASSERT_EQ(list->reset(allocator.get()), kOk);
    list->copyBufferRegion(out2.get(), 0, up.get(), 0, 8192);
    ASSERT_EQ(list->close(), kOk);
    queue->executeCommandLists(1, ls);
    queue->signal(fence.get(), 1);
    gate->signal(1);
    fence->setEventOnCompletion(1, nullptr);
    EXPECT_EQ(readBack(out1.get(), 8192), first);
    EXPECT_EQ(readBack(out2.get(), 8192), second);
}

TEST_F(SoftGpuResources, HeapPropertiesAndDescriptionsAreKept) {
    HeapProperties p;
    p.type = HeapType::Custom;
    p.cpuPageProperty = CpuPageProperty::WriteBack;
    p.memoryPoolPreference = MemoryPool::L0;
    Ref<Resource> r;
    ResourceDesc td =
        ResourceDesc::texture3D(Format::R16G16B16A16Float, 16, 8, 4, 0, ResourceFlags::AllowUnorderedAccess);
    ASSERT_EQ(device->createCommittedResource(p, HeapFlags::None, td, ResourceStates::Common, r), kOk);
    HeapProperties got;
    HeapFlags flags;
    ASSERT_EQ(r->getHeapProperties(&got, &flags), kOk);
    EXPECT_EQ(got.type, HeapType::Custom);
    EXPECT_EQ(got.memoryPoolPreference, MemoryPool::L0);
    EXPECT_EQ(r->getDesc().mipLevels, 5u);  // 0 asked for the full chain
    EXPECT_EQ(r->getDesc().dimension, ResourceDimension::Texture3D);
    EXPECT_EQ(r->getGpuVirtualAddress(), 0u);  // textures have none
    void* mapped = nullptr;
    EXPECT_EQ(r->map(1, nullptr, &mapped), kOk);  // CPU-visible custom heap
    EXPECT_EQ(mapped, r->hostData() + r->layout(1).offset);
    r->unmap(1, nullptr);
    HeapProperties invalid;
    invalid.type = HeapType::Upload;
    invalid.cpuPageProperty = CpuPageProperty::WriteBack;
    EXPECT_EQ(device->createCommittedResource(invalid, HeapFlags::None, ResourceDesc::buffer(4),
                                              ResourceStates::GenericRead, r),
              kErrorInvalidArg);
    EXPECT_FALSE(r);
}

TEST_F(SoftGpuResources, LargeCopiesKeepEveryByte) {
    // Big enough to be split over the worker pool, with a tail that is no multiple of anything.
    for (uint64_t bytes : {(9ull << 20) + 4100, (2ull << 20) + 1, (16ull << 20) - 8}) {
        std::vector<uint8_t> data = pattern(bytes, uint8_t(bytes));
        Ref<Resource> up = uploadBuffer(data.data(), data.size());
        Ref<Resource> gpu = buffer(HeapType::Default, bytes, ResourceStates::CopyDest);
        Ref<Resource> out = buffer(HeapType::Readback, bytes, ResourceStates::CopyDest);
        list->copyBufferRegion(gpu.get(), 0, up.get(), 0, bytes);
        ResourceBarrier b =
            ResourceBarrier::makeTransition(gpu.get(), ResourceStates::CopyDest, ResourceStates::CopySource);
        list->resourceBarrier(1, &b);
        list->copyResource(out.get(), gpu.get());
        submitAndWait();
        EXPECT_EQ(readBack(out.get(), bytes), data) << bytes;
    }
}

namespace {
// The flags of the mapping holding `p`, from /proc/self/smaps ("" when not found).
std::string mappingFlags(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long begin = 0, end = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%llx%c%llx", &begin, &dash, &end) == 3 && dash == '-') {
            inside = at >= begin && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line + " ";
        }
    }
    return "";
}
}  // namespace

TEST_F(SoftGpuResources, LargeKernelMemoryIsZeroedToItsLastByteAndAsksForHugePages) {
    // Outputs that many threads first touch at once must not fault in 4 KiB pages: a large
    // unordered-access resource starts on a 2 MiB page and carries the huge-page advice. Sizes
    // below one such page, one byte past it, and a 640 x 360 output of 8-byte pixels.
    const bool hugePages = std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
    for (uint64_t bytes : {(1ull << 20) + 64, (2ull << 20) + 1, 640ull * 360 * 8}) {
        Ref<Resource> gpu = buffer(HeapType::Default, bytes, ResourceStates::UnorderedAccess,
                                   ResourceFlags::AllowUnorderedAccess);
        ASSERT_TRUE(gpu) << bytes;
        uint8_t* p = gpu->hostData();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2u << 20), 0u) << bytes;
        EXPECT_EQ(uint64_t(std::count(p, p + bytes, uint8_t(0))), bytes) << bytes;
        p[0] = 1;
        p[bytes - 1] = 2;
        EXPECT_EQ(p[bytes - 1], 2) << bytes;
        if (hugePages) {
            EXPECT_NE(mappingFlags(p).find(" hg "), std::string::npos) << bytes;
        }
    }
    // Freed and made again, a block is zeroed anew.
    Ref<Resource> again = buffer(HeapType::Default, 2ull << 20, ResourceStates::UnorderedAccess,
                                 ResourceFlags::AllowUnorderedAccess);
    EXPECT_EQ(std::count(again->hostData(), again->hostData() + (2ull << 20), uint8_t(0)), 2 << 20);
    // So do default heaps, where a scene's meshes are placed and read by every hit, and the
    // buffers the kernels only read. Upload and read-back memory keeps small pages: the host
    // fills a few KiB here and there (a staging buffer), and a huge page is zeroed whole.
    Ref<Resource> read = buffer(HeapType::Default, 4ull << 20, ResourceStates::CopyDest);
    // Unless a 2 MiB page would waste much of it: a 1.25 MiB texture would take 2 MiB.
    Ref<Resource> smallRead = buffer(HeapType::Default, 5ull << 18, ResourceStates::CopyDest);
    Ref<Resource> upload = buffer(HeapType::Upload, 4ull << 20, ResourceStates::GenericRead);
    Ref<Heap> heaps[2];
    for (HeapType type : {HeapType::Default, HeapType::Upload}) {
        HeapDesc hd;
        hd.sizeInBytes = 4ull << 20;
        hd.properties.type = type;
        ASSERT_EQ(device->createHeap(hd, heaps[type == HeapType::Upload]), kOk);
    }
    ASSERT_TRUE(read && smallRead && upload);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(read->hostData()) % (2u << 20), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heaps[0]->hostData()) % (2u << 20), 0u);
    if (hugePages) {
        EXPECT_NE(mappingFlags(read->hostData()).find(" hg "), std::string::npos);
        EXPECT_NE(mappingFlags(heaps[0]->hostData()).find(" hg "), std::string::npos);
        EXPECT_EQ(mappingFlags(smallRead->hostData()).find(" hg "), std::string::npos);
        EXPECT_EQ(mappingFlags(upload->hostData()).find(" hg "), std::string::npos);
        EXPECT_EQ(mappingFlags(heaps[1]->hostData()).find(" hg "), std::string::npos);
    }
}

// Switches map failures off however the test ends.
struct MapFailureOff {
    ~MapFailureOff() { setMapResult(HeapType::Upload, kOk); }
};

TEST_F(SoftGpuResources, MapFailureSwitchFailsMapsOfItsHeapTypeAfterTheGivenSuccesses) {
    MapFailureOff off;
    Ref<Resource> up = buffer(HeapType::Upload, 256, ResourceStates::GenericRead);
    Ref<Resource> back = buffer(HeapType::Readback, 256, ResourceStates::CopyDest);
    setMapResult(HeapType::Readback, kErrorOutOfMemory, 1);
    void* p = nullptr;
    // Other heap types are untouched and do not use up the successes.
    ASSERT_EQ(up->map(0, nullptr, &p), kOk);
    up->unmap(0, nullptr);
    ASSERT_EQ(back->map(0, nullptr, &p), kOk);
    EXPECT_EQ(p, back->hostData());
    back->unmap(0, nullptr);
    for (int i = 0; i < 2; ++i) {
        p = reinterpret_cast<void*>(1);
        EXPECT_EQ(back->map(0, nullptr, &p), kErrorOutOfMemory) << i;
        EXPECT_EQ(p, nullptr) << i;
    }
    setMapResult(HeapType::Readback, kOk);
    ASSERT_EQ(back->map(0, nullptr, &p), kOk);
    EXPECT_EQ(p, back->hostData());
    back->unmap(0, nullptr);
    // A failed map is not a map: unmapping after it is a finding.
    setMapResult(HeapType::Upload, kErrorFail);
    EXPECT_EQ(up->map(0, nullptr, &p), kErrorFail);
    setMapResult(HeapType::Upload, kOk);
    expectFindings = true;
    up->unmap(0, nullptr);
    EXPECT_EQ(takeValidationMessages().size(), 1u);
}
