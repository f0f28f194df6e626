/*
 * Serves milliseconds from the monotonic clock unless an atomic function pointer names a
 * replacement source.
 */
#include "platform/os/tick_count.h"

#include <atomic>
#include <ctime>

namespace kxos {
namespace {

std::atomic<TickSource> g_tickSource{nullptr};

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeping the low 32 bits of the 64-bit count gives the wrap at 2^32.
    return uint32_t(ms);
}

}  // namespace

uint32_t tickCountMs() {
    // Loaded once, so the null test and the call see the same pointer.
    const TickSource source = g_tickSource.load(std::memory_order_acquire);
    return source ? source() : monotonicMs();
}

void setTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_release); }

}  // namespace kxos
