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
#include "src/scene/path_resolver.h"
#include "src/scene/scene_gpu_lights.h"
#include "src/scene/scene_objects.h"
#include "src/scene/scene_resources.h"
#include "src/scene/transform.h"

namespace TsUtils {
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
class SceneServices;
class TLASWrapper;
class TableOfTmpResources;

// The import's records of a scene and of a loaded file (src/import/import_state.h): the
// import makes them and hands over their deleter, so the scene owns them without knowing
// what they hold.
struct SceneImportState;
struct AssetImportState;
template <class T>
using ImportRecord = std::unique_ptr<T, void (*)(T*)>;

// The textures of the scene as the scene sees the texture manager.
class SceneTextureService {
public:
    virtual ~SceneTextureService() = default;
    virtual void releaseScene(int32_t sceneId) = 0;
    virtual void waitForLoads() = 0;
    virtual MemoryUsage getMemoryUsage() = 0;
};

// What the scene takes from the hub it is built on.
struct SceneHub {
    int32_t sceneCounter = 0;  // the scene takes its value and increments it
    TsUtils::ThreadManager* threadManager = nullptr;
    SceneMaterialServices* materials = nullptr;
    TsUtils::PluginManager* pluginManager = nullptr;
    SceneTextureService* textures = nullptr;
    TsUtils::Table<Device*> devices{-1};
};

// The record of one loaded file.
struct LoadedAsset {
    TsUtils::CharString path;
    int32_t assetId = -1;
    int32_t sceneId = 0;
    uint8_t notLiveLink = 1;
    void* liveLinkObject = nullptr;
    uint8_t interchangeImport = 0;
    TsUtils::CharString resolverSceneFile;  // the scene file of the asset's path resolver
    // Places the relative paths the file names (textures, proxies) beside it.
    SceneFileResolver paths;
    // The import's record of the file (its parsed scene, load count ...), made by it.
    ImportRecord<AssetImportState> importState{nullptr, nullptr};
    // The file's meshes by cache key (name, or name with level and frame); the structures
    // belong to the top-level structure.
    TsUtils::StringHashMap<BLASWrapper*> frameMap{10, 0.8f, 0.25f};
    // Whether a mesh plugin's arrays have keys, decided at its first lookup: later lookups
    // leave the plugin's parameters to the background task reading them.
    TsUtils::PtrHashMap<uint8_t> meshAnimated{10, 0.8f, 0.25f};
};
using LoadedAssetRef = std::shared_ptr<LoadedAsset>;

struct SceneLoadOptions {
    int32_t liveLinkMode = 0;  // 0 a file; 2 or 3 the live-link scene
    uint8_t deferFinalize = 0;
    uint8_t createDefaultSun = 0;
    TsUtils::CharString name;
    uint8_t loopAnimation = 0;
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

// A material-file asset of the asset library.
struct TsmatAssetDesc {
    TsUtils::CharString filePath;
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
    int32_t hostId = 0;
    TsUtils::CharString scenePath;
    uint8_t compacted = 0;
    float stageSeconds[StageCount] = {};
    float animationSeconds = 0;       // sampling the animated parameters
    float backgroundWaitSeconds = 0;  // waiting for the meshes read in the background
    void reset() { *this = SceneLoadStats{}; }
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
    CameraState* activeCameraState() const { return cameras[activeCamera].get(); }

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
    // The unit light shapes, each made once and appended to the list when new.
    BLASWrapper* createUnitLightRect(TsUtils::Table<BLASWrapper*>& blases);
    BLASWrapper* createUnitSphere(TsUtils::Table<BLASWrapper*>& blases, int32_t segments);

    // ---- Background tasks (mesh reading) of this scene's loads
    // The scene's task manager, made on first use; null when the scene has no threads.
    AsyncTaskManager* backgroundTasks();
    // Returns once no task is queued or running, calling onWait (may be null) every 20 ms
    // while tasks remain; the seconds waited.
    double waitForBackgroundTasks(void (*onWait)(void* user), void* user);

    // ---- Dynamic update and per-frame uploads (scene_update.cpp)
    // The RTXDI option values and the core's request of one frame.
    struct RtxdiFrameOptions {
        int32_t resamplingMode = 0;  // rtxdi_resampling_mode
        int32_t regirOn = 0;         // rtxdi_regir_on
        int32_t spatialSamples = 0;  // rtxdi_num_spatial_samples
    };
    struct RtxdiFrameRequest {
        int32_t accumulatedSamples = 0;
        uint8_t firstFlag = 0;
        uint8_t secondFlag = 0;
    };
    // Brings what changed since the last frame up to date on the devices; true when the
    // image must accumulate afresh (lightingChanged then tells whether lighting changed).
    bool updateDynamic(uint8_t& lightingChanged);
    // Mode 1 only evaluates; any other mode also tracks the animation frame.
    void setAnimationTime(double time, int32_t mode, void (*callback)(void* user, int32_t value) = nullptr,
                          void* user = nullptr);
    void uploadPerFrameData(float value, bool firstDeviceOnly);
    void uploadCollisionData(const uint8_t data[112]);
    void uploadDebugData(const uint8_t data[96]);
    void uploadRtxdiFrameData(const RtxdiFrameOptions& options, const RtxdiFrameRequest& request);
    void clearLutBuffers();
    // Writes bytes into the block's upload buffer and records their copy into the GPU buffer
    // of device 0 or of every device. A device without the block's buffers is skipped and
    // logged, and so is one whose upload buffer cannot be mapped; false when any was.
    bool uploadConstantBlock(SceneConstantBlock block, const void* bytes, uint64_t size,
                             bool firstDeviceOnly);
    uint8_t lightTexturesDirty = 0, shadowRayBudgetDirty = 0, movingInstancesWereActive = 0;
    uint8_t currentCameraChanged = 0, cameraFovStale = 0, graphListChanged = 0, anyGraphAnimated = 0;
    float framesPerSecond = 30;
    // Length of one scene unit as the renderer options give it; the core keeps it current.
    float sceneUnitLength = 0.01f;
    uint8_t rtxdiFrameData[1456] = {};
    // The light gizmos' draw list and id read-back (raster_gizmos.h) on device 0, made on
    // first use; null without devices.
    class SceneRasterGizmosManager* rasterGizmoManager();
    std::shared_ptr<SceneRasterGizmosManager> rasterGizmos;

    // ---- Animation (anim_destinations.h): the sequences of the loaded files, the lists of what
    // they drive (per instance, group objects, cameras) and the instances whose geometry is
    // loaded again per frame. Made by the first load that needs them.
    std::shared_ptr<class AnimSequenceManager> animation;
    std::shared_ptr<struct SceneAnimDestinations> animDestinations;
    std::shared_ptr<struct AnimatedGeometryRegistry> animatedGeometry;

    // ---- Shader-visible resources (scene_root_signatures.cpp, per_frame_buffers.cpp,
    // fixed_descriptors.cpp, scene_descriptor_heap.cpp)
    bool createSamplerHeaps();
    bool createPerFrameBuffers(const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& outputs,
                               const TsUtils::Table<softgpu::Ref<softgpu::Resource>>& mattes,
                               const PerFrameBufferOptions& options);
    int64_t estimatePerFrameBufferMemory(int32_t width, int32_t height, const PerFrameBufferOptions& options,
                                         int64_t* lightCacheShare);
    bool writeFixedDescriptors();
    void fillCloudParameters(uint8_t* optionsBlock);
    bool createAndFillDescriptorHeap();
    void updateDescriptorHeap();
    bool isDescriptorHeapStale();
    SceneResourceState resources;

    // ---- Ray dispatch (ray_dispatch.cpp)
    // Fills every device's shader table from its identifier block and rewrites the dispatch
    // templates; after every heap rebuild and whenever the pipelines change.
    void mapShaderTables();
    // One dispatch of a ray-generation record (mode) on the request's devices; rows holds one
    // row count per request device, or null.
    void dispatchRays(const RayDispatchRequest& request, int32_t mode, bool timestamps, const uint32_t* rows);
    // The frame's path-tracing dispatch: deals the rows by the shares (one per device, in
    // device order), writes each device's control block and dispatches.
    void dispatchPathTracing(const RayDispatchRequest& request, const int32_t* shares, int32_t shareCount,
                             int32_t mode);
    void initControlData(SceneControlBlock& block) const;
    // Writes the block into "Control Data CPU AUX" and copies it to "Control Data GPU".
    void uploadControlData(const SceneControlBlock& block, bool firstDeviceOnly);
    // Copies "Control Data CPU" (the path-tracing block) back to "Control Data GPU".
    void restoreControlData(bool firstDeviceOnly);
    std::shared_ptr<ShaderBindingTable> shaderTable;
    // Set by the core from its pipelines: each device's identifier block (its identifier
    // addresses in shader-table order, one block after the other) and state object.
    TsUtils::Table<const void*> shaderIdentifiers{-1};
    TsUtils::Table<softgpu::Ref<softgpu::Object>> rayPipelines{-1};
    uint32_t shaderCallableCount = 0;
    // The core's overlay-update flag for the frame.
    uint8_t overlayUpdatePending = 0;
    // The heap build the shader tables were last mapped for (-1: never).
    int32_t shaderTablesHeapBuild = -1;

    // ---- Members (names as the other scene operations use them)
    SceneHub* hub;
    int32_t sceneId;
    TsUtils::ThreadManager* threadManager;
    SceneMaterialServices* materials;
    uint64_t heapCounts[3] = {0, 0, 0};
    uint8_t liveLinkActive = 0;
    TsUtils::Table<Device*> devices{-1};
    TLASWrapper* tlas = nullptr;
    std::unique_ptr<MovingInstances> movingInstances;
    LoadedAssetRef liveLinkAsset, mainAsset;
    uint8_t upAxisFlags[2] = {0, 0};
    SceneLoadStats stats;
    TsUtils::StringHashMap<LoadedAssetRef> assetsByPath{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<LoadedAssetRef> assetsById{10, 0.8f, 0.25f};
    int32_t nextAssetId = 0;
    TsUtils::CharString resolverSceneFile;
    // The path resolver's stack of extra search folders.
    TsUtils::Table<TsUtils::CharString> extraSearchFolders{-1};
    // The live-link distributed renderer is active: material-file assets wait.
    uint8_t liveLinkRendererActive = 0;
    int32_t defaultSubdivLevel = 0;
    int32_t frameParity = 1;
    TsUtils::Table<SceneDeviceData> deviceData{-1};
    std::unique_ptr<GizmoManager> gizmos;
    std::unique_ptr<PickBuffer> pickBuffer;
    TsUtils::IntHashSet selection{10, 0.8f, 0.25f};
    int32_t selectionLast = -1;
    uint8_t hierarchyMode = 1;
    SceneObjectTree objectTree;
    float bounds[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    int32_t frameCounter = 0;
    uint8_t perFrameData[560] = {};
    TsUtils::Table<CameraRef> cameras{100};
    int32_t activeCamera = 0;
    float renderScale = 1.0f;
    uint8_t animationEnabled = 0, animationChanged = 0, animatedGraphsChanged = 0;
    double currentTime = 0;
    int32_t brokenState = 0;
    uint8_t lightsDirty = 0;
    TsUtils::Table<int64_t> perDeviceValues{-1};
    uint8_t navigationChanged = 0;
    TsUtils::IntHashSet changedObjects{10, 0.8f, 0.25f};
    TsUtils::IntHashSet scatterToRegenerate{10, 0.8f, 0.25f};
    // The light table: slot i holds the light whose slot is i; deleted lights keep their
    // object and their slot goes on the free list (taken last-in first-out).
    TsUtils::Table<LightEx*> lightObjects{-1};
    int32_t liveLightCount = 0;
    int32_t nextLightIndex = 0;
    int32_t highestLightIndex = -1;
    TsUtils::Table<int32_t> freeLightSlots{-1};
    // The light the environment uses, and whether there is one.
    LightEx* envSun = nullptr;
    uint8_t envHasSun = 0;
    // The environment's texture mode as the renderer options give it (2: the sun's sky).
    int32_t envUseTexture = 0;
    BLASWrapper* unitLightRect = nullptr;
    TsUtils::IntHashMap<BLASWrapper*> unitSpheres{10, 0.8f, 0.25f};
    float lightMultiplier = 1.0f;
    float lightColour[3] = {1, 1, 1};
    // The GPU side of the lights: switches, counters, tables and device buffers.
    SceneGpuLights& gpuLights() { return m_gpuLights; }
    const SceneGpuLights& gpuLights() const { return m_gpuLights; }
    SceneGpuLights m_gpuLights;
    SceneServices& services;
    // The import's scene-wide record (settings of the files, plug-in counts), made by it.
    ImportRecord<SceneImportState> importState{nullptr, nullptr};
    // How often the devices' work was submitted and waited for (tests read it).
    int32_t submitCount = 0;
    std::unique_ptr<AsyncTaskManager> tasks;

    // ---- The light table
    // A live light for the caller to fill, made with its properties reset when asked.
    int32_t allocLight(bool resetProperties);
    // Indices outside the table and slots already free are ignored.
    void removeLight(int32_t index);
    void clearLights();
    void releaseLightMaterial(LightEx& light);
    // Points the light's object-tree entry at the light; a negative index does nothing.
    void linkLightToObjectTree(LightEx& light);

private:
    void removeAllLights();
    void forgetAsset(const LoadedAssetRef& asset, const char* path);
    void reportProgress(LoadTempData& ctx, const char* text);
};

}  // namespace nebx
