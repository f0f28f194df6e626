#include "src/renderer/tamiro_core.h"

#include <strings.h>

#include <cstring>

#include "platform/nvidia/nvapi.h"
#include "platform/softgpu/adapter.h"
#include "platform/softgpu/device.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/log/log.h"
#include "src/gpu/async_task_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/lights/cloud_manager.h"
#include "src/lights/texture_manager.h"
#include "src/passes/post_process.h"
#include "src/passes/render_pass_helper.h"
#include "src/renderer/overlay_core.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/hub_material_manager.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/load_balancer.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

constexpr uint32_t kNvidiaVendorId = 0x10DE;
constexpr uint32_t kNewDriverVersion = 53000;  // 530.00
constexpr uint32_t kMaterialOverrideCategory = 4;

bool nameIs(const Property& property, const char* name) {
    return std::strcmp(property.description().name.c_str(), name) == 0;
}

// "exr" and "hdr" files hold linear values.
int32_t isNonLinearImage(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return 1;
    return strcasecmp(dot + 1, "exr") == 0 || strcasecmp(dot + 1, "hdr") == 0 ? 0 : 1;
}

}  // namespace

TextureRef requestImage(TextureManager& textures, const char* path, const TextureColorSettings& settings) {
    TextureRef ref = textures.requestTexture(path, nullptr, settings, nullptr);
    // The image is shown at once or its error is: a file that cannot be read names no texture.
    if (!textures.waitForPixels(ref.index)) releaseTextureRef(ref);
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
    logInfo("new Scene time : %.2f seconds", static_cast<double>(float(sceneTimer.elapsed(1)) / 1000.0f));
    m_scene->setRenderSize(m_renderWidth, m_renderHeight, m_renderWidth < m_requestedWidth);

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
    if (m_scene) hubSceneServicesOf(*m_hub)->releaseScene(*m_scene);
    delete m_cloudManager;
    m_cloudManager = nullptr;
    delete m_scene;
    m_scene = nullptr;
    delete m_rendererOptions;
    m_rendererOptions = nullptr;
    delete m_postProcessOptions;
    m_postProcessOptions = nullptr;
    releaseTextureRef(m_environmentTexture);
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
    return RendererOptions::fromProperty(property) && (property.description().categories & 4u);
}

void TamiroCore::onPropertyChanged(Property& property) {
    if (m_rendererOptions && property.owner() == &m_rendererOptions->ownerPart) {
        if (!nameIs(property, "env_image_path_error") && !nameIs(property, "bg_image_path_error"))
            m_optionsChanged = true;
        if (nameIs(property, "bg_image_path")) {
            loadBackground(property.value().string().c_str());
        } else if (nameIs(property, "env_use_texture") || nameIs(property, "env_image_path")) {
            m_environmentChanged = true;
            // The environment sun shows its sky properties only while the sky is the environment.
            if (m_scene && nameIs(property, "env_use_texture")) {
                m_scene->lights().setEnvUseTexture(property.getInt());
                if (LightEx* sun = m_scene->lights().envSun()) sun->updateSkyVisibility();
            }
        } else if (nameIs(property, "env_tex_flip_hor") || nameIs(property, "env_use_importance_sampling")) {
            m_importanceMapChanged = true;
        } else if (nameIs(property, "lc_cell_size")) {
            m_lightCacheCellSizeChanged = true;
        } else if (nameIs(property, "use_rtxdi")) {
            m_outputsNeedReconfigure = true;
        }
        if (m_scene && (property.description().categories & kMaterialOverrideCategory))
            resetAccumulation(true, true);
        return;
    }
    if (m_postProcessOptions && property.owner() == &m_postProcessOptions->ownerPart) {
        m_postOptionsChanged = true;
        m_postProcessOptions->apply(m_postProcessParams, m_exposure);
        if (nameIs(property, "lut_path") || nameIs(property, "lut_colorspace")) loadLut();
    }
}

void TamiroCore::loadBackground(const char* path) {
    waitForDevices();
    Property* error = m_rendererOptions->bg_image_path_error;
    if (!path || !*path) {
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
    // Only lights carry one; geometry shows and hides through its instance mask.
    const LightEx* light = m_scene ? m_scene->getLight(id) : nullptr;
    return light ? light->prop(kLightEnabled) : nullptr;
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

void TamiroCore::loadCloudTextures(const CloudResources& resources) {
    if (!m_hub->textureManager || !m_scene) return;
    if (!m_cloudManager) m_cloudManager = new CloudManager;
    m_cloudManager->loadTextures(*m_hub->textureManager, resources);
    m_cloudManager->textureIndices(m_scene->resources().cloudTextures);
}

}  // namespace nebx
