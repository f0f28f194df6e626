/*
 * Runs OutputCopy on two devices, without a thread manager, and compares the result with the
 * fixture's outputs and the copy thread's fences. One helper describes the frame for the job test,
 * which reads pointers and sizes out of a CopyOutputsJob, and for the start, finish and gather
 * test, which runs copies. OutputCopy keeps references to the fixture's devices and outputs, so it
 * is built after them and goes before them.
 */
#include "src/outputs/output_copy.h"

#include <gtest/gtest.h>

#include "src/outputs/copy_outputs_thread.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/render_outputs.h"
#include "src/outputs/two_device_outputs_test.h"

using namespace nebx;

namespace {

using nebx::testing::kOutputsFlags;
using nebx::testing::kOutputsHeight;
using nebx::testing::kOutputsMattes;
using nebx::testing::kOutputsWidth;

class OutputCopyTest : public nebx::testing::TwoDeviceOutputsTest {
protected:
    void SetUp() override {
        TwoDeviceOutputsTest::SetUp();
        copy = std::make_unique<OutputCopy>(devices, outputs, nullptr);
    }
    void TearDown() override {
        // A copy may still be running when a test ends early. finish() waits for it and takes the
        // outputs back, and only then may the job, the fences and the outputs go.
        copy->finish();
        copy->release();
        copy.reset();
        outputs.release();
        DevicesTest::TearDown();
    }
    OutputCopyFrame frame(int32_t parity, bool counters) {
        OutputCopyFrame f;
        f.width = kOutputsWidth;
        f.height = kOutputsHeight;
        f.outputFlags = kOutputsFlags;
        f.parity = parity;
        // Unequal bands, 7 rows for device 0 and 3 for device 1, make a swap of the devices show
        // in the job.
        f.rows.add(7);
        f.rows.add(3);
        f.hasMatteCounters = counters;
        if (counters) {
            // Any buffer of the device stands in for its sample counts.
            f.matteCounters.add(outputs.outputMattes[0].get());
            // outputMattes lists device 0's mattes first, so index kOutputsMattes is device 1's
            // first one.
            f.matteCounters.add(outputs.outputMattes[kOutputsMattes].get());
        }
        return f;
    }

    std::unique_ptr<OutputCopy> copy;
};

TEST_F(OutputCopyTest, TheJobNamesTheOutputsOfTheFramesParity) {
    struct Case {
        int32_t parity;
        bool counters;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}, Case{1, true}}) {
        const OutputCopyFrame f = frame(c.parity, c.counters);
        CopyOutputsJob job;
        copy->fillJob(job, f);
        EXPECT_EQ(job.deviceCount, 2);
        EXPECT_EQ(job.width, kOutputsWidth);
        EXPECT_EQ(job.height, kOutputsHeight);
        EXPECT_EQ(job.outputFlags, kOutputsFlags);
        EXPECT_EQ(job.mattes, 0);
        EXPECT_EQ(job.devices[0].rows, 7);
        EXPECT_EQ(job.devices[1].rows, 3);
        for (int k = 0; k < kOutputKindCount; ++k) {
            EXPECT_EQ(job.mainElements[k], outputs.element(0, c.parity, k).get()) << k;
            EXPECT_EQ(job.devices[1].elements[k], outputs.element(1, c.parity, k).get()) << k;
            // Device 0's outputs stand in mainElements, so its own per-device entries stay null.
            EXPECT_EQ(job.devices[0].elements[k], nullptr);
        }
        // The final gather adds the mattes and, with a scene, the sample counts.
        copy->fillJobMattes(job, f);
        EXPECT_EQ(job.mattes, kOutputsMattes);
        for (int m = 0; m < kOutputsMattes; ++m) {
            EXPECT_EQ(job.mainMattes[m], outputs.outputMattes[m].get());
            EXPECT_EQ(job.devices[1].mattes[m], outputs.outputMattes[kOutputsMattes + m].get());
        }
        // matteCounters is empty in the cases without counters, so it must not be indexed there.
        EXPECT_EQ(job.mainCounter, c.counters ? f.matteCounters[0] : nullptr);
        EXPECT_EQ(job.devices[1].counter, c.counters ? f.matteCounters[1] : nullptr);
    }
}

TEST_F(OutputCopyTest, TheFirstStartOnlyMakesTheFencesThenCopiesRunUntilFinished) {
    CopyOutputsThread& copier = copyOutputsThread();
    ASSERT_EQ(copier.fences.count(), 0);
    // Without fences there is nothing to gather.
    copy->gather(frame(0, false));
    EXPECT_EQ(copier.fences.count(), 0);

    copy->start(frame(0, false), false);
    EXPECT_EQ(copier.fences.count(), 4);
    EXPECT_FALSE(copy->running());
    // Read after the start that made the fences, so the differences below count copies alone: 2
    // for this start, then 2 more for gather, which makes before + 4.
    const uint64_t before = copier.fenceValue;
    copy->start(frame(1, false), false);
    EXPECT_TRUE(copy->running());
    copy->finish();
    EXPECT_FALSE(copy->running());
    // Two steps per copy.
    EXPECT_EQ(copier.fenceValue, before + 2);
    copy->gather(frame(1, false));
    EXPECT_FALSE(copy->running());
    EXPECT_EQ(copier.fenceValue, before + 4);
    EXPECT_EQ(log.count("CopyOutputsThread::init"), 0);
}

TEST_F(OutputCopyTest, ExposureFencesPairEverySecondaryDeviceWithDevice0) {
    EXPECT_EQ(copy->exposureFences().count(), 0);
    copy->createExposureFences();
    // The one secondary device, j = 0, gives entries 2j = 0 and 2j + 1 = 1. The count is asserted
    // because the next lines index both.
    ASSERT_EQ(copy->exposureFences().count(), 2);
    EXPECT_TRUE(copy->exposureFences()[0]);
    EXPECT_TRUE(copy->exposureFences()[1]);
    copy->broadcastExposure();
    EXPECT_EQ(copy->exposureBroadcasts(), 1u);
}

}  // namespace
