// Watching the machine: a callback while physical memory runs low, and the processors' current
// frequency. Memory is low while MemAvailable of /proc/meminfo stays below a thirty-second of
// the memory (at least 64 MiB), looked at once a second. The frequency comes from cpufreq,
// which containers and virtual machines often lack: it is then 0.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/utility/timer.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API LowSystemMemoryChecker {
public:
    LowSystemMemoryChecker() : LowSystemMemoryChecker(101000) {}
    explicit LowSystemMemoryChecker(int64_t intervalMs);
    ~LowSystemMemoryChecker();
    LowSystemMemoryChecker(const LowSystemMemoryChecker&) = delete;
    LowSystemMemoryChecker& operator=(const LowSystemMemoryChecker&) = delete;

    // Stops a running worker, then, for a callback, starts one that calls it on its own thread
    // while memory is low, at most once per interval. Without a way to tell the memory state
    // no worker runs.
    void start(void (*const& callback)());
    // Ends a pause after a callback at once; no further call follows.
    void stop();
    bool isRunning() const;

private:
    struct State;
    State* m_state;
};

class VERRIN_API CpuSpeedSampler {
public:
    CpuSpeedSampler();
    ~CpuSpeedSampler();
    CpuSpeedSampler(const CpuSpeedSampler&) = delete;
    CpuSpeedSampler& operator=(const CpuSpeedSampler&) = delete;
    // The processors' mean current frequency in MHz; 0 when it cannot be read.
    double getCurrent();
};

class VERRIN_API CpuSpeedMonitor {
public:
    explicit CpuSpeedMonitor(int64_t intervalMs);
    // Samples when the interval has passed (at once the first time); a sample of 0 is not
    // counted and is taken again at the next update.
    void update();
    void reset();
    // 0 before any counted sample.
    double getCurrentAverage() const;

private:
    CpuSpeedSampler m_sampler;
    Timer m_timer;
    double m_sum = 0;
    uint32_t m_count = 0;
};

namespace Detail {
// Tests: the memory state that the checkers see instead of the system's (empty: the system's
// again); false for `available` makes the state unknowable, as when nothing can be read.
VERRIN_API void setLowMemoryForTests(Optional<bool> low, bool available = true);
// Tests: the folder read instead of /sys/devices/system/cpu (empty: that folder again).
VERRIN_API void setCpuFolderForTests(const char* folder);
}  // namespace Detail

}  // namespace Verrin
