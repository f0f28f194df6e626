// A monotonic millisecond counter that wraps at 2^32, for merge windows and time-outs.
// Callers take differences in uint32_t, which stay right across the wrap.
#pragma once

#include <cstdint>

namespace kxos {

// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
uint32_t tickCountMs();

// Replaces the counter process-wide (tests); null restores the real clock.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

}  // namespace kxos
