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

    m_liveLink.followConnection();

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
