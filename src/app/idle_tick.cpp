// The idle tick: one turn of the interactive frame loop on the GUI thread, run by a
// zero-interval timer whenever the event loop has nothing else to do. It drains the task queue
// (the records drained in order at the start of every tick, each running the step it names),
// follows the live-link connection, then renders a material preview, sleeps or renders one
// viewport frame: the viewport's size, the 3D mouse's frame clock, playback, walkthrough
// recording, the sequence frame of a running job, the video frames due to a viewport recording,
// the sample limit, intermediate denoising, the render and what its result asks for (GPU-memory
// errors, the idle state, statistics, the job's sample countdown and a saved camera's thumbnail).
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
// clang-format off
#include "Data/records/camera.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"
// clang-format on
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/native_keys.h"
#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/animation/app_timeline.h"
#include "src/animation/camera_config.h"
#include "src/app/app_controllers.h"
#include "src/app/app_message_box.h"
#include "src/app/scene_states_controller.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/scene/tlas_wrapper.h"
#include "src/ui/dialogs/progress/scene_geometry_stats.h"
#include "src/ui/ui_text_constants.h"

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
    if (m_controllers->offlineJobs.closing()) return;

    m_controllers->liveLink.followConnection();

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
    m_controllers->offlineJobs.stepTests();
    m_suppressProgressEvents = true;
}

namespace {

// The line goes to standard output, and into the log (and so to standard error) as well.
void printConsoleError(const char* format, const QString& text) {
    const QByteArray bytes = pathToBytes(text);
    std::printf(format, bytes.constData());
    std::fflush(stdout);
    char line[1024];
    std::snprintf(line, sizeof line, format, bytes.constData());
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    logError("%s", line);
}

}  // namespace

void TamiroApp::enqueueTask(const TaskPointer& task) {
    if (task) m_tasks.enqueue(task);
}

SceneEditing& TamiroApp::sceneEditing() {
    if (m_services.sceneEditing) return *m_services.sceneEditing;
    return *m_controllers->sceneStates;
}

void TamiroApp::processTasks() {
    while (!m_tasks.empty()) {
        // A shared copy: the record stays at the head while it runs, and an error may drop the
        // whole queue under it.
        const TaskPointer task = m_tasks.head();
        bool done = true;
        // In console mode a failed step ends the job run; elsewhere the step shows its own message.
        auto failInConsole = [this](const char* format, const QString& text) {
            if (!consoleMode) return;
            printConsoleError(format, text);
            m_controllers->offlineJobs.finishJobAndMaybeClose(true);
        };
        switch (task->type) {
            case kTaskOfflineRender:
                done = m_controllers->offlineJobs.startOfflineJob(static_cast<OfflineRenderTaskInfo&>(*task));
                break;
            case kTaskOfflineContinue:
                done = m_controllers->offlineJobs.continueLiveLinkSequence();
                break;
            case kTaskOfflineCancel:
                if (m_controllers->offlineJobs.currentOfflineJob().isRunning()) m_controllers->offlineJobs.endOfflineRendering(false);
                break;
            case kTaskOfflineWaitDone:
                done = !m_controllers->offlineJobs.currentOfflineJob().isRunning();
                break;
            case kTaskLoadScene: {
                const QString& path = static_cast<LoadSceneTaskInfo&>(*task).path;
                // A test list or a folder of test scenes starts a regression test run, unless
                // a render job waits for the scene.
                const auto& queued = m_tasks.records();
                const bool jobQueued = std::any_of(queued.begin(), queued.end(), [](const TaskPointer& t) {
                    return t->type == kTaskOfflineRender;
                });
                if (!jobQueued && m_controllers->offlineJobs.offerToTestRunner(path)) break;
                if (!m_controllers->sceneFiles.openSceneFile(path))
                    failInConsole("ERROR: Failed to load scene file \"%s\"!\n", path);
                break;
            }
            case kTaskLoadConfig: {
                const QString& path = static_cast<LoadConfigTaskInfo&>(*task).path;
                if (!m_controllers->sceneFiles.loadConfig(path, false, true))
                    failInConsole("ERROR: Failed to load config file \"%s\"!\n", path);
                break;
            }
            case kTaskAppendScene: {
                const auto& append = static_cast<AppendSceneTaskInfo&>(*task);
                // The application appends itself unless the services bring their own.
                const bool appended =
                    m_services.sceneEditing
                        ? sceneEditing().appendScene(append.path, append.transform)
                        : m_controllers->sceneFiles.appendScene(TsUtils::CharString(pathToBytes(append.path).constData()),
                                                   append.transform, true, false, nullptr);
                if (!appended)
                    failInConsole("ERROR: Failed to append scene file \"%s\"!\n", append.path);
                break;
            }
            case kTaskSetCamera: {
                const QString& name = static_cast<SetCameraTaskInfo&>(*task).name;
                const int index = sceneEditing().findCameraConfig(name);
                if (index >= 0)
                    sceneEditing().loadCamera(index);
                else
                    failInConsole("ERROR: Specified camera \"%s\" not found!\n", name);
                break;
            }
            case kTaskSetSceneState: {
                const QString& name = static_cast<SetSceneStateTaskInfo&>(*task).name;
                if (sceneEditing().indexOfSceneState(name) != -1)
                    sceneEditing().selectSceneState(name);
                else
                    failInConsole("ERROR: Specified scene state \"%s\" not found!\n", name);
                break;
            }
            case kTaskSetAppProperty: {
                const auto& set = static_cast<SetAppPropertyTaskInfo&>(*task);
                m_appProps->setProperty(set.name.constData(), set.value);
                break;
            }
            case kTaskSetRenderProperty: {
                const auto& set = static_cast<SetRenderPropertyTaskInfo&>(*task);
                // A name that matches no option is ignored.
                if (m_core) m_core->setRendererOption(set.name, set.value);
                break;
            }
            case kTaskStartBatch:
                onStartBatchOfflineRendering();
                break;
            case kTaskEndBatch:
                onEndBatchOfflineRendering();
                break;
            default:
                break;
        }
        if (!done) return;
        m_tasks.finish(task);
    }
}

namespace {

// The 2-pixel state border on every side of the viewport inside its aspect-ratio wrapper.
constexpr int kWrapperBorder = 4;
constexpr uint32_t kViewportIdleFlag = 32;
constexpr int64_t kStatisticsRefreshMs = 30;

}  // namespace

void TamiroApp::setPlaying(bool on) {
    if (on && !m_playing) m_playClock.restart(2);
    m_playing = on;
}

void TamiroApp::setSkipDenoising(bool skip) {
    const QVariant now = m_core->postOption("skip_denoising");
    // A core without the option has nothing to skip.
    if (!now.isValid() || now.toBool() == skip) return;
    m_core->setPostOption("skip_denoising", skip);
}

void TamiroApp::showGeometryStatistics() {
    if (!m_mainWindow || !m_core) return;
    SceneGeometryStats stats;
    const nebx::Scene* scene = m_core->scene();
    if (const nebx::TLASWrapper* tlas = scene ? scene->tlas() : nullptr) {
        const nebx::TLASStatistics& s = tlas->statistics;
        stats.uniqueMeshes = s.blasCount;
        stats.instancedMeshes = s.descCount;
        stats.uniqueVertices = int64_t(s.uniqueVertices);
        stats.uniqueTriangles = int64_t(s.uniqueTriangles);
        stats.instancedVertices = int64_t(s.instancedVertices);
        stats.instancedTriangles = int64_t(s.instancedTriangles);
    }
    m_mainWindow->showGeometryStats(stats);
}

void TamiroApp::setOverlayShown(bool shown) {
    if (!m_renderer) return;
    m_renderer->setOverlayShown(shown);
    m_renderer->setOverlayInputEnabled(overlayUnlocked() && !m_controllers->camera.firstPersonNavigation());
}

bool TamiroApp::overlayShown() const { return m_renderer && m_renderer->overlayShown(); }

bool TamiroApp::overlayUnlocked() {
    if (m_unlockOverlay < 0) {
        const char* unlock = std::getenv("NEBX_UNLOCK_IMGUI");
        m_unlockOverlay = unlock ? std::atoi(unlock) : 0;
    }
    return m_unlockOverlay != 0;
}

int TamiroApp::renderViewportFrame() {
    // The 3D mouse's frame clock (nothing without a 3D mouse).
    m_controllers->mouse3DLink.writeFrameTime();
    if (!m_core) return 3;

    int wrapperWidth = 0, wrapperHeight = 0;
    if (m_mainWindow && m_mainWindow->viewportWrapperSize(wrapperWidth, wrapperHeight)) {
        const QSize size(std::max(0, wrapperWidth - kWrapperBorder), std::max(0, wrapperHeight - kWrapperBorder));
        if (size != m_wrapperSize) {
            m_wrapperSize = size;
            setViewportSize(size.width(), size.height());
            // The render size follows the new viewport under the last request.
            const QSize requested = requestedResolution();
            if (requested.width() > 0 && requested.height() > 0)
                onResolutionChange(requested.width(), requested.height(), false, 0, 0, nullptr);
        }
    }

    OfflineRenderTaskInfo& job = m_controllers->offlineJobs.currentOfflineJob();
    // Paused, or a live-link sequence waiting for its host: the viewport only presents, and
    // keeps its image, statistics and countdown.
    if (m_pauseFlags != 0 || job.state == kOfflineAwaitingUpdate) {
        ++m_viewportFrames;
        // The last image again, the overlay drawn afresh over it (it stays live while paused).
        if (m_renderer) m_renderer->presentLastImage();
        m_frameTimer.restart(1);
        if (job.state == kOfflineAwaitingUpdate) m_controllers->offlineJobs.countOfflineFrame(1);
        return 1;
    }
    ++m_viewportFrames;
    ++m_framesSinceLoad;
    const bool jobRenders = job.state == kOfflineRendering;
    // A smooth camera change moves on by this frame's time; the movement keys' moves of the
    // previous frame become their camera entry.
    m_controllers->camera.stepRunningCameraTransition();
    m_controllers->editing.recordCameraMove();

    // Playback by the wall time since the previous frame, so the timeline moves at its speed.
    if (m_playing) m_controllers->timeline.timeline().tracks.advance(double(m_playClock.lap(2)) * 1e-6);
    if (m_controllers->camera.walkthroughRecording()) m_controllers->camera.recordWalkthroughKey();

    if (jobRenders && job.isSequence()) {
        const double fps = m_appProps->sequenceFPS() > 0.0f ? m_appProps->sequenceFPS() : 24.0;
        // The job counts frames at the sequence's rate, which the render setup may have set
        // apart from the timeline's: the timeline then takes the frame's time.
        if (job.samplesLeft == job.samples) {
            nebx::AnimationGroupParallel& tracks = m_controllers->timeline.timeline().tracks;
            const bool force = job.currentFrame == job.startFrame;
            if (tracks.fps() == fps)
                tracks.setFrame(job.currentFrame, force);
            else
                tracks.setTime(static_cast<double>(job.currentFrame) / fps, force);
        }
        m_core->updateDynamicObjects(static_cast<double>(job.currentFrame) / fps);
    }

    // Video frames due to a viewport recording: a sequence job's frame gives one on its last
    // sample; a real-time recording as many as its period fits into the time since the last.
    int videoFrames = 0;
    if (m_renderer && m_renderer->videoRecording()) {
        if (jobRenders && job.isSequence())
            videoFrames = job.samplesLeft == 1 ? 1 : 0;
        else if (!job.isRunning())
            videoFrames = m_controllers->videoCapture.videoFramesDue();
    }
    m_lastVideoFrames = videoFrames;

    int limit = 0;
    if (!job.isRunning() && m_appProps->pauseOnSamplesReached() && !m_sceneProps->isTestScene())
        limit = std::max(0, m_appProps->pauseSampleThreshold());
    m_lastSampleLimit = limit;
    // New back buffers at the limit: the held image is composed into them again.
    if (limit != 0 && m_renderer && m_renderer->takeSwapChainResized()) {
        const QVariant id = m_core->postOption("debug_texture_id");
        if (id.isValid()) m_core->setPostOption("debug_texture_id", id);
    }
    // Only an offline frame's last sample is denoised, unless the job asks for every one.
    setSkipDenoising(jobRenders && !m_appProps->snapshotDenoiseIntermediate() && job.samplesLeft != 1);

    // A job shows its image five times a second, and its last sample always: presenting scales
    // the frame to the viewport, which for a small render costs far more than its sample.
    // A headless job shows nothing, so only its last sample makes an image (the one saved).
    if (jobRenders) {
        const bool present =
            job.samplesLeft <= 1 || (!m_appProps->headless() && m_jobPresentTimer.elapsed(1) >= 200);
        if (present) m_jobPresentTimer.restart(1);
        m_core->setPresentFrames(present);
    } else {
        m_core->setPresentFrames(true);
    }
    m_core->setManipulationTool(m_appProps->currentTool(), m_appProps->useLocalSpace());
    const int result = m_core->renderFrame(limit);
    m_controllers->liveLink.followLiveLinkCameras();
    if (videoFrames > 0 && !job.isRunning()) {
        QImage image;
        QString error = "the frame's image could not be read";
        if (!m_controllers->camera.grabFinalImage(image) ||
            !m_renderer->recordVideoFrame(image.constBits(), image.width(), image.height(), videoFrames, error)) {
            logError("Video Encoding Error: %s", error.toUtf8().constData());
            m_controllers->videoCapture.showEncodingError(error);
        }
    }
    const int64_t frameTimeUs = m_frameTimer.restart(2);

    const bool errored = result == 3 || result == 4;
    if (result == 1) QThread::msleep(1);
    if (errored) {
        if (!m_renderError) {
            // The first errored frame of an episode says so once.
            bool reload = false;
            if (m_appProps->safeAllocations() && !consoleMode) {
                const int answer = showAppMessageBox(
                    m_mainWindow ? m_mainWindow->window() : nullptr,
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
                m_appProps->setSafeAllocations(false);
                if (nebx::TamiroCore* core = m_core->tamiroCore()) core->setSafeAllocations(false);
                if (reloadSceneHook)
                    reloadSceneHook();
                else
                    onFileReloadScene();
                // The error flag stays as it was: the next tick renders the reloading scene.
                return result;
            }
            if (m_mainWindow)
                m_mainWindow->showStatusMessage(
                    QCoreApplication::translate(
                        "TamiroApp",
                        "RENDER ERROR! Most likely insufficient GPU memory. Check debug log for error messages."),
                    0);
        }
    } else if (m_renderError && m_mainWindow) {
        m_mainWindow->showStatusMessage(QString(), 10000);
    }

    // The status figures follow the rendered frames, at most every 30 ms.
    if (result == 0) m_statistics = m_core->statistics();
    if (m_mainWindow && m_statisticsTimer.elapsed(1) > kStatisticsRefreshMs) {
        m_statisticsTimer.restart(1);
        const bool idle = result == 1 || result == 2;
        if (idle != m_viewportIdle) {
            m_viewportIdle = idle;
            m_mainWindow->setViewportStateFlag(kViewportIdleFlag, idle);
        }
        m_mainWindow->updateRenderStatistics(m_statistics);
    }
    showGeometryStatistics();
    // The scene's usage figures cover the interactive frames only.
    if (!job.isRunning()) {
        const QSize size = renderResolution();
        m_telemetry.sceneStats.sample(frameTimeUs, size.width(), size.height(), m_statistics.memoryUsage, errored);
    }
    if (job.isRunning()) m_controllers->offlineJobs.countOfflineFrame(result);
    m_controllers->camera.captureThumbnail(m_statistics.samples);
    m_renderError = errored;
    return result;
}

void TamiroApp::onPauseRender(uint32_t newPauseFlags) {
    if (newPauseFlags == m_pauseFlags) return;
    // Leaving the pause with a viewport recording: the recording goes on at its own pace from
    // the next whole interval, instead of catching up on the frames of the pause.
    if (m_pauseFlags != 0 && newPauseFlags == 0 && m_renderer && m_renderer->videoRecording())
        m_controllers->videoCapture.resumeVideoPacing();
    const bool offline = m_controllers->offlineJobs.currentOfflineJob().isRunning();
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
    m_controllers->camera.updateToolSuspension();
    const nebx::SceneAnimation& scene = m_controllers->timeline.timeline().scene;
    if (!play && scene.duration() > 0.0 && m_sceneProps && m_sceneProps->autoUpdateDynamicObjects() && m_core)
        m_core->updateDynamicObjects(scene.time());
    if (m_mainWindow) m_mainWindow->updateAnimationControls(play);
    if (m_telemetry.enabled) m_telemetry.animPlayPauseUsed = true;
}

}  // namespace kestrix
