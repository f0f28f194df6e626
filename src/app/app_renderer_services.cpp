#include "src/app/app_renderer_services.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include "Data/records/camera.h"
#include "platform/softgpu/swap_chain.h"
#include "sdkutils/log/log.h"
#include "src/app/app_util.h"
#include "src/app/gpu_devices.h"
#include "src/app/native_paths.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/import/import_state.h"
#include "src/lights/cloud_manager.h"
#include "src/outputs/image_saving.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/overlay_core.h"
#include "src/renderer/overlay_debug_controls.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/animated_meshes.h"
#include "src/scene/scene.h"
#include "src/scene/scene_objects.h"
#include "src/scene/selection.h"
#include "src/viewport/app_renderer.h"
#include "src/viewport/presentation_services.h"
#include "src/viewport/tamiro_gui.h"
// Last: Qt's keyword macros clash with names in the renderer's headers.
#include <QGuiApplication>
#include <QSize>
#include <QVariant>

#include "src/app/tamiro_app.h"

// The resources compiled into the program (":/res/fontTexture.png"); Q_INIT_RESOURCE names a
// function at global scope, and calling it keeps the resource's object in the link.
static void registerProgramResources() { Q_INIT_RESOURCE(kestrix_resources); }

namespace kestrix {

namespace {

// The option of that name takes the value converted to its own type.
bool setOption(nebx::PropertyList* list, const QByteArray& name, const QVariant& value) {
    nebx::Property* option = list ? list->findProperty(name.constData()) : nullptr;
    if (!option) return false;
    nebx::Variant converted;
    toPropertyVariant(converted, value, static_cast<int>(option->description().type));
    if (converted.type() == nebx::VariantType::Empty) return false;
    option->setValue(converted);
    return true;
}

// The option's value as the app reads it: numbers and text; other kinds read as invalid.
QVariant optionValue(nebx::PropertyList* list, const QByteArray& name) {
    const nebx::Property* option = list ? list->findProperty(name.constData()) : nullptr;
    if (!option) return QVariant();
    const nebx::Variant& v = option->value();
    switch (v.type()) {
        case nebx::VariantType::Bool:
            return QVariant(v.asBool());
        case nebx::VariantType::Int:
            return QVariant(v.asInt());
        case nebx::VariantType::Float:
            return QVariant(double(v.asFloat()));
        case nebx::VariantType::Double:
            return QVariant(v.asDouble());
        case nebx::VariantType::String:
            return QVariant(QString::fromUtf8(v.string().c_str()));
        default:
            return QVariant();
    }
}

static_assert(nebx::AppRenderer::kCoreComposedNothing == nebx::kStructuresOutOfMemory);

// The core's frame into the presentation's targets, which are let go before it is presented.
int renderCoreInto(nebx::TamiroCore& core, int sampleLimit, const nebx::FrameTargets& targets) {
    return int(core.renderFrame(sampleLimit, targets.backBuffer, targets.encoderTarget));
}

class AppRendererPresentation : public PresentationRenderer {
public:
    // A window of 0 (no viewport shows the images: tests, head-less runs) gets a target of
    // our own that drops every presented image.
    AppRendererPresentation(softgpu::WindowHandle window, int width, int height,
                            const TsUtils::Table<int32_t>& requested) {
        registerProgramResources();
        if (window) {
            m_window = window;
        } else {
            m_target = softgpu::registerPresentTarget([](const softgpu::PresentedImage&) {});
            m_window = m_target;
        }
        m_renderer = new nebx::AppRenderer(m_window, width, height, requested, m_services);
        for (const nebx::DeviceInfo& info : m_renderer->deviceInfos)
            m_devices.push_back(toAppDeviceInfo(info));
        m_error = toQString(m_renderer->errorMessage);
    }
    ~AppRendererPresentation() override { release(); }

    QString errorMessage() const override { return m_error; }
    const std::vector<DeviceInfo>& deviceInfos() const override { return m_devices; }
    bool hdrOutput() const override { return m_renderer && m_renderer->hdrOutput; }
    QString nvidiaDriverVersion() override {
        return m_renderer ? toQString(m_renderer->getNvidiaDriverVersion()) : QString();
    }
    QString amdDriverVersion() override {
        return m_renderer ? toQString(m_renderer->getAmdDriverVersion()) : QString();
    }
    // The overlay on the renderer's first device, drawn by the presentation over its frames.
    void createOverlay(int width, int height) override {
        if (!m_renderer || m_renderer->devices.count() == 0) {
            logDev("No viewport overlay without a device (%d x %d).", width, height);
            return;
        }
        m_overlay = std::make_unique<nebx::TamiroGUI>(*m_renderer);
        m_overlay->setDisplaySize(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
    }
    void destroyOverlay() override {
        if (m_renderer) m_renderer->forgetOverlay(m_overlay.get());
        m_overlay.reset();
    }
    void resizeViewport(int width, int height) override {
        if (!m_renderer || width <= 0 || height <= 0) return;
        if (width == m_renderer->width && height == m_renderer->height) return;
        m_renderer->width = width;
        m_renderer->height = height;
        m_renderer->updateSwapChain();
    }
    void setSwapChainSize(int width, int height) override {
        if (!m_renderer) return;
        m_renderer->width = width;
        m_renderer->height = height;
    }
    void updateSwapChain() override {
        if (m_renderer) m_renderer->updateSwapChain();
    }
    bool videoCaptureRunning() const override { return m_renderer && m_renderer->videoCaptureRunning(); }
    bool hasOverlay() const override { return m_overlay != nullptr; }
    void setOverlayDisplaySize(int width, int height) override {
        if (m_overlay) m_overlay->setDisplaySize(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
    }
    void setOverlayPixelRatio(float ratio) override {
        if (m_overlay) m_overlay->setPixelRatio(ratio);
    }
    QSize overlayDisplaySize() const override {
        if (!m_overlay) return QSize();
        float w = 0, h = 0;
        m_overlay->displaySize(w, h);
        return QSize(int(w), int(h));
    }
    void release() override {
        destroyOverlay();
        delete m_renderer;
        m_renderer = nullptr;
        if (m_target) softgpu::unregisterPresentTarget(m_target);
        m_target = nullptr;
    }

    // ---- The overlay's input and frames
    bool overlayTakesKey(int key, const QString&, int modifiers, bool press) override {
        if (!overlayTakesInput()) return false;
        nebx::OverlayKeyEvent e;
        e.key = key;
        e.type = press ? 6 : 7;
        e.modifiers = modifiers;
        return m_overlay->onKeyEvent(e);
    }
    bool overlayTakesMouse(int code, int x, int y) override {
        if (!overlayTakesInput()) return false;
        nebx::OverlayMouseEvent e;
        e.x = x, e.y = y;
        // A button's event carries the position too: the overlay sees where it happened.
        const bool taken = m_overlay->onMouseEvent(e);
        if (code == 0) return taken;
        e.type = code;
        return m_overlay->onMouseEvent(e);
    }
    bool overlayTakesWheel(int x, int y, float stepsX, float stepsY) override {
        if (!overlayTakesInput()) return false;
        nebx::OverlayMouseEvent e;
        e.x = x, e.y = y;
        m_overlay->onMouseEvent(e);
        e.type = 7;
        e.wheelX = stepsX, e.wheelY = stepsY;
        return m_overlay->onMouseEvent(e);
    }
    void setOverlayInputEnabled(bool enabled) override {
        m_overlayInput = enabled;
        if (m_overlay) m_overlay->interactive = enabled && m_overlayShown;
    }
    bool overlayInputEnabled() const override { return m_overlayInput; }
    void setOverlayShown(bool shown) override {
        m_overlayShown = shown;
        if (m_overlay) m_overlay->interactive = m_overlayInput && shown;
    }
    bool overlayShown() const override { return m_overlayShown && m_overlay; }
    void presentLastImage() override {
        if (!m_renderer) return;
        // Without an overlay now or in the last image shown, the window already shows what a
        // present would (and without a viewport nothing shows at all): nothing to do.
        nebx::TamiroGUI* overlay = beginOverlayFrame();
        if (!overlay && !(m_overlayPresented && showsImages())) return;
        m_renderer->presentLastImage(overlay);
        m_overlayPresented = overlay != nullptr;
    }
    // The image last presented carries the overlay.
    void setOverlayPresented(bool presented) { m_overlayPresented = presented; }
    // The overlay of this frame, its window built, or null when it is not shown.
    nebx::TamiroGUI* beginOverlayFrame() {
        if (!m_overlay || !m_overlayShown) return nullptr;
        m_overlay->hidden = false;
        if (!m_overlay->newFrame()) return m_overlay.get();
        if (m_overlayCore)
            nebx::drawOverlayDebugWindow(*m_overlayCore, m_debugControls, m_overlay->pixelRatio());
        return m_overlay.get();
    }
    // Writes the debug channels of `core` into the working folder when the overlay asked
    // for them (the request is then taken), and shows under its button what was written.
    void dumpDebugChannelsIfAsked(nebx::TamiroCore& core) {
        if (&core != m_overlayCore || !m_debugControls.dumpRequested) return;
        m_debugControls.dumpRequested = false;
        const int32_t written = core.dumpDebugChannels({});
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        nebx::noteDumpResult(m_debugControls, written,
                             error ? std::string("the working folder") : folder.string());
    }
    // The core whose options the overlay's controls edit (null: none).
    void setOverlayCore(nebx::TamiroCore* core) { m_overlayCore = core; }
    nebx::TamiroCore* overlayCore() const { return m_overlayCore; }

    nebx::AppRenderer* renderer() const { return m_renderer; }
    // False when no window was given and presented images are dropped.
    bool showsImages() const { return m_target == nullptr; }

    bool startVideoRecording(const QString& file, int width, int height, int preset, int frameRateMilli,
                             bool audio, QString& error) override {
        if (!m_renderer) {
            error = "no renderer";
            return false;
        }
        const QByteArray path = pathToBytes(file);
        const bool started =
            m_renderer->startEncoding(path.constData(), width, height, preset, frameRateMilli, 0, audio);
        error = toQString(m_renderer->lastEncodingError);
        return started;
    }
    bool recordVideoFrame(const uint8_t* bgra, int width, int height, int repeat, QString& error) override {
        if (m_renderer && m_renderer->encodeImage(bgra, width, height, width * 4, repeat)) return true;
        error = m_renderer ? toQString(m_renderer->lastEncodingError) : QString("no renderer");
        if (error.isEmpty()) error = "no video recording runs";
        return false;
    }
    bool endVideoRecording(QString& error) override {
        if (!m_renderer || m_renderer->endEncoding()) return true;
        error = toQString(m_renderer->lastEncodingError);
        return false;
    }
    bool videoRecording() const override { return m_renderer && m_renderer->recording(); }
    QSize viewportRecordingSize() const override {
        int32_t w = 0, h = 0;
        if (m_renderer) m_renderer->viewportRecordingSize(w, h);
        return QSize(w, h);
    }
    void holdVideoSound(bool held) override {
        if (m_renderer) m_renderer->holdRecordedSound(held);
    }
    QString lastVideoError() const override {
        return m_renderer ? toQString(m_renderer->lastEncodingError) : QString();
    }
    bool switchHdrOutput(bool on) override { return m_renderer && m_renderer->switchHdrOutput(on); }
    void rebuildOverlayPipeline() override {
        if (!m_overlay || !m_renderer || m_renderer->devices.count() == 0) return;
        nebx::TamiroGUI::createPSO(m_renderer->devices[0], m_overlay->rootSignature.get(),
                                   m_overlay->pipelineState, softgpu::Format(m_renderer->backBufferFormat));
    }

private:
    softgpu::WindowHandle m_window = nullptr;
    softgpu::WindowHandle m_target = nullptr;  // our own, when no window was given
    // The overlay's drawing and the recording as the presentation renderer does them itself.
    nebx::PresentationServices m_services;
    nebx::AppRenderer* m_renderer = nullptr;
    std::unique_ptr<nebx::TamiroGUI> m_overlay;
    bool overlayTakesInput() const { return m_overlay && m_overlayShown && m_overlay->interactive; }
    bool m_overlayShown = false;
    bool m_overlayInput = false;
    bool m_overlayPresented = false;
    nebx::TamiroCore* m_overlayCore = nullptr;
    nebx::OverlayDebugControls m_debugControls;
    std::vector<DeviceInfo> m_devices;
    QString m_error;
};

class TamiroCoreAdapter : public RendererCore {
public:
    // A presentation whose images no viewport shows is given as null: frames then skip the
    // back buffer, whose upscale to the window's size would cost more than the render.
    TamiroCoreAdapter(nebx::TamiroCore* core, QStringList deviceNames, AppRendererPresentation* presentation)
        : m_core(core),
          m_deviceNames(std::move(deviceNames)),
          m_owner(presentation),
          m_presentation(presentation ? presentation->renderer() : nullptr) {
        if (m_owner) m_owner->setOverlayCore(m_core);
        // An interactive core's scatter updates wait while the user drags.
        if (m_owner)
            m_core->setPointerHeldQuery([] { return QGuiApplication::mouseButtons() != Qt::NoButton; });
    }
    ~TamiroCoreAdapter() override {
        if (m_owner && m_owner->overlayCore() == m_core) m_owner->setOverlayCore(nullptr);
        delete m_core;
    }
    nebx::TamiroCore* tamiroCore() override { return m_core; }
    bool waitForPreviousFrame(int milliseconds) override {
        return m_core->waitForPreviousFrame(uint32_t(std::max(milliseconds, 0)));
    }
    void finishDeviceWork() override {
        m_core->waitForDevices();
        // Every queue, not only the wrappers' last fences: other wrappers and the presentation
        // submit to the devices' direct queues too.
        for (nebx::Device* d : m_core->devices())
            for (nebx::CommandWrapper* w : {d ? d->directWrapper : nullptr, d ? d->copyWrapper : nullptr})
                if (w && w->queue) w->queue->waitIdle();
    }
    bool cameraClipping() override {
        const nebx::Scene* scene = m_core->scene();
        const nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
        return camera && camera->clipping != 0;
    }

    void setViewportSize(int width, int height) override { m_core->setGridSize(width, height); }
    void setDisplayPixelRatio(float ratio) override { m_core->setDisplayPixelRatio(ratio); }
    nebx::Scene* scene() override { return m_core->scene(); }
    bool setHdrOutput(bool on) override { return m_core->setHdrOutput(on); }
    bool isPostOption(const nebx::Property& property, const char* name) override {
        return isOptionOf(m_core->postProcessOptions(), property, name);
    }
    bool isRendererOption(const nebx::Property& property, const char* name) override {
        return isOptionOf(m_core->rendererOptions(), property, name);
    }
    template <typename Options>
    static bool isOptionOf(const Options* options, const nebx::Property& property, const char* name) {
        return options && property.owner() == &options->ownerPart &&
               std::strcmp(property.description().name.c_str(), name) == 0;
    }
    bool sceneAbsentOrReady() override {
        const nebx::Scene* scene = m_core->scene();
        return !scene || (scene->deviceData().count() > 0 && scene->deviceData()[0].descriptorHeap);
    }
    void setProgressCallback(ProgressCallback callback, void* userData) override {
        m_callback = callback;
        m_userData = userData;
        m_core->setProgressCallback(callback ? &TamiroCoreAdapter::relay : nullptr,
                                    callback ? this : nullptr);
    }
    void setHdrCapable(bool capable) override {
        nebx::Property* hdr = m_core->postProcessOptions() ? m_core->postProcessOptions()->hdr_on : nullptr;
        if (hdr) hdr->setFlags(capable ? hdr->flags() | 1u : hdr->flags() & ~1u);
    }
    void setCloudTextures(const QByteArray* buffers, int count) override {
        // In the order cloud shape, curl, weather, cirrus, transmittance, scattering, irradiance;
        // a buffer not given is empty, which the cloud manager reports. Without any (the
        // resource file is missing, which start-up reports) the clouds stay without textures.
        bool any = false;
        for (int i = 0; i < count && buffers; ++i) any = any || !buffers[i].isEmpty();
        if (!any) return;
        nebx::CloudResources r;
        nebx::CloudResource* fields[] = {&r.texHighResNoise,  &r.texCurl,       &r.texWeather,   &r.texCirrus,
                                         &r.texTransmittance, &r.texScattering, &r.texIrradiance};
        for (int i = 0; i < 7 && i < count && buffers; ++i) {
            fields[i]->data = reinterpret_cast<const uint8_t*>(buffers[i].constData());
            fields[i]->size = buffers[i].size();
        }
        m_core->loadCloudTextures(r);
    }
    // The read-out's font atlas goes to the core's overlay (the pixels as decoded, blue,
    // green, red and alpha in memory).
    void setFontTexture(const unsigned char* pixels, qsizetype bytes, int width, int height) override {
        if (!pixels || bytes <= 0 || width <= 0 || height <= 0) {
            logError("ERROR: The font atlas could not be read (%d x %d).", width, height);
            return;
        }
        if (m_core->setFontTexture(pixels, uint64_t(bytes), uint32_t(width), uint32_t(height)))
            logDev("Font atlas loaded (%d x %d).", width, height);
        else
            logError("ERROR: The font atlas texture could not be created (%d x %d).", width, height);
    }
    void addOptionObserver(nebx::PropertyObserver* observer) override {
        if (m_core->rendererOptions()) m_core->rendererOptions()->ownerPart.addObserver(observer);
        if (m_core->postProcessOptions()) m_core->postProcessOptions()->ownerPart.addObserver(observer);
    }
    void removeOptionObserver(nebx::PropertyObserver* observer) override {
        if (m_core->rendererOptions()) m_core->rendererOptions()->ownerPart.removeObserver(observer);
        if (m_core->postProcessOptions()) m_core->postProcessOptions()->ownerPart.removeObserver(observer);
    }
    nebx::PropertyList* rendererOptionList() override {
        return m_core->rendererOptions() ? m_core->rendererOptions()->list : nullptr;
    }
    nebx::PropertyList* postOptionList() override {
        return m_core->postProcessOptions() ? m_core->postProcessOptions()->list : nullptr;
    }
    // The core's own denoisers once its chain exists, the drivers' answer before.
    bool nvidiaDenoiserAvailable() override { return m_core->nvidiaDenoiserAvailable(); }
    bool intelDenoiserAvailable() override { return m_core->intelDenoiserAvailable(); }
    nebx::RenderStatistics statistics() override {
        m_core->updateMemoryInfo(250);
        std::vector<QByteArray> names;
        std::vector<const char*> pointers;
        names.reserve(size_t(m_deviceNames.size()));
        for (const QString& name : m_deviceNames)
            pointers.push_back(names.emplace_back(name.toUtf8()).constData());
        nebx::RenderStatisticsInputs in;
        in.sampleCount = m_core->sampleCount();
        in.samplesPerSecond = float(m_core->samplesPerSecond());
        in.accumulationMilliseconds = double(m_core->accumulationMilliseconds());
        in.memoryUsage = m_core->videoMemoryUsage();
        in.memoryBudget = m_core->videoMemoryBudget();
        in.deviceCount = int32_t(pointers.size());
        in.deviceNames = pointers.data();
        nebx::RenderStatistics s;
        return nebx::fillRenderStatistics(in, s);
    }
    bool loadScene(const QString& path, int liveLinkMode, bool loopAnimation) override {
        nebx::SceneLoadOptions options;
        options.liveLinkMode = liveLinkMode;
        options.loopAnimation = loopAnimation ? 1 : 0;
        // A scene without a sun gets the loader's default one (switched off), so the sun
        // panel has a light to edit.
        options.createDefaultSun = 1;
        const QByteArray file = pathToBytes(path);
        m_dynamicSeconds = std::numeric_limits<double>::quiet_NaN();
        return m_core->loadScene(path.isEmpty() ? nullptr : file.constData(), nebx::kLoadNewScene, options,
                                 nullptr);
    }
    // Through the presentation renderer: the core renders into its back buffer, which the
    // presentation then shows (a target without a viewport drops the image).
    int renderFrame(int sampleLimit) override {
        // The scene may have been loaded after the job said how motion is measured.
        if (nebx::Scene* scene = m_core->scene(); scene && scene->motionInterval() != m_jobMotion)
            scene->setMotionInterval(m_jobMotion);
        // The overlay's gizmo follows the selection and the tool; the overlay exists from the
        // core's first presented frame on.
        if (nebx::Scene* scene = m_core->scene()) {
            applyGizmoTool();
            if (nebx::GizmoState* gizmo = m_core->overlayGizmoState()) {
                nebx::placeManipulationGizmo(*scene, *gizmo, m_tool, m_localSpace);
                nebx::placeDropPreview(*scene, *gizmo);
            }
        }
        applyGridOverlay();
        // "Dump all channels" was pressed in the overlay's last frame.
        if (m_owner) m_owner->dumpDebugChannelsIfAsked(*m_core);
        m_core->setFrameImageWanted(m_presentFrames);
        if (!m_presentation || !m_presentFrames) return int(m_core->renderFrame(sampleLimit, {}, {}));
        // The core's chain writes the recording's frames itself.
        m_presentation->coreWritesEncoderTarget = true;
        nebx::TamiroGUI* overlay = m_owner->beginOverlayFrame();
        m_owner->setOverlayPresented(overlay != nullptr);
        const int result = renderCoreInto(*m_core, sampleLimit, m_presentation->frameTargets(0));
        return m_presentation->presentFrame(overlay, result, 0);
    }
    void setJobMotion(double fps) override {
        using Interval = nebx::Scene::MotionInterval;
        m_jobMotion = Interval::SinceLastFrame;
        if (fps >= 0.0) m_jobMotion = fps > 0.0 ? Interval::SequenceFrame : Interval::None;
        if (nebx::Scene* scene = m_core->scene()) scene->setMotionInterval(m_jobMotion);
        m_core->setSequenceFrameRate(fps > 0.0 ? float(fps) : 0.0f);
    }
    void resetAccumulation() override { m_core->resetAccumulation(true, false); }
    void setPresentFrames(bool present) override { m_presentFrames = present; }
    void setManipulationTool(int tool, bool localSpace) override {
        m_tool = tool;
        m_localSpace = localSpace;
    }
    // The scene's gizmo manager takes its tool and space from the core's camera block, which a
    // load resets: the block gets the drawn gizmo's (tools from 8 on are none to the manager),
    // so that a click selects and a drag moves the handle the user sees.
    void applyGizmoTool() {
        const int32_t tool = m_tool >= 0 && m_tool < 8 ? m_tool : 0;
        const uint8_t space = m_localSpace ? 1 : 0;
        nebx::CameraParams* p = m_core->getCameraParams();
        if (p->gizmo.mode == tool && p->gizmo.space == space) {
            p->editing = 0;
            return;
        }
        p->gizmo.mode = tool;
        p->gizmo.space = space;
        // Only the gizmo's part goes back: the camera's lens stays the camera's.
        p->cameraEnabled = 0;
        m_core->setCameraParams();
    }
    void setGridOverlay(bool shown, int guide, bool flipHorizontal, bool flipVertical, const float colour[3],
                        int lineWidth) override {
        m_grid.shown = shown ? 1 : 0;
        m_grid.guideIndex = std::clamp(guide, 0, nebx::GridOverlay::kGuideCount - 1);
        m_grid.flipHorizontal = flipHorizontal ? 1 : 0;
        m_grid.flipVertical = flipVertical ? 1 : 0;
        for (int k = 0; k < 3 && colour; ++k) m_grid.lineColor[k] = std::clamp(colour[k], 0.0f, 1.0f);
        m_grid.lineWidth = std::clamp(lineWidth, 1, nebx::GridOverlay::kMaxLineWidth);
    }
    bool selectObjectsNamed(const QString& name) override {
        nebx::Scene* scene = m_core->scene();
        if (!scene) return false;
        const QByteArray wanted = name.toUtf8();
        const nebx::SceneObjectTree& tree = scene->objectTree();
        TsUtils::Table<int32_t> ids;
        for (int32_t i = 0; i < tree.count(); ++i)
            if (!tree.objects[i].deleted() && tree.objectName(i).view() == wanted.constData()) ids.add(i);
        if (ids.count() == 0) return false;
        scene->selectObjects(ids, nebx::kSelectReplace, nullptr, nullptr);
        return true;
    }
    // The scene's frames per second, which turn its time into frames of animated geometry;
    // a sequence job sets the rate it counts its frames in.
    double animationFrameRate() override {
        const nebx::Scene* scene = m_core->scene();
        return scene ? scene->animationState().framesPerSecond() : 0.0;
    }
    void setAnimationFrameRate(double fps) override {
        nebx::Scene* scene = m_core->scene();
        if (scene && fps > 0.0) scene->animationState().setFramesPerSecond(float(fps));
    }
    // The loaded files' frame range in frames of the scene's current rate (the one sequence
    // frames and the timeline count), also where only a cache or an image sequence follows the
    // frame; a range of a single frame is none. The import keeps it in output frames at the
    // file's rate: the same seconds at another rate are other frames.
    bool animationFrameRange(int& first, int& last) override {
        nebx::Scene* scene = m_core->scene();
        if (!scene) return false;
        const double rate = scene->animationState().framesPerSecond();
        const nebx::SceneImportState& state = nebx::sceneImportState(*scene);
        if (!(rate > 0.0) || !(state.rangeRate > 0.0)) return false;
        const double toFrames = rate / state.rangeRate;
        const double a = std::round(state.startTime * toFrames), b = std::round(state.endTime * toFrames);
        if (!std::isfinite(a) || !std::isfinite(b) || !(a < b) || a < INT32_MIN || b > INT32_MAX)
            return false;
        first = int(a);
        last = int(b);
        return true;
    }
    // A sequence frame's time: the animation and the geometry that changes with time follow
    // it (only when it moved, as this runs every viewport frame of a sequence).
    void updateDynamicObjects(double seconds) override {
        nebx::Scene* scene = m_core->scene();
        // The time of the last update, not the scene's: the timeline's animation update stores
        // the scene's time just before a sequence frame asks for this one.
        if (!scene || seconds == m_dynamicSeconds) return;
        m_dynamicSeconds = seconds;
        scene->setAnimationTime(seconds, 0);
        updateAnimatedMeshesAndImageSequences(*scene, seconds, nullptr);
    }
    bool setFinalDenoise(bool on) override {
        if (on && !intelDenoiserAvailable()) return false;
        m_core->setFinalDenoise(on);
        return true;
    }
    bool finalDenoiseFailed() override { return m_core->finalDenoiseFailed(); }
    bool lastFrameIntelDenoised() override { return m_core->lastFrameIntelDenoised(); }
    bool lastFrameShown() override { return m_core->lastFramePostProcessed(); }
    // The debug views (the path samples, the environment's importance map) count no samples.
    int accumulatedSamples() override {
        const int debugMode = rendererOption("debug_mode").toInt();
        return debugMode == 1 || debugMode == 2 ? -1 : m_core->sampleCount();
    }
    int convergedSamples() override {
        return m_core->imageConverged() ? std::max(m_core->sampleCount(), 1) : 0;
    }
    int convergedSamplesAtEnd() override {
        return m_core->settleConvergence() ? std::max(m_core->sampleCount(), 1) : 0;
    }
    bool setRenderSize(int width, int height) override { return m_core->resizeOutput(width, height); }
    // The core's render settings with the elements: the size, otherwise what the core keeps
    // while it only changes size (no upscaling, not offline, its first denoiser mode, no mattes).
    bool setRenderSizeWithElements(int width, int height, uint32_t elementFlags) override {
        nebx::RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.elementFlags = elementFlags & nebx::kRenderElementMask;
        return m_core->setRenderSettings(settings);
    }
    // The render settings whole: a job's offline switches, the denoiser and upscaling.
    bool changeResolution(const ResolutionRequest& r) override {
        nebx::RenderSettings settings;
        settings.width = r.width;
        settings.height = r.height;
        settings.upscale = r.upscale;
        settings.offline = r.offline;
        settings.noDenoise = r.denoiserDisabled;
        settings.noLightCache = r.lightCacheDisabled;
        settings.denoiserMode = r.denoiserMode;
        settings.elementFlags = r.elementFlags & nebx::kRenderElementMask;
        settings.matteCount = r.matteCount;
        m_upscale = r.upscale;
        return m_core->setRenderSettings(settings);
    }
    std::string sizeRefusal() const override { return m_core->sizeRefusal(); }
    bool upscaling() override { return m_upscale; }
    void setStereoCamera(float fovX, float fovY, float eyeDistance, uint32_t flags) override {
        nebx::Scene* scene = m_core->scene();
        nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
        if (!camera) return;
        camera->panoramaFovX = fovX;
        camera->panoramaFovY = fovY;
        camera->eyeDistance = eyeDistance;
        camera->stereoLayout = ((flags & 1u) ? nebx::kCameraStereoFocusRotation : 0) |
                               ((flags & 2u) ? nebx::kCameraStereoTopBottom : 0);
        camera->changed = 1;
    }
    bool copyFinalImage(uint8_t* bgra, int width, int height) override {
        if (width != m_core->outputWidth() || height != m_core->outputHeight()) return false;
        nebx::ImageSaveOptions o;
        o.keepAlpha = 0;
        return m_core->grabFrame(bgra, true, o);
    }
    bool saveOutput(const std::string& path, const OutputSaveOptions& options,
                    std::string* failure) override {
        return m_core->saveImage(path.c_str(), saveOptions(options), failure);
    }
    void saveOutputAsync(const std::string& path, const OutputSaveOptions& options) override {
        m_core->saveImageAsync(path.c_str(), saveOptions(options));
    }
    bool hasPendingImageWrites() override { return m_core->isSavingImages(); }
    int64_t failedImageSaves() override { return nebx::failedImageSaves().load(); }
    int32_t takeFirstFailedSaveFrame() override {
        const int32_t frame = nebx::takeFirstFailedSaveFrame();
        return frame == nebx::kNoFailedSaveFrame ? -1 : frame;
    }
    std::vector<QByteArray> textureFiles() override {
        std::vector<QByteArray> files;
        for (const TsUtils::CharString& file : m_core->textureFiles())
            files.emplace_back(file.c_str(), static_cast<int>(file.length()));
        return files;
    }
    int64_t refusedTextures() override { return m_core->refusedTextureCount(); }
    QStringList takeMissingTextures() override {
        QStringList names;
        for (const TsUtils::CharString& name : m_core->takeMissingTextures())
            names.append(QString::fromUtf8(name.c_str()));
        return names;
    }
    bool setRendererOption(const QByteArray& name, const QVariant& value) override {
        return m_core->rendererOptions() && setOption(m_core->rendererOptions()->list, name, value);
    }
    QVariant rendererOption(const QByteArray& name) override {
        return m_core->rendererOptions() ? optionValue(m_core->rendererOptions()->list, name) : QVariant();
    }
    bool useEnvironmentImage(const QString& file, QString& why) override {
        // Read now and held for the environment, which then finds the pixels decoded.
        TsUtils::CharString failure;
        if (!m_core->readEnvironmentImage(file.toUtf8().constData(), failure)) {
            why = QString::fromUtf8(failure.c_str());
            return false;
        }
        return setRendererOption("env_use_texture", 1) && setRendererOption("env_image_path", file);
    }
    bool setPostOption(const QByteArray& name, const QVariant& value) override {
        return m_core->postProcessOptions() && setOption(m_core->postProcessOptions()->list, name, value);
    }
    QVariant postOption(const QByteArray& name) override {
        return m_core->postProcessOptions() ? optionValue(m_core->postProcessOptions()->list, name)
                                            : QVariant();
    }

private:
    static nebx::ImageSaveOptions saveOptions(const OutputSaveOptions& options) {
        nebx::ImageSaveOptions o;
        o.keepAlpha = options.saveAlpha ? 1 : 0;
        o.multiChannel = options.multiFile ? 1 : 0;
        o.frame = options.frame;
        o.renderSeconds = options.renderSeconds;
        return o;
    }
    static int relay(void* userData, const char* text, int current, int total) {
        auto* self = static_cast<TamiroCoreAdapter*>(userData);
        return self->m_callback ? self->m_callback(self->m_userData, text, current, total) : 0;
    }

    nebx::TamiroCore* m_core;
    double m_dynamicSeconds = std::numeric_limits<double>::quiet_NaN();  // none since the load
    bool m_upscale = false;
    nebx::Scene::MotionInterval m_jobMotion = nebx::Scene::MotionInterval::SinceLastFrame;
    int m_tool = 0;
    bool m_localSpace = false;
    // The guide's settings, handed to the core's grid pass before each frame (the pass exists
    // from the core's first presented frame on).
    struct GridSettings {
        uint8_t shown = 0, flipHorizontal = 0, flipVertical = 0;
        int32_t guideIndex = 0;
        float lineColor[3] = {1, 1, 1};
        int32_t lineWidth = 1;
    } m_grid;
    void applyGridOverlay() {
        nebx::OverlayPasses* passes = m_core->overlayPasses();
        if (!passes) return;
        nebx::GridOverlay& g = passes->grid;
        const bool changed = g.shown != m_grid.shown || g.guideIndex != m_grid.guideIndex ||
                             g.flipHorizontal != m_grid.flipHorizontal ||
                             g.flipVertical != m_grid.flipVertical ||
                             std::memcmp(g.lineColor, m_grid.lineColor, sizeof g.lineColor) != 0 ||
                             g.lineWidth != m_grid.lineWidth;
        if (!changed) return;
        g.shown = m_grid.shown;
        g.guideIndex = m_grid.guideIndex;
        g.flipHorizontal = m_grid.flipHorizontal;
        g.flipVertical = m_grid.flipVertical;
        std::memcpy(g.lineColor, m_grid.lineColor, sizeof g.lineColor);
        g.lineWidth = m_grid.lineWidth;
        // Frames at the sample limit present the change too.
        if (nebx::Scene* scene = m_core->scene())
            if (nebx::GizmoManager* gizmos = scene->gizmos()) gizmos->redraw = 1;
    }
    QStringList m_deviceNames;
    AppRendererPresentation* m_owner = nullptr;
    nebx::AppRenderer* m_presentation = nullptr;
    bool m_presentFrames = true;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

class TamiroHubAdapter : public RendererHub {
public:
    // presentation: null when no viewport shows its images.
    TamiroHubAdapter(nebx::TamiroHub* hub, QStringList deviceNames, AppRendererPresentation* presentation)
        : m_hub(hub), m_deviceNames(std::move(deviceNames)), m_presentation(presentation) {}
    ~TamiroHubAdapter() override { delete m_hub; }

    RendererCore* createCore(int width, int height, int flags) override {
        return new TamiroCoreAdapter(m_hub->createCore(width, height, flags != 0), m_deviceNames,
                                     m_presentation);
    }
    nebx::TamiroHub* tamiroHub() override { return m_hub; }

private:
    nebx::TamiroHub* m_hub;
    QStringList m_deviceNames;
    AppRendererPresentation* m_presentation;
};

}  // namespace

std::unique_ptr<PresentationRenderer> createAppRenderer(qulonglong nativeWindow, int width, int height,
                                                        const TsUtils::Table<int32_t>& requested) {
    auto* window = reinterpret_cast<softgpu::WindowHandle>(static_cast<uintptr_t>(nativeWindow));
    return std::make_unique<AppRendererPresentation>(window, width, height, requested);
}

nebx::AppRenderer* appRendererOf(PresentationRenderer& renderer) {
    auto* presentation = dynamic_cast<AppRendererPresentation*>(&renderer);
    return presentation ? presentation->renderer() : nullptr;
}

std::unique_ptr<RendererHub> createTamiroHub(nebx::PropertyDescriptionsManager& descriptions,
                                             PresentationRenderer& renderer, int) {
    auto* presentation = dynamic_cast<AppRendererPresentation*>(&renderer);
    nebx::AppRenderer* app = presentation ? presentation->renderer() : nullptr;
    if (!app || !app->presentCommands)
        throw nebx::HubConstructionError("The renderer hub needs the presentation renderer's devices.", 0);
    QStringList names;
    for (const DeviceInfo& d : renderer.deviceInfos())
        if (d.used) names.append(QString::fromStdString(d.name));
    auto* hub = new nebx::TamiroHub(&descriptions, app->devices, app->presentCommands->queue);
    return std::make_unique<TamiroHubAdapter>(hub, names,
                                              presentation->showsImages() ? presentation : nullptr);
}

}  // namespace kestrix
