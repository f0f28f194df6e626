// Free look and walk navigation, which suspend the editing tools as playback does; walkthrough
// recording into a new saved camera with its still ends trimmed; flipping the up axis.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// clang-format on
#include <QCoreApplication>
#include <QCursor>
#include <QWidget>
#include <cstdlib>
#include <utility>
#include <vector>

#include "src/animation/camera_config.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/shortcut_table.h"
#include "src/app/tamiro_app.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

// The navigation controller's mode of free look and walking.
constexpr int32_t kFreeLookPreset = 3;
constexpr int32_t kDomeLight = 10;

bool sameKeyframe(const nebx::CameraKeyframe& a, const nebx::CameraKeyframe& b) {
    // Float comparison: a NaN never equals, so such a keyframe is never dropped.
    return a.focalLength == b.focalLength && a.matrix == b.matrix && a.position == b.position;
}

}  // namespace

void TamiroApp::updateToolSuspension() {
    const bool suspend = m_playing || m_firstPersonNavigation || m_walkNavigation;
    if (suspend) {
        if (m_mainWindow) m_mainWindow->suspendToolWidgets(true);
        if (m_suspendedTool < 0 && m_appProps) {
            const int tool = m_appProps->currentTool();
            // Picking into a list is not a tool to come back to.
            m_suspendedTool = tool == shortcuts::kToolPickList ? shortcuts::kToolNone : tool;
            m_appProps->setCurrentTool(shortcuts::kToolNone);
        }
    } else {
        if (m_suspendedTool >= 0 && m_appProps) {
            const int tool = std::exchange(m_suspendedTool, -1);
            if (m_appProps->currentTool() != tool) m_appProps->setCurrentTool(tool);
        }
        m_suspendedTool = -1;
        if (m_mainWindow) m_mainWindow->suspendToolWidgets(false);
    }
    // A connected live-link host leaves only its one tool to switch.
    if (m_mainWindow) m_mainWindow->setToolActionsEnabled(!suspend, m_liveLink.seen().connected);
}

void TamiroApp::onFirstPerson(bool checked) {
    if (m_pauseFlags != 0 || checked == m_firstPersonNavigation) return;
    m_firstPersonNavigation = checked;
    if (m_navigationController) m_navigationController->endDrag();
    if (overlayUnlocked() && m_renderer) m_renderer->setOverlayInputEnabled(!checked);
    updateToolSuspension();
    if (checked) {
        QWidget* viewport = m_mainWindow ? m_mainWindow->viewportWidget() : nullptr;
        if (viewport && !viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos())))
            QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
        if (m_navigationController) m_navigationController->setPreset(kFreeLookPreset);
        if (m_sceneProps) m_sceneProps->setCamCollisionsCORE(m_sceneProps->camCollisionsUI());
    } else if (m_sceneProps) {
        m_sceneProps->setCamCollisionsCORE(false);
    }
    if (m_mainWindow) m_mainWindow->setInterfaceHidden(checked);
    if (checked) {
        if (m_mainWindow)
            m_mainWindow->showStatusMessage(
                QCoreApplication::translate(
                    "TamiroApp",
                    "Free look mode: Use WASD, E/Q to move and mouse or arrow keys to look "
                    "around. Hold Shift to move faster."),
                10000);
        if (m_telemetry.enabled) m_telemetry.freeLookUsed = true;
    }
    setWalkKeys(0);
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (core) {
        if (core->scene()) core->scene()->resetWalkKeys();
        core->restartNavigation();
    }
}

void TamiroApp::onFPSNavigation(bool enable) {
    if (m_pauseFlags != 0 || enable == m_walkNavigation) return;
    m_walkNavigation = enable;
    if (m_navigationController) m_navigationController->endDrag();
    if (m_mainWindow) m_mainWindow->setWalkNavigationShown(enable);
    // Free look owns the collisions and the navigation mode while it runs.
    if (m_firstPersonNavigation) return;
    updateToolSuspension();
    if (enable) {
        if (m_navigationController) m_navigationController->setPreset(kFreeLookPreset);
        if (m_sceneProps) m_sceneProps->setCamCollisionsCORE(m_sceneProps->camCollisionsUI());
    } else if (m_sceneProps) {
        m_sceneProps->setCamCollisionsCORE(false);
    }
    setWalkKeys(0);
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    if (core) {
        if (core->scene()) core->scene()->resetWalkKeys();
        core->restartNavigation();
    }
}

void TamiroApp::leaveNavigationModes() {
    if (!m_firstPersonNavigation && !m_walkNavigation) return;
    const bool freeLook = m_firstPersonNavigation;
    m_firstPersonNavigation = m_walkNavigation = false;
    if (m_sceneProps) m_sceneProps->setCamCollisionsCORE(false);
    if (freeLook && m_mainWindow) m_mainWindow->setInterfaceHidden(false);
    if (m_mainWindow) m_mainWindow->setWalkNavigationShown(false);
    updateToolSuspension();
}

nebx::CameraConfig* TamiroApp::recordedWalkthrough() {
    return m_editing ? savedCameraCommands().recording.data() : nullptr;
}

void TamiroApp::onRecordWalkthrough(bool checked) {
    if (checked) {
        if (m_recordingWalkthrough) return;
        nebx::CameraConfig* camera =
            createCameraConfig(QCoreApplication::translate("TamiroApp", "Recorded Camera"), -1, false);
        if (!camera) {
            // No room for another saved camera: the record action goes off again.
            if (m_mainWindow) m_mainWindow->stopCameraRecording();
            return;
        }
        setWalkthroughRecording(camera);
        return;
    }
    if (!m_recordingWalkthrough && !recordedWalkthrough()) return;
    if (m_appProps && m_appProps->autoTrimCamera()) trimRecordedWalkthrough();
    setWalkthroughRecording(nullptr);
}

void TamiroApp::trimRecordedWalkthrough() {
    nebx::CameraConfig* camera = recordedWalkthrough();
    if (!camera || camera->keyframes.size() < 2) return;
    std::vector<nebx::CameraKeyframe>& keys = camera->keyframes;
    // The still end: the first keyframe of the last run of equal ones stays.
    int k = int(keys.size()) - 2;
    while (k >= 0 && sameKeyframe(keys[size_t(k)], keys[size_t(k) + 1])) --k;
    if (k >= 0 && size_t(k) + 2 < keys.size()) keys.resize(size_t(k) + 2);
    // The still start: its last keyframe becomes the first, at time 0; a recording that never
    // moved keeps all of its keyframes.
    size_t j = 0;
    while (j + 1 < keys.size() && sameKeyframe(keys[j], keys[j + 1])) ++j;
    if (j + 1 >= keys.size() || j == 0) return;
    keys.erase(keys.begin(), keys.begin() + std::ptrdiff_t(j));
    const float start = keys.front().time;
    for (nebx::CameraKeyframe& key : keys) key.time -= start;
}

void TamiroApp::onFlipUpAxis() {
    nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr;
    nebx::Scene* scene = core ? core->scene() : nullptr;
    nebx::CameraState* camera = scene ? scene->activeCameraState() : nullptr;
    if (!camera) return;
    camera->upAxisZ = camera->upAxisZ == 1 ? 0 : 1;
    camera->changed = 1;
    const bool zUp = camera->upAxisZ == 1;
    const float up[3] = {0.0f, zUp ? 0.0f : 1.0f, zUp ? 1.0f : 0.0f};
    for (nebx::LightEx* light : scene->lightObjects()) {
        if (!light || light->removed || light->kind() != kDomeLight) continue;
        for (int i = 0; i < 3; ++i) light->upVector[i] = up[i];
        light->markSunDataDirty();
    }
    scene->lights().markLightsDirty();
    core->resetAccumulation(true, false);
    if (m_mainWindow)
        m_mainWindow->showStatusMessage(
            QCoreApplication::translate("TamiroApp", "Up axis flipped. ") +
                (up[1] > 0.5f ? QCoreApplication::translate("TamiroApp", "Y is now up.")
                              : QCoreApplication::translate("TamiroApp", "Z is now up.")),
            10000);
    if (m_telemetry.enabled) m_telemetry.flipAxisUsed = true;
    // The 3D mouse takes the new up axis with a new session.
    if (m_mouse3D) {
        if (m_mouse3D->isOpen()) m_mouse3D->close();
        m_mouse3D->enable();
    }
}

}  // namespace kestrix
