/*
 * Checks how a scene builds, refreshes and loses its shader-visible descriptor heap, on one device
 * and on two. The expected layout is a fixed region of 143 slots, then one slot per texture, then
 * the geometry descriptors. Each test sets up the fake services (textures, counts, hooks), calls
 * create(), and drives updateDescriptorHeap() as a frame would. It then reads back heap sizes,
 * slot records, build counters and log lines. Hooks that need to count use static variables, so
 * the tests reset those before use.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/command_recording_test.h"
#include "src/gpu/command_wrapper.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene_resources_fixture_test.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

using softgpu::DescriptorKind;
using Buffer = softgpu::Ref<softgpu::Resource>;

class SceneDescriptorHeapTest : public testing::SceneResourcesTest {
protected:
    // Total slots of one device's heap. It dereferences the heap, so it can only be called once
    // create() has succeeded.
    uint32_t heapSize(int device = 0) const {
        return scene->deviceData()[device].descriptorHeap->getDesc().numDescriptors;
    }
    static void countMap(Scene&) { ++mapped; }
    static inline int mapped = 0;
};

TEST_F(SceneDescriptorHeapTest, WithoutTexturesTheFixedRegionIsTheHeap) {
    ASSERT_TRUE(create(8, 8, {}));
    // No textures and no loaded geometry, so 143 + 0 + 0: the other tests add their textures and
    // geometry to this number.
    EXPECT_EQ(heapSize(), 143u);
    const auto& heap = scene->deviceData()[0].descriptorHeap;
    EXPECT_EQ(heap->name(), "Scene and Geometry Descriptor Heap");
    EXPECT_TRUE(any(heap->getDesc().flags & softgpu::DescriptorHeapFlags::ShaderVisible));
    ASSERT_TRUE(scene->deviceData()[0].gpu.timestampQueries);
    EXPECT_EQ(scene->deviceData()[0].gpu.timestampQueries->count(), 4u);
    EXPECT_EQ(scene->deviceData()[0].gpu.timestampQueries->desc().type, softgpu::QueryHeapType::Timestamp);
    EXPECT_TRUE(scene->deviceData()[0].gpu.samplerHeap);
}

TEST_F(SceneDescriptorHeapTest, TexturesSitAtTheirSlotAfterTheFixedRegion) {
    // The argument is the device index. The references are kept so that slot contents can be
    // compared with the exact resource below.
    Buffer flat = texture2D(0), volume = texture3D(0), loading = texture2D(0);
    services.addTexture({flat});
    services.addTexture({volume}, kTextureResident, 2);
    services.addTexture({loading}, 0);  // still loading
    services.addTexture({nullptr});     // no resource on this device
    // Textures 0 and 2 get a nonzero counter while texture 1 stays at 0. Only texture 0 has both a
    // counter and a written view, so it alone must end up published.
    services.textures[0].counter = 1;
    services.textures[2].counter = 1;
    ASSERT_TRUE(create(8, 8, {}));
    // All four entries count, including the loading one and the one without a resource. A
    // texture's slot is 143 plus its index, so the gaps must be kept: dropping one would shift
    // every later texture.
    EXPECT_EQ(heapSize(), 143u + 4u);
    EXPECT_EQ(slot(0, 143).kind, DescriptorKind::ShaderResource);
    EXPECT_EQ(slot(0, 143).resource, flat.get());
    EXPECT_EQ(slot(0, 143).dimension, uint8_t(softgpu::SrvDimension::Texture2D));
    EXPECT_EQ(slot(0, 144).resource, volume.get());
    EXPECT_EQ(slot(0, 144).dimension, uint8_t(softgpu::SrvDimension::Texture3D));
    // Slots without a usable texture hold null views, not empty records.
    for (uint32_t s : {145u, 146u}) {
        EXPECT_EQ(slot(0, s).kind, DescriptorKind::ShaderResource) << s;
        EXPECT_EQ(slot(0, s).resource, nullptr) << s;
    }
    EXPECT_TRUE(services.textures[0].published);
    EXPECT_FALSE(services.textures[1].published);  // counter 0
    EXPECT_FALSE(services.textures[2].published);  // not written
}

TEST_F(SceneDescriptorHeapTest, GeometryFollowsTheTextures) {
    SceneLoadResult result;
    TsUtils::ErrorCode err;
    // Loaded before create(), so that the object tree already has its groups when the heap is
    // sized.
    ASSERT_TRUE(scene->loadScene(err, nullptr, kLoadNewScene, false, SceneLoadOptions{}, result).isOk());
    ASSERT_NE(scene->tlas(), nullptr);
    services.addTexture({texture2D(0)});
    services.addTexture({texture2D(0)});
    // The hook's lambda captures nothing and reports through statics. They are reset by hand
    // because a static keeps its value if the test is run again in the same process.
    static uint32_t base = 0;
    static int calls = 0;
    base = 0;
    calls = 0;
    scene->resources().fillGeometryDescriptors = [](Scene&, int32_t, softgpu::DescriptorHeap* heap,
                                                    uint32_t b) {
        EXPECT_NE(heap, nullptr);
        base = b;
        ++calls;
    };
    ASSERT_TRUE(create(8, 8, {}));
    // The two unit light shapes: one geometry each, both light structures.
    uint32_t g = 0, l = 0;
    for (auto e : scene->tlas()->groups) {
        g += e.value->blas->geometryCount();
        // find() returns capacity() for a missing key, so this is the test for "is a light
        // structure". Light geometry adds to both g and l.
        if (scene->tlas()->lightBlases.find(e.value->blas) != scene->tlas()->lightBlases.capacity())
            l += e.value->blas->geometryCount();
    }
    EXPECT_EQ(g, 2u);
    // Each geometry takes 17 slots and each light geometry 3 more. With g = 2 and l = 2 that gives
    // 143 + 2 + 34 + 6 = 185.
    EXPECT_EQ(heapSize(), 143u + 2u + 17u * g + 3u * l);
    EXPECT_EQ(calls, 1);
    // Geometry starts right behind the two textures: 143 + 2 = 145.
    EXPECT_EQ(base, 145u);
}

TEST_F(SceneDescriptorHeapTest, RebuildsOnlyWhenTheTextureCountMoves) {
    // The counter is shared by the whole fixture class, so it starts from zero here. The hook is
    // installed before create(), which lets the later check for 0 cover the first build as well.
    mapped = 0;
    scene->resources().mapShaderTables = &countMap;
    ASSERT_TRUE(create(8, 8, {}));
    const auto* first = scene->deviceData()[0].descriptorHeap.get();
    // create() has already moved both counters, so the checks below compare against these values
    // instead of absolute numbers.
    const int32_t builds = scene->resources().heapBuilds, writes = scene->resources().fixedWrites;
    EXPECT_FALSE(scene->isDescriptorHeapStale());
    scene->updateDescriptorHeap();
    EXPECT_EQ(scene->resources().heapBuilds, builds);
    EXPECT_EQ(scene->resources().fixedWrites, writes);
    // New materials or graphs: the fixed region again, same heap.
    services.materialCount = 3;
    // Stale covers both kinds of work: a changed material or graph count needs only the fixed
    // slots rewritten, a changed texture count needs a new heap.
    EXPECT_TRUE(scene->isDescriptorHeapStale());
    scene->updateDescriptorHeap();
    EXPECT_EQ(scene->resources().fixedWrites, writes + 1);
    services.graphCount = 2;
    scene->updateDescriptorHeap();
    EXPECT_EQ(scene->resources().fixedWrites, writes + 2);
    EXPECT_EQ(scene->resources().heapBuilds, builds);
    EXPECT_EQ(scene->deviceData()[0].descriptorHeap.get(), first);
    EXPECT_EQ(mapped, 0);
    // A new texture: a new heap with its slot, and the shader tables mapped anew.
    services.addTexture({texture2D(0)});
    EXPECT_TRUE(scene->isDescriptorHeapStale());
    scene->updateDescriptorHeap();
    EXPECT_EQ(scene->resources().heapBuilds, builds + 1);
    EXPECT_EQ(heapSize(), 144u);
    EXPECT_EQ(mapped, 1);
    EXPECT_FALSE(scene->isDescriptorHeapStale());
    // A released texture moves the count too, even with fewer slots in use.
    services.changeCount += 1;
    scene->updateDescriptorHeap();
    EXPECT_EQ(scene->resources().heapBuilds, builds + 2);
}

// The change count is read with the slot count, under the lock and first: a texture
// created by a loading thread right after that is seen at the next frame.
TEST_F(SceneDescriptorHeapTest, TextureAddedDuringTheBuildIsPickedUpNextFrame) {
    ASSERT_TRUE(create(8, 8, {}));
    services.addTexture({texture2D(0)});
    Buffer late = texture2D(0);
    // Drops the calls made by create(), so that index 0 below is the first call of the update.
    services.calls.clear();
    // Runs when the build releases the lock, placing the second texture between the build's
    // reading of the counts and the end of the build.
    services.afterUnlock = [&] { services.addTexture({late}); };
    scene->updateDescriptorHeap();
    ASSERT_GE(services.calls.size(), 5u);
    // update's own count read, then the build's locked section.
    EXPECT_EQ(services.calls[1], "lock");
    EXPECT_EQ(services.calls[2], "count(locked)");
    EXPECT_EQ(services.calls[3], "highest(locked)");
    EXPECT_EQ(services.calls[4], "unlock");
    // The build sized the heap from what it read under the lock, one texture, so 143 + 1. The
    // change count it remembers is equally old, which keeps the heap stale. Reading the count
    // after the unlock would mark the late texture as seen and leave it without a slot.
    EXPECT_EQ(heapSize(), 144u);
    EXPECT_TRUE(scene->isDescriptorHeapStale());
    scene->updateDescriptorHeap();
    EXPECT_EQ(heapSize(), 145u);
    EXPECT_EQ(slot(0, 144).resource, late.get());
    EXPECT_FALSE(scene->isDescriptorHeapStale());
}

TEST_F(SceneDescriptorHeapTest, MinMipBuffersFollowTheCapacity) {
    ASSERT_TRUE(create(8, 8, {}));
    // A reference into the scene's record, so after each rebuild below it shows the current
    // buffers.
    const SceneDeviceResources& r = scene->deviceData()[0].gpu;
    ASSERT_TRUE(r.minMipGpu && r.minMipReadback);
    EXPECT_GE(r.minMipGpu.size(), 64u);
    EXPECT_EQ(r.minMipGpu.resource()->name(), "TextureManager::MinMip::GPU");
    // Identity of the buffer's holder: a rebuild at unchanged capacity must keep the same buffer,
    // not make an equal one.
    const ResourceHolder* gpu = r.minMipGpu.holder();
    ASSERT_TRUE(scene->createAndFillDescriptorHeap());
    EXPECT_EQ(r.minMipGpu.holder(), gpu);
    services.capacity = 32;
    ASSERT_TRUE(scene->createAndFillDescriptorHeap());
    // The size is four times the capacity: 32 x 4 = 128.
    EXPECT_EQ(r.minMipGpu.size(), 128u);
    EXPECT_EQ(scene->resources().minMipCapacity, 32u);
}

TEST_F(SceneDescriptorHeapTest, FailedTextureInfoUpdateBreaksTheScene) {
    static int calls = 0;
    calls = 0;
    scene->resources().fillGeometryDescriptors = [](Scene&, int32_t, softgpu::DescriptorHeap*, uint32_t) {
        ++calls;
    };
    services.updateOk = false;
    EXPECT_FALSE(create(8, 8, {}));
    EXPECT_EQ(scene->brokenState(), 1);
    // The failed update must end the build before the geometry step, so the hook is never reached.
    EXPECT_EQ(calls, 0);
}

// A heap that cannot be made is reported once and breaks the scene; nothing is thrown.
TEST_F(SceneDescriptorHeapTest, FailedHeapCreationIsReportedNotThrown) {
    // This result stays in force for later heap creations until it is set back, so it is restored
    // right after create() and before any check.
    softgpu::setCreateDescriptorHeapResult(softgpu::DescriptorHeapType::CbvSrvUav,
                                           softgpu::kErrorOutOfMemory);
    // Starts as true so that a create() that throws before assigning also fails the check on ok.
    bool ok = true;
    EXPECT_NO_THROW(ok = create(8, 8, {}));
    softgpu::setCreateDescriptorHeapResult(softgpu::DescriptorHeapType::CbvSrvUav, softgpu::kOk);
    EXPECT_FALSE(ok);
    EXPECT_EQ(scene->brokenState(), 1);
    EXPECT_EQ(log.count("at nebx::createDescriptorHeap:"), 1);
    EXPECT_FALSE(scene->deviceData()[0].descriptorHeap);
    // The per-frame update leaves a scene without heap alone.
    EXPECT_NO_THROW(scene->updateDescriptorHeap());
}

class TwoDeviceHeapTest : public testing::TwoDeviceResourcesTest {
protected:
    // Looks at the direct command list of each device. A list without a recording counts as empty.
    bool recordedNothing() const {
        for (Device* d : devices) {
            const softgpu::detail::Recording* r = d->directWrapper->list->recording();
            if (r && !r->words.empty()) return false;
        }
        return true;
    }
    // Counts error lines of any wording, so an additional, different message is noticed too.
    int errorLines() { return log.count("ERROR"); }

public:  // the cases reach it
    // A texture on both devices: the next heap update rebuilds the heaps.
    void addTexture() { services.addTexture({texture2D(0), texture2D(1)}); }
};

TEST_F(TwoDeviceHeapTest, EachDeviceHasItsOwnHeapAndItsOwnTextures) {
    Buffer onSecond = texture2D(1);
    // One texture entry with a resource per device: none on device 0, one on device 1. Both heaps
    // reserve the same slot for it, with a null view on device 0.
    services.addTexture({nullptr, onSecond});
    ASSERT_TRUE(create(8, 8, {}));
    ASSERT_TRUE(scene->deviceData()[0].descriptorHeap && scene->deviceData()[1].descriptorHeap);
    EXPECT_NE(scene->deviceData()[0].descriptorHeap.get(), scene->deviceData()[1].descriptorHeap.get());
    EXPECT_EQ(slot(0, 143).resource, nullptr);
    EXPECT_EQ(slot(1, 143).resource, onSecond.get());
}

// Every way the heaps can go missing on a healthy two-device scene: one report, a broken
// scene, no exception, and the next frame's update and dispatch record nothing.
TEST_F(TwoDeviceHeapTest, EachHeapFailureReportsOnceAndStopsTheFrames) {
    using Scenario = std::function<void(TwoDeviceHeapTest&)>;
    // Builds a scenario for one heap type. The refusal is lifted before the scenario returns, so
    // what the following frame does depends on the broken scene and not on a heap still being
    // refused.
    auto heapRefused = [](softgpu::DescriptorHeapType type) {
        return [type](TwoDeviceHeapTest& t) {
            softgpu::setCreateDescriptorHeapResult(type, softgpu::kErrorOutOfMemory);
            t.addTexture();
            t.scene->updateDescriptorHeap();
            softgpu::setCreateDescriptorHeapResult(type, softgpu::kOk);
        };
    };
    const struct {
        // Also read by the loop: a text containing "device is gone" makes it remove device 1
        // before the scenario runs. Rewording a case can therefore change what it tests.
        const char* what;
        Scenario force;
        const char* report;
    } cases[] = {
        {"the scene heap is refused at a rebuild", heapRefused(softgpu::DescriptorHeapType::CbvSrvUav),
         "at nebx::createDescriptorHeap:"},
        {"the sampler heap is refused at a rebuild", heapRefused(softgpu::DescriptorHeapType::Sampler),
         "at nebx::createDescriptorHeap:17"},
        {"a device is gone at a rebuild",
         [](TwoDeviceHeapTest& t) {
             // The new texture moves the change count, which sends the update down the rebuild
             // path.
             t.addTexture();
             t.scene->updateDescriptorHeap();
         },
         "Device 1 is missing; the scene heaps are not created."},
        {"a device is gone when the sampler heaps are made",
         [](TwoDeviceHeapTest& t) { t.scene->shaderResources().createSamplerHeaps(); },
         "Device 1 is missing; the scene's sampler heaps are not created."},
        {"a device is gone when the fixed region is rewritten",
         [](TwoDeviceHeapTest& t) {
             // Only the material count changes, so the update takes the path that rewrites the
             // fixed slots in the existing heaps.
             t.services.materialCount += 1;
             t.scene->updateDescriptorHeap();
         },
         "Device 1 is missing; the fixed descriptors are not written."},
        {"a heap is gone when the fixed region is rewritten",
         [](TwoDeviceHeapTest& t) {
             // Device 1 itself stays and just its heap is dropped, while device 0 still has a heap
             // that could be written. The marker check below shows whether it was.
             t.scene->deviceData()[1].descriptorHeap = nullptr;
             t.services.materialCount += 1;
             t.scene->updateDescriptorHeap();
         },
         "The scene heap of device 1 is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A broken scene cannot serve the next case, so each one gets a new scene. The services
        // are shared, and their textures and counts pile up from case to case, which is why no
        // slot totals are checked here.
        scene = std::make_unique<Scene>(hub, sceneServices);
        scene->resources().services = &services;
        ASSERT_TRUE(create(8, 8, {}));
        // Submits what create() recorded and waits for it, so that recordedNothing() later judges
        // only the frames after the failure.
        for (Device* d : devices) d->directWrapper->waitForFence(d->directWrapper->execute());
        ASSERT_EQ(scene->brokenState(), 0);
        // Device 0's first fixed slot, overwritten so that a rewrite would show.
        softgpu::CpuDescriptorHandle first =
            scene->deviceData()[0].descriptorHeap->getCpuDescriptorHandleForHeapStart();
        // Slot address: heap start plus slot index times the device's descriptor size. At a size
        // of 32, for example, slot 2 would start 64 bytes in.
        first.ptr += size_t(kSlotTlas) * devices[0]->device->getDescriptorHandleIncrementSize(
                                             softgpu::DescriptorHeapType::CbvSrvUav);
        softgpu::UnorderedAccessViewDesc marker;
        marker.viewDimension = softgpu::UavDimension::Buffer;
        devices[0]->device->createUnorderedAccessView(nullptr, nullptr, &marker, first);
        const softgpu::DescriptorHeap* heap0 = scene->deviceData()[0].descriptorHeap.get();
        // From here the log holds only the scenario and the frame after it, which the exact counts
        // below rely on.
        log.clear();
        const bool deviceGone = std::string(c.what).find("device is gone") != std::string::npos;
        Device* second = scene->devices()[1];
        // Done after create(), so the scene was complete with both devices before one disappeared.
        if (deviceGone) internals(*scene).devices()[1] = nullptr;

        EXPECT_NO_THROW(c.force(*this));
        EXPECT_EQ(scene->brokenState(), 1);
        EXPECT_EQ(log.count(c.report), 1);
        EXPECT_EQ(errorLines(), 1) << "reported once";
        // The marker lives in the old heap. If a rebuild replaced device 0's heap, there is
        // nothing to compare; otherwise the failure must have been found before device 0 was
        // written.
        if (scene->deviceData()[0].descriptorHeap.get() == heap0) {
            EXPECT_EQ(slot(0, kSlotTlas).kind, DescriptorKind::UnorderedAccess) << "device 0 was rewritten";
        }

        // The next frame: the heap update and the path-tracing dispatch leave the broken scene alone.
        addTexture();
        RayDispatchRequest request;
        request.width = request.height = 8;
        request.devices.add(0);
        request.devices.add(1);
        const int32_t shares[2] = {8, 8};
        // The texture added just above would make a healthy scene rebuild, so doing nothing here
        // comes from the broken state.
        EXPECT_NO_THROW(scene->updateDescriptorHeap());
        EXPECT_NO_THROW(scene->dispatchPathTracing(request, shares, 2, 1));
        EXPECT_TRUE(recordedNothing());
        // The log was not cleared in between, so the one line is still the scenario's own report.
        EXPECT_EQ(errorLines(), 1) << "nothing more is reported";
        // Put back before the reset, so the scene is destroyed with both devices in its list.
        if (deviceGone) internals(*scene).devices()[1] = second;
        scene.reset();
    }
}

}  // namespace
}  // namespace nebx
