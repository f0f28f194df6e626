// The preferences and scene properties tied to what they change: the gizmo and selection
// display of the core's camera block, the post-processing options, the denoiser and the render
// size, light placement, the running job, and the window's own reactions; then every value is
// announced once, so the stored preferences are in force from the first frame. The enlarged
// font's style-sheet rules and side-panel widths.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"

#include "src/app/preference_wiring.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QObject>
#include <QSize>
#include <QVariant>
#include <QWidget>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/app/app_services.h"
#include "src/app/preference_wiring_host.h"
#include "src/app/render_settings_controller.h"
#include "src/app/shortcut_table.h"
#include "src/app/task_info.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

using shortcuts::kToolPlaceLights;

// Tools from this one on are the application's own: the gizmo sees no tool.
constexpr int kFirstNonGizmoTool = 8;

// One field of the gizmo settings changed; the camera itself is not written back.
template <typename Edit>
void editGizmo(nebx::TamiroCore* core, Edit edit) {
    nebx::CameraParams* p = core ? core->getCameraParams() : nullptr;
    if (!p) return;
    edit(p->gizmo);
    p->cameraEnabled = 0;
    core->setCameraParams();
}

// The red, green and blue of a highlight or selection colour; its opacity stays.
void setColour(float out[4], const QColor& colour) {
    out[0] = float(colour.redF());
    out[1] = float(colour.greenF());
    out[2] = float(colour.blueF());
}

}  // namespace

void PreferenceWiring::connectAppProps() {
    if (m_appPropsConnected || !m_host.appProps() || !m_host.sceneProps()) return;
    m_appPropsConnected = true;
    // The scene properties' camera values, and the tool's and space's manipulator refresh.
    m_host.connectCameraProps();
    AppProps* a = m_host.appProps();
    SceneProps* s = m_host.sceneProps();
    // The connections live as long as the application.
    QObject& context = m_host.connectionContext();

    QObject::connect(a, &AppProps::safeAllocationsChanged, &context, [this](bool on) {
        if (nebx::TamiroCore* core = m_host.editingCore()) core->setSafeAllocations(on);
    });
    QObject::connect(a, &AppProps::currentToolChanged, &context, [this](int tool) {
        editGizmo(m_host.editingCore(),
                  [&](nebx::GizmoParams& g) { g.mode = tool < kFirstNonGizmoTool ? tool : 0; });
        // However the placing tool ends (its key again, another tool), the light not placed
        // goes: it stayed in the scene, lit and shown, as a light nobody placed.
        if (tool != kToolPlaceLights) m_host.cancelLightPlacement();
    });
    QObject::connect(a, &AppProps::useLocalSpaceChanged, &context, [this](bool on) {
        editGizmo(m_host.editingCore(), [&](nebx::GizmoParams& g) { g.space = on ? 1 : 0; });
    });
    QObject::connect(a, &AppProps::selectionHighlightColorChanged, &context, [this](const QColor& c) {
        editGizmo(m_host.editingCore(), [&](nebx::GizmoParams& g) { setColour(g.values, c); });
    });
    QObject::connect(a, &AppProps::selectionColorChanged, &context, [this](const QColor& c) {
        editGizmo(m_host.editingCore(), [&](nebx::GizmoParams& g) { setColour(g.values + 4, c); });
    });
    // A percentage, for the highlight and the selection alike.
    QObject::connect(a, &AppProps::selectionOpacityChanged, &context, [this](int percent) {
        editGizmo(m_host.editingCore(),
                  [&](nebx::GizmoParams& g) { g.values[3] = g.values[7] = float(percent) * 0.01f; });
    });
    // The display and snapping switches: one byte of the gizmo settings each.
    using Byte = uint8_t& (*)(nebx::GizmoParams&);
    auto onSwitch = [this, a, &context](void (AppProps::*signal)(bool), Byte byte) {
        QObject::connect(a, signal, &context, [this, byte](bool on) {
            editGizmo(m_host.editingCore(), [&](nebx::GizmoParams& g) { byte(g) = on ? 1 : 0; });
        });
    };
    using G = nebx::GizmoParams;
    onSwitch(&AppProps::selectionOutliningChanged, [](G& g) -> uint8_t& { return g.flags[0]; });
    onSwitch(&AppProps::selectionHighlightingChanged, [](G& g) -> uint8_t& { return g.flags[2]; });
    onSwitch(&AppProps::selectionShadowingChanged, [](G& g) -> uint8_t& { return g.flags[3]; });
    onSwitch(&AppProps::selectionInnerContoursChanged, [](G& g) -> uint8_t& { return g.flags[1]; });
    onSwitch(&AppProps::selectionHighlightMovesChanged, [](G& g) -> uint8_t& { return g.flags[4]; });

    // The navigation preset and pivot type, the sensitivity and the roll snap angle are tied
    // where the controller is made (navigation_settings.cpp); the window ties the lights
    // panel's and the camera panels' preferences itself when it builds them.
    QObject::connect(a, &AppProps::alwaysOnTopChanged, &context, [this](bool on) {
        if (AppMainWindow* window = m_host.mainWindow()) window->onAlwaysOnTop(on);
    });
    QObject::connect(a, &AppProps::enlargeFontChanged, &context, [this](bool on) { onEnlargeFont(on); });

    auto post = [this](const char* name, const QVariant& value) {
        if (RendererCore* core = m_host.core()) core->setPostOption(name, value);
    };
    QObject::connect(a, &AppProps::autoExposureTimeChanged, &context,
                     [post](float v) { post("auto_exposure_time", v); });
    QObject::connect(a, &AppProps::denoiserChoiceChanged, &context, [this](int choice) {
        AppMainWindow* window = m_host.mainWindow();
        if (window) window->showDenoiserControls(choice);
        // The denoiser changes at the size rendered now; before the first request there is none.
        RendererCore* core = m_host.core();
        const QSize rendered = m_host.renderResolution();
        if (!core || rendered.width() <= 0 || rendered.height() <= 0 ||
            !m_host.requestedResolution().isValid() || m_host.offlineSettingsActive())
            return;
        RendererCore::ResolutionRequest r;
        r.width = rendered.width();
        r.height = rendered.height();
        r.upscale = m_host.appProps()->upscaleInteractive();
        r.denoiserMode = m_host.chooseDenoiserMode(false);
        // Refused, the render keeps the denoiser it had, which the user must hear of.
        if (!core->changeResolution(r))
            tellBuffersRefused(window, *core, "Not enough memory to change the denoiser");
        else if (window)
            window->setRenderResolution(r.width, r.height);
    });
    QObject::connect(a, &AppProps::denoiserSwitchSamplesChanged, &context,
                     [post](int v) { post("ai_first_sample", v); });
    QObject::connect(a, &AppProps::upscaleInteractiveChanged, &context,
                     [this](bool) { m_host.onResolutionChange(); });
    QObject::connect(a, &AppProps::viewportUpscaleSharpnessChanged, &context,
                     [post](float v) { post("vp_upscale_sharpness", v); });
    QObject::connect(a, &AppProps::hdrOnChanged, &context, [post](bool v) { post("hdr_on", v); });
    QObject::connect(a, &AppProps::hdrWhiteLevelChanged, &context,
                     [post](float v) { post("hdr_white_level", v); });
    QObject::connect(a, &AppProps::hdrMaxLuminanceChanged, &context,
                     [post](float v) { post("hdr_luminance_clamp", v); });

    onSwitch(&AppProps::snapVertexEnabledChanged, [](G& g) -> uint8_t& { return g.managerFlag; });
    onSwitch(&AppProps::snapTranslationEnabledChanged, [](G& g) -> uint8_t& { return g.switches[0]; });
    onSwitch(&AppProps::snapRotationEnabledChanged, [](G& g) -> uint8_t& { return g.switches[1]; });
    onSwitch(&AppProps::snapScaleEnabledChanged, [](G& g) -> uint8_t& { return g.switches[2]; });
    auto onStep = [this, a, &context](void (AppProps::*signal)(float), int index) {
        QObject::connect(a, signal, &context, [this, index](float v) {
            editGizmo(m_host.editingCore(), [&](nebx::GizmoParams& g) { g.switchValues[index] = v; });
        });
    };
    onStep(&AppProps::snapTranslationValueChanged, 0);
    onStep(&AppProps::snapRotationValueChanged, 1);
    onStep(&AppProps::snapScaleValueChanged, 2);

    // A light following the cursor is placed again with the new placement.
    auto placeAgain = [this] {
        AppMainWindow* window = m_host.mainWindow();
        if (!m_host.appProps() || m_host.appProps()->currentTool() != kToolPlaceLights || !window) return;
        QWidget* viewport = window->viewportWidget();
        if (!viewport || !viewport->underMouse() || viewport->width() <= 0 || viewport->height() <= 0) return;
        const QPoint at = viewport->mapFromGlobal(QCursor::pos());
        int x = at.x(), y = at.y();
        const QSize rendered = m_host.renderResolution();
        if (rendered.width() > 0 && rendered.height() > 0) {
            x = int(double(x) * rendered.width() / viewport->width());
            y = int(double(y) * rendered.height() / viewport->height());
        }
        m_host.placeLightAtCursor(x, y, QApplication::keyboardModifiers(), false);
    };
    QObject::connect(a, &AppProps::placeLightsOrientModeChanged, &context, placeAgain);
    QObject::connect(a, &AppProps::placeLightsDistanceChanged, &context, placeAgain);
    QObject::connect(a, &AppProps::placeLightsRotationChanged, &context, placeAgain);
    QObject::connect(a, &AppProps::placeLightsSnapOnChanged, &context, placeAgain);
    QObject::connect(a, &AppProps::placeLightsSnapDistanceChanged, &context, placeAgain);
    // A rendering job keeps its own frames.
    QObject::connect(a, &AppProps::snapshotFirstFrameChanged, &context, [this](int frame) {
        OfflineRenderTaskInfo& job = m_host.currentOfflineJob();
        if (!job.isRunning()) job.currentFrame = frame;
    });

    QObject::connect(s, &SceneProps::autoUpdateDynamicObjectsChanged, &context, [this](bool on) {
        RendererCore* core = m_host.core();
        if (on && core) core->updateDynamicObjects(m_host.timeline().scene.time());
        if (AppMainWindow* window = m_host.mainWindow()) window->onAutoUpdateAnimChange(on);
    });
    QObject::connect(s, &SceneProps::renderMetersScaleChanged, &context, [this](double scale) {
        if (AppMainWindow* window = m_host.mainWindow()) window->onRenderMetersScaleChanged(scale);
    });

    a->emitAllChanged();
    s->emitAllChanged();
}

void PreferenceWiring::onEnlargeFont(bool enlarge) {
    if (enlarge == m_fontEnlarged) return;
    m_fontEnlarged = enlarge;
    // The rules are appended, so the last change wins over every earlier one. Both in one
    // change: each change restyles every widget of the application, which takes seconds.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QString sheet = application->styleSheet();
        sheet += QStringLiteral("\nQWidget { font: ") + (enlarge ? "14" : "11") + "px; }";
        sheet += QStringLiteral("\nQGroupBox { font: 13px; }");
        application->setStyleSheet(sheet);
    }
    if (AppMainWindow* window = m_host.mainWindow()) window->setSidePanelWidth(enlarge ? 330 : 300);
}

}  // namespace kestrix
