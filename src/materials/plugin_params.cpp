#include "src/materials/plugin_params.h"

#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx::params {

namespace {
int32_t at(ZelkPlugin* plugin, const char* name) { return findPluginParamIndex(plugin, name); }
}  // namespace

const char* typeName(ZelkPlugin* plugin) {
    const char* name = plugin ? TsUtils::getPluginTypeName(plugin) : nullptr;
    return name ? name : "";
}

TsUtils::ZelkParameterType declaredType(ZelkPlugin* plugin, const char* name) {
    const TsUtils::ZelkParamDesc* decl = pluginParamDeclaration(plugin, at(plugin, name));
    return decl ? decl->type() : TsUtils::ZelkParameterType::Unknown;
}

bool isValid(ZelkPlugin* plugin, const char* name) { return isPluginParamValid(plugin, at(plugin, name)); }

bool isConnected(ZelkPlugin* plugin, const char* name) {
    return getPluginParamPlugin(plugin, at(plugin, name)) != nullptr;
}

bool isAnimated(ZelkPlugin* plugin, const char* name) {
    return isPluginParamAnimated(plugin, at(plugin, name));
}

int32_t getInt(ZelkPlugin* plugin, const char* name, double time) {
    return getPluginParamInt(plugin, at(plugin, name), time);
}

float getFloat(ZelkPlugin* plugin, const char* name, double time) {
    return getPluginParamFloat(plugin, at(plugin, name), 0, time);
}

Color getColor(ZelkPlugin* plugin, const char* name, double time) {
    return getPluginParamColor(plugin, at(plugin, name), time);
}

AColor getAColor(ZelkPlugin* plugin, const char* name, double time) {
    return getPluginParamAColor(plugin, at(plugin, name), 0, time);
}

const char* getString(ZelkPlugin* plugin, const char* name, double time) {
    return getPluginParamString(plugin, at(plugin, name), 0, time);
}

ZelkPlugin* getPlugin(ZelkPlugin* plugin, const char* name, const char** output) {
    return getPluginParamPlugin(plugin, at(plugin, name), output);
}

void collectPluginList(ZelkPlugin* plugin, const char* name, TsUtils::Table<ZelkPlugin*>& out) {
    collectPluginListParam(out, pluginParamValue(plugin, at(plugin, name)));
}

}  // namespace nebx::params
