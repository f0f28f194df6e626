// Callbacks run once after a delay or again and again at an interval, on the library's one
// timer thread or on the main thread. The timer thread exists while the library is started.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class CallbackRunMode : int32_t {
    MainThread = 0,  // through the main-thread executor; any value but TimerThread
    TimerThread = 1,
};

namespace Detail {
class ScheduledTask;
// The "Timed Callbacks" module.
VERRIN_API void startTimedCallbacks();
VERRIN_API void stopTimedCallbacks();
// The largest delay the pool takes; longer ones are clamped to it.
constexpr int64_t kLongestDelayMs = INT32_MAX;
}  // namespace Detail

class VERRIN_API DelayedCallback {
public:
    explicit DelayedCallback(CallbackRunMode mode = CallbackRunMode::MainThread);
    DelayedCallback(Function<void()> callback, Optional<int64_t> delayMs,
                    CallbackRunMode mode = CallbackRunMode::MainThread);
    ~DelayedCallback();
    DelayedCallback(const DelayedCallback&) = delete;
    DelayedCallback& operator=(const DelayedCallback&) = delete;

    // Replaces the callback; neither schedules nor cancels. Not while pending or running.
    void set(Function<void()> callback);
    DelayedCallback& operator=(Function<void()> callback);
    // 0 or less fires after 1 ms; re-arming a pending callback moves its deadline.
    void scheduleDelayed(int64_t delayMs);
    // Waits for a run under way on another thread; afterwards no run starts until re-armed.
    void cancel();
    // Pending: armed and not yet running.
    bool isActive() const;
    void executeImmediately();
    explicit operator bool() const;

private:
    SharedPtr<Detail::ScheduledTask> m_task;
};

class VERRIN_API RepeatedCallback {
public:
    explicit RepeatedCallback(CallbackRunMode mode = CallbackRunMode::MainThread);
    ~RepeatedCallback();
    RepeatedCallback(const RepeatedCallback&) = delete;
    RepeatedCallback& operator=(const RepeatedCallback&) = delete;

    // Runs again while it answers true.
    void set(Function<bool()> callback);
    // Runs again until stopped.
    void set(Function<void()> callback);
    // The next run is due one interval after the previous one returned.
    void start(int64_t intervalMs);
    void stop();
    bool isActive() const;
    void executeImmediately();
    explicit operator bool() const;

private:
    SharedPtr<Detail::ScheduledTask> m_task;
};

}  // namespace Verrin
