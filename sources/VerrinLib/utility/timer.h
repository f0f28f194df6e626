// A deadline timer in milliseconds over the monotonic clock, and the clock itself.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Nanoseconds since an arbitrary start; never goes back.
VERRIN_API int64_t monotonicNanoseconds();

class VERRIN_API Timer {
public:
    enum class Flag : uint32_t {
        StartExpired = 1,  // expired at once: started interval + 1 ms ago
    };

    Timer() : Timer(1000) {}
    explicit Timer(int64_t intervalMs, Flags<Flag> flags = {});
    ~Timer();
    Timer(Timer&& o) noexcept;
    Timer& operator=(Timer&& o) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool check() const;
    // Milliseconds since the start, truncated.
    int64_t getElapsed() const;
    int64_t getInterval() const;
    void reset();
    // Makes the timer ms milliseconds older.
    void subtract(int64_t ms);

private:
    struct Record {
        int64_t start;
        int64_t interval;
    };
    Record* m_record = nullptr;
};

}  // namespace Verrin
