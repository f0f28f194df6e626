// Test set-up of the scene's shader-visible resources: a scene on software devices with a
// fake of the managers it reads (textures, materials, graphs, lights, clouds).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/descriptor_heap.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/scene.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/test_materials_test.h"

namespace nebx::testing {

// Stands in for the texture, material, light and cloud managers with plain public members that a
// test sets directly. The lock, unlock, highest-slot and change-count calls are also logged in
// calls, the latter two with the lock state, so a test can check their order.
class FakeResourceServices : public SceneResourceServices {
public:
    struct Texture {
        uint32_t flags = kTextureResident;
        int32_t dimension = 1;
        std::vector<softgpu::Ref<softgpu::Resource>> perDevice;  // null: none on that device
        int32_t counter = 0;
        bool published = false;
    };

    void lockTextures() override {
        // A nested lock is reported but does not stop the test. The flag is a plain bool, so a
        // single unlock clears it however many locks came before.
        EXPECT_FALSE(locked) << "the texture lock is not recursive";
        locked = true;
        calls.push_back("lock");
    }
    void unlockTextures() override {
        locked = false;
        calls.push_back("unlock");
        if (afterUnlock) {
            // Runs once: the function is moved out and the member cleared before the call, so it
            // may itself lock and unlock, or set a new afterUnlock, without being entered again.
            // This lets a test change textures at the moment the lock has just been released.
            auto f = std::move(afterUnlock);
            afterUnlock = nullptr;
            f();
        }
    }
    int32_t highestTextureSlot() override {
        calls.push_back(locked ? "highest(locked)" : "highest");
        // With no textures this is -1, so a loop from 0 up to the highest slot does nothing.
        return int32_t(textures.size()) - 1;
    }
    uint64_t textureChangeCount() override {
        calls.push_back(locked ? "count(locked)" : "count");
        return changeCount;
    }
    uint32_t textureCapacity() override { return capacity; }
    bool updateTextureInfos() override { return updateOk; }
    bool getTexture(int32_t slot, int32_t device, SceneTextureView& out) override {
        EXPECT_TRUE(locked) << "texture " << slot << " read without the lock";
        // For a slot outside the table, out keeps whatever the caller had in it.
        if (slot < 0 || slot >= int32_t(textures.size())) return false;
        const Texture& t = textures[size_t(slot)];
        out.flags = t.flags;
        out.dimension = t.dimension;
        out.counter = t.counter;
        // A texture with fewer perDevice entries than devices is still found, but with a null
        // resource and format Unknown. For example, one made only on device 0 looks like this on
        // device 1.
        out.resource = size_t(device) < t.perDevice.size() ? t.perDevice[size_t(device)] : nullptr;
        out.format = out.resource ? out.resource->getDesc().format : softgpu::Format::Unknown;
        return true;
    }
    // The slot is not range-checked, so it must be one that addTexture returned.
    void markTexturePublished(int32_t slot) override { textures[size_t(slot)].published = true; }
    uint64_t shadingGraphCount() override { return graphCount; }
    uint64_t materialChangeCount() override { return materialCount; }
    void getDeviceArrays(int32_t device, SceneDeviceArrays& out) override {
        // A device with no entry leaves out as the caller passed it.
        if (size_t(device) < arrays.size()) out = arrays[size_t(device)];
    }
    void getCloudInputs(CloudInputs& out) override { out = cloud; }

    // Adds a texture made on every given device; returns its slot.
    int32_t addTexture(std::vector<softgpu::Ref<softgpu::Resource>> resources,
                       uint32_t flags = kTextureResident, int32_t dimension = 1) {
        Texture t;
        t.flags = flags;
        t.dimension = dimension;
        t.perDevice = std::move(resources);
        textures.push_back(std::move(t));
        // Adding counts as a change. A test that edits an entry of textures in place has to raise
        // changeCount itself if the change is to show in textureChangeCount().
        ++changeCount;
        return int32_t(textures.size()) - 1;
    }

    bool locked = false;
    std::vector<std::string> calls;
    std::function<void()> afterUnlock;
    std::vector<Texture> textures;
    uint64_t changeCount = 0;
    // Independent of the number of textures: addTexture neither checks nor raises it.
    uint32_t capacity = 16;
    bool updateOk = true;
    uint64_t graphCount = 0;
    uint64_t materialCount = 0;
    std::vector<SceneDeviceArrays> arrays;
    CloudInputs cloud;
};

// Scene services whose per-frame operations a test may replace; those left empty do what
// the defaults do.
struct ReplaceableSceneServices : SceneServices {
    std::function<bool(Scene&, double)> evaluate;
    std::function<bool(Scene&)> graphsAnimated;
    std::function<void(Scene&, bool)> gpuLights;
    std::function<bool(Scene&, TsUtils::IntHashSet&)> materialRecords;
    std::function<void(Scene&, int32_t, uint32_t)> movingInstances;

    bool evaluateAnimation(Scene& s, double time, int32_t mask) override {
        // A replacement receives the time but not the mask; the mask reaches only the default.
        return evaluate ? evaluate(s, time) : SceneServices::evaluateAnimation(s, time, mask);
    }
    bool anyAnimatedGraph(Scene& s) override {
        return graphsAnimated ? graphsAnimated(s) : SceneServices::anyAnimatedGraph(s);
    }
    void updateGPULights(Scene& s, bool animationChanged) override {
        // With no replacement this does nothing and the base version is not called;
        // dispatchMovingInstances works the same way.
        if (gpuLights) gpuLights(s, animationChanged);
    }
    bool uploadMaterialRecords(Scene& s, TsUtils::IntHashSet& changed) override {
        return materialRecords ? materialRecords(s, changed)
                               : SceneServices::uploadMaterialRecords(s, changed);
    }
    void dispatchMovingInstances(Scene& s, int32_t device, uint32_t groups) override {
        if (movingInstances) movingInstances(s, device, groups);
    }
};

// Gives each test a scene wired to the fake managers and to the replaceable services. Both are
// members of this class, and the scene refers to them, so they must outlive it.
class SceneResourcesTest : public SceneHubTest {
protected:
    void SetUp() override {
        SceneHubTest::SetUp();
        scene = std::make_unique<Scene>(hub, sceneServices);
        // Attached after construction, so the Scene constructor itself runs without these
        // managers.
        scene->resources().services = &services;
    }
    void TearDown() override {
        // The scene goes first because it is inherited: left to the destructors, it would outlive
        // services and sceneServices, which are destroyed before the base class's members. The
        // fake's texture references are dropped next, before the base class tears down its own
        // set-up.
        scene.reset();
        for (auto& t : services.textures) t.perDevice.clear();
        SceneHubTest::TearDown();
    }
    softgpu::Ref<softgpu::Resource> texture2D(int device, uint32_t size = 4) {
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Default;
        // Creates the texture on the given device's own node and makes it visible there only, so
        // each device needs a texture of its own.
        heap.creationNodeMask = heap.visibleNodeMask = devices[device]->nodeMask;
        return createTexture2D(*devices[device], size, size, uint32_t(softgpu::Format::R8G8B8A8Unorm),
                               softgpu::ResourceFlags::None, softgpu::ResourceStates::Common, heap, 1);
    }
    softgpu::Ref<softgpu::Resource> texture3D(int device, uint32_t size = 4) {
        softgpu::HeapProperties heap;
        heap.type = softgpu::HeapType::Default;
        heap.creationNodeMask = heap.visibleNodeMask = devices[device]->nodeMask;
        return createTexture3D(*devices[device], size, size, size, uint32_t(softgpu::Format::R8G8B8A8Unorm),
                               heap, 1);
    }
    const softgpu::Descriptor& slot(int device, uint32_t index) const {
        // Reads the heap the device has now, and index is not checked. Call it again after a heap
        // rebuild instead of keeping the reference.
        return scene->deviceData()[device].descriptorHeap->descriptors()[index];
    }
    // Sets the render size and creates the per-frame buffers with no outputs or mattes.
    bool create(int32_t w, int32_t h, const PerFrameBufferOptions& options,
                const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& mattes =
                    TsUtils::Table<softgpu::Ref<softgpu::Resource>>()) {
        // The size has to be set first, because the per-frame buffers are created for the current
        // render size.
        scene->setRenderSize(w, h, false);
        TsUtils::Table<softgpu::Ref<softgpu::Resource>> outputs;
        return scene->createPerFrameBuffers(outputs, mattes, options);
    }

public:  // the cases of table-driven tests reach them
    ReplaceableSceneServices sceneServices;
    FakeResourceServices services;
};

// The same set-up on two software devices, so that texture2D(), slot() and the perDevice lists can
// also be used with device 1.
class TwoDeviceResourcesTest : public SceneResourcesTest {
protected:
    int deviceCount() const override { return 2; }
};

}  // namespace nebx::testing
