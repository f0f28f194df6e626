// Small helpers that several import sources share, one definition for all of them.
#pragma once

#include <cstring>

#include "platform/zelk/zelk_plugin.h"

namespace nebx::import_util {

// The plugin's type name is type; false without a plugin or a type name.
inline bool isType(TsUtils::ZelkPlugin* plugin, const char* type) {
    const char* name = plugin ? TsUtils::getPluginTypeName(plugin) : nullptr;
    return name && std::strcmp(name, type) == 0;
}

// The plugin's name; "" without a plugin or a name.
inline const char* nameOf(TsUtils::ZelkPlugin* plugin) {
    return plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
}

}  // namespace nebx::import_util
