// The render settings the user's choices decide: the size rendered for a request under the
// resolution filter and the interactive range, the denoiser a render uses, the timeline's
// resolution, pausing and playback, and the device selection the settings file keeps.
#include <algorithm>

#include "sdkutils/log/log.h"
#include "src/animation/app_timeline.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

constexpr int kInteractiveMin = 128;
constexpr int kInteractiveMax = 4096;

}  // namespace

QSize TamiroApp::fitResolution(QSize request, int filter, QSize viewport, QSize& beforeRange) {
    beforeRange = request;
    int width = request.width(), height = request.height();
    if (width <= 0 || height <= 0) return request;
    const double aspect = double(width) / double(height);
    if (filter >= 0 && filter <= 2) {
        static const double kShare[3] = {0.25, 0.5, 1.0};
        width = int(double(width) * kShare[filter] + 0.5);
        height = int(double(height) * kShare[filter] + 0.5);
    } else if (viewport.width() > 0 && viewport.height() > 0) {
        const double share = filter == 3 ? 0.25 : filter == 4 ? 0.5 : 1.0;
        const double vw = double(viewport.width()) * share, vh = double(viewport.height()) * share;
        const double rw = vw / double(width), rh = vh / double(height);
        const bool byHeight = (rh < 1.0 && rw >= 1.0) || (rh < 1.0 && rw < 1.0 && rh <= rw);
        const bool byWidth = !byHeight && rw < 1.0;
        if (byHeight) {
            height = int(vh);
            width = int(vh * aspect);
        } else if (byWidth) {
            width = int(vw);
            height = int(vw / aspect);
        }
    }
    beforeRange = QSize(width, height);
    if (width > kInteractiveMax || height > kInteractiveMax) {
        if (width > height) {
            width = kInteractiveMax;
            height = std::max(kInteractiveMin, int(double(kInteractiveMax) / aspect));
        } else {
            height = kInteractiveMax;
            width = std::max(kInteractiveMin, int(aspect * double(kInteractiveMax)));
        }
    } else if (width < kInteractiveMin || height < kInteractiveMin) {
        if (width < height) {
            width = kInteractiveMin;
            height = std::min(kInteractiveMax, int(double(kInteractiveMin) / aspect));
        } else {
            height = kInteractiveMin;
            width = std::min(kInteractiveMax, int(aspect * double(kInteractiveMin)));
        }
    }
    return QSize(width, height);
}

QSize TamiroApp::fitRenderResolution(int width, int height, bool offline, bool quiet) const {
    if (offline) return QSize(width, height);
    const int filter = m_appProps ? m_appProps->resolutionFilter() : kResolutionViewportFull;
    QSize fitted;
    const QSize size = fitResolution(QSize(width, height), filter, viewportSize(), fitted);
    if (size != fitted && !quiet)
        logInfo(
            "Resolution %d x %d is outside the interactive resolution range (128-4096). Viewport render "
            "resolution of %d x %d is used instead.",
            fitted.width(), fitted.height(), size.width(), size.height());
    return size;
}

int TamiroApp::chooseDenoiserMode(bool offline) const {
    int mode = 1;
    if (m_appProps) mode = offline ? m_appProps->snapshotDenoiserType() : m_appProps->denoiserChoice();
    // Without a core neither denoiser counts as there.
    const bool intel =
        m_core && m_core->intelDenoiserAvailable() && (offline || m_core->intelDenoiserInteractive());
    const bool nvidia = m_core && m_core->nvidiaDenoiserAvailable();
    if (!intel) {
        if (mode == 3) mode = 0;
        if (mode == 4) mode = 2;
    }
    if (nvidia) return mode;
    if (mode == 0) return intel ? 3 : 1;
    if (mode == 2) return intel ? 4 : 1;
    return mode;
}

void TamiroApp::onResolutionChange() {
    const PendingResolution p = m_pendingResolution;
    const auto mode = nebx::DenoiserMode(p.denoiserMode);
    onResolutionChange(m_requestedResolution.width(), m_requestedResolution.height(), p.offline,
                       p.elementFlags, p.matteCount, p.denoiserMode != -1 ? &mode : nullptr);
}

void TamiroApp::onTimelineResolutionChange(int width, int height, bool fromConfig) {
    m_playbackResolution = QSize(width, height);
    if (fromConfig) {
        if (m_mainWindow) m_mainWindow->showTimelineResolution(width, height);
        return;
    }
    applyPendingResolution();
}

void TamiroApp::onPauseRender(uint32_t newPauseFlags) {
    if (newPauseFlags == m_pauseFlags) return;
    // Leaving the pause with a viewport recording: the recording goes on at its own pace from
    // the next whole interval, instead of catching up on the frames of the pause.
    if (m_pauseFlags != 0 && newPauseFlags == 0 && m_renderer && m_renderer->videoRecording())
        m_videoCapture.resumeVideoPacing();
    const bool offline = m_currentOfflineJob.isRunning();
    const int32_t running = offline ? kStateRenderingOffline : kStateRenderingInteractive;
    const int32_t paused = offline ? kStateRenderingOfflinePaused : kStateRenderingInteractivePaused;
    const int32_t now = state();
    // A load or the shutdown keeps its own state.
    const bool rendering = now >= kStateRenderingInteractive && now <= kStateRenderingOfflinePaused;
    if (rendering && (newPauseFlags & kUserPause))
        setState(paused);
    else if (rendering && (now == kStateRenderingInteractivePaused || now == kStateRenderingOfflinePaused))
        setState(running);
    m_pauseFlags = newPauseFlags;
    if (newPauseFlags & kUserPause) {
        // Pausing ends navigation as losing the focus does, without adding a focus pause.
        const uint32_t kept = m_pauseFlags;
        onFocusOut();
        m_pauseFlags = kept;
        if (m_telemetry.enabled) m_telemetry.pauseRenderUsed = true;
    }
}

void TamiroApp::onToggleAnimation(bool play) {
    setPlaying(play);
    m_cameraController.updateToolSuspension();
    const nebx::SceneAnimation& scene = m_timelineController.timeline().scene;
    if (!play && scene.duration() > 0.0 && m_sceneProps && m_sceneProps->autoUpdateDynamicObjects() && m_core)
        m_core->updateDynamicObjects(scene.time());
    if (m_mainWindow) m_mainWindow->updateAnimationControls(play);
    if (m_telemetry.enabled) m_telemetry.animPlayPauseUsed = true;
}

void TamiroApp::onDeviceSelection(const QVector<int>& newSelection) {
    m_deviceSelection.clear();
    for (int index : newSelection) m_deviceSelection.add(index);
}

}  // namespace kestrix
