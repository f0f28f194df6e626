#include "src/scene/material_services.h"

#include <algorithm>

namespace nebx {
inline namespace scene_standin {

namespace {
bool before(const UVChannelRequirement& a, const UVChannelRequirement& b) {
    return a.byNameIndex != b.byNameIndex ? a.byNameIndex < b.byNameIndex : a.index < b.index;
}
}  // namespace

void MaterialRequirements::merge(MaterialRequirements& target, const MaterialRequirements& source,
                                 bool mergeMasks) {
    target.flags |= source.flags & 0x7f070000u;
    if (mergeMasks) target.mask |= source.mask;
    bool equal = target.uvChannelCount == source.uvChannelCount &&
                 std::equal(target.uvChannels, target.uvChannels + target.uvChannelCount, source.uvChannels);
    if (equal) return;
    UVChannelRequirement all[16];
    int n = 0;
    for (int i = 0; i < target.uvChannelCount; ++i) all[n++] = target.uvChannels[i];
    for (int i = 0; i < source.uvChannelCount; ++i) all[n++] = source.uvChannels[i];
    std::sort(all, all + n, before);
    n = int(std::unique(all, all + n) - all);
    target.uvChannelCount = std::min(n, 8);
    std::copy(all, all + target.uvChannelCount, target.uvChannels);
}

MaterialManager::~MaterialManager() {
    for (MaterialRecord* r : sceneMaterials) delete r;
    for (MaterialRecord* r : builtInMaterials) delete r;
}

MaterialRecord* MaterialManager::getMaterial(int32_t id) {
    if (id == INVALID_MATERIAL) return nullptr;
    if (id >= 0) return id < sceneMaterials.count() ? sceneMaterials[id] : nullptr;
    int32_t index = ~id;
    return index < builtInMaterials.count() ? builtInMaterials[index] : nullptr;
}

int32_t MaterialManager::addSceneMaterial(const MaterialRequirements& requirements) {
    auto* r = new MaterialRecord;
    r->requirements = requirements;
    return sceneMaterials.add(r);
}

MaterialRecord* MaterialManager::sceneMaterialAt(int32_t id) {
    if (id < 0 || id == INVALID_MATERIAL) return nullptr;
    while (sceneMaterials.count() <= id) addSceneMaterial(defaultRequirements);
    return sceneMaterials[id];
}

int32_t MaterialManager::addBuiltInMaterial(const MaterialRequirements& requirements) {
    auto* r = new MaterialRecord;
    r->requirements = requirements;
    return ~builtInMaterials.add(r);
}

void MaterialManager::ensureDefaultMaterial(int32_t* id) {
    if (*id != INVALID_MATERIAL) return;
    *id = addBuiltInMaterial(defaultRequirements);
    materialsChanged = 1;
}

}  // namespace scene_standin
}  // namespace nebx
