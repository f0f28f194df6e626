// Emptying the evaluated values that parameters of a parsed scene cache, once the scene's
// conversion is done and the parsed scene is kept for later (nested files, reloads): a kept
// scene would otherwise hold every cached value for as long as it lives.
#pragma once

#include <cstdint>

#include "platform/zelk/interface_ids.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/plugin_base.h"

namespace TsUtils {
class ZelkScene;
}

namespace nebx {

// What a parameter that caches its evaluated value answers under kParamCacheInterfaceID.
class ZelkParamCacheInterface : public TsUtils::PluginInterface {
public:
    uint64_t getInterfaceID() override { return TsUtils::kParamCacheInterfaceID; }
    // Bit 0: the cached value is valid.
    uint32_t flags = 0;
    // Empties the cached value.
    virtual void resetCachedValue() = 0;
};

// Every plugin of the set: each parameter that offers the cache interface loses its cached
// value and its valid bit.
void clearCachedParamValues(const TsUtils::PtrHashSet& plugins);
// The same for every plugin of the scene, with the time it took logged.
void clearZelkSceneParamCaches(TsUtils::ZelkScene& scene);

}  // namespace nebx
