// The application's side of the task queue: the records drained in order on the GUI thread at
// the start of every idle tick, each running the step it names.
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sdkutils/log/log.h"
#include "sdkutils/log/process_flags.h"
#include "src/app/app_scene_states.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/preferences/app_props.h"
#include "src/ui/ui_text_constants.h"

namespace kestrix {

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
    return *m_sceneStates;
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
            finishJobAndMaybeClose(true);
        };
        switch (task->type) {
            case kTaskOfflineRender:
                done = startOfflineJob(static_cast<OfflineRenderTaskInfo&>(*task));
                break;
            case kTaskOfflineContinue:
                done = continueLiveLinkSequence();
                break;
            case kTaskOfflineCancel:
                if (m_currentOfflineJob.isRunning()) endOfflineRendering(false);
                break;
            case kTaskOfflineWaitDone:
                done = !m_currentOfflineJob.isRunning();
                break;
            case kTaskLoadScene: {
                const QString& path = static_cast<LoadSceneTaskInfo&>(*task).path;
                // A test list or a folder of test scenes starts a regression test run, unless
                // a render job waits for the scene.
                const auto& queued = m_tasks.records();
                const bool jobQueued = std::any_of(queued.begin(), queued.end(), [](const TaskPointer& t) {
                    return t->type == kTaskOfflineRender;
                });
                if (!jobQueued && offerToTestRunner(path)) break;
                if (!openSceneFile(path)) failInConsole("ERROR: Failed to load scene file \"%s\"!\n", path);
                break;
            }
            case kTaskLoadConfig: {
                const QString& path = static_cast<LoadConfigTaskInfo&>(*task).path;
                if (!loadConfig(path, false, true))
                    failInConsole("ERROR: Failed to load config file \"%s\"!\n", path);
                break;
            }
            case kTaskAppendScene: {
                const auto& append = static_cast<AppendSceneTaskInfo&>(*task);
                // The application appends itself unless the services bring their own.
                const bool appended =
                    m_services.sceneEditing
                        ? sceneEditing().appendScene(append.path, append.transform)
                        : appendScene(TsUtils::CharString(pathToBytes(append.path).constData()), append.transform,
                                      true, false, nullptr);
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

}  // namespace kestrix
