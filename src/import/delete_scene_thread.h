// DeleteSceneThread: frees parsed scenes that are no longer used on a pooled thread, so that
// the thread that loaded them (the GUI's) does not wait for their deletion. The hub owns one,
// counted by its pendingSceneDeletions, which its teardown waits on.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/thread_manager.h"

namespace nebx {

struct ParsedScene;

class DeleteSceneThread : public TsUtils::ThreadProcedure {
public:
    explicit DeleteSceneThread(std::atomic<int32_t>* pending) : pendingSceneDeletions(pending) {}
    // argument: the ParsedScene to delete (its scene, then its plugins with their manager).
    // Several may run at once on different threads: the procedure keeps nothing but the count.
    void run(uint64_t argument) override;
    const char* getThreadName() override { return name(); }
    static const char* name() { return "DeleteSceneThread"; }

    std::atomic<int32_t>* pendingSceneDeletions;
};

// Deletes the parsed scene on another thread and logs the time it took: through the
// registered procedure (the hub's) when `threads` is null or its threads, else through a
// process-wide one on `threads` (synchronously when there are none).
void deleteParsedSceneInBackground(ParsedScene* parsed, TsUtils::ThreadManager* threads);
// Deletions handed over and not finished yet, on the registered procedure and the
// process-wide one.
int32_t pendingSceneDeletions();
// Returns once no deletion is pending.
void waitForSceneDeletions();
// The procedure and thread manager background deletions use from now on (the hub's).
void setSceneDeletionThreads(TsUtils::ThreadManager* threads, DeleteSceneThread* procedure);
// The thread manager going away: deletions that follow run through the process-wide
// procedure when it was the one in use. Those in flight are the hub's to wait for.
void forgetSceneDeletionThreads(TsUtils::ThreadManager* threads);

}  // namespace nebx
