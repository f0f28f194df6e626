/*
 * Drives a whole Scene against the test hub: construction, an empty load, clearing, freeing after
 * a break, resizing and the per-frame descriptors. The tests set the hub's fields first and then
 * call make(), because the scene reads them while it is built. Private state is reached through
 * internals() and set to values that differ from the initial ones, so that a reset can be seen.
 * Object counters and destructor counters check ownership.
 */
#include "src/scene/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/softgpu/device.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/test_materials_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

class SceneTest : public testing::SceneHubTest {
protected:
    // Builds the scene on demand instead of in the fixture's set-up, which leaves a test room to
    // change the hub beforehand.
    Scene& make() {
        scene = std::make_unique<Scene>(hub, sceneServices);
        return *scene;
    }
    SceneServices sceneServices;
};

class TwoDeviceSceneTest : public SceneTest {
protected:
    int deviceCount() const override { return 2; }
};

// Adds one to a counter of the test when it is destroyed, so a count of exactly 1 shows that the
// scene freed it once. The counter has to outlive the object.
struct Counted : MorvekScatterEx {
    Counted(Scene& scene, int32_t id, int* deaths) : MorvekScatterEx(scene, id), deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};
struct CountedLight : LightEx {
    explicit CountedLight(int* deaths) : deaths(deaths) {}
    ~CountedLight() override { ++*deaths; }
    int* deaths;
};

TEST_F(SceneTest, TakesItsIdFromTheHub) {
    // A start value other than zero shows that the id is the counter's value before it is
    // advanced: the scene gets 4 and the hub is left at 5.
    hub.sceneCounter = 4;
    Scene& s = make();
    EXPECT_EQ(s.sceneId(), 4);
    EXPECT_EQ(hub.sceneCounter, 5);
    EXPECT_EQ(s.cameras().count(), 1);
    EXPECT_EQ(s.deviceData().count(), 1);
    EXPECT_EQ(s.deviceData()[0].lutElementStride, 12u);
    EXPECT_GT(s.deviceData()[0].timerFrequency, 0u);
    EXPECT_EQ(s.frameParity(), 1);
    EXPECT_EQ(s.pickBuffer()->width, 640);
    // The constructor makes no top-level structure; loadScene does.
    EXPECT_EQ(s.tlas(), nullptr);
}

TEST_F(TwoDeviceSceneTest, BuildsAndTearsDownWithoutLeavingObjects) {
    {
        Scene& s = make();
        SceneLoadResult result;
        TsUtils::ErrorCode err;
        // A null path with kLoadNewScene is a valid load that gives an empty scene with its
        // structure and unit light.
        ASSERT_TRUE(s.loadScene(err, nullptr, kLoadNewScene, false, SceneLoadOptions{}, result).isOk());
        ASSERT_TRUE(s.finalizeBatchLoading(err, false).isOk());
        EXPECT_EQ(s.deviceData().count(), 2);
        EXPECT_TRUE(s.lights().unitLightRect()->devices[1].built);
        // The scene goes before the devices its objects were made on, and the live objects are
        // counted only after both are gone.
        scene.reset();
    }
    // What the scene made is gone once the devices (with their memory pools) are.
    releaseDevices();
    EXPECT_EQ(softgpu::Object::liveObjectCount(), objectsBeforeDevices);
}

TEST_F(TwoDeviceSceneTest, SubmitAndWaitAllRunsEveryDevice) {
    std::unique_ptr<TsUtils::WinThreadManager> threads(TsUtils::newThreadManager());
    // Set before make(), and at the end the scene is destroyed before the threads are terminated,
    // so it never outlives the manager it was given.
    hub.threadManager = threads.get();
    Scene& s = make();
    // Read after the scene is built, so that submissions made during construction do not count as
    // those of submitAndWaitAll.
    uint64_t before[2] = {devices[0]->directWrapper->lastValue, devices[1]->directWrapper->lastValue};
    s.submitAndWaitAll();
    EXPECT_GT(devices[0]->directWrapper->lastValue, before[0]);
    EXPECT_GT(devices[1]->directWrapper->lastValue, before[1]);
    scene.reset();
    threads->terminate(0);
}

TEST_F(SceneTest, ClearKeepsTheStructureAndTheFirstCamera) {
    Scene& s = make();
    SceneLoadResult result;
    TsUtils::ErrorCode err;
    s.loadScene(err, nullptr, kLoadNewScene, false, SceneLoadOptions{}, result);
    TLASWrapper* main = s.tlas();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->name, "Main TLAS");
    s.cameras().add(CameraRef(new CameraState));
    s.cameras().add(CameraRef(new CameraState));
    // Points at the last of three cameras, which clear() removes, so the index has to return to 0
    // with the camera that stays.
    internals(s).activeCamera() = 2;
    CameraState* first = s.cameras()[0].get();
    int scatterDeaths = 0, lightDeaths = 0;
    auto* light = new CountedLight(&lightDeaths);
    // The same light is listed here and as the movable of a tree object below, yet its destructor
    // must run only once.
    internals(s).lightObjects().add(light);
    s.objectTree().addObject(nullptr, "light", -1, -1, 0);
    // The tree was empty, so the first object added has index 0 and the next one index 1.
    s.objectTree().objects[0].movable = light;
    s.objectTree().addObject(nullptr, "scatter", -1, -1, 0);
    s.objectTree().objects[1].movable = new Counted(s, 1, &scatterDeaths);
    internals(s).assetsByPath().insert("a.fbx", std::make_shared<LoadedAsset>());
    internals(s).nextAssetId() = 9;
    internals(s).frameCounter() = 17;
    internals(s).bounds()[0] = 3;
    // The load before may have written to both records; emptied here, they hold only what clear()
    // adds.
    log.clear();
    materials.releasedScenes.clear();
    s.clear(0);
    // The structure object itself survives and only its groups are emptied, so pointers to it stay
    // valid across a clear.
    EXPECT_EQ(s.tlas(), main);
    EXPECT_EQ(main->groups.count(), 0u);
    EXPECT_EQ(s.lights().unitLightRect(), nullptr);
    EXPECT_EQ(s.cameras().count(), 1);
    EXPECT_EQ(s.cameras()[0].get(), first);
    EXPECT_EQ(s.activeCamera(), 0);
    EXPECT_EQ(scatterDeaths, 1);
    EXPECT_EQ(lightDeaths, 1);
    EXPECT_EQ(s.lightObjects().count(), 0);
    EXPECT_EQ(s.objectTree().count(), 0);
    EXPECT_EQ(s.assetsByPath().count(), 0u);
    EXPECT_EQ(s.assets().nextAssetId(), 0);
    EXPECT_EQ(s.frameCounter(), 0);
    EXPECT_EQ(s.bounds()[0], 1e20f);
    EXPECT_EQ(s.hierarchyMode(), 1);
    // The scene's materials go with its content, or the material list still shows them.
    EXPECT_EQ(materials.releasedScenes, std::vector<int32_t>{s.sceneId()});
    EXPECT_EQ(log.count("Scene cleared."), 1);
}

TEST_F(SceneTest, OnlyABrokenSceneIsFreed) {
    Scene& s = make();
    log.clear();
    // A scene that is not broken is left alone, without a line in the log.
    s.freeBrokenScene();
    EXPECT_EQ(log.lines().size(), 0u);
    // State 1 lets the freeing run once. It ends in state 2, so the second call below does nothing
    // again.
    internals(s).brokenState() = 1;
    s.freeBrokenScene();
    EXPECT_EQ(s.brokenState(), 2);
    EXPECT_EQ(log.count("Freeing memory of broken scene..."), 1);
    EXPECT_EQ(log.count("Process Dedicated | "), 2);
    EXPECT_EQ(log.count("Process Shared    | "), 2);
    log.clear();
    s.freeBrokenScene();
    EXPECT_EQ(log.lines().size(), 0u);
}

TEST_F(SceneTest, RenderSizeDoubledForGizmosAndPicks) {
    Scene& s = make();
    s.cameras().add(CameraRef(new CameraState));
    // Cleared by hand, so the 1 expected below must come from setRenderSize, which has to mark
    // every camera and not just the active one.
    s.cameras()[1]->changed = 0;
    // With true the scale becomes 2: the cameras keep 100 by 50, while gizmos and pick buffer get
    // 200 by 100, and the pick table one entry for each of those 20000 pixels.
    s.setRenderSize(100, 50, true);
    for (CameraRef& c : s.cameras()) {
        EXPECT_EQ(c->renderWidth, 100);
        EXPECT_EQ(c->renderHeight, 50);
        EXPECT_EQ(c->renderScale, 2.0f);
        EXPECT_EQ(c->changed, 1);
    }
    EXPECT_EQ(s.renderScale(), 2.0f);
    EXPECT_EQ(s.gizmos()->renderWidth, 200);
    EXPECT_EQ(s.gizmos()->renderHeight, 100);
    EXPECT_EQ(s.gizmos()->selectionRects[1].width, 200);
    EXPECT_EQ(s.gizmos()->selectionRects[1].x0, -1);
    EXPECT_EQ(s.gizmos()->pickTable.size(), 20000u);
    EXPECT_EQ(s.pickBuffer()->width, 200);
    EXPECT_EQ(s.pickBuffer()->height, 100);
    // Turning the doubling off must shrink the pick buffer again, not just reset the scale.
    s.setRenderSize(100, 50, false);
    EXPECT_EQ(s.renderScale(), 1.0f);
    EXPECT_EQ(s.pickBuffer()->width, 100);
}

// The 42 per-frame views: pair, current (or previous) buffer, view kind, element bytes.
struct ExpectedView {
    // Pair p owns the device slots 2p-1 and 2p, which trade the roles of current and previous each
    // frame. Pair 0 stands for the single slot 49, which has no partner.
    int pair;
    bool current;
    softgpu::DescriptorKind kind;
    // Zero marks a texture view, for which neither stride nor element count is compared.
    uint32_t stride;
};
constexpr auto UAV = softgpu::DescriptorKind::UnorderedAccess;
constexpr auto SRV = softgpu::DescriptorKind::ShaderResource;
const ExpectedView kViews[42] = {
    {4, true, UAV, 8},    {1, true, UAV, 0},    {5, true, UAV, 8},    {6, true, UAV, 4},
    {7, true, UAV, 16},   {8, true, UAV, 8},    {9, true, UAV, 8},    {2, true, UAV, 8},
    {3, true, UAV, 16},   {11, true, UAV, 8},   {12, true, UAV, 4},   {14, true, UAV, 8},
    {13, true, UAV, 8},   {10, true, UAV, 8},   {15, true, UAV, 4},   {16, true, UAV, 12},
    {17, true, UAV, 12},  {18, true, UAV, 12},  {19, true, UAV, 12},  {20, true, UAV, 12},
    {21, true, UAV, 12},  {22, true, UAV, 12},  {23, true, UAV, 8},   {24, true, UAV, 8},
    {9, false, SRV, 8},   {10, false, SRV, 8},  {13, false, SRV, 8},  {2, false, SRV, 8},
    {3, false, SRV, 16},  {5, false, SRV, 8},   {16, false, SRV, 12}, {17, false, SRV, 12},
    {18, false, SRV, 12}, {19, false, SRV, 12}, {20, false, SRV, 12}, {21, false, SRV, 12},
    {22, false, SRV, 12}, {23, false, SRV, 8},  {24, false, SRV, 8},  {7, false, SRV, 16},
    {8, false, SRV, 8},   {0, true, UAV, 0},
};

TEST_F(SceneTest, FrameDescriptorsSwapCurrentAndPreviousWithTheParity) {
    Scene& s = make();
    // Four by two pixels make the 8 elements that most buffer views below must report.
    s.cameras()[0]->renderWidth = 4;
    s.cameras()[0]->renderHeight = 2;
    SceneDeviceData& dd = s.deviceData()[0];
    const softgpu::Ref<softgpu::Device>& d3d = devices[0]->device;
    softgpu::DescriptorHeapDesc hd;
    // More than the 42 views need, so the slot behind the last one exists and can be checked to be
    // still empty.
    hd.numDescriptors = 64;
    hd.flags = softgpu::DescriptorHeapFlags::ShaderVisible;
    ASSERT_EQ(d3d->createDescriptorHeap(hd, dd.descriptorHeap), softgpu::kOk);
    softgpu::HeapProperties heap;
    heap.type = softgpu::HeapType::Default;
    // Slot 0 is skipped because it holds the global root signature, not a resource.
    for (int slot = 1; slot < SceneDeviceData::kSlotCount; ++slot) {
        softgpu::Ref<softgpu::Resource> r;
        // Slots 1 and 2 are pair 1 and slot 49 is pair 0, the entries with stride 0 in the table
        // above.
        bool texture = slot <= 2 || slot == 49;
        // Each buffer holds 8 elements of 16 bytes, the widest stride in the table.
        softgpu::ResourceDesc desc =
            texture ? softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, 4, 2, 1, 1,
                                                       softgpu::ResourceFlags::AllowUnorderedAccess)
                    : softgpu::ResourceDesc::buffer(8 * 16, softgpu::ResourceFlags::AllowUnorderedAccess);
        ASSERT_EQ(d3d->createCommittedResource(heap, softgpu::HeapFlags::None, desc,
                                               softgpu::ResourceStates::UnorderedAccess, r),
                  softgpu::kOk);
        dd.slots[slot] = r;
    }
    // Raised by hand to show that a refresh lowers it.
    dd.descriptorRefresh = true;
    for (int parity : {0, 1}) {
        SCOPED_TRACE(parity);
        s.refreshFrameDescriptors(parity, 1);
        EXPECT_FALSE(dd.descriptorRefresh);
        const softgpu::Descriptor* written = dd.descriptorHeap->descriptors();
        for (int i = 0; i < 42; ++i) {
            const ExpectedView& v = kViews[i];
            // For pair 5, parity 0 gives slot 9 as current and 10 as previous; parity 1 gives 10
            // and 9. The two expressions never name the same slot for one parity.
            int slot = v.pair == 0 ? 49 : v.current ? 2 * v.pair - 1 + parity : 2 * v.pair - parity;
            EXPECT_EQ(written[i].kind, v.kind) << "heap slot " << i;
            EXPECT_EQ(written[i].resource, dd.slots[slot].get()) << "heap slot " << i;
            if (v.stride) {
                EXPECT_EQ(written[i].elementStride, v.stride) << "heap slot " << i;
                // Normal & Depth (pair 5): its 8 records and the 4 its float depth plane fills.
                EXPECT_EQ(written[i].elementCount, v.pair == 5 ? 12u : 8u) << "heap slot " << i;
            }
        }
        EXPECT_EQ(written[14].format, softgpu::Format::R32Float);
        EXPECT_EQ(written[42].kind, softgpu::DescriptorKind::Empty);
    }
    // The second argument of refreshFrameDescriptors is added to the frame counter, so the two
    // passes bring it from 0 to 2.
    EXPECT_EQ(s.frameCounter(), 2);
    EXPECT_EQ(s.frameParity(), 1);
    // A step of -1 takes one frame back, from 2 to 1.
    s.refreshFrameDescriptors(0, -1);
    EXPECT_EQ(s.frameCounter(), 1);
    softgpu::takeValidationMessages();  // views of small test buffers are out of their range
}

}  // namespace
}  // namespace nebx
