// One worker kept in reserve that runs one job at a time: invoke returns once the thread has
// the job, waitForThis once it is idle again. The thread starts with the first job.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API StandbyThread {
public:
    StandbyThread();
    // Waits for a running job, then ends the thread (waiting up to the join time-out).
    ~StandbyThread();
    StandbyThread(const StandbyThread&) = delete;
    StandbyThread& operator=(const StandbyThread&) = delete;

    // Before the first invoke: 5 MiB, "___VERRIN_standbyThread" and no limit by default.
    void configure(int32_t stackSize, const String& name, const Optional<int64_t>& joinTimeout);
    // Waits for a job still running, then hands this one over; lowPriority runs it in
    // background processing mode. A job throwing a std::exception ends the process; any other
    // exception just ends the job.
    void invoke(const Function<void()>& job, bool lowPriority);
    bool isRunning() const;
    void waitForThis();

private:
    struct State;
    State* m_state;
};

namespace Detail {

// Tests: how often a thread switched into or out of background processing mode.
VERRIN_API int backgroundModeSwitches();

}  // namespace Detail

}  // namespace Verrin
