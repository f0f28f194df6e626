/*
 * Checks how a core with two or more devices brings its outputs together: the job filled for the
 * copy thread, the copies around rendered frames, the exposure sent from device 0 to the others,
 * and the pass times that feed the load balancer. Each test builds a core through the fixture and
 * then reaches its state through internals(core) and the shared copyOutputsThread(). A copy can
 * still be under way when a call returns, and waitForDevices ends it. The last two tests render no
 * frame: they write an exposure or timestamps by hand, so that exact values can be expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/outputs/copy_outputs_thread.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/render_outputs.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/load_balancer.h"
#include "src/scene/scene.h"
#include "src/scene/scene_test_support.h"

using namespace nebx;
using softgpu::ResourceStates;

namespace {

// The copy on a core: its job, the hand-over around every copy and the frame loop.
class CoreCopyTest : public nebx::testing::CoreTest {
protected:
    CoreCopyTest() : nebx::testing::CoreTest(64, 48) {}
    // The ASSERT macros return from this helper alone, so it has to return void. The light cache
    // is set up last, once the scene and at least two devices are known to exist.
    void build(const std::vector<softgpu::AdapterConfig>& adapters) {
        buildCore(adapters);
        ASSERT_TRUE(core && core->scene() && internals(core).loadBalancer());
        ASSERT_GE(core->devices().count(), 2);
        internals(core).setupLightCache();
    }
    RenderFrameResult frame() { return core->renderFrame(0, nullptr, nullptr); }
};

TEST_F(CoreCopyTest, TheCoreOwnsABalancerForItsDevices) {
    build({adapter("GPU 0"), adapter("GPU 1"), adapter("GPU 2")});
    const TsUtils::Table<int32_t>& shares = internals(core).loadBalancer()->shares();
    // A share starts at 8 rows per device whatever their number, so three devices hold 24 rows
    // together and two hold 16.
    ASSERT_EQ(shares.count(), 3);
    for (int32_t s : shares) EXPECT_EQ(s, 8);
}

TEST_F(CoreCopyTest, JobOfTheCurrentParity) {
    build({adapter("GPU 0"), adapter("GPU 1")});
    const RenderOutputs& out = internals(core).outputResources();
    for (int32_t parity : {0, 1}) {
        // The parity selects which of a device's two output sets the job names, so both values are
        // tried on the same buffers.
        internals(core).frameParity() = parity;
        CopyOutputsJob job;
        // Leftovers of an earlier fill are replaced.
        job.mattes = 7;
        job.reserve(1);
        job.devices[0].counter = out.outputElements[0].get();
        internals(core).outputCopy().fillJob(job, internals(core).copyFrame());
        EXPECT_EQ(job.deviceCount, 2);
        EXPECT_GE(job.capacity, 2);
        EXPECT_EQ(job.width, core->renderWidth());
        EXPECT_EQ(job.height, core->renderHeight());
        EXPECT_EQ(job.outputFlags, internals(core).outputFlags());
        EXPECT_EQ(job.mattes, 0);
        EXPECT_EQ(job.mainCounter, nullptr);
        for (int d = 0; d < 2; ++d) {
            const CopyOutputsDeviceJob& dev = job.devices[d];
            EXPECT_EQ(dev.rows, 8);
            EXPECT_EQ(dev.copyCommands, core->devices()[d]->copyWrapper);
            EXPECT_EQ(dev.counter, nullptr);
            EXPECT_EQ(dev.mattes[0], nullptr);
            for (int k = 0; k < kOutputKindCount; ++k) {
                // The shared table keeps the devices of one kind side by side: with two devices,
                // kind 3 of device 1 is at 3 * 2 + 1 = 7.
                EXPECT_EQ(dev.sharedElements[k], out.sharedElements[k * 2 + d].get());
                if (d == 0) {
                    // Device 0 is where the outputs are gathered, so its buffers stand in
                    // mainElements and its own element slots stay null.
                    EXPECT_EQ(dev.elements[k], nullptr);
                    EXPECT_EQ(job.mainElements[k], out.element(0, parity, k).get());
                } else {
                    EXPECT_EQ(dev.elements[k], out.element(1, parity, k).get());
                }
            }
        }
        // Disabled kinds have no buffer, and two nulls compare equal above. This makes sure that
        // at least the beauty output was really there.
        EXPECT_TRUE(job.devices[1].sharedElements[kBeautyOutput]);
    }
}

TEST_F(CoreCopyTest, SeparateGpusCopyEveryFrameAfterTheFirst) {
    build({adapter("GPU 0"), adapter("GPU 1")});
    CopyOutputsThread& copier = copyOutputsThread();
    // The copy thread gets its fences with the first frame, not when the core is built.
    EXPECT_EQ(copier.fences.count(), 0);
    EXPECT_EQ(frame(), kFrameRendered);
    ASSERT_EQ(copier.fences.count(), 4);
    core->waitForDevices();
    EXPECT_FALSE(internals(core).outputCopy().running());
    // Read after the first frame has ended, so the difference below counts the three frames of the
    // loop and nothing before them.
    const uint64_t start = copier.fenceValue;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(frame(), kFrameRendered);
        // The frame's post-processing reads the gathered set: the copy has ended.
        EXPECT_FALSE(internals(core).outputCopy().running());
    }
    // Waiting for the devices takes the outputs back.
    core->waitForDevices();
    EXPECT_FALSE(internals(core).outputCopy().running());
    // Two steps per copy.
    EXPECT_EQ(copier.fenceValue, start + 6);
    // Every device measured a (software) pass time; the balancer kept its rows.
    EXPECT_EQ(core->scene()->perDeviceValues().count(), 2);
    // Four frames are rendered in all, one fewer than the five that fill the balancer's rings in
    // the pass-time test below.
    EXPECT_EQ(internals(core).loadBalancer()->share(0), 8);
    EXPECT_EQ(log.count("CopyOutputsThread::init"), 0);
    EXPECT_EQ(log.count("nebx::readBuffer"), 0);
}

TEST_F(CoreCopyTest, OutputsRebuiltWhileACopyRunsAreNotTouched) {
    build({adapter("GPU 0"), adapter("GPU 1")});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), kFrameRendered);
    // Started outside the frame loop, so that a copy is surely pending when the size changes.
    // setRenderSize waits for the devices before it replaces the buffers that this copy uses.
    internals(core).startOutputCopy();
    EXPECT_TRUE(internals(core).outputCopy().running());
    // New buffers (and with several devices a frame) while the outputs are handed over.
    ASSERT_TRUE(core->setRenderSize(32, 24));
    EXPECT_EQ(frame(), kFrameRendered);
    core->waitForDevices();
    EXPECT_FALSE(internals(core).outputCopy().running());
}

TEST_F(CoreCopyTest, LinkedNodesCopyWithAutoExposure) {
    build({adapter("Linked GPU", 2)});
    // Nodes of one adapter need no shared heap. Both an empty table and a table whose first entry
    // is null are accepted.
    EXPECT_FALSE(internals(core).outputResources().sharedHeaps.count() > 0 &&
                 internals(core).outputResources().sharedHeaps[0]);
    core->postProcessOptions()->auto_exposure->setValue(Variant(true));
    EXPECT_EQ(frame(), kFrameRendered);
    // Counted from after the first frame, so the three frames that follow have to add exactly
    // three broadcasts.
    const uint64_t before = internals(core).outputCopy().exposureBroadcasts();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), kFrameRendered);
    core->waitForDevices();
    // Every copy is preceded by a broadcast of device 0's exposure.
    EXPECT_EQ(internals(core).outputCopy().exposureBroadcasts(), before + 3);
    EXPECT_EQ(copyOutputsThread().fences.count(), 4);
}

TEST_F(CoreCopyTest, AutoExposureReachesTheOtherDevices) {
    build({adapter("GPU 0"), adapter("GPU 1")});
    RenderOutputs& out = internals(core).outputResources();
    Device& main = *core->devices()[0];
    // Device 0's value, written as its passes would.
    const float value = 0.625f;
    // The value goes through an upload buffer, because the exposure buffer itself is filled by a
    // GPU copy.
    softgpu::HeapProperties upload;
    upload.type = softgpu::HeapType::Upload;
    softgpu::Ref<softgpu::Resource> source =
        createBuffer(main, 4, softgpu::ResourceFlags::None, ResourceStates::GenericRead, upload);
    fillBuffer(source, &value, 4);
    main.directWrapper->transition(out.outputAutoExposure[0], ResourceStates::UnorderedAccess,
                                   ResourceStates::CopyDest);
    main.directWrapper->list->copyBufferRegion(out.outputAutoExposure[0].get(), 0, source.get(), 0, 4);
    // The buffer goes back to the state it had before the copy, the one in which the broadcast
    // expects to find it after a frame's passes.
    main.directWrapper->transition(out.outputAutoExposure[0], ResourceStates::CopyDest,
                                   ResourceStates::UnorderedAccess);
    // Without this wait the broadcast could read the buffer before the value has arrived.
    main.directWrapper->waitForFence(main.directWrapper->execute());
    internals(core).outputCopy().broadcastExposure();
    core->waitForDevices();
    // Device 1 reads it from its own view of the shared buffer.
    Device& other = *core->devices()[1];
    softgpu::HeapProperties readback;
    readback.type = softgpu::HeapType::Readback;
    softgpu::Ref<softgpu::Resource> back =
        createBuffer(other, 4, softgpu::ResourceFlags::None, ResourceStates::CopyDest, readback);
    other.copyWrapper->list->copyBufferRegion(back.get(), 0, out.outputAutoExposure[1].get(), 0, 4);
    other.copyWrapper->waitForFence(other.copyWrapper->execute());
    other.copyWrapper->nextAllocator();
    // Starts at a value other than the one sent, so a copy that never arrived shows. 0.625 is
    // exact in binary and its four bytes are only copied, hence the comparison without tolerance.
    float seen = 0;
    readBuffer(&seen, back, 4);
    EXPECT_EQ(seen, value);
    EXPECT_EQ(internals(core).outputCopy().exposureBroadcasts(), 1u);
}

// Timestamps as a frame's dispatch would leave them: ticks of the parity's pass.
void writeStamps(SceneDeviceData& data, int32_t parity, uint64_t ticks) {
    // Each parity has a start and an end stamp, at 2 * parity and 2 * parity + 1. With parity 1
    // and 1000 ticks the array becomes 5, 5, 7, 1007: the other parity's pass lasts 0 ticks, so
    // reading the wrong pair gives a time of zero.
    uint64_t stamps[4] = {5, 5, 7, 7};
    stamps[2 * parity + 1] += ticks;
    void* mapped = nullptr;
    ASSERT_EQ(data.gpu.timestampReadback->map(0, nullptr, &mapped), softgpu::kOk);
    std::memcpy(mapped, stamps, sizeof stamps);
    data.gpu.timestampReadback->unmap(0, nullptr);
}

TEST_F(CoreCopyTest, PassTimesFromTheTimestampsOfTheFramesParity) {
    build({adapter("GPU 0"), adapter("GPU 1")});
    Scene& scene = *core->scene();
    ASSERT_EQ(scene.deviceData().count(), 2);
    for (SceneDeviceData& d : scene.deviceData())
        ASSERT_TRUE(d.gpu.timestampReadback && d.timerFrequency > 0);
    // Zero samples means that accumulation has not started, the state in which the balancer may
    // hand out new shares.
    internals(core).sampleCount() = 0;
    // Has to match the parity given to writeStamps, as the other pair of stamps holds no time.
    internals(scene).frameParity() = 1;
    for (int frame = 0; frame < LoadBalancer::kRingSize; ++frame) {
        // 1 ms on device 0 and 2 ms on device 1.
        for (int d = 0; d < 2; ++d)
            writeStamps(scene.deviceData()[d], 1, scene.deviceData()[d].timerFrequency * (d + 1) / 1000);
        internals(core).collectPassTimes();
        EXPECT_EQ(scene.perDeviceValues()[0], 1000);
        EXPECT_EQ(scene.perDeviceValues()[1], 2000);
    }
    // The fifth frame filled the rings while accumulation had not started: new shares.
    EXPECT_EQ(internals(core).loadBalancer()->share(0), 11);
    // Sixteen rows split inversely to 1000 and 2000 microseconds come to 10.67 and 5.33, rounded
    // to 11 and 5. The sum stays 16.
    EXPECT_EQ(internals(core).loadBalancer()->share(1), 5);
    EXPECT_EQ(internals(core).loadBalancer()->sampleFrames, 0);

    // Without a read-back buffer a device keeps its last time.
    scene.deviceData()[1].gpu.timestampReadback = nullptr;
    writeStamps(scene.deviceData()[0], 1, scene.deviceData()[0].timerFrequency * 3 / 1000);
    internals(core).sampleCount() = 4;  // accumulating: the shares stay
    internals(core).collectPassTimes();
    EXPECT_EQ(scene.perDeviceValues()[0], 3000);
    EXPECT_EQ(scene.perDeviceValues()[1], 2000);
    // The time device 1 kept is entered in the ring like a fresh one, in the first slot, since the
    // count of frames began again with the new shares.
    EXPECT_EQ(internals(core).loadBalancer()->entries[1].times[0], 2000u);
    EXPECT_EQ(internals(core).loadBalancer()->sampleFrames, 1);
}

}  // namespace
