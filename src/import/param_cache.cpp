/*
 * Empties the values cached by the parameters of a whole scene or of a given set of plugins. For a
 * scene, an enumeration callback first gathers the plugins into a set, which is then walked
 * parameter by parameter. Plugins without a parameter list and parameters that don't answer with
 * the cache interface are passed over.
 */
#include "src/import/param_cache.h"

#include "platform/zelk/parameter_list.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"

namespace nebx {

namespace {

class CollectPluginsCallback final : public TsUtils::EnumPluginCallback {
public:
    int visit(TsUtils::Plugin* plugin) override {
        if (TsUtils::ZelkPlugin* p = TsUtils::pluginOfObject(plugin)) plugins.insert(p);
        return 1;
    }
    TsUtils::PtrHashSet plugins{10, 0.8f, 0.25f};
};

}  // namespace

void clearCachedParamValues(const TsUtils::PtrHashSet& plugins) {
    for (auto entry : plugins) {
        auto* plugin = static_cast<TsUtils::ZelkPlugin*>(const_cast<void*>(entry.key));
        TsUtils::ZelkParameterList* list = plugin ? plugin->parameterList() : nullptr;
        if (!list) continue;
        const int n = list->getNumParams();
        for (int i = 0; i < n; ++i) {
            TsUtils::ZelkPluginParameter* param = list->getParam(i);
            if (!param) continue;
            auto* cache =
                static_cast<ZelkParamCacheInterface*>(param->newInterface(TsUtils::kParamCacheInterfaceID));
            if (!cache) continue;
            // Only bit 0 is cleared and the other flags stay: 3 becomes 2.
            cache->flags &= ~1u;
            cache->resetCachedValue();
        }
    }
}

void clearZelkSceneParamCaches(TsUtils::ZelkScene& scene) {
    CollectPluginsCallback collect;
    scene.enumPlugins(collect);
    // Started after the enumeration, so the logged time covers the clearing alone.
    TsUtils::HighResTimer timer;
    clearCachedParamValues(collect.plugins);
    logDev("Clearing Zelk scene parameter cache took %.2f seconds.", double(timer.elapsed(3)) * 1e-9);
}

}  // namespace nebx
