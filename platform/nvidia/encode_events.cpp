/*
 * Implements events whose flags all sit behind one mutex and one condition variable. Setting an
 * event wakes all waiters; each rescans its own list under the lock and takes the set event with
 * the lowest index. An auto-reset event is cleared in that same locked scan, so two waiters cannot
 * both take one signal.
 */
#include "platform/nvidia/encode_events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kxnv {

namespace {
// One lock for all events: waits on several at once stay simple, and signals are rare
// (one per encoded picture).
std::mutex g_eventsMutex;
std::condition_variable g_changed;
}  // namespace

void EncodeEvent::set() {
    {
        std::lock_guard<std::mutex> lock(g_eventsMutex);
        m_set = true;
    }
    // Waiters for different events share this condition variable, so waking just one could pick a
    // thread that is not waiting for this event and leave the right one asleep.
    g_changed.notify_all();
}

void EncodeEvent::reset() {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    m_set = false;
}

bool EncodeEvent::isSet() const {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    return m_set;
}

uint32_t waitForEncodeEvents(EncodeEvent* const* events, uint32_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_eventsMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (uint32_t i = 0; i < count; ++i)
            if (events[i] && events[i]->m_set) {
                if (!events[i]->m_manualReset) events[i]->m_set = false;
                return i;
            }
        if (timeoutMs == kEventWaitForever)
            g_changed.wait(lock);
        else if (g_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // An event may be set between the timeout and the wait taking the lock again, so one
            // last scan keeps that signal from being reported as a timeout.
            for (uint32_t i = 0; i < count; ++i)
                if (events[i] && events[i]->m_set) {
                    if (!events[i]->m_manualReset) events[i]->m_set = false;
                    return i;
                }
            return kEventWaitTimeout;
        }
    }
}

}  // namespace kxnv
