// Events a fence sets when it reaches a value.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace softgpu {

// Anything a fence can set: the seam through which the application's own events plug in.
class EventTarget {
public:
    virtual ~EventTarget() = default;
    virtual void set() = 0;
};

// An event in the Windows sense: auto-reset wakes one waiter and keeps at most one
// pending signal; manual-reset stays set until reset.
class Event : public EventTarget {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : m_manual(manualReset), m_set(initiallySet) {}
    void set() override;
    void reset();
    void wait();
    // False when the time ran out first.
    bool waitFor(uint32_t milliseconds);
    bool isSet() const;
    // Whether a wait that slept long wakes before the next one is due and spins (see wait):
    // only where this process may use a processor beyond the render threads, so that the
    // spin takes none from the work waited for.
    static bool wakesEarly();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_manual;
    std::atomic<bool> m_set;
    int64_t m_lastWaitNs = 0;  // how long the last wait() slept, under m_mutex
};

}  // namespace softgpu
