// The render setup dialog: made once with the window, its window port (save questions, quality
// presets, camera groups), the memory figures from the running core, and the opening from the
// menu or for an external request.
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/viewport_frame.h"

#include <QAction>
#include <algorithm>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"

#include "src/app/app_window_host.h"
#include "src/app/app_services.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/render_statistics.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/renderer/tamiro_core.h"
#include "src/ui/cameras/camera_groups_list.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_setup/render_setup_app.h"
#include "src/ui/dialogs/render_setup/render_setup_ports.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/widgets/quality_preset_names.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {

namespace {

// Port that the dialog calls back into. It asks the app for its main window anew on each preset
// call, so a null app or a main window that does not exist yet is handled at the time of the call.
class MainWindowRenderSetup : public RenderSetupWindow {
public:
    MainWindowRenderSetup(TamiroQMainWindow& window, AppWindowHost* app) : m_window(window), m_app(app) {}

    QString chooseImageSavePath() override { return m_window.saveLocations().chooseImageSavePath(); }
    QString chooseVideoSavePath(int outputTypes) override {
        return m_window.saveLocations().chooseVideoSavePath(outputTypes);
    }
    // An index equal to the preset already in force is dropped, so showing the current preset in
    // the dialog does not apply it a second time.
    void applyQualityPreset(int index) override {
        AppMainWindow* w = m_app ? m_app->mainWindow() : nullptr;
        if (w && index != w->renderQualityPreset()) w->applyQualityPreset(index);
    }
    QStringList qualityPresetNames() override {
        QStringList names;
        for (int i = 0; i < kQualityPresetCount; ++i) names << qualityPresetName(i);
        return names;
    }
    // Index 0 is a real preset. A negative value, or no main window to ask, is reported as
    // kCustomQualityPreset.
    int qualityPreset() override {
        AppMainWindow* w = m_app ? m_app->mainWindow() : nullptr;
        const int preset = w ? w->renderQualityPreset() : -1;
        return preset >= 0 ? preset : kCustomQualityPreset;
    }
    // Gives an empty list when the camera panel or its groups list is absent.
    QStringList cameraGroupNames() override {
        QStringList names;
        if (TamiroCameraGroupsList* groups = m_window.panels().cameraOptionsPanel
                                                 ? m_window.panels().cameraOptionsPanel->groupsList()
                                                 : nullptr)
            for (const CameraGroupInfo& info : groups->groupInfos()) names << info.name;
        return names;
    }
    int cameraGroupSceneState(int group) override {
        return m_window.panels().cameraOptionsPanel
                   ? m_window.panels().cameraOptionsPanel->cameraIndexForGroup(group)
                   : -1;
    }

private:
    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
};

// One bit of the app's pause flags, set when the dialog opens and masked out when it is cancelled
// or starts a batch. resumeAfterRenderSetup clears the same bit by its literal value, so the two
// must change together.
constexpr uint32_t kRenderSetupPause = 8;

}  // namespace

// The two ports are built before the dialog because it is handed their raw pointers. m_core is not
// touched here; the methods that use it test it for null.
RenderSetupCompanion::RenderSetupCompanion(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps,
                                           SceneProps* sceneProps, TamiroSceneStatsDialog* stats)
    : QObject(&window),
      m_window(window),
      m_app(app),
      m_appProps(appProps),
      m_sceneProps(sceneProps),
      m_stats(stats) {
    if (m_app) m_renderSetupApp = std::make_unique<TamiroAppRenderSetup>(*m_app->application());
    m_renderSetupWindow = std::make_unique<MainWindowRenderSetup>(window, m_app);
    m_renderSetup = new TamiroRenderStartDialog(m_renderSetupApp.get(), m_renderSetupWindow.get(), m_appProps,
                                                m_sceneProps, &window);
    // The answer goes back through setMemoryRequirements within the same call, in the order total,
    // first and second post-process figure. The unnamed bool of the signal plays no part in the
    // estimate.
    connect(m_renderSetup, &TamiroRenderStartDialog::requestMemoryRequirements, this,
            [this](int w, int h, bool useDenoiser, bool useLightCache, bool, uint elements, int mattes) {
                const std::array<int64_t, 3> m =
                    renderSetupMemory(w, h, useDenoiser, useLightCache, elements, mattes);
                m_renderSetup->setMemoryRequirements(m[0], m[1], m[2]);
            });
    connect(m_renderSetup, &TamiroRenderStartDialog::cancelled, this, [this] {
        if (m_app) {
            // The app is told first, so any change this makes to the pause flags is in the mask
            // read next. With flags 10 the mask passed on is 2: the dialog's bit goes, the other
            // pause stays.
            m_app->onFileCancelSnapshotOrSequenceDialog();
            m_window.recordingActions()->setPaused(int(m_app->pauseFlags() & ~kRenderSetupPause));
        }
    });
    if (m_app) {
        // The app's context object is the receiver, so this connection ends when that object does.
        // It is made before the next one on the same signal, and direct connections run in the
        // order they were made, so the app learns of the batch before the pause is lifted.
        connect(m_renderSetup, &TamiroRenderStartDialog::startedBatchSize, &m_app->connectionContext(),
                [this](int batchSize) { m_app->onStartedBatchSize(batchSize); });
        // The batch's jobs take over the viewport; a batch without a render must not leave it
        // paused for the dialog that is gone.
        connect(m_renderSetup, &TamiroRenderStartDialog::startedBatchSize, this, [this] {
            m_window.recordingActions()->setPaused(int(m_app->pauseFlags() & ~kRenderSetupPause));
        });
    }
    if (QAction* render = m_window.commands().action(36)) {
        render->setEnabled(m_app != nullptr);
        connect(render, &QAction::triggered, this, &RenderSetupCompanion::openFromMenu);
    }
    // The matte lists are fetched before the render elements dialog shows.
    connect(m_renderSetup, &TamiroRenderStartDialog::fetchMatteLists, this,
            &RenderSetupCompanion::onFetchMatteLists);
}

// Defaulted here, where the types of both ports are complete.
RenderSetupCompanion::~RenderSetupCompanion() = default;

// Returns the total followed by two post-process figures, or three zeros without a core. One
// non-positive side replaces both: 1920 x 0 is estimated at the current render resolution, not at
// width 1920.
std::array<int64_t, 3> RenderSetupCompanion::renderSetupMemory(int w, int h, bool useDenoiser,
                                                               bool useLightCache, uint32_t elements,
                                                               int mattes) {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (!core) return {0, 0, 0};
    if (w <= 0 || h <= 0) {
        w = m_app ? m_app->renderResolution().width() : m_window.viewport().renderResolution().width();
        h = m_app ? m_app->renderResolution().height() : m_window.viewport().renderResolution().height();
    }
    nebx::RenderSettings settings;
    settings.width = w;
    settings.height = h;
    settings.offline = true;
    // The settings switch features off while the parameters switch them on, hence the negations
    // here and on the next line.
    settings.noDenoise = !useDenoiser;
    settings.noLightCache = !useLightCache;
    settings.elementFlags = elements;
    settings.matteCount = mattes;
    const nebx::MemoryEstimate e = core->estimateMemory(settings);
    return {int64_t(e.totalBytes), int64_t(e.postProcessBytes[0]), int64_t(e.postProcessBytes[1])};
}

// activeQueue is used without a check, so it must exist whenever the dialog does. The matte fetch
// is marked pending only if the elements dialog has been made, since that is what was just reset.
void RenderSetupCompanion::clearRenderQueue() {
    if (!m_renderSetup) return;
    m_renderSetup->clearQueueWidgets();
    m_renderSetup->activeQueue->clear();
    if (m_renderSetup->renderElementsDialog) {
        m_renderSetup->renderElementsDialog->reset(true, false);
        m_renderSetup->fetchMattesPending = true;
    }
}

void RenderSetupCompanion::openFromMenu() {
    // The timeline's play range: the span of its tracks (the scene's animation, the sun's and
    // the camera sequence built on it) less its trims, in frames at the timeline's rate. A
    // timeline with nothing on it gives frames 0 to 0: a still.
    int first = 0, last = 0;
    double fps = 24.0;
    // A track span of 0 to 100 with trims of 10 and 20 gives frames 10 to 80. If the trims
    // overlap, as with 0 to 30 trimmed by 20 at both ends, the last frame is raised to the first
    // and a single frame, 20, remains. Without an app, or with a rate of zero or less, 24 frames
    // per second stands.
    if (m_app) {
        const nebx::AnimationGroupParallel& tracks = m_app->timeline().tracks;
        if (tracks.fps() > 0.0) fps = tracks.fps();
        first = tracks.startFrame() + tracks.startOffsetFrames();
        last = std::max(first, tracks.endFrame() - tracks.endOffsetFrames());
    }
    onDialogStartOffline(first, last, fps, false);
}

// Menu and external requests share this path. Denoiser choices and memory figures are put into the
// dialog before prepare() and open(); without a core they keep their earlier values. The pause bit
// is added last, and the cancelled and startedBatchSize handlers take it out again.
void RenderSetupCompanion::onDialogStartOffline(int firstFrame, int lastFrame, double fps,
                                                bool fromExternalApp) {
    if (!m_renderSetup) return;
    const QString folder = m_window.saveLocations().startFolder(m_window.windowSettings().folders().image);
    if (m_core) {
        m_renderSetup->fillDenoiserChoices(m_core->nvidiaDenoiserAvailable(),
                                           m_core->intelDenoiserAvailable(), true);
        const nebx::RenderStatistics stats = m_core->statistics();
        m_renderSetup->vramUsage = int64_t(stats.memoryUsage);
        m_renderSetup->vramBudget = int64_t(stats.memoryBudget);
        // Zero sizes make renderSetupMemory fall back to the current resolution. The baseline has
        // denoiser and light cache on, with no elements or mattes.
        const std::array<int64_t, 3> base = renderSetupMemory(0, 0, true, true, 0, 0);
        m_renderSetup->basePixelBuffers = base[0];
        m_renderSetup->baseDenoiser = base[1];
        m_renderSetup->baseLightCache = base[2];
    }
    m_renderSetup->prepare(folder, firstFrame, lastFrame, fps, fromExternalApp);
    m_renderSetup->open();
    if (m_app) m_window.recordingActions()->setPaused(int(m_app->pauseFlags() | kRenderSetupPause));
}

// Unlike renderSetupMemory, this replaces a zero width or height one by one: 1920 x 0 keeps 1920
// and takes the current height. Without a core the default figures are returned.
RenderSetupCompanion::MemoryFigures RenderSetupCompanion::requestMemoryRequirements(
    int width, int height, bool useDenoiser, bool useLightCache, bool temporal, int elementFlags,
    int numMattes) {
    MemoryFigures figures;
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (!core || !m_core) return figures;
    const QSize current = m_app ? m_app->renderResolution() : QSize();
    nebx::MemoryRequest request;
    request.width = width != 0 ? width : current.width();
    request.height = height != 0 ? height : current.height();
    // The offline denoiser the preferences name, or what the core has instead of it.
    int denoiser = m_appProps ? m_appProps->snapshotDenoiserType() : 1;
    const bool nvidia = m_core->nvidiaDenoiserAvailable(), intel = m_core->intelDenoiserAvailable();
    // Type 0 needs the nvidia flag and type 3 the intel flag; each falls back to the other, then
    // to 1. The two tests cannot undo one another: 0 becomes 3 only when intel is true, and then
    // the second test does not fire.
    if (denoiser == 0 && !nvidia) denoiser = intel ? 3 : 1;
    if (denoiser == 3 && !intel) denoiser = nvidia ? 0 : 1;
    request.denoiserType = denoiser;
    request.upscale = 0;
    request.offline = 1;
    request.noDenoiser = useDenoiser ? 0 : 1;
    // Reads the type after the fallback, so a preference of 0 that ended as 3 or 1 leaves this at
    // 0 even when temporal is asked for.
    request.temporalWithoutDenoiser = temporal && request.denoiserType == 0 ? 1 : 0;
    request.noLightCache = useLightCache ? 0 : 1;
    request.elementFlags = elementFlags;
    request.numMattes = numMattes;
    nebx::MemoryRequirements out;
    core->estimateMemoryRequirements(request, out);
    // The total is the sum of the first two entries; the other two are handed on as they are.
    figures.total = out.bytes[0] + out.bytes[1];
    figures.second = out.bytes[2];
    figures.third = out.bytes[3];
    return figures;
}

void RenderSetupCompanion::resumeAfterRenderSetup() {
    // The set-up dialog's own pause goes; any other pause stays.
    m_window.recordingActions()->setPaused(m_app ? int(m_app->pauseFlags()) & ~8 : 0);
}

}  // namespace kestrix
