/*
 * Counts a scene deletion in, runs it on a pooled thread or else on the caller's, and counts it
 * out once the memory is freed.
 */
#include "src/renderer/hub_delete_scene_thread.h"

#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/renderer/hub_resources.h"

namespace nebx {

void DeleteSceneThread::run(uint64_t argument) {
    TsUtils::HighResTimer timer;
    auto* scene = reinterpret_cast<TsUtils::ZelkScene*>(argument);
    if (scene) {
        // Read before the delete, since the scene cannot be asked afterwards.
        TsUtils::PluginManager* plugins = scene->pluginManager();
        delete scene;
        // A scene handed over without its own plugin manager leaves nothing to unload.
        if (plugins) TsUtils::deletePluginManager(plugins);
    }
    logDev("Zelk scene deleted in %.2f seconds.", static_cast<double>(float(timer.elapsed(1)) / 1000.0f));
    pendingSceneDeletions->fetch_sub(1);
}

void deleteSceneAsync(HubResources& hub, TsUtils::ZelkScene* scene) {
    logDev("Deleting scene asynchronously...");
    // Raised before the start, so a thread that finishes at once cannot take the count below 0.
    hub.pendingSceneDeletions.fetch_add(1);
    const uint64_t argument = reinterpret_cast<uint64_t>(scene);
    // Either route ends in run(), which lowers the count once, even for a null scene.
    if (!hub.threadManager || hub.threadManager->runProcedure(hub.deleteSceneThread, argument) != 0)
        hub.deleteSceneThread->run(argument);
}

}  // namespace nebx
