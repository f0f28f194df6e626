/*
 * Reads the scene through the core and passes the results on to the editing host. fillObjectTree
 * walks a subtree, turns what objectMaterial and objectEnabledProperty report for each object into
 * one record, then gives the host the root and the number registered. A missing core or scene ends
 * these lookups early with null, kInvalidMaterialIndex or 0. The light and browser methods use the
 * host alone, so they also work with a null core.
 */
#include "src/editing/scene_panels.h"

#include <vector>

#include "sdkutils/log/log.h"
#include "src/editing/editing_host.h"
#include "src/editing/object_records.h"
#include "src/properties/property.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"

#include <QElapsedTimer>

namespace nebx {

namespace {

const SceneObjectTree* treeOf(TamiroCore* core) {
    return core && core->scene() ? &core->scene()->objectTree() : nullptr;
}

}  // namespace

Property* objectEnabledProperty(TamiroCore* core, int32_t id) {
    return core ? core->findObjectEnabledProperty(id) : nullptr;
}

int32_t objectMaterial(TamiroCore* core, int32_t id) {
    const SceneObjectTree* tree = treeOf(core);
    // The range check has to come before the indexing; a negative instanceId means there is no
    // instance to look up.
    if (!tree || !tree->inRange(id) || tree->objects[id].instanceId < 0) return kInvalidMaterialIndex;
    const TLASInstance* instance = core->scene()->tlas()->findInstance(tree->objects[id].instanceId);
    if (!instance) return kInvalidMaterialIndex;
    const uint32_t word = instance->materialWord;
    // Tested before resolving, so that a locked reference reports no material instead of falling
    // through to the scene's default.
    if (word & kMaterialLocked) return kInvalidMaterialIndex;
    const int32_t material = resolvedMaterialIndex(word);
    if (material != kInvalidMaterialIndex) return material;
    SceneMaterialServices* materials = core->scene()->materials();
    return materials ? materials->defaultMaterial() : kInvalidMaterialIndex;
}

int32_t ScenePanels::fillObjectTree(int32_t id) {
    QElapsedTimer timer;
    timer.start();
    const SceneObjectTree* tree = treeOf(m_core);
    if (!tree || !tree->inRange(id)) return 0;
    ObjectRecordTable& records = m_host.objectRecords();
    int32_t count = 0;
    std::vector<int32_t> pending{id};
    TsUtils::Table<int32_t> children{100};
    // One flag per tree index: an object reached twice, or through a cycle, is registered and
    // counted once, and the walk still ends.
    std::vector<uint8_t> seen(size_t(tree->count()), 0);
    while (!pending.empty()) {
        const int32_t at = pending.back();
        pending.pop_back();
        if (!tree->inRange(at) || seen[size_t(at)]) continue;
        seen[size_t(at)] = 1;
        const int32_t material = objectMaterial(m_core, at);
        const Property* enabled = objectEnabledProperty(m_core, at);
        ObjectRecord& r = records[at];
        r.directMaterial = material;
        r.second = 0;
        // No assignment with children gave the object its material: the scene file did. (As
        // its own subtree material it would be saved as an assignment over everything below
        // it, and replayed over children that show other materials.)
        r.subtreeMaterial = kInvalidMaterialIndex;
        // An object without an enabled property counts as visible; only a property that reads
        // false leaves kRegistered alone.
        r.flags = ObjectRecord::kRegistered | (!enabled || enabled->getBool() ? ObjectRecord::kVisible : 0u);
        ++count;
        children.clear();
        tree->childIndices(at, children);
        // Pushed last to first because the stack pops from the back: for children A, B the walk
        // takes A and its whole subtree before B.
        for (int32_t i = children.count() - 1; i >= 0; --i) pending.push_back(children[i]);
    }
    // Called after the loop, when the records of the whole subtree are filled in.
    m_host.addObjectTreeItems(id, count);
    const qint64 ms = timer.elapsed();
    if (ms > 5) ::logInfo("Object tree filled with %d objects in %d ms !", int(count), int(ms));
    return count;
}

void ScenePanels::createLightsUI() {
    QElapsedTimer timer;
    timer.start();
    m_host.rebuildLightPanels();
    ::logInfo("Creating lights' UI took %.2f seconds.", double(timer.elapsed()) / 1000.0);
}

void ScenePanels::refreshMaterialBrowser() {
    std::vector<BrowserMaterial> materials;
    m_host.sceneMaterials(materials);
    m_host.clearMaterialBrowser();
    MaterialBrowserContents contents;
    for (const BrowserMaterial& m : materials) {
        contents.materials.push_back(m);
        // The check guards the array index; a material with a category outside the range stays in
        // the list and is just not counted.
        if (m.category >= 0 && m.category < MaterialBrowserContents::kCategories)
            ++contents.categoryCounts[m.category];
    }
    m_host.fillMaterialBrowser(contents);
}

}  // namespace nebx
