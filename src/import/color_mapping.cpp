/*
 * Turns a scene file's colour mapping settings into the post-processing options for tone mapping.
 * loadColorMapping reads the plugin's parameters, has toneMappingOf reduce them to a filmic switch
 * and a highlight burn, logs a warning for what gets lost on the way, and then writes the options.
 * Without a colour mapping plugin it returns false and leaves the options untouched.
 */
#include "src/import/color_mapping.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"

namespace nebx {

namespace {

constexpr int32_t kLinear = 0, kExponential = 1, kIntensityExponential = 3, kReinhard = 6;
constexpr int32_t kApplyNothing = 1, kMappingOnly = 2;

// Tolerates a null option, so a missing property is skipped rather than dereferenced.
void set(Property* option, const Variant& value) {
    if (option) option->setValue(value);
}

}  // namespace

SceneToneMapping toneMappingOf(int32_t type, float burnValue, int32_t adaptationOnly) {
    SceneToneMapping t;
    // Checked before the type, so even a Reinhard mapping yields the default result here.
    if (adaptationOnly == kApplyNothing) return t;
    // Covers types 1 to 3. Types 4 and 5, like 0 and numbers out of range, match neither branch
    // and keep the defaults.
    if (type >= kExponential && type <= kIntensityExponential) {
        t.applyFilmic = true;
        t.filmicType = 1;
    } else if (type == kReinhard) {
        // A burn of 1.7 becomes 1 and -0.2 becomes 0. The finite test comes first because
        // std::clamp would hand a NaN straight back; any non-finite burn becomes 1.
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
    // With neither parameter present the burn is 1, which leaves the exposure option below alone.
    const float burn = burnIndex >= 0 ? getPluginParamFloat(p, burnIndex) : 1.0f;
    const SceneToneMapping t = toneMappingOf(type, burn, nothing);
    // The tone mapping is all the post-processing takes from the file: a multiplier, gamma,
    // exposure or clamp set away from neutral would change nothing without a word.
    if (nothing != kApplyNothing) {
        std::string ignored;
        auto note = [&](const char* name, bool neutral) {
            // A parameter the plugin lacks has a negative index and is never listed.
            if (neutral || index(name) < 0) return;
            ignored += ignored.empty() ? "" : ", ";
            ignored += name;
        };
        auto neutralFloat = [&](const char* name) {
            return index(name) < 0 || getPluginParamFloat(p, index(name)) == 1.0f;
        };
        note("dark_mult", neutralFloat("dark_mult"));
        // For Reinhard without its own burn parameter, bright_mult was already used as the burn,
        // so it is not reported as ignored.
        note("bright_mult",
             (type == kReinhard && burnIndex == index("bright_mult")) || neutralFloat("bright_mult"));
        // In mapping-only mode a gamma other than 1 goes unreported.
        note("gamma", nothing == kMappingOnly || neutralFloat("gamma"));
        note("multiplier", neutralFloat("multiplier"));
        const TsUtils::Color exposure =
            index("exposure") >= 0 ? getPluginParamColor(p, index("exposure")) : TsUtils::Color{1, 1, 1};
        note("exposure", exposure.r == 1.0f && exposure.g == 1.0f && exposure.b == 1.0f);
        note("clamp_output", index("clamp_output") < 0 || getPluginParamInt(p, index("clamp_output")) == 0);
        // A type the mapping does not have, or a burn past the curve's range, would otherwise
        // render as something else without a word.
        if (type < kLinear || type > kReinhard)
            logWarning(
                "Warning: The scene's colour mapping %s has type %d, which is no colour mapping (0 to 6); it "
                "leaves the colours linear",
                p->getPluginName(), type);
        else if (type == kReinhard && t.highlightBurn != burn)
            logWarning(
                "Warning: The scene's colour mapping %s has a burn value of %g, outside 0 to 1; it burns "
                "with %g",
                p->getPluginName(), double(burn), double(t.highlightBurn));
        if (!ignored.empty())
            logWarning(
                "Warning: The scene's colour mapping %s sets %s, which the renderer does not apply; only its "
                "type becomes the tone mapping",
                p->getPluginName(), ignored.c_str());
    }
    set(options.apply_filmic, Variant(t.applyFilmic));
    // Without filmic mapping the previous filmic type stays in the options.
    if (t.applyFilmic) set(options.filmic_type, Variant(t.filmicType));
    set(options.hilight_burn, Variant(t.highlightBurn));
    // Only ever switches exposure on: a burn of 0.5 sets it, while a burn of 1 keeps whatever
    // value the option had.
    if (t.highlightBurn < 1.0f) set(options.apply_exposure, Variant(true));
    logDev("Colour mapping of type %d: filmic tone mapping %s, highlight burn %.3f", type,
           t.applyFilmic ? "on" : "off", double(t.highlightBurn));
    return true;
}

}  // namespace nebx
