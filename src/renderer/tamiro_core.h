// TamiroCore: the facade of the renderer that the application talks to. It owns the two
// option lists, the scene, post-processing, the output buffers and the image writer, and
// observes both option lists, turning changes into flags the next frame acts upon. Built
// by the hub on the start-up thread; every later call comes from the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Data/records/frame_params.h"
#include "platform/softgpu/fence.h"
#include "platform/softgpu/heap.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "src/gpu/gpu_resources.h"
#include "src/materials/material_seams.h"
#include "src/outputs/output_copy.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/output_readback.h"
#include "src/outputs/render_outputs.h"
#include "src/properties/property_observer.h"
#include "src/renderer/core_camera.h"
#include "src/renderer/core_sky.h"

namespace nebx {

class AsyncTaskManager;
class CameraState;
class CloudManager;
class Device;
class LiveLinkServers;
class LoadBalancer;
class MaterialManager;
class OutputRegionData;
class OverlayPasses;
class CoreOverlay;
struct GizmoState;
class PostProcess;
struct PostProcessConfig;
class PostProcessOptions;
class RasterPipelineBuilder;
class RenderPassHelper;
struct CompositeFrame;
class RendererOptions;
class Scene;
struct ComputePassFlags;
struct CloudResources;
struct ComputePassInputs;
struct HubResources;
struct ImageSaveOptions;
struct SceneLoadOptions;
struct SceneLoadResult;
class TextureManager;

// The background or environment image of path, loaded before it returns: a file that cannot
// be read gives no texture (index -1), so that its error shows at once, and the loader's reason
// for it in failure when given (empty when it gave none).
TextureRef requestImage(TextureManager& textures, const char* path, const TextureColorSettings& settings,
                        TsUtils::CharString* failure = nullptr);

using ProgressCallbackFn = int (*)(void* userData, const char* text, int current, int total);
using SceneUpdateCallbackFn = void (*)(void* userData, int reason);

// What one call of TamiroCore::renderFrame did.
enum RenderFrameResult : int32_t {
    kFrameRendered = 0,
    kSampleLimitStable = 1,  // nothing was submitted
    kFrameReprocessed = 2,   // re-processed at the sample limit
    kOutputsMissing = 3,     // output buffers missing or scene broken
    kSceneNotReady = 4,
    kStructuresOutOfMemory = 5,  // an update of the scene's structures found no memory: nothing traced
};
// What the window's status line and a failed job say of kStructuresOutOfMemory.
inline constexpr const char* kStructureMemoryMessage =
    "Not enough memory to build the scene's acceleration structures";
// What a user can do about a render size the device's memory refuses.
inline constexpr const char* kSizeRefusalAdvice =
    "render fewer elements or a smaller size, or give the device more memory (the dedicatedVideoMemory "
    "of an adapter in the NEBX_SOFTGPU_CONFIG file)";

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

// What the render set-up dialog asks a memory estimate for.
struct MemoryRequest {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t upscale = 0;
    uint8_t offline = 0;
    uint8_t noDenoiser = 0;
    uint8_t temporalWithoutDenoiser = 0;
    uint8_t noLightCache = 0;
    uint8_t reserved[3] = {0, 0, 0};
    int32_t denoiserType = 0;
    int32_t elementFlags = 0;
    int32_t numMattes = 0;
};
// The GPU memory such a render needs: the output buffers, the scene's per-frame buffers and
// the post-processing's two parts, in bytes.
struct MemoryRequirements {
    uint64_t bytes[4] = {0, 0, 0, 0};
};

namespace testing {
class CoreInternals;
}

class TamiroCore : public PropertyObserver {
public:
    TamiroCore(int32_t width, int32_t height, HubResources* hub, bool postProcessing);
    ~TamiroCore();
    TamiroCore(const TamiroCore&) = delete;
    TamiroCore& operator=(const TamiroCore&) = delete;

    // Acts on what the changed option's row says its change invalidates.
    void onPropertyChanged(Property& property) override;
    // A renderer option of the material override category, which changes how materials look.
    static bool isMaterialOption(const Property& property);

    // ---- What the core works on
    Scene* scene() const { return m_scene; }
    RendererOptions* rendererOptions() const { return m_rendererOptions; }
    // The hub's material manager, which every scene of the hub shares; null without a hub.
    MaterialManager* materialManager() const;
    PostProcessOptions* postProcessOptions() const { return m_postProcessOptions; }
    const TsUtils::Table<Device*>& devices() const { return *m_devices; }
    // The size the frames render at and the size asked for, which the output is.
    int32_t renderWidth() const { return m_renderWidth; }
    int32_t renderHeight() const { return m_renderHeight; }
    int32_t outputWidth() const { return m_requestedWidth; }
    int32_t outputHeight() const { return m_requestedHeight; }
    // The samples accumulated since the last reset.
    int32_t sampleCount() const { return m_sampleCount; }
    // Whether adaptive sampling found every pixel of every device converged: the frames
    // trace nothing more until the accumulation restarts (sampleCount() stops there).
    bool imageConverged() const { return m_imageConverged; }
    // Whether the image is converged, finding out now whether the last frame's trace took no
    // sample (the next frame would); waits for the devices when it has to look.
    bool settleConvergence();
    float noiseThreshold() const { return m_exposure.noiseThreshold; }
    // Samples per second as the frame loop last measured them, and the milliseconds since
    // accumulation last restarted: the figures of the status area.
    double samplesPerSecond() const { return m_samplesPerSecond; }
    int64_t accumulationMilliseconds() const { return m_accumulationTimer.elapsed(1); }
    // False after a frame whose image was not post-processed (the scene's first on several
    // devices, which have gathered no image yet).
    bool lastFramePostProcessed() const { return m_framePostProcessed; }
    // The video-memory figures as last read (updateMemoryInfo).
    uint64_t videoMemoryUsage() const { return m_videoMemoryUsage; }
    uint64_t videoMemoryBudget() const { return m_videoMemoryBudget; }

    // ---- Construction and settings (tamiro_core.cpp)
    // Writes the flag into checkBudget of every device's default memory manager.
    void setSafeAllocations(bool safe);
    void setElementNames(const TsUtils::Table<TsUtils::CharString>& names);
    // 2 with fewer than two devices, else 1.
    int32_t deviceCountClass() const;
    // Reservoir resampling of direct light: 2 full (one device), 1 sampling without resampling
    // (several devices), 0 none.
    int32_t reservoirSupportLevel() const { return deviceCountClass(); }
    // The four byte counts of the outputs a render of that request would create.
    void estimateMemoryRequirements(const MemoryRequest& request, MemoryRequirements& out);
    // Why the device's memory refused the last render size, for the user: the size, what its
    // buffers need, what is free and what to do about it; empty when no budget refused it.
    const std::string& sizeRefusal() const { return m_sizeRefusal; }
    // The object's "enabled" property (a light's), null when the id is out of range or the object
    // has none.
    Property* findObjectEnabledProperty(int32_t id) const;
    bool isSavingImages();
    // Loading and finalising report through callback (none when null).
    void setProgressCallback(ProgressCallbackFn callback, void* userData);
    // Refreshes the video-memory figures when older than 250 ms, then forwards to the
    // progress callback of the core passed as userData (0 when none is set).
    static int relayProgress(void* userData, const char* text, int current, int total);
    // The viewport's size: the display the ground grid is drawn for and the final image is
    // scaled to.
    void setGridSize(int32_t width, int32_t height);
    // The display's device pixels per logical pixel (1 for a core without a window): the
    // gizmos and their read-out are sized in logical pixels.
    void setDisplayPixelRatio(float ratio);
    // Makes the cloud and atmosphere textures from the application's resources and binds
    // them in the scene (once, at start-up).
    void loadCloudTextures(const CloudResources& resources);

    // ---- Frame loop and per-frame update (core_frame_loop.cpp)
    // sampleLimit below 1 means no limit; both targets may be null.
    RenderFrameResult renderFrame(int32_t sampleLimit, softgpu::Ref<softgpu::Resource> backBuffer,
                                  softgpu::Ref<softgpu::Resource> encoderTarget);
    // The frame loop's per-frame update alone: the descriptors of the set the frame writes,
    // then updateFrame.
    void prepareFrame();
    // The frame's set is written: the next frame writes the other one.
    void advanceFrameParity() { m_frameParity ^= 1; }
    // The last recorded sample once more, from samplesBefore, into the set the last frame wrote.
    void recordSampleAgain(int32_t samplesBefore);
    // Waits until every device's direct wrapper has finished its submitted work.
    void waitForDevices();
    // For a render its user stopped (Abort, Quit): the frame still on the devices ends without
    // its remaining rays and presents nothing new, and the accumulation restarts, so that the
    // incomplete sample is neither counted nor kept. True when a frame was running.
    bool abandonFrameInFlight();
    // Whether the frame submitted last has run, so that the next one starts without waiting
    // for it, after waiting at most that long (0 only asks). Several devices overlap their
    // frames, and their next one never waits here.
    bool waitForPreviousFrame(uint32_t milliseconds);
    // Re-reads the video-memory figures unless younger than minIntervalMs (0: always).
    uint64_t updateMemoryInfo(int32_t minIntervalMs);
    void recordPathTracing(bool sampleLimitReached);
    // Whether the last adaptive pass marked every block of every device converged.
    bool everyBlockConverged();

    // ---- Resolve, read-back and saving (core_resolve.cpp)
    // The post-processed image into destination (output size, packed rows, 4 bytes per pixel
    // or four half floats with hdr); false when it could not be read (destination zeroed).
    bool copyBeauty(void* destination, bool hdr, bool swapRedBlue, bool keepAlpha);
    bool grabFrame(void* destination, bool swapRedBlue, const ImageSaveOptions& options);
    // failure, when given, receives why a failed save failed (nebx::saveImage).
    bool saveImage(const char* path, const ImageSaveOptions& options, std::string* failure = nullptr);
    void saveImageAsync(const char* path, const ImageSaveOptions& options);
    // Every debug channel of the last frame as the debug view shows it, each written as
    // "DebugChannel.NN.<name>.png" into folder (null or empty: the working folder); then the
    // frame's own image again, composited into target when there is one. Returns the files
    // written.
    int32_t dumpDebugChannels(const softgpu::Ref<softgpu::Resource>& target, const char* folder = nullptr);
    // The colour image and the render elements as channels at the render size.
    bool saveRawOutputElements(OutputRegionData& data, bool alpha, bool eightBit);
    // The main device's outputs of the current parity as the read-back sees them.
    OutputReadback outputReadback() const;
    // The display runs in HDR: the final result is half-float. False when post-processing
    // refused the result in the new format: the output, and the flag, stay as they were.
    bool setHdrOutput(bool hdr);

    // ---- Outputs, environment, accumulation and scene loading (tamiro_core.cpp)
    // Reads the image file as the environment reads it, and holds it until the environment's
    // next update: an image about to become the environment (an asset's sky, which must not
    // count as imported when it cannot be read) is decoded once. False, with the reader's reason
    // in why, when it cannot be read.
    bool readEnvironmentImage(const char* path, TsUtils::CharString& why);
    static uint32_t outputBytesPerPixel(int32_t kind);
    static uint32_t outputChannelCount(int32_t kind);
    bool hasOutputResources() const;
    // False when the buffers of these settings cannot be made; the render then keeps the
    // settings and buffers it had.
    bool setRenderSettings(const RenderSettings& settings);
    bool setRenderSize(int32_t width, int32_t height);
    // The output size the display asks for, rendered at that size.
    bool resizeOutput(int32_t width, int32_t height);
    // Whether the frames post-processed from now on show the beauty denoised (on the CPU:
    // for the final image of an offline render). A frame at the sample limit is processed
    // again after a change.
    void setFinalDenoise(bool on) {
        if (on != m_finalDenoise) m_postOptionsChanged = true;
        m_finalDenoise = on;
    }
    // The frame rate post-processing takes (motion blur's shutter, exposure history): a
    // sequence's frames per second; 0 or less goes back to the measured samples per second.
    void setSequenceFrameRate(float fps) { m_samplesPerSecondOverride = fps > 0 ? fps : 0; }
    // Whether the images of the frames rendered from now on are shown or saved. A frame whose
    // image nobody takes (an offline job's samples between two presentations) runs only the
    // passes that carry state to the next frame, not bloom, the composite or a denoise that
    // keeps nothing.
    void setFrameImageWanted(bool wanted) { m_frameImageWanted = wanted; }
    // Whether the last frame post-processed for a final denoise kept its beauty undenoised.
    bool finalDenoiseFailed() const;
    // Whether the last frame post-processed had its beauty denoised by the Intel denoiser in
    // the chain (its mode's own denoise), successfully.
    bool lastFrameIntelDenoised() const;
    // The image files the scene's textures are read from (TextureManager::textureFiles).
    std::vector<TsUtils::CharString> textureFiles() const;
    // Textures the devices could not hold so far (TextureManager::refusedTextureCount).
    int64_t refusedTextureCount() const;
    // The texture files found missing since the last call (TextureManager::takeMissingTextures).
    std::vector<TsUtils::CharString> takeMissingTextures();
    // What the viewport's gizmo logic wants drawn over presented frames (null before the
    // post-processing exists).
    GizmoState* overlayGizmoState();
    // The read-out's font atlas (blue, green, red, alpha bytes), kept for the overlay, which
    // is made with the post-processing. False when the bytes are too few or the texture failed.
    bool setFontTexture(const uint8_t* pixels, uint64_t bytes, uint32_t width, uint32_t height);
    // The overlay passes of presented frames (null before the post-processing exists).
    OverlayPasses* overlayPasses() const { return m_overlayPasses; }
    // Whether the chain's NVIDIA (OptiX) or Intel denoiser is ready; before the chain exists,
    // what the machine's drivers answer.
    bool nvidiaDenoiserAvailable() const;
    bool intelDenoiserAvailable() const;
    // upscale may be null (then: whether the render size is below the requested one).
    bool setDenoiserMode(int32_t mode, const bool* upscale);
    MemoryEstimate estimateMemory(const RenderSettings& settings);
    // A new display size for the overlay, the grid and the gizmos.
    void resizeViewport(int32_t width, int32_t height);
    // historyStale: the viewport filters drop their history at the restart (a change of light;
    // not a move of instances, whose motion vectors carry it).
    void resetAccumulation(bool refreshGizmos, bool resetLightCache, bool historyStale);
    void resetAccumulation(bool refreshGizmos, bool resetLightCache) {
        resetAccumulation(refreshGizmos, resetLightCache, resetLightCache);
    }
    // path null: the empty scene; mode 0 loads nothing and returns false.
    bool loadScene(const char* path, int32_t mode, const SceneLoadOptions& options, SceneLoadResult* result);
    bool finishLoading(int32_t mode, bool reportProgress);

    // ---- Camera, picking, framing and navigation: the camera part (core_camera.h). GUI thread.
    CoreCamera& camera() { return m_camera; }
    LiveLinkServers* liveLink() const { return m_liveLink; }
    const CoreCamera& camera() const { return m_camera; }
    CameraParams* getCameraParams() { return m_camera.getCameraParams(); }
    void setCameraParams() { m_camera.setCameraParams(); }
    void setActiveCamera(int32_t index) { m_camera.setActiveCamera(index); }
    void dollyCamera(float factor, const float* target) { m_camera.dollyCamera(factor, target); }
    void zoomCamera(float factor, const float* point) { m_camera.zoomCamera(factor, point); }
    void pick(int32_t x, int32_t y, PickResult& result, bool detailed) {
        m_camera.pick(x, y, result, detailed);
    }
    using PickRecordSourceFn = CoreCamera::PickRecordSourceFn;
    void setPickRecordSource(PickRecordSourceFn source, void* user) {
        m_camera.setPickRecordSource(source, user);
    }
    bool frameView(float transform[3][4], CameraParams& params, float centre[3]) {
        return m_camera.frameView(transform, params, centre);
    }
    void setObjectsPivot(const TsUtils::Table<int32_t>* ids, const float pivot[3]) {
        m_camera.setObjectsPivot(ids, pivot);
    }
    void setGizmoInteraction(bool active, uint8_t mode) { m_camera.setGizmoInteraction(active, mode); }
    bool gizmoInteractionActive() const { return m_camera.gizmoInteractionActive(); }
    uint8_t gizmoInteractionMode() const { return m_camera.gizmoInteractionMode(); }
    uint32_t setNavigationBits(uint32_t bits, bool set) { return m_camera.setNavigationBits(bits, set); }
    void restartNavigation() { m_camera.restartNavigation(); }
    uint32_t setTurnKeys(uint32_t bits, bool set) { return m_camera.setTurnKeys(bits, set); }
    const NavigationSettings& navigation() const { return m_camera.navigation(); }
    bool navigationChanged() const { return m_camera.navigationChanged(); }
    bool walking() const { return m_camera.walking(); }
    using LiveLinkTimeHookFn = CoreCamera::LiveLinkTimeHookFn;
    void setLiveLinkTimeHook(LiveLinkTimeHookFn hook, void* user) {
        m_camera.setLiveLinkTimeHook(hook, user);
    }
    void setAnimationTime(double time, int32_t mask = 255) { m_camera.setAnimationTime(time, mask); }
    // How the scene learns that a pointer button is held (its procedural update then waits after a
    // slow one, so that dragging stays smooth); shared by the hub's scenes.
    void setPointerHeldQuery(bool (*held)());
    // Called on the GUI thread when a live-link batch changed the camera.
    using CameraChangedFn = void (*)(void* user);
    void setLiveLinkCameraCallback(CameraChangedFn callback, void* user) {
        m_liveLinkCameraChanged = callback;
        m_liveLinkCameraUser = user;
    }
    // The host's frame number as of the last live-link batch applied (-1 before any).
    int32_t liveLinkHostFrame() const { return m_liveLinkHostFrame; }
    // Whether a live-link batch created or deleted plugins since the last call (one-shot).
    bool takeLiveLinkPluginsChanged() {
        const bool changed = m_liveLinkPluginsChanged;
        m_liveLinkPluginsChanged = false;
        return changed;
    }

private:
    // The outputs' bytes and the scene's per-frame buffers' bytes of a render.
    struct FrameBytes {
        uint64_t outputs = 0, scene = 0;
    };
    FrameBytes estimateFrameBytes(const RenderSettings& settings);

private:
    friend class testing::CoreInternals;

    // ---- The core's own steps
    // Waits for the devices, then loads the background image of path (empty: none).
    void loadBackground(const char* path);
    // Makes one thing an option change invalidates (an OptionInvalidates bit) stale: of the
    // renderer options' records, or of the post-process options' when rendererOption is false.
    void invalidate(uint32_t what, bool rendererOption);
    void updateFrame();
    // The steps of updateFrame.
    bool uploadStreamedTextures(bool changed);
    void updateFrameFlags(float amount);
    void updateFirstFrameMode(bool sceneChangesApplied, int32_t sceneVersion);
    void updateExposureMultipliers(const CameraState& camera);
    void uploadChangedFrameBlocks(const CameraState* camera);
    void uploadResamplingFrame();
    // Hands the scene the pipelines' shader identifiers and state objects when they changed,
    // and maps its shader tables when its heap was rebuilt since they were last mapped.
    void prepareRayDispatch();
    // Resets the frame-parameter blocks to their defaults; with all also the uploaded copies.
    void resetFrameParameters(bool all);
    float getExposureMultiplier() const;
    // Creates the scene's per-frame and light-cache buffers for the render size and sets the
    // dispatch sizes; a failure keeps the old sizes.
    void setupLightCache();
    // Reads every device's pass time of this frame into the scene and lets the balancer adapt.
    void collectPassTimes();
    // Once the frame ran: a refit it recorded that found no memory left it untraced, and the
    // frame is dropped (true), the scene's structures out of date.
    bool dropFrameWhoseRefitFailed();
    // Makes the latest frame final on the main device.
    void resolveOutputs();
    // Creates and initialises the post-processing when there is none.
    bool ensurePostProcess(int32_t width, int32_t height);
    // Whether the chain's buffers for the configuration (their estimated bytes in required)
    // fit in the main device's budget with safe allocations; a refusal is logged and kept for
    // sizeRefusal.
    bool postProcessFits(const PostProcessConfig& config, uint64_t& required);
    // sizeRefusal's text of the budget that refused the buffers of the settings just now (the
    // scene's own among them only when it was whole before).
    std::string budgetRefusal(const RenderSettings& settings, bool sceneWasWhole);
    // The main device's budget less its usage; 0 without a device.
    uint64_t freeVideoMemory() const;
    // Steps 17 and 18 of the frame loop: inputs, denoising and the post-processing run.
    void postProcessFrame(bool atLimit, const softgpu::Ref<softgpu::Resource>& backBuffer,
                          const softgpu::Ref<softgpu::Resource>& encoderTarget);
    // One run of the chain over a set of outputs: inputs, settings with the core's per-frame
    // words, the passes, the composite, presentation (when asked), the frame's end.
    // previousFrameSet: inputs hold the samples of the frame before the one just traced (several
    // devices, while a frame runs), not the latest ones.
    void runPostProcess(const RenderOutputs::ResourcePtr* inputs, int32_t frameIndex, bool present,
                        const softgpu::Ref<softgpu::Resource>& backBuffer,
                        const softgpu::Ref<softgpu::Resource>& encoderTarget, bool previousFrameSet = false);
    // The output set the chain shows: with one device the set the last frame wrote (the
    // other parity), with several the one the copy thread gathered on the main device.
    const RenderOutputs::ResourcePtr* shownOutputs() const;
    int32_t shownSet() const;  // its parity
    // The exposure block's colour settings and the scene's look-up table, as the composite takes them.
    CompositeFrame compositeFrame() const;
    void setOutputFlags(uint32_t elementFlags, bool offline);
    // kind does not exist under flags (the core's own output flags when null).
    bool isOutputDisabled(int32_t kind, const uint32_t* flags) const;
    // The option "_num_mattes", clamped to what the copy of the outputs has room for.
    int32_t matteCount() const;
    // Rebuilds the output buffers; false after a failed video-memory check.
    bool createOutputResources();
    bool applyRenderSettings(const RenderSettings& settings);
    void updateEnvironment();
    void updateImportanceMap();
    void loadLut();
    // A file a scene or its changes file names (a colour table, an environment or background
    // image), found as the scene's own files are: relative to the scene, or a path of another
    // machine by its file name beside it. As named without a scene or when nothing is found.
    TsUtils::CharString scenePath(const TsUtils::CharString& named) const;

    // With several devices: gathers the outputs of the current parity on device 0 (the first
    // time only creates the copy fences). The copy runs until m_outputCopy.finish().
    void startOutputCopy();
    // What the copy reads of the current frame.
    OutputCopyFrame copyFrame() const;
    ComputePassInputs computeInputs(bool atLimit) const;
    void submitComputePasses(const ComputePassFlags& flags);

    // ---- Construction state (tamiro_core.cpp)
    ProgressCallbackFn m_progressCallback = nullptr;
    void* m_progressUserData = nullptr;
    SceneUpdateCallbackFn m_sceneUpdateCallback = nullptr;
    void* m_sceneUpdateUserData = nullptr;
    Scene* m_scene = nullptr;
    // The live link beside the scene: its mirror and receiver, which the scene's sync reads.
    LiveLinkServers* m_liveLink = nullptr;
    PostProcess* m_postProcess = nullptr;
    // The first device's pass helper, shared by post-processing and the overlays after it.
    RenderPassHelper* m_passHelper = nullptr;
    // The render-target slots post-processing took: the overlays' targets follow them.
    int32_t m_postProcessSlots = 0;
    bool m_postProcessNoDenoise = false;
    // The estimated bytes of the chain's buffers as last configured.
    uint64_t m_postProcessBytes = 0;
    RenderOutputs::Refusal m_postProcessRefusal;
    std::string m_sizeRefusal;
    uint64_t m_freeBeforeSceneBuffers = 0;
    // The frame's blend of the denoised image (1: not used), from the denoiser amount.
    float m_denoiseBlend = 1.0f;
    RasterPipelineBuilder* m_rasterPipelineBuilder = nullptr;
    OverlayPasses* m_overlayPasses = nullptr;  // m_overlay's
    CoreOverlay* m_overlay = nullptr;
    std::vector<uint8_t> m_fontAtlas;
    uint32_t m_fontAtlasWidth = 0, m_fontAtlasHeight = 0;
    float m_overlayParams[3][4] = {};
    uint64_t m_overlayParamBits = 0;
    int32_t m_gridWidth = 1280;
    int32_t m_gridHeight = 720;
    // Whether a viewport gave its size; until then (offline jobs, thumbnails) the display is
    // the requested output size.
    bool m_viewportSized = false;
    uint32_t m_outputFlags = 0;
    LoadBalancer* m_loadBalancer = nullptr;
    int32_t m_frameParity = 0;
    TsUtils::Table<TsUtils::CharString> m_elementNames{100};
    uint64_t m_videoMemoryUsage = 0;
    uint64_t m_videoMemoryBudget = 0;
    TsUtils::HighResTimer m_memoryTimer;
    TsUtils::CharString m_cachedLutPath;
    int32_t m_cachedLutColorSpace = 0;
    int64_t m_cachedLutModified = -1;
    int64_t m_cachedLutBytes = -1;
    int32_t m_previousFrameCounter = 0;
    double m_samplesPerSecond = 0;
    TsUtils::HighResTimer m_rateTimer;
    TsUtils::HighResTimer m_accumulationTimer;
    TsUtils::HighResTimer m_totalTimer;
    int32_t m_sampleCount = 0;
    int32_t m_displayedSampleCount = 0;
    bool m_firstSampleShown = false;
    bool m_framePostProcessed = true;
    // The parity of the output set the chain last processed (-1 before the first): a saved
    // image's composite reads it again.
    int32_t m_postProcessedSet = -1;
    float m_frameRandom = 0;
    // The frame-parameter blocks: current copies and the copies last uploaded.
    ExposureBlock m_exposure{};
    FrameConstants m_frameConstants{};
    AmbientOcclusionBlock m_ambientOcclusion{};
    ResamplingParams m_resampling{};
    DebugBlock m_debug{};
    ExposureBlock m_uploadedExposure{};
    FrameConstants m_uploadedFrameConstants{};
    AmbientOcclusionBlock m_uploadedAmbientOcclusion{};
    ResamplingParams m_uploadedResampling{};
    RendererOptions* m_rendererOptions = nullptr;
    PostProcessOptions* m_postProcessOptions = nullptr;
    bool m_optionsChanged = false;
    bool m_lightCacheCellSizeChanged = false;
    bool m_outputsNeedReconfigure = false;
    bool m_environmentChanged = false;
    bool m_importanceMapChanged = false;
    bool m_postOptionsChanged = false;
    TextureRef m_environmentTexture;
    // Read by readEnvironmentImage, released once the environment's update has asked for it.
    TextureRef m_readEnvironment;
    // The environment sun's baked sky of the sky mode.
    CoreSky m_sky;
    TextureRef m_importanceMap;
    TextureRef m_backgroundTexture;
    int32_t m_backgroundNonLinear = 0;
    int32_t m_backgroundTextureIndex = -1;
    GridSettings m_grid;
    bool m_overlayRedrawRequested = false;
    bool m_gizmosShown = true;
    PostProcessParams m_postProcessParams{};
    // Light-cache work groups, ceil(width / 8), ceil(height / 8).
    int32_t m_dispatchSizes[3] = {};
    AsyncTaskManager* m_imageWriter = nullptr;
    HubResources* m_hub = nullptr;
    CloudManager* m_cloudManager = nullptr;
    const TsUtils::Table<Device*>* m_devices = nullptr;
    bool m_postProcessing = false;
    bool m_newDriver = false;
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    int32_t m_requestedWidth = 0;
    int32_t m_requestedHeight = 0;
    bool m_offline = false;
    bool m_finalDenoise = false;
    bool m_frameImageWanted = true;
    float m_samplesPerSecondOverride = 0;

    // ---- Frame loop and per-frame update (core_frame_loop.cpp)
    // The row share of every device for the path-tracing dispatch.
    TsUtils::Table<int32_t> m_rowShares{100};
    // Denoise phase of block A across frames, with the gizmo-interaction counter.
    int32_t m_denoisePhase = 0;
    int32_t m_previousDenoisePhase = 0;
    int32_t m_interactionCounter = 0;
    // Offline frames continuing the previous image, and the newest scene version seen.
    bool m_offlineContinuing = false;
    int32_t m_newestOfflineVersion = 0;
    // Re-processed frames at the sample limit.
    int32_t m_stableFrames = 0;
    // The noise threshold the accumulation runs with (a change restarts it, as the marks of
    // converged pixels are the old threshold's) and whether every pixel has converged.
    float m_accumulationNoiseThreshold = 0.0f;
    bool m_imageConverged = false;
    // The samples the accumulation held when the last frame's adaptive pass ran; -1 when it
    // did not run.
    int32_t m_adaptivePassSamples = -1;
    // The frame that found it makes the image even when its job takes only its last one.
    bool m_convergedThisFrame = false;
    // The texture refresh after the first sample asked for a restart.
    bool m_restartAfterFirstSample = false;
    // Frame flag 5 of the last frame.
    bool m_frameFlag5 = false;
    // The light switches last pushed into the scene: lights, light tree, tree samples.
    int32_t m_sceneLightSwitches[3] = {-1, -1, -1};
    // The active camera's flag and lens values (from its flags word on), field of view,
    // clipping switch and clipping range, as last uploaded.
    uint8_t m_uploadedCameraLens[80] = {};
    float m_uploadedCameraFov = 0;
    uint8_t m_uploadedCameraClipping = 0;
    float m_uploadedCameraClipRange[2] = {};
    // The path-tracing dispatches recorded last: count and kinds.
    int32_t m_recordedDispatchCount = 0;
    int32_t m_recordedDispatchKinds[2] = {};

    // ---- The camera part, and what the live link's batches leave for the core
    CoreCamera m_camera{*this, m_scene};
    CameraChangedFn m_liveLinkCameraChanged = nullptr;
    void* m_liveLinkCameraUser = nullptr;
    int32_t m_liveLinkHostFrame = -1;
    bool m_liveLinkPluginsChanged = false;

    // ---- Resolve, read-back and saving (core_resolve.cpp)
    bool m_hdrOutput = false;
    int64_t m_postProcessReadBackValue = 0;

    // ---- Outputs (tamiro_core.cpp)
    // What createOutputResources built.
    RenderOutputs m_outputResources;
    RenderSettings m_renderSettings;
    // The copy of the outputs between devices; borrows the devices and m_outputResources.
    OutputCopy m_outputCopy;
    // The denoiser mode post-processing runs with.
    int32_t m_denoiserMode = kDenoiserNvidiaAI;
    int32_t m_framesWithDenoiser = 0;
    // Consumed by the next frame's light-cache reset.
    bool m_accumulationResetRequested = false;
    // Set by a reset that remakes the light cache (light, options, another camera), cleared by
    // the first post-processing of samples traced after it: the viewport filters drop their
    // history there.
    bool m_lightRestartPending = false;
    // The scale the accumulating image's beauty is stored with (preExposureOf).
    float m_beautyScale = 1.0f;
    // What each output set holds as its last trace left it: the image's sample count and the
    // beauty's scale (0 before any trace). Several devices show the set the frame before traced,
    // which a restart or a new scale in this frame has not reached yet.
    struct TracedSet {
        int32_t samples = 0;
        float beautyScale = 0.0f;
    };
    TracedSet m_tracedSets[2];
    // The trace of the set the chain last processed; null when that set has none.
    const TracedSet* postProcessedTrace() const;
    double m_sceneLoadSeconds = 0;
};

}  // namespace nebx
