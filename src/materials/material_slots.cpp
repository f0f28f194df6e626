// Slot allocation of both lists, mapping-channel propagation up the wrapper tree and the
// marking of used materials.
#include <vector>

#include "src/materials/material_manager.h"

namespace nebx {

// Hands out slots in two lists, BRDFs and the wrapper materials above them, and walks the graph
// the wrappers form. One index covers both: zero and up is a material slot, while a negative index
// other than kNoMaterial is the complement of a BRDF slot, so -3 is BRDF slot 2. childrenOf reads
// the child links for both walks. Channel propagation goes depth first, so geometry rises from the
// leaves, while usage marking starts at materials with users and goes down. A child may be shared,
// so both walks mark a slot before they descend from it.
void MaterialManager::resetMaterialRecord(int32_t slot) {
    HLSLMaterialData& record = materialRecords[slot];
    record = HLSLMaterialData{};
    record.baseMaterial = kNoMaterial;
    record.tableOffset = -1;
    record.secondTableOffset = -1;
    record.largestId = -1;
}

// The slot is passed in and out: anything but kNoMaterial is left alone, so a second call neither
// takes another slot nor resets the first.
void MaterialManager::allocateBRDFSlot(int32_t& slot, int32_t sceneId, int32_t sourceId) {
    if (slot != kNoMaterial) return;
    slot = brdfSlots.allocate();
    // The records and their MaterialEx objects grow together, so one slot number is valid in both.
    // A slot inside the present size reuses its object, which is why the defaults and the reset
    // below run in either case.
    if (slot >= brdfRecords.count()) {
        brdfRecords.setCount(slot + 1);
        while (brdfMaterials.count() < slot + 1) brdfMaterials.add(newMaterialEx());
    }
    brdfRecords[slot].setDefaults();
    MaterialEx* material = brdfMaterials[slot];
    material->reset(true, shadingGraphManager, false);
    material->sceneId = sceneId;
    material->slotSourceId = sourceId;
    // Stored in encoded form, unlike the plain index a wrapper material gets, so the two lists
    // cannot be confused.
    material->index = brdfSlotToIndex(slot);
    material->geometryChanged = true;
}

void MaterialManager::allocateMaterialSlot(int32_t& index, int32_t sceneId, int32_t sourceId) {
    if (index != kNoMaterial) return;
    index = materialSlots.allocate();
    if (index >= materialRecords.count()) {
        materialRecords.setCount(index + 1);
        while (materials.count() < index + 1) materials.add(newMaterialEx());
    }
    resetMaterialRecord(index);
    MaterialEx* material = materials[index];
    material->reset(true, shadingGraphManager, false);
    material->sceneId = sceneId;
    material->slotSourceId = sourceId;
    material->index = index;
    material->geometryChanged = true;
}

// The result may hold kNoMaterial, BRDF indices and duplicates; callers filter them. The table is
// cleared before the range check, so a bad slot leaves it empty and not stale.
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
    // A BRDF child is checked after decoding: -3 becomes 2 and needs at least three BRDF records.
    if (child < 0 ? ~child >= brdfRecords.count() : child >= materialRecords.count()) return;
    const MaterialEx* childMaterial = getMaterial(child);
    const GeometryInfo childGeometry = childMaterial ? childMaterial->geometry : GeometryInfo();
    HLSLMaterialData& record = materialRecords[slot];
    MaterialEx* material = materials[slot];
    material->geometry.merge(childGeometry, (record.flags & kMaterialKindMask) != kMaterialRenderStats);
    // Bits are only added here; removing a child does not take back what it once contributed.
    record.flags |= material->geometry.flags & kMaterialInheritedFlags;
}

// With sets the whole subtree is brought up to date first; without them only the direct children
// are merged, with the geometry they have now.
void MaterialManager::propagateChannels(int32_t slot, PropagationSets* sets) {
    if (slot < 0 || slot >= materialRecords.count()) return;
    if (sets) {
        // The mark is set before the descent, so a shared material is handled once and a cycle
        // ends.
        if (PropagationSets::test(sets->visited, slot)) return;
        PropagationSets::set(sets->visited, slot);
    }
    const uint32_t kind = materialRecords[slot].flags & kMaterialKindMask;
    if (kind == 0) return;
    MaterialEx* material = materials[slot];
    // Taken before the multi flag is added, so that gaining the flag counts as a change as well.
    const GeometryInfo before = material->geometry;
    if (kind == kMaterialMulti) material->geometry.flags |= kGeometryMulti;
    TsUtils::Table<int32_t> children;
    childrenOf(slot, children);
    for (int32_t child : children) {
        // The child must be finished before it is merged, or this slot would take its old
        // channels. BRDF children are leaves and need no descent.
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
        // Set before the recursion, so a material that reaches itself stops at the check above.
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
    // BRDFs have no children to follow, so their bits are set directly.
    for (int32_t slot = 0; slot < brdfRecords.count(); ++slot)
        if (brdfMaterials[slot]->users > 0) marker.brdfBits[static_cast<size_t>(slot)] = 1;
    for (int32_t slot = 0; slot < materialRecords.count(); ++slot)
        if (materials[slot]->users > 0) marker.mark(slot);
    // Flags are written only once all marking is done, since a later material may still reach an
    // earlier slot. Unused slots are visited too, so their texture usage follows when they drop
    // out.
    for (int32_t slot = 0; slot < brdfRecords.count(); ++slot) {
        brdfMaterials[slot]->used = marker.brdfBits[static_cast<size_t>(slot)] != 0;
        brdfMaterials[slot]->updateTextureUsage();
    }
    for (int32_t slot = 0; slot < materialRecords.count(); ++slot) {
        materials[slot]->used = marker.materialBits[static_cast<size_t>(slot)] != 0;
        materials[slot]->updateTextureUsage();
    }
}

}  // namespace nebx
