// Wall-clock time since 1970 with sub-millisecond resolution.
#pragma once

#include <cstdint>

namespace kxos {

struct PreciseTime {
    int64_t seconds;
    int64_t nanoseconds;  // 0 .. 999999999
};

// The precise clock (CLOCK_REALTIME) when it is there; otherwise the millisecond system time
// with the part below the millisecond taken from the monotonic counter, in 100 ns steps. Both
// are counted in 100 ns units since 1601, as the system's file times are, and then moved to
// 1970, so the nanoseconds are multiples of 100.
PreciseTime getPreciseTime();

// Tests only: false makes getPreciseTime take the fallback, as on a system without the precise
// clock; true restores the normal choice.
void setPreciseClockAvailableForTesting(bool available);

}  // namespace kxos
