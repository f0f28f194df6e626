// The core's construction, option observation and settings; its output kinds and buffers,
// environment and look-up table, accumulation reset and scene loading.
#include "src/renderer/tamiro_core.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/nvidia/nvapi.h"
#include "platform/os/text_escape.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/log/log.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/lights/cloud_manager.h"
#include "src/lights/color_lut.h"
#include "src/lights/environment_options.h"
#include "src/lights/light_textures.h"
#include "src/passes/post_process.h"
#include "src/passes/render_pass_helper.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/option_table.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_material_manager.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/load_balancer.h"
#include "src/renderer/overlay_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/gizmo_manager.h"
#include "src/scene/importance_map.h"
#include "src/scene/light_object.h"
#include "src/scene/object_names.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_resources.h"
#include "src/textures/texture_manager.h"
#include "src/textures/texture_tile_sets.h"
#include "src/live_link/live_link_receiver.h"
#include "src/live_link/live_link_servers.h"

namespace nebx {

namespace {

constexpr uint32_t kNvidiaVendorId = 0x10DE;
constexpr uint32_t kNewDriverVersion = 53000;  // 530.00

// "exr" and "hdr" files hold linear values.
int32_t isNonLinearImage(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return 1;
    return kxos::asciiCaseCompare(dot + 1, "exr") == 0 || kxos::asciiCaseCompare(dot + 1, "hdr") == 0 ? 0 : 1;
}

}  // namespace

TextureRef requestImage(TextureManager& textures, const char* path, const TextureColorSettings& settings,
                        TsUtils::CharString* failure) {
    // The environment and the background are read by direction and by screen position, not by
    // UV: of a set of UV tiles they show the first tile, not the whole grid.
    TsUtils::CharString firstTile;
    if (isTileSetName(path)) {
        const std::vector<TextureTileFile> tiles = findTextureTiles(path, nullptr);
        if (!tiles.empty()) {
            firstTile = tiles.front().path;
            path = firstTile.c_str();
        }
    }
    TextureRef ref = textures.requestTexture(path, nullptr, settings, nullptr);
    // The image is shown at once or its error is: a file that cannot be read names no texture.
    if (!textures.waitForPixels(ref.index, failure)) releaseTextureRef(ref);
    return ref;
}

TamiroCore::TamiroCore(int32_t width, int32_t height, HubResources* hub_, bool postProcessing_)
    : m_hub(hub_),
      m_postProcessing(postProcessing_),
      m_outputCopy(hub_->devices, m_outputResources, hub_->threadManager) {
    m_devices = &m_hub->devices;

    m_rendererOptions = new RendererOptions(*m_hub->descriptions);
    m_rendererOptions->metersScale = 0.01f;
    m_rendererOptions->ownerPart.addObserver(this);
    m_rendererOptions->list->resetToDefaults();

    m_postProcessOptions = new PostProcessOptions(*m_hub->descriptions);
    m_postProcessOptions->ownerPart.addObserver(this);
    m_postProcessOptions->list->resetToDefaults();
    // The reset reports every option as changed; the outputs made below already follow the
    // defaults, so "use_rtxdi" must not ask the first frame to make them again (with several
    // devices that frame would render a second one from inside itself).
    m_outputsNeedReconfigure = false;

    m_totalTimer = TsUtils::HighResTimer();
    m_loadBalancer = new LoadBalancer(m_hub->devices.count());
    int executors = TsUtils::getNumThreads() - 2;
    m_imageWriter = new AsyncTaskManager(m_hub->threadManager, executors < 1 ? 1 : executors);

    m_renderWidth = m_requestedWidth = width;
    m_renderHeight = m_requestedHeight = height;

    Device& first = *(*m_devices)[0];
    if (first.adapter && first.adapter->desc().vendorId == kNvidiaVendorId) {
        uint32_t version = 0;
        char branch[kxnv::kNvShortStringMax] = {};
        if (kxnv::nvGetDriverAndBranchVersion(&version, branch) == kxnv::kNvOk)
            m_newDriver = version > kNewDriverVersion;
    }

    TsUtils::HighResTimer sceneTimer;
    m_scene = new Scene(*m_hub->sceneHub, *hubSceneServicesOf(*m_hub));
    m_liveLink = new LiveLinkServers(m_hub->pluginManager);
    m_scene->liveSync().setReceiver(&m_liveLink->receiver());
    hubSceneServicesOf(*m_hub)->setLiveLink(m_liveLink);
    m_camera.setLiveLink(m_liveLink);
    m_scene->edits().setObjectMoveSender(&m_liveLink->moveSender());
    logInfo("new Scene time : %.2f seconds", static_cast<double>(float(sceneTimer.elapsed(1)) / 1000.0f));
    m_scene->setRenderSize(m_renderWidth, m_renderHeight, m_renderWidth < m_requestedWidth);
    // The material manager applies clay mode from the options bound to the scene, and
    // rebuilds its records when one of them changes.
    if (MaterialManager* materials = materialManager())
        materials->setSceneRendererOptions(m_scene->sceneId(), m_rendererOptions);

    resetFrameParameters(true);
    m_videoMemoryUsage = m_videoMemoryBudget = 0;

    setOutputFlags(0, false);
    TsUtils::HighResTimer outputTimer;
    createOutputResources();
    logInfo("Creating output resources took %d ms.", static_cast<int>(outputTimer.elapsed(1)));

    m_outputCopy.createExposureFences();

    SceneLoadOptions options;
    loadScene(nullptr, -1, options, nullptr);
    logInfo("Tamiro core initialized in %.2f seconds",
            static_cast<double>(float(m_totalTimer.elapsed(1)) / 1000.0f));
}

MaterialManager* TamiroCore::materialManager() const {
    return m_hub && m_hub->materials ? m_hub->materials->manager : nullptr;
}

TamiroCore::~TamiroCore() {
    // A running copy uses the outputs and every copy wrapper.
    m_outputCopy.finish();
    if (m_rendererOptions) m_rendererOptions->ownerPart.removeObserver(this);
    if (m_postProcessOptions) m_postProcessOptions->ownerPart.removeObserver(this);
    for (Device* d : *m_devices) d->directWrapper->waitForFence(d->directWrapper->execute());
    waitForDevices();
    if (m_scene) {
        if (MaterialManager* materials = materialManager())
            materials->setSceneRendererOptions(m_scene->sceneId(), nullptr);
        hubSceneServicesOf(*m_hub)->releaseScene(*m_scene);
    }
    delete m_cloudManager;
    m_cloudManager = nullptr;
    delete m_scene;
    m_scene = nullptr;
    if (HubSceneServices* services = hubSceneServicesOf(*m_hub); services && m_liveLink)
        services->setLiveLink(nullptr);
    m_camera.setLiveLink(nullptr);
    delete m_liveLink;
    m_liveLink = nullptr;
    delete m_rendererOptions;
    m_rendererOptions = nullptr;
    delete m_postProcessOptions;
    m_postProcessOptions = nullptr;
    releaseTextureRef(m_environmentTexture);
    releaseTextureRef(m_readEnvironment);
    releaseTextureRef(m_importanceMap);
    delete m_imageWriter;
    m_imageWriter = nullptr;
    if (m_postProcess) m_postProcess->presentOverlay = nullptr;
    delete m_overlay;
    m_overlay = nullptr;
    m_overlayPasses = nullptr;
    delete m_postProcess;
    m_postProcess = nullptr;
    delete m_passHelper;
    m_passHelper = nullptr;
    releaseTextureRef(m_backgroundTexture);
    m_cachedLutPath = TsUtils::CharString();
    m_outputResources.release();
    delete m_loadBalancer;
    m_loadBalancer = nullptr;
    // The copy fences hold the devices, which go with the hub.
    m_outputCopy.release();
}

bool TamiroCore::isMaterialOption(const Property& property) {
    return RendererOptions::fromProperty(property) &&
           (property.description().categories & OptionCategory::MaterialOverride);
}

void TamiroCore::onPropertyChanged(Property& property) {
    const bool renderer = m_rendererOptions && property.owner() == &m_rendererOptions->ownerPart;
    const bool post = m_postProcessOptions && property.owner() == &m_postProcessOptions->ownerPart;
    if (!renderer && !post) return;
    // The row's set, lowest bit first: the records are marked (or applied) before what follows
    // reads them, and the accumulation restarts last.
    for (uint32_t rest = property.description().invalidates; rest != 0; rest &= rest - 1)
        invalidate(rest & (0u - rest), renderer);
}

void TamiroCore::invalidate(uint32_t what, bool rendererOption) {
    switch (what) {
        case OptionInvalidates::Records:
            if (rendererOption) {
                m_optionsChanged = true;
            } else {
                m_postOptionsChanged = true;
                m_postProcessOptions->apply(m_postProcessParams, m_exposure);
            }
            break;
        case OptionInvalidates::ImportanceMap:
            m_importanceMapChanged = true;
            break;
        case OptionInvalidates::Environment:
            m_environmentChanged = true;
            // The environment sun shows its sky properties only while the sky is the environment.
            if (m_scene) {
                m_scene->lights().setEnvUseTexture(m_rendererOptions->env_use_texture->getInt());
                if (LightEx* sun = m_scene->lights().envSun()) sun->updateSkyVisibility();
            }
            break;
        case OptionInvalidates::LightCache:
            m_lightCacheCellSizeChanged = true;
            break;
        case OptionInvalidates::Outputs:
            m_outputsNeedReconfigure = true;
            break;
        case OptionInvalidates::Background:
            loadBackground(m_rendererOptions->bg_image_path->value().string().c_str());
            break;
        case OptionInvalidates::LookUpTable:
            loadLut();
            break;
        case OptionInvalidates::Accumulation:
            if (m_scene) resetAccumulation(true, true);
            break;
        default:
            break;
    }
}

bool TamiroCore::readEnvironmentImage(const char* path, TsUtils::CharString& why) {
    why = TsUtils::CharString();
    TextureManager* textures = m_hub ? m_hub->textureManager : nullptr;
    const TsUtils::CharString file = scenePath(TsUtils::CharString(path ? path : ""));
    if (!textures || file.empty()) {
        why = TsUtils::CharString(textures ? "no image is named" : "the renderer has no textures");
        return false;
    }
    // The settings of the environment's own request, which finds this texture.
    TextureRef image = requestImage(*textures, file.c_str(), TextureColorSettings{1, 0, 1.0f});
    if (image.index >= 0) {
        releaseTextureRef(m_readEnvironment);
        m_readEnvironment = image;
        return true;
    }
    // A file that cannot be read is read once more, for the reader's own words.
    std::string text;
    TsUtils::imageFileReadsWhole(file.c_str(), text);
    if (text.empty()) text = "the renderer could not load it";
    why = TsUtils::CharString(text.c_str(), text.size());
    return false;
}

void TamiroCore::loadBackground(const char* named) {
    waitForDevices();
    Property* error = m_rendererOptions->bg_image_path_error;
    const TsUtils::CharString file = scenePath(TsUtils::CharString(named ? named : ""));
    const char* path = file.c_str();
    if (!*path) {
        releaseTextureRef(m_backgroundTexture);
        m_backgroundTextureIndex = -1;
        m_frameConstants.bgTextureIndex = -1;
        if (error) error->setValue(Variant(TsUtils::CharString("")));
        return;
    }
    m_backgroundNonLinear = isNonLinearImage(path);
    TextureRef requested;
    if (m_hub->textureManager)
        requested =
            requestImage(*m_hub->textureManager, path, TextureColorSettings{1, m_backgroundNonLinear, 1.0f});
    releaseTextureRef(m_backgroundTexture);
    m_backgroundTexture = requested;
    m_backgroundTextureIndex = m_backgroundTexture.index;
    m_frameConstants.bgTextureIndex = m_backgroundTextureIndex;
    if (error)
        error->setValue(Variant(
            TsUtils::CharString(m_backgroundTextureIndex == -1 ? "Error loading background image !" : "")));
}

void TamiroCore::setSafeAllocations(bool safe) {
    for (Device* d : *m_devices) d->defaultMemory.checkBudget = safe;
}

void TamiroCore::setElementNames(const TsUtils::Table<TsUtils::CharString>& names) {
    m_elementNames.clear();
    for (const TsUtils::CharString& n : names) m_elementNames.add(n);
}

int32_t TamiroCore::deviceCountClass() const { return m_hub->devices.count() < 2 ? 2 : 1; }

Property* TamiroCore::findObjectEnabledProperty(int32_t id) const {
    // Lights and scatter objects carry one; geometry shows and hides through its instance mask.
    if (const LightEx* light = m_scene ? m_scene->getLight(id) : nullptr) return light->prop(kLightEnabled);
    const MorvekScatterEx* scatter = m_scene ? m_scene->edits().getScatter(id) : nullptr;
    return scatter ? scatter->cachedEnabled : nullptr;
}

bool TamiroCore::isSavingImages() { return m_imageWriter && m_imageWriter->isBusy(); }

int TamiroCore::relayProgress(void* userData, const char* text, int current, int total) {
    auto* core = static_cast<TamiroCore*>(userData);
    if (!core) return 0;
    core->updateMemoryInfo(250);
    if (!core->m_progressCallback) return 0;
    return core->m_progressCallback(core->m_progressUserData, text, current, total);
}

void TamiroCore::setProgressCallback(ProgressCallbackFn callback, void* userData) {
    m_progressCallback = callback;
    m_progressUserData = userData;
    // The scene's loads report through the relay, which keeps the memory figures current and
    // carries the callback's request to stop back to the load.
    if (HubSceneServices* services = m_hub ? hubSceneServicesOf(*m_hub) : nullptr; services && m_scene)
        services->setLoadProgress(*m_scene, callback ? &TamiroCore::relayProgress : nullptr, this);
}

void TamiroCore::setGridSize(int32_t width, int32_t height) {
    m_gridWidth = width;
    m_gridHeight = height;
    m_viewportSized = true;
    // The final image is upscaled to what the viewport shows, not to the requested output
    // size: scaling to that and then down into the back buffer resampled the image twice.
    if (m_postProcess && (m_postProcess->displayWidth != width || m_postProcess->displayHeight != height))
        m_postProcess->setDisplaySize(width, height);
}

void TamiroCore::setDisplayPixelRatio(float ratio) {
    GizmoManager* gizmos = m_scene ? m_scene->gizmos() : nullptr;
    if (!gizmos || !(ratio > 0) || !std::isfinite(ratio) || gizmos->pixelRatio == ratio) return;
    gizmos->pixelRatio = ratio;
    gizmos->refreshScale();
    gizmos->redraw = 1;
}

void TamiroCore::loadCloudTextures(const CloudResources& resources) {
    if (!m_hub->textureManager || !m_scene) return;
    if (!m_cloudManager) m_cloudManager = new CloudManager;
    m_cloudManager->loadTextures(*m_hub->textureManager, resources);
    m_cloudManager->textureIndices(m_scene->resources().cloudTextures);
}

// ---- Outputs, environment, look-up table, accumulation and scene loading

namespace {

// The panel's line stays short; the log has the whole path and reason.
constexpr size_t kPanelReasonLength = 60;
constexpr size_t kPanelNameLength = 30;

// The file the environment or background image is read from: of a set of UV tiles, the first.
TsUtils::CharString imageFile(const char* path) {
    if (isTileSetName(path)) {
        const std::vector<TextureTileFile> tiles = findTextureTiles(path, nullptr);
        if (!tiles.empty()) return tiles.front().path;
    }
    return TsUtils::CharString(path);
}

// Why the image at path was not read: the loader's words that its request kept (loaderReason).
std::string imageFailure(const char* path, const TsUtils::CharString& loaderReason) {
    if (!TsUtils::fileExists(imageFile(path).c_str())) return "there is no such file";
    return loaderReason.empty() ? std::string("its pixels could not be held")
                                : std::string(loaderReason.c_str());
}

// "The environment image sky.hdr could not be read (why)", the name without its folder and
// the reason's first line, cut to fit the panel. The panel shows UTF-8: a name of Latin-1
// bytes is read as Latin-1, and a cut never splits a character.
std::string environmentImageError(const std::string& path, const std::string& reason) {
    const size_t slash = path.find_last_of('/');
    std::string name =
        utf8ObjectName((slash == std::string::npos ? path : path.substr(slash + 1)).c_str()).c_str();
    // A name the panel's line cannot hold loses its middle, keeping its start and extension:
    // the label wraps only between words.
    if (name.size() > kPanelNameLength) {
        size_t head = kPanelNameLength / 2, tail = name.size() - (kPanelNameLength / 2 - 3);
        while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) --head;
        while (tail < name.size() && (static_cast<unsigned char>(name[tail]) & 0xC0) == 0x80) ++tail;
        name = name.substr(0, head) + "..." + name.substr(tail);
    }
    std::string shortReason = utf8ObjectName(reason.substr(0, reason.find('\n')).c_str()).c_str();
    if (shortReason.size() > kPanelReasonLength) {
        size_t cut = kPanelReasonLength - 3;
        while (cut > 0 && (static_cast<unsigned char>(shortReason[cut]) & 0xC0) == 0x80) --cut;
        shortReason = shortReason.substr(0, cut) + "...";
    }
    return "The environment image " + name + " could not be read (" + shortReason + ")";
}

void setText(Property* property, const char* text) {
    if (property) property->setValue(Variant(TsUtils::CharString(text)));
}

void setNoTexture(TextureRef& ref, int32_t& index) {
    releaseTextureRef(ref);
    index = -1;
}

}  // namespace

// ---- Output kinds and flags

void TamiroCore::setOutputFlags(uint32_t elementFlags, bool offline_) {
    const bool rtxdi =
        m_rendererOptions && m_rendererOptions->use_rtxdi && m_rendererOptions->use_rtxdi->getBool();
    // Before the first buffers exist this is the construction's composition.
    const bool initial = m_outputResources.outputElements.count() == 0;
    m_outputFlags =
        composeOutputFlags(elementFlags, m_denoiserMode, m_postProcessing, offline_, rtxdi, initial);
}

bool TamiroCore::isOutputDisabled(int32_t kind, const uint32_t* flags) const {
    return nebx::isOutputDisabled(kind, flags ? *flags : m_outputFlags);
}

uint32_t TamiroCore::outputBytesPerPixel(int32_t kind) { return nebx::outputBytesPerPixel(kind); }

uint32_t TamiroCore::outputChannelCount(int32_t kind) { return nebx::outputChannelCount(kind); }

int32_t TamiroCore::matteCount() const {
    return m_rendererOptions && m_rendererOptions->_num_mattes
               ? clampMatteCount(m_rendererOptions->_num_mattes->getInt())
               : 0;
}

bool TamiroCore::hasOutputResources() const {
    return m_postProcess && m_outputResources.isComplete(*m_devices, m_outputFlags, matteCount());
}

// ---- Output buffers

bool TamiroCore::createOutputResources() {
    RenderOutputs::Request request;
    request.outputFlags = m_outputFlags;
    request.renderWidth = uint32_t(std::max(m_renderWidth, 0));
    request.renderHeight = uint32_t(std::max(m_renderHeight, 0));
    request.outputWidth = uint32_t(std::max(m_requestedWidth, 0));
    request.outputHeight = uint32_t(std::max(m_requestedHeight, 0));
    request.matteCount = matteCount();
    request.safeAllocations = m_devices->count() > 0 && (*m_devices)[0]->defaultMemory.checkBudget;
    // New buffers hold no processed frame yet: a grab must not composite them.
    m_postProcessedSet = -1;
    m_tracedSets[0] = m_tracedSets[1] = TracedSet{};
    m_postProcessRefusal = {};
    // The outputs before the chain's buffers of the new size: their budget then counts what is
    // free, and a size they refuse leaves the chain as it was.
    if (!m_outputResources.create(*m_devices, request)) return false;
    if (ensurePostProcess(m_requestedWidth, m_requestedHeight) || m_postProcessRefusal.required == 0)
        return true;
    m_outputResources.release();
    return false;
}

uint64_t TamiroCore::freeVideoMemory() const {
    softgpu::VideoMemoryInfo info;
    if (m_devices->count() == 0 || !(*m_devices)[0]->adapter ||
        softgpu::failed(
            (*m_devices)[0]->adapter->queryVideoMemoryInfo(0, softgpu::MemorySegmentGroup::Local, info)))
        return 0;
    return info.budget > info.currentUsage ? info.budget - info.currentUsage : 0;
}

std::string TamiroCore::budgetRefusal(const RenderSettings& settings, bool sceneWasWhole) {
    const RenderOutputs::Refusal& outputs = m_outputResources.refusal();
    RenderOutputs::Refusal r = outputs.required != 0 ? outputs : m_postProcessRefusal;
    const char* what = outputs.required != 0 ? "output buffers" : "post-processing buffers";
    // The scene's per-frame buffers come last, once the others of the size are made.
    const bool sceneBuffers = r.required == 0 && sceneWasWhole && m_scene && m_scene->brokenState() != 0;
    if (sceneBuffers) {
        r = {m_freeBeforeSceneBuffers, estimateFrameBytes(settings).scene};
        what = "scene's per-frame buffers";
    }
    if (r.required == 0) return {};
    const auto gigabytes = [](uint64_t bytes) { return double(bytes) / 1e9; };
    char text[512];
    std::snprintf(
        text, sizeof text,
        "the %s of %d x %d pixels need %.1f GB of the device's memory and %.1f GB of it is free%s: %s", what,
        settings.width, settings.height, gigabytes(r.required), gigabytes(r.available),
        sceneBuffers ? " beside the size's other buffers" : "", kSizeRefusalAdvice);
    return text;
}

// The outputs' bytes and the scene's per-frame buffers' bytes of a render with these settings.
TamiroCore::FrameBytes TamiroCore::estimateFrameBytes(const RenderSettings& settings) {
    FrameBytes bytes;
    const bool rtxdi =
        m_rendererOptions && m_rendererOptions->use_rtxdi && m_rendererOptions->use_rtxdi->getBool();
    const uint32_t flags = composeOutputFlags(settings.elementFlags, settings.denoiserMode, m_postProcessing,
                                              settings.offline, rtxdi);
    const uint32_t width = uint32_t(std::max(settings.width, 0));
    const uint32_t height = uint32_t(std::max(settings.height, 0));
    // The budget's own figure for buffers of this size, as a job's creation will ask it.
    RenderOutputs::Request request;
    request.outputFlags = flags;
    request.renderWidth = request.outputWidth = width;
    request.renderHeight = request.outputHeight = height;
    request.matteCount = settings.matteCount;
    bytes.outputs = RenderOutputs::mainDeviceBytes(*m_devices, request);
    if (m_scene) {
        PerFrameBufferOptions options;
        options.lightCache = !(settings.offline && settings.noLightCache);
        options.rtxdi = rtxdi;
        options.offline = settings.offline;
        if (m_rendererOptions && m_rendererOptions->lc_cell_size)
            options.lcCellSize = m_rendererOptions->lc_cell_size->getFloat();
        const int64_t sceneBytes =
            m_scene->estimatePerFrameBufferMemory(int32_t(width), int32_t(height), options, nullptr);
        bytes.scene = uint64_t(std::max<int64_t>(sceneBytes, 0));
    }
    return bytes;
}

MemoryEstimate TamiroCore::estimateMemory(const RenderSettings& settings) {
    MemoryEstimate estimate;
    const FrameBytes bytes = estimateFrameBytes(settings);
    estimate.totalBytes = bytes.outputs + bytes.scene;
    return estimate;
}

void TamiroCore::estimateMemoryRequirements(const MemoryRequest& request, MemoryRequirements& out) {
    out = MemoryRequirements{};
    RenderSettings settings;
    settings.width = request.width;
    settings.height = request.height;
    settings.upscale = request.upscale != 0;
    settings.offline = request.offline != 0;
    settings.noDenoise = request.noDenoiser != 0;
    settings.noLightCache = request.noLightCache != 0;
    settings.denoiserMode = request.denoiserType;
    settings.elementFlags = uint32_t(request.elementFlags);
    settings.matteCount = clampMatteCount(request.numMattes);
    const FrameBytes bytes = estimateFrameBytes(settings);
    out.bytes[0] = bytes.outputs;
    out.bytes[1] = bytes.scene;
    const MemoryEstimate estimate = estimateMemory(settings);
    out.bytes[2] = estimate.postProcessBytes[0];
    out.bytes[3] = estimate.postProcessBytes[1];
}

// ---- Render settings

bool TamiroCore::setRenderSettings(const RenderSettings& settings) {
    m_outputsNeedReconfigure = false;
    if (settings.width <= 0 || settings.height <= 0) return false;
    waitForDevices();
    // What is in use now, also where the denoiser or the elements changed since.
    RenderSettings previous = m_renderSettings;
    // The size the buffers were made for (a resize has set the requested size already).
    previous.width = m_renderWidth;
    previous.height = m_renderHeight;
    previous.offline = m_offline;
    previous.denoiserMode = m_denoiserMode;
    previous.elementFlags = m_outputFlags & kRenderElementMask;
    previous.matteCount = matteCount();
    const bool hadOutputs = hasOutputResources();
    const bool sceneWhole = !m_scene || m_scene->brokenState() == 0;
    m_sizeRefusal.clear();
    if (applyRenderSettings(settings)) return true;
    // Said before the settings before come back, which clear the figures.
    m_sizeRefusal = budgetRefusal(settings, sceneWhole);
    // A size the memory cannot take must not cost the user the render they had: the buffers
    // of the settings before are made again, and the scene, whose per-frame buffers alone
    // failed, is whole again once they are (else the next frame would free its content).
    if (hadOutputs && sceneWhole && previous.width > 0 && previous.height > 0) {
        if (m_scene) m_scene->clearFailedBuffers();
        if (!applyRenderSettings(previous)) logError("The render settings before could not be restored.");
    }
    return false;
}

bool TamiroCore::applyRenderSettings(const RenderSettings& settings) {
    m_requestedWidth = m_renderWidth = settings.width;
    m_requestedHeight = m_renderHeight = settings.height;
    m_offline = settings.offline;
    m_renderSettings = settings;
    m_renderSettings.matteCount = clampMatteCount(settings.matteCount);
    // Upscaling needs the new driver; the post-processing that would lower the render size
    // for it is not built here, so the render size stays the requested one.
    m_renderSettings.upscale = settings.upscale && m_newDriver;
    m_denoiserMode = settings.denoiserMode;

    setOutputFlags(settings.elementFlags, settings.offline);
    m_rendererOptions->_render_element_flags->setValue(
        Variant(int32_t(settings.elementFlags & kRenderElementMask)));
    m_rendererOptions->_num_mattes->setValue(Variant(m_renderSettings.matteCount));
    if (!createOutputResources()) return false;
    m_freeBeforeSceneBuffers = freeVideoMemory();
    if (m_scene) m_scene->setRenderSize(m_renderWidth, m_renderHeight, m_renderWidth < m_requestedWidth);
    // The scene's per-frame buffers and heap point at the output buffers: bind the new ones.
    setupLightCache();
    if (m_devices->count() > 1) renderFrame(0, nullptr, nullptr);
    m_frameConstants.upscalingBias = m_renderSettings.upscale ? -1.0f : 0.0f;
    return hasOutputResources() && (!m_scene || m_scene->brokenState() == 0);
}

bool TamiroCore::setRenderSize(int32_t width, int32_t height) {
    RenderSettings settings = m_renderSettings;
    settings.width = width;
    settings.height = height;
    settings.upscale = m_renderWidth != m_requestedWidth;
    settings.denoiserMode = m_denoiserMode;
    settings.elementFlags = m_outputFlags & kRenderElementMask;
    settings.matteCount = matteCount();
    return setRenderSettings(settings);
}

bool TamiroCore::resizeOutput(int32_t width, int32_t height) {
    m_requestedWidth = width;
    m_requestedHeight = height;
    return setRenderSize(width, height);
}

bool TamiroCore::setDenoiserMode(int32_t mode, const bool* upscale) {
    if (mode == m_denoiserMode) return true;
    waitForDevices();
    const bool wasUpscaled = m_renderWidth != m_requestedWidth;
    const bool upscaled = m_newDriver && mode == kDenoiserNvidiaAI && (upscale ? *upscale : wasUpscaled);
    const int32_t previous = m_denoiserMode;
    m_outputFlags &= ~denoiserOutputBits(previous, m_postProcessing);
    m_denoiserMode = mode;
    m_renderSettings.denoiserMode = mode;
    m_outputFlags |= denoiserOutputBits(mode, m_postProcessing);
    if (m_scene) m_scene->setRenderSize(m_renderWidth, m_renderHeight, m_renderWidth < m_requestedWidth);
    if (upscaled == wasUpscaled && denoiserUsesBuiltIn(previous) == denoiserUsesBuiltIn(mode)) {
        resetAccumulation(true, true);
        return true;
    }
    createOutputResources();
    setupLightCache();
    resetAccumulation(true, true);
    return true;
}

void TamiroCore::resizeViewport(int32_t width, int32_t height) {
    // Only the display side follows; the render size and the output buffers stay.
    setGridSize(width, height);
    if (m_scene && m_scene->gizmos()) {
        m_scene->gizmos()->renderWidth = width;
        m_scene->gizmos()->renderHeight = height;
    }
}

// ---- Environment

void TamiroCore::updateEnvironment() {
    // An environment image sequence that moved to another frame's file: the option follows,
    // and its change handler reloads the image and its importance map.
    if (m_scene && m_scene->lights().environment().imagePathChanged) {
        SceneEnvironment& env = m_scene->lights().environment();
        env.imagePathChanged = 0;
        m_rendererOptions->env_image_path->setValue(Variant(env.imagePath));
    }
    const int32_t mode = m_rendererOptions->env_use_texture->getInt();
    if (m_scene) {
        m_scene->lights().setEnvUseTexture(mode);
        // The sky's sun turns with the sky: its light record is made again. Outside the sky
        // mode the sun is not turned, so a turn made there counts once the sky is chosen.
        const bool sky = mode == 2;
        if (m_scene->lights().setEnvTurn(sky ? m_rendererOptions->env_tex_rotation->getFloat() : 0.0f,
                                         sky && m_rendererOptions->env_tex_flip_hor->getBool()))
            m_scene->lights().markLightsDirty();
    }
    if (m_environmentChanged) {
        m_environmentChanged = false;
        // An image set in place of the scene's sequence ends it: later time steps must not
        // take the chosen image back.
        if (m_scene) {
            SceneEnvironment& env = m_scene->lights().environment();
            if (!env.sequenceFile.empty() &&
                m_rendererOptions->env_image_path->value().string() != env.imagePath)
                env.sequenceFile = TsUtils::CharString();
        }
        const TsUtils::CharString path = scenePath(m_rendererOptions->env_image_path->value().string());
        const bool image = mode == 1 && !path.empty();
        if (!image) {
            setNoTexture(m_environmentTexture, m_frameConstants.envTextureIndex);
            setNoTexture(m_importanceMap, m_frameConstants.importanceMapIndex);
            m_frameConstants.importanceMapSize[0] = m_frameConstants.importanceMapSize[1] = 0;
            setText(m_rendererOptions->env_image_path_error, "");
        } else {
            // Linear, level 0 only: the environment is sampled unfiltered by direction.
            TextureRef requested;
            TsUtils::CharString failure;
            if (m_hub->textureManager)
                requested = requestImage(*m_hub->textureManager, path.c_str(),
                                         TextureColorSettings{1, 0, 1.0f}, &failure);
            if (requested.index != m_environmentTexture.index ||
                requested.manager != m_environmentTexture.manager) {
                releaseTextureRef(m_environmentTexture);
                m_environmentTexture = requested;
                m_importanceMapChanged = true;
            } else {
                releaseTextureRef(requested);  // the same texture: drop the second reference
            }
            // An image that loads takes back the error of one that failed before it. A refused
            // one is named with its reason in the panel, and whole on the log (a job's output).
            std::string error;
            if (m_environmentTexture.index == -1) {
                const std::string reason = imageFailure(path.c_str(), failure);
                error = environmentImageError(path.c_str(), reason);
                logWarning(
                    "Warning: The environment image %s could not be read (%s); the scene is rendered "
                    "without it",
                    path.c_str(), reason.c_str());
            }
            setText(m_rendererOptions->env_image_path_error, error.c_str());
        }
        if (m_environmentTexture.index >= 0 && m_importanceMap.index < 0) m_importanceMapChanged = true;
        if (m_importanceMapChanged) {
            setNoTexture(m_importanceMap, m_frameConstants.importanceMapIndex);
            m_frameConstants.importanceMapSize[0] = m_frameConstants.importanceMapSize[1] = 0;
        }
        m_frameConstants.envTextureIndex = m_environmentTexture.index;
        // The environment holds its own reference by now, when it took the image.
        releaseTextureRef(m_readEnvironment);
    }
    // The scene's bitmap tells how its colours are coded; an image chosen in its place is read
    // as linear.
    const SceneEnvironment* env = m_scene ? &m_scene->lights().environment() : nullptr;
    const bool scenes = env && env->imported && mode == 1 &&
                        m_rendererOptions->env_image_path->value().string() == env->imagePath;
    m_frameConstants.envTexTransfer = scenes ? env->imageTransfer : 0;
    m_frameConstants.envTexPower = scenes ? env->imagePower : 1.0f;
    // The sky mode shows the environment sun's baked sky; a new sky lights the scene anew.
    if (mode == 2) {
        bool rebaked = false;
        const int32_t sky = m_sky.updateTexture(m_scene, m_hub, rebaked);
        if (rebaked) resetAccumulation(true, true);
        m_frameConstants.envTextureIndex = sky;
    }
}

void TamiroCore::updateImportanceMap() {
    if (!m_importanceMapChanged) return;
    m_importanceMapChanged = false;
    const bool wanted = m_rendererOptions->env_use_texture->getInt() == 1 &&
                        m_environmentTexture.index >= 0 &&
                        m_rendererOptions->env_use_importance_sampling->getBool();
    // The texture's size comes from the texture manager's table; without a manager, or for
    // an unreadable texture, there is no map.
    TextureManager* textures = m_hub ? m_hub->textureManager : nullptr;
    uint32_t width = 0, height = 0;
    if (wanted && textures && m_scene && textures->waitForPixels(m_environmentTexture.index)) {
        // The map reads the texture on the GPU with the scene's pipelines: until both are
        // there, try again next frame.
        if (!textures->getGpuTexture(m_environmentTexture.index, 0).resource() || !m_scene->shaderTable()) {
            m_importanceMapChanged = true;
            return;
        }
        std::lock_guard<TextureManager::Lock> guard(textures->lock);
        const TextureData& d = textures->entry(m_environmentTexture.index).data;
        width = d.width[0];
        height = d.height[0];
    }
    const uint32_t size = wanted ? importanceMapSize(width, height) : 0;
    setNoTexture(m_importanceMap, m_frameConstants.importanceMapIndex);
    m_frameConstants.importanceMapSize[0] = m_frameConstants.importanceMapSize[1] = 0;
    if (size == 0) return;
    ImportanceMapTextureSlots slots(*textures);
    const int32_t index = m_scene->createImportanceMap(slots, m_environmentTexture.index, size, size, 0);
    if (index < 0) return;
    m_importanceMap = TextureRef{textures, index, 1};
    m_frameConstants.importanceMapIndex = index;
    m_frameConstants.importanceMapSize[0] = m_frameConstants.importanceMapSize[1] = int32_t(size);
}

TsUtils::CharString TamiroCore::scenePath(const TsUtils::CharString& named) const {
    // Scenes and their changes files name these files as they name their other files:
    // relative to the scene, or by a path of the machine they were made on.
    const std::shared_ptr<PathResolver>* resolver = m_scene ? &m_scene->assets().resolver() : nullptr;
    if (named.empty() || !resolver || !*resolver) return named;
    return (*resolver)->resolvePath(named.c_str());
}

// ---- Colour look-up table

void TamiroCore::loadLut() {
    if (!m_scene) return;
    const TsUtils::CharString& named = m_postProcessOptions->lut_path->value().string();
    const int32_t colorSpace = m_postProcessOptions->lut_colorspace->getInt();
    // The file found is what counts as the same table, unless it was saved again since (a
    // grading tool exporting over it, a broken file mended): then it is read anew.
    const TsUtils::CharString path = scenePath(named);
    // To the nanosecond: a grade exported again within the second often keeps its size.
    TsUtils::FileStatInfo status;
    const bool found = !path.empty() && TsUtils::fileStat(&status, path.c_str()) == 0;
    const int64_t modified = found ? status.modificationNanoseconds : -1;
    const int64_t bytes = found ? status.size : -1;
    if (path == m_cachedLutPath && colorSpace == m_cachedLutColorSpace && modified == m_cachedLutModified &&
        bytes == m_cachedLutBytes)
        return;
    waitForDevices();
    m_cachedLutPath = path;
    m_cachedLutColorSpace = colorSpace;
    m_cachedLutModified = modified;
    m_cachedLutBytes = bytes;

    ColorLUT lut;
    const bool loaded = !path.empty() && lut.load(path.c_str(), colorSpace);
    // The option's error text shows in the window; a job says it on its output. Both name the
    // file and why it was not read.
    const std::string error = path.empty() || loaded
                                  ? std::string()
                                  : std::string("The colour look-up table ") + named.c_str() +
                                        " could not be read (" + lut.failure() + ")";
    setText(m_postProcessOptions->lut_path_error, error.c_str());
    if (!error.empty()) logWarning("Warning: %s; the image is shown without it", error.c_str());
    m_scene->clearLutBuffers();
    ExposureBlock& e = m_exposure;
    e.lutSize = 0;
    e.lutKind = kLutNone;
    e.reserved76 = 0;
    std::fill(e.lutDomainMin, e.lutDomainMin + 4, 0.0f);
    std::fill(e.lutDomainMax, e.lutDomainMax + 4, 0.0f);
    if (loaded) {
        e.lutSize = lut.size;
        e.lutKind = lut.threeDimensional ? kLutThreeD : kLutOneD;
        for (int c = 0; c < 4; ++c) {
            e.lutDomainMin[c] = c < 3 ? lut.domainMin[c] : 1.0f;
            e.lutDomainMax[c] = c < 3 ? lut.domainMax[c] : 1.0f;
        }
        TsUtils::Table<LutEntry>& entries = m_scene->resources().lutEntries;
        static_assert(sizeof(LutEntry) == sizeof(LutColor));
        if (entries.setCount(lut.entries.count(), true)) {
            std::memcpy(entries.items(), lut.entries.items(), sizeof(LutColor) * size_t(lut.entries.count()));
            for (int32_t i = 0; i < m_scene->devices().count() && i < m_scene->deviceData().count(); ++i) {
                GpuBuffer buffer;
                m_scene->devices()[i]->uploadBuffer(buffer, entries.items(), uint32_t(entries.count()),
                                                    sizeof(LutEntry), "LUT data");
                SceneDeviceData& data = m_scene->deviceData()[i];
                data.lutData = buffer.buffer;
                data.lutElementCount = buffer.elementCount;
                data.lutElementStride = sizeof(LutEntry);
            }
        }
    }
    // The table's binding follows when the heaps exist; the first heap fill takes it anyway.
    bool heaps = m_scene->deviceData().count() > 0;
    for (const SceneDeviceData& data : m_scene->deviceData()) heaps = heaps && data.descriptorHeap;
    if (heaps) m_scene->writeFixedDescriptors();
    updateMemoryInfo(0);
}

// ---- Accumulation

void TamiroCore::resetAccumulation(bool refreshGizmos, bool resetLightCache, bool historyStale) {
    m_sampleCount = 0;
    m_imageConverged = false;
    m_firstSampleShown = false;
    m_framesWithDenoiser = 0;
    m_accumulationTimer.restart(1);
    const bool animated = m_rendererOptions && m_rendererOptions->animated_noise_pattern &&
                          m_rendererOptions->animated_noise_pattern->getBool();
    m_frameRandom = animated && m_scene ? animatedNoiseValue(m_scene->frameCounter()) : 0.0f;
    if (refreshGizmos && m_scene && m_scene->gizmos()) m_scene->gizmos()->changed = 1;
    if (resetLightCache) m_accumulationResetRequested = true;
    if (historyStale) m_lightRestartPending = true;
}

std::vector<TsUtils::CharString> TamiroCore::textureFiles() const {
    if (!m_hub || !m_hub->textureManager) return {};
    return m_hub->textureManager->textureFiles();
}

int64_t TamiroCore::refusedTextureCount() const {
    return m_hub && m_hub->textureManager ? m_hub->textureManager->refusedTextureCount() : 0;
}

std::vector<TsUtils::CharString> TamiroCore::takeMissingTextures() {
    if (!m_hub || !m_hub->textureManager) return {};
    return m_hub->textureManager->takeMissingTextures();
}

// ---- Scene loading

bool TamiroCore::loadScene(const char* path, int32_t mode, const SceneLoadOptions& options,
                           SceneLoadResult* result) {
    if (mode == 0 || !m_scene) return false;
    const bool liveLink = options.liveLinkMode == 2 || options.liveLinkMode == 3;
    if (!liveLink && path && !TsUtils::fileExists(path)) return false;
    waitForDevices();
    TsUtils::HighResTimer timer;
    SceneLoadResult local;
    TsUtils::ErrorCode err;
    // The scene's environment fog and colour mapping go to the core's options.
    SceneLoadOptions load = options;
    load.fogOptions = m_rendererOptions;
    load.toneMapOptions = m_postProcessOptions;
    m_scene->loadScene(err, path, mode, m_rendererOptions->load_compact_blases->getBool(), load,
                       result ? *result : local);
    // The options' lengths in metres follow the units of the new scene, a file's or the
    // live-link host's; the frame's records are made again in them.
    if (mode == kLoadNewScene && (path || liveLink))
        if (const CameraState* camera = m_scene->activeCameraState())
            if (camera->sceneScale > 0 && camera->sceneScale != m_rendererOptions->metersScale) {
                m_rendererOptions->metersScale = camera->sceneScale;
                m_optionsChanged = true;
            }
    // A load stopped on request is no error; the one who asked tells of it.
    if (err) {
        if (!m_scene->loadShares().stopAsked()) logError("Error loading scene: %s", err.toString().c_str());
        return false;
    }
    // A table or image named relative to the scene is looked for beside the new one.
    if (mode == kLoadNewScene) {
        loadLut();
        loadBackground(m_rendererOptions->bg_image_path->value().string().c_str());
        m_environmentChanged = true;
    }
    // The environment the scene's domes and settings decided becomes the renderer's. A merge
    // that does not take the file's environment keeps the one the user has: the scene's record
    // still holds what the first file decided, not the image or sky chosen since.
    if (mode & kLoadEnvironment)
        applyEnvironmentOptions(m_scene->lights().environment(), m_scene->lights().envHasSun() != 0,
                                *m_rendererOptions);
    float depth = 0;
    for (int axis = 0; axis < 3; ++axis)
        depth = std::max(depth, m_scene->bounds()[axis + 3] - m_scene->bounds()[axis]);
    m_rendererOptions->max_scene_depth->setValue(Variant(depth));
    if (options.deferFinalize) return true;
    const bool finished = finishLoading(0, true);
    if (finished && m_progressCallback) m_progressCallback(m_progressUserData, "Scene ready.", 1, 1);
    m_sceneLoadSeconds = double(timer.elapsed(1)) / 1000.0;
    return finished;
}

bool TamiroCore::finishLoading(int32_t mode, bool reportProgress) {
    (void)reportProgress;
    TsUtils::ErrorCode err;
    m_scene->finalizeBatchLoading(err, mode != 0);
    if (err) {
        if (!m_scene->loadShares().stopAsked()) logError("Error loading scene: %s", err.toString().c_str());
        return false;
    }
    // Builds the scene's per-frame buffers and descriptor heap for the loaded content.
    setupLightCache();
    updateMemoryInfo(0);
    // A sky shown from the load on tells what its tables lack now, not at its first frame:
    // a Hosek or PRG sky drawn as the Preetham sky is the load's own warning.
    if (m_rendererOptions && m_rendererOptions->env_use_texture &&
        m_rendererOptions->env_use_texture->getInt() == 2)
        CoreSky::noteTablesShown(m_scene);
    return true;
}

void TamiroCore::setPointerHeldQuery(bool (*held)()) {
    hubSceneServicesOf(*m_hub)->setPointerHeldQuery(held);
}

}  // namespace nebx
