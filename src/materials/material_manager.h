// MaterialManager: every material the renderer can put on an instance. Material and BRDF
// plugins of a parsed scene are converted once per scene and source into slots of two
// lists (material records and BRDF records), found again by key, display name or serial,
// rebuilt in place, removed with their scene, and uploaded to every device once per change.
//
// Material index: 0 or more a material slot, below 0 the complement of a BRDF slot,
// kNoMaterial none. Everything runs on one thread (the GUI thread) except
// ChannelNameRegistry::getId.
#pragma once

#include <cstdint>
#include <memory>

#include "Data/hlsl_shared_base.h"
#include "sdkutils/base/block_pool.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"
#include "src/gpu/slot_allocator.h"
#include "src/materials/brdf_converter.h"
#include "src/materials/geometry_info.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_key.h"
#include "src/materials/material_seams.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class Device;
class MaterialAnimPool;
class MaterialOptionsObserver;
class RendererOptions;
class Property;
class PropertyList;

// The 32-bit material reference of a top-level instance: slot in bits 0-23, kind in bits
// 24-26 (2 BRDF slot, 3 no BRDF slot, 4 material slot, 5 no material).
uint32_t makeMaterialRef(int32_t materialIndex);

// What a conversion knows of the source it loads.
struct MaterialLoadContext {
    int32_t version = 0;  // major renderer version of the scene
    int32_t sceneId = -1;
    int32_t sourceId = -1;
    const PathResolver* pathResolver = nullptr;  // of the file the source was read from
    LiveLinkSession* liveLink = nullptr;         // null unless the source is live-linked
    float framesPerSecond = 24.0f;
    bool useSceneNames = true;  // name materials after their "scene_name"
    int32_t defaultUVChannel = 0;
};

// Named materials of one scene: serials and (display name, source) entries.
struct SceneNameRegistry {
    int32_t nextSerial = 0;
    TsUtils::IntHashMap<MaterialEx*> serials{10, 0.8f, 0.25f};
    MaterialKeyMap<MaterialEx*> names{10, 0.8f, 0.25f};  // {name, sceneId, sourceId}
};

// The six buffers of one device.
struct MaterialDeviceBuffers {
    Device* device = nullptr;
    ResourceRef materialsCPU, materialsGPU;
    ResourceRef extraCPU, extraGPU;
    ResourceRef brdfCPU, brdfGPU;
};

// Bit sets over material slots for channel propagation.
struct PropagationSets {
    TsUtils::Table<uint8_t> visited;
    TsUtils::Table<uint8_t> changed;
    explicit PropagationSets(int32_t slotCount);
    static bool test(const TsUtils::Table<uint8_t>& bits, int32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
    static void set(TsUtils::Table<uint8_t>& bits, int32_t i) { bits[i >> 3] |= uint8_t(1u << (i & 7)); }
};

// Appends the id table of a multi-material to the words: one word 0 without entries, else
// the dense or the sparse form (see materials_extra_data).
void encodeIdTable(TsUtils::Table<MaterialsExtraDataWord>& words, const TsUtils::Table<MultiEntry>& entries,
                   int32_t defaultMaterial);
// Appends the table of a UVW-select material for the variant: the ids' pool indices as keys,
// the start words of their generators' graphs as values (-1 for none, also the default).
void encodeUVWSelectTable(TsUtils::Table<MaterialsExtraDataWord>& words,
                          const TsUtils::Table<UVWSelectEntry>& entries, int32_t variant);

class MaterialManager {
public:
    // One buffer record per device, in the list's order. Nothing is uploaded until the
    // first upload. None of the objects is owned.
    MaterialManager(const TsUtils::Table<Device*>& devices, StringPool* names, TextureRequests* textures,
                    ShadingGraphManager* graphs);
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;
    ~MaterialManager();

    // ---- Conversion ----
    // The conversions into BRDF slots: BRDF plugins, textures shown by lights, imported records.
    BRDFConverter& brdfs() { return m_brdfs; }
    const BRDFConverter& brdfs() const { return m_brdfs; }
    // The material index of the plugin, converting it on first use under its key; a failed
    // conversion is cached as kNoMaterial (without a live-link session).
    int32_t loadMaterial(TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                         const AnimationContext* animation);
    // Converts the plugin again into the slot of index.
    void reloadMaterial(int32_t index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                        const AnimationContext* animation);
    // The BRDF slot of the emissive material of a "LightMesh" plugin (its colour times its
    // intensity, none while disabled), converted once per scene and source like a BRDF;
    // kNoMaterial for no plugin or one of another type. Instances name it complemented.
    int32_t loadLightMeshMaterial(TsUtils::ZelkPlugin* lightMesh, const MaterialLoadContext& context,
                                  const AnimationContext* animation);
    // Forwarders to the BRDF part for the renderer's hub.
    int32_t loadTextureMaterial(TsUtils::ZelkPlugin* plugin, const char* name,
                                const MaterialLoadContext& context, const AnimationContext* animation) {
        return m_brdfs.loadTextureMaterial(plugin, name, context, animation);
    }
    bool hasAnimatedTextures(int32_t slot) const { return m_brdfs.hasAnimatedTextures(slot); }
    bool updateAnimatedTextures(double time, const TsUtils::IntHashMap<const MaterialLoadContext*>& sources) {
        return m_brdfs.updateAnimatedTextures(time, sources);
    }
    // Walks a material chain to its slot or BRDF material (index in and out).
    void convertMaterial(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                         const AnimationContext* animation, bool reload);

    // ---- Lookup ----
    MaterialEx* getMaterial(int32_t index) const;
    MaterialEx* findMaterial(int32_t sceneId, int32_t sourceId, const char* pluginName);
    MaterialEx* findMaterialByName(int32_t sceneId, const MaterialIdentity& identity);
    MaterialEx* findMaterialBySerial(int32_t sceneId, int32_t serial);
    // Gives the material its serial and enters its display name.
    void registerMaterialName(MaterialEx* material);
    // The key of the plugin in the load context's scene and source.
    MaterialKey makeKey(TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context);
    // Enters key -> index, and index -> key for a real index; a present key keeps its value.
    void mapKey(const MaterialKey& key, int32_t index);

    // ---- Removal ----
    void removeMaterial(int32_t index, bool keepSlot);
    void freeSlot(int32_t index);
    void removeSceneMaterials(int32_t sceneId);
    void removeSourceMaterials(int32_t sceneId, const TsUtils::IntHashSet& sourceIds);

    // ---- Slots, channels and usage ----
    void allocateBRDFSlot(int32_t& slot, int32_t sceneId, int32_t sourceId);
    void allocateMaterialSlot(int32_t& index, int32_t sceneId, int32_t sourceId);
    void mergeChildChannels(int32_t slot, int32_t child);
    void propagateChannels(int32_t slot, PropagationSets* sets);
    // Recomputes the used flags from the user counts when usageDirty is set.
    void updateUsage();

    // ---- Per-scene settings ----
    void setSceneUnitScale(int32_t sceneId, float metersScale);
    float getSceneUnitScale(int32_t sceneId) const;
    // Binds (or with null unbinds) the renderer options of a scene.
    void setSceneRendererOptions(int32_t sceneId, RendererOptions* options);
    // What the bound options objects report: a released property list unbinds the scenes
    // of its options; a change of a clay-mode option makes the records dirty.
    void onPropertiesCleared(PropertyList& list);
    void onPropertyChanged(Property& property);

    // ---- Upload ----
    // Settles the usage (updateUsage), then rebuilds the three buffers of every device.
    // False when a buffer could not be made;
    // the records are then marked dirty again so that the next frame retries. On return,
    // changed (when given) holds the material indices whose GeometryInfo instances re-read.
    bool uploadMaterials(TsUtils::IntHashSet* changed);
    void applyClayOverride(HLSLBRDFData* records, int32_t count);

    // The children of a material slot by its record kind, in order; kNoMaterial entries
    // included. Returns the count.
    int32_t childrenOf(int32_t slot, TsUtils::Table<int32_t>& out) const;

    // ---- State (read by the scene and the tests) ----
    StringPool* names;
    TextureRequests* textureManager;
    ShadingGraphManager* shadingGraphManager;
    StringPool ownNames;
    bool recordsDirty = false;
    bool usageDirty = false;
    ChannelNameRegistry channelNames;
    TsUtils::IntHashMap<float> unitScales{10, 0.8f, 0.25f};
    TsUtils::IntHashMap<RendererOptions*> sceneOptions{10, 0.8f, 0.25f};
    TsUtils::PtrHashMap<int32_t> optionsUse{10, 0.8f, 0.25f};
    // Observes each bound options object once, for as long as a scene uses it.
    std::unique_ptr<MaterialOptionsObserver> optionsObserver;
    // The slots of both lists: the most recently freed one is taken again first.
    SlotAllocator brdfSlots;
    SlotAllocator materialSlots;
    const TsUtils::Table<int32_t>& brdfFree() const { return brdfSlots.freeList; }
    int32_t brdfLive() const { return brdfSlots.liveCount; }
    // The highest slot taken so far; -1 before the first.
    int32_t brdfMax() const { return brdfSlots.highestId; }
    const TsUtils::Table<int32_t>& materialFree() const { return materialSlots.freeList; }
    int32_t materialLive() const { return materialSlots.liveCount; }
    int32_t materialMax() const { return materialSlots.highestId; }
    MaterialKeyMap<int32_t> keyToIndex{10, 0.8f, 0.25f};
    // Index to the keys mapped to it; the first is the one the conversion entered.
    TsUtils::IntHashMap<TsUtils::Table<MaterialKey>> indexToKey{10, 0.8f, 0.25f};
    TsUtils::Table<HLSLBRDFData> brdfRecords;
    TsUtils::Table<HLSLMaterialData> materialRecords;
    GeometryInfo defaultGeometry;
    TsUtils::Table<MaterialEx*> brdfMaterials;
    TsUtils::Table<MaterialEx*> materials;
    int32_t uploadedMaterialCount = 0;
    int32_t uploadedExtraWords = 0;
    int32_t uploadedBRDFCount = 0;
    // Some uploaded BRDF record refracts: only then can a pixel show through its surface.
    bool refractiveBRDFs = false;
    TsUtils::Table<MaterialDeviceBuffers> devices;
    TsUtils::IntHashMap<SceneNameRegistry*> sceneNames{10, 0.8f, 0.25f};
    uint64_t uploadCount = 0;
    // The words of materials_extra_data of the last upload.
    TsUtils::Table<MaterialsExtraDataWord> extraWords;
    // The destinations of animated material inputs; outlives every material's sequences.
    std::unique_ptr<MaterialAnimPool> animPool;
    // The graphs of UVW-select materials' generators.
    std::unique_ptr<UVWGraphCache> uvwGraphs;

private:
    void convertTwoSided(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                         const AnimationContext* animation);
    void convertRenderStats(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                            const AnimationContext* animation, float visibility);
    // A material chosen per face by the face's material id (ids_list, else the list position).
    // listedExtIds: the external ids were read with a packing other than 2.
    void convertMulti(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                      const AnimationContext* animation, bool& listedExtIds);
    void convertUVWSelect(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                          const AnimationContext* animation);
    void convertOverride(int32_t& index, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                         const AnimationContext* animation);
    bool uploadDevice(MaterialDeviceBuffers& buffers, const HLSLBRDFData* brdfSource);
    // Erases every key mapped to index.
    void unmapIndex(int32_t index);
    MaterialEx* newMaterialEx();
    void resetMaterialRecord(int32_t slot);

    TsUtils::BlockPool<MaterialEx> m_pool{10000};
    bool isConverting(const TsUtils::ZelkPlugin* plugin) const;

    // The plugins whose conversion is under way, outermost first, so that a chain leading
    // back to one of them ends instead of recursing without end.
    TsUtils::Table<TsUtils::ZelkPlugin*> m_converting;
    BRDFConverter m_brdfs{*this};
};

}  // namespace nebx
