/*
 * Checks the copy thread on two devices by the bytes that end up on device 0. The fixture fills
 * the parity 0 outputs of both devices with bytes that depend on device, output and position,
 * describes them in a job and reads device 0's outputs back after the run. Each row must then hold
 * device 1's bytes where the walk gave it to device 1, and device 0's own bytes elsewhere. A copy
 * test calls writeOutputs, fillJob, init, start, wait and expectRows in that order, since init
 * sizes the fences from the job and expectRows reads what the finished run left.
 */
#include "src/outputs/copy_outputs_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/render_outputs.h"
#include "src/outputs/two_device_outputs_test.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {

constexpr int32_t kWidth = nebx::testing::kOutputsWidth;
constexpr int32_t kHeight = nebx::testing::kOutputsHeight;
constexpr int kLighting = 13;
// The overlay texture and one more buffer kind beside the beauty output.
constexpr uint32_t kFlags = nebx::testing::kOutputsFlags;
constexpr int32_t kMattes = nebx::testing::kOutputsMattes;
// 16 pixels of 4 bytes fill 64 bytes of a row, so the other 192 are padding that expectRows skips.
constexpr uint32_t kPitch = 256;  // texture rows of 16 RGBA pixels in an upload footprint

// A byte of device d's output (kind, or 100 + matte) at offset i; rows differ by device.
uint8_t pattern(int d, int what, size_t i) { return uint8_t(d * 101 + what * 7 + i * 13); }

// Two separate GPUs: every band of device 1 goes through the shared heap.
class CopyThreadTest : public nebx::testing::TwoDeviceOutputsTest {
protected:
    void SetUp() override {
        TwoDeviceOutputsTest::SetUp();
        ASSERT_EQ(outputs.sharedHeaps.count(), 2);
        ASSERT_TRUE(outputs.sharedHeaps[0]);
    }
    void TearDown() override {
        outputs.release();
        // The fences hold the devices, so they go before the base tears the devices down.
        copier.releaseFences();
        DevicesTest::TearDown();
    }

    softgpu::Resource* element(int d, int kind) { return outputs.element(d, 0, kind).get(); }
    softgpu::Resource* matte(int d, int m) { return outputs.outputMattes[d * kMattes + m].get(); }
    std::vector<softgpu::Resource*> buffers(int d) {
        // The order here gives the output numbers of the patterns: 0 for beauty, 1 for lighting, 2
        // + m for matte m. writeOutputs and expectRows both count on it.
        std::vector<softgpu::Resource*> all = {element(d, kBeautyOutput), element(d, kLighting)};
        for (int m = 0; m < kMattes; ++m) all.push_back(matte(d, m));
        return all;
    }
    static uint32_t bytesPerPixel(softgpu::Resource* r) {
        return uint32_t(r->dataSize() / (uint64_t(kWidth) * kHeight));
    }

    // Writes every output of parity 0 on both devices with its pattern and leaves it in the
    // common state, as the direct queues hand them over.
    void writeOutputs() {
        for (int d = 0; d < 2; ++d) {
            CommandWrapper& w = *slots[size_t(d)].direct;
            // Keeps the upload buffers alive until the wait at the end, because the recorded
            // copies read them when the list executes.
            std::vector<softgpu::Ref<softgpu::Resource>> uploads;
            int what = 0;
            for (softgpu::Resource* b : buffers(d)) {
                std::vector<uint8_t> bytes(b->dataSize());
                // Byte 3 of matte 0 (number 2) is 101 + 14 + 39 = 154 on device 1 and 14 + 39 = 53
                // on device 0, so a byte tells its device.
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(d, what, i);
                ++what;
                uploads.push_back(upload(d, bytes));
                w.transition(softgpu::Ref<softgpu::Resource>(b), ResourceStates::UnorderedAccess,
                             ResourceStates::CopyDest);
                w.list->copyBufferRegion(b, 0, uploads.back().get(), 0, bytes.size());
                w.transition(softgpu::Ref<softgpu::Resource>(b), ResourceStates::CopyDest,
                             ResourceStates::Common);
            }
            std::vector<uint8_t> texels(size_t(kPitch) * kHeight);
            for (size_t i = 0; i < texels.size(); ++i) texels[i] = pattern(d, kOverlayOutput, i);
            uploads.push_back(upload(d, texels));
            softgpu::Ref<softgpu::Resource> overlay(element(d, kOverlayOutput));
            w.transition(overlay, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
            const softgpu::TextureCopyLocation to =
                softgpu::TextureCopyLocation::subresource(overlay.get(), 0);
            const softgpu::TextureCopyLocation from =
                softgpu::TextureCopyLocation::footprint(uploads.back().get(), footprint());
            w.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
            w.transition(overlay, ResourceStates::CopyDest, ResourceStates::Common);
            // The wait comes before nextAllocator and before uploads goes out of scope, since the
            // device may still use the recorded commands and the buffers until the fence is
            // reached.
            w.waitForFence(w.execute());
            w.nextAllocator();
        }
    }
    softgpu::Ref<softgpu::Resource> upload(int d, const std::vector<uint8_t>& bytes) {
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Upload;
        softgpu::Ref<softgpu::Resource> b =
            createBuffer(*slots[size_t(d)].device, bytes.size(), softgpu::ResourceFlags::None,
                         ResourceStates::GenericRead, heap);
        fillBuffer(b, bytes.data(), bytes.size());
        return b;
    }
    static softgpu::PlacedSubresourceFootprint footprint() {
        return softgpu::PlacedSubresourceFootprint{
            0, {softgpu::Format::R8G8B8A8Unorm, kWidth, kHeight, 1, kPitch}};
    }
    // The bytes of one of device 0's outputs (a texture as its footprint rows).
    std::vector<uint8_t> read0(softgpu::Resource* r, bool texture = false) {
        CommandWrapper& w = *slots[0].copy;
        const uint64_t size = texture ? uint64_t(kPitch) * kHeight : r->dataSize();
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Readback;
        softgpu::Ref<softgpu::Resource> back = createBuffer(
            *slots[0].device, size, softgpu::ResourceFlags::None, ResourceStates::CopyDest, heap);
        if (texture) {
            const softgpu::TextureCopyLocation to =
                softgpu::TextureCopyLocation::footprint(back.get(), footprint());
            const softgpu::TextureCopyLocation from = softgpu::TextureCopyLocation::subresource(r, 0);
            w.list->copyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        } else {
            w.list->copyBufferRegion(back.get(), 0, r, 0, size);
        }
        w.waitForFence(w.execute());
        w.nextAllocator();
        std::vector<uint8_t> bytes(size);
        readBuffer(bytes.data(), back, size);
        return bytes;
    }

    // The job as the core fills it for parity 0, with the mattes of a final copy.
    void fillJob(CopyOutputsJob& job, std::pair<int32_t, int32_t> shares, int32_t height, int32_t mattes) {
        // reserve makes room but leaves deviceCount alone; run uses the smaller of deviceCount and
        // capacity.
        job.reserve(2);
        job.deviceCount = 2;
        job.width = kWidth;
        job.height = height;
        job.outputFlags = kFlags;
        job.mattes = mattes;
        const int32_t rows[2] = {shares.first, shares.second};
        for (int d = 0; d < 2; ++d) {
            CopyOutputsDeviceJob& dev = job.devices[d];
            // Resets the record, so that device 0's elements stay null and no pointer of an
            // earlier fill is left.
            dev = CopyOutputsDeviceJob{};
            dev.rows = rows[d];
            dev.copyCommands = slots[size_t(d)].copy;
            for (int k = 0; k < kOutputKindCount; ++k) {
                if (d == 0)
                    job.mainElements[k] = element(0, k);
                else
                    dev.elements[k] = element(d, k);
                // Shared resources lie in pairs, kind first and device second: kind 3 of device 1
                // is at 3 * 2 + 1 = 7.
                dev.sharedElements[k] = outputs.sharedElements[k * 2 + d].get();
            }
            // All kMattes mattes are filled in whatever the count is, so a test with 0 mattes
            // shows that the count, not a null pointer, stops the copy.
            for (int m = 0; m < kMattes; ++m) {
                if (d == 0) job.mainMattes[m] = matte(0, m);
                dev.mattes[m] = matte(d, m);
                dev.sharedMattes[m] = outputs.sharedMattes[m * 2 + d].get();
            }
        }
    }

    // Whether every row of device 0's outputs holds device 1's bytes exactly in rows.
    void expectRows(const std::vector<std::pair<int, int>>& fromDevice1, int32_t mattes,
                    bool lighting = true) {
        auto inBand = [&](int row) {
            for (auto [a, b] : fromDevice1)
                if (row >= a && row < b) return true;
            return false;
        };
        auto check = [&](const std::vector<uint8_t>& bytes, size_t rowBytes, int what, bool copied) {
            for (size_t i = 0; i < bytes.size(); ++i) {
                const int row = int(i / rowBytes);
                // Footprint rows hold padding after the texels.
                if (i % rowBytes >= size_t(kWidth) * bytesPer(what)) continue;
                // An output that is not copied must keep device 0's own bytes in every row, those
                // of device 1's bands included.
                const bool fromOne = copied && inBand(row);
                // ASSERT leaves the lambda at the first wrong byte, so one bad output gives one
                // message and the next output is still checked.
                ASSERT_EQ(bytes[i], pattern(fromOne ? 1 : 0, what, i)) << "output " << what << " row " << row;
            }
        };
        std::vector<softgpu::Resource*> b = buffers(0);
        // With 16 pixels of 8 bytes a beauty row is 128 bytes, so byte 1024 starts row 8.
        check(read0(b[0]), kWidth * 8, 0, true);
        check(read0(b[1]), kWidth * 12, 1, lighting);
        for (int m = 0; m < kMattes; ++m) check(read0(b[2 + m]), kWidth * 4, 2 + m, m < mattes);
        check(read0(element(0, kOverlayOutput), true), kPitch, kOverlayOutput, true);
    }
    static size_t bytesPer(int what) { return what == 0 ? 8 : what == 1 ? 12 : 4; }

    // Each test has its own copier and not the process's one, so the fences start out empty and
    // fenceValue at 1.
    CopyOutputsThread copier;
};

TEST_F(CopyThreadTest, NameAndStartingValues) {
    EXPECT_STREQ(CopyOutputsThread::name(), "nebx Copy Outputs Thread");
    EXPECT_STREQ(copier.getThreadName(), "nebx Copy Outputs Thread");
    EXPECT_EQ(copier.fenceValue, 1u);
    EXPECT_EQ(copier.lastCopyMicroseconds.load(), 0u);
    EXPECT_EQ(copier.fences.count(), 0);
}

TEST_F(CopyThreadTest, InitCreatesTwoFencesPerDeviceOnce) {
    CopyOutputsJob job;
    fillJob(job, {8, 8}, kHeight, 0);
    copier.init(job);
    ASSERT_EQ(copier.fences.count(), 4);
    // Device 0 sees its own fence twice; device 1's pair is one shared fence on both sides.
    EXPECT_EQ(copier.fences[0].get(), copier.fences[1].get());
    EXPECT_EQ(copier.fences[0]->device(), slots[0].d3d.get());
    EXPECT_EQ(copier.fences[2]->device(), slots[0].d3d.get());
    ASSERT_TRUE(copier.fences[3]);
    EXPECT_TRUE(any(copier.fences[2]->flags() & softgpu::FenceFlags::SharedCrossAdapter));
    // A signal made on the main device's side must show on device 1's side, which proves that both
    // see the same fence.
    copier.fences[2]->signal(5);
    EXPECT_EQ(copier.fences[3]->getCompletedValue(), 5u);
    softgpu::Fence* kept = copier.fences[2].get();
    // init returns at once while the table has fences, so the second call must keep the same
    // object.
    copier.init(job);
    EXPECT_EQ(copier.fences[2].get(), kept);
    EXPECT_EQ(log.count("CopyOutputsThread::init"), 0);
}

struct BandCase {
    const char* name;
    std::pair<int32_t, int32_t> shares;
    int32_t height;
    std::vector<std::pair<int, int>> rowsFromDevice1;
};

class BandWalk : public CopyThreadTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandWalk, GathersDevice1sBandsOnDevice0) {
    const BandCase& c = GetParam();
    writeOutputs();
    CopyOutputsJob job;
    fillJob(job, c.shares, c.height, 0);
    copier.init(job);
    // Without a thread manager the run happens inside start, so the event is already set and wait
    // returns at once.
    copier.start(nullptr, &job);
    copier.wait();
    // The run raises 1 to 2, signals and waits with 2, and raises it to 3 once the waits are
    // queued.
    EXPECT_EQ(copier.fenceValue, 3u);
    expectRows(c.rowsFromDevice1, 0);
}

// Shares repeat in device order until the height is reached. With {4, 4} and 16 rows device 0 has
// rows 0 to 3, device 1 has 4 to 7, device 0 has 8 to 11 and device 1 has 12 to 15, so two
// separate bands go through the shared heap.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandWalk,
    ::testing::Values(BandCase{"EvenShares", {8, 8}, kHeight, {{8, 16}}},
                      // The last band is cut at the last row.
                      BandCase{"CutAtTheLastRow", {8, 8}, 12, {{8, 12}}},
                      // Shares smaller than the image wrap around to device 0 and go on.
                      BandCase{"WrapAround", {4, 4}, kHeight, {{4, 8}, {12, 16}}},
                      BandCase{"UnevenShares", {12, 4}, kHeight, {{12, 16}}},
                      // A device without rows copies nothing and still signals its fence.
                      BandCase{"NoRowsForDevice1", {8, 0}, kHeight, {}},
                      // Rows that add up to nothing end the walk at once.
                      BandCase{"NoRowsAtAll", {0, 0}, kHeight, {}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// run clamps 1000 to kMaxMattes; a matte without resources has a null destination, which copyRows
// skips.
TEST_F(CopyThreadTest, MatteCountIsClampedWhereTheJobIsRead) {
    writeOutputs();
    CopyOutputsJob job;
    // A count from a file with more mattes than the job has room for.
    fillJob(job, {8, 8}, kHeight, 1000);
    copier.init(job);
    copier.start(nullptr, &job);
    copier.wait();
    expectRows({{8, 16}}, kMattes);
}

TEST_F(CopyThreadTest, KindsExcludedByTheJobsFlagsAreNotCopied) {
    writeOutputs();
    CopyOutputsJob job;
    fillJob(job, {8, 8}, kHeight, 0);
    job.outputFlags = 0x1000000;  // no lighting
    copier.init(job);
    copier.start(nullptr, &job);
    copier.wait();
    expectRows({{8, 16}}, 0, false);
}

TEST_F(CopyThreadTest, RunsOnAWorkerThreadAndTimesItself) {
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    writeOutputs();
    CopyOutputsJob job;
    fillJob(job, {8, 8}, kHeight, 0);
    copier.init(job);
    for (int run = 0; run < 3; ++run) {
        // The job may be used again as soon as wait returns, and each wait consumes the auto-reset
        // event for the next run.
        copier.start(threads.get(), &job);
        copier.wait();
    }
    // Two steps per run; the fences reached every run's value.
    EXPECT_EQ(copier.fenceValue, 7u);
    // Starting at 1, the three runs signal 2, 4 and 6 and leave 3, 5 and 7 behind.
    EXPECT_EQ(copier.fences[2]->getCompletedValue(), 6u);
    EXPECT_GT(copier.lastCopyMicroseconds.load(), 0u);
    expectRows({{8, 16}}, 0);
    threads->terminate(0);
}

TEST(CopyOutputsJob, GrowsAndKeepsItsDeviceRecords) {
    CopyOutputsJob job;
    job.reserve(2);
    ASSERT_EQ(job.capacity, 2);
    job.devices[1].rows = 7;
    job.reserve(1);
    EXPECT_EQ(job.capacity, 2);
    // Growing moves to a new array: record 1 is copied over and records 2 to 4 hold their default
    // values.
    job.reserve(5);
    EXPECT_EQ(job.capacity, 5);
    EXPECT_EQ(job.devices[1].rows, 7);
    EXPECT_EQ(job.devices[4].copyCommands, nullptr);
}

}  // namespace
