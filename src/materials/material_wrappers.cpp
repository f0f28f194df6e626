// Material wrapper chains: wrappers without GPU meaning are walked through down to a BRDF;
// two-sided, ray-visibility and override wrappers become material slots over their
// children, multi-materials slots that pick a child by the face's material id, and UVW-select
// materials slots over their base with a table of their generators' graphs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_util.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph.h"
#include "src/materials/uv_channel.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

// The kind of a multi-material whose external ids are a list (any packing but 2).
constexpr MaterialKind kMultiMaterialForestEdge = 21;

using material_util::is;

int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

// Appends one of three forms, told apart by the sign of the first word: 0 for no entries, a
// positive span for a dense table indexed by id minus the smallest id, or minus the entry count
// for a sorted id list followed by the materials in the same order. The entries should have
// distinct ids, as both forms give an id one material.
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
    // Widened to 64 bits because the distance between two 32-bit ids can exceed what an int32_t
    // holds.
    const int64_t smallest = sorted[0].id, largest = sorted[n - 1].id;
    const int64_t span = largest - smallest + 1;
    // Dense as long as at most about half of the places are gaps. Ids 2, 3 and 5 span 4, within 2
    // * 3, and give 4, 2, m2, m3, default, m5. Ids 0 and 10 span 11, more than 2 * 2, and give -2,
    // 0, 10, m0, m10.
    if (span <= 2 * static_cast<int64_t>(n)) {
        words.add(static_cast<int32_t>(span));
        words.add(static_cast<int32_t>(smallest));
        // The words may already hold other tables, so places are counted from here and not from 0.
        const int32_t base = words.count();
        for (int64_t i = 0; i < span; ++i) words.add(defaultMaterial);
        for (const MultiEntry& e : sorted) words[base + static_cast<int32_t>(e.id - smallest)] = e.material;
        return;
    }
    // This form has no place for defaultMaterial; an id that is not in the list simply has no
    // word.
    words.add(-n);
    for (const MultiEntry& e : sorted) words.add(e.id);
    for (const MultiEntry& e : sorted) words.add(e.material);
}

void encodeUVWSelectTable(TsUtils::Table<MaterialsExtraDataWord>& words,
                          const TsUtils::Table<UVWSelectEntry>& entries, int32_t variant) {
    // The same two forms as the id table, keyed by pool index.
    TsUtils::Table<MultiEntry> keyed;
    // A generator without a graph for this variant is kept with -1, the same value that fills the
    // gaps of the dense form, so both read alike.
    for (const UVWSelectEntry& e : entries) {
        MultiEntry m;
        m.id = e.id.index();
        const ShadingGraph* graph = e.generator.graph(variant);
        m.material = graph ? shadingGraphOffset(graph) : -1;
        keyed.add(m);
    }
    encodeIdTable(words, keyed, -1);
}

// Walks from plugin down the wrapper chain until a wrapper fills a slot, a plain BRDF is reached,
// a known key is found or the chain ends. index is both input and output: kNoMaterial asks for a
// new material, while an existing index is kept and converted again in place. Where nothing can be
// loaded, index is left as it came in.
void MaterialManager::convertMaterial(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation, bool reload) {
    ZelkPlugin* const asked = plugin;
    ZelkPlugin* current = plugin;
    TsUtils::Table<ZelkPlugin*> visited;
    while (current) {
        // A chain of pass-through wrappers can lead back to itself and would loop forever. The
        // visited list covers this walk only; children loaded by the convert methods start walks
        // of their own.
        if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
            logWarning("Cyclic reference to plug-in %s, while loading material %s.", current->getPluginName(),
                       asked->getPluginName());
            return;
        }
        visited.add(current);
        const MaterialKey key = makeKey(current, context);
        // A reload must convert again, so it skips the lookup, which would only return the
        // material as it was last loaded. The lookup runs at each step, so a wrapper around an
        // already loaded material finds that one too.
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
        bool listedExtIds = false;
        if (is(type, "BRDFLayered")) {
            next = renderedLayerOf(current);
        } else if (is(type, "MtlMaterialID") || is(type, "MtlRoundEdges") || is(type, "MtlSelectRE")) {
            next = params::getPlugin(current, "base_mtl");
        } else if (is(type, "MtlWrapper")) {
            next = params::getPlugin(current, "base_material");
        } else if (is(type, "MtlSingleBRDF")) {
            next = params::getPlugin(current, "brdf");
        } else if (is(type, "MtlRenderStats")) {
            // An animated visibility counts as fully on, since its value at one moment says
            // nothing about the others.
            const float visibility =
                params::isAnimated(current, "visibility") ? 1.0f : params::getFloat(current, "visibility");
            bool allOn = visibility > 0.5f;
            for (const char* name : {"camera_visibility", "reflections_visibility", "refractions_visibility",
                                     "shadows_visibility", "shadows_receive"})
                allOn = allOn && params::getBool(current, name);
            // With every switch on the wrapper changes nothing, so a first load steps over it to
            // the base. A reload keeps the slot even then, because index already names it and the
            // switches may just have been turned back on.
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
        } else if (is(type, "MtlUVWSelect")) {
            convertUVWSelect(index, current, context, animation);
            slotFilled = true;
        } else if (is(type, "MtlMulti")) {
            convertMulti(index, current, context, animation, listedExtIds);
            slotFilled = true;
        } else {
            logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading material %s.",
                       type, current->getPluginName(), asked->getPluginName());
        }

        // Reached when a slot was filled or the chain has no further plugin. In the second case
        // index may still be valid, from the caller, and gets the same bookkeeping.
        if (slotFilled || !next) {
            if (index != kNoMaterial) {
                if (context.liveLink) {
                    recordLiveLinkMaterial(context.liveLink, current, index);
                    mapKey(key, index);
                }
                // BRDF indices are negative, so the kind is set on wrapper slots only. A
                // multi-material with listed external ids gets a kind of its own, which the type
                // name alone could not tell.
                if (MaterialEx* material = getMaterial(index); material && index >= 0)
                    material->kind = listedExtIds ? kMultiMaterialForestEdge : materialKindOfType(type);
            }
            return;
        }
        if (isPlainBRDF(next)) {
            const int32_t brdf = m_brdfs.loadBRDF(next, context, animation);
            // An index passed in by the caller stays as it is; only a new material takes the index
            // of the BRDF slot.
            if (brdf != kNoMaterial && index == kNoMaterial) index = brdfSlotToIndex(brdf);
            return;
        }
        current = next;
    }
}

// Record words: 0 front, 1 back, then either the translucency colour in words 2 to 4 or, with the
// textured flag, a BRDF slot in word 2.
void MaterialManager::convertTwoSided(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags =
        kMaterialTwoSided |
        (params::getInt(plugin, "mult_by_front_diffuse") ? kMaterialTwoSidedByFrontDiffuse : 0);
    const int32_t front = loadMaterial(params::getPlugin(plugin, "front"), context, animation);
    int32_t back = loadMaterial(params::getPlugin(plugin, "back"), context, animation);
    // A missing back side shows the front material; a missing front is not replaced by the back.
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
    // The translucency was converted as the diffuse input of the temporary BRDF, so its constant
    // colour and its texture strength are found in slot 0.
    const MaterialTextureSlot& diffuseSlot = brdfRecords[translucency].slots[0];
    HLSLMaterialData& record = materialRecords[slot];
    // A texture multiplier of practically zero means that no texture contributes. The colour is
    // copied out before the temporary BRDF is removed, since diffuseSlot points into that BRDF's
    // record.
    if (diffuseSlot.textureMultiplier < 1e-6f) {
        for (int i = 0; i < 3; ++i) record.words[2 + i] = floatBits(diffuseSlot.value[i]);
        removeMaterial(brdfSlotToIndex(translucency), false);
        materials[slot]->translucencyBRDF = kNoMaterial;
    } else {
        record.flags |= kMaterialTwoSidedTexturedTranslucency;
        record.words[2] = translucency;
        // Kept on the material besides the record, as a slot and not an index; the usage update
        // follows this field to keep the BRDF in use.
        materials[slot]->translucencyBRDF = translucency;
    }
    propagateChannels(slot, nullptr);
}

// Packs the visibility switches into bits that go both to record word 0 and to the instance mask.
// With everything on the bits are 1 + 2 + 4 + 8 + 16 + 32 = 63.
void MaterialManager::convertRenderStats(int32_t& index, ZelkPlugin* plugin,
                                         const MaterialLoadContext& context,
                                         const AnimationContext* animation, float visibility) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    // Loaded before the record and material are looked up, because loading a child can grow the
    // tables and leave earlier references dangling.
    const int32_t base = loadMaterial(params::getPlugin(plugin, "base_mtl"), context, animation);
    HLSLMaterialData& record = materialRecords[slot];
    MaterialEx* material = materials[slot];
    material->geometry.flags = kGeometryRenderStats;
    record.flags = 0x20003;
    uint32_t bits = 0;
    // At 0.5 or below the object is hidden altogether: the bits stay 0 and the single switches,
    // shadow receiving included, are not read.
    if (visibility > 0.5f) {
        const bool reflections = params::getBool(plugin, "reflections_visibility");
        const bool refractions = params::getBool(plugin, "refractions_visibility");
        if (params::getBool(plugin, "camera_visibility")) bits |= 1;
        if (reflections) bits |= 2;
        if (refractions) bits |= 4;
        // Needs both switches; with reflections alone the bits hold 2 but not 8.
        if (reflections && refractions) bits |= 8;
        if (params::getBool(plugin, "shadows_visibility")) bits |= 16 | 32;
        if (params::getBool(plugin, "shadows_receive")) record.flags |= 0x10;
    }
    record.words[0] = static_cast<int32_t>(bits);
    material->geometry.instanceMask = bits;
    record.baseMaterial = base;
    propagateChannels(slot, nullptr);
}

namespace {

// The integers of a list parameter: its typed array when it holds one, else element by
// element (a single value counts as one).
void readIntList(ZelkPlugin* plugin, const char* name, TsUtils::Table<int32_t>& out) {
    out.clear();
    TsUtils::ZelkPluginParameter* p = pluginParamValue(plugin, findPluginParamIndex(plugin, name));
    if (!p) return;
    const int32_t n = p->getCount(0.0);
    // A negative count marks a parameter that holds a single value and not a list. A count of 0 is
    // an empty list and adds nothing.
    if (n < 0) {
        out.add(p->getInt(0, 0.0));
        return;
    }
    for (int32_t i = 0; i < n; ++i) out.add(p->getInt(i, 0.0));
}

// Bit k moves to bit 31 - k, so 1 becomes 0x80000000 and 6 becomes 0x60000000.
uint32_t reverseBits(uint32_t v) {
    uint32_t r = 0;
    for (int k = 0; k < 32; ++k) r |= ((v >> k) & 1u) << (31 - k);
    return r;
}

}  // namespace

// Loads the listed children, reduces them to one entry per id and stores the result twice: in full
// in multiEntries, and for the small ids directly in the record. listedExtIds tells
// convertMaterial which kind to give the slot.
void MaterialManager::convertMulti(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                   const AnimationContext* animation, bool& listedExtIds) {
    listedExtIds = false;
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags =
        kMaterialMulti | (params::getInt(plugin, "wrap_id") ? kMaterialMultiWrapsIds : 0);
    TsUtils::Table<ZelkPlugin*> children;
    params::collectPluginList(plugin, "mtls_list", children);
    TsUtils::Table<int32_t> ids;
    readIntList(plugin, "ids_list", ids);
    if (children.count() > ids.count())
        logWarning("MtlMulti \"%s\" has more materials (%i) than IDs (%i).\n", plugin->getPluginName(),
                   children.count(), ids.count());
    TsUtils::Table<MultiEntry> entries;
    int32_t largest = -1;
    for (int32_t j = 0; j < children.count(); ++j) {
        MultiEntry e;
        // A child beyond the end of the id list takes its position as id: with ids 5 and 7, a
        // third child gets id 2. Surplus ids are not read.
        e.id = j < ids.count() ? ids[j] : j;
        e.material = children[j] ? loadMaterial(children[j], context, animation) : kNoMaterial;
        e.position = j;
        entries.add(e);
        // Starts from -1, so a material without children ends with a largest id of -1.
        largest = std::max(largest, e.id);
    }
    // One entry per id: of equal ids the one listed last wins.
    std::sort(entries.begin(), entries.end(), [](const MultiEntry& a, const MultiEntry& b) {
        return a.id != b.id ? a.id < b.id : a.position > b.position;
    });
    TsUtils::Table<MultiEntry> unique;
    bool duplicates = false;
    // Equal ids are now neighbours with the last listed one in front, so keeping the first of each
    // run is enough. Ids 1, 4, 1 sort to positions 2, 0, 1, and position 0 is dropped.
    for (const MultiEntry& e : entries) {
        if (unique.count() > 0 && unique[unique.count() - 1].id == e.id) {
            duplicates = true;
            continue;
        }
        unique.add(e);
    }
    if (duplicates)
        logWarning("Duplicate materials IDs in ids_list parameter in material: %s", plugin->getPluginName());

    // External ids of a TexExtMaterialID: a bit mask or a list.
    MaterialEx* material = materials[slot];
    // Cleared first because a converted slot can be filled again, and the material may no longer
    // have such a generator.
    material->extIdCount = 0;
    material->extIdWords.clear();
    ZelkPlugin* generator = params::getPlugin(plugin, "mtlid_gen");
    if (generator && std::strcmp(params::typeName(generator), "TexExtMaterialID") == 0) {
        uint32_t& flags = materialRecords[slot].flags;
        flags |= 0x20;
        TsUtils::Table<int32_t> values;
        readIntList(generator, "ids_list", values);
        bool bits = true;
        // The unsigned cast turns negative values into large ones, so only 0 and 1 pass.
        for (int32_t v : values) bits = bits && uint32_t(v) <= 1u;
        // Here each integer is already a mask of 32 ids. The bits are reversed so that an
        // integer's highest bit lands in bit 0, the order the packed list below uses, where the
        // first value takes bit 0.
        if (params::getInt(generator, "packing_mode") == 2) {
            flags |= 0x40;
            material->extIdCount = 32 * values.count();
            for (int32_t v : values) material->extIdWords.add(reverseBits(uint32_t(v)));
        } else {
            listedExtIds = true;
            material->extIdCount = values.count();
            // A list of nothing but zeros and ones is packed to one bit per value and flagged 0x40
            // like the mask; other lists keep a whole word per value. An empty list counts as
            // packed and gets no words.
            if (bits) {
                flags |= 0x40;
                // Rounded up to whole words: 33 values need 2 words, and value 32 goes to bit 0 of
                // the second. The words are zeroed first because only the set bits are written.
                material->extIdWords.setCount((values.count() + 31) / 32);
                for (uint32_t& w : material->extIdWords) w = 0;
                for (int32_t i = 0; i < values.count(); ++i)
                    if (values[i]) material->extIdWords[i / 32] |= 1u << (i % 32);
            } else {
                for (int32_t v : values) material->extIdWords.add(uint32_t(v));
            }
        }
    }
    // Must be filled before propagateChannels, which finds the children of a multi-material in
    // these entries.
    material->multiEntries.clear();
    for (const MultiEntry& e : unique) material->multiEntries.add(e);
    propagateChannels(slot, nullptr);
    // Ids without an entry take the material of the lowest id; ids 0 to 9 sit in the record.
    HLSLMaterialData& record = materialRecords[slot];
    record.baseMaterial = unique.count() > 0 ? unique[0].material : kNoMaterial;
    for (int32_t& w : record.words) w = record.baseMaterial;
    // The unsigned comparison also keeps negative ids out of the array. With entries 2 and 12,
    // word 2 gets its own material, the other words hold that of id 2 as the lowest, and id 12 is
    // found only in multiEntries.
    for (const MultiEntry& e : unique)
        if (uint32_t(e.id) <= 9u) record.words[e.id] = e.material;
    record.largestId = largest;
}

// Pairs each generator with the string id at the same position, stores the pairs sorted by the
// id's place in the name pool, and lays the slot over base_mtl.
void MaterialManager::convertUVWSelect(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                       const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags = kMaterialUVWSelect;
    TsUtils::Table<ZelkPlugin*> generators;
    params::collectPluginList(plugin, "uvwgens", generators);
    TsUtils::Table<TsUtils::CharString> ids;
    if (TsUtils::ZelkPluginParameter* p =
            pluginParamValue(plugin, findPluginParamIndex(plugin, "uvwgen_ids"))) {
        const int32_t n = p->getCount(0.0);
        // A negative count means a single string, read as element 0. A null string becomes an
        // empty id, so that later ids keep their positions beside the generators.
        for (int32_t i = 0; i < (n < 0 ? 1 : n); ++i) {
            const char* text = p->getString(i, 0.0);
            ids.add(TsUtils::CharString(text ? text : ""));
        }
    }
    const int32_t n = std::min(generators.count(), ids.count());
    if (generators.count() != ids.count())
        logWarning(
            "Mismatching number of UVW generators[%d] to the number of string IDs[%d] in material : %s. Only "
            "%d will be used.",
            generators.count(), ids.count(), plugin->getPluginName(), n);
    TsUtils::Table<UVWSelectEntry> entries;
    for (int32_t i = 0; i < n; ++i) {
        UVWSelectEntry e;
        e.id = ownNames.acquire(ids[i].c_str());
        e.generator = uvwGraphs->acquire(generators[i], context, animation);
        entries.add(std::move(e));
    }
    // Ordered by pool index, not alphabetically. This brings equal ids together for the pass below
    // and matches the key that encodeUVWSelectTable uses.
    std::sort(entries.begin(), entries.end(),
              [](const UVWSelectEntry& a, const UVWSelectEntry& b) { return a.id.index() < b.id.index(); });
    TsUtils::Table<UVWSelectEntry> unique;
    bool duplicates = false;
    for (UVWSelectEntry& e : entries) {
        if (unique.count() > 0 && unique[unique.count() - 1].id == e.id) {
            duplicates = true;
            continue;
        }
        // Moved, so the name and graph that an entry holds pass to the new table. Dropped
        // duplicates stay behind in entries and are let go when this method returns.
        unique.add(std::move(e));
    }
    if (duplicates)
        logWarning("Duplicate string IDs in uvwgen_ids parameter in material: %s", plugin->getPluginName());
    const int32_t base = loadMaterial(params::getPlugin(plugin, "base_mtl"), context, animation);
    // The loads may have grown the tables: the slot is looked up afresh.
    materials[slot]->uvwSelectEntries = std::move(unique);
    materialRecords[slot].baseMaterial = base;
    propagateChannels(slot, nullptr);
    // Instances of the material carry the channels its generators read (the positions the
    // generators' graphs were built with).
    ChannelSet& channels = uvwGraphs->channels();
    // These channels come from the generators and not from the base, so merging the child's
    // channels does not bring them in. A generator without a channel resolves to a negative
    // position and adds none.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t at = resolveUVChannel(&channels, generators[i], context.defaultUVChannel, false, false);
        if (at >= 0) materials[slot]->geometry.insertChannel(channels.entries[at]);
    }
}

// Fills five record words with materials: 0 base, 1 GI, 2 reflection, 3 refraction, 4 shadow.
void MaterialManager::convertOverride(int32_t& index, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation) {
    allocateMaterialSlot(index, context.sceneId, context.sourceId);
    const int32_t slot = index;
    materialRecords[slot].flags = kMaterialOverride;
    const int32_t base = loadMaterial(params::getPlugin(plugin, "base_mtl"), context, animation);
    // Each use starts out as the base and is replaced only when its switch is on and a plugin is
    // set, so with just the reflection override enabled the words are base, base, reflect, base,
    // base.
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
    // Written only after all the loads, with the record looked up again on each access, since a
    // load can move the record table.
    for (int i = 0; i < 5; ++i) materialRecords[slot].words[i] = children[i];
    propagateChannels(slot, nullptr);
}

}  // namespace nebx
