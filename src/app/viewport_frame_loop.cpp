// One viewport frame: the viewport's size, the 3D mouse's frame clock, playback, walkthrough
// recording, the sequence frame of a running job, the video frames due to a viewport recording,
// the sample limit, intermediate denoising, the render and what its result asks for (GPU-memory
// errors, the idle state, statistics, the job's sample countdown and a saved camera's thumbnail);
// and the idle tick around it.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
// clang-format on
#include "src/app/viewport_frame_loop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/app/app_message_box.h"
#include "src/app/app_controllers.h"
#include "src/app/offline_jobs.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"

namespace kestrix {

namespace {

// The frame age below which a paused viewport is not refreshed (about 60 presents a second).
constexpr int64_t kPausedFrameMs = 16;
constexpr uint32_t kViewportIdleFlag = 32;
constexpr int64_t kStatisticsRefreshMs = 30;
// How long a tick waits for the frame before to finish; then the window's events have their turn
// and the timer brings the tick back.
constexpr int kFrameWaitSliceMs = 10;
// The names a missing-textures line lists; the log has them all.
constexpr int kMissingTexturesNamed = 4;

// The status line of textures not found: the word leads it for the warning colour, the names
// (the files', not their folders') end it, cut first in a narrow window.
QString missingTexturesLine(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths.mid(0, kMissingTexturesNamed)) names.append(QFileInfo(path).fileName());
    if (paths.size() > kMissingTexturesNamed) names.append(QStringLiteral("\u2026"));
    const QString list = names.join(QStringLiteral(", "));
    if (paths.size() == 1)
        return QCoreApplication::translate("TamiroApp", "Warning (see the Debug Log): Texture not found: %1")
            .arg(list);
    return QCoreApplication::translate("TamiroApp", "Warning (see the Debug Log): %1 textures not found: %2")
        .arg(paths.size())
        .arg(list);
}

}  // namespace

void ViewportFrameLoop::runIdleTick() {
    m_suppressProgressEvents = false;
    m_app.processTasks();
    // A finished job run may have ended the application inside the queue.
    if (m_app.offlineJobs().closing()) return;

    m_app.liveLink().followConnection();

    m_idle = false;
    if (m_app.mainWindow() && m_app.mainWindow()->renderPendingMaterialPreview()) {
        m_frameTimer.restart(1);
    } else if (m_app.pauseFlags() != 0 && m_frameTimer.elapsed(1) < kPausedFrameMs) {
        QThread::msleep(1);
    } else if (onlyStartupScene() && !framesWanted()) {
        m_idle = true;
    } else if (!previousFrameDone()) {
        // Nothing changed for the test run either.
        m_suppressProgressEvents = true;
        return;
    } else {
        const int result = renderFrame();
        // Structures out of date are tried again on an edit (whose event wakes the loop) or a
        // second later: the frames between have nothing to render, and would keep a processor
        // busy presenting the last image.
        m_idle =
            (result == nebx::kSampleLimitStable || result == nebx::kStructuresOutOfMemory) && !framesWanted();
        if (m_framesSinceLoad > 3 && m_app.mainWindow() && m_app.mainWindow()->viewportWidget())
            m_app.mainWindow()->viewportWidget()->setVisible(true);
    }
    // A regression test run follows the frames.
    m_app.offlineJobs().stepTests();
    m_suppressProgressEvents = true;
}

bool ViewportFrameLoop::previousFrameDone() {
    // Ticked by hand (the tests that step frames), or with nobody to answer (a console or
    // head-less job), a tick renders a frame each time, waiting for the one before.
    if (!m_app.core()) return true;
    if (consoleMode || m_app.appProps()->headless()) {
        m_app.offlineJobs().waitForJobSample();
        return true;
    }
    const QTimer* timer = m_app.idleTimer();
    if (!timer || !timer->isActive()) return true;
    // A frame takes seconds on a processor or two: the menus, the camera and Stop, Abort or Quit
    // would wait for it.
    return m_app.core()->waitForPreviousFrame(kFrameWaitSliceMs);
}

void ViewportFrameLoop::setPlaying(bool on) {
    if (on && !m_playing) m_playClock.restart(2);
    m_playing = on;
}

void ViewportFrameLoop::setSkipDenoising(bool skip) {
    const QVariant now = m_app.core()->postOption("skip_denoising");
    // A core without the option has nothing to skip.
    if (!now.isValid() || now.toBool() == skip) return;
    m_app.core()->setPostOption("skip_denoising", skip);
}

bool ViewportFrameLoop::onlyStartupScene() {
    if (m_sceneLoaded || m_framesSinceLoad <= 3 || !m_app.core()) return false;
    const nebx::Scene* scene = m_app.core()->scene();
    const nebx::TLASWrapper* tlas = scene ? scene->tlas() : nullptr;
    // Geometry appended to it makes it a scene of the user's.
    return !tlas || tlas->statistics.descCount == 0;
}

bool ViewportFrameLoop::framesWanted() {
    const bool recording = m_app.renderer() && m_app.renderer()->videoRecording();
    return m_playing || recording || m_app.offlineJobs().currentOfflineJob().isRunning() ||
           m_app.cameraController().walkthroughRecording();
}

bool ViewportFrameLoop::recordViewportVideoFrames(int frames, QString& error) {
    QImage image;
    error = "the frame's image could not be read";
    return m_app.cameraController().grabFinalImage(image) &&
           m_app.renderer()->recordVideoFrame(image.constBits(), image.width(), image.height(), frames,
                                              error);
}

void ViewportFrameLoop::recordVideoFramesUntilNow() {
    VideoCapture& capture = m_app.controllers().videoCapture;
    PresentationRenderer* renderer = m_app.renderer();
    if (capture.viewportVideoFile().isEmpty() || !m_app.core() || !renderer || !renderer->videoRecording() ||
        m_app.offlineJobs().currentOfflineJob().isRunning())
        return;
    // Paused, the frames of the pause are not due (the recording would go on after it).
    int frames = 0;
    if (!capture.followsPause() && capture.pacedByViewport())
        frames = capture.videoFramesDue() + m_heldVideoFrames;
    m_heldVideoFrames = 0;
    // Nothing recorded yet (stopped at once, or while paused): the image shown is the video.
    if (frames == 0 && !renderer->videoCaptureRunning()) frames = 1;
    // The picture ends with the frames counted now; reading and encoding them takes time, which
    // the sound would otherwise go on capturing past the picture's end.
    capture.holdSoundWithPicture();
    QString error;
    if (frames > 0 && !recordViewportVideoFrames(frames, error))
        logInfo("The last %d video frame(s) of the recording were not recorded: %s", frames,
                error.toUtf8().constData());
}

bool ViewportFrameLoop::finalRenderHoldsRecording() {
    return m_app.offlineJobs().currentOfflineJob().isRunning() &&
           !m_app.controllers().videoCapture.viewportVideoFile().isEmpty();
}

void ViewportFrameLoop::holdVideoForPause() {
    VideoCapture& capture = m_app.controllers().videoCapture;
    if (capture.followsPause()) return;
    recordVideoFramesUntilNow();
    capture.followPause(true);
}

bool ViewportFrameLoop::overlayUnlocked() {
    if (m_unlockOverlay < 0) {
        const char* unlock = std::getenv("NEBX_UNLOCK_IMGUI");
        m_unlockOverlay = unlock ? std::atoi(unlock) : 0;
    }
    return m_unlockOverlay != 0;
}

void ViewportFrameLoop::tellMissingTextures() {
    for (const QString& path : m_app.core()->takeMissingTextures())
        if (!m_missingTextures.contains(path)) {
            m_missingTextures.append(path);
            m_missingTexturesBehind = true;
        }
    AppMainWindow* window = m_app.mainWindow();
    if (!m_missingTexturesBehind || !window) return;
    // One line gathers the scene's missing files (a sequence meets a new one each frame): the
    // first takes the status line, the later ones only replace that line (or an empty one), so
    // that a message over it keeps its place and the line catches up once it shows again.
    const QString shown = window->statusMessage();
    if (!m_missingTexturesLine.isEmpty() && shown != m_missingTexturesLine && !shown.isEmpty()) return;
    m_missingTexturesLine = missingTexturesLine(m_missingTextures);
    m_missingTexturesBehind = false;
    window->showStatusMessage(m_missingTexturesLine, 0);
}

int ViewportFrameLoop::renderFrame() {
    // The 3D mouse's frame clock (nothing without a 3D mouse).
    m_app.controllers().mouse3DLink.writeFrameTime();
    if (!m_app.core()) return 3;

    int roomWidth = 0, roomHeight = 0;
    if (m_app.mainWindow() && m_app.mainWindow()->viewportRoom(roomWidth, roomHeight)) {
        const QSize size(roomWidth, roomHeight);
        if (size != m_wrapperSize) {
            m_wrapperSize = size;
            m_app.renderSettings().setViewportSize(size.width(), size.height());
            m_app.renderSettings().setViewportRoom(size.width(), size.height());
            // The render size follows the new viewport under the last request. A job's settings
            // in force keep its size and outputs: its end puts the interactive request back,
            // fitted into the viewport kept here.
            const QSize requested = m_app.renderSettings().requestedResolution();
            if (requested.width() > 0 && requested.height() > 0 &&
                !m_app.offlineJobs().offlineSettingsActive())
                m_app.onResolutionChange();
        }
    }

    OfflineRenderTaskInfo& job = m_app.offlineJobs().currentOfflineJob();
    // Paused, or a live-link sequence waiting for its host: the viewport only presents, and
    // keeps its image, statistics and countdown.
    if (m_app.pauseFlags() != 0 || job.state == kOfflineAwaitingUpdate) {
        ++m_viewportFrames;
        // Also a pause that the focus set: the recording leaves it out, its sound too.
        if (m_app.pauseFlags() != 0) holdVideoForPause();
        // The last image again, the overlay drawn afresh over it (it stays live while paused).
        if (m_app.renderer()) m_app.renderer()->presentLastImage();
        // A paused job's render time leaves the pause out, as its progress dialog does.
        const int64_t pausedMs = m_frameTimer.restart(1);
        if (job.state == kOfflineRendering) m_app.offlineJobs().holdJobClocks(pausedMs);
        if (job.state == kOfflineAwaitingUpdate) m_app.offlineJobs().countOfflineFrame(1);
        return 1;
    }
    ++m_viewportFrames;
    ++m_framesSinceLoad;
    const bool jobRenders = job.state == kOfflineRendering;
    // A smooth camera change moves on by this frame's time; the movement keys' moves of the
    // previous frame become their camera entry.
    m_app.cameraController().stepRunningCameraTransition();
    m_app.editing().recordCameraMove();

    // Playback by the wall time since the previous frame, so the timeline moves at its speed.
    if (m_playing) m_app.timelineController().timeline().tracks.advance(double(m_playClock.lap(2)) * 1e-6);
    if (m_app.cameraController().walkthroughRecording()) m_app.cameraController().recordWalkthroughKey();

    if (jobRenders && job.isSequence()) {
        const double fps = m_app.appProps()->sequenceFPS() > 0.0f ? m_app.appProps()->sequenceFPS() : 24.0;
        if (job.samplesLeft == job.samples)
            moveTimelineToSequenceFrame(m_app.timelineController().timeline().tracks, job.currentFrame, fps,
                                        job.currentFrame == job.startFrame);
        m_app.core()->updateDynamicObjects(static_cast<double>(job.currentFrame) / fps);
    }

    // Video frames due to a viewport recording: a sequence job's frame gives one on its last
    // sample; a real-time recording as many as its period fits into the time since the last.
    // A final render's frames are not the viewport's: a viewport recording leaves the job out of
    // its picture and its sound alike, as it leaves a pause out (the job's start held them, with
    // the frames due until it).
    int videoFrames = 0;
    VideoCapture& capture = m_app.controllers().videoCapture;
    if (m_app.renderer() && m_app.renderer()->videoRecording()) {
        if (finalRenderHoldsRecording()) {
            if (!capture.followsPause()) {
                capture.holdSoundWithPicture();
                capture.followPause(true);
            }
        } else if (jobRenders && job.isSequence()) {
            videoFrames = job.samplesLeft == 1 ? 1 : 0;
        } else if (!job.isRunning()) {
            capture.followPause(false);
            videoFrames = capture.videoFramesDue() + m_heldVideoFrames;
            m_heldVideoFrames = 0;
        }
    } else {
        m_heldVideoFrames = 0;
    }
    m_lastVideoFrames = videoFrames;

    int limit = 0;
    if (!job.isRunning() && m_app.appProps()->pauseOnSamplesReached() && !m_app.sceneProps()->isTestScene())
        limit = std::max(0, m_app.appProps()->pauseSampleThreshold());
    m_lastSampleLimit = limit;
    // New back buffers at the limit: the held image is composed into them again.
    if (limit != 0 && m_app.renderer() && m_app.renderer()->takeSwapChainResized()) {
        const QVariant id = m_app.core()->postOption("debug_texture_id");
        if (id.isValid()) m_app.core()->setPostOption("debug_texture_id", id);
    }
    // Only an offline frame's last sample is denoised, unless the job asks for every one.
    setSkipDenoising(jobRenders && !m_app.appProps()->snapshotDenoiseIntermediate() && job.samplesLeft != 1);

    // A job shows its image five times a second, and its last sample always: presenting scales
    // the frame to the viewport, which for a small render costs far more than its sample.
    // A headless job shows nothing, so only its last sample makes an image (the one saved).
    if (jobRenders) {
        const bool present =
            job.samplesLeft <= 1 || (!m_app.appProps()->headless() && m_jobPresentTimer.elapsed(1) >= 200);
        if (present) m_jobPresentTimer.restart(1);
        m_app.core()->setPresentFrames(present);
    } else {
        m_app.core()->setPresentFrames(true);
    }
    m_app.core()->setManipulationTool(m_app.appProps()->currentTool(), m_app.appProps()->useLocalSpace());
    const int result = m_app.core()->renderFrame(limit);
    m_app.liveLink().followLiveLinkCameras();
    if (videoFrames > 0 && !job.isRunning() &&
        (!m_app.core()->lastFrameShown() || m_app.state() == kStateLoadingScene)) {
        // The core composed no image this frame (a scene's first on several devices), or a
        // scene loads and the image cannot be read: what is due goes with the next frame, so
        // that the recording holds no empty one (and does not end for it).
        m_heldVideoFrames = videoFrames;
    } else if (videoFrames > 0 && !job.isRunning()) {
        QString error;
        if (!recordViewportVideoFrames(videoFrames, error)) {
            logError("Video Encoding Error: %s", error.toUtf8().constData());
            // Shown once: the recording ends first, with the frames it holds, so that the
            // frames during the message (its event loop runs the viewport) record nothing.
            (void)m_app.controllers().videoCapture.finishEncoding();
            m_app.controllers().videoCapture.showEncodingError(error);
        }
    }
    const int64_t frameTimeUs = m_frameTimer.restart(2);

    // Textures the scene's paths did not find render black: the status line says so, and the
    // log where they were looked for. An error of the frame below comes after and keeps its place.
    tellMissingTextures();

    // A job's frame is the job's to tell: it ends the job with its reason in the status line,
    // which the next good frame's clearing would otherwise take away at once.
    const bool structures = result == nebx::kStructuresOutOfMemory && !jobRenders;
    const bool errored = result == 3 || result == 4 || structures;
    if (result == 1) QThread::msleep(1);
    if (structures) {
        // The scene is whole and renders again once its structures fit: no reload is asked for.
        if (!m_renderError && m_app.mainWindow())
            m_app.mainWindow()->showStatusMessage(
                QCoreApplication::translate("TamiroApp", nebx::kStructureMemoryMessage), 0);
    } else if (errored) {
        if (!m_renderError) {
            // The first errored frame of an episode says so once.
            bool reload = false;
            if (m_app.appProps()->safeAllocations() && !consoleMode) {
                const int answer = showAppMessageBox(
                    m_app.mainWindow() ? m_app.mainWindow()->window() : nullptr,
                    QCoreApplication::translate("TamiroApp", "Reload unsafely?"),
                    QCoreApplication::translate(
                        "TamiroApp",
                        "Scene is not properly loaded, likely due to insufficient GPU memory.\nDo you want to "
                        "reload with \"Safe GPU allocations\" turned off?\n\nWARNING: This may lead to "
                        "application crash!"),
                    kButtonYes | kButtonNo, AppMessageKind::Question);
                reload = answer == kButtonYes;
            }
            if (reload) {
                m_app.appProps()->setSafeAllocations(false);
                if (nebx::TamiroCore* core = m_app.core()->tamiroCore()) core->setSafeAllocations(false);
                if (reloadSceneHook)
                    reloadSceneHook();
                else
                    m_app.onFileReloadScene();
                // The error flag stays as it was: the next tick renders the reloading scene.
                return result;
            }
            if (m_app.mainWindow())
                m_app.mainWindow()->showStatusMessage(
                    QCoreApplication::translate(
                        "TamiroApp",
                        "RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages."),
                    0);
        }
    } else if (m_renderError && m_app.mainWindow()) {
        m_app.mainWindow()->showStatusMessage(QString(), 10000);
    }

    // The status figures follow the rendered frames, at most every 30 ms.
    if (result == 0) m_statistics = m_app.core()->statistics();
    // A frame at the limit may be the last before the loop rests: it shows the figures at once.
    if (m_app.mainWindow() &&
        (m_statisticsTimer.elapsed(1) > kStatisticsRefreshMs || result == nebx::kSampleLimitStable)) {
        m_statisticsTimer.restart(1);
        const bool idle = result == 1 || result == 2;
        if (idle != m_viewportIdle) {
            m_viewportIdle = idle;
            m_app.mainWindow()->setViewportStateFlag(kViewportIdleFlag, idle);
        }
        m_app.mainWindow()->updateRenderStatistics(m_statistics);
    }
    m_app.showGeometryStatistics();
    // The scene's usage figures cover the interactive frames only.
    if (!job.isRunning()) {
        const QSize size = m_app.renderSettings().renderResolution();
        m_app.telemetry().sceneStats.sample(frameTimeUs, size.width(), size.height(),
                                            m_statistics.memoryUsage, errored);
    }
    if (job.isRunning()) m_app.offlineJobs().countOfflineFrame(result);
    m_app.cameraController().captureThumbnail(m_statistics.samples);
    m_renderError = errored;
    return result;
}

}  // namespace kestrix
