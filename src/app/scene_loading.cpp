// Scene loading: a scene file opened by the user, the command line or a live link, and the
// scene-changes files read after it; what each load leaves for the jobs to check against.
#include <cerrno>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {

bool TamiroApp::onFileOpen(const QString& path) { return loadScene(path, QString(), 0); }

bool TamiroApp::loadScene(const QString& rootFile, const QString& configFile, int mode) {
    (void)configFile;
    // The job summaries report how long the scene took to load.
    const TsUtils::HighResTimer loadTimer;
    const QByteArray file = pathToBytes(rootFile);
    if (!file.isEmpty()) {
        // The renderer says nothing of a file it cannot open; the reason is told here.
        PathStatus status;
        const bool found = statPath(file, status);
        if (!found || !status.regular) {
            logError("Cannot read scene file %s: %s", file.constData(),
                     !found             ? systemErrorText(errno).c_str()
                     : status.directory ? systemErrorText(EISDIR).c_str()
                                        : "not a regular file");
            m_loadedScene.recordFailure();
            return false;
        }
    }
    const int32_t before = state();
    setState(kStateLoadingScene);
    // The states hold values of the old scene's lights and objects, which the load takes away;
    // a running batch has no scene left to return to.
    m_batchAction.reset();
    sceneStates().clear();
    const int liveLinkMode = (mode == 2 || mode == 3) ? mode : 0;
    const bool ok = m_core && m_core->loadScene(rootFile, liveLinkMode);
    // What a job reads from now on: the scene and its includes (a live-link scene has no file).
    if (ok)
        m_loadedScene.recordLoad(file);
    else
        m_loadedScene.recordFailure();
    setState(before == kStateLoadingScene ? interactiveState() : before);
    if (ok && m_core) m_core->resetAccumulation();
    m_loadedScene.recordLoadTime(static_cast<double>(loadTimer.elapsed(2)) / 1e6);
    return ok;
}

}  // namespace kestrix
