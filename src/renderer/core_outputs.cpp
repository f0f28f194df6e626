// The core's output kinds and buffers, environment and look-up table, accumulation reset
// and scene loading.
#include <algorithm>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/files.h"
#include "sdkutils/log/log.h"
#include "src/gpu/device.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

constexpr const char* kEnvironmentImageError = "Error loading env. image !";
constexpr const char* kLutError = "Error loading LUT !";

// The exposure block's look-up-table kind (0: no table), in 32-bit words from +68.
constexpr int kLutKindWord = 1;  // +72

// A property that does not exist is passed over, so callers need no check of their own.
void setText(Property* property, const char* text) {
    if (property) property->setValue(Variant(TsUtils::CharString(text)));
}

// Gives the reference back and sets the index the frame constants carry to -1 in one step, so that
// the constants do not go on naming a released texture.
void setNoTexture(TextureRef& ref, int32_t& index) {
    releaseTextureRef(ref);
    index = -1;
}

}  // namespace

// ---- Output kinds and flags

void TamiroCore::setOutputFlags(uint32_t elementFlags, bool offline_) {
    // A missing option counts as off. The denoiser mode is read from the member, so a caller that
    // changes it has to do so before this call. Only the flags change here: the buffers follow
    // with the next createOutputResources.
    const bool rtxdi = rendererOptions && rendererOptions->use_rtxdi && rendererOptions->use_rtxdi->getBool();
    // Before the first buffers exist this is the construction's composition.
    const bool initial = outputResources.outputElements.count() == 0;
    outputFlags = composeOutputFlags(elementFlags, denoiserMode, postProcessing, offline_, rtxdi, initial);
}

bool TamiroCore::isOutputDisabled(int32_t kind, const uint32_t* flags) const {
    // A null pointer asks about the core's own flags; otherwise the given flags are judged and the
    // core's are ignored.
    return nebx::isOutputDisabled(kind, flags ? *flags : outputFlags);
}

// The nebx:: prefix is needed: inside the class the plain name finds this member, which would then
// call itself without end.
uint32_t TamiroCore::outputBytesPerPixel(int32_t kind) { return nebx::outputBytesPerPixel(kind); }

uint32_t TamiroCore::outputChannelCount(int32_t kind) { return nebx::outputChannelCount(kind); }

// The option can hold any integer, so readers of the count go through this clamp: 40 becomes 32
// and -4 becomes 0. Without the option there are no mattes.
int32_t TamiroCore::matteCount() const {
    return rendererOptions && rendererOptions->_num_mattes
               ? clampMatteCount(rendererOptions->_num_mattes->getInt())
               : 0;
}

bool TamiroCore::hasOutputResources() const {
    // Judged by the flags and matte count of this moment, not by those of the last creation. After
    // either has changed, the answer can be false until the buffers are made again.
    return postProcess && outputResources.isComplete(*devices, outputFlags, matteCount());
}

// ---- Output buffers

bool TamiroCore::createOutputResources() {
    // Comes first because hasOutputResources also asks for the post-processing, not for the
    // buffers alone.
    ensurePostProcess(requestedWidth, requestedHeight);
    RenderOutputs::Request request;
    request.outputFlags = outputFlags;
    // Negative sizes become 0 before the conversion; -1 taken directly as unsigned would ask for
    // 4294967295 pixels.
    request.renderWidth = uint32_t(std::max(renderWidth, 0));
    request.renderHeight = uint32_t(std::max(renderHeight, 0));
    request.outputWidth = uint32_t(std::max(requestedWidth, 0));
    request.outputHeight = uint32_t(std::max(requestedHeight, 0));
    request.matteCount = matteCount();
    // Device 0 decides for the whole request whether the budget is checked. The count is tested
    // first because entry 0 does not exist in an empty table.
    request.safeAllocations = devices->count() > 0 && (*devices)[0]->defaultMemory.checkBudget;
    return outputResources.create(*devices, request);
}

MemoryEstimate TamiroCore::estimateMemory(const RenderSettings& settings) {
    MemoryEstimate estimate;
    const bool rtxdi = rendererOptions && rendererOptions->use_rtxdi && rendererOptions->use_rtxdi->getBool();
    // Composed from the settings passed in, not from the core's members, so a size can be
    // estimated without changing the running render.
    const uint32_t flags = composeOutputFlags(settings.elementFlags, settings.denoiserMode, postProcessing,
                                              settings.offline, rtxdi);
    const uint32_t width = uint32_t(std::max(settings.width, 0));
    const uint32_t height = uint32_t(std::max(settings.height, 0));
    const TsUtils::Table<RenderOutputs::ResourcePtr>& shared = outputResources.sharedElements;
    // Whether shared copies are counted is read from the buffers that exist now, so the figure
    // holds for the present devices. The count guards the access to entry 4.
    const bool sharedCopies = shared.count() > 4 && shared[4];
    estimate.totalBytes =
        estimateOutputBytes(flags, width, height, devices->count(), settings.matteCount, sharedCopies);
    if (scene) {
        PerFrameBufferOptions options;
        // Left out only when both are set: noLightCache without offline still counts the light
        // cache.
        options.lightCache = !(settings.offline && settings.noLightCache);
        options.rtxdi = rtxdi;
        options.offline = settings.offline;
        if (rendererOptions && rendererOptions->lc_cell_size)
            options.lcCellSize = rendererOptions->lc_cell_size->getFloat();
        const int64_t sceneBytes =
            scene->estimatePerFrameBufferMemory(int32_t(width), int32_t(height), options, nullptr);
        // A negative result counts as nothing, since it would wrap around in the unsigned total.
        estimate.totalBytes += uint64_t(std::max<int64_t>(sceneBytes, 0));
    }
    return estimate;
}

// ---- Render settings

bool TamiroCore::setRenderSettings(const RenderSettings& settings) {
    outputsNeedReconfigure = false;
    // Refused before any size or setting is stored, so the render goes on with what it had.
    if (settings.width <= 0 || settings.height <= 0) return false;
    // The devices may still be reading the old buffers, or a copy between them may be running.
    // Both have to end before the buffers are replaced.
    waitForDevices();
    requestedWidth = renderWidth = settings.width;
    requestedHeight = renderHeight = settings.height;
    offline = settings.offline;
    renderSettings = settings;
    renderSettings.matteCount = clampMatteCount(settings.matteCount);
    // Upscaling needs the new driver; the post-processing that would lower the render size
    // for it is not built here, so the render size stays the requested one.
    renderSettings.upscale = settings.upscale && newDriver;
    // Stored before setOutputFlags, which takes the denoiser's bits from this member.
    denoiserMode = settings.denoiserMode;

    setOutputFlags(settings.elementFlags, settings.offline);
    // Bits that are no render element are dropped from the option: 0x10008 is stored as 0x8.
    rendererOptions->_render_element_flags->setValue(
        Variant(int32_t(settings.elementFlags & kRenderElementMask)));
    // Has to precede createOutputResources, which takes the matte count from this option and not
    // from renderSettings.
    rendererOptions->_num_mattes->setValue(Variant(renderSettings.matteCount));
    if (!createOutputResources()) return false;
    if (scene) scene->setRenderSize(renderWidth, renderHeight, renderWidth < requestedWidth);
    // The scene's per-frame buffers and heap point at the output buffers: bind the new ones.
    setupLightCache();
    // With several devices a frame is rendered at once. It needs the new buffers and their
    // bindings, hence its place after both.
    if (devices->count() > 1) renderFrame(0, nullptr, nullptr);
    frameConstants.upscalingBias = renderSettings.upscale ? -1.0f : 0.0f;
    // A core without a scene succeeds on its outputs alone; with one, the scene must not have been
    // marked broken on the way.
    return hasOutputResources() && (!scene || scene->brokenState == 0);
}

bool TamiroCore::setRenderSize(int32_t width, int32_t height) {
    // Starts from the stored settings, then takes denoiser, elements and mattes from the live
    // state, which setDenoiserMode or the options may have changed since.
    RenderSettings settings = renderSettings;
    settings.width = width;
    settings.height = height;
    settings.upscale = renderWidth != requestedWidth;
    settings.denoiserMode = denoiserMode;
    settings.elementFlags = outputFlags & kRenderElementMask;
    settings.matteCount = matteCount();
    return setRenderSettings(settings);
}

bool TamiroCore::setDenoiserMode(int32_t mode, const bool* upscale) {
    // Choosing the current mode again leaves the accumulated samples alone.
    if (mode == denoiserMode) return true;
    waitForDevices();
    const bool wasUpscaled = renderWidth != requestedWidth;
    // Upscaling belongs to one denoiser and the new driver. A null pointer means that the caller
    // has no wish, and the present state is carried over.
    const bool upscaled = newDriver && mode == kDenoiserNvidiaAI && (upscale ? *upscale : wasUpscaled);
    const int32_t previous = denoiserMode;
    // The old mode's bits go before the new mode's come, so a bit that both use is set at the end.
    // In the other order it would be lost.
    outputFlags &= ~denoiserOutputBits(previous, postProcessing);
    denoiserMode = mode;
    renderSettings.denoiserMode = mode;
    outputFlags |= denoiserOutputBits(mode, postProcessing);
    if (scene) scene->setRenderSize(renderWidth, renderHeight, renderWidth < requestedWidth);
    // New buffers are needed only when upscaling or the use of the built-in denoiser changes.
    // Going from kDenoiserNvidiaAI to kDenoiserIntel changes neither, so the buffers stay and just
    // the samples start again.
    if (upscaled == wasUpscaled && denoiserUsesBuiltIn(previous) == denoiserUsesBuiltIn(mode)) {
        resetAccumulation(true, true);
        return true;
    }
    createOutputResources();
    // Follows the creation for the same reason as in setRenderSettings: the scene must not keep
    // pointing at the replaced buffers.
    setupLightCache();
    resetAccumulation(true, true);
    return true;
}

void TamiroCore::resizeViewport(int32_t width, int32_t height) {
    // Only the display side follows; the render size and the output buffers stay.
    gridWidth = width;
    gridHeight = height;
    if (scene && scene->gizmos) {
        scene->gizmos->renderWidth = width;
        scene->gizmos->renderHeight = height;
    }
}

// ---- Environment

void TamiroCore::updateEnvironment() {
    // Read on each call, outside the change flag, because the sky mode is applied below even when
    // nothing was marked as changed.
    const int32_t mode = rendererOptions->env_use_texture->getInt();
    if (environmentChanged) {
        environmentChanged = false;
        const TsUtils::CharString& path = rendererOptions->env_image_path->value().string();
        // Image mode with an empty path is treated as no image: the textures are dropped and the
        // error text is cleared, not set.
        const bool image = mode == 1 && !path.empty();
        if (!image) {
            setNoTexture(environmentTexture, frameConstants.envTextureIndex);
            setNoTexture(importanceMap, frameConstants.importanceMapIndex);
            frameConstants.importanceMapSize[0] = frameConstants.importanceMapSize[1] = 0;
            setText(rendererOptions->env_image_path_error, "");
        } else {
            // No texture manager serves image requests here: every request fails.
            TextureRef requested;
            if (requested.index != environmentTexture.index ||
                requested.manager != environmentTexture.manager) {
                // The old reference is given back before it is overwritten, as nothing here names
                // it afterwards.
                releaseTextureRef(environmentTexture);
                environmentTexture = requested;
                importanceMapChanged = true;
            }
            if (environmentTexture.index == -1)
                setText(rendererOptions->env_image_path_error, kEnvironmentImageError);
        }
        // A texture without a map asks for one even if the texture itself is the same as before.
        if (environmentTexture.index >= 0 && importanceMap.index < 0) importanceMapChanged = true;
        if (importanceMapChanged) {
            // The outdated map is dropped at once, while the flag stays set for
            // updateImportanceMap, which therefore has to run after this method.
            setNoTexture(importanceMap, frameConstants.importanceMapIndex);
            frameConstants.importanceMapSize[0] = frameConstants.importanceMapSize[1] = 0;
        }
        frameConstants.envTextureIndex = environmentTexture.index;
    }
    // The sky mode bakes its texture from the scene's sky object every frame; the scene
    // has none here, so there is no sky texture.
    if (mode == 2) frameConstants.envTextureIndex = -1;
}

void TamiroCore::updateImportanceMap() {
    if (!importanceMapChanged) return;
    importanceMapChanged = false;
    const bool wanted = rendererOptions->env_use_texture->getInt() == 1 && environmentTexture.index >= 0 &&
                        rendererOptions->env_use_importance_sampling->getBool();
    // The texture's size comes from the texture manager's table; with no manager serving
    // textures here none has a size, and the map is dropped as for an unreadable texture.
    const uint32_t width = 0, height = 0;
    // An unwanted map and a texture without a size both give 0 and end in the same branch, which
    // removes the map and its size.
    const uint32_t size = wanted ? importanceMapSize(width, height) : 0;
    if (size == 0) {
        setNoTexture(importanceMap, frameConstants.importanceMapIndex);
        frameConstants.importanceMapSize[0] = frameConstants.importanceMapSize[1] = 0;
    }
}

// ---- Colour look-up table

void TamiroCore::loadLut() {
    // Returns before the path is remembered, so a table named while there is no scene is still
    // handled by a later call.
    if (!scene) return;
    const TsUtils::CharString& path = postProcessOptions->lut_path->value().string();
    const int32_t colorSpace = postProcessOptions->lut_colorspace->getInt();
    // Both the path and the colour space have to match. A path that failed is remembered too, so
    // asking for it again neither repeats the work nor sets the error again.
    if (path == cachedLutPath && colorSpace == cachedLutColorSpace) return;
    // A frame in flight may still read the table's buffers, which are released below.
    waitForDevices();
    cachedLutPath = path;
    cachedLutColorSpace = colorSpace;

    // No look-up-table reader is built here, so a named file is never read.
    const bool loaded = false;
    // An empty path means that no table is wanted, which is no error.
    setText(postProcessOptions->lut_path_error, path.empty() || loaded ? "" : kLutError);
    exposure.reserved68[kLutKindWord] = 0;
    for (SceneDeviceData& data : scene->deviceData) {
        data.lutData.reset();
        data.lutElementCount = 0;
        data.lutElementStride = 12;
    }
    updateMemoryInfo(0);
}

// ---- Accumulation

void TamiroCore::resetAccumulation(bool refreshGizmos, bool resetLightCache) {
    sampleCount = 0;
    firstSampleShown = false;
    framesWithDenoiser = 0;
    accumulationTimer.restart(1);
    const bool animated = rendererOptions && rendererOptions->animated_noise_pattern &&
                          rendererOptions->animated_noise_pattern->getBool();
    // Taken from the scene's frame counter, so each restart can get another pattern; without the
    // option the value is 0 and the noise repeats.
    frameRandom = animated && scene ? animatedNoiseValue(scene->frameCounter) : 0.0f;
    if (refreshGizmos && scene && scene->gizmos) scene->gizmos->changed = 1;
    // Only ever sets the request: passing false does not take back one that is still waiting.
    if (resetLightCache) accumulationResetRequested = true;
}

// ---- Scene loading

bool TamiroCore::loadScene(const char* path, int32_t mode, const SceneLoadOptions& options,
                           SceneLoadResult* result) {
    if (mode == 0 || !scene) return false;
    // In these two modes the path need not be a file on disk, so the check below is skipped.
    const bool liveLink = options.liveLinkMode == 2 || options.liveLinkMode == 3;
    if (!liveLink && path && !TsUtils::fileExists(path)) return false;
    waitForDevices();
    TsUtils::HighResTimer timer;
    // Stands in when the caller wants no result, as the scene's loader takes the result by
    // reference.
    SceneLoadResult local;
    TsUtils::ErrorCode err;
    scene->loadScene(err, path, mode, rendererOptions->load_compact_blases->getBool(), options,
                     result ? *result : local);
    if (err) {
        logError("Error loading scene: %s", err.toString().c_str());
        return false;
    }
    // The largest side of the box, with minima in entries 0 to 2 and maxima in 3 to 5. From (-1,
    // -2, -3) to (1, 5, 0) the sides are 2, 7 and 3, so the depth is 7. Starting at 0 keeps an
    // inverted box from giving a negative depth.
    float depth = 0;
    for (int axis = 0; axis < 3; ++axis)
        depth = std::max(depth, scene->bounds[axis + 3] - scene->bounds[axis]);
    rendererOptions->max_scene_depth->setValue(Variant(depth));
    // The caller has to call finishLoading itself; until then there is no ready message and no new
    // load time.
    if (options.deferFinalize) return true;
    const bool finished = finishLoading(0, true);
    if (progressCallback) progressCallback(progressUserData, "Scene ready.", 1, 1);
    sceneLoadSeconds = double(timer.elapsed(1)) / 1000.0;
    return finished;
}

bool TamiroCore::finishLoading(int32_t mode, bool reportProgress) {
    (void)reportProgress;
    TsUtils::ErrorCode err;
    // Needs a scene: loadScene has checked for one, and a caller finishing a deferred load must
    // have one too.
    scene->finalizeBatchLoading(err, mode != 0);
    if (err) {
        logError("Error loading scene: %s", err.toString().c_str());
        return false;
    }
    // Builds the scene's per-frame buffers and descriptor heap for the loaded content.
    setupLightCache();
    updateMemoryInfo(0);
    return true;
}

}  // namespace nebx
