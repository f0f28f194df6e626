#include "platform/os/process_exit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace kxos {

namespace {
std::atomic<bool> g_exiting{false};
}  // namespace

void watchProcessExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { g_exiting.store(true); }); });
}

bool processExitStarted() { return g_exiting.load(); }

}  // namespace kxos
