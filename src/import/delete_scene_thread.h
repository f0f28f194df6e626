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

// Counts the scene in flight on the procedure's count, then starts the procedure with it on
// `threads`; without threads, or when the start fails, deletes it on the calling thread.
void deleteSceneAsync(DeleteSceneThread& procedure, TsUtils::ThreadManager* threads, ParsedScene* parsed);

}  // namespace nebx
