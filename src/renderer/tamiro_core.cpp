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
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/hub_texture_manager.h"
#include "src/renderer/load_balancer.h"
#include "src/renderer/post_process.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

constexpr uint32_t kVendorNvidia = 0x10DE;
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

TamiroCore::TamiroCore(int32_t width, int32_t height, HubResources* hub_, bool postProcessing_)
    : hub(hub_),
      postProcessing(postProcessing_),
      outputCopy(hub_->devices, outputResources, hub_->threadManager) {
    devices = &hub->devices;

    rendererOptions = new RendererOptions(*hub->descriptions);
    rendererOptions->metersScale = 0.01f;
    rendererOptions->ownerPart.addObserver(this);
    rendererOptions->list->resetToDefaults();

    postProcessOptions = new PostProcessOptions(*hub->descriptions);
    postProcessOptions->ownerPart.addObserver(this);
    postProcessOptions->list->resetToDefaults();

    totalTimer = TsUtils::HighResTimer();
    loadBalancer = new LoadBalancer(hub->devices.count());
    int executors = TsUtils::getNumThreads() - 2;
    imageWriter = new AsyncTaskManager(hub->threadManager, executors < 1 ? 1 : executors);

    renderWidth = requestedWidth = width;
    renderHeight = requestedHeight = height;

    Device& first = *(*devices)[0];
    if (first.adapter && first.adapter->desc().vendorId == kVendorNvidia) {
        uint32_t version = 0;
        char branch[kxnv::kNvShortStringMax] = {};
        if (kxnv::nvGetDriverAndBranchVersion(&version, branch) == kxnv::kNvOk)
            newDriver = version > kNewDriverVersion;
    }

    TsUtils::HighResTimer sceneTimer;
    scene = new Scene(*hub->sceneHub, *hubSceneServicesOf(*hub));
    logInfo("new Scene time : %.2f seconds", static_cast<double>(float(sceneTimer.elapsed(1)) / 1000.0f));
    scene->setRenderSize(renderWidth, renderHeight, renderWidth < requestedWidth);

    resetFrameParameters(true);
    videoMemoryUsage = videoMemoryBudget = 0;

    setOutputFlags(0, false);
    TsUtils::HighResTimer outputTimer;
    createOutputResources();
    logInfo("Creating output resources took %d ms.", static_cast<int>(outputTimer.elapsed(1)));

    outputCopy.createExposureFences();

    SceneLoadOptions options;
    loadScene(nullptr, -1, options, nullptr);
    logInfo("Tamiro core initialized in %.2f seconds",
            static_cast<double>(float(totalTimer.elapsed(1)) / 1000.0f));
}

TamiroCore::~TamiroCore() {
    // A running copy uses the outputs and every copy wrapper.
    outputCopy.finish();
    if (rendererOptions) rendererOptions->ownerPart.removeObserver(this);
    if (postProcessOptions) postProcessOptions->ownerPart.removeObserver(this);
    for (Device* d : *devices) d->directWrapper->waitForFence(d->directWrapper->execute());
    waitForDevices();
    if (scene) hubSceneServicesOf(*hub)->releaseScene(*scene);
    delete scene;
    scene = nullptr;
    delete rendererOptions;
    rendererOptions = nullptr;
    delete postProcessOptions;
    postProcessOptions = nullptr;
    releaseTextureRef(environmentTexture);
    releaseTextureRef(importanceMap);
    delete imageWriter;
    imageWriter = nullptr;
    delete postProcess;
    postProcess = nullptr;
    releaseTextureRef(backgroundTexture);
    cachedLutPath = TsUtils::CharString();
    outputResources.release();
    delete loadBalancer;
    loadBalancer = nullptr;
    // The copy fences hold the devices, which go with the hub.
    outputCopy.release();
}

void TamiroCore::onPropertyChanged(Property& property) {
    if (rendererOptions && property.owner() == &rendererOptions->ownerPart) {
        if (!nameIs(property, "env_image_path_error") && !nameIs(property, "bg_image_path_error"))
            optionsChanged = true;
        if (nameIs(property, "bg_image_path")) {
            loadBackground(property.value().string().c_str());
        } else if (nameIs(property, "env_use_texture") || nameIs(property, "env_image_path")) {
            environmentChanged = true;
        } else if (nameIs(property, "env_tex_flip_hor") || nameIs(property, "env_use_importance_sampling")) {
            importanceMapChanged = true;
        } else if (nameIs(property, "lc_cell_size")) {
            lightCacheCellSizeChanged = true;
        } else if (nameIs(property, "use_rtxdi")) {
            outputsNeedReconfigure = true;
        }
        if (scene && (property.description().categories & kMaterialOverrideCategory))
            resetAccumulation(true, true);
        return;
    }
    if (postProcessOptions && property.owner() == &postProcessOptions->ownerPart) {
        postOptionsChanged = true;
        postProcessOptions->apply(postProcessParams, exposure);
        if (nameIs(property, "lut_path") || nameIs(property, "lut_colorspace")) loadLut();
    }
}

void TamiroCore::loadBackground(const char* path) {
    waitForDevices();
    Property* error = rendererOptions->bg_image_path_error;
    if (!path || !*path) {
        releaseTextureRef(backgroundTexture);
        backgroundTextureIndex = -1;
        if (error) error->setValue(Variant(TsUtils::CharString("")));
        return;
    }
    backgroundNonLinear = isNonLinearImage(path);
    TextureRef requested;
    if (hub->textureManager) requested = hub->textureManager->requestTexture(path, backgroundNonLinear, 1.0f);
    releaseTextureRef(backgroundTexture);
    backgroundTexture = requested;
    if (backgroundTexture.index == -1) {
        backgroundTextureIndex = -1;
        if (error) error->setValue(Variant(TsUtils::CharString("Error loading background image !")));
    } else {
        backgroundTextureIndex = backgroundTexture.index;
        if (error) error->setValue(Variant(TsUtils::CharString("")));
    }
}

void TamiroCore::setSafeAllocations(bool safe) {
    for (Device* d : *devices) d->defaultMemory.checkBudget = safe;
}

void TamiroCore::setElementNames(const TsUtils::Table<TsUtils::CharString>& names) {
    elementNames.clear();
    for (const TsUtils::CharString& n : names) elementNames.add(n);
}

int32_t TamiroCore::deviceCountClass() const { return hub->devices.count() < 2 ? 2 : 1; }

bool TamiroCore::isSavingImages() { return imageWriter && imageWriter->isBusy(); }

int TamiroCore::relayProgress(void* userData, const char* text, int current, int total) {
    auto* core = static_cast<TamiroCore*>(userData);
    if (!core) return 0;
    core->updateMemoryInfo(250);
    if (!core->progressCallback) return 0;
    return core->progressCallback(core->progressUserData, text, current, total);
}

}  // namespace nebx
