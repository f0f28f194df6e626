// Tests: runs tests of this very program again in a child that may use only a few of the
// processors, the way taskset or a container limits it, to see what sizes itself from that.
#pragma once

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/usable_processors.h"

namespace kxos {

// Runs this program's disabled tests that match filter (the bodies meant for the child:
// named DISABLED_..., so the normal run leaves them out) on the first `processors` processors
// of this process, with env added. False when this process has fewer processors or the child
// could not be started.
inline bool runTestsOnProcessors(int processors, const std::string& filter,
                                 const ChildProcess::EnvChanges& env, ChildResult& result) {
    std::vector<int> all;
    if (!readAffinityProcessors(all) || static_cast<int>(all.size()) < processors) return false;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    self[length] = '\0';
    bool started = false;
    // A spawned child starts with the mask of the thread that spawns it: a thread of our own
    // takes the smaller mask, so this process keeps its own.
    std::thread spawner([&] {
        const bool bound = bindCallingThread(std::vector<int>(all.begin(), all.begin() + processors));
        if (!bound) return;
        ChildProcess child;
        if (!child.start(self, {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, env))
            return;
        started = true;
        result = child.finish();
    });
    spawner.join();
    return started;
}

}  // namespace kxos
