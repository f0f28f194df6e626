// The renderer's scene: objects and instances, the bottom-level structures of all meshes
// and the one top-level structure "Main TLAS", the cameras, the loaded-asset bookkeeping
// and each device's GPU state. It belongs to the GUI thread; multi-device work fans out
// to one job per device.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/object.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/memory_report.h"
#include "src/gpu/resource_ref.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene_animation_state.h"
#include "src/scene/scene_assets.h"
#include "src/scene/scene_device_passes.h"
#include "src/scene/scene_fog_textures.h"
#include "src/scene/scene_frame_uploads.h"
#include "src/scene/scene_gpu_lights.h"
#include "src/scene/scene_lights.h"
#include "src/scene/scene_live_sync.h"
#include "src/scene/scene_load_shares.h"
#include "src/scene/scene_node_pool.h"
#include "src/scene/scene_object_operations.h"
#include "src/scene/scene_objects.h"
#include "src/scene/scene_ray_dispatch.h"
#include "src/scene/scene_resources.h"
#include "src/scene/scene_shader_resources.h"
#include "src/scene/scene_walk.h"
#include "src/scene/selection.h"
#include "src/scene_types/path_resolver.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class PMemStream;
class PluginManager;
class ThreadManager;
}  // namespace TsUtils

namespace nebx {

class AnimatedParamList;
class AsyncTaskManager;
class BLASWrapper;
class Device;
struct FrameSettings;
class MovingInstances;
class SceneMaterialServices;
class PhotometricFileManager;
class PostProcessOptions;
class PropertyDescriptionsManager;
class RendererOptions;
class SceneServices;
class ImportanceMapTextures;
struct HitRecord;
class TLASWrapper;
class TableOfTmpResources;
namespace testing {
struct SceneInternals;
}

// The textures of the scene as the scene sees the texture manager.
// A texture slot that no look-up of the scene read, in the minimum-mip tables and buffers.
inline constexpr int32_t kTextureMipNotNeeded = 256;

class SceneTextureService {
public:
    virtual ~SceneTextureService() = default;
    virtual void releaseScene(int32_t sceneId) = 0;
    virtual void waitForLoads() = 0;
    // The same until stop(user) is true: the loads not begun then are dropped, those begun
    // finish. False when the wait ended so.
    virtual bool waitForLoadsUnless(bool (*stop)(void*), void* user) {
        waitForLoads();
        return true;
    }
    virtual MemoryUsage getMemoryUsage() = 0;
    // The finest mip level the scene's look-ups wanted of each texture slot, from the
    // read-backs of all its devices at once, each of `count` 32-bit values (256: not needed):
    // the table holds the lowest any device wanted, and changes only when that differs. A
    // feedback of the same `view` as the last one only lowers the table: one first sample
    // misses what another found, and a still view must settle.
    virtual void setMinMipFeedback(uint32_t sceneId, uint64_t view, const ResourceRef* readbacks,
                                   int32_t readbackCount, int32_t count) {}
};

// What the scene takes from the hub it is built on.
struct SceneHub {
    int32_t sceneCounter = 0;  // the scene takes its value and increments it
    TsUtils::ThreadManager* threadManager = nullptr;
    SceneMaterialServices* materials = nullptr;
    TsUtils::PluginManager* pluginManager = nullptr;
    SceneTextureService* textures = nullptr;
    PhotometricFileManager* photometricFiles = nullptr;  // the lights' IES files
    TsUtils::Table<Device*> devices{-1};
};

struct SceneLoadOptions {
    int32_t liveLinkMode = 0;  // 0 a file; 2 or 3 the live-link scene
    uint8_t deferFinalize = 0;
    uint8_t createDefaultSun = 0;
    TsUtils::CharString name;
    uint8_t loopAnimation = 0;
    // The renderer options a scene file's environment fog goes to, and the post-processing
    // options a new main scene's colour mapping goes to; null: not read.
    RendererOptions* fogOptions = nullptr;
    PostProcessOptions* toneMapOptions = nullptr;
};

struct SceneLoadResult {
    int32_t objectIndex = -1;
    float bounds[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    int32_t assetId = -1;
    void* lastMaterial = nullptr;
};

// Load flags: -1 a new main scene; else bits of what an appended file contributes.
enum SceneLoadFlags : int32_t {
    kLoadNewScene = -1,
    kLoadCameras = 1,
    kLoadGeometry = 2,
    kLoadMaterials = 4,
    kLoadLights = 8,
    kLoadEnvironment = 16,
};

// A material-file asset of the asset library: the file at filePath, or, when text is set, the
// document it holds (read from its start; filePath then only names the asset).
struct TsmatAssetDesc {
    TsUtils::CharString filePath;
    TsUtils::PMemStream* text = nullptr;
    uint8_t materialOnly = 0;
};
struct TsmatImportOptions {
    TsUtils::CharString name;
    uint8_t deferFinalize = 0;
};

struct SceneLoadStats {
    enum Stage { GeometryUpload, Subdivision, BLASBuild, BLASCompaction, TLASBuild, TextureWait, StageCount };
    int64_t voxels = 0, vertices = 0, faces = 0, nodes = 0, meshes = 0, lights = 0;
    int64_t skippedLights = 0;  // light plugins no light type took
    // Objects of the loads that are not as their files have them, each told of in a warning:
    // left out, or kept in part or with a value brought into range. The background mesh tasks
    // count too, so they are counted only through countDropped and countChanged.
    int64_t droppedObjects = 0, changedObjects = 0;
    // Alembic caches that could not be read at all: a job that renders without them fails.
    int64_t unreadableAlembicFiles = 0;
    // Meshes of the background tasks whose buffers did not fit in memory: their load fails.
    int64_t meshesOutOfMemory = 0;
    int32_t hostId = 0;
    TsUtils::CharString scenePath;
    uint8_t compacted = 0;
    float stageSeconds[StageCount] = {};
    float animationSeconds = 0;       // sampling the animated parameters
    float backgroundWaitSeconds = 0;  // waiting for the meshes read in the background
    int64_t animatedNodes = 0;
    // Nanoseconds of a proxy load's threads in fetching, adding and releasing voxels.
    int64_t getVoxelNanos = 0, addGeomDescNanos = 0, releaseVoxelNanos = 0;
    void reset() { *this = SceneLoadStats{}; }
    void countDropped();
    void countChanged();
    // The statistics line of a load: "Voxels : ", "Uniq. vertices : ", "Uniq. faces : ",
    // "Nodes : ", "Animated Nodes : ", "Meshes : ", "Lights : " with their counts in words
    // (counts of 0 left out), then the voxel times above 0 in milliseconds; at most 1023
    // characters.
    TsUtils::CharString format() const;
    // Appends "label count | " to text, the count in words; nothing for a count of 0 or less.
    static void appendCount(TsUtils::CharString& text, const char* label, int64_t value);
};

// The scene's GPU state on one device. Slots: 0 the scene global root signature, 1 and 2
// the overlay textures of the two frame parities, 3 to 48 23 pairs of render-element
// buffers (one per parity), 49 the bake texture.
struct SceneDeviceData {
    static constexpr int32_t kSlotCount = 50;
    softgpu::Ref<softgpu::Object> slots[kSlotCount];
    ResourceRef lutData;
    uint32_t lutElementCount = 0;
    uint32_t lutElementStride = 12;
    TsUtils::Table<softgpu::Ref<softgpu::Object>> keptAlive{-1};
    softgpu::Ref<softgpu::DescriptorHeap> descriptorHeap;
    uint64_t timerFrequency = 0;
    int32_t addedStructures = 0;
    bool descriptorRefresh = false;
    SceneDeviceResources gpu;  // per-frame buffers, heaps and queries
};

class Scene {
public:
    // The "Scatter" description group every scatter object's properties are made from, registered
    // once per registry (scatter_property_descriptions.cpp).
    static void createMorvekScatterPropertyDescs(PropertyDescriptionsManager& manager);

    // The load context of one file load.
    struct LoadTempData {
        explicit LoadTempData(int32_t flags) : loadFlags(flags) {}
        void setAsset(const LoadedAssetRef& a, const TsUtils::CharString& assetName) {
            asset = a;
            name = assetName;
            liveLinkOwner = a ? a->liveLinkObject : nullptr;
        }
        LoadedAssetRef asset;
        int32_t loadFlags;
        uint8_t createDefaultSun = 0;
        void* liveLinkOwner = nullptr;
        uint8_t assetImport = 0;
        TsUtils::Table<BLASWrapper*> blases{-1};
        float bounds[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
        TsUtils::CharString name;
        int32_t rootObject = -1;
        Transform loadTransform;
        uint8_t upAxisY = 0;
        uint8_t upAxisSecond = 0;
        uint8_t loopAnimation = 0;
        // Where the file's fog and colour mapping go (SceneLoadOptions); null: not read.
        RendererOptions* fogOptions = nullptr;
        PostProcessOptions* toneMapOptions = nullptr;
        double time = 0;
        TsUtils::Table<int32_t> materials{-1};
        void (*progress)(void* user, const char* text, int current, int total) = nullptr;
        void* progressUser = nullptr;
        // The parameters with keys that the converters registered and the frame settings they
        // were registered with; made by the converting library, sampled by loadAnimation.
        std::shared_ptr<AnimatedParamList> animatedParams;
        std::shared_ptr<FrameSettings> frameSettings;
    };

    // The scene reaches everything outside it through the services (scene_services.h), which
    // must outlive it.
    Scene(SceneHub& hub, SceneServices& services);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- What the scene was built on
    SceneHub* hub() const { return m_hub; }
    // Taken from the hub's counter; the scene's materials, textures and assets are keyed by it.
    int32_t sceneId() const { return m_sceneId; }
    TsUtils::ThreadManager* threadManager() const { return m_threadManager; }
    SceneMaterialServices* materials() const { return m_materials; }
    SceneServices& services() const { return m_services; }
    // The hub's devices in its order; the device index everywhere in the scene.
    const TsUtils::Table<Device*>& devices() const { return m_devices; }

    // ---- Object (lifecycle, per-frame refresh)
    void clear(int32_t newBrokenState);
    void freeBrokenScene();
    void logProcessMemory();
    void setRenderSize(int32_t width, int32_t height, bool doubled);
    void refreshFrameDescriptors(int32_t parity, int32_t step);
    void submitAndWaitAll();
    void waitIdleAll();
    void flushDeferredReleases();
    void releaseExtraCameras();
    // 0 healthy, 1 a build or upload failed (the core frees the content at the next frame),
    // 2 broken and freed.
    int32_t brokenState() const { return m_brokenState; }
    // A GPU build or upload outside the scene failed: a healthy scene becomes state 1.
    void markUploadFailed() {
        if (m_brokenState == 0) m_brokenState = 1;
    }
    // A structure build or a GPU record of the scene's own parts failed: the scene becomes
    // state 1, whatever it was.
    void markBroken() { m_brokenState = 1; }
    // The core is making the per-frame buffers again at a size they fitted before, after they
    // failed at a larger one: the content was never freed, and a new failure marks it again.
    void clearFailedBuffers() {
        if (m_brokenState == 1) m_brokenState = 0;
    }
    // The last update of the top-level structure after the load (a move, an animation frame)
    // found no memory for it on a device: the frames trace nothing until a later frame's
    // rebuild succeeds, and the scene keeps its content meanwhile. A refit recorded with the
    // frame's work is run and waited for first, to know how it went.
    bool structuresOutOfDate() {
        settleTopLevelUpdate();
        return m_structuresOutOfDate;
    }
    // As the updates found so far, without the outcome of a refit the devices have not run.
    bool structuresOutOfDateSoFar() const { return m_structuresOutOfDate; }
    // The frame's refit of the top level was recorded with its trace, and its outcome is read
    // once the devices ran the submission that holds it (rays into a structure whose refit
    // found no memory meet nothing).
    bool topLevelUpdatePending() const { return m_topLevelUpdatePending; }
    // Waits for that submission (submitting it first if it was not yet) and notes the outcome.
    void settleTopLevelUpdate();
    // How often the devices' work was submitted and waited for.
    int32_t submitCount() const { return m_submitCount; }

    // ---- The per-device GPU state, one record and one value per device in device order.
    TsUtils::Table<SceneDeviceData>& deviceData() { return m_deviceData; }
    const TsUtils::Table<SceneDeviceData>& deviceData() const { return m_deviceData; }
    TsUtils::Table<int64_t>& perDeviceValues() { return m_perDeviceValues; }

    // ---- Content: the top-level structure "Main TLAS" (made by the first load, kept until
    // teardown; null before), the object tree and the instances moved per frame.
    TLASWrapper* tlas() const { return m_tlas; }
    MovingInstances* movingInstances() const { return m_movingInstances.get(); }
    SceneObjectTree& objectTree() { return m_objectTree; }
    const SceneObjectTree& objectTree() const { return m_objectTree; }
    // The node graph of the object hierarchy and the object lists; emptied with the scene.
    Graph& graph() const { return m_objectTree.graph(); }
    // World bounds of everything loaded: min x, y, z, max x, y, z (empty: +1e20, -1e20).
    const float* bounds() const { return m_bounds; }
    // The tsscene node conversion builds the object hierarchy only while this is set.
    uint8_t hierarchyMode() const { return m_hierarchyMode; }
    void setHierarchyMode(uint8_t mode) { m_hierarchyMode = mode; }
    // The gizmo manager's render size and pick state, and the object-id read-back.
    GizmoManager* gizmos() const { return m_gizmos.get(); }
    PickBuffer* pickBuffer() const { return m_pickBuffer.get(); }
    // The scene's load statistics; the loads and the import write them.
    SceneLoadStats& stats() { return m_stats; }
    // How far the running load is as a whole; each load starts it again.
    SceneLoadShares& loadShares() { return m_loadShares; }
    const SceneLoadStats& stats() const { return m_stats; }

    // ---- Loaded assets and the path resolver (scene_assets.h)
    SceneAssets& assets() { return m_assets; }
    const SceneAssets& assets() const { return m_assets; }
    const TsUtils::StringHashMap<LoadedAssetRef>& assetsByPath() const { return m_assets.assetsByPath(); }
    const LoadedAssetRef& mainAsset() const { return m_assets.mainAsset(); }
    const LoadedAssetRef& liveLinkAsset() const { return m_assets.liveLinkAsset(); }
    // True while a live-link scene is loaded; the live-link distributed renderer is active
    // (material-file assets then wait).
    uint8_t liveLinkActive() const { return m_liveLinkActive; }
    uint8_t liveLinkRendererActive() const { return m_liveLinkRendererActive; }
    void setLiveLinkRendererActive(bool active) { m_liveLinkRendererActive = active ? 1 : 0; }
    // The up axis of the main scene's last load: [0] set when it is Y.
    const uint8_t* upAxisFlags() const { return m_upAxisFlags; }
    // The subdivision level of meshes that name none (set by the tsscene conversion).
    int32_t defaultSubdivLevel() const { return m_defaultSubdivLevel; }
    void setDefaultSubdivLevel(int32_t level) { m_defaultSubdivLevel = level; }

    // ---- Cameras: camera 0 always exists.
    TsUtils::Table<CameraRef>& cameras() { return m_cameras; }
    const TsUtils::Table<CameraRef>& cameras() const { return m_cameras; }
    int32_t activeCamera() const { return m_activeCamera; }
    CameraState* activeCameraState() const { return m_cameras[m_activeCamera].get(); }
    // Makes a listed camera the current one and raises the camera-changed flag.
    void setActiveCamera(int32_t index) {
        m_activeCamera = index;
        m_currentCameraChanged = 1;
    }
    // 2 when the render size is doubled, else 1.
    float renderScale() const { return m_renderScale; }
    // The animation moved the active camera; fovStale: its field of view must be derived
    // again before the next frame.
    void markCurrentCameraChanged(bool fovStale) {
        m_currentCameraChanged = 1;
        if (fovStale) m_cameraFovStale = 1;
    }
    uint8_t currentCameraChanged() const { return m_currentCameraChanged; }
    uint8_t cameraFovStale() const { return m_cameraFovStale; }

    // ---- Loading
    TsUtils::ErrorCode loadScene(TsUtils::ErrorCode& err, const char* path, int32_t loadFlags,
                                 bool compaction, const SceneLoadOptions& options, SceneLoadResult& result);
    TsUtils::ErrorCode loadSceneCommon(TsUtils::ErrorCode& err, const char* path, LoadTempData& ctx,
                                       SceneLoadResult& result, int32_t builtInBlasCount, bool compaction,
                                       bool deferFinalize);
    TsUtils::ErrorCode finalizeBatchLoading(TsUtils::ErrorCode& err, bool materialsOnly);
    TsUtils::ErrorCode loadTsmatAsset(TsUtils::ErrorCode& err, const TsmatAssetDesc& asset,
                                      int32_t materialSlot, const char* materialName,
                                      const char* extraFolders, const TsmatImportOptions& options,
                                      SceneLoadResult& result);
    LoadedAssetRef getOrCreateLoadedAsset(const char* path);
    // After every plugin of a load is converted: samples the animated parameters the load
    // registered (nothing without them) and keeps the seconds in the load statistics.
    void loadAnimation(LoadTempData& ctx);
    // False when a structure's group buffers could not be made on every device.
    bool uploadGeometry(const TsUtils::Table<BLASWrapper*>& blases);
    void subdivideGeometry(const TsUtils::Table<BLASWrapper*>& blases);
    bool buildBLASes(const TsUtils::Table<BLASWrapper*>& blases, MemoryUsage& peak, bool compaction);
    // The last load changed what the viewport navigation sees.
    uint8_t navigationChanged() const { return m_navigationChanged; }

    // ---- Background tasks (mesh reading) of this scene's loads
    // The scene's task manager, made on first use; null when the scene has no threads.
    AsyncTaskManager* backgroundTasks();
    // Returns once no task is queued or running, calling onWait (may be null) every 20 ms
    // while tasks remain; the seconds waited.
    double waitForBackgroundTasks(void (*onWait)(void* user), void* user);

    // ---- The light table and the scene's lights (scene_lights.h)
    SceneLights& lights() { return m_lights; }
    const SceneLights& lights() const { return m_lights; }
    const TsUtils::Table<LightEx*>& lightObjects() const { return m_lights.lightObjects(); }
    // The GPU side of the lights (scene_gpu_lights.h): switches, counters, tables and the
    // device buffers the GPU light update fills.
    SceneGpuLights& gpuLights() { return m_gpuLights; }
    const SceneGpuLights& gpuLights() const { return m_gpuLights; }
    // The light operations called from many places (SceneLights).
    int32_t allocLight(bool resetProperties) { return m_lights.allocLight(resetProperties); }
    void removeLight(int32_t index) { m_lights.removeLight(index); }
    void linkLightToObjectTree(LightEx& light) { m_lights.linkLightToObjectTree(light); }

    // ---- Animation (scene_animation_state.h)
    SceneAnimationState& animationState() { return m_animation; }
    const SceneAnimationState& animationState() const { return m_animation; }
    uint8_t animationEnabled() const { return m_animation.animationEnabled(); }

    // ---- The environment fog's texture graphs (scene_fog_textures.h)
    SceneFogTextures& fogTextures() { return m_fogTextures; }
    const SceneFogTextures& fogTextures() const { return m_fogTextures; }

    // ---- Dynamic update (scene_update.cpp) and per-frame uploads (scene_frame_uploads.h)
    using RtxdiFrameOptions = nebx::RtxdiFrameOptions;
    using RtxdiFrameRequest = nebx::RtxdiFrameRequest;
    // Brings what changed since the last frame up to date on the devices; true when the
    // image must accumulate afresh (lightingChanged then tells whether lighting changed: the
    // bits below, both asking for a fresh light cache).
    bool updateDynamic(uint8_t& lightingChanged);
    // Lights, materials, graphs or the set of objects changed.
    static constexpr uint8_t kLightingChanged = 1;
    // Only instances moved (a drag, a playing animation): the viewport filters' history,
    // carried by the motion vectors, stays good.
    static constexpr uint8_t kInstancesMoved = 2;
    // Mode 1 only evaluates; any other mode also tracks the animation frame. mask selects the
    // sequences evaluated by their kind bits (255 all; the scene animation passes its use flags).
    void setAnimationTime(double time, int32_t mode, void (*callback)(void* user, int32_t value) = nullptr,
                          void* user = nullptr, int32_t mask = 255);
    // Frames accumulated since the last reset (+1 or -1 through refreshFrameDescriptors);
    // a frame processed again at the sample limit counts back one.
    int32_t frameCounter() const { return m_frameCounter; }
    void stepBackFrameCounter() { --m_frameCounter; }
    int32_t frameParity() const { return m_frameParity; }
    SceneFrameUploads& frameUploads() { return m_frameUploads; }
    const SceneFrameUploads& frameUploads() const { return m_frameUploads; }
    // The core's frame, the lights, the walking queries and the offline jobs reach the
    // uploads through these.
    void uploadPerFrameData(float value, bool firstDeviceOnly) {
        m_frameUploads.uploadPerFrameData(value, firstDeviceOnly);
    }
    void uploadCollisionData(const uint8_t data[112]) { m_frameUploads.uploadCollisionData(data); }
    void uploadRtxdiFrameData(const RtxdiFrameOptions& options, const RtxdiFrameRequest& request) {
        m_frameUploads.uploadRtxdiFrameData(options, request);
    }
    void clearLutBuffers() { m_frameUploads.clearLutBuffers(); }
    uint8_t* perFrameData() { return m_frameUploads.perFrameData(); }
    const uint8_t* perFrameData() const { return m_frameUploads.perFrameData(); }
    using MotionInterval = SceneMotionInterval;
    void setMotionInterval(MotionInterval interval) { m_frameUploads.setMotionInterval(interval); }
    MotionInterval motionInterval() const { return m_frameUploads.motionInterval(); }
    float sceneUnitLength() const { return m_frameUploads.sceneUnitLength(); }
    void setSceneUnitLength(float meters) { m_frameUploads.setSceneUnitLength(meters); }

    // ---- Shader-visible resources (scene_shader_resources.h)
    SceneShaderResources& shaderResources() { return m_shaderResources; }
    const SceneShaderResources& shaderResources() const { return m_shaderResources; }
    SceneResourceState& resources() { return m_shaderResources.state(); }
    const SceneResourceState& resources() const { return m_shaderResources.state(); }
    // The core's frame, the per-frame refresh and the walking queries reach the resources
    // through these.
    bool createPerFrameBuffers(const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& outputs,
                               const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& mattes,
                               const PerFrameBufferOptions& options) {
        return m_shaderResources.createPerFrameBuffers(outputs, mattes, options);
    }
    int64_t estimatePerFrameBufferMemory(int32_t width, int32_t height, const PerFrameBufferOptions& options,
                                         int64_t* lightCacheShare) {
        return m_shaderResources.estimatePerFrameBufferMemory(width, height, options, lightCacheShare);
    }
    bool writeFixedDescriptors() { return m_shaderResources.writeFixedDescriptors(); }
    void fillCloudParameters(uint8_t* optionsBlock) { m_shaderResources.fillCloudParameters(optionsBlock); }
    bool createAndFillDescriptorHeap() { return m_shaderResources.createAndFillDescriptorHeap(); }
    void updateDescriptorHeap() { m_shaderResources.updateDescriptorHeap(); }
    void clearTextureFeedback(int32_t device) { m_shaderResources.clearTextureFeedback(device); }
    void copyTextureFeedback(int32_t device) { m_shaderResources.copyTextureFeedback(device); }
    bool handTextureFeedback() { return m_shaderResources.handTextureFeedback(); }
    // The camera the last frame's samples were taken from, as a digest of its per-frame block:
    // what the texture feedback calls one view.
    uint64_t textureFeedbackView() const {
        const uint8_t* camera = perFrameData() + 48;
        uint64_t h = 0xcbf29ce484222325ull;
        for (int32_t i = 0; i < 256; ++i) h = (h ^ camera[i]) * 0x100000001b3ull;
        return h;
    }
    bool isDescriptorHeapStale() { return m_shaderResources.isDescriptorHeapStale(); }

    // ---- Ray dispatch (scene_ray_dispatch.h)
    SceneRayDispatch& rayDispatch() { return m_rayDispatch; }
    const SceneRayDispatch& rayDispatch() const { return m_rayDispatch; }
    // The core's frame and the walking queries reach the dispatch through these.
    void mapShaderTables() { m_rayDispatch.mapShaderTables(); }
    void dispatchRays(const RayDispatchRequest& request, int32_t mode, bool timestamps,
                      const uint32_t* rows) {
        m_rayDispatch.dispatchRays(request, mode, timestamps, rows);
    }
    void dispatchPathTracing(const RayDispatchRequest& request, const int32_t* shares, int32_t shareCount,
                             int32_t mode) {
        m_rayDispatch.dispatchPathTracing(request, shares, shareCount, mode);
    }
    TsUtils::Table<const void*>& shaderIdentifiers() { return m_rayDispatch.shaderIdentifiers(); }
    TsUtils::Table<softgpu::Ref<softgpu::Object>>& rayPipelines() { return m_rayDispatch.rayPipelines(); }
    void setShaderCallableCount(uint32_t count) { m_rayDispatch.setShaderCallableCount(count); }
    ShaderBindingTable* shaderTable() const { return m_rayDispatch.shaderTable(); }
    int32_t shaderTablesHeapBuild() const { return m_rayDispatch.shaderTablesHeapBuild(); }
    void setOverlayUpdatePending(bool pending) { m_rayDispatch.setOverlayUpdatePending(pending); }

    // ---- Procedural objects (scatter_regeneration.cpp): the first step of the dynamic update
    // regenerates the scatter objects marked since the last one, and those linked to objects
    // that moved or changed material; true when it regenerated any. After an update of at least
    // the threshold it waits while the services say so.
    bool updateProceduralObjects();
    TsUtils::IntHashSet& scatterToRegenerate() { return m_edits.scatterToRegenerate(); }
    const TsUtils::IntHashSet& scatterToRegenerate() const { return m_edits.scatterToRegenerate(); }
    int32_t proceduralSlowThresholdMs() const { return m_proceduralSlowThresholdMs; }
    void setProceduralSlowThresholdMs(int32_t ms) { m_proceduralSlowThresholdMs = ms; }
    bool proceduralUpdateWasSlow() const { return m_proceduralUpdateWasSlow; }
    // The nodes of the objects' small lists.
    SceneNodePool& nodePool() { return m_nodePool; }
    // Holds the names of the scatter slots in the graph from the first scatter object on, so
    // that they keep their numbers in saved scene graphs however the objects come and go.
    void keepScatterSlotNames();

    // ---- Selection and object edits (scene_object_operations.h): the scene's two selections,
    // the object edits and the objects they track. The edits called from many places forward.
    SceneObjectEdits& edits() { return m_edits; }
    const SceneObjectEdits& edits() const { return m_edits; }
    Selection& selection() { return m_edits.selection(); }
    const Selection& selection() const { return m_edits.selection(); }
    void selectObjects(const TsUtils::Table<int32_t>& ids, int32_t mode, TsUtils::Table<int32_t>* removed,
                       TsUtils::Table<int32_t>* added) {
        m_edits.selectObjects(ids, mode, removed, added);
    }
    void changeSelection(const TsUtils::Table<int32_t>* toRemove, const TsUtils::Table<int32_t>* toAdd) {
        m_edits.changeSelection(toRemove, toAdd);
    }
    void applyObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]) {
        m_edits.applyObjectTransform(ids, world);
    }
    void setObjectTransform(const TsUtils::Table<int32_t>* ids, const float world[12]) {
        m_edits.setObjectTransform(ids, world);
    }
    void applyObjectTransform(const TsUtils::Table<int32_t>* ids, const Transform& delta, int32_t mode) {
        m_edits.applyObjectTransform(ids, delta, mode);
    }
    void movePivots(const TsUtils::Table<int32_t>* ids, const float vector[3], int32_t mode) {
        m_edits.movePivots(ids, vector, mode);
    }
    void setObjectsVisible(const TsUtils::Table<int32_t>* ids, uint8_t mode) {
        m_edits.setObjectsVisible(ids, mode);
    }
    // Whether hiding cleared the object's instance's visibility bits; an object without an
    // instance (a group) or outside the tree is not hidden.
    bool isObjectHidden(int32_t index) const;
    // Whether the graph marks the object temporary (a preview, an undone copy): a save leaves
    // it out, with all of it.
    bool isObjectTemporary(int32_t index) const;
    void setObjectTemporary(int32_t index, bool temporary);
    bool setObjectPlacing(int32_t index, bool placing) { return m_edits.setObjectPlacing(index, placing); }
    void assignMaterialToObjects(const TsUtils::Table<int32_t>& ids,
                                 const TsUtils::Table<int32_t>& materials) {
        m_edits.assignMaterialToObjects(ids, materials);
    }
    void setObjectMatte(int32_t index, int32_t matte, int32_t channel) {
        m_edits.setObjectMatte(index, matte, channel);
    }
    void clearMattes() { m_edits.clearMattes(); }
    void addObjectNode(int32_t& index, const char* name, const ObjectCreationParams& params) {
        m_edits.addObjectNode(index, name, params);
    }
    MovableObject* createObject(int32_t kind, const char* name, const ObjectCreationParams& params) {
        return m_edits.createObject(kind, name, params);
    }
    void duplicateSelection(TsUtils::Table<int32_t>& out, TsUtils::Table<int32_t>* pairs = nullptr) {
        m_edits.duplicateSelection(out, pairs);
    }
    void deleteObjects(int32_t index, bool withChildren, TsUtils::Table<int32_t>& ids) {
        m_edits.deleteObjects(index, withChildren, ids);
    }
    BLASWrapper* removeInstance(int32_t instanceId) { return m_edits.removeInstance(instanceId); }
    LightEx* getLight(int32_t index) const { return m_edits.getLight(index); }
    void collectLights(TsUtils::Table<LightEx*>& out) const { m_edits.collectLights(out); }
    TsUtils::CharString getAssetPath(int32_t assetId, uint8_t* mainScene = nullptr) const {
        return m_edits.getAssetPath(assetId, mainScene);
    }

    // ---- The live-link sync (scene_live_sync.h): its receiver, its instancer groups and the
    // batch it applies once per frame.
    SceneLiveSync& liveSync() { return m_liveSync; }

    // ---- One-off passes on device 0 (scene_device_passes.h)
    SceneDevicePasses& devicePasses() { return m_devicePasses; }
    // The core, the gizmos and the light update reach the passes through these.
    int32_t createImportanceMap(ImportanceMapTextures& textures, int32_t sourceTexture, uint32_t width,
                                uint32_t height, uint32_t mode, float* averageIntensity = nullptr) {
        return m_devicePasses.createImportanceMap(textures, sourceTexture, width, height, mode,
                                                  averageIntensity);
    }
    bool findClosestHits(TsUtils::Table<HitRecord>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                         uint32_t flags) {
        return m_devicePasses.findClosestHits(out, x0, x1, y0, y1, flags);
    }
    bool readObjectIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       int32_t stride) {
        return m_devicePasses.readObjectIds(out, x0, x1, y0, y1, stride);
    }
    bool readObjectAndGizmoIds(TsUtils::Table<int32_t>& out, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                               int32_t stride) {
        return m_devicePasses.readObjectAndGizmoIds(out, x0, x1, y0, y1, stride);
    }
    float findDistance(const float p1[3], const float p2[3], const float dir[3], int32_t samples) {
        return m_devicePasses.findDistance(p1, p2, dir, samples);
    }
    SceneRasterGizmosManager* rasterGizmoManager() { return m_devicePasses.rasterGizmoManager(); }

    // ---- Keyboard walking and flying of the active camera (scene_walk.h)
    SceneWalker& walker() { return m_walker; }
    const SceneWalker& walker() const { return m_walker; }

private:
    friend struct testing::SceneInternals;

    void removeAllLights();
    void reportProgress(LoadTempData& ctx, const char* text);
    // Makes "Main TLAS" when the scene has none.
    void ensureMainTLAS();
    // After the devices ran a build or update of the top-level structure (scene_update.cpp).
    void noteTopLevelBuilt();
    bool retryStructures() const;

    // Declared in the order the members are torn down in reverse: the background tasks go
    // first, the frame's GPU records last.

    // The frame.
    uint8_t m_movingInstancesWereActive = 0;
    SceneFrameUploads m_frameUploads{*this};
    SceneDevicePasses m_devicePasses{*this};
    SceneAnimationState m_animation;

    // Shader-visible resources and ray dispatch.
    SceneShaderResources m_shaderResources{*this};
    SceneRayDispatch m_rayDispatch{*this};

    // What the scene was built on.
    SceneHub* m_hub;
    int32_t m_sceneId;
    TsUtils::ThreadManager* m_threadManager;
    SceneMaterialServices* m_materials;
    uint8_t m_liveLinkActive = 0;
    TsUtils::Table<Device*> m_devices{-1};

    // Content and loading.
    TLASWrapper* m_tlas = nullptr;
    SceneNodePool m_nodePool;
    int32_t m_proceduralSlowThresholdMs = 30;
    bool m_proceduralUpdateWasSlow = false;
    std::unique_ptr<MovingInstances> m_movingInstances;
    uint8_t m_upAxisFlags[2] = {0, 0};
    SceneLoadStats m_stats;
    SceneLoadShares m_loadShares;
    SceneAssets m_assets;
    uint8_t m_liveLinkRendererActive = 0;
    int32_t m_defaultSubdivLevel = 0;
    int32_t m_frameParity = 1;
    TsUtils::Table<SceneDeviceData> m_deviceData{-1};
    std::unique_ptr<GizmoManager> m_gizmos;
    std::unique_ptr<PickBuffer> m_pickBuffer;
    SceneObjectEdits m_edits{*this};
    uint8_t m_hierarchyMode = 1;
    SceneObjectTree m_objectTree;
    // Torn down before the tree, whose graph holds the names.
    Graph::SlotRef m_scatterSlotNames[4];
    float m_bounds[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    int32_t m_frameCounter = 0;
    SceneFogTextures m_fogTextures;

    // Cameras.
    TsUtils::Table<CameraRef> m_cameras{100};
    int32_t m_activeCamera = 0;
    float m_renderScale = 1.0f;
    uint8_t m_currentCameraChanged = 0, m_cameraFovStale = 0;

    int32_t m_brokenState = 0;
    bool m_structuresOutOfDate = false;
    bool m_topLevelUpdatePending = false;
    TsUtils::Table<uint64_t> m_topLevelUpdateFences{-1};  // per device: the submission's value
    // While the structures are out of date the rebuild is tried again on an edit of the top
    // level, when structures' memory was given back, or a second after the last try.
    TsUtils::HighResTimer m_structureRetryTimer;
    uint64_t m_structureMemoryFreedAtFailure = 0;
    TsUtils::Table<int64_t> m_perDeviceValues{-1};
    uint8_t m_navigationChanged = 0;
    SceneLights m_lights{*this};
    SceneGpuLights m_gpuLights;
    SceneServices& m_services;
    int32_t m_submitCount = 0;
    std::unique_ptr<AsyncTaskManager> m_tasks;

    SceneLiveSync m_liveSync{*this};

    SceneWalker m_walker{*this};
};

}  // namespace nebx
