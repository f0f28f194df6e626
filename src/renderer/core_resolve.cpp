// The core's post-processing run of a frame, the resolve of the latest frame, the final
// image it hands the read-back, image saving through the core, and the render elements read
// back as the channels of an EXR or multi-channel save.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/records/camera.h"
#include "Data/records/frame_params.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/resource.h"
#include "sdkutils/log/log.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/materials/material_manager.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/output_readback.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/readback_buffer.h"
#include "src/passes/denoiser.h"
#include "src/passes/denoiser_probe.h"
#include "src/passes/post_process.h"
#include "src/passes/render_pass_helper.h"
#include "src/renderer/camera_parameters.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/overlay_core.h"
#include "src/renderer/selection_outline.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene_types/transform.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

bool usesIntelDenoiser(int32_t mode) { return mode == kDenoiserIntel || mode == kDenoiserBuiltInThenIntel; }

// The camera as the image files record it: the world-to-camera matrix for row vectors (the
// translation in the last row; the camera looks along -Z), the camera type, the horizontal
// field of view in radians, the focal length in millimetres and the other lengths in scene
// units. The camera has no ranges of its own: they stay 0; without clipping the clip planes
// are 0 and the renderer's far limit.
TsUtils::CameraRecord cameraRecordOf(const CameraState& c) {
    TsUtils::CameraRecord r = {};
    // The frame's rows are the camera's axes and position: the columns and offset of the camera
    // to world; its inverse's columns are the rows of the record's matrix.
    const float(*f)[3] = c.frame;
    Transform toCamera;
    toCamera.m = TsUtils::Matrix{
        {{f[0][0], f[0][1], f[0][2]}, {f[1][0], f[1][1], f[1][2]}, {f[2][0], f[2][1], f[2][2]}}};
    toCamera.offs = TsUtils::Vector{f[3][0], f[3][1], f[3][2]};
    toCamera.invert();
    const TsUtils::Vector* rows[4] = {&toCamera.m.col[0], &toCamera.m.col[1], &toCamera.m.col[2],
                                      &toCamera.offs};
    for (int i = 0; i < 4; ++i) {
        r.transform[i * 4 + 0] = rows[i]->x;
        r.transform[i * 4 + 1] = rows[i]->y;
        r.transform[i * 4 + 2] = rows[i]->z;
    }
    r.transform[15] = 1.0f;
    r.projection = c.lensFlags & kCameraTypeMask;
    r.aperture = c.aperture;
    // A panorama's is the angle its image spans across: the spherical's FOV X, all round for the
    // cube's strip (each eye's, for the stereo forms).
    switch (r.projection) {
        case kCameraSpherical:
        case kCameraStereoSpherical:
            r.fieldOfView = c.panoramaFovX;
            break;
        case kCameraCube6x1:
        case kCameraStereoCube6x1:
            r.fieldOfView = 2.0f * 3.14159265f;
            break;
        default:
            r.fieldOfView = c.fov * 3.14159265f / 180.0f;
    }
    r.targetDistance = c.focusDistance;
    r.nearClip = c.clipping ? c.clipNear : 0.0f;
    r.farClip = c.clipping ? c.clipFar : kNoFarClip;
    r.focalLength = c.focalLength * atLeast(c.sceneScale, kMinMetersScale) * 1000.0f;
    r.fNumber = c.fNumber;
    return r;
}

// Saving as it reads the core.
class CoreSaveSource final : public ImageSaveSource {
public:
    explicit CoreSaveSource(TamiroCore& core) : m_core(core) {}
    int32_t outputWidth() override { return m_core.outputWidth(); }
    int32_t outputHeight() override { return m_core.outputHeight(); }
    int32_t renderWidth() override { return m_core.renderWidth(); }
    int32_t renderHeight() override { return m_core.renderHeight(); }
    bool grabFrame(uint32_t* pixels, bool keepAlpha) override {
        ImageSaveOptions options;
        options.keepAlpha = keepAlpha ? 1 : 0;
        return m_core.grabFrame(pixels, false, options);
    }
    bool saveRawOutputElements(RawOutputChannels& out, bool alpha, bool eightBit) override {
        auto data = std::make_unique<OutputRegionData>();
        if (!m_core.saveRawOutputElements(*data, alpha, eightBit)) return false;
        out.bytesPerPixel = data->bytesPerPixel();
        out.pixels = std::move(data);
        const Scene* scene = m_core.scene();
        const int32_t active = scene ? scene->activeCamera() : -1;
        if (active >= 0 && active < scene->cameras().count() && scene->activeCameraState()) {
            out.camera = cameraRecordOf(*scene->activeCameraState());
            out.hasCamera = true;
        }
        return true;
    }

private:
    TamiroCore& m_core;
};

}  // namespace

// ---- Post-processing

bool TamiroCore::ensurePostProcess(int32_t width, int32_t height) {
    if (m_devices->count() == 0 || width <= 0 || height <= 0) return false;
    Device* main = (*m_devices)[0];
    if (!main || !main->directWrapper) return false;
    if (!m_postProcess) {
        if (!m_passHelper) m_passHelper = new RenderPassHelper(main);
        m_postProcess = new PostProcess(m_postProcessing);
        m_postProcess->hdrOutput = m_hdrOutput;
        m_postProcess->setDisplaySize(m_viewportSized ? m_gridWidth : m_requestedWidth,
                                      m_viewportSized ? m_gridHeight : m_requestedHeight);
        int32_t w = width, h = height;
        if (!m_postProcess->init(main->directWrapper, m_passHelper, w, h, m_postProcessSlots)) {
            logError("ERROR: Failed to create the post-processing resources");
            return false;
        }
        if (!m_overlay) {
            m_overlay = new CoreOverlay(m_passHelper, main);
            m_overlayPasses = &m_overlay->passes;
            if (!m_fontAtlas.empty())
                m_overlayPasses->gizmos.loadFontTexture(m_fontAtlas.data(), m_fontAtlas.size(),
                                                        m_fontAtlasWidth, m_fontAtlasHeight);
        }
    }
    // The flag follows what post-processing shows: a refused format keeps the one it has.
    if (!m_postProcess->setHdrOutput(m_hdrOutput)) m_hdrOutput = m_postProcess->hdrOutput;
    if (m_postProcess->outputWidth == width && m_postProcess->outputHeight == height &&
        m_postProcess->renderWidth == m_renderWidth && m_postProcess->renderHeight == m_renderHeight &&
        m_postProcess->requestedMode == m_denoiserMode && m_postProcess->offline == m_offline &&
        m_postProcessNoDenoise == m_renderSettings.noDenoise)
        return true;
    PostProcessConfig config;
    config.width = width;
    config.height = height;
    config.offline = m_offline ? 1 : 0;
    config.noDenoise = m_renderSettings.noDenoise ? 1 : 0;
    config.noLightCache = m_renderSettings.noLightCache ? 1 : 0;
    config.mode = m_denoiserMode;
    config.elementFlags = m_renderSettings.elementFlags;
    config.matteCount = m_renderSettings.matteCount;
    uint64_t bytes = 0;
    if (!postProcessFits(config, bytes)) return false;
    m_postProcessNoDenoise = m_renderSettings.noDenoise;
    int32_t w = width, h = height;
    const bool configured = m_postProcess->configure(config, m_postProcessSlots, w, h);
    m_postProcessBytes = bytes;
    // The outputs are made at the core's render size, which the chain reads.
    m_postProcess->renderWidth = m_renderWidth;
    m_postProcess->renderHeight = m_renderHeight;
    return configured;
}

bool TamiroCore::postProcessFits(const PostProcessConfig& config, uint64_t& required) {
    m_postProcessRefusal = {};
    uint64_t denoiser = 0, post = 0;
    m_postProcess->estimateMemory(config, denoiser, post);
    required = denoiser + post;
    Device& main = *(*m_devices)[0];
    if (!main.defaultMemory.checkBudget || !main.adapter) return true;
    softgpu::VideoMemoryInfo info;
    if (softgpu::failed(main.adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info)))
        return true;
    // The chain's buffers of the configuration before go as the new ones come.
    const uint64_t free = info.budget > info.currentUsage ? info.budget - info.currentUsage : 0;
    const uint64_t available = free + m_postProcessBytes;
    if (required <= available) return true;
    logError("ERROR: Not enough memory for the post-processing buffers (%llu available, %llu required)",
             static_cast<unsigned long long>(available), static_cast<unsigned long long>(required));
    m_postProcessRefusal = {available, required};
    return false;
}

bool TamiroCore::setHdrOutput(bool hdr) {
    if (hdr == m_hdrOutput) return true;
    waitForDevices();
    // A refused result keeps the format shown: the flag stays with it, so that no later
    // configuration switches the output behind the caller, who was told.
    if (m_postProcess && !m_postProcess->setHdrOutput(hdr)) return false;
    m_hdrOutput = hdr;
    return true;
}

void TamiroCore::runPostProcess(const RenderOutputs::ResourcePtr* inputs, int32_t frameIndex, bool present,
                                const softgpu::Ref<softgpu::Resource>& backBuffer,
                                const softgpu::Ref<softgpu::Resource>& encoderTarget, bool previousFrameSet) {
    PostProcess& pp = *m_postProcess;
    // The path tracer keeps the sample moments while adaptive sampling is on, each device those
    // of its own rows: one device's buffer holds every pixel's.
    const bool moments = m_exposure.noiseThreshold > 0.0f && m_devices && m_devices->count() == 1 &&
                         m_scene && m_scene->deviceData().count() > 0;
    pp.sampleMoments = moments ? m_scene->deviceData()[0].gpu.aaSqrDiff : nullptr;
    pp.setInputs(inputs, nullptr);
    const RenderOutputs::ResourcePtr* sets = m_outputResources.outputElements.items();
    m_postProcessedSet = -1;
    for (int32_t set = 0; set < 2; ++set)
        if (sets && m_outputResources.outputElements.count() >= (set + 1) * kOutputKindCount &&
            inputs == sets + set * kOutputKindCount)
            m_postProcessedSet = set;
    PostProcessParams params = m_postProcessParams;
    // The core's per-frame words: the frame index, the denoise blend and the colour flag.
    params.reserved0 = uint32_t(frameIndex);
    std::memcpy(&params.reserved1, &m_denoiseBlend, sizeof(float));
    params.reserved2 = 0;
    // The frame that found every pixel converged is a job's last: denoised as its last sample.
    if (m_convergedThisFrame) params.skipDenoising = 0;
    pp.setSettings(params);
    // The outputs' "Auto Exposure" buffer of the main device (made in unordered access); the
    // chain tracks its state from then on.
    const RenderOutputs::ResourcePtr& exposure =
        m_outputResources.outputAutoExposure.count() > 0 ? m_outputResources.outputAutoExposure[0] : nullptr;
    if (exposure && pp.autoExposure.resource != exposure) {
        pp.autoExposure = TrackedResource::placeholder(kAutoExposureFloats, 1, 4);
        pp.autoExposure.resource = exposure;
        pp.autoExposure.state = softgpu::ResourceStates::UnorderedAccess;
    }
    // The restart is the frame that shows an image's first sample: with several devices the
    // frame after the one that traced it.
    const TracedSet* traced = postProcessedTrace();
    const bool restart = (previousFrameSet && traced ? traced->samples : m_displayedSampleCount) <= 1;
    const float rate =
        m_samplesPerSecondOverride > 0 ? m_samplesPerSecondOverride : float(m_samplesPerSecond);
    pp.denoiseFinalImage = m_finalDenoise;
    pp.imageWanted = m_frameImageWanted || m_convergedThisFrame;
    const MaterialManager* materials = materialManager();
    pp.seeThroughPossible = !materials || materials->refractiveBRDFs;
    const CompositeFrame frame = compositeFrame();
    exposureAndWhiteBalance(frame, pp.exposureAndWB);
    // The filters drop their history when they first filter samples traced since a change of
    // light: the set being filtered holds some once a frame has traced since the reset.
    const int32_t setSamples = previousFrameSet ? m_sampleCount - 1 : m_sampleCount;
    pp.historyStale = m_lightRestartPending && setSamples >= 1;
    if (pp.historyStale) m_lightRestartPending = false;
    pp.preExposure = frame.preExposure;
    pp.process(m_displayedSampleCount, restart, rate);
    pp.composite(pp.parity, frame);
    DisplayFlags flags;
    flags.displayActivePixels = m_exposure.activePixelsOverlay;
    flags.noiseThreshold = m_exposure.noiseThreshold;
    flags.highlightTransparentPixels = m_exposure.hilightTranspPixels;
    // The selection outline of presented frames; the blit copies the words while presenting.
    std::vector<uint32_t> outlined;
    if (present && m_scene) {
        collectOutlinedInstances(*m_scene, outlined);
        setSelectionOutline(*m_scene, outlined, flags);
    }
    // The gizmo layer of the overlay goes over presented frames only (not offline images);
    // its render-target views follow the chain's.
    TrackedResource noGizmos;
    pp.presentOverlay = nullptr;
    if (present && backBuffer && m_overlay) {
        const softgpu::ResourceDesc d = backBuffer->getDesc();
        m_overlay->render(m_scene, int32_t(d.width), int32_t(d.height), m_postProcessSlots, m_gizmosShown);
        pp.presentOverlay = m_overlay;
    }
    if (present)
        pp.present(flags, noGizmos, backBuffer, encoderTarget);
    else
        pp.present(flags, noGizmos, nullptr, nullptr);
    m_postProcessReadBackValue = int64_t(pp.endFrame(m_displayedSampleCount));
    pp.releaseInputs();
}

const TamiroCore::TracedSet* TamiroCore::postProcessedTrace() const {
    if (m_postProcessedSet < 0 || m_postProcessedSet > 1) return nullptr;
    const TracedSet& set = m_tracedSets[m_postProcessedSet];
    return set.beautyScale > 0.0f ? &set : nullptr;
}

CompositeFrame TamiroCore::compositeFrame() const {
    CompositeFrame f;
    f.applyExposure = m_exposure.applyExposure;
    f.exposure = m_exposure.exposure;
    f.hilightBurn = m_exposure.hilightBurn;
    for (int i = 0; i < 3; ++i) f.whiteBalance[i] = m_exposure.exposureMultiplier[i];
    // The set shown keeps the scale it was traced with: several devices show the frame before's
    // set, stored under the old scale on the frame that changes it.
    const TracedSet* traced = postProcessedTrace();
    f.preExposure = traced ? traced->beautyScale : preExposureOf(m_exposure);
    const int32_t size = m_exposure.lutSize;
    const SceneDeviceData* data =
        m_scene && m_scene->deviceData().count() > 0 ? &m_scene->deviceData()[0] : nullptr;
    if (m_exposure.applyLut && size >= 1 && data && data->lutData.resource()) {
        f.applyLut = 1;
        f.lutAmount = m_exposure.lutAmount;
        f.lutIs3D = m_exposure.lutKind == kLutThreeD ? 1 : 0;
        f.lutSize = size;
        for (int c = 0; c < 3; ++c) {
            const float low = m_exposure.lutDomainMin[c], high = m_exposure.lutDomainMax[c];
            f.lutDomainMin[c] = low;
            f.lutCubeSideInv[c] = high > low ? float(size - 1) / (high - low) : 0.0f;
        }
        f.lut = data->lutData.getD3D12Resource();
        f.lutElementCount = data->lutElementCount;
        f.lutStride = data->lutElementStride;
    }
    return f;
}

void TamiroCore::postProcessFrame(bool atLimit, const softgpu::Ref<softgpu::Resource>& backBuffer,
                                  const softgpu::Ref<softgpu::Resource>& encoderTarget) {
    // At the sample limit the chain re-processes the same set; it reads no second one.
    (void)atLimit;
    m_framePostProcessed = true;
    if (!m_postProcess || m_outputResources.outputElements.count() < 2 * kOutputKindCount) {
        m_displayedSampleCount = m_sampleCount;
        return;
    }
    // One device shows the set the frame has just written: the other parity. Several
    // devices show the set of the previous frame, which the copy thread gathered on the
    // main device at the start of this one. That gather must be complete, and the set handed
    // back to the main device, before the chain reads it.
    if (m_devices->count() > 1) m_outputCopy.finish();
    const RenderOutputs::ResourcePtr* inputs = shownOutputs();

    // Several devices have gathered nothing yet on the scene's very first frame, nor on the
    // first after the outputs were made anew (a resize): it is not post-processed, or the empty
    // set would become the history the next frame's restart blends with. One device shows the
    // set this frame wrote, which is complete then too: skipping it would leave the back buffer,
    // the encoder target and a grab of it black.
    m_displayedSampleCount = m_sampleCount;
    const bool nothingTraced = m_tracedSets[shownSet()].beautyScale <= 0.0f;
    if (m_devices->count() > 1 && ((m_scene && m_scene->frameCounter() == 1) || nothingTraced)) {
        m_framePostProcessed = false;
        (*m_devices)[0]->directWrapper->execute();
        return;
    }
    runPostProcess(inputs, m_scene ? m_scene->frameCounter() : 0, true, backBuffer, encoderTarget,
                   m_devices->count() > 1);
}

int32_t TamiroCore::shownSet() const { return m_devices->count() < 2 ? 1 - m_frameParity : m_frameParity; }

const RenderOutputs::ResourcePtr* TamiroCore::shownOutputs() const {
    return &m_outputResources.outputElements[shownSet() * kOutputKindCount];
}

bool TamiroCore::finalDenoiseFailed() const { return m_postProcess && m_postProcess->finalDenoiseFailed; }

bool TamiroCore::lastFrameIntelDenoised() const {
    return m_postProcess && m_postProcess->lastFrameIntelDenoised;
}

bool TamiroCore::setFontTexture(const uint8_t* pixels, uint64_t bytes, uint32_t width, uint32_t height) {
    if (!pixels || width == 0 || height == 0 || bytes < uint64_t(width) * height * 4) return false;
    m_fontAtlas.assign(pixels, pixels + uint64_t(width) * height * 4);
    m_fontAtlasWidth = width;
    m_fontAtlasHeight = height;
    if (!m_overlayPasses) return true;
    m_overlayPasses->gizmos.loadFontTexture(m_fontAtlas.data(), m_fontAtlas.size(), width, height);
    return bool(m_overlayPasses->gizmos.fontTexture);
}

GizmoState* TamiroCore::overlayGizmoState() { return m_overlay ? &m_overlay->gizmoState : nullptr; }

bool TamiroCore::nvidiaDenoiserAvailable() const {
    if (m_postProcess && m_postProcess->optix) return m_postProcess->optix->isReady();
    return nvidiaDenoiserReady();
}

bool TamiroCore::intelDenoiserAvailable() const {
    if (m_postProcess && m_postProcess->intel) return m_postProcess->intel->isReady();
    return intelDenoiserReady();
}

// ---- Resolve

void TamiroCore::resolveOutputs() {
    waitForDevices();
    if (m_devices->count() < 2 || !m_postProcess) return;
    // Several devices: the latest frame exists only in bands on every device. Gather them
    // into the main device's set of the parity the last frame rendered, then post-process
    // that set once more.
    m_outputCopy.gather(copyFrame());
    // The image is read back: it is wanted even when the frames before it were not (a job's
    // samples that stopped early, with every pixel converged, before its last one), and an
    // image whose pixels all converged is denoised as the frame that found it was.
    const bool wanted = m_frameImageWanted, converged = m_convergedThisFrame;
    m_frameImageWanted = true;
    m_convergedThisFrame = converged || m_imageConverged;
    runPostProcess(&m_outputResources.outputElements[m_frameParity * kOutputKindCount],
                   m_scene ? (m_scene->frameCounter() + 1) : 0, false, nullptr, nullptr);
    m_frameImageWanted = wanted;
    m_convergedThisFrame = converged;
    (*m_devices)[0]->directWrapper->waitIdle();
}

// ---- Beauty copy

bool TamiroCore::copyBeauty(void* destination, bool hdr, bool swapRedBlue, bool keepAlpha) {
    FinalImage image;
    if (m_postProcess) {
        // The linear image is the last processed frame's colour before motion blur.
        image.texture = hdr ? m_postProcess->latestOutput().resource : m_postProcess->texFinalResult.resource;
        image.width = m_postProcess->outputWidth;
        image.height = m_postProcess->outputHeight;
        image.half = hdr || m_postProcess->hdrOutput;
        image.alphaFromBeauty = usesIntelDenoiser(m_postProcess->mode);
    }
    return outputReadback().copyImage(destination, m_requestedWidth, m_requestedHeight, image, hdr,
                                      swapRedBlue, keepAlpha);
}

bool TamiroCore::grabFrame(void* destination, bool swapRedBlue, const ImageSaveOptions& options) {
    if (!hasOutputResources() || !m_scene || m_scene->brokenState() != 0) return false;
    resolveOutputs();
    const bool keepAlpha = options.keepAlpha != 0;
    if (!keepAlpha || !m_postProcess || m_postProcessedSet < 0 ||
        m_outputResources.outputElements.count() < 2 * kOutputKindCount)
        return copyBeauty(destination, false, swapRedBlue, keepAlpha);
    const RenderOutputs::ResourcePtr* inputs =
        &m_outputResources.outputElements[m_postProcessedSet * kOutputKindCount];
    // A file that keeps the alpha holds straight colour: the composite runs once more without
    // the background in partly covered pixels, and again afterwards for the displayed image.
    CompositeFrame straight = compositeFrame();
    straight.straightAlpha = true;
    m_postProcess->compositeAgain(inputs, straight);
    const bool copied = copyBeauty(destination, false, swapRedBlue, keepAlpha);
    m_postProcess->compositeAgain(inputs, compositeFrame());
    return copied;
}

// ---- Saving

bool TamiroCore::saveImage(const char* path, const ImageSaveOptions& options, std::string* failure) {
    CoreSaveSource source(*this);
    return nebx::saveImage(source, path, options, failure);
}

// ---- Debug channels

int32_t TamiroCore::dumpDebugChannels(const softgpu::Ref<softgpu::Resource>& target, const char* folder) {
    if (!m_postProcess || !hasOutputResources() || !m_scene || m_scene->brokenState() != 0) {
        logError("Could not write the debug channels: no scene is rendered");
        return 0;
    }
    waitForDevices();
    // Each channel alone as the debug view shows it: no bloom, motion blur or denoiser blend.
    const PostProcessParams saved = m_postProcessParams;
    m_postProcessParams.bloomOn = 0;
    m_postProcessParams.motionBlurOn = 0;
    m_postProcessParams.denoiserDuration = 0;
    const RenderOutputs::ResourcePtr* inputs = shownOutputs();
    const int32_t frame = m_scene->frameCounter();
    const std::string prefix = folder && *folder ? std::string(folder) + "/" : std::string();
    int32_t written = 0;
    // Channels 1 to 26 are the ones the table names; 0 is the image itself.
    for (int32_t channel = 1; channel < kDebugChannelCount; ++channel) {
        // The whole image, as the view shows a channel with A / B off.
        m_postProcessParams.debugTextureId = m_postProcessParams.debugTextureIdB = channel;
        runPostProcess(inputs, frame, false, nullptr, nullptr);
        char name[96];
        std::snprintf(name, sizeof name, "%s.%02d.%s.png", "DebugChannel", channel,
                      debugChannelName(channel).c_str());
        const std::string path = prefix + name;
        if (saveImage(path.c_str(), ImageSaveOptions{}))
            ++written;
        else
            logError("Could not write the debug channel %s", path.c_str());
    }
    m_postProcessParams = saved;
    // The image as it was, into the target when there is one.
    runPostProcess(inputs, frame, bool(target), target, nullptr);
    waitForDevices();
    logInfo("Wrote %d debug channels as %sDebugChannel.NN.<name>.png", written,
            prefix.empty() ? "./" : prefix.c_str());
    return written;
}

void TamiroCore::saveImageAsync(const char* path, const ImageSaveOptions& options) {
    CoreSaveSource source(*this);
    if (!m_imageWriter) {
        nebx::saveImage(source, path, options);
        return;
    }
    nebx::saveImageAsync(source, *m_imageWriter, path, options);
}

// ---- Raw output elements: the main device's render elements read back into CPU memory

namespace {

constexpr const char* kRawElementsOperation = "nebx::TamiroCore::saveRawOutputElements";

// Even exposed, a light seen directly can pass the largest half float (a sun's disc under a
// bright day's exposure): the half-float colour is clipped there, white in any picture, and
// the file's reader is told how much of it.
void warnOfClippedColour(const uint16_t* rgba, size_t pixels, const float (&scale)[3]) {
    size_t clipped = 0;
    for (size_t p = 0; p < pixels; ++p)
        for (int k = 0; k < 3; ++k)
            if (halfToFloat(rgba[p * 4 + k]) * scale[k] >= kLargestHalf) {
                ++clipped;
                break;
            }
    if (clipped > 0)
        logWarning(
            "%zu pixel(s) of the colour pass the largest half float (%g) after the exposure and are "
            "clipped there",
            clipped, double(kLargestHalf));
}

}  // namespace

OutputReadback TamiroCore::outputReadback() const {
    return OutputReadback(m_devices->count() > 0 ? (*m_devices)[0] : nullptr, m_outputResources,
                          m_frameParity, m_renderWidth, m_renderHeight);
}

bool TamiroCore::saveRawOutputElements(OutputRegionData& data, bool alpha, bool eightBit) {
    // Nothing to save from a broken scene or without outputs.
    if (!hasOutputResources() || !m_scene || m_scene->brokenState() != 0) return false;
    resolveOutputs();

    // The channels' layout, at the render's size.
    const int32_t rw = std::max(m_renderWidth, 0), rh = std::max(m_renderHeight, 0);
    const int32_t ow = std::max(m_requestedWidth, 0), oh = std::max(m_requestedHeight, 0);
    const int32_t mattes =
        std::min(m_outputResources.outputMattes.count() / std::max(m_devices->count(), 1), kMaxMattes);
    const std::vector<RawChannelSpec> layout =
        rawOutputChannelLayout(m_outputFlags, alpha, albedoChannelRequested(), mattes, m_elementNames);
    data.setRegion(rw, rh, int32_t(layout.size()));
    for (size_t i = 0; i < layout.size(); ++i) {
        const RawChannelSpec& c = layout[i];
        data.setChannel(int32_t(i), c.type, c.alias, c.name.c_str(), c.flags);
        data.allocateChannel(int32_t(i));
    }
    // The exposure per colour component: the white balance tints the colour and its light
    // elements as the composite tints the image shown, not only by its strongest component.
    const float exposure = getExposureMultiplier();
    const float* tint = m_exposure.exposureMultiplier;
    const float strongest = std::max({tint[0], tint[1], tint[2]});
    float e[3];
    for (int k = 0; k < 3; ++k)
        e[k] = strongest > 0.0f && std::isfinite(strongest) ? exposure * (tint[k] / strongest) : exposure;
    // The half-float beauty holds the colour pre-exposed (preExposureOf); the 32-bit elements
    // hold the radiance.
    const float preExposure = preExposureOf(m_exposure);
    float beauty[3];
    for (int k = 0; k < 3; ++k) beauty[k] = e[k] / preExposure;
    const float unscaled[3] = {1.0f, 1.0f, 1.0f};
    bool ok = true;

    // Colour image and alpha; a larger output is sampled by its ratio to the render size.
    OutputRegionData::Channel* color = data.channel(0);
    OutputRegionData::Channel* alphaChannel = alpha ? data.channel(1) : nullptr;
    const bool sameSize = ow == rw && oh == rh;
    // Sums the one or four output pixels of render pixel (x, y); read(p, v) adds pixel p as
    // R, G, B, A floats.
    auto gather = [&](const auto* pixels, int32_t x, int32_t y, float v[4], auto read) {
        const int32_t taps = sameSize ? 1 : 2;
        for (int32_t dy = 0; dy < taps; ++dy)
            for (int32_t dx = 0; dx < taps; ++dx) {
                const int32_t sx = outputCoordinate(x, rw, ow, dx), sy = outputCoordinate(y, rh, oh, dy);
                read(&pixels[(size_t(sy) * ow + sx) * 4], v);
            }
    };
    if (eightBit) {
        std::vector<uint8_t> pixels(size_t(ow) * size_t(oh) * 4);
        ok = copyBeauty(pixels.data(), false, true, true) && ok;
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                float v[4] = {0, 0, 0, 0};
                gather(pixels.data(), x, y, v, [](const uint8_t* p, float* sum) {
                    // Bytes B, G, R, A.
                    sum[0] += p[2] * 0.003921569f;
                    sum[1] += p[1] * 0.003921569f;
                    sum[2] += p[0] * 0.003921569f;
                    sum[3] += p[3] * 0.003921569f;
                });
                const float weight = sameSize ? 1.0f : 0.25f;
                const size_t i = size_t(y) * rw + x;
                for (int k = 0; k < 4; ++k) color->pixels[i * 4 + k] = v[k] * weight;
                if (alphaChannel) alphaChannel->pixels[i] = v[3] * weight;
            }
    } else {
        std::vector<uint16_t> pixels(size_t(ow) * size_t(oh) * 4);
        ok = copyBeauty(pixels.data(), true, false, false) && ok;
        warnOfClippedColour(pixels.data(), pixels.size() / 4, beauty);
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                float v[4] = {0, 0, 0, 0};
                gather(pixels.data(), x, y, v, [](const uint16_t* p, float* sum) {
                    for (int k = 0; k < 4; ++k) sum[k] += halfToFloat(p[k]);
                });
                const size_t i = size_t(y) * rw + x;
                for (int k = 0; k < 4; ++k) {
                    // The sum of four is rounded to half precision before it is averaged.
                    float value = sameSize ? v[k] : halfToFloat(softgpu::floatToHalfBits(v[k])) * 0.25f;
                    if (k < 3 && beauty[k] != 1.0f) value *= beauty[k];
                    color->pixels[i * 4 + k] = value;
                }
                if (alphaChannel) alphaChannel->pixels[i] = color->pixels[i * 4 + 3];
            }
    }

    // Element channels through one read-back buffer.
    softgpu::Ref<softgpu::Resource> readback;
    if (layout.size() >= 2) {
        readback = createReadbackBuffer(*(*m_devices)[0], uint64_t(rw) * uint64_t(rh) * 16);
        if (!readback) ok = false;
    }
    const OutputReadback elements = outputReadback();
    int32_t rawIndex = -1, albedoIndex = -1, selfIndex = -1, backgroundIndex = -1;
    for (size_t i = 0; i < layout.size() && readback; ++i) {
        const RawChannelSpec& c = layout[i];
        if (c.kind < 0 || c.matte >= 0) continue;
        float* out = data.channel(int32_t(i))->pixels.data();
        const float* scale = c.scale ? e : unscaled;
        const bool encode = eightBit && c.srgb;
        const bool half = outputBytesPerPixel(c.kind) == 2 * outputChannelCount(c.kind);
        if (c.bit == kElementRawRGBA) {
            rawIndex = int32_t(i);
            // The raw beauty as half RGBA, scaled.
            const size_t pixels = size_t(rw) * size_t(rh);
            std::vector<uint16_t> values(pixels * 4);
            if (!elements.read(values.data(), readback, c.kind)) {
                ok = false;
                continue;
            }
            for (size_t p = 0; p < pixels * 4; ++p) {
                float value = halfToFloat(values[p]);
                if (p % 4 < 3 && beauty[p % 4] != 1.0f) value *= beauty[p % 4];
                out[p] = value;
            }
            continue;
        }
        if (c.alias == kAliasAlbedo) albedoIndex = int32_t(i);
        if (c.bit == kElementSelfIllumination) selfIndex = int32_t(i);
        if (c.bit == kElementBackground) backgroundIndex = int32_t(i);
        const bool read = half ? elements.readHalfChannel(c.bit, out, readback, c.kind, encode, scale)
                               : elements.readFloatChannel(c.bit, out, readback, c.kind, encode, scale);
        ok = read && ok;
    }

    // MultiMatte channels: the matte's values over the pixel's sample count, at most 1.
    if (mattes > 0 && readback) {
        const size_t pixels = size_t(rw) * size_t(rh);
        const RenderOutputs::ResourcePtr& counter = m_scene->deviceData().count() > 0
                                                        ? m_scene->deviceData()[0].gpu.matteCounter
                                                        : RenderOutputs::ResourcePtr();
        std::vector<uint8_t> counts(pixels, 0);
        bool countsRead = false;
        if (counter && counter->getDesc().width >= pixels) {
            copyToReadback(*(*m_devices)[0], readback, counter, pixels);
            if (const void* mapped = mapReadbackBuffer(readback, kRawElementsOperation, __LINE__)) {
                std::memcpy(counts.data(), mapped, pixels);
                readback->unmap(0, nullptr);
                countsRead = true;
            }
        }
        if (!countsRead) ok = false;
        for (size_t i = 0; i < layout.size() && countsRead; ++i) {
            const RawChannelSpec& c = layout[i];
            if (c.matte < 0 || c.matte >= m_outputResources.outputMattes.count()) continue;
            const RenderOutputs::ResourcePtr& matte = m_outputResources.outputMattes[c.matte];
            if (!matte || matte->getDesc().width < pixels * 4) {
                ok = false;
                continue;
            }
            copyToReadback(*(*m_devices)[0], readback, matte, pixels * 4);
            const auto* bytes = static_cast<const uint8_t*>(mapReadbackBuffer(
                readback, "nebx::TamiroCore::saveRawOutputElements matte conversion", __LINE__));
            if (!bytes) {
                ok = false;
                continue;
            }
            float* out = data.channel(int32_t(i))->pixels.data();
            for (size_t p = 0; p < pixels; ++p) {
                const float inverse = counts[p] ? 1.0f / float(counts[p]) : 0.0f;
                for (int k = 0; k < 4; ++k)
                    out[p * 4 + k] = std::min(float(bytes[p * 4 + k]) * inverse, 1.0f);
            }
            readback->unmap(0, nullptr);
        }
    }

    // Recombined beauty: raw x albedo + self-illumination (or background).
    const int32_t emission = selfIndex >= 0 ? selfIndex : backgroundIndex;
    if (m_exposure.frameFlags[1] != 0 && rawIndex >= 0 && albedoIndex >= 0 && emission >= 0) {
        float* raw = data.channel(rawIndex)->pixels.data();
        const float* albedo = data.channel(albedoIndex)->pixels.data();
        const float* emitted = data.channel(emission)->pixels.data();
        const size_t pixels = size_t(rw) * size_t(rh);
        for (size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k)
                raw[p * 4 + k] = raw[p * 4 + k] * albedo[p * 3 + k] + emitted[p * 3 + k];
    }
    return ok;
}

}  // namespace nebx
