/*
 * Keeps a start time in nanoseconds and an interval in milliseconds in a heap record, and answers
 * expiry by comparing the clock's distance from that start with the interval.
 */
#include "sources/VerrinLib/utility/timer.h"

#include "platform/os/native_keys.h"

namespace Verrin {

namespace {
constexpr int64_t kNanosecondsPerMs = 1'000'000;
}

int64_t monotonicNanoseconds() { return kxos::monotonicNanoseconds(); }

Timer::Timer(int64_t intervalMs, Flags<Flag> flags)
    : m_record(new Record{monotonicNanoseconds(), intervalMs}) {
    // With an interval of 1000 the start moves back 1001 ms, so the first check() already sees the
    // interval passed.
    if (flags.has(Flag::StartExpired)) m_record->start -= (intervalMs + 1) * kNanosecondsPerMs;
}

Timer::~Timer() { delete m_record; }

// The source keeps a null record, so its destructor deletes nothing.
Timer::Timer(Timer&& o) noexcept : m_record(o.m_record) { o.m_record = nullptr; }

Timer& Timer::operator=(Timer&& o) noexcept {
    if (this != &o) {
        delete m_record;
        m_record = o.m_record;
        o.m_record = nullptr;
    }
    return *this;
}

bool Timer::check() const {
    return monotonicNanoseconds() - m_record->start >= m_record->interval * kNanosecondsPerMs;
}
int64_t Timer::getElapsed() const { return (monotonicNanoseconds() - m_record->start) / kNanosecondsPerMs; }
int64_t Timer::getInterval() const { return m_record->interval; }
void Timer::reset() { m_record->start = monotonicNanoseconds(); }
void Timer::subtract(int64_t ms) { m_record->start -= ms * kNanosecondsPerMs; }

}  // namespace Verrin
