// The idle tick: one turn of the interactive frame loop on the GUI thread, run by a
// zero-interval timer whenever the event loop has nothing else to do. It drains the task queue,
// follows the live-link connection, then renders a material preview, sleeps or renders one
// viewport frame.
#include <QThread>
#include <QWidget>

#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"

namespace kestrix {

namespace {

// The frame age below which a paused viewport is not refreshed (about 60 presents a second).
constexpr int64_t kPausedFrameMs = 16;
// The tool that stays when a live-link client connects.
constexpr int kLiveLinkKeptTool = 8;

LiveLinkInfo toInfo(const LiveLinkReadings& r) {
    LiveLinkInfo info;
    info.value = r.port;
    if (!r.running)
        info.state = 0;
    else if (!r.clientConnected)
        info.state = 1;
    else if (r.secondSession) {
        info.state = 3;
        info.value = r.secondPort;
    } else
        info.state = 2;
    info.connected = info.state == 2 || info.state == 3;
    return info;
}

}  // namespace

void TamiroApp::onFocusIn() {
    // Only the user's own pause survives regaining the focus.
    const uint32_t before = m_pauseFlags;
    m_pauseFlags &= kUserPause;
    // The window showed the focus pause; it shows its end too.
    if (m_pauseFlags != before && m_mainWindow) m_mainWindow->showPauseFlags(m_pauseFlags);
    if (state() == kStateRenderingInteractivePaused && m_pauseFlags == 0)
        setState(kStateRenderingInteractive);
    if (state() == kStateRenderingOfflinePaused && m_pauseFlags == 0) setState(kStateRenderingOffline);
}

void TamiroApp::runIdleTick() {
    m_suppressProgressEvents = false;
    processTasks();
    // A finished job run may have ended the application inside the queue.
    if (m_offlineJobs.closing()) return;

    if (m_services.liveLink) {
        LiveLinkMonitor& live = *m_services.liveLink;
        live.lock();
        live.setGuiReading(true);
        const LiveLinkReadings readings = live.read();
        const LiveLinkInfo info = toInfo(readings);
        if (info.connected && m_mainWindow && m_mainWindow->homeWindowExists())
            m_mainWindow->closeHomeAndShowMainWindow();
        if (m_liveLink.stateDiffers(info) && info.connected && (m_pauseFlags & kIdlePause)) onFocusIn();
        if (readings.clientConnected && readings.newSceneReady) loadScene(QString(), QString(), info.state);
        if (m_liveLink.take(info)) {
            if (info.connected) {
                if (m_mainWindow) m_mainWindow->hideForLiveLink();
                const int32_t tool = m_appProps->currentTool();
                m_liveLink.setToolAside(tool);
                if (tool != kLiveLinkKeptTool) m_appProps->setCurrentTool(0);
            } else {
                const int32_t tool = m_liveLink.takeToolAside();
                if (tool >= 0) m_appProps->setCurrentTool(tool);
                if (m_mainWindow) m_mainWindow->showAfterLiveLink();
            }
            if (m_mainWindow) m_mainWindow->updateLiveLinkState(info.state);
            Q_EMIT liveLinkToggled(info);
        }
        live.setGuiReading(false);
        live.unlock();
    }

    if (m_mainWindow && m_mainWindow->renderPendingMaterialPreview()) {
        m_frameTimer.restart(1);
    } else if (m_pauseFlags != 0 && m_frameTimer.elapsed(1) < kPausedFrameMs) {
        QThread::msleep(1);
    } else {
        renderViewportFrame();
        if (framesSinceLoad() > 3 && m_mainWindow && m_mainWindow->viewportWidget())
            m_mainWindow->viewportWidget()->setVisible(true);
    }
    // A regression test run follows the frames.
    stepTests();
    m_suppressProgressEvents = true;
}

}  // namespace kestrix
