// Scene loading: a scene file opened by the user, the command line or a live link, and the
// scene-changes files read after it; what each load leaves for the jobs to check against.
#include <cerrno>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/app/native_paths.h"
#include "src/app/tamiro_app.h"
#include "src/scene_states/scene_state_manager.h"

namespace kestrix {

bool TamiroApp::loadConfig(const QString& path, bool, bool) {
    const QByteArray file = pathToBytes(path);
    m_loadedScene.recordConfigFile(file);
    logError("Error loading Kestrix file %s: %s", file.constData(),
             "scene-changes files are not read by this build");
    return false;
}

}  // namespace kestrix
