#include "src/import/import_state.h"

#include <condition_variable>
#include <mutex>

#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"

namespace nebx {

namespace {

std::mutex g_deletionMutex;
std::condition_variable g_deletionDone;
int32_t g_pendingDeletions = 0;
std::atomic<TsUtils::ThreadManager*> g_deletionThreads{nullptr};

void deleteNow(ParsedScene* parsed) {
    TsUtils::HighResTimer timer;
    delete parsed;
    logDev("Zelk scene deleted in %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
    std::lock_guard<std::mutex> lock(g_deletionMutex);
    --g_pendingDeletions;
    g_deletionDone.notify_all();
}

class DeleteSceneThread : public TsUtils::ThreadProcedure {
public:
    void run(uint64_t argument) override {
        deleteNow(reinterpret_cast<ParsedScene*>(argument));
        delete this;
    }
    const char* getThreadName() override { return "DeleteSceneThread"; }
};

}  // namespace

ParsedScene::ParsedScene() = default;

ParsedScene::~ParsedScene() {
    // The scene first: its plugins belong to the manager, which deletes them next.
    scene.reset();
    if (plugins) plugins->deleteAllPlugins();
    plugins.reset();
}

AssetImportState::~AssetImportState() {
    if (parsed) deleteParsedSceneInBackground(parsed, g_deletionThreads.load());
}

SceneImportState& sceneImportState(Scene& scene) {
    if (!scene.importState())
        scene.setImportState(
            ImportRecord<SceneImportState>(new SceneImportState, [](SceneImportState* s) { delete s; }));
    return *scene.importState();
}

AssetImportState& assetImportState(LoadedAsset& asset) {
    if (!asset.importState)
        asset.importState =
            ImportRecord<AssetImportState>(new AssetImportState, [](AssetImportState* s) { delete s; });
    return *asset.importState;
}

void deleteParsedSceneInBackground(ParsedScene* parsed, TsUtils::ThreadManager* threads) {
    if (!parsed) return;
    {
        std::lock_guard<std::mutex> lock(g_deletionMutex);
        ++g_pendingDeletions;
    }
    if (!threads) threads = g_deletionThreads.load();
    if (threads) {
        auto* procedure = new DeleteSceneThread;
        if (threads->runProcedure(procedure, reinterpret_cast<uint64_t>(parsed)) == 0) return;
        delete procedure;
    }
    deleteNow(parsed);
}

int32_t pendingSceneDeletions() {
    std::lock_guard<std::mutex> lock(g_deletionMutex);
    return g_pendingDeletions;
}

void waitForSceneDeletions() {
    std::unique_lock<std::mutex> lock(g_deletionMutex);
    g_deletionDone.wait(lock, [] { return g_pendingDeletions == 0; });
}

void setSceneDeletionThreads(TsUtils::ThreadManager* threads) { g_deletionThreads = threads; }

void forgetSceneDeletionThreads(TsUtils::ThreadManager* threads) {
    g_deletionThreads.compare_exchange_strong(threads, nullptr);
}

}  // namespace nebx
