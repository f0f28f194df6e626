// Reading plugin parameters by declaration index: the plugin's own value at the element and
// time when it has one, else the declaration's default, else the type's fallback. Indices come
// from the plugin type's ZelkParameterListDesc::findParamDefIndex (-1 for a parameter the type
// does not declare). Nothing here fails: a null plugin or a bad index gives the fallback.
// A value is read as a value of its own kind converted to the getter's (numbers read each
// other, colours with and without alpha each other, a number as a colour is grey, a matrix and
// a transform each other); one that does not convert, or holds a plugin, reads as not set. A
// parameter object the application made reads as a parsed value holding its element would.
// The import and the material conversions both read plugins through these.
#pragma once

#include <cstdint>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkParamDesc;
class ZelkPlugin;
class ZelkPluginParameter;
}  // namespace TsUtils

namespace nebx {

using TsUtils::ZelkPlugin;

// The declaration index of the parameter on the plugin's type; -1 when none.
int32_t findPluginParamIndex(ZelkPlugin* plugin, const char* name);
// The declaration at the index; null for a bad index or a plugin without parameter list.
const TsUtils::ZelkParamDesc* pluginParamDeclaration(ZelkPlugin* plugin, int32_t index);
// The plugin's own value object at the index; null when it has none there.
TsUtils::ZelkPluginParameter* pluginParamValue(ZelkPlugin* plugin, int32_t index);

// The plugin has its own value at the index; for a texture-typed parameter, element 0 must
// also reach an object offering the type's texture interface (the plugin interface when the
// connection names an output), or the alternative interface when useAlternative is set.
bool isPluginParamValid(ZelkPlugin* plugin, int32_t index, bool useAlternative = false,
                        uint64_t alternativeInterface = 0);
// The plugin's own value at the index has more than one key.
bool isPluginParamAnimated(ZelkPlugin* plugin, int32_t index);

int32_t getPluginParamInt(ZelkPlugin* plugin, int32_t index, double time = 0.0);
float getPluginParamFloat(ZelkPlugin* plugin, int32_t index, int32_t element = 0, double time = 0.0);
double getPluginParamDouble(ZelkPlugin* plugin, int32_t index, double time = 0.0);
TsUtils::Color getPluginParamColor(ZelkPlugin* plugin, int32_t index, double time = 0.0);
TsUtils::AColor getPluginParamAColor(ZelkPlugin* plugin, int32_t index, int32_t element = 0,
                                     double time = 0.0);
TsUtils::Vector getPluginParamVector(ZelkPlugin* plugin, int32_t index, int32_t element = 0,
                                     double time = 0.0);
TsUtils::Matrix getPluginParamMatrix(ZelkPlugin* plugin, int32_t index, double time = 0.0);
// With a pre-transform T the result is V x T (T applied first).
Transform getPluginParamTransform(ZelkPlugin* plugin, int32_t index, const Transform* pre = nullptr,
                                  double time = 0.0);
// Owned by the plugin or its declaration; "" when none.
const char* getPluginParamString(ZelkPlugin* plugin, int32_t index, int32_t element = 0, double time = 0.0);

// Appends, for every element at time 0, the plugin connected there or null.
void collectPluginListParam(TsUtils::Table<ZelkPlugin*>& out, TsUtils::ZelkPluginParameter* list);
// Appends a copy of every element's string (an absent one as an empty entry).
void collectPluginStringListParam(TsUtils::Table<TsUtils::CharString>& out,
                                  TsUtils::ZelkPluginParameter* list, double time = 0.0);
// The plugin connected to element 0 of the plugin's own value at the index at time 0, or null
// (a constant standing for a texture is none); output (may be null) receives the output the
// connection names, null first.
ZelkPlugin* getPluginParamPlugin(ZelkPlugin* plugin, int32_t index, const char** output = nullptr);
// The same for the parameter of that name, also one the type does not declare.
ZelkPlugin* getPluginParamPluginByName(ZelkPlugin* plugin, const char* name, const char** output = nullptr);

namespace plugin_names {
// The plugin's name; "" without a plugin or a name.
const char* nameOf(ZelkPlugin* plugin);
// The plugin's type name is type; false without a plugin or a type name.
bool isType(ZelkPlugin* plugin, const char* type);
}  // namespace plugin_names

}  // namespace nebx
