#include "src/import/import_state.h"

#include <condition_variable>
#include <mutex>

#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/base/thread_manager.h"
#include "src/import/delete_scene_thread.h"

namespace nebx {

namespace {

// The wait for deletions sleeps on this; a procedure that counted one done wakes it.
std::mutex g_deletionMutex;
std::condition_variable g_deletionDone;
// Deletions of scenes without the hub's procedure (tests, a scene that outlives its hub).
std::atomic<int32_t> g_otherDeletions{0};
DeleteSceneThread g_otherDeletion(&g_otherDeletions);
// The hub's procedure and threads, under g_deletionMutex.
DeleteSceneThread* g_hubDeletion = nullptr;
TsUtils::ThreadManager* g_hubThreads = nullptr;

}  // namespace

ParsedScene::ParsedScene() = default;

ParsedScene::~ParsedScene() {
    // The scene first: its plugins belong to the manager, which deletes them next.
    scene.reset();
    if (plugins) plugins->deleteAllPlugins();
    plugins.reset();
}

AssetImportState::~AssetImportState() {
    if (parsed) deleteParsedSceneInBackground(parsed, nullptr);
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
    DeleteSceneThread* procedure = &g_otherDeletion;
    {
        std::lock_guard<std::mutex> lock(g_deletionMutex);
        if (g_hubDeletion && (!threads || threads == g_hubThreads)) {
            procedure = g_hubDeletion;
            threads = g_hubThreads;
        }
    }
    deleteSceneAsync(*procedure, threads, parsed);
}

int32_t pendingSceneDeletions() {
    std::lock_guard<std::mutex> lock(g_deletionMutex);
    return g_otherDeletions.load() + (g_hubDeletion ? g_hubDeletion->pendingSceneDeletions->load() : 0);
}

void waitForSceneDeletions() {
    std::unique_lock<std::mutex> lock(g_deletionMutex);
    g_deletionDone.wait(lock, [] {
        return g_otherDeletions.load() == 0 &&
               (!g_hubDeletion || g_hubDeletion->pendingSceneDeletions->load() == 0);
    });
}

void sceneDeletionFinished() {
    // Taking the lock orders the count before a waiter's test of it: no wake-up is lost.
    { std::lock_guard<std::mutex> lock(g_deletionMutex); }
    g_deletionDone.notify_all();
}

void setSceneDeletionThreads(TsUtils::ThreadManager* threads, DeleteSceneThread* procedure) {
    std::lock_guard<std::mutex> lock(g_deletionMutex);
    g_hubThreads = threads;
    g_hubDeletion = procedure;
}

void forgetSceneDeletionThreads(TsUtils::ThreadManager* threads) {
    std::lock_guard<std::mutex> lock(g_deletionMutex);
    if (g_hubThreads != threads) return;
    g_hubThreads = nullptr;
    g_hubDeletion = nullptr;
}

}  // namespace nebx
