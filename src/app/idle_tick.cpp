// The idle tick: one turn of the interactive frame loop on the GUI thread, run by a
// zero-interval timer whenever the event loop has nothing else to do. It drains the task queue,
// follows the live-link connection, then renders a material preview, sleeps or renders one
// viewport frame.
#include <QThread>
#include <QWidget>

#include "src/app/tamiro_app.h"
#include "src/ui/app_props.h"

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
    m_pauseFlags &= kUserPause;
    if (state() == kStateRenderingInteractivePaused && m_pauseFlags == 0)
        setState(kStateRenderingInteractive);
    if (state() == kStateRenderingOfflinePaused && m_pauseFlags == 0) setState(kStateRenderingOffline);
}

void TamiroApp::runIdleTick() {
    m_suppressProgressEvents = false;
    processTasks();
    // A finished job run may have ended the application inside the queue.
    if (m_outcome.closing()) return;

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
            emit liveLinkToggled(info);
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
    m_suppressProgressEvents = true;
}

int TamiroApp::renderViewportFrame() {
    if (!m_core) return 3;
    const OfflineRenderTaskInfo& job = m_currentOfflineJob;
    const bool jobRenders = job.state == kOfflineRendering;
    // Paused, or a live-link sequence waiting for its host: the viewport only presents.
    const bool presentOnly = m_pauseFlags != 0 || job.state == kOfflineAwaitingUpdate;
    int limit = 0;
    if (!jobRenders && m_appProps->pauseOnSamplesReached()) limit = m_appProps->pauseSampleThreshold();
    if (jobRenders && job.isSequence()) {
        const double fps = m_appProps->sequenceFPS() > 0.0f ? m_appProps->sequenceFPS() : 24.0;
        m_core->updateDynamicObjects(static_cast<double>(job.currentFrame) / fps);
    }
    // A job shows its image five times a second, and its last sample always: presenting scales
    // the frame to the viewport, which for a small render costs far more than its sample.
    if (jobRenders) {
        const bool present = job.samplesLeft <= 1 || m_jobPresentTimer.elapsed(1) >= 200;
        if (present) m_jobPresentTimer.restart(1);
        m_core->setPresentFrames(present);
    } else {
        m_core->setPresentFrames(true);
    }
    m_core->setManipulationTool(m_appProps->currentTool(), m_appProps->useLocalSpace());
    const int result = presentOnly ? 1 : m_core->renderFrame(limit);
    ++m_viewportFrames;
    // The status figures follow the rendered frames, at most every 30 ms.
    if (result == 0) m_statistics = m_core->statistics();
    if (m_mainWindow && m_statisticsTimer.elapsed(1) > 30) {
        m_statisticsTimer.restart(1);
        m_mainWindow->updateRenderStatistics(m_statistics);
    }
    m_frameTimer.restart(1);
    if (job.isRunning()) countOfflineFrame(result);
    if (result == 1) QThread::msleep(1);
    return result;
}

}  // namespace kestrix
