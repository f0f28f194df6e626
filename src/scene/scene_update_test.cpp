/*
 * Drives a scene's per-frame uploads, animation time and dynamic update on the software GPU, then
 * compares the results with what the scene's records, the device buffers and the log hold. The
 * fixtures build on one another: the base ones supply devices, services and a log, and those here
 * add a created scene and, for the dynamic update, a top-level structure. A test arranges state
 * through public calls or internals(), runs one or more frames, and reads GPU bytes back after
 * draining the device. Services are replaced by small functions that count calls or fail on
 * purpose. Many checks compare counters before and after a frame, so the order of the calls within
 * a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/acceleration_structure.h"
#include "platform/softgpu/validation.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/memory_manager.h"
#include "src/scene/mesh_buffers.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene_gpu_fixture_test.h"
#include "src/scene/scene_resources_fixture_test.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/scoped_timer.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using testing::SceneResourcesTest;
using testing::TwoDeviceResourcesTest;

// Copies the four bytes out instead of casting the pointer, so the offset needs no alignment. The
// caller must know that four bytes are there.
int32_t intAt(const uint8_t* p, size_t offset) {
    int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
float floatAt(const uint8_t* p, size_t offset) {
    float v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// The bytes of a default-heap buffer after everything recorded on its device has run.
std::vector<uint8_t> readBack(Device& device, const softgpu::Ref<softgpu::Resource>& buffer) {
    // The direct queue is drained first: an upload still being recorded or run there would
    // otherwise be missing from the copy made on the other queue.
    device.directWrapper->execute();
    device.directWrapper->waitIdle();
    // The width is that of the whole buffer, which may exceed the record in it, so callers compare
    // just the leading bytes they know.
    const uint64_t size = buffer->getDesc().width;
    softgpu::Ref<softgpu::Resource> readback =
        createBuffer(device, size, softgpu::ResourceFlags::None, softgpu::ResourceStates::CopyDest,
                     heapOf(device, softgpu::HeapType::Readback));
    device.copyWrapper->list->copyResource(readback.get(), buffer.get());
    // execute() returns the fence value of this submission, and the bytes may be read once that
    // value is reached.
    device.copyWrapper->waitForFence(device.copyWrapper->execute());
    std::vector<uint8_t> bytes(size);
    readBuffer(bytes.data(), readback, size);
    return bytes;
}

class SceneUpdateTest : public SceneResourcesTest {
protected:
    // The base fixture comes first because create() needs its devices. The 8 by 4 size comes back
    // later as the camera's pixel width and height.
    void SetUp() override {
        SceneResourcesTest::SetUp();
        ASSERT_TRUE(create(8, 4, PerFrameBufferOptions{}));
        ASSERT_TRUE(scene->createAndFillDescriptorHeap());
    }
    // Submits and waits for the device's recorded work through readBack, so call it after the
    // upload under test.
    std::vector<uint8_t> gpuBlock(int device, SceneConstantBlock block) {
        return readBack(*devices[device], scene->deviceData()[device].gpu.blocks[block].gpu);
    }
};

// ---- The per-frame record

TEST_F(SceneUpdateTest, PerFrameDataReachesTheShadersAtItsOffsets) {
    // The counter has no public setter. It is expected back as the integer at offset 0.
    internals(*scene).frameCounter() = 7;
    scene->setSceneUnitLength(0.025f);
    CameraState& camera = *scene->activeCameraState();
    // Row 3 of the frame is the camera's position; it must arrive as c2w_offs with 1, 2 and 3 in
    // order.
    camera.frame[3][0] = 1, camera.frame[3][1] = 2, camera.frame[3][2] = 3;
    camera.changed = 1;
    scene->uploadPerFrameData(0.375f, false);
    const std::vector<uint8_t> gpu = gpuBlock(0, kPerFrameDataBlock);
    // 560 bytes are a head of 48, the current camera's 256 from offset 48, and the previous
    // camera's 256 from offset 304.
    ASSERT_GE(gpu.size(), 560u);
    // The buffer holds exactly the scene's record.
    EXPECT_EQ(std::memcmp(gpu.data(), scene->perFrameData(), 560), 0);
    struct Case {
        const char* what;
        size_t offset;
        float value;
    } floats[] = {
        {"value of the request", 24, 0.375f},
        {"length of one scene unit", 28, 0.025f},
        {"camera position x", 48 + offsetof(HLSLCameraData, c2w_offs), 1.0f},
        {"camera position z", 48 + offsetof(HLSLCameraData, c2w_offs) + 8, 3.0f},
        {"camera width", 48 + offsetof(HLSLCameraData, pxWidth), 0.0f},
    };
    EXPECT_EQ(intAt(gpu.data(), 0), 7);
    for (const Case& c : floats) {
        // A zero value marks an entry this loop passes over: the width is stored as an integer and
        // is compared as one below.
        if (c.value != 0.0f) {
            EXPECT_FLOAT_EQ(floatAt(gpu.data(), c.offset), c.value) << c.what;
        }
    }
    EXPECT_EQ(intAt(gpu.data(), 48 + offsetof(HLSLCameraData, pxWidth)), 8);
    EXPECT_EQ(intAt(gpu.data(), 48 + offsetof(HLSLCameraData, pxHeight)), 4);
    // The kernels read the record through its shared layout.
    HLSLPerFrameData frame;
    std::memcpy(&frame, gpu.data(), sizeof frame);
    // Reading through the struct as well as by number ties the literal offsets to the layout the
    // kernels share, so a moved field fails one of the two.
    EXPECT_EQ(frame.frameCounter, 7);
    EXPECT_FLOAT_EQ(frame.frameValue, 0.375f);
    EXPECT_FLOAT_EQ(frame.cam.c2w_offs[1], 2.0f);
}

TEST_F(SceneUpdateTest, TheFirstFrameUploadsTheCurrentCameraAsThePreviousOne) {
    CameraState& camera = *scene->activeCameraState();
    scene->uploadPerFrameData(0, false);
    // Offsets 48 to 303 hold the current camera and 304 to 559 the previous one. With no earlier
    // frame the two must match, or the first frame would appear to have camera motion.
    EXPECT_EQ(std::memcmp(scene->perFrameData() + 48, scene->perFrameData() + 304, 256), 0);
    // Once the previous block holds a camera, a moved camera leaves it alone.
    const std::vector<uint8_t> previous(scene->perFrameData() + 304, scene->perFrameData() + 560);
    camera.frame[3][0] = 5;
    camera.changed = 1;
    scene->uploadPerFrameData(0, false);
    // The upload by itself does not advance the previous camera: after the move to x = 5 the
    // current block changes and the previous block keeps its bytes.
    EXPECT_EQ(std::memcmp(scene->perFrameData() + 304, previous.data(), 256), 0);
    EXPECT_FLOAT_EQ(floatAt(scene->perFrameData(), 48 + offsetof(HLSLCameraData, c2w_offs)), 5.0f);
    // A cleared scene starts again from the current camera.
    scene->clear(0);
    scene->uploadPerFrameData(0, false);
    EXPECT_EQ(std::memcmp(scene->perFrameData() + 48, scene->perFrameData() + 304, 256), 0);
}

TEST_F(SceneUpdateTest, AMissingUploadBufferSkipsTheCopyAndBreaksTheScene) {
    // Dropping the reference imitates a buffer that was not made. The upload must notice it before
    // mapping, name the buffer and device in the log, and raise the broken state to 1.
    scene->deviceData()[0].gpu.blocks[kPerFrameDataBlock].cpu = nullptr;
    scene->uploadPerFrameData(0, false);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("\"Per Frame Data CPU\" of device 0 is missing"), 1);
}

TEST_F(SceneUpdateTest, AFailedMapRecordsNoCopyOfStaleBytes) {
    // A good upload of 3 comes first, so that the GPU block has a known value to keep when the
    // next upload fails.
    internals(*scene).frameCounter() = 3;
    scene->uploadPerFrameData(0, false);
    ASSERT_EQ(intAt(gpuBlock(0, kPerFrameDataBlock).data(), 0), 3);
    // An upload buffer that cannot be mapped (it lives in the default heap).
    ConstantBlockBuffers& pair = scene->deviceData()[0].gpu.blocks[kPerFrameDataBlock];
    // 768 is the first multiple of 256 that holds the 560-byte record, so the size is sufficient
    // and the heap type alone makes the map fail.
    pair.cpu =
        createBuffer(*devices[0], 768, softgpu::ResourceFlags::None, softgpu::ResourceStates::GenericRead,
                     heapOf(*devices[0], softgpu::HeapType::Default));
    internals(*scene).frameCounter() = 4;
    scene->uploadPerFrameData(0, false);
    // Still 3, not 4: had the copy been recorded despite the failed map, the block would have
    // taken the replacement buffer's unwritten bytes.
    EXPECT_EQ(intAt(gpuBlock(0, kPerFrameDataBlock).data(), 0), 3);
    EXPECT_EQ(log.count("nebx::fillBuffer"), 1);
    // The device layer's own finding on that map.
    const std::vector<std::string> findings = softgpu::takeValidationMessages();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("not CPU-visible"), std::string::npos);
    // A failed map is reported, not a broken scene.
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(SceneUpdateTest, CollisionAndDebugBlocksGoToTheirBuffers) {
    uint8_t collision[112], debug[96];
    // The two patterns differ, 1 up to 112 against 200 down to 105, so blocks that were swapped or
    // cut short would not compare equal.
    for (int i = 0; i < 112; ++i) collision[i] = uint8_t(i + 1);
    for (int i = 0; i < 96; ++i) debug[i] = uint8_t(200 - i);
    scene->uploadCollisionData(collision);
    scene->frameUploads().uploadDebugData(debug);
    EXPECT_EQ(std::memcmp(gpuBlock(0, kCollisionDataBlock).data(), collision, 112), 0);
    EXPECT_EQ(std::memcmp(gpuBlock(0, kDebugDataBlock).data(), debug, 96), 0);
}

TEST_F(SceneUpdateTest, ClearingTheLookUpTablesEmptiesEveryDevice) {
    scene->resources().lutEntries.add(LutEntry{{1, 2, 3}});
    // Count and stride start at values clearing must replace: the count returns to 0, but the
    // stride goes to 12, not to 0.
    scene->deviceData()[0].lutElementCount = 5;
    scene->deviceData()[0].lutElementStride = 4;
    scene->clearLutBuffers();
    EXPECT_EQ(scene->resources().lutEntries.count(), 0);
    EXPECT_EQ(scene->deviceData()[0].lutElementCount, 0u);
    EXPECT_EQ(scene->deviceData()[0].lutElementStride, 12u);
    EXPECT_FALSE(scene->deviceData()[0].lutData);
}

class TwoDeviceUpdateTest : public TwoDeviceResourcesTest {
protected:
    // The same set-up as for one device. The heap is made here because updates write into its
    // fixed descriptors.
    void SetUp() override {
        TwoDeviceResourcesTest::SetUp();
        ASSERT_TRUE(create(8, 4, PerFrameBufferOptions{}));
        ASSERT_TRUE(scene->createAndFillDescriptorHeap());
    }
};

TEST_F(TwoDeviceUpdateTest, ADeviceWithoutItsBlockDoesNotStopTheOthers) {
    internals(*scene).frameCounter() = 9;
    // The gap is on the second device; the first must still receive counter 9 although the scene
    // as a whole is marked broken.
    scene->deviceData()[1].gpu.blocks[kPerFrameDataBlock].cpu = nullptr;
    scene->uploadPerFrameData(0, false);
    EXPECT_EQ(
        intAt(readBack(*devices[0], scene->deviceData()[0].gpu.blocks[kPerFrameDataBlock].gpu).data(), 0), 9);
    EXPECT_EQ(scene->brokenState(), 1);
}

TEST_F(TwoDeviceUpdateTest, FirstDeviceOnlyLeavesTheSecondAlone) {
    internals(*scene).frameCounter() = 2;
    // The second argument limits the upload to the first device.
    scene->uploadPerFrameData(0, true);
    EXPECT_EQ(
        intAt(readBack(*devices[0], scene->deviceData()[0].gpu.blocks[kPerFrameDataBlock].gpu).data(), 0), 2);
    // The second device's block still reads 0, so the counter value 2 did not reach it.
    EXPECT_EQ(
        intAt(readBack(*devices[1], scene->deviceData()[1].gpu.blocks[kPerFrameDataBlock].gpu).data(), 0), 0);
}

// ---- The RTXDI tail

class RtxdiUpdateTest : public SceneResourcesTest {
protected:
    // The option must be set before create(), which makes the buffers. No descriptor heap is made,
    // since these tests call the upload and not the dynamic update.
    void SetUp() override {
        SceneResourcesTest::SetUp();
        PerFrameBufferOptions options;
        options.rtxdi = true;
        ASSERT_TRUE(create(8, 4, options));
    }
    // The CPU-side record. Just the first test below also follows it into the GPU block.
    const uint8_t* tail() const { return scene->frameUploads().rtxdiFrameData(); }
    // Writes the counts straight into the per-frame record, where uploadRtxdiFrameData finds them:
    // pieces at 16, lights at 4, important ones at 8.
    void setLights(int32_t pieces, int32_t lights, int32_t important) {
        std::memcpy(scene->perFrameData() + 16, &pieces, 4);
        std::memcpy(scene->perFrameData() + 4, &lights, 4);
        std::memcpy(scene->perFrameData() + 8, &important, 4);
    }
};

TEST_F(RtxdiUpdateTest, TheTailHoldsItsFixedValues) {
    Scene::RtxdiFrameOptions options{1, 1, 3};
    internals(*scene).frameCounter() = 5;
    scene->uploadRtxdiFrameData(options, {});
    // Byte offsets within the tail and the integers expected there. A failure prints the offset,
    // as the fields are not named here.
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{1364, 2}, {1372, 3}, {1376, 1}, {1388, 0}, {1392, 5}, {1396, 8}, {1400, 10}, {1404, 32},
                {1420, 0}, {1424, 0}, {1428, 1}, {1432, 1}, {1436, 0}, {1444, 0}, {1452, 8}};
    for (const auto& c : ints) EXPECT_EQ(intAt(tail(), c.offset), c.value) << c.offset;
    EXPECT_FLOAT_EQ(floatAt(tail(), 1408), 0.1f);
    EXPECT_FLOAT_EQ(floatAt(tail(), 1412), 0.5f);
    // The GPU block holds the record.
    const std::vector<uint8_t> gpu =
        readBack(*devices[0], scene->deviceData()[0].gpu.blocks[kRtxdiPerFrameBlock].gpu);
    // The record is 1456 bytes long: the last integer listed above starts at 1452 and ends it.
    EXPECT_EQ(std::memcmp(gpu.data(), tail(), 1456), 0);
}

TEST_F(RtxdiUpdateTest, InitialSampleCountFollowsTheLightCount) {
    const struct {
        int32_t lights;
        int32_t expected;
    } cases[] = {{0, 4}, {3, 4}, {4, 4}, {7, 7}, {8, 8}, {100, 8}, {1000, 12}, {100000, 8 + 8}};
    // Between 4 and 8 lights the sample count equals the light count; fewer still give 4. Larger
    // counts add samples slowly: 100 stays at 8, 1000 gives 12 and 100000 gives 16.
    for (const auto& c : cases) {
        setLights(c.lights, 0, 0);
        scene->uploadRtxdiFrameData({}, {});
        EXPECT_EQ(intAt(tail(), 1368), c.expected) << c.lights;
    }
    // Pieces plus lights less the important ones.
    setLights(6, 4, 2);
    scene->uploadRtxdiFrameData({}, {});
    // 6 + 4 - 2 = 8 lights, which lies in the range where the count comes through unchanged.
    EXPECT_EQ(intAt(tail(), 1368), 8);
}

TEST_F(RtxdiUpdateTest, ParityStartsAtZeroAndTurnsOnlyWhileEnabled) {
    Scene::RtxdiFrameOptions options{2, 1, 1};
    // The counter must not be 0, since a zero counter disables resampling by itself, as the last
    // case here shows.
    internals(*scene).frameCounter() = 1;
    // -1 means that no reservoir has been written yet, which is what keeps the first frame from
    // reusing one.
    ASSERT_EQ(scene->resources().rtxdiReservoirIndex, -1);
    // First frame: parity 0 and never enabled.
    scene->uploadRtxdiFrameData(options, {});
    // Offsets 1380 and 1384 hold the parity and its opposite: 0 and 1 on this frame, 1 and 0 on
    // the next. Offsets 1360 and 80 both carry the enabled flag.
    EXPECT_EQ(intAt(tail(), 1380), 0);
    EXPECT_EQ(intAt(tail(), 1384), 1);
    EXPECT_EQ(intAt(tail(), 1360), 0);
    EXPECT_EQ(intAt(tail(), 80), 0);
    // The first frame starts from 0, writes it, and leaves 1 for the next frame.
    EXPECT_EQ(scene->resources().rtxdiReservoirIndex, 1);
    // Enabled: the stored parity is written and then turned.
    scene->uploadRtxdiFrameData(options, {});
    EXPECT_EQ(intAt(tail(), 1360), 1);
    EXPECT_EQ(intAt(tail(), 80), 1);
    EXPECT_EQ(intAt(tail(), 1380), 1);
    EXPECT_EQ(intAt(tail(), 1384), 0);
    // Parity 1 was written above and then turned, so 0 is stored for the next enabled frame.
    EXPECT_EQ(scene->resources().rtxdiReservoirIndex, 0);
    // Mode 1 with samples accumulated: not enabled, the parity stays.
    options.resamplingMode = 1;
    // The first value of the request is the number of samples already accumulated; 4 is enough to
    // turn mode 1 off.
    scene->uploadRtxdiFrameData(options, {4, 0, 0});
    EXPECT_EQ(intAt(tail(), 1360), 0);
    EXPECT_EQ(scene->resources().rtxdiReservoirIndex, 0);
    // Frame counter 0: not enabled.
    options.resamplingMode = 2;
    internals(*scene).frameCounter() = 0;
    scene->uploadRtxdiFrameData(options, {});
    EXPECT_EQ(intAt(tail(), 1360), 0);
}

TEST_F(RtxdiUpdateTest, TheSecondRequestFlagCountsOnlyBeforeTheFirstSample) {
    scene->uploadRtxdiFrameData({}, {0, 0, 1});
    EXPECT_EQ(intAt(tail(), 1416), 1);
    // The flag is set as before, but one sample has been accumulated, so it no longer counts.
    scene->uploadRtxdiFrameData({}, {1, 0, 1});
    EXPECT_EQ(intAt(tail(), 1416), 0);
    // The middle value set alone must not show up at 1416.
    scene->uploadRtxdiFrameData({}, {0, 1, 0});
    EXPECT_EQ(intAt(tail(), 1416), 0);
}

TEST_F(TwoDeviceUpdateTest, RestirIsNeverEnabledWithTwoDevices) {
    internals(*scene).frameCounter() = 3;
    // With an index of 0 and a counter of 3 the first-frame and zero-counter rules do not apply,
    // so the second device is what keeps resampling off here.
    scene->resources().rtxdiReservoirIndex = 0;
    scene->uploadRtxdiFrameData({2, 1, 1}, {});
    EXPECT_EQ(intAt(scene->frameUploads().rtxdiFrameData(), 1360), 0);
    // Since it is not enabled, the parity is not turned either.
    EXPECT_EQ(scene->resources().rtxdiReservoirIndex, 0);
}

// ---- Animation time

struct AnimationProbe {
    // Static because the functions are installed without an object. The counts outlive a test, so
    // a test zeroes them before use.
    static int evaluations, graphChecks;
    static bool evaluate(Scene&, double) {
        ++evaluations;
        // Reporting a change on each evaluation makes setAnimationTime mark the animation as
        // changed.
        return true;
    }
    static bool animated(Scene&) {
        ++graphChecks;
        return true;
    }
};
int AnimationProbe::evaluations = 0;
int AnimationProbe::graphChecks = 0;

TEST_F(SceneUpdateTest, AnUnchangedAnimationFrameSkipsTheGraphCheck) {
    AnimationProbe::evaluations = AnimationProbe::graphChecks = 0;
    sceneServices.evaluate = AnimationProbe::evaluate;
    sceneServices.graphsAnimated = AnimationProbe::animated;
    scene->animationState().setFramesPerSecond(25);
    scene->animationState().markGraphListChanged();
    // 2.0 seconds at 25 frames per second is frame 50. It differs from the stored number, so the
    // call goes on to write it and to check the graphs.
    scene->setAnimationTime(2.0, 0);
    EXPECT_EQ(AnimationProbe::evaluations, 1);
    EXPECT_EQ(scene->animationState().animationChanged(), 1);
    EXPECT_FLOAT_EQ(floatAt(scene->perFrameData(), 32), 50.0f);
    EXPECT_EQ(AnimationProbe::graphChecks, 1);
    EXPECT_EQ(scene->animationState().animatedGraphsChanged(), 1);
    // The flag is cleared by hand because no update runs here to take it; otherwise the second
    // call could not be seen to leave it alone.
    internals(*scene).animatedGraphsChanged() = 0;
    // The list is marked again on purpose. Frame 50 equals the stored number, so setAnimationTime
    // returns before it looks at this mark, and the graph check count stays at 1.
    scene->animationState().markGraphListChanged();
    scene->setAnimationTime(2.0, 0);
    EXPECT_EQ(AnimationProbe::evaluations, 2);
    EXPECT_EQ(AnimationProbe::graphChecks, 1);
    EXPECT_EQ(scene->animationState().animatedGraphsChanged(), 0);
    // Mode 1 only evaluates: the frame stays.
    scene->setAnimationTime(3.0, 1);
    EXPECT_DOUBLE_EQ(scene->animationState().currentTime(), 3.0);
    // The frame for 3.0 seconds would be 75, but mode 1 returns after setting the current time and
    // before touching the per-frame record.
    EXPECT_FLOAT_EQ(floatAt(scene->perFrameData(), 32), 50.0f);
}

TEST_F(SceneUpdateTest, AStaleFieldOfViewIsBroughtUpToDateOnce) {
    // Static so that a lambda without captures, which is what the plain function pointer accepts,
    // can count. It is reset below so that repeated runs start from 0.
    static int calls = 0;
    calls = 0;
    internals(*scene).cameraFovStale() = 1;
    CameraState& camera = *scene->activeCameraState();
    camera.explicitFov = 1;
    camera.fov = 90;
    // Mode 1 suffices, because the stale field of view is handled before the early return. The
    // callback counts a call only if it was given 0.
    scene->setAnimationTime(
        0, 1, [](void*, int32_t value) { calls += value == 0; }, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scene->cameraFovStale(), 0);
    // The focal length moving away from 5 shows that the 90 degree field of view was applied, not
    // merely that the flag was cleared.
    EXPECT_NE(camera.focalLength, 5.0f);
    scene->setAnimationTime(
        0, 1, [](void*, int32_t) { ++calls; }, nullptr);
    // The first call cleared the flag, so the second reaches neither the camera nor the callback.
    EXPECT_EQ(calls, 1);
}

// ---- The dynamic update

class DynamicUpdateTest : public SceneUpdateTest {
protected:
    void SetUp() override {
        SceneUpdateTest::SetUp();
        // The structure shares the scene's moving instances, so moving an instance through it
        // registers the id that the scene's update then handles.
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
        // Records the group count of each pass the scene dispatches. An update with no moving
        // instances dispatches none and leaves no entry.
        sceneServices.movingInstances = [this](Scene&, int32_t, uint32_t groups) {
            passGroups.push_back(groups);
        };
    }
    void TearDown() override {
        // As a member, tmp would otherwise outlive the base fixture's teardown, since members are
        // destroyed after TearDown.
        tmp.clear();
        SceneUpdateTest::TearDown();
    }
    void runDevices() {
        // Recorded builds may still use the temporary resources, so they must finish before those
        // are released.
        executeAllAndWait();
        tmp.clear();
    }
    // One built unit square with an instance; returns the instance id.
    int32_t addSquare() {
        BLASWrapper* blas = scene->tlas()->addBLAS("square", nullptr);
        // EXPECT is used instead of ASSERT because the ASSERT macros return without a value, which
        // a function returning an id does not allow.
        EXPECT_GE(blas->addGeomDesc(testing::gridMesh("square", 1, 0), 0), 0);
        // One list of barriers per device, filled by the upload and recorded below before the
        // build that reads the geometry.
        std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(devices.count()));
        EXPECT_TRUE(blas->uploadGeometry(barriers));
        for (int32_t d = 0; d < devices.count(); ++d)
            if (!barriers[size_t(d)].empty())
                devices[d]->directWrapper->list->resourceBarrier(uint32_t(barriers[size_t(d)].size()),
                                                                 barriers[size_t(d)].data());
        // The upload finishes before the build is scheduled, and the build before an instance
        // refers to it.
        runDevices();
        EXPECT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, false));
        runDevices();
        Transform t;
        return scene->tlas()->addInstance(blas, &t, kMaterialNone, nullptr);
    }
    struct Counts {
        int32_t submits, heapBuilds, fixedWrites;
    };
    // Running totals, not per-frame figures: take them before and after an update and compare the
    // difference.
    Counts counts() const {
        return {scene->submitCount(), scene->resources().heapBuilds, scene->resources().fixedWrites};
    }

    std::vector<uint32_t> passGroups;
    TableOfTmpResources tmp;
    BLASWrapper::ScheduleTimes times;
};

TEST_F(DynamicUpdateTest, TheTopLevelStateChoosesBuildUpdateOrNothing) {
    const int32_t id = addSquare();
    struct Case {
        const char* what;
        void (*arrange)(TLASWrapper& tlas, int32_t id);
        int32_t state;
        bool changed;
        Counts added;
    } cases[] = {
        {"BLAS set changed: build, new heap",
         [](TLASWrapper& t, int32_t) { t.blasSetChanged = true; },
         3,
         true,
         {1, 1, 0}},
        {"instances changed: build, fixed descriptors",
         [](TLASWrapper& t, int32_t) { t.structureChanged = true; },
         2,
         true,
         {1, 0, 1}},
        {"a moved instance: update only, run with the frame's trace",
         [](TLASWrapper& t, int32_t i) {
             // The transform goes in first, and its result tells markInstanceDirty what changed.
             // With no instance added or removed the state stays at 1.
             Transform moved;
             moved.offs.x = 2;
             t.markInstanceDirty(i, t.setInstanceTransform(t.findInstance(i), i, moved));
         },
         1,
         true,
         {0, 0, 0}},
        {"nothing changed", [](TLASWrapper&, int32_t) {}, 0, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        c.arrange(*scene->tlas(), id);
        ASSERT_EQ(scene->tlas()->state(), c.state) << c.what;
        const Counts before = counts();
        uint8_t lighting = 0;
        EXPECT_EQ(scene->updateDynamic(lighting), c.changed) << c.what;
        // A build reports changed lighting and a move reports moved instances. These are different
        // bits, so the test asks just for a nonzero value.
        EXPECT_EQ(lighting != 0, c.changed) << c.what;
        const Counts after = counts();
        // A build submits and waits (the new heap may do so again).
        EXPECT_EQ(after.submits > before.submits, c.added.submits > 0) << c.what;
        EXPECT_EQ(after.heapBuilds - before.heapBuilds, c.added.heapBuilds) << c.what;
        // A lower bound, because other steps write the descriptors too: the first moved instance
        // raises the moving capacity from 0 to 1, and the new buffers need their views.
        EXPECT_GE(after.fixedWrites - before.fixedWrites, c.added.fixedWrites) << c.what;
        // The update has consumed the change, so the next case starts at rest and its state comes
        // from its own arrangement.
        EXPECT_EQ(scene->tlas()->state(), 0) << c.what;
        EXPECT_EQ(scene->brokenState(), 0) << c.what;
        runDevices();
    }
}

// A frame's rebuild or refit of the top level that the device's memory for structures cannot
// hold leaves the scene whole but out of date: its frames trace nothing, the error is logged
// once however many frames fail, and the first update that finds the memory builds it afresh.
TEST_F(DynamicUpdateTest, AnUpdateTheDeviceCannotHoldIsReportedOnceAndTheNextOneRecovers) {
    const int32_t id = addSquare();
    addSquare();
    struct Case {
        const char* what;
        bool rebuild;
    } cases[] = {{"rebuild", true}, {"refit", false}};
    const char* error = "ERROR: Not enough memory to build the acceleration structure of Main TLAS";
    uint8_t lighting = 0;
    // Builds the structure once with enough memory, so that the refit case has a live source to
    // start from.
    scene->updateDynamic(lighting);
    for (const Case& c : cases) {
        ASSERT_TRUE(scene->tlas()->builtOnEveryDevice()) << c.what;
        // The log is not cleared between the cases, so the count is compared with its value on
        // entry.
        const int32_t logged = log.count(error);
        // Called for the previous limit it returns, which is restored after the failing frames.
        // The zero is replaced before any update runs.
        const uint64_t before = softgpu::setAccelerationStructureMemoryLimit(0);
        for (int frame = 0; frame < 2; ++frame) {
            // A failed build gives back what the structure held: the room is set for each frame.
            softgpu::setAccelerationStructureMemoryLimit(softgpu::accelerationStructureMemoryInUse() + 1);
            TLASWrapper& t = *scene->tlas();
            Transform moved = t.findInstance(id)->transform;
            // Adds to the current position, so the instance really moves on both frames.
            moved.offs.x += 1;
            t.markInstanceDirty(id, t.setInstanceTransform(t.findInstance(id), id, moved));
            // Without this the move alone asks for a refit. On the second frame of that case the
            // structure is already out of date, so updateDynamic asks for a rebuild itself.
            if (c.rebuild) t.structureChanged = true;
            scene->updateDynamic(lighting);
            // Lack of memory for structures is recoverable, so it must not raise the broken state,
            // which would block the later success from being noted.
            EXPECT_EQ(scene->brokenState(), 0) << c.what;
            EXPECT_TRUE(scene->structuresOutOfDate()) << c.what;
            EXPECT_FALSE(scene->tlas()->builtOnEveryDevice()) << c.what;
        }
        softgpu::setAccelerationStructureMemoryLimit(before);
        EXPECT_EQ(log.count(error), logged + 1) << c.what;
        for (const std::string& f : softgpu::takeValidationMessages())
            EXPECT_NE(f.find("memory"), std::string::npos) << f;

        // Nothing is edited before this call: updateDynamic marks the structure as changed by
        // itself once retryStructures allows another attempt.
        EXPECT_TRUE(scene->updateDynamic(lighting)) << c.what;
        EXPECT_FALSE(scene->structuresOutOfDate()) << c.what;
        EXPECT_TRUE(scene->tlas()->builtOnEveryDevice()) << c.what;
        EXPECT_EQ(scene->tlas()->state(), 0) << c.what;
        EXPECT_EQ(log.count(error), logged + 1) << c.what;
    }
}

TEST_F(DynamicUpdateTest, MovingInstancesAreUpdatedOnceMoreAfterAnimationStops) {
    // Two ids are registered because an update without moving instances dispatches no pass, and
    // there would be nothing to count.
    scene->movingInstances()->getMovingIndex(3);
    scene->movingInstances()->getMovingIndex(8);
    uint8_t lighting = 0;
    scene->animationState().setAnimationEnabled(1);
    scene->updateDynamic(lighting);
    scene->updateDynamic(lighting);
    EXPECT_EQ(passGroups.size(), 2u);
    scene->animationState().setAnimationEnabled(0);
    // The extra pass brings the previous frame's records in line with the resting instances. It
    // also clears the flag, so the three updates after it add nothing.
    scene->updateDynamic(lighting);
    EXPECT_EQ(passGroups.size(), 3u);
    EXPECT_EQ(internals(*scene).movingInstancesWereActive(), 0);
    for (int i = 0; i < 3; ++i) scene->updateDynamic(lighting);
    EXPECT_EQ(passGroups.size(), 3u);
    // Both instances fit in a single group.
    EXPECT_EQ(passGroups.back(), 1u);
    runDevices();
}

TEST_F(DynamicUpdateTest, MovingInstanceBuffersHoldTheIdsAndShowInTheDescriptors) {
    MovingInstances& moving = *scene->movingInstances();
    // The repeated 4 gets its existing index back, so four requests yield three ids.
    for (int32_t id : {4, 9, 4, 2}) moving.getMovingIndex(id);
    EXPECT_EQ(moving.count(), 3);
    scene->animationState().setAnimationEnabled(1);
    uint8_t lighting = 0;
    scene->updateDynamic(lighting);
    ASSERT_EQ(moving.perDevice.count(), 1);
    EXPECT_EQ(moving.capacity, 3);
    EXPECT_FALSE(moving.changed);
    // Three records of 204 bytes, 612 in total: the buffer is sized by capacity with no slack.
    EXPECT_EQ(moving.perDevice[0].previous->getDesc().width, 3u * 204u);
    // Slots 63 and 64 view the two buffers.
    EXPECT_EQ(slot(0, 63).resource, moving.perDevice[0].previous.get());
    EXPECT_EQ(slot(0, 63).elementCount, 3u);
    EXPECT_EQ(slot(0, 63).elementStride, 204u);
    EXPECT_EQ(slot(0, 64).resource, moving.perDevice[0].ids.get());
    // The same ids again make no new buffers.
    const softgpu::Resource* before = moving.perDevice[0].previous.get();
    // Id 9 is already known, so nothing is marked as changed and the next update keeps the buffers
    // and their views.
    moving.getMovingIndex(9);
    EXPECT_FALSE(moving.changed);
    scene->updateDynamic(lighting);
    EXPECT_EQ(moving.perDevice[0].previous.get(), before);
    const std::vector<uint8_t> ids = readBack(*devices[0], moving.perDevice[0].ids);
    ASSERT_GE(ids.size(), 12u);
    // The ids lie in the order they were first asked for: 4, 9, 2.
    EXPECT_EQ(intAt(ids.data(), 0), 4);
    EXPECT_EQ(intAt(ids.data(), 4), 9);
    EXPECT_EQ(intAt(ids.data(), 8), 2);
    EXPECT_EQ(passGroups, (std::vector<uint32_t>{1, 1}));
}

TEST_F(DynamicUpdateTest, ClearingTheTopLevelStructureResetsTheMovingInstances) {
    const int32_t id = addSquare();
    Transform moved;
    moved.offs.y = 1;
    // Setting a new transform is what enters the instance in the moving list; the update below
    // then makes the buffers for it.
    scene->tlas()->setInstanceTransform(scene->tlas()->findInstance(id), id, moved);
    ASSERT_EQ(scene->movingInstances()->count(), 1);
    uint8_t lighting = 0;
    scene->updateDynamic(lighting);
    ASSERT_EQ(scene->movingInstances()->capacity, 1);
    // Recorded work uses the moving buffers, which clear() drops, so it is run first.
    runDevices();
    scene->tlas()->clear();
    EXPECT_EQ(scene->movingInstances()->count(), 0);
    EXPECT_EQ(scene->movingInstances()->capacity, 0);
    EXPECT_EQ(scene->movingInstances()->perDevice.count(), 0);
    // Numbering starts again at 0, where an index left from before would have given 1.
    EXPECT_EQ(scene->movingInstances()->getMovingIndex(77), 0);
}

TEST_F(DynamicUpdateTest, LightsAndAnimatedGraphsAskForFreshLighting) {
    static int lightUpdates = 0;
    lightUpdates = 0;
    sceneServices.gpuLights = [](Scene&, bool) { ++lightUpdates; };
    uint8_t lighting = 0;
    scene->lights().markLightsDirty();
    EXPECT_TRUE(scene->updateDynamic(lighting));
    EXPECT_EQ(lighting, 1);
    EXPECT_EQ(lightUpdates, 1);
    // updateDynamic takes the flag after the lights were updated, so one mark causes one update.
    EXPECT_EQ(scene->lights().lightsDirty(), 0);
    scene->animationState().markAnimatedGraphsChanged();
    EXPECT_TRUE(scene->updateDynamic(lighting));
    EXPECT_EQ(lighting, 1);
    EXPECT_EQ(scene->animationState().animatedGraphsChanged(), 0);
    // With nothing marked the update reports no change. It also resets the caller's value to 0, so
    // results do not add up across frames.
    EXPECT_FALSE(scene->updateDynamic(lighting));
    EXPECT_EQ(lighting, 0);
}

TEST_F(DynamicUpdateTest, AFailedMaterialUploadBreaksTheScene) {
    sceneServices.materialRecords = [](Scene&, TsUtils::IntHashSet&) { return false; };
    materials.materialsChanged = 1;
    uint8_t lighting = 0;
    // A failed upload raises the broken state but does not end the update, which still reports the
    // materials as changed.
    EXPECT_TRUE(scene->updateDynamic(lighting));
    EXPECT_EQ(scene->brokenState(), 1);
}

// While it lives, every free byte of the device's heaps for lasting buffers is held and the
// budget lets no new heap be made.
class HeldMemory {
public:
    HeldMemory(Device& device, softgpu::Adapter& adapter) : m_adapter(adapter) {
        MemoryManager& memory = device.defaultMemory;
        for (;;) {
            // A free heap can be given out whole, so it counts with its full size; otherwise the
            // largest gap among the heaps of this lifetime decides.
            int64_t largest = memory.freeHeaps.count() > 0 ? kManagedHeapSize : 0;
            for (ManagedHeap* h : memory.tiers[Forever]) largest = std::max(largest, h->largestFree);
            // Gaps smaller than the placement granularity cannot take another buffer, so the heaps
            // count as full.
            if (largest < kPlacementGranularity) break;
            // The slot is added before the call because the buffer is created straight into it. An
            // empty result ends the loop.
            m_held.emplace_back();
            memory.newBufferResource(m_held.back(), Forever,
                                     uint64_t(std::min(largest, kLargestPlacedBuffer)));
            if (!m_held.back()) break;
        }
        // A budget of one byte leaves no room for a new heap. It is set after the loop, which may
        // still draw on free heaps.
        m_adapter.setBudget(softgpu::MemorySegmentGroup::Local, 1);
        // And every range the meshes' shared blocks have left.
        for (ResourceRef r; (r = newMeshBuffer(device, MeshBufferKind::GroupBuffer, kMeshRangeAlignment));)
            m_held.push_back(std::move(r));
    }
    // Sets 8 GiB rather than a saved value. The body runs before the members are destroyed, so the
    // budget is back by the time the held buffers are released.
    ~HeldMemory() { m_adapter.setBudget(softgpu::MemorySegmentGroup::Local, 8ull << 30); }

private:
    softgpu::Adapter& m_adapter;
    // Holding these references is what keeps the memory occupied.
    std::vector<ResourceRef> m_held;
};

// A structure whose geometry cannot be laid out again for its materials' channels is named
// in the log and breaks the scene; laid out, it asks for a new heap.
TEST_F(DynamicUpdateTest, AStructureThatCannotTakeItsMaterialsChannelsBreaksTheScene) {
    MaterialRequirements withUVs;
    withUVs.uvChannelCount = 1;
    withUVs.uvChannels[0] = {0, 2};
    const int32_t material = materials.addSceneMaterial(withUVs);
    // The free case comes first because the held case leaves the scene broken, and nothing here
    // resets that.
    for (const bool memoryHeld : {false, true}) {
        SCOPED_TRACE(memoryHeld);
        const std::string name = memoryHeld ? "held" : "free";
        BLASWrapper* blas = scene->tlas()->addBLAS(name.c_str(), nullptr);
        // The primary channel goes with the vertices; channel 2 is a UV set of its own.
        GeomDesc mesh = testing::gridMesh(name.c_str(), 1, 0, false, true);
        testing::addUVChannel(mesh, 2, -1, 2.0f);
        ASSERT_GE(blas->addGeomDesc(mesh, 0), 0);
        std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(devices.count()));
        ASSERT_TRUE(blas->uploadGeometry(barriers));
        Transform t;
        scene->tlas()->addInstance(blas, &t, sceneMaterialWord(material), nullptr);
        // Only the new material use is left to bring up to date.
        scene->tlas()->blasSetChanged = scene->tlas()->structureChanged = false;
        // With the structure flags and pending edits cleared, a heap rebuild counted below can
        // come just from the geometry being laid out anew.
        scene->tlas()->pending.clear();
        materials.materialsChanged = 0;
        log.clear();
        const int32_t heapBuilds = scene->resources().heapBuilds;
        uint8_t lighting = 0;
        {
            // The pointer stays empty in the free case. Its scope covers the update alone, so the
            // memory is back before the checks and the next device work.
            std::unique_ptr<HeldMemory> held;
            if (memoryHeld) held = std::make_unique<HeldMemory>(*devices[0], *slots[0].adapter);
            scene->updateDynamic(lighting);
        }
        // The requirements are taken over in both cases, even when the geometry could not follow
        // them.
        EXPECT_EQ(blas->requirements.uvChannelCount, 1);
        EXPECT_EQ(log.count("ERROR: Failed to upload the geometry of BLAS '" + name +
                            "' for its materials' channels"),
                  memoryHeld ? 1 : 0);
        EXPECT_EQ(scene->brokenState(), memoryHeld ? 1 : 0);
        if (!memoryHeld) {
            EXPECT_EQ(scene->resources().heapBuilds, heapBuilds + 1);
        }
        runDevices();
    }
}

TEST(ScopedTimerTest, AScopeLogsItsDurationUnlessSilent) {
    // Must exist before the timers, which write their line when their scope closes.
    testing::LogLines log;
    { ScopedTimer timer("Light texture baking"); }
    { ScopedTimer timer("Quiet step", true); }
    EXPECT_EQ(log.count("Light texture baking took "), 1);
    EXPECT_EQ(log.count(" milliseconds to execute."), 1);
    EXPECT_EQ(log.count("Quiet step"), 0);
}

}  // namespace
}  // namespace nebx
