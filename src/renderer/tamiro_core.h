// TamiroCore: the facade of the renderer that the application talks to. It owns the two
// option lists, the scene, post-processing, the output buffers and the image writer, and
// observes both option lists, turning changes into flags the next frame acts upon. Built
// by the hub on the start-up thread; every later call comes from the GUI thread.
#pragma once

#include <cstdint>

#include "Data/records/frame_params.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/heap.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/gpu_resources.h"
#include "src/materials/material_seams.h"
#include "src/outputs/element_readback.h"
#include "src/outputs/output_copy.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/render_outputs.h"
#include "src/properties/property_observer.h"

namespace nebx {

class AsyncTaskManager;
class Device;
class LoadBalancer;
class OutputRegionData;
class OverlayPasses;
class PostProcess;
class PostProcessOptions;
class RasterPipelineBuilder;
class RendererOptions;
class Scene;
struct HubResources;
struct ImageSaveOptions;
struct SceneLoadOptions;
struct SceneLoadResult;

using ProgressCallbackFn = int (*)(void* userData, const char* text, int current, int total);
using SceneUpdateCallbackFn = void (*)(void* userData, int reason);

// What one call of TamiroCore::renderFrame did.
enum RenderFrameResult : int32_t {
    kFrameRendered = 0,
    kSampleLimitStable = 1,  // nothing was submitted
    kFrameReprocessed = 2,   // re-processed at the sample limit
    kOutputsMissing = 3,     // output buffers missing or scene broken
    kSceneNotReady = 4,
};

// The ground-grid settings copied into the grid overlay every frame.
struct GridSettings {
    bool enabled = false;
    bool flag1 = false;
    bool flag2 = false;
    int32_t value0 = 0;
    int32_t value1 = 5;
    int32_t value2 = 0;
    uint64_t value3 = 0;
};

class TamiroCore : public PropertyObserver {
public:
    TamiroCore(int32_t width, int32_t height, HubResources* hub, bool postProcessing);
    ~TamiroCore();
    TamiroCore(const TamiroCore&) = delete;
    TamiroCore& operator=(const TamiroCore&) = delete;

    void onPropertyChanged(Property& property) override;

    // Writes the flag into checkBudget of every device's default memory manager.
    void setSafeAllocations(bool safe);
    void setElementNames(const TsUtils::Table<TsUtils::CharString>& names);
    // 2 with fewer than two devices, else 1.
    int32_t deviceCountClass() const;
    bool isSavingImages();
    // Refreshes the video-memory figures when older than 250 ms, then forwards to the
    // progress callback of the core passed as userData (0 when none is set).
    static int relayProgress(void* userData, const char* text, int current, int total);

    // Waits for the devices, then loads the background image of path (empty: none).
    void loadBackground(const char* path);

    // ---- Construction state (tamiro_core.cpp)
    ProgressCallbackFn progressCallback = nullptr;
    void* progressUserData = nullptr;
    SceneUpdateCallbackFn sceneUpdateCallback = nullptr;
    void* sceneUpdateUserData = nullptr;
    Scene* scene = nullptr;
    PostProcess* postProcess = nullptr;
    RasterPipelineBuilder* rasterPipelineBuilder = nullptr;
    OverlayPasses* overlayPasses = nullptr;
    float overlayParams[3][4] = {};
    uint64_t overlayParamBits = 0;
    int32_t gridWidth = 1280;
    int32_t gridHeight = 720;
    uint32_t outputFlags = 0;
    LoadBalancer* loadBalancer = nullptr;
    // ---- Load balancing and copy thread (load_balancer.cpp, core_copy_thread.cpp)
    // Reads every device's pass time of this frame into the scene and lets the balancer adapt.
    void collectPassTimes();
    // With several devices: gathers the outputs of the current parity on device 0 (the first
    // time only creates the copy fences). The copy runs until outputCopy.finish().
    void startOutputCopy();
    // What the copy reads of the current frame.
    OutputCopyFrame copyFrame() const;
    int32_t frameParity = 0;
    TsUtils::Table<TsUtils::CharString> elementNames{100};
    uint64_t videoMemoryUsage = 0;
    uint64_t videoMemoryBudget = 0;
    TsUtils::HighResTimer memoryTimer;
    TsUtils::CharString cachedLutPath;
    int32_t cachedLutColorSpace = 0;
    int32_t previousFrameCounter = 0;
    double samplesPerSecond = 0;
    TsUtils::HighResTimer rateTimer;
    TsUtils::HighResTimer accumulationTimer;
    TsUtils::HighResTimer totalTimer;
    int32_t sampleCount = 0;
    int32_t displayedSampleCount = 0;
    bool firstSampleShown = false;
    // False after a frame whose image was not post-processed (the scene's first).
    bool framePostProcessed = true;
    float frameRandom = 0;
    // The frame-parameter blocks: current copies and the copies last uploaded.
    ExposureBlock exposure{};
    FrameConstants frameConstants{};
    AmbientOcclusionBlock ambientOcclusion{};
    ResamplingParams resampling{};
    DebugBlock debug{};
    ExposureBlock uploadedExposure{};
    FrameConstants uploadedFrameConstants{};
    AmbientOcclusionBlock uploadedAmbientOcclusion{};
    ResamplingParams uploadedResampling{};
    RendererOptions* rendererOptions = nullptr;
    PostProcessOptions* postProcessOptions = nullptr;
    bool optionsChanged = false;
    bool lightCacheCellSizeChanged = false;
    bool outputsNeedReconfigure = false;
    bool environmentChanged = false;
    bool importanceMapChanged = false;
    bool postOptionsChanged = false;
    TextureRef environmentTexture;
    TextureRef importanceMap;
    TextureRef backgroundTexture;
    int32_t backgroundNonLinear = 0;
    int32_t backgroundTextureIndex = -1;
    GridSettings grid;
    bool overlayRedrawRequested = false;
    bool gizmosShown = true;
    PostProcessParams postProcessParams{};
    // Light-cache work groups, ceil(width / 8), ceil(height / 8).
    int32_t dispatchSizes[3] = {};
    AsyncTaskManager* imageWriter = nullptr;
    HubResources* hub = nullptr;
    TsUtils::Table<Device*>* devices = nullptr;
    bool postProcessing = false;
    bool newDriver = false;
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    bool offline = false;
    float samplesPerSecondOverride = 0;

    // ---- Frame loop and per-frame update (core_frame_loop.cpp)
    // sampleLimit below 1 means no limit; both targets may be null.
    RenderFrameResult renderFrame(int32_t sampleLimit, softgpu::Ref<softgpu::Resource> backBuffer,
                                  softgpu::Ref<softgpu::Resource> encoderTarget);
    // Waits until every device's direct wrapper has finished its submitted work.
    void waitForDevices();
    // Re-reads the video-memory figures unless younger than minIntervalMs (0: always).
    uint64_t updateMemoryInfo(int32_t minIntervalMs);
    void updateFrame();
    void recordPathTracing(bool sampleLimitReached);
    // Hands the scene the pipelines' shader identifiers and state objects when they changed,
    // and maps its shader tables when its heap was rebuilt since they were last mapped.
    void prepareRayDispatch();
    // The row share of every device for the path-tracing dispatch.
    TsUtils::Table<int32_t> rowShares{100};
    // Resets the frame-parameter blocks to their defaults; with all also the uploaded copies.
    void resetFrameParameters(bool all);
    float getExposureMultiplier() const;
    // Creates the scene's per-frame and light-cache buffers for the render size and sets the
    // dispatch sizes; a failure keeps the old sizes.
    void setupLightCache();

    // The gizmo manager's settings record.
    GizmoParams gizmoParams{};
    // Denoise phase of block A across frames, with the gizmo-interaction counter.
    int32_t denoisePhase = 0;
    int32_t previousDenoisePhase = 0;
    int32_t interactionCounter = 0;
    // Offline frames continuing the previous image, and the newest scene version seen.
    bool offlineContinuing = false;
    int32_t newestOfflineVersion = 0;
    // Re-processed frames at the sample limit.
    int32_t stableFrames = 0;
    // The texture refresh after the first sample asked for a restart.
    bool restartAfterFirstSample = false;
    bool cameraExposureChanged = false;
    // Frame flag 5 of the last frame.
    bool frameFlag5 = false;
    // The light switches last pushed into the scene: lights, light tree, tree samples.
    int32_t sceneLightSwitches[3] = {-1, -1, -1};
    // The active camera's flag and lens values (from its flags word on), field of view,
    // clipping switch and clipping range, as last uploaded.
    uint8_t uploadedCameraLens[80] = {};
    float uploadedCameraFov = 0;
    uint8_t uploadedCameraClipping = 0;
    float uploadedCameraClipRange[2] = {};
    // The path-tracing dispatches recorded last: count and kinds.
    int32_t recordedDispatchCount = 0;
    int32_t recordedDispatchKinds[2] = {};

    // ---- Resolve, read-back and saving (core_resolve.cpp, core_readback.cpp)
    // Makes the latest frame final on the main device.
    void resolveOutputs();
    // The post-processed image into destination (output size, packed rows, 4 bytes per pixel
    // or four half floats with hdr); false when it could not be read (destination zeroed).
    bool copyBeauty(void* destination, bool hdr, bool swapRedBlue, bool keepAlpha);
    bool grabFrame(void* destination, bool swapRedBlue, const ImageSaveOptions& options);
    bool saveImage(const char* path, const ImageSaveOptions& options);
    void saveImageAsync(const char* path, const ImageSaveOptions& options);
    // The colour image and the render elements as channels at the render size.
    bool saveRawOutputElements(OutputRegionData& data, bool alpha, bool eightBit);
    // The main device's outputs of the current parity as the read-back sees them.
    ElementReadback elementReadback() const;
    // The display runs in HDR: the final result is half-float.
    void setHdrOutput(bool hdr);
    // Creates and initialises the post-processing when there is none.
    bool ensurePostProcess(int32_t width, int32_t height);
    // Steps 17 and 18 of the frame loop: inputs, denoising and the post-processing run.
    void postProcessFrame(bool atLimit, const softgpu::Ref<softgpu::Resource>& backBuffer,
                          const softgpu::Ref<softgpu::Resource>& encoderTarget);
    bool hdrOutput = false;
    int64_t postProcessReadBackValue = 0;

    // ---- Outputs, environment, accumulation and scene loading (core_outputs.cpp)
    void setOutputFlags(uint32_t elementFlags, bool offline);
    // kind does not exist under flags (the core's own output flags when null).
    bool isOutputDisabled(int32_t kind, const uint32_t* flags) const;
    static uint32_t outputBytesPerPixel(int32_t kind);
    static uint32_t outputChannelCount(int32_t kind);
    // The option "_num_mattes", clamped to what the copy of the outputs has room for.
    int32_t matteCount() const;
    bool hasOutputResources() const;
    // Rebuilds the output buffers; false after a failed video-memory check.
    bool createOutputResources();
    bool setRenderSettings(const RenderSettings& settings);
    bool setRenderSize(int32_t width, int32_t height);
    // upscale may be null (then: whether the render size is below the requested one).
    bool setDenoiserMode(int32_t mode, const bool* upscale);
    MemoryEstimate estimateMemory(const RenderSettings& settings);
    // A new display size for the overlay, the grid and the gizmos.
    void resizeViewport(int32_t width, int32_t height);
    void updateEnvironment();
    void updateImportanceMap();
    void loadLut();
    void resetAccumulation(bool refreshGizmos, bool resetLightCache);
    // path null: the empty scene; mode 0 loads nothing and returns false.
    bool loadScene(const char* path, int32_t mode, const SceneLoadOptions& options, SceneLoadResult* result);
    bool finishLoading(int32_t mode, bool reportProgress);

    // What createOutputResources built; the resource tables above are its copies.
    RenderOutputs outputResources;
    RenderSettings renderSettings;
    // The copy of the outputs between devices; borrows the devices and outputResources.
    OutputCopy outputCopy;
    // The denoiser mode post-processing runs with.
    int32_t denoiserMode = kDenoiserNvidiaAI;
    int32_t framesWithDenoiser = 0;
    // Consumed by the next frame's light-cache reset.
    bool accumulationResetRequested = false;
    double sceneLoadSeconds = 0;
};

}  // namespace nebx
