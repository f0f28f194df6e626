// The application's reactions to the timeline (the scene animation's camera and evaluation,
// the keyed suns' dates and times, the end of playback), to the update check's answers and
// links, and the usage marks of the features the user tries. The marks stay in the
// application's usage record; nothing leaves the machine here.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QObject>
#include <QWidget>
#include <cstring>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/sun_keys.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

// The lights panel's editing mode, as the window's signal carries it (1 compact, 3 advanced).
enum LightUIMode : int;

namespace {

using F = FeaturesUsed;

// The window's signals that only mark a feature, by signal name (any arguments).
struct WindowMark {
    const char* signal;
    bool F::*field;
};
constexpr WindowMark kWindowMarks[] = {
    {"viewportStrechingDisabled", &F::disabled_stretching},
    {"fullscreenToggled", &F::fullscreen},
    {"hdrToggled", &F::hdr},
    {"gridOverlayToggled", &F::grid_overlay},
    {"colorCorrectionsToggled", &F::toggle_color_corrections},
    {"upscaleToggled", &F::upscale},
    {"pivotAdjustedToBB", &F::pivot_adjusted_to_bb},
    {"cameraGroupCreated", &F::camera_group_created},
    {"dialogOptionsActivated", &F::dialog_global_options},
    {"dialogAdvancedActivated", &F::dialog_advanced_scene},
};

// The tools whose use is marked, by tool id.
bool F::*toolMark(int tool) {
    switch (tool) {
        case shortcuts::kToolSelect: return &F::tool_select;
        case shortcuts::kToolMove: return &F::tool_move;
        case shortcuts::kToolRotate: return &F::tool_rotate;
        case shortcuts::kToolScale: return &F::tool_scale;
        case shortcuts::kToolPickFocus: return &F::tool_pick_focus;
        default: return nullptr;
    }
}

constexpr int kOrthographicCameraType = 5;
// The light kind of the "SunLight" type: only suns follow the sun animation.
constexpr int32_t kSunLightKind = 10;

// The window is reached by its signals' names: the application knows only its interface.
QMetaMethod signalNamed(const QObject& object, const char* name) {
    const QMetaObject* meta = object.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == name) return m;
    }
    return QMetaMethod();
}

}  // namespace

// Receives the window's usage signals, whatever their arguments.
class WindowUsageRelay : public QObject {
    Q_OBJECT

public:
    WindowUsageRelay(TamiroApp& app, QObject* window) : QObject(&app), m_app(app), m_window(window) {}

    // Connects the signal of that name to the slot; false when the window has no such signal.
    bool relay(const char* signal, const char* slot) {
        const QMetaMethod from = signalNamed(*m_window, signal);
        const int index = metaObject()->indexOfSlot(slot);
        if (!from.isValid() || index < 0) return false;
        return bool(connect(m_window, from, this, metaObject()->method(index), Qt::DirectConnection));
    }

public Q_SLOTS:
    void onMark() {
        const QMetaMethod signal = m_window->metaObject()->method(senderSignalIndex());
        for (const WindowMark& mark : kWindowMarks)
            if (signal.name() == mark.signal)
                if (F* f = m_app.telemetry().markFeatures()) f->*mark.field = true;
    }
    void onAnimationEdited(bool shotMode) {
        if (F* f = m_app.telemetry().markFeatures()) {
            f->anim_editor = true;
            if (shotMode) f->anim_editor_shot = true;
        }
    }
    void onLightModeUsed(LightUIMode mode) {
        if (mode != 1 && mode != 3) return;
        if (F* f = m_app.telemetry().markFeatures()) (mode == 1 ? f->lightui_compact : f->lightui_advanced) = true;
    }
    void onQualityPresetChanged(int index) {
        if (F* f = m_app.telemetry().markFeatures()) f->quality_preset = index;
    }
    void onUpdateLinkClicked() { m_app.onUpdateLinkClicked(); }

private:
    TamiroApp& m_app;
    QObject* m_window;
};

void TamiroApp::connectSignalHandlers() {
    if (m_signalHandlersConnected) return;
    m_signalHandlersConnected = true;
    if (!epochSeconds) epochSeconds = [] { return int64_t(QDateTime::currentSecsSinceEpoch()); };
    if (m_timeline) {
        nebx::AppTimeline& t = *m_timeline;
        connect(&t.scene, &nebx::Animation::timeChanged, this, &TamiroApp::onSceneAnimationTime);
        connect(&t.sun, &nebx::Animation::timeChanged, this, &TamiroApp::onSunAnimationTime);
        connect(&t.tracks, &nebx::Animation::timeChanged, this, [this](double) { onMasterAnimationTime(); });
        connect(&t.tracks, &nebx::Animation::spanChanged, this, [this](double, double) {
            if (m_mainWindow) m_mainWindow->updateAnimationControls(m_playing);
        });
    }
    // The version check's answer stamps the time the handler was made.
    m_versionHandlerTime = epochSeconds();
    QObject* window = m_mainWindow ? m_mainWindow->window() : nullptr;
    WindowUsageRelay* relay = window ? new WindowUsageRelay(*this, window) : nullptr;
    if (relay) relay->relay("updateLinkClicked", "onUpdateLinkClicked()");

    // Usage statistics switched on later mark nothing until the next start.
    if (!m_telemetry.enabled) return;
    if (relay) {
        for (const auto& mark : kWindowMarks) relay->relay(mark.signal, "onMark()");
        relay->relay("animationEdited", "onAnimationEdited(bool)");
        relay->relay("lightModeUsed", "onLightModeUsed(LightUIMode)");
        relay->relay("qualityPresetChanged", "onQualityPresetChanged(int)");
    }
    auto mark = [this](bool F::*field) {
        if (F* f = m_telemetry.markFeatures()) f->*field = true;
    };
    connect(this, &TamiroApp::viewportCopied, this, [mark] { mark(&F::viewport_copied); });
    connect(this, &TamiroApp::liveLinkToggled, this, [this](const LiveLinkInfo& info) {
        if (!info.connected || !m_telemetry.enabled) return;
        const int64_t ms = m_telemetry.sessionClock.elapsed() - m_telemetry.sceneStartMs;
        m_telemetry.liveLinkTimeSec = ms / 1000 + 1;
    });
    AppProps* a = m_appProps;
    SceneProps* s = m_sceneProps;
    if (a) {
        if (a->alwaysOnTop())
            mark(&F::always_on_top);
        else
            connect(a, &AppProps::alwaysOnTopChanged, this, [mark](bool on) {
                if (on) mark(&F::always_on_top);
            });
        connect(a, &AppProps::navigationPresetChanged, this, [this](int preset) {
            if (preset < 0 || preset > 2) return;
            if (F* f = m_telemetry.markFeatures()) f->nav_preset = preset + 1;
        });
        connect(a, &AppProps::useLocalSpaceChanged, this, [mark](bool) { mark(&F::tool_local_space); });
        connect(a, &AppProps::currentToolChanged, this, [mark](int tool) {
            if (bool F::*field = toolMark(tool)) mark(field);
        });
        connect(a, &AppProps::showTabsOnHoverChanged, this, [mark](bool) { mark(&F::hover_tabs); });
    }
    if (s) {
        connect(s, &SceneProps::camTypeChanged, this, [mark](int type) {
            if (type == kOrthographicCameraType) mark(&F::orthographic_camera);
        });
        connect(s, &SceneProps::camCollisionsUIChanged, this, [mark](bool) { mark(&F::collisions); });
    }
}

void TamiroApp::onSceneAnimationTime(double timeSec) {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    if (!m_timeline || !scene) return;
    const nebx::SceneAnimation& animation = m_timeline->scene;
    const int32_t camera = animation.camIndex();
    if (camera != scene->activeCamera() && camera >= 0 && camera < scene->cameras().count()) {
        core->setActiveCamera(camera);  // which restarts the accumulation
    }
    if (!liveLinkInfo().connected) core->setAnimationTime(timeSec, animation.sequenceMask());
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    const bool jobWaits = job.state == kOfflineAwaitingUpdate || job.state == kOfflineRendering;
    if (jobWaits || (!m_playing && m_sceneProps && m_sceneProps->autoUpdateDynamicObjects()))
        m_core->updateDynamicObjects(timeSec);
}

void TamiroApp::onSunAnimationTime(double timeSec) {
    if (!m_timeline) return;
    nebx::Scene* scene = m_core ? m_core->scene() : nullptr;
    m_timeline->sun.applyTime(timeSec, [scene](int32_t uid, nebx::Property** date, nebx::Property** time) {
        if (!nebx::sceneSunLight(scene, uid, nullptr, nullptr)) return false;
        // Only suns move with the date and time.
        const auto* light = static_cast<const nebx::LightEx*>(scene->objectTree().objects[uid].movable);
        if (light->kind() != kSunLightKind) return false;
        return nebx::sceneSunLight(scene, uid, date, time);
    });
}

void TamiroApp::onMasterAnimationTime() {
    if (!m_timeline) return;
    applyPendingResolution();
    const nebx::AnimationGroupParallel& tracks = m_timeline->tracks;
    if (m_playing && !tracks.isLooping() && tracks.isFinished()) onToggleAnimation(false);
    if (m_mainWindow) m_mainWindow->updateAnimationControls(m_playing);
}

void TamiroApp::onVersionChecked() {
    if (m_appProps) m_appProps->setLastVersionCheckTime(m_versionHandlerTime);
}

void TamiroApp::onUpdateLinkClicked() {
    if (m_appProps) m_appProps->setLastVersionClickTime(epochSeconds ? epochSeconds() : QDateTime::currentSecsSinceEpoch());
    if (F* f = m_telemetry.markFeatures()) f->update_notifier = true;
}

}  // namespace kestrix

#include "tamiro_app_signal_handlers.moc"
