// Material wrapper chains: wrappers without GPU meaning are walked through down to a BRDF;
// two-sided, ray-visibility and override wrappers become material slots over their
// children, and multi-materials slots that pick a child by the face's material id. UVW-select
// materials are not converted by this library yet.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/material_manager.h"
#include "src/materials/plugin_params.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

bool is(const char* type, const char* name) { return std::strcmp(type, name) == 0; }

int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

void encodeIdTable(TsUtils::Table<MaterialsExtraDataWord>& words, const TsUtils::Table<MultiEntry>& entries,
                   int32_t defaultMaterial) {
    const int32_t n = entries.count();
    if (n == 0) {
        words.add(0);
        return;
    }
    TsUtils::Table<MultiEntry> sorted;
    for (const MultiEntry& e : entries) sorted.add(e);
    std::sort(sorted.begin(), sorted.end(),
              [](const MultiEntry& a, const MultiEntry& b) { return a.id < b.id; });
    const int64_t smallest = sorted[0].id, largest = sorted[n - 1].id;
    const int64_t span = largest - smallest + 1;
    if (span <= 2 * static_cast<int64_t>(n)) {
        words.add(static_cast<int32_t>(span));
        words.add(static_cast<int32_t>(smallest));
        const int32_t base = words.count();
        for (int64_t i = 0; i < span; ++i) words.add(defaultMaterial);
        for (const MultiEntry& e : sorted) words[base + static_cast<int32_t>(e.id - smallest)] = e.material;
        return;
    }
    words.add(-n);
    for (const MultiEntry& e : sorted) words.add(e.id);
    for (const MultiEntry& e : sorted) words.add(e.material);
}

void MaterialManager::convertMaterial(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation, bool reload) {
    ZelkPlugin* const asked = plugin;
    ZelkPlugin* current = plugin;
    TsUtils::Table<ZelkPlugin*> visited;
    while (current) {
        if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
            logWarning("Cyclic reference to plug-in %s, while loading material %s.", current->getPluginName(),
                       asked->getPluginName());
            return;
        }
        visited.add(current);
        const MaterialKey key = makeKey(current, context);
        if (!reload) {
            const uint32_t found = keyToIndex.find(key);
            if (found != keyToIndex.capacity()) {
                index = keyToIndex.valueAt(found);
                return;
            }
        }

        const char* type = params::typeName(current);
        ZelkPlugin* next = nullptr;
        bool slotFilled = false;
        if (is(type, "BRDFLayered")) {
            TsUtils::Table<ZelkPlugin*> layers;
            params::collectPluginList(current, "brdfs", layers);
            next = layers.count() > 0 ? layers[layers.count() - 1] : nullptr;
        } else if (is(type, "MtlMaterialID") || is(type, "MtlRoundEdges") || is(type, "MtlSelectRE")) {
            next = params::getPlugin(current, "base_mtl");
        } else if (is(type, "MtlWrapper")) {
            next = params::getPlugin(current, "base_material");
        } else if (is(type, "MtlSingleBRDF")) {
            next = params::getPlugin(current, "brdf");
        } else if (is(type, "MtlRenderStats")) {
            const float visibility =
                params::isAnimated(current, "visibility") ? 1.0f : params::getFloat(current, "visibility");
            bool allOn = visibility > 0.5f;
            for (const char* name : {"camera_visibility", "reflections_visibility", "refractions_visibility",
                                     "shadows_visibility", "shadows_receive"})
                allOn = allOn && params::getBool(current, name);
            if (!reload && allOn) {
                next = params::getPlugin(current, "base_mtl");
            } else {
                convertRenderStats(index, current, context, animation, visibility);
                slotFilled = true;
            }
        } else if (is(type, "Mtl2Sided")) {
            convertTwoSided(index, current, context, animation);
            slotFilled = true;
        } else if (is(type, "MtlOverride")) {
            convertOverride(index, current, context, animation);
            slotFilled = true;
        } else if (is(type, "MtlMulti")) {
            convertMulti(index, current, context, animation);
            slotFilled = true;
        } else {
            logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading material %s.",
                       type, current->getPluginName(), asked->getPluginName());
        }

        if (slotFilled || !next) {
            if (index != kNoMaterial) {
                if (context.liveLink) {
                    recordLiveLinkMaterial(context.liveLink, current, index);
                    mapKey(key, index);
                }
                if (MaterialEx* material = getMaterial(index); material && index >= 0)
                    material->kind = materialKindOfType(type);
            }
            return;
        }
        if (isPlainBRDF(next)) {
            const int32_t brdf = loadBRDF(next, context, animation);
            if (brdf != kNoMaterial && index == kNoMaterial) index = brdfSlotToIndex(brdf);
            return;
        }
        current = next;
    }
}

void MaterialManager::convertTwoSided(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags =
        kMaterialTwoSided | (params::getInt(plugin, "mult_by_front_diffuse") ? 0x20 : 0);
    const int32_t front = loadMaterial(params::getPlugin(plugin, "front"), context, animation);
    int32_t back = loadMaterial(params::getPlugin(plugin, "back"), context, animation);
    if (back == kNoMaterial) back = front;
    // The loads may have grown the record table: the record is looked up afresh.
    materialRecords[slot].words[0] = front;
    materialRecords[slot].words[1] = back;

    // The translucency is a BRDF material of its own while it is converted; a constant one
    // is kept as a colour in the record instead.
    int32_t translucency = kNoMaterial;
    BRDFConversionContext c;
    c.init(this, context, animation, translucency, plugin);
    c.convertInput(kBindDiffuse, "translucency_tex", "translucency", "translucency_tex_mult", nullptr, false);
    c.finish();
    const MaterialTextureSlot& diffuseSlot = brdfRecords[translucency].slots[0];
    HLSLMaterialData& record = materialRecords[slot];
    if (diffuseSlot.textureMultiplier < 1e-6f) {
        for (int i = 0; i < 3; ++i) record.words[2 + i] = floatBits(diffuseSlot.value[i]);
        removeMaterial(brdfSlotToIndex(translucency), false);
        materials[slot]->translucencyBRDF = kNoMaterial;
    } else {
        record.flags |= 0x10;
        record.words[2] = translucency;
        materials[slot]->translucencyBRDF = translucency;
    }
    propagateChannels(slot, nullptr);
}

void MaterialManager::convertRenderStats(int32_t& index, ZelkPlugin* plugin,
                                         const MaterialLoadContext& context,
                                         const AnimationContext* animation, float visibility) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    const int32_t base = loadMaterial(params::getPlugin(plugin, "base_mtl"), context, animation);
    HLSLMaterialData& record = materialRecords[slot];
    MaterialEx* material = materials[slot];
    material->geometry.flags = kGeometryRenderStats;
    record.flags = 0x20003;
    uint32_t bits = 0;
    if (visibility > 0.5f) {
        const bool reflections = params::getBool(plugin, "reflections_visibility");
        const bool refractions = params::getBool(plugin, "refractions_visibility");
        if (params::getBool(plugin, "camera_visibility")) bits |= 1;
        if (reflections) bits |= 2;
        if (refractions) bits |= 4;
        if (reflections && refractions) bits |= 8;
        if (params::getBool(plugin, "shadows_visibility")) bits |= 16 | 32;
        if (params::getBool(plugin, "shadows_receive")) record.flags |= 0x10;
    }
    record.words[0] = static_cast<int32_t>(bits);
    material->geometry.instanceMask = bits;
    record.baseMaterial = base;
    propagateChannels(slot, nullptr);
}

void MaterialManager::convertMulti(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                   const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags = kMaterialMulti;
    TsUtils::Table<ZelkPlugin*> children;
    params::collectPluginList(plugin, "mtls_list", children);
    TsUtils::ZelkPluginParameter* ids = pluginParamValue(plugin, findPluginParamIndex(plugin, "ids_list"));
    const int32_t idCount = ids ? std::abs(ids->getCount(0.0)) : 0;
    TsUtils::Table<MultiEntry> entries;
    for (int32_t i = 0; i < children.count(); ++i) {
        if (!children[i]) continue;
        MultiEntry e;
        e.id = i < idCount ? ids->getInt(i, 0.0) : i;
        e.material = loadMaterial(children[i], context, animation);
        e.position = i;
        if (e.material != kNoMaterial) entries.add(e);
    }
    // The loads may have grown the tables: the slot is looked up afresh. Faces whose id no
    // entry names get no material.
    materials[slot]->multiEntries.clear();
    for (const MultiEntry& e : entries) materials[slot]->multiEntries.add(e);
    materialRecords[slot].baseMaterial = kNoMaterial;
    propagateChannels(slot, nullptr);
}

void MaterialManager::convertOverride(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags = kMaterialOverride;
    const int32_t base = loadMaterial(params::getPlugin(plugin, "base_mtl"), context, animation);
    int32_t children[5] = {base, base, base, base, base};
    static const char* const kPairs[4][2] = {{"enable_gi_mtl", "gi_mtl"},
                                             {"enable_reflect_mtl", "reflect_mtl"},
                                             {"enable_refract_mtl", "refract_mtl"},
                                             {"enable_shadow_mtl", "shadow_mtl"}};
    for (int i = 0; i < 4; ++i) {
        ZelkPlugin* child = params::getPlugin(plugin, kPairs[i][1]);
        if (params::getBool(plugin, kPairs[i][0]) && child)
            children[i + 1] = loadMaterial(child, context, animation);
    }
    for (int i = 0; i < 5; ++i) materialRecords[slot].words[i] = children[i];
    propagateChannels(slot, nullptr);
}

}  // namespace nebx
