#include "src/import/delete_scene_thread.h"

#include <condition_variable>
#include <mutex>

#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"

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

void sceneDeletionFinished() {
    // Taking the lock orders the count before a waiter's test of it: no wake-up is lost.
    { std::lock_guard<std::mutex> lock(g_deletionMutex); }
    g_deletionDone.notify_all();
}

}  // namespace

void DeleteSceneThread::run(uint64_t argument) {
    TsUtils::HighResTimer timer;
    delete reinterpret_cast<ParsedScene*>(argument);
    logDev("Zelk scene deleted in %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
    pendingSceneDeletions->fetch_sub(1);
    sceneDeletionFinished();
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
    // Counted in flight before the start; without threads, or when the start fails, the
    // scene goes on this thread.
    logDev("Deleting scene asynchronously...");
    procedure->pendingSceneDeletions->fetch_add(1);
    const uint64_t argument = reinterpret_cast<uint64_t>(parsed);
    if (!threads || threads->runProcedure(procedure, argument) != 0) procedure->run(argument);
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
