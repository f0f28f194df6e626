#include "src/lights/environment_fog.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"
#include "sdkutils/log/log.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_seams.h"
#include "src/materials/shading_graph.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/scene/scene_fog_textures.h"

namespace nebx {

namespace {

// The step count that keeps the fog interactive.
constexpr int32_t kMaxFogSteps = 100;
// The height of a fog that fills the world, in metres.
constexpr float kEndlessFogHeight = 100000.0f;

int32_t indexOf(ZelkPlugin* p, const char* name) { return findPluginParamIndex(p, name); }
float floatParam(ZelkPlugin* p, const char* name) { return getPluginParamFloat(p, indexOf(p, name)); }
int32_t intParam(ZelkPlugin* p, const char* name) { return getPluginParamInt(p, indexOf(p, name)); }
Variant colorParam(ZelkPlugin* p, const char* name) {
    const TsUtils::Color c = getPluginParamColor(p, indexOf(p, name));
    return Variant::color(c.r, c.g, c.b);
}

void set(Property* option, const Variant& value) {
    if (option) option->setValue(value);
}

bool isFog(ZelkPlugin* p) {
    const char* type = TsUtils::getPluginTypeName(p);
    return type && std::strcmp(type, "EnvironmentFog") == 0;
}

// The graph of the fog's texture inputs of those parameters, finalised under its name;
// null (and no slots) when none of them has a texture or the graph cannot be evaluated.
ShadingGraph* buildFogGraph(const FogGraphTarget& target, ZelkPlugin* fog, const char* name,
                            std::initializer_list<const char*> inputs, int32_t* const* slots) {
    ShadingGraph* graph = target.manager->createGraph();
    ShadingNode* nodes[3] = {};
    bool any = false;
    int32_t k = 0;
    for (const char* input : inputs) {
        nodes[k] = graph->addPluginTexture(fog, input, *target.context);
        any = any || nodes[k];
        ++k;
    }
    if (any) graph->finalize(name, false);
    if (!any || graph->cycle || graph->cannotFit || graph->nodes.count() == 0) {
        destroyShadingGraph(target.manager, graph);
        return nullptr;
    }
    for (int32_t i = 0; i < k; ++i) *slots[i] = nodes[i] ? nodes[i]->slot : -1;
    return graph;
}

}  // namespace

void clearEnvironmentFogGraphs(ShadingGraphManager* manager, SceneFogTextures& slots) {
    destroyShadingGraph(manager, slots.densityGraph);
    destroyShadingGraph(manager, slots.colorGraph);
    slots = SceneFogTextures();
}

void loadEnvironmentFog(ZelkPlugin* settings, float metersScale, bool force, RendererOptions& o,
                        const FogGraphTarget* graphs) {
    const bool haveGraphs = graphs && graphs->manager && graphs->context && graphs->slots;
    if (force) {
        set(o.scatter_fog_enable, Variant(false));
        // The graphs of the content before would otherwise outlive it, their textures held.
        if (haveGraphs) clearEnvironmentFogGraphs(graphs->manager, *graphs->slots);
    }
    if (!settings) return;
    TsUtils::Table<ZelkPlugin*> volumes(-1);
    collectPluginListParam(volumes, pluginParamValue(settings, indexOf(settings, "environment_volume")));

    ZelkPlugin* fog = nullptr;
    int32_t enabled = 0;
    for (ZelkPlugin* v : volumes) {
        if (!v) continue;
        if (!isFog(v)) {
            const char* type = TsUtils::getPluginTypeName(v);
            logWarning("Ignoring unsupported volume plug-in : %s (type %s) !",
                       v->getPluginName() ? v->getPluginName() : "", type ? type : "");
            continue;
        }
        if (intParam(v, "enabled") == 0) continue;
        if (!fog) fog = v;
        ++enabled;
    }
    if (!fog) return;
    if (enabled > 1)
        logWarning("Found %d enabled environment fogs, but only one is supported. Using %s !", enabled,
                   fog->getPluginName() ? fog->getPluginName() : "");

    // The density scales the fog's extinction: the options hold it as a shorter (or longer)
    // distance over which the transparency is kept. A fog of no density has no effect, as if
    // it were switched off; a negative density or a distance that is not positive would make
    // it nothing or an opaque wall: such a fog is reported and left out.
    const float density = floatParam(fog, "density");
    const float distance = floatParam(fog, "distance");
    const bool noDensity = density == 0;
    const bool badDensity = !(density >= 0);
    const bool badDistance = !badDensity && !noDensity && !(distance > 0);
    if (badDensity || badDistance)
        logWarning("Environment fog %s has a %s of %g, which is not a positive number: the fog is left out !",
                   fog->getPluginName() ? fog->getPluginName() : "", badDensity ? "density" : "distance",
                   double(badDensity ? density : distance));
    if (noDensity || badDensity || badDistance) {
        set(o.scatter_fog_enable, Variant(false));
        if (haveGraphs) clearEnvironmentFogGraphs(graphs->manager, *graphs->slots);
        return;
    }
    const float meters = std::min(distance * metersScale / density, std::numeric_limits<float>::max());
    set(o.scatter_fog_enable, Variant(true));
    set(o.scatter_fog_color, colorParam(fog, "color"));
    set(o.scatter_fog_emission, colorParam(fog, "emission"));
    set(o.scatter_fog_distance_meters, Variant(meters));
    set(o.scatter_fog_transparency, colorParam(fog, "transparency"));
    const bool useHeight = intParam(fog, "use_height") != 0;
    set(o.scatter_fog_height_meters,
        Variant(useHeight ? floatParam(fog, "height") * metersScale : kEndlessFogHeight));
    set(o.scatter_fog_affect_sec_rays, Variant(intParam(fog, "affect_gi") != 0));
    set(o.scatter_fog_scatter_gi, Variant(intParam(fog, "scatter_gi") != 0));

    // Steps beyond 100 are folded into longer ones; the options are written (and the fold
    // reported) only when they change.
    const int32_t steps = intParam(fog, "max_steps");
    const float size = floatParam(fog, "step_size") * metersScale;
    const int32_t held = std::min(steps, kMaxFogSteps);
    const float stretched = held < steps ? float(steps) / float(held) * size : size;
    const bool stepsDiffer =
        !o.scatter_fog_raymarch_max_steps || o.scatter_fog_raymarch_max_steps->getInt() != held;
    const bool sizeDiffers = !o.scatter_fog_raymarch_step_size_meters ||
                             o.scatter_fog_raymarch_step_size_meters->getFloat() != stretched;
    if (stepsDiffer || sizeDiffers) {
        if (held < steps)
            logWarning(
                "Environment fog max steps clamped down from %d to %d to ensure real time performance ! Step "
                "size "
                "changed from %.3f to %.3f to compensate !",
                steps, held, double(size), double(stretched));
        set(o.scatter_fog_raymarch_step_size_meters, Variant(stretched));
        set(o.scatter_fog_raymarch_max_steps, Variant(held));
    }
    set(o.scatter_fog_raymarch_cutoff, Variant(floatParam(fog, "cutoff_threshold")));

    // The texture inputs: the graphs of the fog before go first.
    bool hasColor = false, hasEmission = false, textured = false;
    if (haveGraphs) {
        SceneFogTextures& slots = *graphs->slots;
        clearEnvironmentFogGraphs(graphs->manager, slots);
        int32_t* densitySlots[] = {&slots.density, &slots.transparency};
        slots.densityGraph = buildFogGraph(*graphs, fog, "Global Environment Fog Density and Transparency",
                                           {"density_tex", "transparency_tex"}, densitySlots);
        int32_t* colorSlots[] = {&slots.color, &slots.emission, &slots.emissionMult};
        slots.colorGraph = buildFogGraph(*graphs, fog, "Global Environment Fog Color and Emission",
                                         {"color_tex", "emission_tex", "emission_mult_tex"}, colorSlots);
        hasColor = slots.color >= 0;
        hasEmission = slots.emission >= 0;
        textured = !slots.empty();
    }
    set(o.scatter_fog_color_tex_mult, Variant(floatParam(fog, "color_mult")));
    set(o.scatter_fog_has_color_tex, Variant(hasColor));
    set(o.scatter_fog_emission_tex_mult, Variant(floatParam(fog, "emission_mult")));
    set(o.scatter_fog_has_emission_tex, Variant(hasEmission));
    set(o.scatter_fog_tex_mode, Variant(int32_t(textured ? 2 : 0)));
    set(o.scatter_fog_tex_enable_ground_fog, Variant(!textured));
}

}  // namespace nebx
