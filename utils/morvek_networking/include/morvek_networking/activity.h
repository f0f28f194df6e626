// Work that finishes later or on another thread: an activity's begin/end state with its result
// and an event to wait on, and timers whose callbacks run on an HTTP client worker.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {

class OneShotEvent;
struct ActivityState;

class MORVEK_API Activity {
public:
    enum AEv : int32_t { kPlain = 0, kEvented = 1, kEventedBegun = 2 };
    enum ARestartable : int32_t { kNotRestartable = 0, kRestartable = 1 };
    enum AwaitStatus : int32_t { kAbortedNeverBegun = 1, kEnded = 2, kNeverBegun = 3 };
    // getState's bits.
    static constexpr uint32_t kGsBegan = 0x1;
    static constexpr uint32_t kGsEnded = 0x2;
    static constexpr uint32_t kGsAborted = 0x4;
    static constexpr uint32_t kGsClosed = 0x8;
    static constexpr uint32_t kGsRestartable = 0x10;

    explicit Activity(AEv mode = kPlain, ARestartable restartable = kNotRestartable) {
        construct(mode, restartable, 0);
    }
    // Wakes the waiters of work that began and did not end.
    ~Activity();
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // False when aborted, closed, or running already (a restartable one that ended restarts).
    mvbool begin();
    // Begins and ends at once; false when it began or ended before.
    mvbool beginEnd();
    // Ends with the result (null: success; a result without a code is "unknown error").
    void end(const Err* result);
    void endIfStarted();
    // Ends running work with "aborted"; before it began, only refuses a later begin.
    void abort();
    void awaitEnd(AwaitStatus* status);
    // Waits until it began (or was aborted), then for its end.
    void awaitBeganAndEnded();
    // Began and not ended; with close, no later begin succeeds.
    mvbool isStillRunning(mvbool close);
    uint32_t getState() const;
    OneShotEvent& getEventObject();
    const Err& result() const { return m_result; }

private:
    void construct(AEv mode, ARestartable restartable, int unused);

    ActivityState* m_state = nullptr;
    Err m_result;
};

class TimeoutEvent;
// Returns through next the milliseconds until it fires again; 0 ends it (elapsed).
using TimeoutEventCallback = void (*)(TimeoutEvent* event, unsigned& next, void* user);

namespace Networking {
class TimeoutTask;
}

class MORVEK_API TimeoutEvent {
public:
    explicit TimeoutEvent(TimeoutEventCallback callback = nullptr, void* user = nullptr);
    // Waits for a running callback; after it the callback is never called again.
    ~TimeoutEvent();
    TimeoutEvent(const TimeoutEvent&) = delete;
    TimeoutEvent& operator=(const TimeoutEvent&) = delete;

    // Once: later calls change nothing.
    void setCallback(TimeoutEventCallback callback, void* user);
    // Arms the timer (0 disarms it and clears elapsed). The first call places it on the least
    // loaded client worker; without a running worker nothing happens. Never from the
    // callback itself.
    void setTimeout(unsigned milliseconds);
    mvbool hasElapsed() const;

private:
    Networking::TimeoutTask* m_task = nullptr;
};

}  // namespace Morvek
