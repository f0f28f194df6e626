#include "platform/os/process_exit.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kxos {

namespace {
std::atomic<bool> g_exiting{false};
}  // namespace

void watchProcessExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { g_exiting.store(true); }); });
}

bool processExitStarted() { return g_exiting.load(); }

struct ExitDeadline::Watch {
    std::mutex mutex;
    std::condition_variable left;
    bool done = false;
    std::thread thread;
};

ExitDeadline::ExitDeadline() : m_watch(std::make_unique<Watch>()) {}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard<std::mutex> lock(m_watch->mutex);
        m_watch->done = true;
    }
    m_watch->left.notify_all();
    if (m_watch->thread.joinable()) m_watch->thread.join();
}

void ExitDeadline::arm(int exitCode, int boundMs) {
    if (m_watch->thread.joinable()) return;
    Watch* watch = m_watch.get();
    watch->thread = std::thread([watch, exitCode, boundMs] {
        std::unique_lock<std::mutex> lock(watch->mutex);
        if (watch->left.wait_for(lock, std::chrono::milliseconds(boundMs), [watch] { return watch->done; }))
            return;
        std::fflush(nullptr);
        ::_exit(exitCode);
    });
}

}  // namespace kxos
