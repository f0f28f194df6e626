// Reading plugin parameters by name, as the material conversions do: the shared reads by
// declaration index of plugin_param_access.h, at the index the name has on the plugin's type.
// A missing plugin or an undeclared name gives the fallback; nothing here fails.
#pragma once

#include <cstdint>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/value_types.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx::params {

using TsUtils::AColor;
using TsUtils::Color;
using TsUtils::ZelkPlugin;

// The type name of the plugin's descriptor; "" without one.
const char* typeName(ZelkPlugin* plugin);
// The declared type of the parameter; Unknown when the type does not declare it.
TsUtils::ZelkParameterType declaredType(ZelkPlugin* plugin, const char* name);

// isPluginParamValid of the parameter.
bool isValid(ZelkPlugin* plugin, const char* name);
// Element 0 holds another plugin.
bool isConnected(ZelkPlugin* plugin, const char* name);
// The value has more than one key.
bool isAnimated(ZelkPlugin* plugin, const char* name);

int32_t getInt(ZelkPlugin* plugin, const char* name, double time = 0.0);
inline bool getBool(ZelkPlugin* plugin, const char* name, double time = 0.0) {
    return getInt(plugin, name, time) != 0;
}
float getFloat(ZelkPlugin* plugin, const char* name, double time = 0.0);
Color getColor(ZelkPlugin* plugin, const char* name, double time = 0.0);
AColor getAColor(ZelkPlugin* plugin, const char* name, double time = 0.0);
// Owned by the plugin or its declaration; "" when none.
const char* getString(ZelkPlugin* plugin, const char* name, double time = 0.0);

// The plugin that element 0 connects to (with the output the connection names), or null.
ZelkPlugin* getPlugin(ZelkPlugin* plugin, const char* name, const char** output = nullptr);
// Appends, for every element at time 0, the plugin there or null.
void collectPluginList(ZelkPlugin* plugin, const char* name, TsUtils::Table<ZelkPlugin*>& out);

}  // namespace nebx::params
