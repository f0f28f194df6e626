// Small helpers that several light and environment import sources share, one definition for
// all of them: plugin parameters read by name, and light properties set by slot.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"

namespace nebx::light_util {

// The plugin's type name; "" without a plugin or a type name.
inline const char* typeOf(TsUtils::ZelkPlugin* plugin) {
    const char* type = plugin ? TsUtils::getPluginTypeName(plugin) : nullptr;
    return type ? type : "";
}
using plugin_names::isType;
using plugin_names::nameOf;

inline int32_t paramInt(TsUtils::ZelkPlugin* plugin, const char* name) {
    return getPluginParamInt(plugin, findPluginParamIndex(plugin, name));
}
inline float paramFloat(TsUtils::ZelkPlugin* plugin, const char* name) {
    return getPluginParamFloat(plugin, findPluginParamIndex(plugin, name));
}
inline TsUtils::Color paramColor(TsUtils::ZelkPlugin* plugin, const char* name) {
    return getPluginParamColor(plugin, findPluginParamIndex(plugin, name));
}

// Sets the light's property of that slot, when the light has it.
template <class T>
void set(LightEx& light, int32_t slot, T value) {
    if (Property* p = light.prop(slot)) p->setValue(Variant(value));
}

}  // namespace nebx::light_util
