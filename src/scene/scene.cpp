/*
 * Sets up, empties and tears down a scene that is mirrored on several devices, and rewrites the
 * views its frames use. m_deviceData runs parallel to m_devices, so one index serves both. clear
 * is the common way to drop content, for the destructor and for freeBrokenScene alike; it first
 * waits for background tasks and the devices, then releases. refreshFrameDescriptors picks between
 * the two buffers of each pair by frame parity and skips devices that have no descriptor heap yet.
 */
#include "src/scene/scene.h"

#include <cstring>
#include <vector>

#include "platform/softgpu/adapter.h"
#include "platform/softgpu/command_queue.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/log/log.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/memory_report.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/material_services.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene_root_signatures.h"
#include "src/scene/scene_services.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

namespace {

// Runs and waits for one device's pending command list.
class SubmitAndWaitAllMT : public TsUtils::MultiThreaded {
public:
    explicit SubmitAndWaitAllMT(const TsUtils::Table<Device*>& devices) : m_devices(devices) {}
    int threadProc(int*, int*, int threadIndex, int) override {
        // Thread indices beyond the device count have nothing to do and return at once.
        if (threadIndex < m_devices.count()) {
            CommandWrapper* w = m_devices[threadIndex]->directWrapper;
            w->execute();
            w->waitIdle();
        }
        return 0;
    }

private:
    // A reference, not a copy: the scene's device table must stay unchanged while the threads run.
    const TsUtils::Table<Device*>& m_devices;
};

// Per-frame descriptors: which pair, which view, how many bytes per element.
enum class View { StructuredUAV, TextureUAV, TypedFloatUAV, BufferSRV };
// One view to write per frame. Pairs 1 to 24 occupy slots 1 to 48 of a device's slots, and current
// selects which half of the pair is viewed.
struct FrameDescriptor {
    int32_t pair;  // 0: the bake texture of slot 49
    bool current;
    View view;
    uint32_t stride;
};
// The pair of "Normal & Depth", whose buffers end in a plane of one float depth a pixel: its
// views take as many more records as cover the plane.
constexpr int32_t kNormalDepthPair = 5;
// The views are written in table order from the start of the heap, so the order is part of the
// heap's layout: 24 views of current resources, 17 of the other halves, then the bake texture.
// Moving or inserting an entry shifts those behind it.
constexpr FrameDescriptor kFrameDescriptors[42] = {
    {4, true, View::StructuredUAV, 8},   {1, true, View::TextureUAV, 0},
    {5, true, View::StructuredUAV, 8},   {6, true, View::StructuredUAV, 4},
    {7, true, View::StructuredUAV, 16},  {8, true, View::StructuredUAV, 8},
    {9, true, View::StructuredUAV, 8},   {2, true, View::StructuredUAV, 8},
    {3, true, View::StructuredUAV, 16},  {11, true, View::StructuredUAV, 8},
    {12, true, View::StructuredUAV, 4},  {14, true, View::StructuredUAV, 8},
    {13, true, View::StructuredUAV, 8},  {10, true, View::StructuredUAV, 8},
    {15, true, View::TypedFloatUAV, 4},  {16, true, View::StructuredUAV, 12},
    {17, true, View::StructuredUAV, 12}, {18, true, View::StructuredUAV, 12},
    {19, true, View::StructuredUAV, 12}, {20, true, View::StructuredUAV, 12},
    {21, true, View::StructuredUAV, 12}, {22, true, View::StructuredUAV, 12},
    {23, true, View::StructuredUAV, 8},  {24, true, View::StructuredUAV, 8},
    {9, false, View::BufferSRV, 8},      {10, false, View::BufferSRV, 8},
    {13, false, View::BufferSRV, 8},     {2, false, View::BufferSRV, 8},
    {3, false, View::BufferSRV, 16},     {5, false, View::BufferSRV, 8},
    {16, false, View::BufferSRV, 12},    {17, false, View::BufferSRV, 12},
    {18, false, View::BufferSRV, 12},    {19, false, View::BufferSRV, 12},
    {20, false, View::BufferSRV, 12},    {21, false, View::BufferSRV, 12},
    {22, false, View::BufferSRV, 12},    {23, false, View::BufferSRV, 8},
    {24, false, View::BufferSRV, 8},     {7, false, View::BufferSRV, 16},
    {8, false, View::BufferSRV, 8},      {0, true, View::TextureUAV, 0},
};

}  // namespace

// Takes the next scene id from the hub, which clear later uses to release just this scene's
// textures and materials. The first camera must exist before the pick buffer is set up, because
// the buffer takes its size from camera 0.
Scene::Scene(SceneHub& h, SceneServices& s)
    : m_hub(&h),
      m_sceneId(h.sceneCounter++),
      m_threadManager(h.threadManager),
      m_materials(h.materials),
      m_services(s) {
    m_shaderResources.state().services = s.resourceServices();
    m_assets.setServices(&s);
    for (Device* d : h.devices) m_devices.add(d);
    m_movingInstances = std::make_unique<MovingInstances>();
    m_cameras.add(CameraRef(new CameraState));

    m_deviceData.setCount(m_devices.count());
    for (int32_t i = 0; i < m_devices.count(); ++i) {
        SceneDeviceData& dd = m_deviceData[i];
        dd.lutElementCount = 0;
        dd.lutElementStride = 12;
        CommandWrapper* w = m_devices[i]->directWrapper;
        // A device without a direct wrapper or queue becomes an error result here, so it is
        // reported like a failed query and construction goes on.
        softgpu::Result hr =
            w && w->queue ? w->queue->getTimestampFrequency(&dd.timerFrequency) : softgpu::kErrorPointer;
        // The scene is built without a timer frequency; only the GPU timings suffer.
        if (softgpu::failed(hr)) reportD3DError(hr, "nebx::Scene::Scene", 94);
        // Slot 0 holds the root signature, which is why the buffer pairs start at slot 1.
        dd.slots[0] = createSceneGlobalRootSignature(m_devices[i]->device);
    }
    m_perDeviceValues.setCount(m_devices.count());

    m_gizmos = std::make_unique<GizmoManager>(this);
    m_pickBuffer = std::make_unique<PickBuffer>();
    m_pickBuffer->width = m_cameras[0]->renderWidth;
    m_pickBuffer->height = m_cameras[0]->renderHeight;
}

// clear still empties the top-level structure through m_tlas, so the deletion has to come after
// it.
Scene::~Scene() {
    clear(0);
    delete m_tlas;
    m_tlas = nullptr;
    m_services.forgetScene(*this);
}

void Scene::waitIdleAll() {
    for (Device* d : m_devices)
        if (d->directWrapper) d->directWrapper->waitIdle();
}

// Returns the devices' pending work finished, not merely submitted. With one device or no thread
// manager they are handled one after the other, each waited for before the next starts; otherwise
// each device gets its own thread, so the waits overlap.
void Scene::submitAndWaitAll() {
    ++m_submitCount;
    if (m_devices.count() == 1 || !m_threadManager) {
        for (Device* d : m_devices) {
            d->directWrapper->execute();
            d->directWrapper->waitIdle();
        }
        return;
    }
    SubmitAndWaitAllMT job(m_devices);
    m_threadManager->run(m_devices.count(), &job, nullptr, 1);
}

void Scene::flushDeferredReleases() {
    // The devices' deferred-release lists are emptied by their owner; the scene keeps none.
}

// Camera 0 always stays. The active index goes back to 0 because it may name a camera that was
// just removed.
void Scene::releaseExtraCameras() {
    for (int32_t i = 1; i < m_cameras.count(); ++i) m_cameras[i].reset();
    m_cameras.setCount(1);
    m_activeCamera = 0;
}

void Scene::removeAllLights() { m_lights.clearLights(); }

void Scene::clear(int32_t newBrokenState) {
    // Nothing of the old content may still be in flight: mesh tasks write into the
    // structures and read the parsed scenes that go below.
    waitForBackgroundTasks(nullptr, nullptr);
    // The tasks are waited for first and the devices second; only then may keptAlive let go of
    // resources that a command list could still be using.
    waitIdleAll();
    for (SceneDeviceData& dd : m_deviceData) dd.keptAlive.clear();
    // Objects give up their movable objects; lights belong to the light table.
    for (SceneObjectRecord& r : m_objectTree.objects) {
        // The record's pointer is nulled before the deletion, so no record points to a deleted
        // object. Kind 1 is not deleted here, since the light table owns it and removeAllLights
        // drops it below.
        MovableObject* m = r.movable;
        r.movable = nullptr;
        if (m && m->movableKind() != 1) delete m;
    }
    // Edits and assets.
    m_edits.clearChangedObjects();
    m_assets.clear();
    m_liveSync.forgetInstancerGroups();  // the live link's groups went with its asset
    // Lights and the top-level structure's content.
    removeAllLights();
    m_gpuLights.clearContent();
    // The structure is emptied but kept, so the scene can be filled again; only the destructor
    // deletes it.
    if (m_tlas) m_tlas->clear();
    // The devices' heaps.
    for (SceneDeviceData& dd : m_deviceData) {
        // Without a heap refreshFrameDescriptors passes over the device until a new one has been
        // created.
        dd.descriptorHeap = nullptr;
        dd.addedStructures = 0;
    }
    // Counters, statistics and extra cameras.
    m_shaderResources.resetHeapCounts();
    // Zeroes bytes 304 to 559 of the per-frame data and leaves the rest as it was.
    std::memset(m_frameUploads.perFrameData() + 304, 0, 256);
    m_stats.reset();
    m_frameCounter = 0;
    releaseExtraCameras();
    // Selection, hierarchy and bounds.
    m_edits.clearSelectionAndNewObjects();
    m_hierarchyMode = 1;
    m_objectTree.clear();
    for (int k = 0; k < 3; ++k) {
        // An inverted box marks "no bounds": the minima start at 1e20 and the maxima at -1e20, so
        // taking min and max with a first x of 3 makes both 3.
        m_bounds[k] = 1e20f;
        m_bounds[k + 3] = -1e20f;
    }
    // The unit shapes went with the top-level structure's content.
    m_lights.resetForClear();
    // The live link, and the scene's textures and materials.
    m_liveLinkActive = 0;
    // The hub's stores are released by scene id, and either store may be absent.
    if (m_hub->textures) m_hub->textures->releaseScene(m_sceneId);
    if (m_materials) m_materials->releaseSceneMaterials(m_sceneId);
    // The sequences drive instances and cameras that went with the content.
    m_animation.clear();
    // The new state.
    m_brokenState = newBrokenState;
    m_structuresOutOfDate = false;
    m_topLevelUpdatePending = false;
    logInfo("Scene cleared.");
}

// Acts on state 1 only. clear(2) moves the scene to state 2, so a second call returns at once and
// the content is not cleared again.
void Scene::freeBrokenScene() {
    if (m_brokenState != 1) return;
    logProcessMemory();
    logInfo("Freeing memory of broken scene...");
    clear(2);
    logProcessMemory();
}

// Reports the first device's adapter only, and leaves out a line whose query fails.
void Scene::logProcessMemory() {
    if (m_devices.count() == 0 || !m_devices[0]->adapter) return;
    softgpu::VideoMemoryInfo local, nonLocal;
    if (softgpu::succeeded(
            m_devices[0]->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, local)))
        logMemoryBudget("Process Dedicated | ", local);
    if (softgpu::succeeded(
            m_devices[0]->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::NonLocal, nonLocal)))
        logMemoryBudget("Process Shared    | ", nonLocal);
}

// Cameras keep the plain size plus a scale, while gizmos and pick buffer work in scaled pixels.
// For 1920 x 1080 doubled, the cameras hold 1920 x 1080 with scale 2, the gizmos 3840 x 2160 and
// the pick table 8,294,400 entries.
void Scene::setRenderSize(int32_t width, int32_t height, bool doubled) {
    m_renderScale = doubled ? 2.0f : 1.0f;
    for (CameraRef& c : m_cameras) {
        c->renderScale = m_renderScale;
        c->renderWidth = width;
        c->renderHeight = height;
        c->changed = 1;
    }
    const int32_t m = doubled ? 2 : 1;
    const int32_t w = width * m, h = height * m;
    m_gizmos->renderScale = m_renderScale;
    m_gizmos->renderWidth = w;
    m_gizmos->renderHeight = h;
    // Each rectangle restarts outside the picture on both sides: w and h lie one past the last
    // pixel, -1 one before the first.
    for (PixelRect& r : m_gizmos->selectionRects) r = {w, h, -1, -1, -1, -1};
    m_gizmos->pickTable.assign(size_t(w) * size_t(h), 0);
    m_pickBuffer->width = w;
    m_pickBuffer->height = h;
}

// parity must be 0 or 1, as any other value would lead to the slots of a neighbouring pair. The
// frame counter advances by step even when no device has a heap.
void Scene::refreshFrameDescriptors(int32_t parity, int32_t step) {
    m_frameCounter += step;
    m_frameParity = parity;
    const CameraState* camera = activeCameraState();
    const uint32_t elements = uint32_t(camera->renderWidth) * uint32_t(camera->renderHeight);
    for (int32_t d = 0; d < m_devices.count(); ++d) {
        SceneDeviceData& dd = m_deviceData[d];
        if (!dd.descriptorHeap) continue;  // the heap comes with the scene's first frame
        const Device::DevicePtr& device = m_devices[d]->device;
        uint32_t increment = device->getDescriptorHandleIncrementSize(softgpu::DescriptorHeapType::CbvSrvUav);
        softgpu::CpuDescriptorHandle handle = dd.descriptorHeap->getCpuDescriptorHandleForHeapStart();
        // Parity swaps the halves of a pair. For pair 5, parity 0 takes slot 9 as current and 10
        // as the other; parity 1 takes 10 and 9, so what one frame wrote is read in the next when
        // parity alternates.
        for (const FrameDescriptor& f : kFrameDescriptors) {
            // Pair k: slot 2k - 1 for parity 0, 2k for parity 1.
            int32_t slot = f.pair == 0 ? 49 : (f.current ? 2 * f.pair - 1 + parity : 2 * f.pair - parity);
            softgpu::Ref<softgpu::Resource> resource = dd.slots[slot].as<softgpu::Resource>();
            // A depth is 4 bytes and a record 8, so the depth plane adds half as many records,
            // rounded up. Five pixels give 5 + 3 = 8 records, or 64 bytes for the 60 needed.
            const uint32_t count = f.pair == kNormalDepthPair ? elements + (elements + 1) / 2 : elements;
            switch (f.view) {
                case View::StructuredUAV:
                    Device::createStructuredBufferUAV(device, handle, increment, resource, count, f.stride);
                    break;
                case View::TypedFloatUAV:
                    // The element size comes from the format here; the table's stride is not used
                    // for typed views.
                    Device::createBufferUAV(device, handle, increment, resource, elements,
                                            softgpu::Format::R32Float);
                    break;
                case View::TextureUAV:
                    Device::createTextureUAV(device, handle, increment, resource, 0);
                    break;
                case View::BufferSRV:
                    Device::createBufferSRV(device, handle, increment, resource, count, f.stride, 0);
                    break;
            }
        }
        // Cleared only for devices whose views were rewritten; one skipped for lack of a heap
        // keeps its request.
        dd.descriptorRefresh = false;
    }
}

// An object counts as hidden only if it has an instance whose low seven mask bits are all zero:
// mask 0x80 is hidden, 0x81 is not. Without a top-level structure, a valid index or an instance
// the answer is false.
bool Scene::isObjectHidden(int32_t index) const {
    const SceneObjectTree& tree = objectTree();
    const TLASInstance* instance = tlas() && tree.inRange(index) && tree.objects[index].instanceId >= 0
                                       ? tlas()->findInstance(tree.objects[index].instanceId)
                                       : nullptr;
    return instance && (instance->instanceMask & 0x7F) == 0;
}

// The state is not stored in the object but asked of the graph, where setObjectTemporary makes or
// removes the link.
bool Scene::isObjectTemporary(int32_t index) const { return graph().isTemporary({Graph::kMovable, index}); }

void Scene::setObjectTemporary(int32_t index, bool temporary) {
    // Connect and disconnect must name the same two ends and the same link kind, or the link made
    // by one would not be the one removed by the other.
    const Graph::SlotSpec object{{Graph::kMovable, index}, nullptr};
    const Graph::SlotSpec temporaries{{Graph::kTempObjects, 0}, nullptr};
    if (temporary)
        graph().connect(object, temporaries, kSavedLink);
    else
        graph().disconnect(object, temporaries, kSavedLink);
}

}  // namespace nebx
