// The live-link connection as the idle tick follows it: read under the servers' lock, it
// takes the window and the tools in use aside while a client is connected; and the saved and
// active cameras after a live-link batch changed the scene's plugins.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
// clang-format on
#include "src/app/live_link_controller.h"

#include <QCoreApplication>
#include <QSize>
#include <QVector>

#include "src/animation/camera_config.h"
#include "src/app/app_services.h"
#include "src/app/live_link_host.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The tool that stays when a live-link client connects.
constexpr int kLiveLinkKeptTool = 8;

LiveLinkInfo toInfo(const LiveLinkReadings& r) {
    LiveLinkInfo info;
    info.value = r.port;
    if (!r.running)
        info.state = 0;
    else if (!r.clientConnected) {
        info.state = 1;
        // The first server's port is taken, say: its port reads 0.
        if (r.port == 0 && r.secondPort > 0) {
            info.value = r.secondPort;
            info.secondOnly = true;
        }
    } else if (r.secondSession) {
        info.state = 3;
        info.value = r.secondPort;
    } else
        info.state = 2;
    info.connected = info.state == 2 || info.state == 3;
    info.changesReceived = info.connected ? r.changesReceived : 0;
    return info;
}

}  // namespace

void LiveLinkController::followConnection() {
    LiveLinkMonitor* monitor = m_host.monitor();
    if (!monitor) return;
    LiveLinkMonitor& live = *monitor;
    live.lock();
    live.setGuiReading(true);
    const LiveLinkReadings readings = live.read();
    const LiveLinkInfo info = toInfo(readings);
    if (info.connected && m_host.mainWindow() && m_host.mainWindow()->homeWindowExists())
        m_host.mainWindow()->closeHomeAndShowMainWindow();
    if (m_watch.stateDiffers(info) && info.connected && m_host.idlePaused()) m_host.onFocusIn();
    if (readings.clientConnected && readings.newSceneReady) m_host.loadLiveLinkScene(info.state);
    // The protocol has no answer that would tell the host: the user learns it here, not only
    // in the log.
    if (readings.appendFailures > m_appendFailuresSeen && m_host.mainWindow())
        m_host.mainWindow()->showStatusMessage(
            QCoreApplication::translate("TamiroApp", "Live link: a file the host appended was not read: %1")
                .arg(QString::fromStdString(readings.lastAppendFailure)),
            0);
    m_appendFailuresSeen = readings.appendFailures;
    if (m_watch.take(info)) {
        AppProps& props = *m_host.appProps();
        if (info.connected) {
            if (m_host.mainWindow()) m_host.mainWindow()->hideForLiveLink();
            const int32_t tool = props.currentTool();
            m_watch.setToolAside(tool);
            if (tool != kLiveLinkKeptTool) props.setCurrentTool(0);
        } else {
            const int32_t tool = m_watch.takeToolAside();
            if (tool >= 0) props.setCurrentTool(tool);
            if (m_host.mainWindow()) m_host.mainWindow()->showAfterLiveLink();
        }
        if (m_host.mainWindow()) m_host.mainWindow()->updateLiveLinkState(info.state);
        m_host.liveLinkToggled(info);
    }
    live.setGuiReading(false);
    live.unlock();
}

void LiveLinkController::followLiveLinkCameras() {
    nebx::TamiroCore* core = m_host.core() ? m_host.core()->tamiroCore() : nullptr;
    if (!core || !core->takeLiveLinkPluginsChanged()) return;
    m_host.createCameraConfig(QCoreApplication::translate("TamiroApp", "Original Camera"), 0, true);
    const QVector<nebx::CameraConfig*>& cameras = m_host.savedCameraCommands().cameras;
    AppMainWindow* window = m_host.mainWindow();
    if (window && !cameras.isEmpty() && window->currentCameraCardIndex() != 0)
        window->setCurrentCameraCard(cameras.first());
    nebx::Scene* scene = core->scene();
    if (m_host.offlineJobRunning() || !scene || scene->cameras().count() == 0) return;
    const int32_t active = scene->activeCamera();
    if (active != 0) {
        // Camera 0 at once, then the camera that was active through a real switch, so that
        // everything a camera change refreshes sees it again.
        scene->setActiveCamera(0);
        if (nebx::CameraState* camera = scene->activeCameraState()) camera->changed = 1;
        core->resetAccumulation(true, false);
    }
    int width = 0, height = 0;
    if (const nebx::CameraState* camera = scene->activeCameraState()) {
        // A stereo cube map's size is the panorama's own.
        const bool cube = (camera->lensFlags & nebx::kCameraTypeMask) == nebx::kCameraStereoCube6x1;
        width = cube ? 1280 : camera->renderWidth;
        height = cube ? 720 : camera->renderHeight;
    }
    core->setActiveCamera(active);
    if (width <= 0 || height <= 0) return;
    const bool offline = m_host.offlineSettingsActive();
    if (m_host.fitRenderResolution(width, height, offline, true) == m_host.renderResolution() ||
        cameras.isEmpty())
        return;
    const nebx::CameraConfig* first = cameras.first();
    m_host.onResolutionChange(int(first->renderWidth), int(first->renderHeight), offline);
}

}  // namespace kestrix
