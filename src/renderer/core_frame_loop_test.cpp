/*
 * Drives a renderer core through its frame loop, one call at a time, and compares the result code,
 * sample count, frame counter, parity, recorded dispatches and uploaded buffers with worked-out
 * values. A test first builds a core for one or two devices, since the scene helpers dereference
 * it, then makes the scene ready or takes its heaps away, and then calls frame(). The references
 * handed out by internals() reach the core's own state, so a test can plant a value there and see
 * whether the next frame or update keeps, replaces or reacts to it. Several tests run a table of
 * steps on one core, where earlier rows leave state behind for later ones.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/frame_update.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
#include "src/scene/scene_test_support.h"

using namespace nebx;

namespace {

// googletest makes a new fixture object for each test, which is why each test calls buildCore
// itself before anything else.
class FrameLoopTest : public nebx::testing::CoreTest {
protected:
    // Expectations further down are worked out from 64 by 48: 8 by 6 groups of 8 pixels, and the
    // pxWidth and pxHeight in the uploaded record.
    FrameLoopTest() : nebx::testing::CoreTest(64, 48) {}
    // Hides the base version to add the scene check, because the helpers below use core->scene()
    // without testing it. ASSERT_TRUE needs a function returning void, and on failure it returns
    // from this helper alone.
    void buildCore(int adapters) {
        CoreTest::buildCore(adapters);
        ASSERT_TRUE(core && core->scene());
    }
    // Without the scene's descriptor heaps, as before any load has finished.
    void dropSceneData() {
        // Iterates by reference so that the scene's own entries lose their heaps, for all devices;
        // a copy would leave the scene ready.
        for (auto& d : core->scene()->deviceData()) d.descriptorHeap = nullptr;
    }
    // The scene's per-frame buffers and descriptor heaps, as a finished load leaves them.
    void makeSceneReady() {
        // Also brings the heap back after dropSceneData, which lets one test see both states on
        // the same core.
        internals(core).setupLightCache();
        ASSERT_TRUE(core->scene()->deviceData().count() > 0 && core->scene()->deviceData()[0].descriptorHeap);
    }
    // A positive limit is the sample count at which frames stop adding samples; zero or a negative
    // value means no limit.
    RenderFrameResult frame(int32_t limit) { return core->renderFrame(limit, nullptr, nullptr); }
};

// A frame refused for missing scene data must leave no trace: both counters are still 0
// afterwards, so the first rendered frame brings each of them to 1.
TEST_F(FrameLoopTest, SceneDataNotReadyUntilTheSceneHasItsHeap) {
    buildCore(1);
    dropSceneData();
    EXPECT_EQ(frame(0), kSceneNotReady);
    EXPECT_EQ(core->sampleCount(), 0);
    EXPECT_EQ(core->scene()->frameCounter(), 0);
    makeSceneReady();
    // Online the light cache is always built: its groups follow the scene's factor.
    const float factor = core->scene()->resources().lightCacheFactor;
    EXPECT_GT(factor, 0.0f);
    EXPECT_EQ(internals(core).dispatchSizes()[0], lightCacheDispatchSizes(factor, 64, 48).lightCacheGroups);
    EXPECT_GT(internals(core).dispatchSizes()[1], 0);
    // Integer division rounded up, so a partly covered group still counts: (64 + 7) / 8 = 71 / 8 =
    // 8 across, and (48 + 7) / 8 = 55 / 8 = 6 down.
    EXPECT_EQ(internals(core).dispatchSizes()[1], (64 + 7) / 8);
    EXPECT_EQ(internals(core).dispatchSizes()[2], (48 + 7) / 8);
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(core->sampleCount(), 1);
    EXPECT_EQ(core->scene()->frameCounter(), 1);
}

// The per-frame data the kernels read: each frame uploads the scene's record with the
// current camera; online the current camera becomes the previous one for the next frame.
TEST_F(FrameLoopTest, EachFrameUploadsTheCurrentCameraForTheKernels) {
    buildCore(1);
    makeSceneReady();
    // A reference to the scene's live camera, so the edits here and before the second frame are
    // what the next frame picks up.
    CameraState& camera = *core->scene()->activeCameraState();
    // Row 3 holds the camera's offset; its first two values, 4 and -3, come back below as
    // c2w_offs[0] and c2w_offs[1].
    camera.frame[3][0] = 4, camera.frame[3][1] = -3, camera.frame[3][2] = 2;
    camera.changed = 1;
    ASSERT_EQ(frame(0), kFrameRendered);
    Device& device = *core->devices()[0];
    // Fetches the record as the device holds it, not the scene's copy in main memory: the block is
    // copied to a readback buffer on the device's own queue and read from there. It can be called
    // after each frame because it puts the block back into the state it found it in.
    auto gpuRecord = [&] {
        // The frame's own commands must have finished before the direct list is used for the copy.
        device.directWrapper->waitIdle();
        const softgpu::Ref<softgpu::Resource>& buffer =
            core->scene()->deviceData()[0].gpu.blocks[kPerFrameDataBlock].gpu;
        // Created in the CopyDest state, so the copy needs no transition for the readback side,
        // only for the source.
        softgpu::Ref<softgpu::Resource> readback =
            createBuffer(device, 768, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                         heapOf(device, softgpu::HeapType::Readback));
        // On the direct list, which leaves the buffer in the state the frames expect.
        CommandWrapper& commands = *device.directWrapper;
        commands.transition(buffer, softgpu::ResourceStates::GenericRead,
                            softgpu::ResourceStates::CopySource);
        commands.list->copyResource(readback.get(), buffer.get());
        commands.transition(buffer, softgpu::ResourceStates::CopySource,
                            softgpu::ResourceStates::GenericRead);
        // Recording the copy moves no data yet. Reading before the fence is reached could return
        // the buffer's earlier contents.
        commands.waitForFence(commands.execute());
        HLSLPerFrameData record;
        readBuffer(&record, readback, sizeof record);
        return record;
    };
    HLSLPerFrameData record = gpuRecord();
    EXPECT_EQ(record.frameCounter, core->scene()->frameCounter());
    EXPECT_FLOAT_EQ(record.unitLength, core->rendererOptions()->metersScale);
    EXPECT_FLOAT_EQ(record.cam.c2w_offs[0], 4);
    EXPECT_FLOAT_EQ(record.cam.c2w_offs[1], -3);
    EXPECT_EQ(record.cam.pxWidth, 64);
    EXPECT_EQ(record.cam.pxHeight, 48);
    // On the first frame both camera blocks hold the same offset, 4. They part on the second
    // frame, which has 6 as current and 4 as previous.
    EXPECT_FLOAT_EQ(record.camPrevFrame.c2w_offs[0], 4);
    // A moved camera: the shaders see it now, and the previous block holds the last frame's.
    camera.frame[3][0] = 6;
    camera.changed = 1;
    frame(0);
    record = gpuRecord();
    EXPECT_FLOAT_EQ(record.cam.c2w_offs[0], 6);
    EXPECT_FLOAT_EQ(record.camPrevFrame.c2w_offs[0], 4);
    // The scene's copy already carries this frame's vectors for the next one.
    EXPECT_EQ(std::memcmp(core->scene()->perFrameData() + 304, core->scene()->perFrameData() + 48, 128), 0);
}

TEST_F(FrameLoopTest, BrokenSceneIsFreedAndReportsMissingOutputs) {
    buildCore(1);
    makeSceneReady();
    // State 1 makes the next frame free the scene, log the message and move on to state 2. In
    // state 2 a frame still reports missing outputs but frees nothing, so the message count stays
    // at 1.
    internals(*core->scene()).brokenState() = 1;
    EXPECT_EQ(frame(0), kOutputsMissing);
    EXPECT_EQ(log.count("Freeing memory of broken scene..."), 1);
    EXPECT_EQ(core->scene()->brokenState(), 2);
    // A freed scene stays unusable and is not freed twice.
    EXPECT_EQ(frame(0), kOutputsMissing);
    EXPECT_EQ(log.count("Freeing memory of broken scene..."), 1);
}

// One frame of a core in each situation the frame loop tells apart.
struct Situation {
    // Serves both as the printed form of the parameter and, with other characters replaced, as
    // part of the test's name, so it must stay unique after that replacement.
    const char* name;
    int devices;
    // When false, the heaps are actively removed, because building the core or loading the sample
    // already sets the scene up.
    bool setUpScene;
    bool loadSample;
    bool dropBeautyOutput;
    bool breakScene;
    // Expected from a single frame(0), called once all the flags above have been applied.
    RenderFrameResult result;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Situation. Without it a failure would print the struct's raw bytes.
void PrintTo(const Situation& s, std::ostream* out) { *out << s.name; }

// Joins the fixture's helpers with GetParam(), so TEST_P can use both.
class FrameSituations : public FrameLoopTest, public ::testing::WithParamInterface<Situation> {};

// Outputs are dropped and the scene is broken after loading and set-up, so those steps cannot undo
// the condition under test. The table also fixes which condition wins: with outputs missing and
// scene data absent at once, the result is kOutputsMissing, not kSceneNotReady.
TEST_P(FrameSituations, ResultOfTheFrame) {
    const Situation& s = GetParam();
    buildCore(s.devices);
    if (s.loadSample) {
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene("../../samples/cube.tsscene", -1, options, nullptr));
    }
    // Finishing a load (the core's empty scene included) sets the scene up.
    if (s.setUpScene)
        makeSceneReady();
    else
        dropSceneData();
    if (s.dropBeautyOutput) {
        // Guards the index used next: element 4 exists only if the count is above 4.
        ASSERT_GT(internals(core).outputResources().outputElements.count(), 4);
        internals(core).outputResources().outputElements[4] = nullptr;
    }
    if (s.breakScene) internals(*core->scene()).brokenState() = 1;
    // Taken after loading and set-up, so the difference covers just the one frame below.
    const int32_t samplesBefore = core->sampleCount();
    EXPECT_EQ(frame(0), s.result);
    // Only a rendered frame adds samples (two devices render a second frame when the first
    // one reconfigures the outputs).
    if (s.result == kFrameRendered)
        EXPECT_GE(core->sampleCount() - samplesBefore, 1);
    else
        EXPECT_EQ(core->sampleCount(), samplesBefore);
    // The message is counted per scene, not per device: the broken scene on two devices still logs
    // it once.
    EXPECT_EQ(log.count("Freeing memory of broken scene..."), s.breakScene ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    FrameLoop, FrameSituations,
    ::testing::Values(
        Situation{"empty scene without its data", 1, false, false, false, false, kSceneNotReady},
        Situation{"empty scene set up", 1, true, false, false, false, kFrameRendered},
        Situation{"sample scene without its data", 1, false, true, false, false, kSceneNotReady},
        Situation{"sample scene set up", 1, true, true, false, false, kFrameRendered},
        Situation{"sample scene on two devices", 2, true, true, false, false, kFrameRendered},
        Situation{"beauty output missing", 1, true, false, true, false, kOutputsMissing},
        Situation{"missing outputs before the data", 1, false, false, true, false, kOutputsMissing},
        Situation{"broken scene", 1, true, true, false, true, kOutputsMissing},
        Situation{"broken scene on two devices", 2, true, false, false, true, kOutputsMissing}),
    [](const ::testing::TestParamInfo<Situation>& info) {
        // googletest accepts only letters, digits and underscores here, so "empty scene set up"
        // becomes "empty_scene_set_up". The cast matters because isalnum is undefined for negative
        // char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The frame results of a run of calls at one sample limit, one device.
TEST_F(FrameLoopTest, SampleLimitResultsInOrder) {
    // One call of frame(limit). The samples field is the total expected after the call, not the
    // number added by it.
    struct Step {
        const char* what;
        int32_t limit;
        bool changePostOption;
        RenderFrameResult result;
        int32_t samples;
    };
    // The rows share one core and build on each other, so they cannot be reordered or removed
    // singly. After the first sample at limit 1, two calls re-process before the result turns
    // stable; after the post-process change it takes three. Raising the limit to 3 then continues
    // from the one sample already there and gives 2.
    const Step steps[] = {
        {"first sample", 1, false, kFrameRendered, 1},
        {"limit reached: re-processed", 1, false, kFrameReprocessed, 1},
        {"re-processed, counter 2 = ring size", 1, false, kFrameReprocessed, 1},
        {"counter above the ring size: stable", 1, false, kSampleLimitStable, 1},
        {"stays stable", 1, false, kSampleLimitStable, 1},
        {"post-process change restarts the re-processing", 1, true, kFrameReprocessed, 1},
        {"counter 1", 1, false, kFrameReprocessed, 1},
        {"counter 2", 1, false, kFrameReprocessed, 1},
        {"stable again", 1, false, kSampleLimitStable, 1},
        {"a higher limit renders on", 3, false, kFrameRendered, 2},
        {"no limit renders on", 0, false, kFrameRendered, 3},
        {"negative limit is no limit", -5, false, kFrameRendered, 4},
    };
    buildCore(1);
    makeSceneReady();
    // The number of re-processed rows above holds for a ring of 2. Another size would shift the
    // point where the result turns stable, so the test stops here instead of failing row by row.
    ASSERT_EQ(internals(core).hub()->devices[0]->directWrapper->ringSize, 2u);
    // Starts from the option's current value, so the flip in the loop is a real change whatever
    // the default is.
    bool bloom = core->postProcessOptions()->bloom_on->getBool();
    for (const Step& s : steps) {
        if (s.changePostOption) {
            bloom = !bloom;
            core->postProcessOptions()->bloom_on->setValue(Variant(bloom));
        }
        // Read anew for each step, since rendered steps move the counter and the others must leave
        // it alone.
        const int32_t countBefore = core->scene()->frameCounter();
        EXPECT_EQ(frame(s.limit), s.result) << s.what;
        EXPECT_EQ(core->sampleCount(), s.samples) << s.what;
        // Frames at the limit add no sample and keep the scene's frame counter.
        if (s.result != kFrameRendered)
            EXPECT_EQ(core->scene()->frameCounter(), countBefore) << s.what;
        else
            EXPECT_EQ(core->scene()->frameCounter(), countBefore + 1) << s.what;
    }
}

// Two devices share the work of one frame: a single call must raise the frame counter and the
// sample count by one, not by one per device.
TEST_F(FrameLoopTest, ANewCoreOnTwoDevicesRendersOneFirstFrame) {
    buildCore(2);
    // Resetting the options to their defaults asks for no new outputs.
    EXPECT_FALSE(internals(core).outputsNeedReconfigure());
    makeSceneReady();
    const int32_t before = core->scene()->frameCounter();
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(core->scene()->frameCounter(), before + 1);
    EXPECT_EQ(core->sampleCount(), 1);
}

// Adaptive sampling on several devices: an image that needs no more samples stops at the
// minimum, its marks read from the devices that finished first.
TEST_F(FrameLoopTest, AnImageWithoutNoiseConvergesAtTheMinimumOnTwoDevices) {
    buildCore(2);
    makeSceneReady();
    core->rendererOptions()->noise_threshold->setValue(Variant(0.01f));
    RenderFrameResult result = kFrameRendered;
    // With limit 0 no sample limit can end the loop, so kSampleLimitStable can only come from
    // convergence. The cap of 64 calls turns an image that never converges into a failed
    // expectation instead of an endless loop; the expected stop is at 16 samples.
    for (int i = 0; i < 64 && result != kSampleLimitStable; ++i) result = frame(0);
    EXPECT_EQ(result, kSampleLimitStable);
    EXPECT_TRUE(core->imageConverged());
    EXPECT_EQ(core->sampleCount(), 16);
    // Settling an image that has already converged reports true and adds no samples.
    EXPECT_TRUE(core->settleConvergence());
    EXPECT_EQ(core->sampleCount(), 16);
}

TEST_F(FrameLoopTest, FrameParityAlternatesExceptWhenReprocessingOnOneDevice) {
    buildCore(1);
    makeSceneReady();
    EXPECT_EQ(internals(core).frameParity(), 0);
    // Rendering flips the parity once, from 0 to 1, and the scene's own parity follows the core's.
    EXPECT_EQ(frame(1), kFrameRendered);
    EXPECT_EQ(internals(core).frameParity(), 1);
    EXPECT_EQ(core->scene()->frameParity(), 1);
    // One device flips before the limit dispatch and again after: the parity holds.
    EXPECT_EQ(frame(1), kFrameReprocessed);
    EXPECT_EQ(internals(core).frameParity(), 1);
    // The record covers the latest frame only: two frames have run, yet the count is 1. The normal
    // dispatch is replaced, not joined, by the sample-limit one.
    EXPECT_EQ(internals(core).recordedDispatchCount(), 1);
    EXPECT_EQ(internals(core).recordedDispatchKinds()[0], kDispatchSampleLimit);
}

// In the debug modes a frame still returns kFrameRendered but adds no sample, so the result code
// alone does not show that the image has advanced.
TEST_F(FrameLoopTest, DispatchKindsFollowTheDebugMode) {
    struct Case {
        int32_t debugMode;
        bool drawSamples;
        std::vector<int32_t> kinds;
        int32_t samplesAdded;
    };
    // The last two rows differ only in drawSamples: switching it off in mode 2 drops the second
    // dispatch and keeps the first.
    const Case cases[] = {
        {0, true, {kDispatchNormal}, 1},
        {1, true, {kDispatchDebugPaths, kDispatchDebugPathSamples}, 0},
        {2, true, {kDispatchDebugEnv, kDispatchDebugEnvSamples}, 0},
        {2, false, {kDispatchDebugEnv}, 0},
    };
    buildCore(1);
    makeSceneReady();
    for (const Case& c : cases) {
        core->rendererOptions()->debug_mode->setValue(Variant(c.debugMode));
        core->rendererOptions()->debug_env_draw_samples->setValue(Variant(c.drawSamples));
        // The cases run on one core, so samples are compared as a difference: the first case adds
        // 1, and the later ones leave the total where it was.
        const int32_t before = core->sampleCount();
        EXPECT_EQ(frame(0), kFrameRendered) << c.debugMode;
        // Stops on a wrong count, so the loop below does not read kinds that this frame did not
        // record.
        ASSERT_EQ(internals(core).recordedDispatchCount(), static_cast<int32_t>(c.kinds.size()))
            << c.debugMode;
        for (size_t k = 0; k < c.kinds.size(); ++k)
            EXPECT_EQ(internals(core).recordedDispatchKinds()[k], c.kinds[k]);
        EXPECT_EQ(core->sampleCount() - before, c.samplesAdded) << c.debugMode;
    }
}

TEST_F(FrameLoopTest, ExposureBlockUploadedOnlyWhenItsBytesChange) {
    buildCore(1);
    makeSceneReady();
    // The CPU side of the block, which the test can read and overwrite without recording any
    // commands.
    const softgpu::Ref<softgpu::Resource>& upload =
        core->scene()->deviceData()[0].gpu.blocks[kImageOptionsBlock].cpu;
    ASSERT_TRUE(upload);
    ExposureBlock onDevice{};
    // Sample 0 always uploads.
    EXPECT_EQ(frame(0), kFrameRendered);
    readBuffer(&onDevice, upload, sizeof onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &internals(core).exposure(), sizeof onDevice), 0);
    EXPECT_EQ(std::memcmp(&internals(core).uploadedExposure(), &internals(core).exposure(), sizeof onDevice),
              0);

    // Unchanged bytes: the upload buffer is left alone.
    ExposureBlock marker{};
    // The marker goes into the upload buffer alone; the core's record of what it last uploaded
    // stays as it was. The next frame therefore sees no change and skips the write, and 123
    // survives. An unconditional upload would overwrite it.
    marker.exposure = 123.0f;
    fillBuffer(upload, &marker, sizeof marker);
    EXPECT_EQ(frame(0), kFrameRendered);
    readBuffer(&onDevice, upload, sizeof onDevice);
    EXPECT_EQ(onDevice.exposure, 123.0f);

    // A post-process exposure change rewrites the block and uploads it.
    core->postProcessOptions()->exposure->setValue(Variant(1.5f));
    // Now the block differs from the last uploaded one, so the frame writes it whole and the
    // marker is replaced by 1.5.
    EXPECT_EQ(frame(0), kFrameRendered);
    readBuffer(&onDevice, upload, sizeof onDevice);
    EXPECT_EQ(onDevice.exposure, 1.5f);
    EXPECT_EQ(std::memcmp(&onDevice, &internals(core).exposure(), sizeof onDevice), 0);
}

TEST_F(FrameLoopTest, WhiteBalanceOfTheActiveCamera) {
    struct Case {
        float balance[3];
        bool redZero;
        bool neutral;  // all three equal
    };
    // A zero in one channel gives that channel a multiplier of 0 and leaves the other two equal
    // and positive. All zeros count as neutral, just like all ones, and give three equal positive
    // multipliers.
    const Case cases[] = {
        {{0, 1, 1}, true, false},
        {{1, 1, 1}, false, true},
        {{0, 0, 0}, false, true},  // nothing to balance: plain exposure, no NaN
    };
    buildCore(1);
    makeSceneReady();
    CameraState* camera = core->scene()->activeCameraState();
    ASSERT_TRUE(camera);
    // The balance enters the multipliers in this mode; mode 0, tried at the end, yields 1 for each
    // channel even though the camera still holds the last case's zeros.
    camera->exposureMode = 1;
    for (const Case& c : cases) {
        std::memcpy(camera->whiteBalance, c.balance, sizeof c.balance);
        EXPECT_EQ(frame(0), kFrameRendered);
        const float* m = internals(core).exposure().exposureMultiplier;
        // Checked on its own because infinity in all three channels would pass the comparisons
        // below.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(m[i])) << i;
        if (c.redZero) {
            EXPECT_EQ(m[0], 0.0f);
            EXPECT_GT(m[1], 0.0f);
            EXPECT_FLOAT_EQ(m[1], m[2]);
        }
        if (c.neutral) {
            EXPECT_GT(m[0], 0.0f);
            EXPECT_FLOAT_EQ(m[0], m[1]);
            EXPECT_FLOAT_EQ(m[1], m[2]);
        }
    }
    // Exposure kind 0 keeps 1, 1, 1.
    camera->exposureMode = 0;
    EXPECT_EQ(frame(0), kFrameRendered);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(internals(core).exposure().exposureMultiplier[i], 1.0f);
}

TEST_F(FrameLoopTest, MultiDeviceSwitchesOffPathSpaceFilteringOnce) {
    buildCore(2);
    makeSceneReady();
    const std::string warning =
        "Disabled path space filtering because it produces artifacts in multi-GPU setups.";
    // The first frame reconfigures the outputs for the RTXDI switch, which applies the
    // options once more; the warning is counted from a settled frame on.
    EXPECT_EQ(frame(0), kFrameRendered);
    // Later counts are relative to this one, since the frames up to here may have logged the
    // warning already.
    const int before = log.count(warning);
    const int32_t samples = core->sampleCount();
    core->rendererOptions()->lc_enabled->setValue(Variant(true));
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(log.count(warning), before + 1);
    // The option was just set to true, yet the frame constants read 0: the override is applied
    // there, during the frame.
    EXPECT_EQ(internals(core).frameConstants().lcEnabled, 0);
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(log.count(warning), before + 1);
    // Three frames have run since the count was taken, so samples + 3 also shows that toggling the
    // option did not restart accumulation.
    EXPECT_EQ(core->sampleCount(), samples + 3);
    // Applying the options again switches it on and off once more.
    core->rendererOptions()->lc_enabled->setValue(Variant(false));
    // Off and on again with no frame in between still counts as a new application of the options,
    // so the next frame warns a second time.
    core->rendererOptions()->lc_enabled->setValue(Variant(true));
    EXPECT_EQ(frame(0), kFrameRendered);
    EXPECT_EQ(log.count(warning), before + 2);
}

TEST_F(FrameLoopTest, ChangesRestartAccumulationWithOrWithoutLightCacheReset) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture and get the core as their
        // argument.
        void (*change)(TamiroCore& core);
        bool restarts;
        bool lightCacheReset;
    };
    // Camera, lens and clipping changes restart accumulation but leave the light cache alone; fog,
    // ambient occlusion and resampling changes also request its reset. The first row is the
    // control that nothing happens by itself.
    const Case cases[] = {
        {"nothing changed", [](TamiroCore&) {}, false, false},
        {"camera moved", [](TamiroCore& c) { c.scene()->activeCameraState()->fov += 5; }, true, false},
        {"lens changed", [](TamiroCore& c) { c.scene()->activeCameraState()->focusDistance *= 2; }, true,
         false},
        {"clipping changed", [](TamiroCore& c) { c.scene()->activeCameraState()->clipNear = 0.5f; }, true,
         false},
        {"fog switched on", [](TamiroCore& c) { internals(&c).frameConstants().fogEnable[0] = 1; }, true,
         true},
        {"ambient occlusion radius", [](TamiroCore& c) { internals(&c).ambientOcclusion().radius = 3; }, true,
         true},
        {"resampling block", [](TamiroCore& c) { internals(&c).resampling().numInitialSamples = 9; }, true,
         true},
    };
    buildCore(1);
    makeSceneReady();
    for (const Case& c : cases) {
        // Two frames bring the count to at least 2, so a count of 0 after the update can only mean
        // a restart. They also absorb what the previous case left changed.
        EXPECT_EQ(frame(0), kFrameRendered) << c.what;
        EXPECT_EQ(frame(0), kFrameRendered) << c.what;
        ASSERT_GE(core->sampleCount(), 2) << c.what;
        // Cleared so that a request seen below comes from this case's change and not from an
        // earlier one.
        internals(core).accumulationResetRequested() = false;
        c.change(*core);
        // Calls the update step alone. A full frame would add a sample after the restart and hide
        // the 0 that is checked next.
        internals(core).updateFrame();
        EXPECT_EQ(core->sampleCount() == 0, c.restarts) << c.what;
        EXPECT_EQ(internals(core).accumulationResetRequested(), c.lightCacheReset) << c.what;
        // Uploaded: the same values do not restart again.
        internals(core).sampleCount() = 5;
        internals(core).updateFrame();
        EXPECT_EQ(core->sampleCount(), 5) << c.what;
    }
}

TEST_F(FrameLoopTest, ResetFrameParametersRestoresDefaults) {
    buildCore(1);
    internals(core).exposure().exposure = 7;
    internals(core).frameConstants().numTotalBounces = 12;
    // Both copies start at 12, so the reset shows which one it touches: with false the live
    // constants go to 15 and the uploaded copy keeps 12; with true the uploaded copy becomes 15
    // too.
    internals(core).uploadedFrameConstants().numTotalBounces = 12;
    internals(core).gizmoParams().mode = 3;
    internals(core).resetFrameParameters(false);
    EXPECT_EQ(internals(core).exposure().exposure, 0.0f);
    EXPECT_EQ(internals(core).frameConstants().numTotalBounces, 15);          // num_total_bounces' default
    EXPECT_EQ(internals(core).uploadedFrameConstants().numTotalBounces, 12);  // only with all
    EXPECT_EQ(internals(core).gizmoParams().mode, 0);
    EXPECT_EQ(internals(core).gizmoParams().value, -1);
    EXPECT_FLOAT_EQ(internals(core).frameConstants().envColor[0], 0.8f);
    EXPECT_FLOAT_EQ(internals(core).frameConstants().envColor[1], 0.9f);
    EXPECT_EQ(internals(core).debug().envNumSamples, 128);
    // The parameter record holds the option defaults.
    EXPECT_EQ(internals(core).postProcessParams().aiFirstSample,
              core->postProcessOptions()->ai_first_sample->getInt());
    EXPECT_FLOAT_EQ(internals(core).postProcessParams().denoiserDuration, 1.0f);
    internals(core).resetFrameParameters(true);
    EXPECT_EQ(internals(core).uploadedFrameConstants().numTotalBounces, 15);
    EXPECT_FLOAT_EQ(internals(core).uploadedFrameConstants().envColor[0], 0.91f);  // env_color's default
}

// The return value has two meanings: the budget when the figures are read, or their age when they
// are still younger than the interval passed in. An interval of 0 forces a read.
TEST_F(FrameLoopTest, MemoryFiguresAreReadAtMostOncePerInterval) {
    buildCore(1);
    const uint64_t budget = core->updateMemoryInfo(0);
    EXPECT_GT(budget, 0u);
    EXPECT_EQ(core->videoMemoryBudget(), budget);
    // Plants a value no real read would give. It survives the call with the long interval, which
    // shows that nothing was read, and the final call with 0 brings the budget back.
    internals(core).videoMemoryBudget() = 1;
    // Younger than the interval: the figures stay, the age comes back.
    EXPECT_LT(core->updateMemoryInfo(1000000), 1000000u);
    EXPECT_EQ(core->videoMemoryBudget(), 1u);
    EXPECT_EQ(core->updateMemoryInfo(0), budget);
}

}  // namespace
