#include "platform/zelk/dr_host_services.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zelk/distributed_renderer.h"
#include "sdkutils/base/files.h"

namespace TsUtils {

namespace {
std::atomic<uint64_t> gVersion{kZelkDRVersion};
std::atomic<int> gCompatible{-1};
}  // namespace

uint64_t getCurrentDRZelkVersion() { return gVersion.load(); }

bool skipProcessingOnLocalMachine(ZelkSequenceData& sequence) { return sequence.skipLocal; }

int32_t isOtherHostVerCompatible(uint64_t peerVersion) {
    const int forced = gCompatible.load();
    if (forced >= 0) return forced;
    return ((peerVersion >> 16) & 0xFF) == ((gVersion.load() >> 16) & 0xFF) ? 1 : 0;
}

uint32_t getZelkVersion_1017() { return kZelkSdkVersion; }

void getAssetsCacheFolder(char* buffer, int capacity, bool forWriting) {
    if (buffer == nullptr || capacity < 1) return;
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/')
        folder = std::string(cache) + "/zelk";
    else if (home != nullptr && home[0] != '\0')
        folder = std::string(home) + "/.cache/zelk";
    if (!folder.empty()) {
        if (forWriting) {
            createPath(folder.c_str());
            ::chmod(folder.c_str(), 0700);
        }
        folder += "/assets";
        if (forWriting) {
            createPath(folder.c_str());
            ::chmod(folder.c_str(), 0700);
        }
    }
    std::snprintf(buffer, size_t(capacity), "%s", folder.c_str());
}

void setDRVersionForTesting(uint64_t version, int compatible) {
    gVersion.store(version);
    gCompatible.store(compatible);
}

}  // namespace TsUtils
