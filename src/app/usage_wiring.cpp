// The update check's time stamps and the usage marks: the window's usage signals found by name
// (the application knows only the window's interface), the preferences' and the scene
// properties' changes, and the application's own signals.
#include "src/app/usage_wiring.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QObject>
#include <algorithm>
#include <cstdint>

#include "src/app/shortcut_table.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/app/usage_wiring_host.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

// The lights panel's editing mode, as the window's signal carries it (1 compact, 3 advanced).
enum LightUIMode : int;

namespace {

using F = FeaturesUsed;
// A feature's mark: the setter of its flag.
using Mark = void (F::*)(bool);

// The window's signals that only mark a feature, by signal name (any arguments).
struct WindowMark {
    const char* signal;
    Mark mark;
};
constexpr WindowMark kWindowMarks[] = {
    {"viewportStrechingDisabled", &F::set_disabled_stretching},
    {"fullscreenToggled", &F::set_fullscreen},
    {"hdrToggled", &F::set_hdr},
    {"gridOverlayToggled", &F::set_grid_overlay},
    {"colorCorrectionsToggled", &F::set_toggle_color_corrections},
    {"upscaleToggled", &F::set_upscale},
    {"pivotAdjustedToBB", &F::set_pivot_adjusted_to_bb},
    {"cameraGroupCreated", &F::set_camera_group_created},
    {"dialogOptionsActivated", &F::set_dialog_global_options},
    {"dialogAdvancedActivated", &F::set_dialog_advanced_scene},
};

// The tools whose use is marked, by tool id.
Mark toolMark(int tool) {
    switch (tool) {
        case shortcuts::kToolSelect:
            return &F::set_tool_select;
        case shortcuts::kToolMove:
            return &F::set_tool_move;
        case shortcuts::kToolRotate:
            return &F::set_tool_rotate;
        case shortcuts::kToolScale:
            return &F::set_tool_scale;
        case shortcuts::kToolPickFocus:
            return &F::set_tool_pick_focus;
        default:
            return nullptr;
    }
}

constexpr int kOrthographicCameraType = 5;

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
    WindowUsageRelay(UsageWiring& wiring, UsageWiringHost& host, QObject* window)
        : QObject(&host.connectionContext()), m_wiring(wiring), m_host(host), m_window(window) {}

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
                if (F* f = m_host.telemetry().markFeatures()) (f->*mark.mark)(true);
    }
    void onAnimationEdited(bool shotMode) {
        if (F* f = m_host.telemetry().markFeatures()) {
            f->set_anim_editor(true);
            if (shotMode) f->set_anim_editor_shot(true);
        }
    }
    void onLightModeUsed(LightUIMode mode) {
        if (mode != 1 && mode != 3) return;
        if (F* f = m_host.telemetry().markFeatures())
            (f->*(mode == 1 ? &F::set_lightui_compact : &F::set_lightui_advanced))(true);
    }
    void onQualityPresetChanged(int index) {
        if (index < 0) return;
        if (F* f = m_host.telemetry().markFeatures()) f->set_quality_preset(uint32_t(index));
    }
    void onUpdateLinkClicked() { m_wiring.onUpdateLinkClicked(); }

private:
    UsageWiring& m_wiring;
    UsageWiringHost& m_host;
    QObject* m_window;
};

void UsageWiring::connectHandlers() {
    if (m_connected) return;
    m_connected = true;
    if (!epochSeconds) epochSeconds = [] { return int64_t(QDateTime::currentSecsSinceEpoch()); };
    // The version check's answer stamps the time the handler was made.
    m_versionHandlerTime = epochSeconds();
    QObject* window = m_host.window();
    WindowUsageRelay* relay = window ? new WindowUsageRelay(*this, m_host, window) : nullptr;
    if (relay) relay->relay("updateLinkClicked", "onUpdateLinkClicked()");

    // Usage statistics switched on later mark nothing until the next start.
    TamiroTelemetry& telemetry = m_host.telemetry();
    if (!telemetry.optIn) return;
    m_marking = true;
    if (relay) {
        for (const auto& mark : kWindowMarks) relay->relay(mark.signal, "onMark()");
        relay->relay("animationEdited", "onAnimationEdited(bool)");
        relay->relay("lightModeUsed", "onLightModeUsed(LightUIMode)");
        relay->relay("qualityPresetChanged", "onQualityPresetChanged(int)");
    }
    auto mark = [&telemetry](Mark set) {
        if (F* f = telemetry.markFeatures()) (f->*set)(true);
    };
    m_host.followViewportCopies([mark] { mark(&F::set_viewport_copied); });
    m_host.followLiveLinkToggles([&telemetry](bool connected) {
        if (!connected || !telemetry.optIn) return;
        const int64_t ms = telemetry.sessionClock.elapsed() - telemetry.sceneStartMs;
        telemetry.sceneEnd().set_livelink_duration_sec(uint32_t(std::max<int64_t>(0, ms / 1000 + 1)));
    });
    QObject* context = &m_host.connectionContext();
    AppProps* a = m_host.appProps();
    SceneProps* s = m_host.sceneProps();
    if (a) {
        if (a->alwaysOnTop())
            mark(&F::set_always_on_top);
        else
            QObject::connect(a, &AppProps::alwaysOnTopChanged, context, [mark](bool on) {
                if (on) mark(&F::set_always_on_top);
            });
        QObject::connect(a, &AppProps::navigationPresetChanged, context, [&telemetry](int preset) {
            if (preset < 0 || preset > 2) return;
            if (F* f = telemetry.markFeatures()) f->set_nav_preset(F::NavPreset(preset + 1));
        });
        QObject::connect(a, &AppProps::useLocalSpaceChanged, context,
                         [mark](bool) { mark(&F::set_tool_local_space); });
        QObject::connect(a, &AppProps::currentToolChanged, context, [mark](int tool) {
            if (Mark set = toolMark(tool)) mark(set);
        });
        QObject::connect(a, &AppProps::showTabsOnHoverChanged, context,
                         [mark](bool) { mark(&F::set_hover_tabs); });
    }
    if (s) {
        QObject::connect(s, &SceneProps::camTypeChanged, context, [mark](int type) {
            if (type == kOrthographicCameraType) mark(&F::set_orthographic_camera);
        });
        QObject::connect(s, &SceneProps::camCollisionsUIChanged, context,
                         [mark](bool) { mark(&F::set_collisions); });
    }
}

void UsageWiring::onVersionChecked() {
    if (AppProps* props = m_host.appProps()) props->setLastVersionCheckTime(m_versionHandlerTime);
}

void UsageWiring::onUpdateLinkClicked() {
    if (AppProps* props = m_host.appProps())
        props->setLastVersionClickTime(epochSeconds ? epochSeconds() : QDateTime::currentSecsSinceEpoch());
    if (F* f = m_host.telemetry().markFeatures()) f->set_update_notifier(true);
}

}  // namespace kestrix

#include "usage_wiring.moc"
