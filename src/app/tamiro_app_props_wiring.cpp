// The preferences and scene properties tied to what they change: the gizmo and selection
// display of the core's camera block, the post-processing options, the denoiser and the render
// size, light placement, the running job, and the window's own reactions; then every value is
// announced once, so the stored preferences are in force from the first frame. The enlarged
// font's style-sheet rules and side-panel widths.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QWidget>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/app/usage_statistics_opt_in.h"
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

void TamiroApp::connectAppProps() {
    if (m_appPropsConnected || !m_appProps || !m_sceneProps) return;
    m_appPropsConnected = true;
    // The scene properties' camera values, and the tool's and space's manipulator refresh.
    m_cameraController.connectCameraProps();
    AppProps* a = m_appProps;
    SceneProps* s = m_sceneProps;

    connect(a, &AppProps::safeAllocationsChanged, this, [this](bool on) {
        if (nebx::TamiroCore* core = editingCore()) core->setSafeAllocations(on);
    });
    connect(a, &AppProps::currentToolChanged, this, [this](int tool) {
        editGizmo(editingCore(), [&](nebx::GizmoParams& g) { g.mode = tool < kFirstNonGizmoTool ? tool : 0; });
    });
    connect(a, &AppProps::useLocalSpaceChanged, this,
            [this](bool on) { editGizmo(editingCore(), [&](nebx::GizmoParams& g) { g.space = on ? 1 : 0; }); });
    connect(a, &AppProps::selectionHighlightColorChanged, this, [this](const QColor& c) {
        editGizmo(editingCore(), [&](nebx::GizmoParams& g) { setColour(g.values, c); });
    });
    connect(a, &AppProps::selectionColorChanged, this, [this](const QColor& c) {
        editGizmo(editingCore(), [&](nebx::GizmoParams& g) { setColour(g.values + 4, c); });
    });
    // A percentage, for the highlight and the selection alike.
    connect(a, &AppProps::selectionOpacityChanged, this, [this](int percent) {
        editGizmo(editingCore(), [&](nebx::GizmoParams& g) { g.values[3] = g.values[7] = float(percent) * 0.01f; });
    });
    // The display and snapping switches: one byte of the gizmo settings each.
    using Byte = uint8_t& (*)(nebx::GizmoParams&);
    auto onSwitch = [this, a](void (AppProps::*signal)(bool), Byte byte) {
        connect(a, signal, this, [this, byte](bool on) {
            editGizmo(editingCore(), [&](nebx::GizmoParams& g) { byte(g) = on ? 1 : 0; });
        });
    };
    using G = nebx::GizmoParams;
    onSwitch(&AppProps::selectionOutliningChanged, [](G& g) -> uint8_t& { return g.flags[0]; });
    onSwitch(&AppProps::selectionHighlightingChanged, [](G& g) -> uint8_t& { return g.flags[2]; });
    onSwitch(&AppProps::selectionShadowingChanged, [](G& g) -> uint8_t& { return g.flags[3]; });
    onSwitch(&AppProps::selectionInnerContoursChanged, [](G& g) -> uint8_t& { return g.flags[1]; });
    onSwitch(&AppProps::selectionHighlightMovesChanged, [](G& g) -> uint8_t& { return g.flags[4]; });

    connect(a, &AppProps::telemetryEnabledChanged, this, [](bool on) { setUsageStatisticsOptIn(on); });
    // The navigation preset and pivot type, the sensitivity and the roll snap angle are tied
    // where the controller is made (navigation_settings.cpp); the window ties the lights
    // panel's and the camera panels' preferences itself when it builds them.
    connect(a, &AppProps::alwaysOnTopChanged, this, [this](bool on) {
        if (m_mainWindow) m_mainWindow->onAlwaysOnTop(on);
    });
    connect(a, &AppProps::enlargeFontChanged, this, &TamiroApp::onEnlargeFont);

    auto post = [this](const char* name, const QVariant& value) {
        if (m_core) m_core->setPostOption(name, value);
    };
    connect(a, &AppProps::autoExposureTimeChanged, this, [post](float v) { post("auto_exposure_time", v); });
    connect(a, &AppProps::denoiserChoiceChanged, this, [this](int choice) {
        if (m_mainWindow) m_mainWindow->showDenoiserControls(choice);
        // The denoiser changes at the size rendered now; before the first request there is none.
        if (!m_core || m_renderWidth <= 0 || m_renderHeight <= 0 || !m_requestedResolution.isValid() ||
            offlineSettingsActive())
            return;
        RendererCore::ResolutionRequest r;
        r.width = m_renderWidth;
        r.height = m_renderHeight;
        r.upscale = m_appProps->upscaleInteractive();
        r.denoiserMode = chooseDenoiserMode(false);
        if (m_core->changeResolution(r) && m_mainWindow) m_mainWindow->setRenderResolution(r.width, r.height);
    });
    connect(a, &AppProps::denoiserSwitchSamplesChanged, this, [post](int v) { post("ai_first_sample", v); });
    connect(a, &AppProps::upscaleInteractiveChanged, this, [this](bool) { onResolutionChange(); });
    connect(a, &AppProps::viewportUpscaleSharpnessChanged, this,
            [post](float v) { post("vp_upscale_sharpness", v); });
    connect(a, &AppProps::hdrOnChanged, this, [post](bool v) { post("hdr_on", v); });
    connect(a, &AppProps::hdrWhiteLevelChanged, this, [post](float v) { post("hdr_white_level", v); });
    connect(a, &AppProps::hdrMaxLuminanceChanged, this, [post](float v) { post("hdr_luminance_clamp", v); });

    onSwitch(&AppProps::snapVertexEnabledChanged, [](G& g) -> uint8_t& { return g.managerFlag; });
    onSwitch(&AppProps::snapTranslationEnabledChanged, [](G& g) -> uint8_t& { return g.switches[0]; });
    onSwitch(&AppProps::snapRotationEnabledChanged, [](G& g) -> uint8_t& { return g.switches[1]; });
    onSwitch(&AppProps::snapScaleEnabledChanged, [](G& g) -> uint8_t& { return g.switches[2]; });
    auto onStep = [this, a](void (AppProps::*signal)(float), int index) {
        connect(a, signal, this, [this, index](float v) {
            editGizmo(editingCore(), [&](nebx::GizmoParams& g) { g.switchValues[index] = v; });
        });
    };
    onStep(&AppProps::snapTranslationValueChanged, 0);
    onStep(&AppProps::snapRotationValueChanged, 1);
    onStep(&AppProps::snapScaleValueChanged, 2);

    // A light following the cursor is placed again with the new placement.
    auto placeAgain = [this] {
        if (!m_appProps || m_appProps->currentTool() != kToolPlaceLights || !m_mainWindow) return;
        QWidget* viewport = m_mainWindow->viewportWidget();
        if (!viewport || !viewport->underMouse() || viewport->width() <= 0 || viewport->height() <= 0) return;
        const QPoint at = viewport->mapFromGlobal(QCursor::pos());
        int x = at.x(), y = at.y();
        if (m_renderWidth > 0 && m_renderHeight > 0) {
            x = int(double(x) * m_renderWidth / viewport->width());
            y = int(double(y) * m_renderHeight / viewport->height());
        }
        placeLightAtCursor(x, y, QApplication::keyboardModifiers(), false);
    };
    connect(a, &AppProps::placeLightsOrientModeChanged, this, placeAgain);
    connect(a, &AppProps::placeLightsDistanceChanged, this, placeAgain);
    connect(a, &AppProps::placeLightsRotationChanged, this, placeAgain);
    connect(a, &AppProps::placeLightsSnapOnChanged, this, placeAgain);
    connect(a, &AppProps::placeLightsSnapDistanceChanged, this, placeAgain);
    // A rendering job keeps its own frames.
    connect(a, &AppProps::snapshotFirstFrameChanged, this, [this](int frame) {
        if (!m_currentOfflineJob.isRunning()) m_currentOfflineJob.currentFrame = frame;
    });

    connect(s, &SceneProps::autoUpdateDynamicObjectsChanged, this, [this](bool on) {
        if (on && m_core) m_core->updateDynamicObjects(m_timelineController.timeline().scene.time());
        if (m_mainWindow) m_mainWindow->onAutoUpdateAnimChange(on);
    });
    connect(s, &SceneProps::renderMetersScaleChanged, this, [this](double scale) {
        if (m_mainWindow) m_mainWindow->onRenderMetersScaleChanged(scale);
    });

    a->emitAllChanged();
    s->emitAllChanged();
}

void TamiroApp::onEnlargeFont(bool enlarge) {
    if (enlarge == m_fontEnlarged) return;
    m_fontEnlarged = enlarge;
    // The rules are appended, so the last change wins over every earlier one.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QString sheet = application->styleSheet();
        sheet += QStringLiteral("\nQWidget { font: ") + (enlarge ? "14" : "11") + "px; }";
        application->setStyleSheet(sheet);
        sheet += QStringLiteral("\nQGroupBox { font: 13px; }");
        application->setStyleSheet(sheet);
    }
    if (m_mainWindow) m_mainWindow->setSidePanelWidth(enlarge ? 330 : 300);
}

}  // namespace kestrix
