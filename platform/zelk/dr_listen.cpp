#include "platform/zelk/dr_listen.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace TsUtils {

namespace {
// -1 until read from the environment or set.
std::atomic<int> g_listenAll{-1};

int fromEnvironment() {
    const char* value = std::getenv("ZELK_DR_LISTEN_ALL");
    return value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
}
}  // namespace

bool drListenAllInterfaces() {
    int value = g_listenAll.load();
    if (value < 0) {
        int expected = -1;
        g_listenAll.compare_exchange_strong(expected, fromEnvironment());
        value = g_listenAll.load();
    }
    return value == 1;
}

void setDRListenAllInterfaces(bool all) { g_listenAll.store(all ? 1 : 0); }

void resetDRListenSettingForTesting() { g_listenAll.store(-1); }

}  // namespace TsUtils
