// A high-resolution timer, critical sections and a reader/writer spin lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/critical_section.h"

namespace TsUtils {

// Durations in unit 1 (milliseconds), 2 (microseconds) or 3 (nanoseconds); any other unit,
// or a timer whose counter was unusable, gives 0.
struct HighResTimer {
    int64_t frequency;  // counter ticks per second; 0 when the counter is unusable
    int64_t start;
    int64_t lastLap;

    HighResTimer();
    // Since start.
    int64_t elapsed(int unit) const;
    // Since the last lap (or start); the lap starts again now.
    int64_t lap(int unit);
    // Since start; start and the lap start again now.
    int64_t restart(int unit);
};

// Tests only: replaces the performance counter's two queries (null restores the real ones).
// A query returning false counts as a failed query.
void setPerformanceCounterForTesting(bool (*queryFrequency)(int64_t*), bool (*queryCounter)(int64_t*));

using CriticalSection = kxos::CriticalSection;
void initCriticalSection(CriticalSection* section);
// With the spin count the utility code uses everywhere (2000).
void initCriticalSectionWithSpin(CriticalSection* section);
void deleteCriticalSection(CriticalSection* section);

// Holds a critical section from its construction to the end of its scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : m_section(section) { m_section.enter(); }
    ~CriticalSectionLock() { m_section.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_section;
};

// A reader/writer lock for short regions in one 32-bit word: bits 0-15 count the readers,
// 0x10000 is set while a writer holds it, 0x20000 while a writer waits for it. New readers
// wait while a writer holds or waits, so a stream of readers cannot starve writers.
class SpinRWLock {
public:
    static constexpr uint32_t kReaderMask = 0xFFFF;
    static constexpr uint32_t kWriter = 0x10000;
    static constexpr uint32_t kWriterWaiting = 0x20000;

    void lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();
    // Sets the word to 0 and returns the previous value.
    uint32_t reset() { return m_word.exchange(0); }
    uint32_t word() const { return m_word.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_word{0};
};

}  // namespace TsUtils
