// The core's progressive frame loop and its per-frame update: device checks, option
// application, the scene update with the frame-parameter blocks, the compute jobs of every
// device, the path-tracing dispatch, the devices' pass times for the load balancer and the
// sample-limit re-processing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Data/compute_kernels.h"
#include "Data/hlsl_shared_base.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/d3d_error.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/lights/gpu_light_update.h"
#include "src/materials/material_manager.h"
#include "src/outputs/copy_outputs_thread.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/frame_update.h"
#include "src/renderer/hub_device_passes.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/load_balancer.h"
#include "src/renderer/overlay_core.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/live_sync.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"
#include "src/textures/texture_manager.h"

namespace nebx {

namespace {

bool isOn(const Property* p) { return p && p->getBool(); }
int32_t intOf(const Property* p) { return p ? p->getInt() : 0; }
float floatOf(const Property* p) { return p ? p->getFloat() : 0.0f; }

// The scene is busy (broken or being freed) whenever its state is not 0.
bool sceneBusy(const Scene* scene) { return !scene || scene->brokenState() != 0; }

// One device reads and writes the same buffer in both parities. Several keep a set per
// parity, and the set a frame writes would hold the mean of two frames before: once a frame
// has traced, each device takes its own rows of the set it wrote over into the other, in the
// bands the dispatch dealt it, so that the next sample joins the mean of every sample before
// it (not of one in two, which keeps an edge's albedo, and so the denoiser's guide, off the
// one device's). Both sets are still the direct queue's then: the copy between the devices
// has given the other back, and takes the written one only at the next frame.
void carryRunningMeans(const TsUtils::Table<Device*>& devices, const RenderOutputs& outputs, int32_t written,
                       uint32_t outputFlags, uint32_t skipped, const int32_t* shares, int32_t width,
                       int32_t height) {
    const int32_t n = devices.count();
    if (n < 2 || width <= 0 || height <= 0) return;
    using softgpu::ResourceStates;
    int32_t group = 0;
    for (int32_t d = 0; d < n; ++d) group += std::max(shares[d], 1);
    int32_t before = 0;
    for (int32_t d = 0; d < n; ++d) {
        const int32_t share = std::max(shares[d], 1);
        CommandWrapper* w = devices[d] ? devices[d]->directWrapper : nullptr;
        bool recorded = false;
        if (w && w->list)
            for (int kind = 0; kind < kOutputKindCount; ++kind) {
                if (!outputKindIsRunningMean(kind) || isOutputDisabled(kind, outputFlags) ||
                    (skipped & (1u << kind)))
                    continue;
                const RenderOutputs::ResourcePtr& from = outputs.element(d, written, kind);
                const RenderOutputs::ResourcePtr& to = outputs.element(d, 1 - written, kind);
                if (!from || !to || from == to) continue;
                const uint64_t rowBytes = uint64_t(outputBytesPerPixel(kind)) * uint64_t(width);
                const uint64_t room = std::min(from->dataSize(), to->dataSize());
                w->transition(from, ResourceStates::UnorderedAccess, ResourceStates::CopySource);
                w->transition(to, ResourceStates::UnorderedAccess, ResourceStates::CopyDest);
                for (int32_t first = before; first < height; first += group) {
                    const uint64_t offset = rowBytes * uint64_t(first);
                    if (offset >= room) break;
                    const uint64_t bytes =
                        std::min(rowBytes * uint64_t(std::min(share, height - first)), room - offset);
                    w->list->copyBufferRegion(to.get(), offset, from.get(), offset, bytes);
                }
                w->transition(to, ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
                w->transition(from, ResourceStates::CopySource, ResourceStates::UnorderedAccess);
                recorded = true;
            }
        // Submitted now: the frame's next allocator drops what its list still holds.
        if (recorded) w->execute();
        before += share;
    }
}

// The active camera's flag and lens values from its flags word on, 20 32-bit words.
void cameraLensBytes(const CameraState& c, uint8_t out[80]) {
    const int32_t ints[2] = {c.lensFlags, c.bladeCount};
    const float before[12] = {c.filmWidth, c.imageDistance,   c.focalLength,      c.zoom,
                              c.lensShift, c.horizontalShift, c.horizontalOffset, c.verticalOffset,
                              c.aperture,  c.focusDistance,   c.centerBias,       c.reservedFloat2};
    const float after[6] = {c.bladeRotation, c.bladeRotationRadians, c.anisotropy, c.orthographicWidth,
                            c.fNumber,       c.shutterSpeed};
    std::memcpy(out, &ints[0], 4);
    std::memcpy(out + 4, before, sizeof before);
    std::memcpy(out + 52, &ints[1], 4);
    std::memcpy(out + 56, after, sizeof after);
}

// Copies a block into a device's upload buffer and from there into the buffer the shaders
// read, on the device's direct command list.
void uploadBlock(Device& device, SceneDeviceData& data, SceneConstantBlock block, const void* bytes,
                 uint64_t size) {
    ConstantBlockBuffers& pair = data.gpu.blocks[block];
    if (!pair.cpu || !pair.gpu) return;
    fillBuffer(pair.cpu, bytes, size);
    // The wrapper's copy moves the buffer to the copy state and back.
    device.directWrapper->copyResource(pair.gpu, pair.cpu);
}

template <typename Block>
void uploadToAll(Scene& scene, SceneConstantBlock which, const Block& block) {
    const int32_t n = std::min(scene.devices().count(), scene.deviceData().count());
    for (int32_t d = 0; d < n; ++d)
        uploadBlock(*scene.devices()[d], scene.deviceData()[d], which, &block, sizeof block);
}

// Records the selected compute passes of one frame, one index per device.
class ComputePassesSubmitMT : public TsUtils::MultiThreaded {
public:
    ComputePassesSubmitMT(const TsUtils::Table<Device*>& devices_, Scene& scene_, const HubResources& hub_,
                          const int32_t* dispatchSizes_, const ComputePassFlags& flags_)
        : devices(devices_), scene(scene_), hub(hub_), dispatchSizes(dispatchSizes_), flags(flags_) {}

    int threadProc(int*, int*, int threadIndex, int) override {
        runDevice(threadIndex);
        return 0;
    }
    const char* getThreadName() override { return nullptr; }

    void runDevice(int32_t d) {
        if (d < 0 || d >= devices.count() || d >= hub.devicePasses.count() || d >= scene.deviceData().count())
            return;
        Device& device = *devices[d];
        HubDevicePasses* passes = hub.devicePasses[d];
        const SceneDeviceData& data = scene.deviceData()[d];
        auto dispatch = [&](int32_t pass, uint32_t x, uint32_t y) {
            if (!passes || x == 0 || y == 0) return;
            ComputeShaderPass& p = passes->passes[pass];
            if (!p.pipelineState || !p.commands || !data.descriptorHeap || !data.gpu.samplerHeap) return;
            p.dispatch(data.descriptorHeap, data.gpu.samplerHeap, x, y);
        };
        // The light pass of the last light update comes before every pass that reads lights.
        if (passes) {
            LightPassPipelines light;
            light.triangles = &passes->passes[kPassMeshLights];
            light.sampling = &passes->passes[kPassLightPreparation];
            light.mips = &passes->mips;
            runLightPass(scene, d, light, true);
        }
        const uint32_t lightCacheGroups = uint32_t(std::max(dispatchSizes[0], 0));
        const uint32_t groupsX = uint32_t(std::max(dispatchSizes[1], 0));
        const uint32_t groupsY = uint32_t(std::max(dispatchSizes[2], 0));
        // The scene holds no local-light or ReGIR grid data yet: both passes have no groups.
        if (flags.localLightSampling) dispatch(kPassLocalLightSampling, 0, 0);
        if (flags.regirBuild) dispatch(kPassRegirBuild, 0, 0);
        if (flags.lightCacheReset) dispatch(kPassLightCacheReset, lightCacheGroups, 1);
        if (flags.singleGroupPass) dispatch(kPassSingleGroup, 1, 1);
        // The texture feedback: cleared before the image's first sample, read back after it.
        if (flags.textureFeedbackClear) scene.clearTextureFeedback(d);
        if (flags.textureFeedbackCopy) scene.copyTextureFeedback(d);
        if (flags.adaptiveSampling) dispatch(kPassAdaptiveSampling, groupsX, groupsY);
        if (flags.lightCacheUpdate) dispatch(kPassLightCacheUpdate, lightCacheGroups, 1);
        if (flags.nextAllocator && device.directWrapper) device.directWrapper->nextAllocator();
    }

private:
    const TsUtils::Table<Device*>& devices;
    Scene& scene;
    const HubResources& hub;
    const int32_t* dispatchSizes;
    ComputePassFlags flags;
};

// The pass time of one device in microseconds from the four timestamps of its read-back
// buffer (two per parity); false when there is no usable measurement.
bool readPassTime(const SceneDeviceData& data, int32_t parity, uint64_t& microseconds) {
    const softgpu::Ref<softgpu::Resource>& buffer = data.gpu.timestampReadback;
    if (!buffer || data.timerFrequency == 0 || buffer->dataSize() < 4 * sizeof(uint64_t)) return false;
    void* mapped = nullptr;
    const softgpu::Result hr = buffer->map(0, nullptr, &mapped);
    if (softgpu::failed(hr) || !mapped) {
        reportD3DError(softgpu::failed(hr) ? hr : softgpu::kErrorPointer, "nebx::readBuffer", 219);
        return false;
    }
    uint64_t stamps[4];
    std::memcpy(stamps, mapped, sizeof stamps);
    const softgpu::Range nothingWritten{0, 0};
    buffer->unmap(0, &nothingWritten);
    const int32_t p = parity & 1;
    const uint64_t ticks = stamps[2 * p + 1] > stamps[2 * p] ? stamps[2 * p + 1] - stamps[2 * p] : 0;
    microseconds = uint64_t(double(ticks) * 1000000.0 / double(data.timerFrequency));
    return true;
}

}  // namespace

// ---- Devices and memory figures

void TamiroCore::waitForDevices() {
    // A running copy between the devices uses their outputs and copy queues.
    m_outputCopy.finish();
    for (Device* d : *m_devices)
        if (d && d->directWrapper) d->directWrapper->waitIdle();
}

bool TamiroCore::waitForPreviousFrame(uint32_t milliseconds) {
    if (m_devices->count() != 1) return true;
    CommandWrapper* wrapper = (*m_devices)[0] ? (*m_devices)[0]->directWrapper : nullptr;
    return !wrapper || wrapper->waitForFenceFor(wrapper->lastValue, milliseconds);
}

bool TamiroCore::abandonFrameInFlight() {
    bool running = false;
    for (Device* d : *m_devices) {
        CommandWrapper* w = d ? d->directWrapper : nullptr;
        if (!w || !w->queue || !w->fence || w->fence->getCompletedValue() >= w->lastValue) continue;
        w->queue->abandonRayWork();
        running = true;
    }
    // Some pixels took the sample and others did not; a frame that ended meanwhile is given up
    // with them, it was never counted either.
    if (running) resetAccumulation(true, true);
    return running;
}

bool TamiroCore::dropFrameWhoseRefitFailed() {
    // The refit went in a submission of its own ahead of the trace: the wait is for the refit
    // alone, and the trace goes on meanwhile.
    if (!m_scene || !m_scene->topLevelUpdatePending()) return false;
    m_scene->settleTopLevelUpdate();
    if (!m_scene->structuresOutOfDateSoFar()) return false;
    // Its rays met nothing: the frame is dropped as an abandoned one is, its sample not counted.
    // It is not post-processed and its parity stays, so that neither the final image nor the
    // set the next frame gathers from the devices holds what it traced: the window, a grab and
    // the next frame show the last image.
    waitForDevices();
    resetAccumulation(true, true);
    return true;
}

// ---- The copy of the outputs between devices

OutputCopyFrame TamiroCore::copyFrame() const {
    OutputCopyFrame frame;
    frame.width = m_renderWidth;
    frame.height = m_renderHeight;
    frame.outputFlags = m_outputFlags;
    frame.parity = m_frameParity;
    frame.rows.setCount(m_devices->count());
    for (int32_t d = 0; d < frame.rows.count(); ++d)
        frame.rows[d] = m_loadBalancer ? m_loadBalancer->share(d) : 0;
    frame.hasMatteCounters = m_scene != nullptr;
    if (m_scene) {
        frame.matteCounters.setCount(m_scene->deviceData().count());
        for (int32_t d = 0; d < frame.matteCounters.count(); ++d)
            frame.matteCounters[d] = m_scene->deviceData()[d].gpu.matteCounter.get();
    }
    return frame;
}

void TamiroCore::startOutputCopy() {
    const bool autoExposure = m_postProcessOptions && isOn(m_postProcessOptions->auto_exposure);
    m_outputCopy.start(copyFrame(), autoExposure);
}

uint64_t TamiroCore::updateMemoryInfo(int32_t minIntervalMs) {
    const int64_t age = m_memoryTimer.elapsed(1);
    if (minIntervalMs != 0 && age < minIntervalMs) return uint64_t(age);
    m_memoryTimer.restart(1);
    if (m_devices->count() == 0 || !(*m_devices)[0]->adapter) return m_videoMemoryBudget;
    softgpu::VideoMemoryInfo info;
    if (softgpu::succeeded(
            (*m_devices)[0]->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info))) {
        m_videoMemoryUsage = info.currentUsage;
        m_videoMemoryBudget = info.budget;
    }
    return m_videoMemoryBudget;
}

// ---- Load balancing

void TamiroCore::collectPassTimes() {
    const int32_t count = m_devices->count();
    if (count < 2 || !m_scene) return;
    TsUtils::Table<uint64_t> times{100};
    times.setCount(count);
    for (int32_t d = 0; d < count; ++d) {
        // A device without a measurement keeps its last time.
        const int64_t previous = d < m_scene->perDeviceValues().count() ? m_scene->perDeviceValues()[d] : 0;
        uint64_t time = uint64_t(previous > 0 ? previous : 0);
        if (d < m_scene->deviceData().count())
            readPassTime(m_scene->deviceData()[d], m_scene->frameParity(), time);
        times[d] = time;
        if (d < m_scene->perDeviceValues().count()) m_scene->perDeviceValues()[d] = int64_t(time);
    }
    if (!m_loadBalancer || m_loadBalancer->deviceCount() != count) return;
    // Post-processing measures no GPU time of its own yet.
    const uint64_t postProcessTime = 0;
    const bool denoising = m_postProcessParams.denoiserDuration >= 1.0f;
    m_loadBalancer->addSample(&times[0], denoising ? postProcessTime : 0,
                              copyOutputsThread().lastCopyMicroseconds.load());
    if (m_sampleCount == 0) m_loadBalancer->rebalance();
}

// ---- Frame parameters

void TamiroCore::resetFrameParameters(bool all) {
    initGizmoParams(m_camera.gizmoParams());
    if (all) {
        initExposureBlock(m_uploadedExposure);
        initFrameConstants(m_uploadedFrameConstants);
        initAmbientOcclusionBlock(m_uploadedAmbientOcclusion);
        m_uploadedResampling = ResamplingParams{};
    }
    initExposureBlock(m_exposure);
    initFrameConstants(m_frameConstants);
    m_frameConstants.bgTextureIndex = m_backgroundTextureIndex;  // kept across a reset
    initAmbientOcclusionBlock(m_ambientOcclusion);
    m_resampling = ResamplingParams{};
    initDebugBlock(m_debug);
    const float environment[4] = {0.8f, 0.9f, 1.0f, 1.0f};
    std::memcpy(m_frameConstants.envColor, environment, sizeof environment);
    const float lightCacheEpsilon = 0.001f;
    std::memcpy(&m_frameConstants.reserved528, &lightCacheEpsilon, sizeof(float));
    // The parameter record as the option defaults give it.
    m_postProcessParams = PostProcessParams{};
    if (m_hub && m_hub->descriptions) {
        PostProcessOptions defaults(*m_hub->descriptions);
        ExposureBlock unused{};
        defaults.apply(m_postProcessParams, unused);
    }
}

float TamiroCore::getExposureMultiplier() const {
    // With auto exposure the stops the composite measured (its history's mean, the first
    // float of its buffer), so that the linear elements are exposed as the picture is.
    const bool autoExposureOn = m_postProcessOptions && isOn(m_postProcessOptions->auto_exposure);
    float stops = 0.0f;
    const TsUtils::Table<RenderOutputs::ResourcePtr>& measured = m_outputResources.outputAutoExposure;
    if (autoExposureOn && measured.count() > 0 && measured[0] && m_devices && m_devices->count() > 0) {
        Device& main = *(*m_devices)[0];
        const softgpu::Ref<softgpu::Resource> readback = createReadbackBuffer(main, sizeof(float));
        if (readback) {
            copyToReadback(main, readback, measured[0], sizeof(float));
            if (const void* mapped =
                    mapReadbackBuffer(readback, "nebx::TamiroCore::getExposureMultiplier", __LINE__)) {
                std::memcpy(&stops, mapped, sizeof stops);
                readback->unmap(0, nullptr);
                if (!std::isfinite(stops)) stops = 0.0f;
            }
        }
    }
    return exposureMultiplier(m_exposure, stops, autoExposureOn);
}

void TamiroCore::setupLightCache() {
    m_lightCacheCellSizeChanged = false;
    waitForDevices();
    if (!m_scene) return;
    const bool oneDevice = m_devices->count() == 1;
    PerFrameBufferOptions options;
    options.lightCache = !m_offline || (isOn(m_rendererOptions->lc_enabled) && oneDevice);
    options.rtxdi = m_frameConstants.useRtxdi != 0;
    options.offline = m_offline;
    options.lcCellSize = floatOf(m_rendererOptions->lc_cell_size);
    if (!m_scene->createPerFrameBuffers(m_outputResources.outputElements, m_outputResources.outputMattes,
                                        options)) {
        updateMemoryInfo(0);
        return;
    }
    // The heap's auto-exposure slots read each device's "Auto Exposure" buffer, which
    // post-processing writes on the main device and the output copy broadcasts.
    const TsUtils::Table<RenderOutputs::ResourcePtr>& exposure = m_outputResources.outputAutoExposure;
    for (int32_t d = 0; d < m_scene->deviceData().count(); ++d)
        m_scene->deviceData()[d].gpu.autoExposure = d < exposure.count() ? exposure[d] : nullptr;
    bool heaps = m_scene->deviceData().count() > 0;
    for (const SceneDeviceData& data : m_scene->deviceData()) heaps = heaps && data.descriptorHeap;
    if (heaps) m_scene->writeFixedDescriptors();
    updateMemoryInfo(0);
    // The scene's factor for this size, offline flag and cell size (0 without a light cache).
    const float factor = m_scene->resources().lightCacheFactor;
    const DispatchSizes sizes = lightCacheDispatchSizes(factor, m_renderWidth, m_renderHeight);
    m_dispatchSizes[0] = int32_t(sizes.lightCacheGroups);
    m_dispatchSizes[1] = int32_t(sizes.groupsX);
    m_dispatchSizes[2] = int32_t(sizes.groupsY);
    resetAccumulation(true, true);
}

// ---- The per-frame update

void TamiroCore::updateFrame() {
    m_scene->updateDescriptorHeap();
    bool changed = false;
    bool lightCacheResetAsked = false;
    // The changes a live-link host pushed since the last frame; anything but a camera
    // alone counts as a lighting change. An offline image takes them before its first sample
    // only: each batch would start it again, and a host that keeps editing (an animation
    // playing, a simulation) kept a queued render from ever ending. The image is of the scene
    // as its frame began; the batches wait in the receiver for the next frame, or the job's end.
    bool liveCamera = false;
    const bool imageUnderWay = m_offline && m_sampleCount > 0;
    const uint32_t synced =
        imageUnderWay ? 0 : m_scene->liveSync().syncChanges(m_liveLinkHostFrame, liveCamera);
    if (synced & kLiveSyncPluginsAddedOrRemoved) m_liveLinkPluginsChanged = true;
    const uint32_t live = synced & (kLiveSyncCamera | kLiveSyncLighting);
    // An offline frame continues only on changes newer than the host frame it last saw.
    const bool sceneChangesApplied = live != 0;
    const int32_t sceneVersion = m_liveLinkHostFrame;
    if (live != 0) {
        changed = true;
        if (live != 1) lightCacheResetAsked = true;
        if ((live & 1) && m_liveLinkCameraChanged) m_liveLinkCameraChanged(m_liveLinkCameraUser);
    }

    // The environment, the textures the frame samples and the importance map.
    updateEnvironment();
    if (m_scene->hub() && m_scene->hub()->textures) m_scene->hub()->textures->waitForLoads();
    // What the first sample's look-ups read, for the residency pass below: the previous
    // frame has ended, its read-back is complete.
    if (m_sampleCount == 1) m_scene->handTextureFeedback();
    if (uploadStreamedTextures(changed)) changed = true;
    updateImportanceMap();

    // The scene's objects and acceleration structures; changed lighting asks for a
    // fresh light cache.
    if (sceneBusy(m_scene)) return;
    // Keyboard walking moves the camera before the scene brings its structures up to date;
    // held keys make the frame interactive. An offline render keeps its camera: a walker
    // left in the air would otherwise fall through the render.
    if (!m_offline && m_scene->walker().update()) changed = true;
    const WalkState& walk = m_scene->walker().state();
    const bool navigationActive = !m_offline && (walk.moveKeys != 0 || walk.turnKeys != 0);
    m_scene->setSceneUnitLength(m_rendererOptions->metersScale);
    // Material and graph uploads record on the copy queues the output copy uses.
    if (hubSceneServicesOf(*m_hub)->uploadsPending(*m_scene)) m_outputCopy.finish();
    uint8_t lightingChanged = 0;
    bool historyStale = lightCacheResetAsked;
    if (m_scene->updateDynamic(lightingChanged)) {
        changed = true;
        lightCacheResetAsked = lightCacheResetAsked || lightingChanged != 0;
        historyStale = historyStale || (lightingChanged & Scene::kLightingChanged) != 0;
    }
    if (sceneBusy(m_scene)) return;
    m_scene->updateDescriptorHeap();

    if (changed) {
        resetAccumulation(true, lightCacheResetAsked, historyStale);
        updateMemoryInfo(0);
    }

    // The denoiser's phase follows gizmo interaction and navigation.
    const bool interaction = m_camera.gizmoInteractionActive();
    DenoisePhaseState phase{m_denoisePhase, m_previousDenoisePhase, m_interactionCounter};
    const bool gizmosChanged = m_scene->gizmos() && m_scene->gizmos()->changed;
    if (interaction && m_scene->gizmos()) m_scene->gizmos()->changed = 0;
    advanceDenoisePhase(phase, m_offline || !interaction, gizmosChanged, navigationActive);
    m_denoisePhase = phase.phase;
    m_previousDenoisePhase = phase.previousPhase;
    m_interactionCounter = phase.interactionCounter;
    m_exposure.denoisePhase = m_denoisePhase;

    const float amount = m_postProcessParams.denoiserDuration;
    updateFrameFlags(amount);
    const CameraState* camera = m_scene->activeCameraState();

    updateFirstFrameMode(sceneChangesApplied, sceneVersion);
    if (amount > 0.0f) m_exposure.sampleIncrement = 1;

    if (camera) updateExposureMultipliers(*camera);
    m_exposure.one = 1.0f;
    // The beauty holds all of an image's samples at one scale: pixels no longer traced (a
    // converged region, the sample limit) would keep the old one, so a new scale starts the
    // image again; a change of exposure within one scale only composites anew.
    const float beautyScale = preExposureOf(m_exposure);
    if (beautyScale != m_beautyScale) {
        m_beautyScale = beautyScale;
        if (m_sampleCount > 0) resetAccumulation(true, false, true);
    }

    if (m_sampleCount == 0 || blocksDiffer(m_exposure, m_uploadedExposure)) {
        // Only the image processing reads the overlay's fields: a converged image that waits
        // for a change is drawn again with them.
        if (m_exposure.activePixelsOverlay != m_uploadedExposure.activePixelsOverlay ||
            m_exposure.hilightTranspPixels != m_uploadedExposure.hilightTranspPixels)
            m_overlayRedrawRequested = true;
        uploadToAll(*m_scene, kImageOptionsBlock, m_exposure);
        m_uploadedExposure = m_exposure;
    }

    // The fog colours over the exposure.
    const float fogColors[2][3] = {{1, 1, 1}, {1, 1, 1}};
    const Property* fogColorOptions[2] = {m_rendererOptions->fog_color, m_rendererOptions->fog_color_2};
    for (int f = 0; f < 2; ++f) {
        if (!m_frameConstants.fogEnable[f]) continue;
        const float* color = fogColorOptions[f] ? fogColorOptions[f]->getFloats() : nullptr;
        fogColorOverExposure(color ? color : fogColors[f], m_exposure.exposureMultiplier, m_exposure.exposure,
                             m_frameConstants.fogColor[f]);
    }
    // The fog's texture graphs, where the graph upload of this frame's update put them.
    const int32_t fogTextureMode =
        m_frameConstants.scatterFogEnable && m_rendererOptions->scatter_fog_tex_mode
            ? m_rendererOptions->scatter_fog_tex_mode->getInt()
            : 0;
    fogTextureIndices(m_scene->fogTextures(), fogTextureMode == 2, m_frameConstants.scatterFogTextureIndex);
    // The ground fog belongs to the marched fog of a texture mode: the plain fog has none.
    if (fogTextureMode == 0) m_frameConstants.scatterFogGroundFog = 0;

    // The scene writes its sky and cloud values.
    m_scene->fillCloudParameters(reinterpret_cast<uint8_t*>(&m_frameConstants));

    uploadChangedFrameBlocks(camera);

    // The restart that brings the streamed texture levels, once the first sample is shown.
    if (m_restartAfterFirstSample && m_sampleCount == 1) {
        m_restartAfterFirstSample = false;
        resetAccumulation(true, false);
        m_firstSampleShown = true;
    }

    uploadResamplingFrame();

    // The frame random value and the current camera go to the shaders; online, the
    // current camera's eight vectors then become the previous frame's.
    m_scene->uploadPerFrameData(m_frameRandom, false);
    if (!m_offline) std::memcpy(m_scene->perFrameData() + 304, m_scene->perFrameData() + 48, 128);
    // The gizmo settings and camera of this frame, and the gizmo constants the overlay reads.
    if (GizmoManager* gizmos = m_scene->gizmos(); gizmos && !m_offline)
        gizmos->updateFrame(gizmoSettingsOf(m_camera.gizmoParams()));
}

// The resident textures follow the pins; the frame after the first sample may bring the
// streamed levels. True when the upload asks for the accumulation to restart now. A render
// job keeps every texture it uses whole: its image is saved after as few as one sample, the
// first of which the feedback can only follow, and a texture only rare paths reach would stay
// coarse for the whole job; the view streams again once the job has ended.
bool TamiroCore::uploadStreamedTextures(bool changed) {
    if (!m_hub || !m_hub->textureManager) return false;
    const bool dynamicTextures = !m_offline && (!m_rendererOptions->enable_dynamic_textures ||
                                                isOn(m_rendererOptions->enable_dynamic_textures));
    const bool firstSampleFrame = m_sampleCount == 1 && !changed && !m_firstSampleShown;
    bool restart = false;
    if (!m_hub->textureManager->uploadTexturesToGPU(dynamicTextures, firstSampleFrame, restart)) return false;
    updateMemoryInfo(0);
    if (restart) return true;
    if (firstSampleFrame) m_restartAfterFirstSample = true;
    return false;
}

// The denoiser's blend and flags, the frame flags, and the outputs nothing reads this frame
// (amount: the denoiser's duration).
void TamiroCore::updateFrameFlags(float amount) {
    const float blendWeight = rawBlendWeight(amount, m_framesWithDenoiser);
    m_denoiseBlend = blendWeight;
    const int32_t aiFirstSample = m_postProcessParams.aiFirstSample;
    m_exposure.aiDenoiserFlags = aiDenoiserFlags(m_denoiserMode, m_sampleCount, aiFirstSample);
    FrameFlagInputs flagInputs;
    flagInputs.blendWeight = blendWeight;
    flagInputs.rtxdiOn = m_frameConstants.useRtxdi != 0;
    flagInputs.aiFlags = m_exposure.aiDenoiserFlags;
    flagInputs.motionBlurOn = m_postProcessParams.motionBlurOn != 0;
    flagInputs.offline = m_offline;
    flagInputs.outputFlags = m_outputFlags;
    flagInputs.denoiserMode = m_denoiserMode;
    flagInputs.sampleCount = m_sampleCount;
    flagInputs.aiFirstSample = aiFirstSample;
    flagInputs.cameraMode = 0;  // the camera record carries no mode word yet
    flagInputs.bloomOn = m_postProcessParams.bloomOn != 0;
    computeFrameFlags(flagInputs, m_exposure.frameFlags);
    m_frameFlag5 = m_exposure.frameFlags[4] != 0;
    // Outputs no element, denoiser or pass reads are not written. The guides are running
    // means over the samples, so the readers are judged by the job's settings, not by what
    // this one frame's blend happens to read.
    OutputReaders readers;
    readers.offline = m_offline;
    readers.elementFlags = m_outputFlags & kRenderElementMask;
    readers.albedoChannel = m_offline && albedoChannelRequested();
    const bool denoises = amount > 1e-6f;
    const bool ai = (m_exposure.aiDenoiserFlags & 2) != 0;
    readers.aiDenoiser = denoises && ai;
    readers.builtInFilter = denoises && (!ai || denoiserUsesBuiltIn(m_denoiserMode));
    readers.temporalDenoiser = denoises && m_postProcess && m_postProcess->temporalDenoising;
    readers.motionBlur = m_postProcessParams.motionBlurOn != 0;
    // The temporal anti-aliasing runs only behind the built-in filter's blend.
    readers.temporalAa = m_postProcessParams.temporalAaOn != 0 && readers.builtInFilter;
    readers.debugView = m_postProcessParams.debugTextureId != 0 || m_postProcessParams.debugTextureIdB != 0;
    // As the post-processing judges it for the checker layer's filter.
    const MaterialManager* materials = materialManager();
    readers.seeThrough = !materials || materials->refractiveBRDFs;
    readers.checkerMotionWritten = m_outputResources.checkerMotionWritten;
    m_frameConstants.skippedOutputs = unreadOutputKinds(readers);
    // The built-in filter remodulates with "Additional": only a job without it (nor a debug
    // view) saves it as the Self-Illumination and Background elements.
    m_frameConstants.cameraLightInAdditional = m_offline && !readers.builtInFilter && !readers.debugView;
    if (readers.seeThrough && !(m_frameConstants.skippedOutputs & (1u << kCheckerVelocityOutput)))
        m_outputResources.checkerMotionWritten = true;
}

// Whether this frame starts an image or continues one (an offline frame continues only on
// scene changes newer than the host frame it last saw).
void TamiroCore::updateFirstFrameMode(bool sceneChangesApplied, int32_t sceneVersion) {
    FirstFrameState first{m_offlineContinuing, m_newestOfflineVersion};
    FirstFrameInputs firstInputs;
    firstInputs.offline = m_offline;
    firstInputs.sampleCount = m_sampleCount;
    firstInputs.firstSampleShown = m_firstSampleShown;
    firstInputs.restartPending = m_restartAfterFirstSample;
    firstInputs.sceneChangesApplied = sceneChangesApplied;
    firstInputs.sceneVersion = sceneVersion;
    m_exposure.firstFrameMode = firstFrameMode(first, firstInputs);
    m_offlineContinuing = first.offlineContinuing;
    m_newestOfflineVersion = first.newestVersion;
}

// The exposure multipliers from the camera's exposure settings.
void TamiroCore::updateExposureMultipliers(const CameraState& camera) {
    CameraExposure c;
    c.exposureMode = camera.exposureMode;
    c.fNumber = camera.fNumber;
    c.shutterSpeed = camera.shutterSpeed;
    c.iso = camera.iso;
    c.exposureValue = camera.exposureValue;
    std::memcpy(c.whiteBalance, camera.whiteBalance, sizeof c.whiteBalance);
    c.lensRatio = camera.lensRatio;
    c.exposureScale = camera.exposureScale;
    computeExposureMultipliers(c, m_exposure.exposureMultiplier);
}

// The frame constants, ambient occlusion and resampling blocks go to the devices when they
// or the camera changed (or on the first sample); a change of the blocks restarts the image.
void TamiroCore::uploadChangedFrameBlocks(const CameraState* camera) {
    const bool blocksChanged = blocksDiffer(m_frameConstants, m_uploadedFrameConstants) ||
                               blocksDiffer(m_ambientOcclusion, m_uploadedAmbientOcclusion) ||
                               blocksDiffer(m_resampling, m_uploadedResampling);
    uint8_t lens[80] = {};
    if (camera) cameraLensBytes(*camera, lens);
    // A camera that moved says so by its flag (cleared when its block is written, step 24).
    const bool cameraChanged =
        camera &&
        (camera->changed != 0 || std::memcmp(lens, m_uploadedCameraLens, sizeof lens) != 0 ||
         camera->fov != m_uploadedCameraFov || camera->clipping != m_uploadedCameraClipping ||
         camera->clipNear != m_uploadedCameraClipRange[0] || camera->clipFar != m_uploadedCameraClipRange[1]);
    if (m_sampleCount == 0 || blocksChanged || cameraChanged) {
        uploadToAll(*m_scene, kOptionsBlock, m_frameConstants);
        uploadToAll(*m_scene, kTexDirtDataBlock, m_ambientOcclusion);
        m_uploadedFrameConstants = m_frameConstants;
        m_uploadedAmbientOcclusion = m_ambientOcclusion;
        m_uploadedResampling = m_resampling;
        std::memcpy(m_uploadedCameraLens, lens, sizeof lens);
        if (camera) {
            m_uploadedCameraFov = camera->fov;
            m_uploadedCameraClipping = camera->clipping;
            m_uploadedCameraClipRange[0] = camera->clipNear;
            m_uploadedCameraClipRange[1] = camera->clipFar;
        }
        resetAccumulation(false, blocksChanged);
    }
}

// The resampling block stays with the core until the scene takes it: its per-frame data
// when the scene has the block.
void TamiroCore::uploadResamplingFrame() {
    if (m_frameConstants.useRtxdi && m_resampling.debugOptions != 0) resetAccumulation(false, false);
    if (m_frameConstants.useRtxdi && m_scene->deviceData().count() > 0 &&
        m_scene->deviceData()[0].gpu.blocks[kRtxdiPerFrameBlock].cpu) {
        Scene::RtxdiFrameOptions rtxdi;
        rtxdi.resamplingMode = intOf(m_rendererOptions->rtxdi_resampling_mode);
        rtxdi.regirOn = isOn(m_rendererOptions->rtxdi_regir_on) ? 1 : 0;
        rtxdi.spatialSamples = intOf(m_rendererOptions->rtxdi_num_spatial_samples);
        Scene::RtxdiFrameRequest request;
        request.accumulatedSamples = m_sampleCount;
        request.firstFlag = isOn(m_rendererOptions->animated_noise_pattern) ? 1 : 0;
        request.secondFlag = m_postProcessParams.denoiserDuration > 1e-6f ? 1 : 0;
        m_scene->uploadRtxdiFrameData(rtxdi, request);
    }
}

void TamiroCore::prepareRayDispatch() {
    if (!m_scene || !m_hub || !m_hub->pipelines || !m_devices) return;
    const RayTracingPipelineTable& pipelines = *m_hub->pipelines;
    const int32_t n = m_devices->count();
    const int32_t block = int32_t(kShaderIdentifierBlockEntries);
    bool changed = m_scene->shaderIdentifiers().count() != n * block || m_scene->rayPipelines().count() != n;
    for (int32_t d = 0; d < n && !changed; ++d) {
        const softgpu::Ref<softgpu::Object> current = d < pipelines.entries.count()
                                                          ? pipelines.entries[d].stateObject
                                                          : softgpu::Ref<softgpu::StateObject>();
        changed = !(m_scene->rayPipelines()[d] == current);
    }
    if (changed) {
        m_scene->shaderIdentifiers().setCount(n * block);
        m_scene->rayPipelines().setCount(n);
        for (int32_t d = 0; d < n; ++d) {
            const void** ids = &m_scene->shaderIdentifiers()[d * block];
            for (int32_t i = 0; i < block; ++i) ids[i] = nullptr;
            m_scene->rayPipelines()[d] = nullptr;
            if (d >= pipelines.entries.count()) continue;
            const RayTracingPipelineEntry& entry = pipelines.entries[d];
            if (!entry.stateObject || !entry.desc) continue;
            entry.desc->getShaderIdentifiers(asStateObjectProperties(entry.stateObject), ids);
            m_scene->rayPipelines()[d] = entry.stateObject;
        }
        m_scene->setShaderCallableCount(pipelines.callableCount);
        // Heap rebuilds inside the scene map the tables again at once.
        m_scene->resources().mapShaderTables = [](Scene& s) { s.mapShaderTables(); };
    }
    if (changed || m_scene->shaderTablesHeapBuild() != m_scene->resources().heapBuilds)
        m_scene->mapShaderTables();
}

void TamiroCore::recordPathTracing(bool sampleLimitReached) {
    DispatchInputs in;
    // The debug options as this frame applied them.
    in.debugMode = m_debug.debugMode;
    in.pixelGridOn = m_debug.mcDrawPixelGrid != 0;
    in.gridSize = m_debug.mcGridSize;
    in.aaSamples = m_debug.mcNumAaSamples;
    in.envDrawSamples = m_debug.envDrawSamples != 0;
    in.envNumSamples = m_debug.envNumSamples;
    in.atSampleLimit = sampleLimitReached;
    in.width = m_renderWidth;
    in.height = m_renderHeight;
    in.sampleCount = m_sampleCount;
    PlannedDispatch planned[2];
    m_recordedDispatchCount = planPathTracingDispatches(in, planned);
    for (int32_t k = 0; k < m_recordedDispatchCount; ++k) m_recordedDispatchKinds[k] = planned[k].kind;

    prepareRayDispatch();
    if (m_scene && m_devices) {
        RayDispatchRequest request;
        request.heatMapMultiplier = float(intOf(m_rendererOptions->debug_heat_map_mult));
        for (int32_t d = 0; d < m_devices->count(); ++d) request.devices.add(d);
        // The balancer's row shares: the copy thread gathers the rows in the same bands.
        m_rowShares.setCount(m_devices->count());
        for (int32_t d = 0; d < m_rowShares.count(); ++d)
            m_rowShares[d] = m_loadBalancer ? m_loadBalancer->share(d) : 8;
        m_scene->setOverlayUpdatePending(m_overlayRedrawRequested);
        for (int32_t k = 0; k < m_recordedDispatchCount; ++k) {
            request.width = uint32_t(std::max(planned[k].width, 0));
            request.height = uint32_t(std::max(planned[k].height, 0));
            request.sampleIndex = uint32_t(std::max(planned[k].sampleIndex, 0));
            m_scene->dispatchPathTracing(request, m_rowShares.items(), m_rowShares.count(), planned[k].kind);
        }
    }
    if (in.debugMode != 1 && in.debugMode != 2 && !sampleLimitReached)
        m_sampleCount += m_exposure.sampleIncrement;
    m_tracedSets[1 - m_frameParity] = TracedSet{m_sampleCount, m_beautyScale};
}

bool TamiroCore::everyBlockConverged() {
    const uint64_t blocks =
        uint64_t(std::max(m_dispatchSizes[1], 0)) * uint64_t(std::max(m_dispatchSizes[2], 0));
    if (!m_scene || blocks == 0) return false;
    const auto converged = [&](const SceneDeviceData& data) {
        const softgpu::Ref<softgpu::Resource>& marks = data.gpu.inactivePixels;
        if (!marks || !marks->hostData() || marks->dataSize() < blocks * 4) return false;
        const uint32_t* block = reinterpret_cast<const uint32_t*>(marks->hostData());
        for (uint64_t b = 0; b < blocks; ++b)
            if (block[b] == 0) return false;
        return true;
    };
    const auto& all = m_scene->deviceData();
    const int32_t n = m_devices->count();
    if (n < 2 || all.count() != n) {
        // One device has finished the previous frame.
        if (n > 1)
            for (Device* d : *m_devices)
                if (d && d->directWrapper) d->directWrapper->waitIdle();
        for (const SceneDeviceData& data : all)
            if (!converged(data)) return false;
        return true;
    }
    // Several may still run theirs: the finished ones are read first, and the others are
    // waited for only once every finished one is converged.
    const auto idle = [](const Device* d) {
        const CommandWrapper* w = d ? d->directWrapper : nullptr;
        return !w || !w->fence || w->fence->getCompletedValue() >= w->lastValue;
    };
    // A device that finishes between the two rounds is read in the second: each is read once.
    uint64_t read = 0;
    for (int32_t d = 0; d < n; ++d) {
        if (!idle((*m_devices)[d])) continue;
        if (!converged(all[d])) return false;
        if (d < 64) read |= uint64_t(1) << d;
    }
    for (int32_t d = 0; d < n; ++d) {
        if (d < 64 && (read >> d & 1u)) continue;
        Device* device = (*m_devices)[d];
        if (!idle(device)) device->directWrapper->waitIdle();
        if (!converged(all[d])) return false;
    }
    return true;
}

bool TamiroCore::settleConvergence() {
    if (m_imageConverged) return true;
    if (m_adaptivePassSamples < int32_t(kernels::kAdaptiveMinSamples) ||
        m_sampleCount <= m_adaptivePassSamples)
        return false;
    waitForDevices();
    if (!everyBlockConverged()) return false;
    m_imageConverged = true;
    m_sampleCount = m_adaptivePassSamples;
    return true;
}

// ---- The frame loop

// With one device the job runs on the calling thread; with several one index per device on
// the hub's thread manager, returning when all are done.
void TamiroCore::submitComputePasses(const ComputePassFlags& flags) {
    ComputePassesSubmitMT job(*m_devices, *m_scene, *m_hub, m_dispatchSizes, flags);
    const int32_t n = m_devices->count();
    if (n < 2 || !m_hub->threadManager) {
        if (n == 1) job.runDevice(0);
        return;
    }
    m_hub->threadManager->run(n, &job, nullptr, 0);
}

ComputePassInputs TamiroCore::computeInputs(bool atLimit) const {
    ComputePassInputs in;
    in.pathSpaceFiltering = m_frameConstants.lcEnabled != 0;
    in.accumulationResetRequest = m_accumulationResetRequested;
    in.sampleCount = m_sampleCount;
    in.noiseThreshold = m_exposure.noiseThreshold;
    in.rtxdiOn = m_frameConstants.useRtxdi != 0;
    in.localLightImportanceSampling = m_resampling.localLightImportanceSampling != 0;
    in.regirOn = m_resampling.regirOn != 0;
    in.atSampleLimit = atLimit;
    return in;
}

void TamiroCore::prepareFrame() {
    m_scene->refreshFrameDescriptors(1 - m_frameParity, 1);
    updateFrame();
}

void TamiroCore::recordSampleAgain(int32_t samplesBefore) {
    m_frameParity ^= 1;
    m_sampleCount = samplesBefore;
    recordPathTracing(false);
    waitForDevices();
    m_frameParity ^= 1;
}

RenderFrameResult TamiroCore::renderFrame(int32_t sampleLimit, softgpu::Ref<softgpu::Resource> backBuffer,
                                          softgpu::Ref<softgpu::Resource> encoderTarget) {
    // Report any device the driver has removed.
    for (Device* d : *m_devices) {
        if (!d || !d->device) continue;
        const softgpu::Result reason = d->device->getDeviceRemovedReason();
        if (softgpu::failed(reason)) reportD3DError(reason, "nebx::TamiroCore::renderFrame", 3970);
    }
    // Without outputs, or on a broken scene, the scene is freed; one without its heap is not ready.
    if (!m_scene) return kOutputsMissing;
    if (!hasOutputResources() || m_scene->brokenState() != 0) {
        m_scene->freeBrokenScene();
        updateMemoryInfo(0);
        return kOutputsMissing;
    }
    if (m_scene->deviceData().count() == 0 || !m_scene->deviceData()[0].descriptorHeap) return kSceneNotReady;

    // The samples-per-second figure.
    if (updateSampleRate(m_previousFrameCounter, m_samplesPerSecond, m_rateTimer.elapsed(1),
                         m_scene->frameCounter()))
        m_rateTimer.restart(1);

    // Changed options, and the noise threshold, which restarts the accumulation.
    const int32_t rtxdiBefore = m_frameConstants.useRtxdi;
    if (m_optionsChanged) {
        m_optionsChanged = false;
        m_rendererOptions->apply(m_frameConstants, m_exposure, m_ambientOcclusion, m_debug, m_resampling);
    }
    if (m_exposure.noiseThreshold != m_accumulationNoiseThreshold) {
        m_accumulationNoiseThreshold = m_exposure.noiseThreshold;
        resetAccumulation(false, false);
    }
    fixUpFrameParameters(m_frameConstants, m_resampling,
                         FixUpInputs{m_devices->count(), m_hub->devices.count()});

    // The camera record carries no mode word yet, so the requested size waits for a
    // reconfiguration.
    if (m_frameConstants.useRtxdi != rtxdiBefore) m_outputsNeedReconfigure = true;

    // The light switches the scene's lights were built with, and the light level.
    const int32_t switches[3] = {m_frameConstants.enableLights, m_frameConstants.enableLightTree,
                                 m_frameConstants.lightTreeNumSamples};
    // The scene keeps the switches its lights were built with (a new scene starts from its
    // own): the lights switch changes the records and the light textures, the tree switch the
    // records, the tree's sample count only the shadow rays one intersection casts.
    SceneGpuLights& lights = m_scene->gpuLights();
    const int32_t built[3] = {lights.lightsOn, lights.treeOn, lights.treeSamples};
    const bool lightsSwitch = (switches[0] != 0) != (built[0] != 0);
    const bool treeSwitch = (switches[1] != 0) != (built[1] != 0);
    if (lightsSwitch) m_scene->lights().markLightTexturesDirty();
    if (lightsSwitch || treeSwitch) m_scene->lights().markLightsDirty();
    if (lightsSwitch || treeSwitch || switches[2] != built[2]) m_scene->lights().markShadowRayBudgetDirty();
    lights.lightsOn = switches[0] != 0 ? 1 : 0;
    lights.treeOn = switches[1] != 0 ? 1 : 0;
    lights.treeSamples = switches[2];
    if (std::memcmp(switches, m_sceneLightSwitches, sizeof switches) != 0) {
        std::memcpy(m_sceneLightSwitches, switches, sizeof switches);
        m_scene->lights().markLightsDirty();
    }
    const float lightMultiplier = floatOf(m_rendererOptions->global_light_mult);
    const float* lightColour = m_rendererOptions->global_light_mult_color
                                   ? m_rendererOptions->global_light_mult_color->getFloats()
                                   : nullptr;
    m_scene->lights().setLightLevel(lightMultiplier, lightColour);

    // Size and light cache changes.
    if (m_outputsNeedReconfigure) setRenderSize(m_requestedWidth, m_requestedHeight);
    if (m_lightCacheCellSizeChanged) setupLightCache();

    // Several devices gather the outputs the previous frame rendered on device 0.
    if (m_devices->count() > 1)
        startOutputCopy();
    else
        waitForDevices();

    // The scene's updates for the frame; a scene still busy renders nothing.
    prepareFrame();
    if (sceneBusy(m_scene)) {
        waitForDevices();
        m_scene->freeBrokenScene();
        return kOutputsMissing;
    }
    // The structures' update found no memory and left nothing to trace; the scene keeps its
    // content, and a later frame builds them again. A refit this frame recorded is read before
    // the frame is shown (dropFrameWhoseRefitFailed).
    if (m_scene->structuresOutOfDateSoFar()) {
        waitForDevices();
        return kStructuresOutOfMemory;
    }

    // The first compute passes, then a sample, unless the image is at its limit.
    const ComputePassFlags firstJob = firstComputeJob(computeInputs(false));
    // The gizmo logic asks for a redraw when what the overlay shows changed.
    if (GizmoManager* gizmos = m_scene->gizmos(); gizmos && gizmos->redraw) {
        m_overlayRedrawRequested = true;
        gizmos->redraw = 0;
    }
    // The adaptive pass of the previous frame ran before its trace: when it found every pixel
    // converged, that trace took no sample, and this frame and the next ones are at the
    // sample limit until the accumulation restarts. Read here, after the wait for the
    // previous frame, the marks cost the frames no wait of their own.
    if (!m_imageConverged && m_adaptivePassSamples >= int32_t(kernels::kAdaptiveMinSamples) &&
        m_sampleCount > m_adaptivePassSamples && everyBlockConverged()) {
        m_imageConverged = m_convergedThisFrame = true;
        m_sampleCount = m_adaptivePassSamples;
        // Several devices keep an output set per parity, and the pass left its last verdicts
        // in the previous frame's: the frames at the limit show the two sets in turn, and the
        // active-pixel overlay would blink between them. The pass once more, into this
        // frame's set, which it finds all converged.
        if (m_devices->count() > 1) {
            ComputePassFlags verdicts;
            verdicts.adaptiveSampling = true;
            submitComputePasses(verdicts);
        }
    }
    m_adaptivePassSamples = -1;
    const bool atLimit = m_imageConverged || (sampleLimit >= 1 && m_sampleCount >= sampleLimit);
    if (!atLimit) {
        m_stableFrames = 0;
        submitComputePasses(firstJob);
        m_accumulationResetRequested = false;
        if (firstJob.adaptiveSampling) m_adaptivePassSamples = m_sampleCount;
        collectPassTimes();
        recordPathTracing(false);
    } else {
        // At the limit the last frame is processed again; once stable through the ring, none is recorded.
        m_scene->stepBackFrameCounter();
        m_rateTimer.restart(1);
        m_previousFrameCounter = m_scene->frameCounter();
        const bool restart = m_denoisePhase != m_previousDenoisePhase || m_denoisePhase == 2 ||
                             m_overlayRedrawRequested || m_postOptionsChanged || m_camera.exposureChanged();
        Device* first = m_devices->count() > 0 ? (*m_devices)[0] : nullptr;
        const int32_t ring = first && first->directWrapper ? int32_t(first->directWrapper->ringSize) : 0;
        if (advanceStableFrameCounter(m_stableFrames, restart, ring)) {
            for (Device* d : *m_devices) {
                if (!d || !d->directWrapper) continue;
                d->directWrapper->execute();
                d->directWrapper->nextAllocator();
            }
            m_convergedThisFrame = false;
            if (dropFrameWhoseRefitFailed()) return kStructuresOutOfMemory;
            return kSampleLimitStable;
        }
        if (m_devices->count() < 2) m_frameParity ^= 1;
        recordPathTracing(true);
    }

    if (dropFrameWhoseRefitFailed()) return kStructuresOutOfMemory;

    // Post-processing, and the running means when the frame took one plain sample.
    postProcessFrame(atLimit, backBuffer, encoderTarget);
    if (!atLimit && m_recordedDispatchCount == 1 && m_recordedDispatchKinds[0] == kDispatchNormal)
        carryRunningMeans(*m_devices, m_outputResources, m_scene->frameParity(), m_outputFlags,
                          m_frameConstants.skippedOutputs, m_rowShares.items(), m_renderWidth,
                          m_renderHeight);

    // The next frame's parity; the one-frame flags are cleared.
    m_convergedThisFrame = false;
    m_frameParity ^= 1;
    m_postOptionsChanged = false;
    m_camera.clearExposureChanged();
    m_overlayRedrawRequested = false;
    if (m_postProcessParams.denoiserDuration > 1e-6f) ++m_framesWithDenoiser;

    // The second compute passes.
    submitComputePasses(secondComputeJob(computeInputs(atLimit)));

    // Memory figures, at most once a second.
    updateMemoryInfo(1000);
    // The encoder target is ready to encode once the frame has run: the encoder reads it on
    // the processor as soon as it is handed the frame, and a target still being drawn would
    // be recorded half old, half new.
    if (encoderTarget) waitForDevices();
    return atLimit ? kFrameReprocessed : kFrameRendered;
}

}  // namespace nebx
