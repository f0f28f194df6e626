// Bump and normal maps of a BRDF into its record: the bump slot (16) with its amount and the
// normal-map slot (17) with its strength, rotation and decoding bits. The kernels read the
// normal map's texture from its slot; the bump graph (the texture at the point and at its u
// and v offsets) and the normal-map graph are built beside the slots.
#include <cmath>
#include <cstring>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/zelk_plugin.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_util.h"
#include "src/materials/node_layouts.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

using material_util::is;

// Turns the bump inputs of a plugin into the bump and normal-map fields of one BRDF record.
// convertBump picks the texture parameter for its mode, follows an explicit normal to the plugin
// that holds the real settings by calling itself, and then fills the normal-map slot, the bump
// slot or both. After each slot is filled, buildNormalGraph or buildBumpGraph builds the matching
// graph in the material of the same slot and stores its result slots in the record. A graph that
// fails is destroyed and its result slots go back to -1, while the filled texture slot stays.
enum MapType : int32_t { kBumpMap = 0, kNormalTangent = 1, kBumpOutput = 5, kExplicitNormal = 6 };

// False for a null plugin, so callers need no check of their own.
bool offers(ZelkPlugin* p, uint64_t id) { return p && p->newInterface(id) != nullptr; }

}  // namespace

void BRDFConverter::convertBump(int32_t& slot, ZelkPlugin* plugin, int32_t mode,
                                const MaterialLoadContext& context, const AnimationContext* animation,
                                ZelkPlugin* owner, const char* ownerParam, int32_t depth,
                                ZelkPlugin* material) {
    // Calls start at depth 0 and add one for each explicit normal followed, so textures that refer
    // to each other in a circle end after depth 4.
    if (!plugin || depth > 4) return;
    // Set at the outermost call and passed on through the recursion, so warnings name the BRDF and
    // not a nested texture.
    if (!material) material = plugin;
    // The texture parameter and its kind.
    const char* name = nullptr;
    bool isFloat = false;
    // The colour texture input when it is connected, else the float one.
    const auto colourOrFloatInput = [&] {
        if (params::isConnected(plugin, "bump_tex_color")) {
            name = "bump_tex_color";
        } else if (params::isConnected(plugin, "bump_tex_float")) {
            name = "bump_tex_float";
            isFloat = true;
        }
    };
    if (mode == kBumpModeBRDFBump) {
        // A connected bump_tex decides alone: if it offers neither interface, name stays null and
        // the colour and float inputs are not tried.
        if (ZelkPlugin* t = params::getPlugin(plugin, "bump_tex")) {
            if (offers(t, TsUtils::kTextureInterfaceID)) {
                name = "bump_tex";
            } else if (offers(t, TsUtils::kTextureFloatInterfaceID)) {
                name = "bump_tex";
                isFloat = true;
            }
        } else {
            colourOrFloatInput();
        }
    } else if (mode == kBumpModeNormalBump) {
        colourOrFloatInput();
    } else if (mode == kBumpModeZelkMtl) {
        if (params::isConnected(plugin, "bump_map")) name = "bump_map";
    }
    // An explicit normal hands over to the normal-bump texture it names.
    int32_t type = params::getInt(plugin, mode == kBumpModeZelkMtl ? "bump_type" : "map_type");
    // This branch returns in every case, so an additional_bump on the plugin that hands over is
    // not read.
    if (type == kExplicitNormal) {
        ZelkPlugin* t = name ? params::getPlugin(plugin, name) : nullptr;
        const char* tt = t ? params::typeName(t) : "";
        if (is(tt, "TexNormalBump")) {
            convertBump(slot, t, kBumpModeNormalBump, context, animation, nullptr, nullptr, depth + 1,
                        material);
        } else if (is(tt, "TexTriPlanar")) {
            // Only texture_x is looked at. The settings come from the normal-bump plugin found
            // there, but plugin and name go along as owner and ownerParam, so the normal map is
            // still sampled through the triplanar texture and keeps its projection.
            ZelkPlugin* x = params::getPlugin(t, "texture_x");
            if (x && is(params::typeName(x), "TexNormalBump"))
                convertBump(slot, x, kBumpModeTriPlanar, context, animation, plugin, name, depth + 1,
                            material);
        }
        return;
    }
    // A primary bump or normal map, or an additional bump; else nothing to convert.
    const bool primary = (name && (type == kBumpMap || type == kBumpOutput)) ||
                         (name && type == kNormalTangent && !isFloat) ||
                         (mode == kBumpModeTriPlanar && type == kNormalTangent && owner);
    const bool additional = mode != kBumpModeZelkMtl && params::isConnected(plugin, "additional_bump");
    // Leaves before the allocation, so a slot that came in as kNoMaterial stays that way when
    // there is nothing to convert.
    if (!primary && !additional) return;
    // The slot, and the bump amount with its texture.
    m_manager.allocateBRDFSlot(slot, context.sceneId, context.sourceId);
    float amount = mode == kBumpModeZelkMtl ? 1.0f : params::getFloat(plugin, "bump_tex_mult");
    const char* amountName = mode == kBumpModeZelkMtl ? "bump_amount" : "bump_tex_mult_tex";
    if (params::isValid(plugin, amountName)) {
        // The amount has no texture slot of its own in the record, so it is read through a
        // temporary one and only its first value is kept. A bump_tex_mult of 2 with a scratch
        // value of 0.5 gives an amount of 1.
        MaterialTextureSlot scratch = defaultTextureSlot(true);
        fillTextureSlot(&m_manager, slot, context, animation, -1, &scratch, plugin, amountName, nullptr,
                        nullptr, nullptr);
        amount *= scratch.value[0];
    }

    bool bumpSteps = primary && (type == kBumpMap || type == kBumpOutput);
    const char* bumpName = name;
    ZelkPlugin* bumpPlugin = plugin;
    if (primary && type == kNormalTangent) {
        // The normal map.
        HLSLBRDFData& r = m_manager.brdfRecords[slot];
        MaterialTextureSlot& s = r.slots[kNormalMapSlot];
        s = defaultTextureSlot(false);
        // Takes the amount before the bump-only factors further down are applied, so those do not
        // change the strength of the normal map.
        r.normalStrength =
            mode == kBumpModeZelkMtl ? amount : params::getFloat(plugin, "normal_map_mult") * amount;
        if (mode == kBumpModeZelkMtl || params::getInt(plugin, "blue2Z_mapping_method") != 0)
            r.flags |= kBRDFNormalBlueToZ;
        ZelkPlugin* from = mode == kBumpModeTriPlanar ? owner : plugin;
        const char* texture = mode == kBumpModeTriPlanar ? ownerParam : name;
        // One flip texture is unwrapped: its switches become record flags, and from and texture
        // move on to its texmap, so that both the slot and the graph read the map behind it.
        if (ZelkPlugin* flip = params::getPlugin(from, texture);
            flip && is(params::typeName(flip), "TexNormalMapFlip")) {
            if (params::getBool(flip, "flip_red")) r.flags |= kBRDFNormalFlipRed;
            if (params::getBool(flip, "flip_green")) r.flags |= kBRDFNormalFlipGreen;
            if (params::getBool(flip, "swap_redgreen")) r.flags |= kBRDFNormalSwapRedGreen;
            from = flip;
            texture = "texmap";
        }
        if (mode == kBumpModeNormalBump || mode == kBumpModeTriPlanar) {
            // Degrees to radians: an angle of 90 is stored as a cosine of about 0 and a sine of 1.
            const float a = params::getFloat(plugin, "normal_map_rotation_angle") * 3.1415927f / 180.0f;
            r.normalRotationCos = std::cos(a);
            r.normalRotationSin = std::sin(a);
        } else {
            r.normalRotationCos = 1.0f;
            r.normalRotationSin = 0.0f;
        }
        TextureSampling sampling;
        // Goes in as true and is read again after the fill; kBRDFNormalLinear is set only if it is
        // still true then.
        sampling.linearNormalMap = true;
        sampling.blueToZ = (r.flags & kBRDFNormalBlueToZ) ? 1 : 0;
        fillTextureSlot(&m_manager, slot, context, animation, kNormalMapSlot, nullptr, from, texture, nullptr,
                        nullptr, &sampling);
        // Read for its direction, which nearest texels would facet: filtered whatever the buffer asks.
        m_manager.brdfRecords[slot].slots[kNormalMapSlot].flags &= ~kSlotNearest;
        if (sampling.linearNormalMap) m_manager.brdfRecords[slot].flags |= kBRDFNormalLinear;
        buildNormalGraph(slot, from, texture, context, animation, material);
        // With a normal map alone the bump slot, bumpAmount and bump graph are left as they were.
        if (!additional) return;
        type = mode == kBumpModeBRDFBump ? kBumpMap : params::getInt(plugin, "additional_bump_type");
        // The amount now serves the additional bump, which has its own multiplier on top of the
        // one shared with the normal map.
        amount *= params::getFloat(plugin, "bump_map_mult");
        bumpName = "additional_bump";
        isFloat = false;
        bumpSteps = true;
    } else if (!primary) {
        bumpName = "additional_bump";
        isFloat = false;
        bumpSteps = true;
        type = mode == kBumpModeBRDFBump ? kBumpMap : params::getInt(plugin, "additional_bump_type");
    }
    if (!bumpSteps) return;
    // The bump map.
    HLSLBRDFData& r = m_manager.brdfRecords[slot];
    r.bumpIsFloat = isFloat ? 1 : 0;
    r.slots[kBumpSlot] = defaultTextureSlot(true);
    // A fresh sampling, so that the blur and filter type read below come from the bump texture and
    // not from the normal map.
    TextureSampling sampling;
    fillTextureSlot(&m_manager, slot, context, animation, kBumpSlot, nullptr, bumpPlugin, bumpName, nullptr,
                    nullptr, &sampling);
    // Read for its slope, which a nearest texel (a flat step) does not have: filtered whatever
    // the buffer asks.
    m_manager.brdfRecords[slot].slots[kBumpSlot].flags &= ~kSlotNearest;
    // Bump heights are scaled to a hundredth, so an amount of 1 becomes 0.01 before the blur
    // correction.
    if (type == kBumpMap || type == kBumpOutput) amount *= 0.01f;
    const float b = sampling.filterBlur;
    // A wider blur weakens the bump: at a blur of 4 the amount is halved for filter type -1 and
    // quartered for the others.
    if (b >= 1.0f) {
        amount /= sampling.filterType == -1 ? std::sqrt(b) : b;
    } else {
        // Below 1 the amount grows as the blur shrinks: 0.5 gives a factor of 1.25, and 0, raised
        // to 0.01, gives 1.495. At 1 both branches give a factor of 1, so there is no jump between
        // them.
        const float c = std::max(b, 0.01f);
        amount *= (1.0f - c) * 1.5f + c;
    }
    m_manager.brdfRecords[slot].bumpAmount = amount;
    buildBumpGraph(slot, bumpPlugin, bumpName, context, animation, material);
}

namespace {

using material_util::usable;

// A fresh graph in one of the material's bump or normal fields, owned by its slot, and the
// context that builds into it from filtered bitmaps.
struct SlotGraph {
    // The same graph that the material's field holds, so it must not be used once that field has
    // been destroyed.
    ShadingGraph* graph;
    ShadingGraphBuildContext build;
};

// The field is passed by reference because the graph in it is replaced. The slot must already have
// its material, which is dereferenced here.
SlotGraph restartSlotGraph(MaterialManager& manager, int32_t slot, ShadingGraph*& field,
                           const MaterialLoadContext& context, const AnimationContext* animation,
                           ZelkPlugin* material) {
    ShadingGraph* graph = recreateShadingGraph(manager.shadingGraphManager, field);
    graph->ownerIndex = slot;
    SlotGraph g{graph,
                material_util::graphBuildContext(manager, *manager.brdfMaterials[slot], context, animation)};
    g.build.filteredBitmaps = 1;
    g.build.material = material;
    return g;
}

// A plugin without a name finalizes its graph under an empty one.
void finalizeFor(ShadingGraph& graph, ZelkPlugin* plugin) {
    graph.finalize(plugin->getPluginName() ? plugin->getPluginName() : "", false);
}

}  // namespace

void BRDFConverter::buildNormalGraph(int32_t slot, ZelkPlugin* plugin, const char* name,
                                     const MaterialLoadContext& context, const AnimationContext* animation,
                                     ZelkPlugin* material) {
    MaterialEx* m = m_manager.brdfMaterials[slot];
    auto [graph, build] = restartSlotGraph(m_manager, slot, m->normalGraph, context, animation, material);
    build.normalMap = 1;
    ShadingNode* node = buildColorTimesAmount(*graph, plugin, name, nullptr, build, kValueAColorTexture);
    if (node) finalizeFor(*graph, plugin);
    HLSLBRDFData& r = m_manager.brdfRecords[slot];
    // The null test comes first because node->slot is read in the same condition. That slot is
    // read only after finalizeFor has run on the graph.
    if (!node || !usable(graph) || node->slot < 0) {
        destroyShadingGraph(m_manager.shadingGraphManager, m->normalGraph);
        r.normalResultSlot = -1;
        return;
    }
    r.normalResultSlot = node->slot;
    // Both marks are collected in build while the nodes are made, so they are copied only now, and
    // only for a graph that is kept.
    if (build.triplanarSeen) r.flags |= kBRDFNormalTriplanar;
    if (build.uvwSelectFlipped) r.flags |= kBRDFNormalUVWSelect;
}

void BRDFConverter::buildBumpGraph(int32_t slot, ZelkPlugin* plugin, const char* name,
                                   const MaterialLoadContext& context, const AnimationContext* animation,
                                   ZelkPlugin* material) {
    MaterialEx* m = m_manager.brdfMaterials[slot];
    auto [graph, build] = restartSlotGraph(m_manager, slot, m->bumpGraph, context, animation, material);
    ShadingNode* nodes[3] = {};
    // The three passes share one graph and one build context and differ only in bumpMode: the
    // texture at the point, at its u offset and at its v offset.
    for (int mode = 0; mode < 3; ++mode) {
        build.bumpMode = mode;
        nodes[mode] = buildColorTimesAmount(*graph, plugin, name, nullptr, build, 0);
    }
    const bool all = nodes[0] && nodes[1] && nodes[2];
    if (all) finalizeFor(*graph, plugin);
    HLSLBRDFData& r = m_manager.brdfRecords[slot];
    // All three or none: a slope is the difference between the point and its offsets, so a single
    // missing result drops the whole graph and resets the three slots together.
    if (!all || !usable(graph) || nodes[0]->slot < 0 || nodes[1]->slot < 0 || nodes[2]->slot < 0) {
        destroyShadingGraph(m_manager.shadingGraphManager, m->bumpGraph);
        r.bumpResultSlots[0] = r.bumpResultSlots[1] = r.bumpResultSlots[2] = -1;
        return;
    }
    // Index i is the bumpMode the node was built with, so the order point, u, v carries over to
    // the record.
    for (int i = 0; i < 3; ++i) r.bumpResultSlots[i] = nodes[i]->slot;
}

}  // namespace nebx
