#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/softgpu/detail/test_fixture.h"
#include "platform/softgpu/resource.h"
#include "platform/softgpu/validation.h"

namespace softgpu {
namespace {

using testing::GpuTest;

class BufferCopies : public GpuTest {};

// Runs of buffer copies execute at once where they are independent; copies that read or
// overwrite what an earlier one wrote, and copies from an upload buffer rewritten after
// submission, come out as the copies one after the other would leave them. Without the
// barriers that validation asks for between them, the order alone must hold.
TEST_F(BufferCopies, ARunOfDependentCopiesEndsAsTheSerialOrderLeavesIt) {
    setValidationEnabled(false);
    constexpr uint32_t kSlots = 128, kSlot = 64, kBytes = kSlots * kSlot;
    std::vector<uint8_t> submitted = pattern(kBytes, 3), rewritten = pattern(kBytes, 101);
    Ref<Resource> up = uploadBuffer(submitted.data(), kBytes);
    Ref<Resource> a = buffer(HeapType::Default, kBytes, ResourceStates::Common);
    Ref<Resource> b = buffer(HeapType::Default, kBytes, ResourceStates::Common);
    Ref<Resource> outA = buffer(HeapType::Readback, kBytes, ResourceStates::CopyDest);
    Ref<Resource> outB = buffer(HeapType::Readback, kBytes, ResourceStates::CopyDest);

    // The same copies on plain memory, one after the other.
    std::vector<uint8_t> modelUp = submitted, modelA(kBytes, 0), modelB(kBytes, 0);
    Resource* gpu[] = {up.get(), a.get(), b.get()};
    std::vector<uint8_t>* model[] = {&modelUp, &modelA, &modelB};
    std::mt19937 rng(5);
    Ref<Fence> gate;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, gate), kOk);
    queue->wait(gate.get(), 1);
    for (int i = 0; i < 1500; ++i) {
        // Mostly independent copies out of the upload buffer, now and then one between a and b.
        const uint32_t from = rng() % 8 == 0 ? 1 + rng() % 2 : 0, to = 1 + rng() % 2;
        const uint32_t src = rng() % kSlots * kSlot, dst = rng() % kSlots * kSlot;
        const uint32_t bytes = kSlot / 2 + rng() % (kSlot / 2);
        list->copyBufferRegion(gpu[to], dst, gpu[from], src, bytes);
        std::memmove(model[to]->data() + dst, model[from]->data() + src, bytes);
    }
    list->copyBufferRegion(outA.get(), 0, a.get(), 0, kBytes);
    list->copyBufferRegion(outB.get(), 0, b.get(), 0, kBytes);
    ASSERT_EQ(list->close(), kOk);
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    void* p = nullptr;
    ASSERT_EQ(up->map(0, nullptr, &p), kOk);
    std::memcpy(p, rewritten.data(), kBytes);
    up->unmap(0, nullptr);
    queue->signal(fence.get(), 1);
    gate->signal(1);
    fence->setEventOnCompletion(1, nullptr);
    EXPECT_EQ(readBack(outA.get(), kBytes), modelA);
    EXPECT_EQ(readBack(outB.get(), kBytes), modelB);
    setValidationEnabled(true);
}


// A frame's image-sized copy goes out over the pool: the bytes land whole, from an upload
// buffer as they were at submission though the CPU rewrote them before the copy ran.
TEST_F(BufferCopies, ALargeCopyFromAnUploadBufferRewrittenAfterSubmissionCopiesTheSubmittedBytes) {
    constexpr uint32_t kBytes = (900u << 10) + 5, kOffset = 12;
    std::vector<uint8_t> submitted = pattern(kBytes + kOffset, 7), rewritten = pattern(kBytes + kOffset, 59);
    Ref<Resource> up = uploadBuffer(submitted.data(), kBytes + kOffset);
    Ref<Resource> out = buffer(HeapType::Readback, kBytes + kOffset, ResourceStates::CopyDest);
    Ref<Fence> gate;
    ASSERT_EQ(device->createFence(0, FenceFlags::None, gate), kOk);
    queue->wait(gate.get(), 1);
    list->copyBufferRegion(out.get(), kOffset, up.get(), 0, kBytes);
    ASSERT_EQ(list->close(), kOk);
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    void* p = nullptr;
    ASSERT_EQ(up->map(0, nullptr, &p), kOk);
    std::memcpy(p, rewritten.data(), kBytes + kOffset);
    up->unmap(0, nullptr);
    queue->signal(fence.get(), 1);
    gate->signal(1);
    fence->setEventOnCompletion(1, nullptr);
    std::vector<uint8_t> expected(kBytes + kOffset, 0);
    std::memcpy(expected.data() + kOffset, submitted.data(), kBytes);
    EXPECT_EQ(readBack(out.get(), kBytes + kOffset), expected);
}

}  // namespace
}  // namespace softgpu
