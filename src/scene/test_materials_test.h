// A material manager for tests of the scene and what builds on it: material records with
// their requirements and use counts in two lists (scene and built-in), the default
// material, and ids of channel names of its own.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/scene/material_services.h"

namespace nebx::testing {

struct TestMaterialRecord {
    MaterialRequirements requirements;
    int32_t useCount = 0;
};

class TestMaterials final : public SceneMaterialServices {
public:
    // Appends a material; returns its scene index, or the complemented built-in index.
    int32_t addSceneMaterial(const MaterialRequirements& requirements) {
        m_scene.push_back({requirements, 0});
        return int32_t(m_scene.size()) - 1;
    }
    int32_t addBuiltInMaterial(const MaterialRequirements& requirements) {
        m_builtIn.push_back({requirements, 0});
        return ~(int32_t(m_builtIn.size()) - 1);
    }
    // Null for INVALID_MATERIAL and ids past the lists. Records never move.
    TestMaterialRecord* getMaterial(int32_t id) {
        if (id == INVALID_MATERIAL) return nullptr;
        std::deque<TestMaterialRecord>& list = id >= 0 ? m_scene : m_builtIn;
        const size_t index = size_t(id >= 0 ? id : ~id);
        return index < list.size() ? &list[index] : nullptr;
    }
    int32_t sceneMaterialCount() const { return int32_t(m_scene.size()); }

    MaterialRequirements requirementsOf(int32_t id) override {
        const TestMaterialRecord* r = getMaterial(id);
        return r ? r->requirements : defaults;
    }
    bool addUses(int32_t id, int32_t delta, int32_t& before) override {
        TestMaterialRecord* r = getMaterial(id);
        if (!r) return false;
        before = r->useCount;
        r->useCount += delta;
        return true;
    }
    // A scene material with the default requirements, made once per scene.
    int32_t sceneDefaultMaterial(int32_t sceneId) override {
        if (!makesDefault) return INVALID_MATERIAL;
        auto made = m_sceneDefaults.find(sceneId);
        if (made != m_sceneDefaults.end()) return made->second;
        materialsChanged = 1;
        return m_sceneDefaults[sceneId] = addSceneMaterial(defaults);
    }
    int32_t defaultMaterial() override {
        if (defaultId == INVALID_MATERIAL && makesDefault) {
            defaultId = addBuiltInMaterial(defaults);
            materialsChanged = 1;
        }
        return defaultId;
    }
    void* materialRecord(int32_t id) override { return getMaterial(id); }
    bool clearMatteSlots() override {
        const bool any = matteSlotsSet;
        matteSlotsSet = false;
        return any;
    }
    void deleteAssetMaterials(int32_t sceneId, const TsUtils::IntHashSet& assetIds) override {
        for (auto e : assetIds) edits.push_back({'a', int32_t(e.key)});
        (void)sceneId;
    }
    void releaseSceneMaterials(int32_t sceneId) override { releasedScenes.push_back(sceneId); }
    void releaseMaterial(int32_t id) override { edits.push_back({'r', id}); }
    void freeMaterialSlot(int32_t id) override { edits.push_back({'f', id}); }
    int32_t channelNameId(const char* name) override {
        if (!name || !*name) return -1;
        std::lock_guard<std::mutex> guard(m_lock);
        return m_names.emplace(name, int32_t(m_names.size())).first->second;
    }

    MaterialRequirements defaults;
    int32_t defaultId = INVALID_MATERIAL;
    bool makesDefault = true;    // false: answers INVALID_MATERIAL, as a hub without a manager
    bool matteSlotsSet = false;  // a material's matte slot is set (cleared by clearMatteSlots)
    // The edits asked for in order: 'a' an asset's materials deleted, 'r' a material
    // released, 'f' its slot freed.
    std::vector<std::pair<char, int32_t>> edits;
    // The scenes whose materials were all deleted, in order.
    std::vector<int32_t> releasedScenes;

private:
    std::deque<TestMaterialRecord> m_scene, m_builtIn;
    std::mutex m_lock;
    std::unordered_map<std::string, int32_t> m_names;
    std::unordered_map<int32_t, int32_t> m_sceneDefaults;
};

}  // namespace nebx::testing
