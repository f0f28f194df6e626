// Tests: a bounded wait on work of another thread, so that a test that waits fails instead of
// hanging the run.
#pragma once

#include <chrono>
#include <thread>

namespace kxos {

// Polls until done() holds or milliseconds pass; whether it held.
template <class Done>
bool waitUntil(Done&& done, int milliseconds = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kxos
