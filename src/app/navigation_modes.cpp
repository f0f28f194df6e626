// Free look and walk navigation, which suspend the editing tools as playback does; walkthrough
// recording into a new saved camera with its still ends trimmed; flipping the up axis.
// Before Qt: its "slots" macro clashes with the scene's headers.
// clang-format off
#include "src/renderer/tamiro_core.h"
#include "src/scene/scene.h"
// clang-format on
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/animation/camera_config.h"
#include "src/animation/mouse3d_navigation.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/app_services.h"
#include "src/app/camera_controller.h"
#include "src/app/camera_host.h"
#include "src/app/live_link_watch.h"
#include "src/app/shortcut_table.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

// The navigation controller's mode of free look and walking.
constexpr int32_t kFreeLookPreset = 3;
constexpr int32_t kDomeLight = 10;

bool sameKeyframe(const nebx::CameraKeyframe& a, const nebx::CameraKeyframe& b) {
    // Float comparison: a NaN never equals, so such a keyframe is never dropped.
    return a.focalLength == b.focalLength && a.matrix == b.matrix && a.position == b.position;
}

// Entering free look or walk navigation (on) takes its navigation preset and the collisions the
// user asked for; leaving it ends the collisions.
void applyWalkCollisions(CameraHost& host, bool on) {
    if (on) {
        if (host.navigationController()) host.navigationController()->setPreset(kFreeLookPreset);
        if (host.sceneProps()) host.sceneProps()->setCamCollisionsCORE(host.sceneProps()->camCollisionsUI());
    } else if (host.sceneProps()) {
        host.sceneProps()->setCamCollisionsCORE(false);
    }
}

// The walker lets go of its keys and the navigation starts again in the new mode.
void restartNavigation(CameraHost& host) {
    nebx::TamiroCore* core = host.core() ? host.core()->tamiroCore() : nullptr;
    if (!core) return;
    if (core->scene()) core->scene()->walker().resetKeys();
    core->restartNavigation();
}

}  // namespace

void CameraController::updateToolSuspension() {
    const bool suspend = m_host.playing() || m_firstPersonNavigation || m_walkNavigation;
    if (suspend) {
        if (m_host.mainWindow()) m_host.mainWindow()->suspendToolWidgets(true);
        if (m_suspendedTool < 0 && m_host.appProps()) {
            const int tool = m_host.appProps()->currentTool();
            // Picking into a list is not a tool to come back to.
            m_suspendedTool = tool == shortcuts::kToolPickList ? shortcuts::kToolNone : tool;
            m_host.appProps()->setCurrentTool(shortcuts::kToolNone);
        }
    } else {
        if (m_suspendedTool >= 0 && m_host.appProps()) {
            const int tool = std::exchange(m_suspendedTool, -1);
            if (m_host.appProps()->currentTool() != tool) m_host.appProps()->setCurrentTool(tool);
        }
        m_suspendedTool = -1;
        if (m_host.mainWindow()) m_host.mainWindow()->suspendToolWidgets(false);
    }
    // A connected live-link host leaves only its one tool to switch.
    if (m_host.mainWindow())
        m_host.mainWindow()->setToolActionsEnabled(!suspend, m_host.liveLinkInfo().connected);
}

void CameraController::onFirstPerson(bool checked) {
    if (m_host.pauseFlags() != 0 || checked == m_firstPersonNavigation) return;
    m_firstPersonNavigation = checked;
    if (m_host.navigationController()) m_host.navigationController()->endDrag();
    if (m_host.overlayUnlocked() && m_host.renderer()) m_host.renderer()->setOverlayInputEnabled(!checked);
    updateToolSuspension();
    if (checked) {
        QWidget* viewport = m_host.mainWindow() ? m_host.mainWindow()->viewportWidget() : nullptr;
        if (viewport && !viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos())))
            QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    }
    applyWalkCollisions(m_host, checked);
    if (m_host.mainWindow()) m_host.mainWindow()->setInterfaceHidden(checked);
    if (checked) {
        if (m_host.mainWindow())
            m_host.mainWindow()->showStatusMessage(
                QCoreApplication::translate(
                    "TamiroApp",
                    "Free look mode: Use WASD, E/Q to move and mouse or arrow keys to look "
                    "around. Hold Shift to move faster."),
                10000);
        if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_free_look(true);
    }
    setWalkKeys(0);
    restartNavigation(m_host);
}

void CameraController::onFPSNavigation(bool enable) {
    if (m_host.pauseFlags() != 0 || enable == m_walkNavigation) return;
    m_walkNavigation = enable;
    if (m_host.navigationController()) m_host.navigationController()->endDrag();
    if (m_host.mainWindow()) m_host.mainWindow()->setWalkNavigationShown(enable);
    // Free look owns the collisions and the navigation mode while it runs.
    if (m_firstPersonNavigation) return;
    updateToolSuspension();
    applyWalkCollisions(m_host, enable);
    setWalkKeys(0);
    restartNavigation(m_host);
}

void CameraController::leaveNavigationModes() {
    if (!m_firstPersonNavigation && !m_walkNavigation) return;
    const bool freeLook = m_firstPersonNavigation;
    m_firstPersonNavigation = m_walkNavigation = false;
    if (m_host.sceneProps()) m_host.sceneProps()->setCamCollisionsCORE(false);
    if (freeLook && m_host.mainWindow()) m_host.mainWindow()->setInterfaceHidden(false);
    if (m_host.mainWindow()) m_host.mainWindow()->setWalkNavigationShown(false);
    updateToolSuspension();
}

nebx::CameraConfig* CameraController::recordedWalkthrough() { return m_host.recordedCamera(); }

void CameraController::onRecordWalkthrough(bool checked) {
    if (checked) {
        if (walkthroughRecording()) return;
        nebx::CameraConfig* camera =
            m_host.createCameraConfig(QCoreApplication::translate("TamiroApp", "Recorded Camera"), -1, false);
        if (!camera) {
            // No room for another saved camera: the record action goes off again.
            if (m_host.mainWindow()) m_host.mainWindow()->stopCameraRecording();
            return;
        }
        setWalkthroughRecording(camera);
        return;
    }
    if (!walkthroughRecording() && !recordedWalkthrough()) return;
    if (m_host.appProps() && m_host.appProps()->autoTrimCamera()) trimRecordedWalkthrough();
    setWalkthroughRecording(nullptr);
}

void CameraController::setWalkthroughRecording(nebx::CameraConfig* camera) {
    m_host.savedCameraCommands().recording = camera;
    m_recordingWalkthrough = camera != nullptr;
    if (camera) m_recordingClock.restart(2);
}

void CameraController::requestThumbnail(nebx::CameraConfig* camera) {
    m_host.savedCameraCommands().awaitingThumbnail = camera;
}

bool CameraController::thumbnailPending() { return !m_host.savedCameraCommands().awaitingThumbnail.isNull(); }

void CameraController::recordWalkthroughKey() {
    nebx::CameraConfig* camera = m_host.savedCameraCommands().recording;
    if (!camera) {
        // The recorded camera went (deleted, the scene ended): recording ends with it.
        m_recordingWalkthrough = false;
        logWarning("The recorded camera is gone: walkthrough recording stops.");
        if (m_host.mainWindow()) m_host.mainWindow()->stopCameraRecording();
        return;
    }
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    if (!core || !core->scene() || !core->scene()->activeCameraState()) return;
    if (core->getCameraParams()) core->setCameraParams();
    nebx::CameraKeyframe key = m_host.savedCameraCommands().currentKeyframe();
    key.time = float(double(m_recordingClock.elapsed(2)) * 0.001);
    camera->keyframes.push_back(key);
}

void CameraController::captureThumbnail(int32_t samples) {
    QPointer<nebx::CameraConfig>& request = m_host.savedCameraCommands().awaitingThumbnail;
    if (!request) return;
    if (samples <= 4) return;
    QImage image;
    if (grabFinalImage(image)) request->setThumbnail(QPixmap::fromImage(image));
    // A request whose picture could not be taken is dropped.
    request = nullptr;
}

void CameraController::trimRecordedWalkthrough() {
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

void CameraController::onFlipUpAxis() {
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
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
    if (m_host.mainWindow())
        m_host.mainWindow()->showStatusMessage(
            QCoreApplication::translate("TamiroApp", "Up axis flipped. ") +
                (up[1] > 0.5f ? QCoreApplication::translate("TamiroApp", "Y is now up.")
                              : QCoreApplication::translate("TamiroApp", "Z is now up.")),
            10000);
    if (FeaturesUsed* f = m_host.telemetry().markFeatures()) f->set_flip_axis(true);
    // The 3D mouse takes the new up axis with a new session.
    if (m_host.mouse3D()) {
        if (m_host.mouse3D()->isOpen()) m_host.mouse3D()->close();
        m_host.mouse3D()->enable();
    }
}

}  // namespace kestrix
