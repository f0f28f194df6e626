#include "src/materials/material_manager.h"

#include <cstring>
#include <vector>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_anim.h"
#include "src/materials/plugin_params.h"
#include "src/properties/option_table.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_observer.h"
#include "src/properties/renderer_options.h"

namespace nebx {

// Tells the manager what its bound options objects report.
class MaterialOptionsObserver final : public PropertyObserver {
public:
    explicit MaterialOptionsObserver(MaterialManager* manager) : m_manager(manager) {}
    void onPropertiesReleased(PropertyList& list) override { m_manager->onPropertiesCleared(list); }
    void onPropertyChanged(Property& property) override { m_manager->onPropertyChanged(property); }

private:
    MaterialManager* m_manager;
};

uint32_t makeMaterialRef(int32_t index) {
    if (index < 0) {
        const uint32_t slot = static_cast<uint32_t>(~index);
        if (slot == static_cast<uint32_t>(kNoMaterial) || slot > 0xFFFFFF) return 0x03000000u;
        return 0x02000000u | slot;
    }
    if (index == kNoMaterial || index > 0xFFFFFF) return 0x05000000u;
    return 0x04000000u | static_cast<uint32_t>(index);
}

PropagationSets::PropagationSets(int32_t slotCount) {
    visited.setCount(slotCount / 8 + 1);
    changed.setCount(slotCount / 8 + 1);
}

// ---- MaterialEx --------------------------------------------------------------------------

MaterialEx::~MaterialEx() {
    AnimSequenceManager::releaseDestinations(animSequences, animSequenceList);
    for (TextureRef& ref : textures) releaseTextureRef(ref);
    for (TextureRef& ref : frameTextures) releaseTextureRef(ref);
}

void MaterialEx::reset(bool releaseOwnedBRDF, ShadingGraphManager* graphs, bool keepIdentity) {
    kind = 0;
    if (!keepIdentity) {
        identity = MaterialIdentity();
        serial = -1;
        duplicateName = false;
        sceneId = -1;
        slotSourceId = -1;
        index = kNoMaterial;
        matteSlot = -1;
        users = 0;
        fromTexture = false;
        textureOutput = TsUtils::CharString();
        used = false;
    }
    if (releaseOwnedBRDF && translucencyBRDF != kNoMaterial) {
        const int32_t owned = translucencyBRDF;
        translucencyBRDF = kNoMaterial;
        if (owner) owner->removeMaterial(brdfSlotToIndex(owned), false);
    }
    destroyShadingGraph(graphs, inputGraph);
    destroyShadingGraph(graphs, bumpGraph);
    destroyShadingGraph(graphs, normalGraph);
    for (TextureRef& ref : textures) releaseTextureRef(ref);
    for (TextureRef& ref : frameTextures) releaseTextureRef(ref);
    textures.clear();
    frameTextures.clear();
    geometry.reset();
    geometryChanged = false;
    channels.count = 0;
    multiEntries.freeMem();
    extIdWords.freeMem();
    extIdCount = 0;
    uvwSelectEntries.freeMem();
    // The destinations go back to the manager's pool with their sequences.
    AnimSequenceManager::releaseDestinations(animSequences, animSequenceList);
    animSequences.reset();
    animStates.reset();
    frameTextureSources.freeMem();
}

void MaterialEx::updateTextureUsage() {
    const uint8_t want = used ? 1 : 0;
    for (TsUtils::Table<TextureRef>* list : {&textures, &frameTextures}) {
        for (TextureRef& ref : *list) {
            if (ref.pinned == want) continue;
            if (ref.manager && ref.manager->hasTexture(ref.index)) {
                const int32_t count = ref.manager->addPins(ref.index, used ? 1 : -1);
                if (count == (used ? 1 : 0)) ref.manager->markPinsChanged();
            }
            ref.pinned = want;
        }
    }
    setShadingGraphTexturesInUse(inputGraph, used);
    setShadingGraphTexturesInUse(bumpGraph, used);
    setShadingGraphTexturesInUse(normalGraph, used);
}

// ---- Construction ------------------------------------------------------------------------

MaterialManager::MaterialManager(const TsUtils::Table<Device*>& deviceList, StringPool* namesPool,
                                 TextureRequests* textures, ShadingGraphManager* graphs)
    : names(namesPool),
      textureManager(textures),
      shadingGraphManager(graphs),
      animPool(std::make_unique<MaterialAnimPool>()),
      uvwGraphs(std::make_unique<UVWGraphCache>(namesPool, &ownNames, graphs)) {
    devices.setCount(deviceList.count());
    for (int32_t i = 0; i < deviceList.count(); ++i) devices[i].device = deviceList[i];
    uvwGraphs->channels().registry = &channelNames;
}

MaterialManager::~MaterialManager() {
    // Options objects may outlive the manager: stop observing them.
    if (optionsObserver)
        for (uint32_t i = 0; i < optionsUse.capacity(); ++i)
            if (optionsUse.occupied(i))
                static_cast<RendererOptions*>(const_cast<void*>(optionsUse.keyAt(i)))
                    ->ownerPart.removeObserver(optionsObserver.get());
    recordsDirty = usageDirty = false;
    brdfSlots.reset();
    materialSlots.reset();
    keyToIndex.clear();
    indexToKey.clear();
    brdfRecords.freeMem();
    materialRecords.freeMem();
    for (MaterialEx* m : brdfMaterials) m->reset(false, shadingGraphManager, false);
    for (MaterialEx* m : materials) m->reset(false, shadingGraphManager, false);
    uvwGraphs->clear();
    brdfMaterials.freeMem();
    materials.freeMem();
    m_pool.clear();
    for (auto entry : sceneNames) delete entry.value;
    sceneNames.clear();
    uploadedMaterialCount = uploadedExtraWords = uploadedBRDFCount = 0;
    devices.freeMem();
}

MaterialEx* MaterialManager::newMaterialEx() {
    MaterialEx* m = m_pool.allocate();
    m->owner = this;
    m->channels.registry = &channelNames;
    return m;
}

// ---- Keys --------------------------------------------------------------------------------

MaterialKey MaterialManager::makeKey(TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context) {
    MaterialKey key;
    const char* name = plugin ? plugin->getPluginName() : nullptr;
    key.name = names->acquire(name ? name : "");
    key.sceneId = context.sceneId;
    key.sourceId = context.sourceId;
    return key;
}

void MaterialManager::mapKey(const MaterialKey& key, int32_t index) {
    if (keyToIndex.find(key) != keyToIndex.capacity()) return;
    keyToIndex.insert(key, index);
    if (index != kNoMaterial) indexToKey[static_cast<uint32_t>(index)].add(key);
}

void MaterialManager::unmapIndex(int32_t index) {
    const uint32_t slot = indexToKey.find(static_cast<uint32_t>(index));
    if (slot == indexToKey.capacity()) return;
    // Several keys can name one material (a wrapper chain ends at a BRDF that has its own
    // key): none may keep pointing at the slot once it is free for reuse.
    TsUtils::Table<MaterialKey> keys = std::move(indexToKey.valueAt(slot));
    indexToKey.eraseAt(slot);
    for (const MaterialKey& key : keys) {
        const uint32_t at = keyToIndex.find(key);
        if (at != keyToIndex.capacity() && keyToIndex.valueAt(at) == index) keyToIndex.eraseAt(at);
    }
}

// ---- Conversion --------------------------------------------------------------------------

bool MaterialManager::isConverting(const TsUtils::ZelkPlugin* plugin) const {
    for (const TsUtils::ZelkPlugin* p : m_converting)
        if (p == plugin) return true;
    return false;
}

int32_t MaterialManager::loadMaterial(TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                                      const AnimationContext* animation) {
    if (!plugin) return kNoMaterial;
    const bool isMaterial = plugin->newInterface(TsUtils::kMaterialInterfaceID) != nullptr ||
                            plugin->newInterface(TsUtils::kBrdfInterfaceID) == nullptr ||
                            std::strcmp(params::typeName(plugin), "BRDFLayered") == 0;
    if (!isMaterial) return brdfSlotToIndex(m_brdfs.loadBRDF(plugin, context, animation));

    const MaterialKey key = makeKey(plugin, context);
    const uint32_t found = keyToIndex.find(key);
    if (found != keyToIndex.capacity()) return keyToIndex.valueAt(found);
    if (isConverting(plugin)) {
        // The plugin is reached again from inside its own conversion. Not cached: the outer
        // conversion enters the key when it ends.
        logWarning("Cyclic reference to plug-in %s, while loading material %s.", plugin->getPluginName(),
                   m_converting[0]->getPluginName());
        return kNoMaterial;
    }

    recordsDirty = true;
    usageDirty = true;
    m_converting.add(plugin);
    int32_t result = kNoMaterial;
    convertMaterial(result, plugin, context, animation, false);
    m_converting.setCount(m_converting.count() - 1);

    if (context.useSceneNames && result != kNoMaterial) {
        if (MaterialEx* material = getMaterial(result)) {
            material->identity.sourceId = context.sourceId;
            material->identity.name = params::getString(plugin, "scene_name");
            material->identity.pluginName = plugin->getPluginName();
            registerMaterialName(material);
        }
    }
    if (!context.liveLink) mapKey(key, result);
    return result;
}

int32_t MaterialManager::loadLightMeshMaterial(TsUtils::ZelkPlugin* lightMesh,
                                               const MaterialLoadContext& context,
                                               const AnimationContext* animation) {
    // A mesh light's emission is an ordinary BRDF record: the BRDF conversion reads the
    // light's colour, intensity and enabled flag.
    if (!lightMesh || std::strcmp(params::typeName(lightMesh), "LightMesh") != 0) return kNoMaterial;
    return m_brdfs.loadBRDF(lightMesh, context, animation);
}

void MaterialManager::reloadMaterial(int32_t index, TsUtils::ZelkPlugin* plugin,
                                     const MaterialLoadContext& context, const AnimationContext* animation) {
    MaterialEx* material = getMaterial(index);
    // A free slot is not rebuilt: it is on its free stack and would be handed out twice.
    if (!material || material->index != index) return;
    recordsDirty = true;
    const GeometryInfo oldGeometry = material->geometry;
    const bool oldChanged = material->geometryChanged;
    // The textures stay referenced during the conversion, so that the ones it requests
    // again keep their data.
    TsUtils::Table<TextureRef> kept;
    for (TextureRef& ref : material->textures) kept.add(ref);
    for (TextureRef& ref : material->frameTextures) kept.add(ref);
    material->textures.clear();
    material->frameTextures.clear();

    material->reset(true, shadingGraphManager, true);
    if (index < 0) {
        int32_t slot = indexToBRDFSlot(index);
        m_brdfs.forgetAnimated(slot);
        brdfRecords[slot].setDefaults();
        if (material->fromTexture)
            m_brdfs.buildTextureBRDF(slot, plugin, material->textureOutput.c_str(), context, animation);
        else
            m_brdfs.convertBRDF(slot, plugin, context, animation);
        material->updateTextureUsage();
    } else {
        resetMaterialRecord(index);
        int32_t rebuilt = index;
        m_converting.add(plugin);
        convertMaterial(rebuilt, plugin, context, animation, true);
        m_converting.setCount(m_converting.count() - 1);
        usageDirty = true;
    }
    material->geometryChanged = oldChanged || !material->geometry.sameAs(oldGeometry);
    for (TextureRef& ref : kept) releaseTextureRef(ref);
}

// ---- Lookup ------------------------------------------------------------------------------

MaterialEx* MaterialManager::getMaterial(int32_t index) const {
    if (index == kNoMaterial) return nullptr;
    if (index < 0) {
        const int32_t slot = ~index;
        return slot < brdfRecords.count() ? brdfMaterials[slot] : nullptr;
    }
    return index < materialRecords.count() ? materials[index] : nullptr;
}

MaterialEx* MaterialManager::findMaterial(int32_t sceneId, int32_t sourceId, const char* pluginName) {
    if (!pluginName) return nullptr;
    MaterialKey key{names->acquire(pluginName), sceneId, sourceId};
    const uint32_t slot = keyToIndex.find(key);
    return slot != keyToIndex.capacity() ? getMaterial(keyToIndex.valueAt(slot)) : nullptr;
}

MaterialEx* MaterialManager::findMaterialByName(int32_t sceneId, const MaterialIdentity& identity) {
    const uint32_t at = sceneNames.find(static_cast<uint32_t>(sceneId));
    if (at == sceneNames.capacity()) return nullptr;
    SceneNameRegistry* registry = sceneNames.valueAt(at);
    if (!identity.name.empty()) {
        MaterialKey key{names->acquire(identity.name.c_str()), sceneId, identity.sourceId};
        const uint32_t slot = registry->names.find(key);
        if (slot != registry->names.capacity()) return registry->names.valueAt(slot);
    }
    if (identity.pluginName.empty()) return nullptr;
    return findMaterial(sceneId, identity.sourceId, identity.pluginName.c_str());
}

MaterialEx* MaterialManager::findMaterialBySerial(int32_t sceneId, int32_t serial) {
    const uint32_t at = sceneNames.find(static_cast<uint32_t>(sceneId));
    if (at == sceneNames.capacity()) return nullptr;
    SceneNameRegistry* registry = sceneNames.valueAt(at);
    const uint32_t slot = registry->serials.find(static_cast<uint32_t>(serial));
    return slot != registry->serials.capacity() ? registry->serials.valueAt(slot) : nullptr;
}

void MaterialManager::registerMaterialName(MaterialEx* material) {
    if (!material || material->sceneId == -1 || material->slotSourceId == -1 ||
        material->identity.sourceId != material->slotSourceId)
        return;
    SceneNameRegistry*& registry = sceneNames[static_cast<uint32_t>(material->sceneId)];
    if (!registry) registry = new SceneNameRegistry();
    material->serial = registry->nextSerial++;
    registry->serials.insert(static_cast<uint32_t>(material->serial), material);
    if (material->identity.name.empty()) return;
    MaterialKey key{names->acquire(material->identity.name.c_str()), material->sceneId,
                    material->identity.sourceId};
    const uint32_t slot = registry->names.find(key);
    if (slot == registry->names.capacity()) {
        registry->names.insert(key, material);
        return;
    }
    MaterialEx* first = registry->names.valueAt(slot);
    if (first == material) return;
    first->duplicateName = true;
    material->duplicateName = true;
}

// ---- Removal -----------------------------------------------------------------------------

void MaterialManager::removeMaterial(int32_t index, bool keepSlot) {
    MaterialEx* material = getMaterial(index);
    if (!material) return;
    recordsDirty = true;
    if (material->serial != -1 && material->index == index) {
        const uint32_t at = sceneNames.find(static_cast<uint32_t>(material->sceneId));
        if (at != sceneNames.capacity()) {
            SceneNameRegistry* registry = sceneNames.valueAt(at);
            registry->serials.erase(static_cast<uint32_t>(material->serial));
            if (!material->identity.name.empty()) {
                MaterialKey key{names->acquire(material->identity.name.c_str()), material->sceneId,
                                material->identity.sourceId};
                const uint32_t slot = registry->names.find(key);
                if (slot != registry->names.capacity() && registry->names.valueAt(slot) == material)
                    registry->names.eraseAt(slot);
            }
        }
    }
    if (!keepSlot) freeSlot(index);
    unmapIndex(index);
}

void MaterialManager::freeSlot(int32_t index) {
    MaterialEx* material = getMaterial(index);
    // A slot that is already free stays on its stack once.
    if (!material || material->index != index) return;
    material->reset(true, shadingGraphManager, false);
    if (index < 0) {
        const int32_t slot = ~index;
        brdfSlots.release(slot);
        m_brdfs.forgetAnimated(slot);
    } else {
        materialSlots.release(index);
        resetMaterialRecord(index);
        usageDirty = true;
    }
}

namespace {

// Keys of a scene (and of some of its sources) with their indices, each index once.
template <class Select>
void collectKeys(MaterialKeyMap<int32_t>& map, Select select, TsUtils::Table<MaterialKey>& keys,
                 TsUtils::Table<int32_t>& indices) {
    TsUtils::IntHashSet seen(10, 0.8f, 0.25f);
    for (auto entry : map) {
        if (!select(entry.key)) continue;
        keys.add(entry.key);
        const uint32_t index = static_cast<uint32_t>(entry.value);
        if (seen.find(index) != seen.capacity()) continue;
        seen.insert(index);
        indices.add(entry.value);
    }
}

}  // namespace

void MaterialManager::removeSceneMaterials(int32_t sceneId) {
    TsUtils::Table<MaterialKey> keys;
    TsUtils::Table<int32_t> indices;
    collectKeys(
        keyToIndex, [&](const MaterialKey& key) { return key.sceneId == sceneId; }, keys, indices);
    for (int32_t index : indices)
        if (getMaterial(index)) removeMaterial(index, false);
    for (const MaterialKey& key : keys) keyToIndex.erase(key);
    const uint32_t at = sceneNames.find(static_cast<uint32_t>(sceneId));
    if (at != sceneNames.capacity()) {
        delete sceneNames.valueAt(at);
        sceneNames.eraseAt(at);
    }
    unitScales.erase(static_cast<uint32_t>(sceneId));
    if (shadingGraphManager) shadingGraphManager->forgetMapWarnings(sceneId);
}

void MaterialManager::removeSourceMaterials(int32_t sceneId, const TsUtils::IntHashSet& sourceIds) {
    TsUtils::Table<MaterialKey> keys;
    TsUtils::Table<int32_t> indices;
    collectKeys(
        keyToIndex,
        [&](const MaterialKey& key) {
            return key.sceneId == sceneId &&
                   sourceIds.find(static_cast<uint32_t>(key.sourceId)) != sourceIds.capacity();
        },
        keys, indices);
    for (int32_t index : indices)
        if (getMaterial(index)) removeMaterial(index, false);
    for (const MaterialKey& key : keys) keyToIndex.erase(key);
}

// ---- Slots, channels and usage -----------------------------------------------------------
// Slot allocation of both lists, mapping-channel propagation up the wrapper tree and the
// marking of used materials.

void MaterialManager::resetMaterialRecord(int32_t slot) {
    HLSLMaterialData& record = materialRecords[slot];
    record = HLSLMaterialData{};
    record.baseMaterial = kNoMaterial;
    record.tableOffset = -1;
    record.secondTableOffset = -1;
    record.largestId = -1;
}

namespace {

// A material taking a freshly allocated slot: cleared, then given its scene, source and index.
void startSlotMaterial(MaterialEx& material, ShadingGraphManager* graphs, int32_t sceneId, int32_t sourceId,
                       int32_t index) {
    material.reset(true, graphs, false);
    material.sceneId = sceneId;
    material.slotSourceId = sourceId;
    material.index = index;
    material.geometryChanged = true;
}

}  // namespace

void MaterialManager::allocateBRDFSlot(int32_t& slot, int32_t sceneId, int32_t sourceId) {
    if (slot != kNoMaterial) return;
    slot = brdfSlots.allocate();
    if (slot >= brdfRecords.count()) {
        brdfRecords.setCount(slot + 1);
        while (brdfMaterials.count() < slot + 1) brdfMaterials.add(newMaterialEx());
    }
    brdfRecords[slot].setDefaults();
    startSlotMaterial(*brdfMaterials[slot], shadingGraphManager, sceneId, sourceId, brdfSlotToIndex(slot));
}

void MaterialManager::allocateMaterialSlot(int32_t& index, int32_t sceneId, int32_t sourceId) {
    if (index != kNoMaterial) return;
    index = materialSlots.allocate();
    if (index >= materialRecords.count()) {
        materialRecords.setCount(index + 1);
        while (materials.count() < index + 1) materials.add(newMaterialEx());
    }
    resetMaterialRecord(index);
    startSlotMaterial(*materials[index], shadingGraphManager, sceneId, sourceId, index);
}

int32_t MaterialManager::childrenOf(int32_t slot, TsUtils::Table<int32_t>& out) const {
    out.clear();
    if (slot < 0 || slot >= materialRecords.count()) return 0;
    const HLSLMaterialData& record = materialRecords[slot];
    switch (record.flags & kMaterialKindMask) {
        case kMaterialMulti:
            for (const MultiEntry& entry : materials[slot]->multiEntries) out.add(entry.material);
            break;
        case kMaterialTwoSided:
            out.add(record.words[0]);
            out.add(record.words[1]);
            break;
        case kMaterialRenderStats:
        case kMaterialUVWSelect:
            out.add(record.baseMaterial);
            break;
        case kMaterialOverride:
            for (int i = 0; i < 5; ++i) out.add(record.words[i]);
            break;
        default:
            break;
    }
    return out.count();
}

void MaterialManager::mergeChildChannels(int32_t slot, int32_t child) {
    if (child == kNoMaterial || slot < 0 || slot >= materialRecords.count()) return;
    if (child < 0 ? ~child >= brdfRecords.count() : child >= materialRecords.count()) return;
    const MaterialEx* childMaterial = getMaterial(child);
    const GeometryInfo childGeometry = childMaterial ? childMaterial->geometry : GeometryInfo();
    HLSLMaterialData& record = materialRecords[slot];
    MaterialEx* material = materials[slot];
    material->geometry.merge(childGeometry, (record.flags & kMaterialKindMask) != kMaterialRenderStats);
    record.flags |= material->geometry.flags & kMaterialInheritedFlags;
}

void MaterialManager::propagateChannels(int32_t slot, PropagationSets* sets) {
    if (slot < 0 || slot >= materialRecords.count()) return;
    if (sets) {
        if (PropagationSets::test(sets->visited, slot)) return;
        PropagationSets::set(sets->visited, slot);
    }
    const uint32_t kind = materialRecords[slot].flags & kMaterialKindMask;
    if (kind == 0) return;
    MaterialEx* material = materials[slot];
    const GeometryInfo before = material->geometry;
    if (kind == kMaterialMulti) material->geometry.flags |= kGeometryMulti;
    TsUtils::Table<int32_t> children;
    childrenOf(slot, children);
    for (int32_t child : children) {
        if (sets && child >= 0) propagateChannels(child, sets);
        mergeChildChannels(slot, child);
    }
    if (sets && !material->geometry.sameAs(before)) PropagationSets::set(sets->changed, slot);
}

namespace {

// Marks the slots a used material reaches: itself, its owned translucency BRDF and its
// children, each once.
class UsageMarker {
public:
    UsageMarker(const MaterialManager& manager)
        : m_manager(manager),
          brdfBits(static_cast<size_t>(manager.brdfRecords.count()), 0),
          materialBits(static_cast<size_t>(manager.materialRecords.count()), 0) {}

    void mark(int32_t index) {
        if (index == kNoMaterial) return;
        if (index < 0) {
            const int32_t slot = ~index;
            if (slot < m_manager.brdfRecords.count()) brdfBits[static_cast<size_t>(slot)] = 1;
            return;
        }
        if (index >= m_manager.materialRecords.count() || materialBits[static_cast<size_t>(index)]) return;
        materialBits[static_cast<size_t>(index)] = 1;
        if ((m_manager.materialRecords[index].flags & kMaterialKindMask) == 0) return;
        mark(brdfSlotToIndex(m_manager.materials[index]->translucencyBRDF));
        TsUtils::Table<int32_t> children;
        m_manager.childrenOf(index, children);
        for (int32_t child : children) mark(child);
    }

    const MaterialManager& m_manager;
    std::vector<uint8_t> brdfBits;
    std::vector<uint8_t> materialBits;
};

}  // namespace

void MaterialManager::updateUsage() {
    if (!usageDirty) return;
    usageDirty = false;
    UsageMarker marker(*this);
    for (int32_t slot = 0; slot < brdfRecords.count(); ++slot)
        if (brdfMaterials[slot]->users > 0) marker.brdfBits[static_cast<size_t>(slot)] = 1;
    for (int32_t slot = 0; slot < materialRecords.count(); ++slot)
        if (materials[slot]->users > 0) marker.mark(slot);
    for (int32_t slot = 0; slot < brdfRecords.count(); ++slot) {
        brdfMaterials[slot]->used = marker.brdfBits[static_cast<size_t>(slot)] != 0;
        brdfMaterials[slot]->updateTextureUsage();
    }
    for (int32_t slot = 0; slot < materialRecords.count(); ++slot) {
        materials[slot]->used = marker.materialBits[static_cast<size_t>(slot)] != 0;
        materials[slot]->updateTextureUsage();
    }
}

// ---- Per-scene settings ------------------------------------------------------------------

void MaterialManager::setSceneUnitScale(int32_t sceneId, float metersScale) {
    unitScales[static_cast<uint32_t>(sceneId)] = metersScale;
}

float MaterialManager::getSceneUnitScale(int32_t sceneId) const {
    const uint32_t at = unitScales.find(static_cast<uint32_t>(sceneId));
    return at != unitScales.capacity() ? unitScales.valueAt(at) : 1.0f;
}

void MaterialManager::setSceneRendererOptions(int32_t sceneId, RendererOptions* options) {
    const uint32_t at = sceneOptions.find(static_cast<uint32_t>(sceneId));
    if (at != sceneOptions.capacity()) {
        RendererOptions* old = sceneOptions.valueAt(at);
        if (old == options) return;
        sceneOptions.eraseAt(at);
        const uint32_t use = optionsUse.find(old);
        if (use != optionsUse.capacity() && --optionsUse.valueAt(use) <= 0) {
            optionsUse.eraseAt(use);
            if (optionsObserver) old->ownerPart.removeObserver(optionsObserver.get());
        }
    }
    if (!options) return;
    if (optionsUse.find(options) == optionsUse.capacity()) {
        if (!optionsObserver) optionsObserver = std::make_unique<MaterialOptionsObserver>(this);
        options->ownerPart.addObserver(optionsObserver.get());
    }
    sceneOptions.insert(static_cast<uint32_t>(sceneId), options);
    ++optionsUse[options];
}

void MaterialManager::onPropertiesCleared(PropertyList& list) {
    std::vector<int32_t> scenes;
    for (uint32_t i = 0; i < sceneOptions.capacity(); ++i)
        if (sceneOptions.occupied(i) && sceneOptions.valueAt(i)->list == &list)
            scenes.push_back(int32_t(sceneOptions.keyAt(i)));
    for (int32_t scene : scenes) setSceneRendererOptions(scene, nullptr);
}

void MaterialManager::onPropertyChanged(Property& property) {
    // The clay-mode options carry category 4.
    if (RendererOptions::fromProperty(property) &&
        (property.description().categories & OptionCategory::MaterialOverride))
        recordsDirty = true;
}

}  // namespace nebx
