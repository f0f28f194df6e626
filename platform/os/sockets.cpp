#include "platform/os/sockets.h"

#include <atomic>

#include "platform/os/win_errors.h"

namespace kxos {

namespace {
std::atomic<int32_t> g_count{0};
std::atomic<int32_t> g_lastResult{-1};
}  // namespace

int32_t startSockets(uint16_t version) {
    const int32_t result = (version & 0xFF) < 2 ? int32_t(kWsaVernotsupported) : 0;
    g_lastResult.store(result);
    if (result == 0) g_count.fetch_add(1);
    return result;
}

int32_t cleanupSockets() {
    int32_t count = g_count.load();
    while (count > 0)
        if (g_count.compare_exchange_weak(count, count - 1)) return 0;
    return kWsaNotinitialised;
}

int32_t socketStartCount() { return g_count.load(); }

int32_t lastSocketStartResult() { return g_lastResult.load(); }

}  // namespace kxos
