#include "src/import/delete_scene_thread.h"

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"

namespace nebx {

void DeleteSceneThread::run(uint64_t argument) {
    TsUtils::HighResTimer timer;
    delete reinterpret_cast<ParsedScene*>(argument);
    logDev("Zelk scene deleted in %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
    pendingSceneDeletions->fetch_sub(1);
    sceneDeletionFinished();
}

void deleteSceneAsync(DeleteSceneThread& procedure, TsUtils::ThreadManager* threads, ParsedScene* parsed) {
    if (!parsed) return;
    logDev("Deleting scene asynchronously...");
    procedure.pendingSceneDeletions->fetch_add(1);
    const uint64_t argument = reinterpret_cast<uint64_t>(parsed);
    if (!threads || threads->runProcedure(&procedure, argument) != 0) procedure.run(argument);
}

}  // namespace nebx
