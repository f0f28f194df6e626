// DeleteSceneThread: frees offline-renderer scenes that are no longer used on a pooled
// thread, so that the GUI thread does not wait for them. The hub's teardown waits until
// the count of deletions in flight is back to 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/thread_manager.h"

namespace TsUtils {
class ZelkScene;
}

namespace nebx {

struct HubResources;

class DeleteSceneThread : public TsUtils::ThreadProcedure {
public:
    explicit DeleteSceneThread(std::atomic<int32_t>* pending) : pendingSceneDeletions(pending) {}
    // argument: the TsUtils::ZelkScene to delete.
    void run(uint64_t argument) override;
    const char* getThreadName() override { return name(); }
    static const char* name() { return "DeleteSceneThread"; }

    std::atomic<int32_t>* pendingSceneDeletions;
};

// Hands the scene to the hub's deletion thread: counts it in flight, then starts the
// deletion. Without a thread to run it, deletes it on the calling thread.
void deleteSceneAsync(HubResources& hub, TsUtils::ZelkScene* scene);

}  // namespace nebx
