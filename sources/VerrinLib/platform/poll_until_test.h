// Tests: waiting for what another thread or process does, bounded, without a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace kestrix::testing {

// Looks at the condition every millisecond for at most five seconds; its last answer.
template <class F>
bool pollUntil(F&& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

}  // namespace kestrix::testing
