#include "src/import/color_mapping.h"

#include <algorithm>
#include <cmath>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"

namespace nebx {

namespace {

constexpr int32_t kExponential = 1, kIntensityExponential = 3, kReinhard = 6;
constexpr int32_t kApplyNothing = 1;

void set(Property* option, const Variant& value) {
    if (option) option->setValue(value);
}

}  // namespace

SceneToneMapping toneMappingOf(int32_t type, float burnValue, int32_t adaptationOnly) {
    SceneToneMapping t;
    if (adaptationOnly == kApplyNothing) return t;
    if (type >= kExponential && type <= kIntensityExponential) {
        t.applyFilmic = true;
        t.filmicType = 1;
    } else if (type == kReinhard) {
        t.highlightBurn = std::isfinite(burnValue) ? std::clamp(burnValue, 0.0f, 1.0f) : 1.0f;
    }
    return t;
}

bool loadColorMapping(const ZelkPluginMap& map, PostProcessOptions& options) {
    TsUtils::ZelkPlugin* p = map.first("SettingsColorMapping");
    if (!p) p = map.first("SettingsColorMappingModo");
    if (!p) return false;
    auto index = [&](const char* name) { return findPluginParamIndex(p, name); };
    const int32_t type = index("type") >= 0 ? getPluginParamInt(p, index("type")) : 0;
    const int32_t nothing =
        index("adaptation_only") >= 0 ? getPluginParamInt(p, index("adaptation_only")) : 0;
    // The Reinhard burn value has its own parameter in the variant; the plain settings keep
    // it in the bright multiplier.
    const int32_t burnIndex =
        index("reinhard_burn_value") >= 0 ? index("reinhard_burn_value") : index("bright_mult");
    const float burn = burnIndex >= 0 ? getPluginParamFloat(p, burnIndex) : 1.0f;
    const SceneToneMapping t = toneMappingOf(type, burn, nothing);
    set(options.apply_filmic, Variant(t.applyFilmic));
    if (t.applyFilmic) set(options.filmic_type, Variant(t.filmicType));
    set(options.hilight_burn, Variant(t.highlightBurn));
    if (t.highlightBurn < 1.0f) set(options.apply_exposure, Variant(true));
    logDev("Colour mapping of type %d: filmic tone mapping %s, highlight burn %.3f", type,
           t.applyFilmic ? "on" : "off", double(t.highlightBurn));
    return true;
}

}  // namespace nebx
