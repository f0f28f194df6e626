// The core's progressive frame loop and its per-frame update: device checks, option
// application, the scene update with the frame-parameter blocks, the compute jobs of every
// device, the path-tracing dispatch and the sample-limit re-processing.
#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "src/lights/texture_manager.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/frame_update.h"
#include "src/renderer/hub_device_passes.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/load_balancer.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/ray_dispatch.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

bool isOn(const Property* p) { return p && p->getBool(); }
int32_t intOf(const Property* p) { return p ? p->getInt() : 0; }
float floatOf(const Property* p) { return p ? p->getFloat() : 0.0f; }

// The scene is busy (broken or being freed) whenever its state is not 0.
bool sceneBusy(const Scene* scene) { return !scene || scene->brokenState != 0; }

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
    const int32_t n = std::min(scene.devices.count(), scene.deviceData.count());
    for (int32_t d = 0; d < n; ++d)
        uploadBlock(*scene.devices[d], scene.deviceData[d], which, &block, sizeof block);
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
        if (d < 0 || d >= devices.count() || d >= hub.devicePasses.count() || d >= scene.deviceData.count())
            return;
        Device& device = *devices[d];
        HubDevicePasses* passes = hub.devicePasses[d];
        const SceneDeviceData& data = scene.deviceData[d];
        auto dispatch = [&](int32_t pass, uint32_t x, uint32_t y) {
            if (!passes || x == 0 || y == 0) return;
            ComputeShaderPass& p = passes->passes[pass];
            if (!p.pipelineState || !p.commands || !data.descriptorHeap || !data.gpu.samplerHeap) return;
            p.dispatch(data.descriptorHeap, data.gpu.samplerHeap, x, y);
        };
        const uint32_t lightCacheGroups = uint32_t(std::max(dispatchSizes[0], 0));
        const uint32_t groupsX = uint32_t(std::max(dispatchSizes[1], 0));
        const uint32_t groupsY = uint32_t(std::max(dispatchSizes[2], 0));
        // The scene holds no local-light or ReGIR grid data yet: both passes have no groups.
        if (flags.localLightSampling) dispatch(kPassLocalLightSampling, 0, 0);
        if (flags.regirBuild) dispatch(kPassRegirBuild, 0, 0);
        if (flags.lightCacheReset) dispatch(kPassLightCacheReset, lightCacheGroups, 1);
        if (flags.singleGroupPass) dispatch(kPassSingleGroup, 1, 1);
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

// With one device the job runs on the calling thread; with several one index per device on
// the hub's thread manager, returning when all are done.
void submitComputePasses(TamiroCore& core, const ComputePassFlags& flags) {
    ComputePassesSubmitMT job(*core.devices, *core.scene, *core.hub, core.dispatchSizes, flags);
    const int32_t n = core.devices->count();
    if (n < 2 || !core.hub->threadManager) {
        if (n == 1) job.runDevice(0);
        return;
    }
    core.hub->threadManager->run(n, &job, nullptr, 0);
}

ComputePassInputs computeInputs(const TamiroCore& core, bool atLimit) {
    ComputePassInputs in;
    in.pathSpaceFiltering = core.frameConstants.lcEnabled != 0;
    in.accumulationResetRequest = core.accumulationResetRequested;
    in.sampleCount = core.sampleCount;
    in.noiseThreshold = core.exposure.noiseThreshold;
    in.rtxdiOn = core.frameConstants.useRtxdi != 0;
    in.localLightImportanceSampling = core.resampling.localLightImportanceSampling != 0;
    in.regirOn = core.resampling.regirOn != 0;
    in.atSampleLimit = atLimit;
    return in;
}

}  // namespace

// ---- Devices and memory figures

void TamiroCore::waitForDevices() {
    // A running copy between the devices uses their outputs and copy queues.
    finishOutputCopy();
    for (Device* d : *devices)
        if (d && d->directWrapper) d->directWrapper->waitIdle();
}

uint64_t TamiroCore::updateMemoryInfo(int32_t minIntervalMs) {
    const int64_t age = memoryTimer.elapsed(1);
    if (minIntervalMs != 0 && age < minIntervalMs) return uint64_t(age);
    memoryTimer.restart(1);
    if (devices->count() == 0 || !(*devices)[0]->adapter) return videoMemoryBudget;
    softgpu::VideoMemoryInfo info;
    if (softgpu::succeeded(
            (*devices)[0]->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info))) {
        videoMemoryUsage = info.currentUsage;
        videoMemoryBudget = info.budget;
    }
    return videoMemoryBudget;
}

// ---- Frame parameters

void TamiroCore::resetFrameParameters(bool all) {
    initGizmoParams(gizmoParams);
    if (all) {
        initExposureBlock(uploadedExposure);
        initFrameConstants(uploadedFrameConstants);
        initAmbientOcclusionBlock(uploadedAmbientOcclusion);
        uploadedResampling = ResamplingParams{};
    }
    initExposureBlock(exposure);
    initFrameConstants(frameConstants);
    initAmbientOcclusionBlock(ambientOcclusion);
    resampling = ResamplingParams{};
    initDebugBlock(debug);
    const float environment[4] = {0.8f, 0.9f, 1.0f, 1.0f};
    std::memcpy(frameConstants.envColor, environment, sizeof environment);
    const float lightCacheEpsilon = 0.001f;
    std::memcpy(&frameConstants.reserved528, &lightCacheEpsilon, sizeof(float));
    // The parameter record as the option defaults give it.
    postProcessParams = PostProcessParams{};
    if (hub && hub->descriptions) {
        PostProcessOptions defaults(*hub->descriptions);
        ExposureBlock unused{};
        defaults.apply(postProcessParams, unused);
    }
}

float TamiroCore::getExposureMultiplier() const {
    // Post-processing measures no automatic exposure here: 0 stops.
    const bool autoExposureOn = postProcessOptions && isOn(postProcessOptions->auto_exposure);
    return exposureMultiplier(exposure, 0.0f, autoExposureOn);
}

void TamiroCore::setupLightCache() {
    lightCacheCellSizeChanged = false;
    waitForDevices();
    if (!scene) return;
    const bool oneDevice = devices->count() == 1;
    PerFrameBufferOptions options;
    options.lightCache = !offline || (isOn(rendererOptions->lc_enabled) && oneDevice);
    options.rtxdi = frameConstants.useRtxdi != 0;
    options.offline = offline;
    options.lcCellSize = floatOf(rendererOptions->lc_cell_size);
    if (!scene->createPerFrameBuffers(outputResources.outputElements, outputResources.outputMattes,
                                      options)) {
        updateMemoryInfo(0);
        return;
    }
    updateMemoryInfo(0);
    // The scene's factor for this size, offline flag and cell size (0 without a light cache).
    const float factor = scene->resources.lightCacheFactor;
    const DispatchSizes sizes = lightCacheDispatchSizes(factor, renderWidth, renderHeight);
    dispatchSizes[0] = int32_t(sizes.lightCacheGroups);
    dispatchSizes[1] = int32_t(sizes.groupsX);
    dispatchSizes[2] = int32_t(sizes.groupsY);
    resetAccumulation(true, true);
}

// ---- The per-frame update

void TamiroCore::updateFrame() {
    // 1, 2: no live scene changes reach the scene yet.
    scene->updateDescriptorHeap();
    bool changed = false;
    const bool sceneChangesApplied = false;
    const int32_t sceneVersion = 0;
    bool lightCacheResetAsked = false;

    // 3 to 7.
    updateEnvironment();
    if (scene->hub && scene->hub->textures) scene->hub->textures->waitForLoads();
    // 6: the resident textures follow the pins; the frame after the first sample may bring
    // the streamed levels.
    if (hub && hub->textureManager) {
        const bool dynamicTextures =
            !rendererOptions->enable_dynamic_textures || isOn(rendererOptions->enable_dynamic_textures);
        const bool firstSampleFrame = sampleCount == 1 && !changed && !firstSampleShown;
        bool restart = false;
        if (hub->textureManager->uploadTexturesToGPU(dynamicTextures, firstSampleFrame, restart)) {
            updateMemoryInfo(0);
            if (restart)
                changed = true;
            else if (firstSampleFrame)
                restartAfterFirstSample = true;
        }
    }
    updateImportanceMap();

    // 8, 9: the scene's objects and acceleration structures; changed lighting asks for a
    // fresh light cache.
    const bool navigationActive = false;
    if (sceneBusy(scene)) return;
    scene->sceneUnitLength = rendererOptions->metersScale;
    // Material and graph uploads record on the copy queues the output copy uses.
    if (hubSceneServicesOf(*hub)->uploadsPending(*scene)) finishOutputCopy();
    uint8_t lightingChanged = 0;
    if (scene->updateDynamic(lightingChanged)) {
        changed = true;
        lightCacheResetAsked = lightCacheResetAsked || lightingChanged != 0;
    }
    if (sceneBusy(scene)) return;
    scene->updateDescriptorHeap();

    // 10.
    if (changed) {
        resetAccumulation(true, lightCacheResetAsked);
        updateMemoryInfo(0);
    }

    // 11: the gizmo manager reports no interaction.
    const bool interaction = false;
    DenoisePhaseState phase{denoisePhase, previousDenoisePhase, interactionCounter};
    const bool gizmosChanged = scene->gizmos && scene->gizmos->changed;
    if (interaction && scene->gizmos) scene->gizmos->changed = 0;
    advanceDenoisePhase(phase, offline || !interaction, gizmosChanged, navigationActive);
    denoisePhase = phase.phase;
    previousDenoisePhase = phase.previousPhase;
    interactionCounter = phase.interactionCounter;
    exposure.denoisePhase = denoisePhase;

    // 12 to 14.
    const float amount = postProcessParams.denoiserDuration;
    const float blendWeight = rawBlendWeight(amount, framesWithDenoiser);
    const int32_t aiFirstSample = postProcessParams.aiFirstSample;
    exposure.aiDenoiserFlags = aiDenoiserFlags(denoiserMode, sampleCount, aiFirstSample);
    const CameraState* camera = scene->activeCameraState();
    FrameFlagInputs flagInputs;
    flagInputs.blendWeight = blendWeight;
    flagInputs.rtxdiOn = frameConstants.useRtxdi != 0;
    flagInputs.aiFlags = exposure.aiDenoiserFlags;
    flagInputs.motionBlurOn = postProcessParams.motionBlurOn != 0;
    flagInputs.offline = offline;
    flagInputs.outputFlags = outputFlags;
    flagInputs.denoiserMode = denoiserMode;
    flagInputs.sampleCount = sampleCount;
    flagInputs.aiFirstSample = aiFirstSample;
    flagInputs.cameraMode = 0;  // the camera record carries no mode word yet
    flagInputs.bloomOn = postProcessParams.bloomOn != 0;
    computeFrameFlags(flagInputs, exposure.frameFlags);
    frameFlag5 = exposure.frameFlags[4] != 0;

    // 15.
    FirstFrameState first{offlineContinuing, newestOfflineVersion};
    FirstFrameInputs firstInputs;
    firstInputs.offline = offline;
    firstInputs.sampleCount = sampleCount;
    firstInputs.firstSampleShown = firstSampleShown;
    firstInputs.restartPending = restartAfterFirstSample;
    firstInputs.sceneChangesApplied = sceneChangesApplied;
    firstInputs.sceneVersion = sceneVersion;
    exposure.firstFrameMode = firstFrameMode(first, firstInputs);
    offlineContinuing = first.offlineContinuing;
    newestOfflineVersion = first.newestVersion;
    if (amount > 0.0f) exposure.sampleIncrement = 1;

    // 16.
    if (camera) {
        CameraExposure c;
        c.exposureMode = camera->exposureMode;
        c.fNumber = camera->fNumber;
        c.shutterSpeed = camera->shutterSpeed;
        c.iso = camera->iso;
        c.exposureValue = camera->exposureValue;
        std::memcpy(c.whiteBalance, camera->whiteBalance, sizeof c.whiteBalance);
        computeExposureMultipliers(c, exposure.exposureMultiplier);
    }
    exposure.one = 1.0f;

    // 17.
    if (sampleCount == 0 || blocksDiffer(exposure, uploadedExposure)) {
        uploadToAll(*scene, kImageOptionsBlock, exposure);
        uploadedExposure = exposure;
    }

    // 18.
    const float fogColors[2][3] = {{1, 1, 1}, {1, 1, 1}};
    const Property* fogColorOptions[2] = {rendererOptions->fog_color, rendererOptions->fog_color_2};
    for (int f = 0; f < 2; ++f) {
        if (!frameConstants.fogEnable[f]) continue;
        const float* color = fogColorOptions[f] ? fogColorOptions[f]->getFloats() : nullptr;
        fogColorOverExposure(color ? color : fogColors[f], exposure.exposureMultiplier, exposure.exposure,
                             frameConstants.fogColor[f]);
    }
    // No fog texture slots in the scene yet: every scatter-fog texture index is -1.
    for (int32_t& index : frameConstants.scatterFogTextureIndex) index = -1;

    // 19: the scene writes its sky and cloud values.
    scene->fillCloudParameters(reinterpret_cast<uint8_t*>(&frameConstants));

    // 20, 21.
    const bool blocksChanged = blocksDiffer(frameConstants, uploadedFrameConstants) ||
                               blocksDiffer(ambientOcclusion, uploadedAmbientOcclusion) ||
                               blocksDiffer(resampling, uploadedResampling);
    uint8_t lens[80] = {};
    if (camera) cameraLensBytes(*camera, lens);
    const bool cameraChanged =
        camera &&
        (std::memcmp(lens, uploadedCameraLens, sizeof lens) != 0 || camera->fov != uploadedCameraFov ||
         camera->clipping != uploadedCameraClipping || camera->clipNear != uploadedCameraClipRange[0] ||
         camera->clipFar != uploadedCameraClipRange[1]);
    if (sampleCount == 0 || blocksChanged || cameraChanged) {
        uploadToAll(*scene, kOptionsBlock, frameConstants);
        uploadToAll(*scene, kTexDirtDataBlock, ambientOcclusion);
        uploadedFrameConstants = frameConstants;
        uploadedAmbientOcclusion = ambientOcclusion;
        uploadedResampling = resampling;
        std::memcpy(uploadedCameraLens, lens, sizeof lens);
        if (camera) {
            uploadedCameraFov = camera->fov;
            uploadedCameraClipping = camera->clipping;
            uploadedCameraClipRange[0] = camera->clipNear;
            uploadedCameraClipRange[1] = camera->clipFar;
        }
        resetAccumulation(false, blocksChanged);
    }

    // 22.
    if (restartAfterFirstSample && sampleCount == 1) {
        restartAfterFirstSample = false;
        resetAccumulation(true, false);
        firstSampleShown = true;
    }

    // 23: the resampling block stays with the core until the scene takes it.
    if (frameConstants.useRtxdi && resampling.debugOptions != 0) resetAccumulation(false, false);
    if (frameConstants.useRtxdi && scene->deviceData.count() > 0 &&
        scene->deviceData[0].gpu.blocks[kRtxdiPerFrameBlock].cpu) {
        Scene::RtxdiFrameOptions rtxdi;
        rtxdi.resamplingMode = intOf(rendererOptions->rtxdi_resampling_mode);
        rtxdi.regirOn = isOn(rendererOptions->rtxdi_regir_on) ? 1 : 0;
        rtxdi.spatialSamples = intOf(rendererOptions->rtxdi_num_spatial_samples);
        Scene::RtxdiFrameRequest request;
        request.accumulatedSamples = sampleCount;
        request.firstFlag = isOn(rendererOptions->animated_noise_pattern) ? 1 : 0;
        request.secondFlag = postProcessParams.denoiserDuration > 1e-6f ? 1 : 0;
        scene->uploadRtxdiFrameData(rtxdi, request);
    }

    // 24: the frame random value and the current camera go to the shaders; online, the
    // current camera's eight vectors then become the previous frame's.
    scene->uploadPerFrameData(frameRandom, false);
    if (!offline) std::memcpy(scene->perFrameData + 304, scene->perFrameData + 48, 128);
}

void TamiroCore::prepareRayDispatch() {
    if (!scene || !hub || !hub->pipelines || !devices) return;
    const RayTracingPipelineTable& pipelines = *hub->pipelines;
    const int32_t n = devices->count();
    const int32_t block = int32_t(kShaderIdentifierBlockEntries);
    bool changed = scene->shaderIdentifiers.count() != n * block || scene->rayPipelines.count() != n;
    for (int32_t d = 0; d < n && !changed; ++d) {
        const softgpu::Ref<softgpu::Object> current = d < pipelines.entries.count()
                                                          ? pipelines.entries[d].stateObject
                                                          : softgpu::Ref<softgpu::StateObject>();
        changed = !(scene->rayPipelines[d] == current);
    }
    if (changed) {
        scene->shaderIdentifiers.setCount(n * block);
        scene->rayPipelines.setCount(n);
        for (int32_t d = 0; d < n; ++d) {
            const void** ids = &scene->shaderIdentifiers[d * block];
            for (int32_t i = 0; i < block; ++i) ids[i] = nullptr;
            scene->rayPipelines[d] = nullptr;
            if (d >= pipelines.entries.count()) continue;
            const RayTracingPipelineEntry& entry = pipelines.entries[d];
            if (!entry.stateObject || !entry.desc) continue;
            entry.desc->getShaderIdentifiers(asStateObjectProperties(entry.stateObject), ids);
            scene->rayPipelines[d] = entry.stateObject;
        }
        scene->shaderCallableCount = pipelines.callableCount;
        // Heap rebuilds inside the scene map the tables again at once.
        scene->resources.mapShaderTables = [](Scene& s) { s.mapShaderTables(); };
    }
    if (changed || scene->shaderTablesHeapBuild != scene->resources.heapBuilds) scene->mapShaderTables();
}

void TamiroCore::recordPathTracing(bool sampleLimitReached) {
    DispatchInputs in;
    in.debugMode = intOf(rendererOptions->debug_mode);
    in.pixelGridOn = isOn(rendererOptions->debug_mc_draw_pixel_grid);
    in.gridSize = intOf(rendererOptions->debug_mc_grid_size);
    in.aaSamples = intOf(rendererOptions->debug_mc_num_aa_samples);
    in.envDrawSamples = isOn(rendererOptions->debug_env_draw_samples);
    in.envNumSamples = intOf(rendererOptions->debug_env_num_samples);
    in.atSampleLimit = sampleLimitReached;
    in.width = renderWidth;
    in.height = renderHeight;
    in.sampleCount = sampleCount;
    PlannedDispatch planned[2];
    recordedDispatchCount = planPathTracingDispatches(in, planned);
    for (int32_t k = 0; k < recordedDispatchCount; ++k) recordedDispatchKinds[k] = planned[k].kind;

    prepareRayDispatch();
    if (scene && devices) {
        RayDispatchRequest request;
        request.heatMapMultiplier = float(intOf(rendererOptions->debug_heat_map_mult));
        for (int32_t d = 0; d < devices->count(); ++d) request.devices.add(d);
        // The balancer's row shares: the copy thread gathers the rows in the same bands.
        rowShares.setCount(devices->count());
        for (int32_t d = 0; d < rowShares.count(); ++d)
            rowShares[d] = loadBalancer ? loadBalancer->share(d) : 8;
        scene->overlayUpdatePending = overlayRedrawRequested ? 1 : 0;
        for (int32_t k = 0; k < recordedDispatchCount; ++k) {
            request.width = uint32_t(std::max(planned[k].width, 0));
            request.height = uint32_t(std::max(planned[k].height, 0));
            request.sampleIndex = uint32_t(std::max(planned[k].sampleIndex, 0));
            scene->dispatchPathTracing(request, rowShares.items(), rowShares.count(), planned[k].kind);
        }
    }
    if (in.debugMode != 1 && in.debugMode != 2 && !sampleLimitReached)
        sampleCount += exposure.sampleIncrement;
}

// ---- The frame loop

RenderFrameResult TamiroCore::renderFrame(int32_t sampleLimit, softgpu::Ref<softgpu::Resource> backBuffer,
                                          softgpu::Ref<softgpu::Resource> encoderTarget) {
    // 1.
    for (Device* d : *devices) {
        if (!d || !d->device) continue;
        const softgpu::Result reason = d->device->getDeviceRemovedReason();
        if (softgpu::failed(reason)) reportD3DError(reason, "nebx::TamiroCore::renderFrame", 3970);
    }
    // 2, 3.
    if (!scene) return kOutputsMissing;
    if (!hasOutputResources() || scene->brokenState != 0) {
        scene->freeBrokenScene();
        updateMemoryInfo(0);
        return kOutputsMissing;
    }
    if (scene->deviceData.count() == 0 || !scene->deviceData[0].descriptorHeap) return kSceneNotReady;

    // 4.
    if (updateSampleRate(previousFrameCounter, samplesPerSecond, rateTimer.elapsed(1), scene->frameCounter))
        rateTimer.restart(1);

    // 5, 6.
    const int32_t rtxdiBefore = frameConstants.useRtxdi;
    if (optionsChanged) {
        optionsChanged = false;
        rendererOptions->apply(frameConstants, exposure, ambientOcclusion, debug, resampling);
    }
    fixUpFrameParameters(frameConstants, resampling, FixUpInputs{devices->count(), hub->devices.count()});

    // 7, 8: the camera record carries no mode word yet, so the requested size waits for a
    // reconfiguration.
    if (frameConstants.useRtxdi != rtxdiBefore) outputsNeedReconfigure = true;

    // 9.
    const int32_t switches[3] = {frameConstants.enableLights, frameConstants.enableLightTree,
                                 frameConstants.lightTreeNumSamples};
    if (std::memcmp(switches, sceneLightSwitches, sizeof switches) != 0) {
        std::memcpy(sceneLightSwitches, switches, sizeof switches);
        scene->lightsDirty = 1;
    }
    const float lightMultiplier = floatOf(rendererOptions->global_light_mult);
    const float* lightColour = rendererOptions->global_light_mult_color
                                   ? rendererOptions->global_light_mult_color->getFloats()
                                   : nullptr;
    if (lightMultiplier != scene->lightMultiplier ||
        (lightColour && std::memcmp(lightColour, scene->lightColour, sizeof scene->lightColour) != 0)) {
        scene->lightMultiplier = lightMultiplier;
        if (lightColour) std::memcpy(scene->lightColour, lightColour, sizeof scene->lightColour);
        scene->lightsDirty = 1;
    }

    // 10.
    if (outputsNeedReconfigure) setRenderSize(requestedWidth, requestedHeight);
    if (lightCacheCellSizeChanged) setupLightCache();

    // 11: several devices gather the outputs the previous frame rendered on device 0.
    if (devices->count() > 1)
        startOutputCopy();
    else
        waitForDevices();

    // 12, 13.
    scene->refreshFrameDescriptors(1 - frameParity, 1);
    updateFrame();
    if (sceneBusy(scene)) {
        waitForDevices();
        scene->freeBrokenScene();
        return kOutputsMissing;
    }

    // 14, 15.
    const ComputePassFlags firstJob = firstComputeJob(computeInputs(*this, false));
    const bool atLimit = sampleLimit >= 1 && sampleCount >= sampleLimit;
    if (!atLimit) {
        stableFrames = 0;
        submitComputePasses(*this, firstJob);
        accumulationResetRequested = false;
        collectPassTimes();
        recordPathTracing(false);
    } else {
        // 16.
        scene->frameCounter -= 1;
        rateTimer.restart(1);
        previousFrameCounter = scene->frameCounter;
        const bool restart = denoisePhase != previousDenoisePhase || denoisePhase == 2 ||
                             overlayRedrawRequested || postOptionsChanged || cameraExposureChanged;
        Device* first = devices->count() > 0 ? (*devices)[0] : nullptr;
        const int32_t ring = first && first->directWrapper ? int32_t(first->directWrapper->ringSize) : 0;
        if (advanceStableFrameCounter(stableFrames, restart, ring)) {
            for (Device* d : *devices) {
                if (!d || !d->directWrapper) continue;
                d->directWrapper->execute();
                d->directWrapper->nextAllocator();
            }
            return kSampleLimitStable;
        }
        if (devices->count() < 2) frameParity ^= 1;
        recordPathTracing(true);
    }

    // 17, 18.
    postProcessFrame(atLimit, backBuffer, encoderTarget);

    // 19.
    frameParity ^= 1;
    postOptionsChanged = false;
    cameraExposureChanged = false;
    overlayRedrawRequested = false;
    if (postProcessParams.denoiserDuration > 1e-6f) ++framesWithDenoiser;

    // 20.
    submitComputePasses(*this, secondComputeJob(computeInputs(*this, atLimit)));

    // 21.
    updateMemoryInfo(1000);
    return atLimit ? kFrameReprocessed : kFrameRendered;
}

}  // namespace nebx
