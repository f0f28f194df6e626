// The idle tick's task queue, on the GUI thread: the records drained in order at the start of
// every tick, each running the step it names; the pause and focus changes and playback's switch.
// The rest of the tick and the viewport frame are viewport_frame_loop.cpp's.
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
#include <string>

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
#include "src/app/test_runner.h"
#include "src/editing/saved_camera_commands.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene/tlas_wrapper.h"
#include "src/ui/dialogs/progress/scene_geometry_stats.h"
#include "src/ui/ui_text_constants.h"
#include "tamiro.pb.h"

namespace kestrix {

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

namespace {

// The line goes to standard output, and into the log, but not again to standard error: the
// user reads it once.
void printConsoleError(const char* format, const QString& text) {
    const QByteArray bytes = pathToBytes(text);
    std::printf(format, bytes.constData());
    std::fflush(stdout);
    // Whole in the log too: the text names a path, which may be long.
    std::string line(size_t(std::max(0, std::snprintf(nullptr, 0, format, bytes.constData()))), '\0');
    std::snprintf(line.data(), line.size() + 1, format, bytes.constData());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const LogOnlyScope logOnly;
    logError("%s", line.c_str());
}

}  // namespace

void TamiroApp::enqueueTask(const TaskPointer& task) {
    if (!task) return;
    m_tasks.enqueue(task);
    wakeFrameLoop();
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
        // A report the host's task raises would hold every later command of the host.
        const UnattendedBoxes hostTask(task->fromHost, true);
        bool done = true;
        // A load that fails is noted by the record's id, so that the host that sent it can tell
        // it from one that was done; the reason is the first error it logged, its first line.
        std::string failure;
        const auto load = [&](const char* what, const QString& path, const auto& run) {
            FirstLoggedError firstError;
            if (run()) return true;
            failure = firstError.end();
            failure.resize(std::min(failure.size(), failure.find('\n')));
            if (failure.empty())
                failure =
                    std::string("the ") + what + " " + pathToBytes(path).toStdString() + " was not loaded";
            return false;
        };
        // In console mode a failed step ends the job run; elsewhere the step shows its own
        // message. The camera and the scene state a job is to render (`alsoClosingWindow`): the
        // window started to render and close (-autoClose) has nobody to tell either, so it fails
        // as the console does rather than save another view or state and end with success. In
        // the window, one that comes while a job renders is not that job's: the job's own end
        // tells how it went.
        auto fail = [this](const char* format, const QString& text, bool alsoClosingWindow = false) {
            const bool closingWindow = alsoClosingWindow && m_appProps->snapshotAutoClose() &&
                                       !m_controllers->offlineJobs.currentOfflineJob().isRunning();
            if (!consoleMode && !closingWindow) return;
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
                if (m_controllers->offlineJobs.currentOfflineJob().isRunning()) {
                    // As the window's Abort: the sample in flight stops now and is not written.
                    if (nebx::TamiroCore* core = m_core ? m_core->tamiroCore() : nullptr)
                        core->abandonFrameInFlight();
                    m_controllers->offlineJobs.endOfflineRendering(false);
                }
                break;
            case kTaskOfflineWaitDone:
                done = !m_controllers->offlineJobs.currentOfflineJob().isRunning();
                break;
            case kTaskLoadScene: {
                // A queued scene (the command server's, a job list's) waits for the render in
                // progress, which works on the scene the core holds.
                if (m_controllers->offlineJobs.currentOfflineJob().isRunning()) {
                    done = false;
                    break;
                }
                const QString& path = static_cast<LoadSceneTaskInfo&>(*task).path;
                // A test list or a folder of test scenes starts a regression test run, unless
                // a render job waits for the scene.
                const auto& queued = m_tasks.records();
                const bool jobQueued = std::any_of(queued.begin(), queued.end(), [](const TaskPointer& t) {
                    return t->type == kTaskOfflineRender;
                });
                // A test list that cannot run is taken all the same (it is no scene-changes
                // file) but failed, with the reason it logged, rather than done.
                bool taken = false;
                if (!jobQueued && !load("test list", path, [&] {
                        taken = m_controllers->offlineJobs.offerToTestRunner(path);
                        return !taken || !m_controllers->offlineJobs.testRunner().refusedList;
                    }))
                    fail("ERROR: Failed to load test list \"%s\"!\n", path);
                if (taken) break;
                if (!load("scene file", path, [&] { return m_controllers->sceneFiles.openSceneFile(path); }))
                    fail("ERROR: Failed to load scene file \"%s\"!\n", path);
                break;
            }
            case kTaskLoadConfig: {
                const QString& path = static_cast<LoadConfigTaskInfo&>(*task).path;
                if (!load("scene-changes file", path,
                          [&] { return m_controllers->sceneFiles.loadConfig(path, false, true); }))
                    fail("ERROR: Failed to load config file \"%s\"!\n", path);
                break;
            }
            case kTaskAppendScene: {
                const auto& append = static_cast<AppendSceneTaskInfo&>(*task);
                // The application appends itself unless the services bring their own.
                const bool appended = m_services.sceneEditing
                                          ? sceneEditing().appendScene(append.path, append.transform)
                                          : m_controllers->sceneFiles.appendScene(
                                                TsUtils::CharString(pathToBytes(append.path).constData()),
                                                append.transform, true, false, nullptr);
                if (!appended && consoleMode) {
                    fail("ERROR: Failed to append scene file \"%s\"!\n", append.path);
                } else if (!appended) {
                    // The scene stays as it was; an import that brought nothing says so.
                    showAppMessageBox(m_mainWindow ? m_mainWindow->window() : nullptr,
                                      QCoreApplication::translate("TamiroApp", "Error importing file"),
                                      QCoreApplication::translate("TamiroApp",
                                                                  "Failed to import %1\n\nDetails about the "
                                                                  "error are in the log.")
                                          .arg(append.path),
                                      kButtonOk, AppMessageKind::Alert);
                }
                break;
            }
            case kTaskSetCamera: {
                const QString& name = static_cast<SetCameraTaskInfo&>(*task).name;
                const int index = sceneEditing().findCameraConfig(name);
                if (index >= 0) {
                    sceneEditing().loadCamera(index);
                    if (m_batchView) m_batchCameraLoaded = true;
                } else {
                    fail("ERROR: Specified camera \"%s\" not found!\n", name, true);
                }
                break;
            }
            case kTaskSetSceneState: {
                const QString& name = static_cast<SetSceneStateTaskInfo&>(*task).name;
                if (sceneEditing().indexOfSceneState(name) != -1)
                    sceneEditing().selectSceneState(name);
                else
                    fail("ERROR: Specified scene state \"%s\" not found!\n", name, true);
                break;
            }
            case kTaskSetAppProperty: {
                const auto& set = static_cast<SetAppPropertyTaskInfo&>(*task);
                m_appProps->setProperty(set.name.constData(), set.value);
                break;
            }
            case kTaskSetRenderProperty: {
                const auto& set = static_cast<SetRenderPropertyTaskInfo&>(*task);
                if (!m_core) break;
                // A hand-written value is checked against the option's description: one it does
                // not take (a threshold of -1) leaves the option as it is. A core without the
                // list (the tests' stand-ins) takes values as they come.
                const nebx::PropertyList* options = m_core->rendererOptionList();
                const nebx::Property* option =
                    options ? options->findProperty(set.name.constData()) : nullptr;
                const QByteArray text = settingsText(set.value).toUtf8();
                const QByteArray where = set.origin.isEmpty() ? QByteArray() : (" in " + set.origin).toUtf8();
                QVariant value = set.value;
                QString why;
                if (option && !checkedOptionValue(value, option->description(), &why))
                    logWarning("Warning: The renderer option %s (%s)%s is %s; the option keeps its value.",
                               set.name.constData(), text.constData(), where.constData(),
                               why.toUtf8().constData());
                else if ((options && !option) || !m_core->setRendererOption(set.name, value))
                    logWarning("Warning: %s (%s)%s names no renderer option; it is ignored.",
                               set.name.constData(), text.constData(), where.constData());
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
        if (!done) {
            // A record that waits for the running live-link sequence (a job, a scene) must not
            // hold the sequence's own continue or cancel behind it: each would wait for the
            // other for good. Those go first.
            const OfflineRenderTaskInfo& job = m_controllers->offlineJobs.currentOfflineJob();
            const auto jobControl = [](const BaseTaskInfo& t) {
                return t.type == kTaskOfflineContinue || t.type == kTaskOfflineCancel;
            };
            if (job.isRunning() && job.isSequence() && !job.continuous && !jobControl(*task) &&
                m_tasks.bringForward(jobControl))
                continue;
            return;
        }
        if (!failure.empty() && task->taskId >= 0) m_tasks.noteFailure(task->taskId, std::move(failure));
        m_tasks.finish(task);
    }
}

void TamiroApp::showGeometryStatistics() {
    if (!m_mainWindow || !m_core) return;
    SceneGeometryStats stats;
    const nebx::Scene* scene = m_core->scene();
    if (const nebx::TLASWrapper* tlas = scene ? scene->tlas() : nullptr) {
        const nebx::TLASStatistics& s = tlas->statistics;
        stats.uniqueMeshes = s.placedBlasCount;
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
    m_renderer->setOverlayInputEnabled(m_frameLoop.overlayUnlocked() &&
                                       !m_controllers->camera.firstPersonNavigation());
}

bool TamiroApp::overlayShown() const { return m_renderer && m_renderer->overlayShown(); }

void TamiroApp::onPauseRender(uint32_t newPauseFlags) {
    if (newPauseFlags == m_pauseFlags) return;
    // A viewport recording leaves the pause out of its picture and sound: it takes the frames
    // due until the pause first, and after it goes on at its own pace with the picture as far
    // ahead of the sound as it was held (without a lead held, from the next whole interval),
    // instead of catching up on the frames of the pause.
    // A final render running beside a viewport recording holds it too, until the render ends.
    if (m_pauseFlags == 0 && newPauseFlags != 0)
        m_frameLoop.holdVideoForPause();
    else if (m_pauseFlags != 0 && newPauseFlags == 0 && !m_frameLoop.finalRenderHoldsRecording())
        m_controllers->videoCapture.followPause(false);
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
        if (FeaturesUsed* f = m_controllers->telemetry.markFeatures()) f->set_pause_render(true);
    }
}

void TamiroApp::onToggleAnimation(bool play) {
    m_frameLoop.setPlaying(play);
    m_controllers->camera.updateToolSuspension();
    const nebx::SceneAnimation& scene = m_controllers->timeline.timeline().scene;
    if (!play && scene.duration() > 0.0 && m_sceneProps && m_sceneProps->autoUpdateDynamicObjects() && m_core)
        m_core->updateDynamicObjects(scene.time());
    if (m_mainWindow) m_mainWindow->updateAnimationControls(play);
    if (FeaturesUsed* f = m_controllers->telemetry.markFeatures()) f->set_anim_play_pause(true);
}

}  // namespace kestrix
