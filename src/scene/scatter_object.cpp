#include "src/scene/scatter_object.h"

#include <cstdlib>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scene.h"
#include "src/scene/scene_node_pool.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

MorvekScatterEx::MorvekScatterEx(Scene& scene, int32_t id)
    : MovableObject(2), PropertyOwner(scatterDescriptionGroup(), nullptr), m_scene(scene), m_id(id) {
    if (PropertyDescriptionsManager* manager = scatterPropertyManager())
        manager->createProperties(group(), properties(), static_cast<MorvekScatter*>(this));
    addObserver(this);
    m_scene.keepScatterSlotNames();
    Graph& graph = m_scene.graph();
    for (int32_t i = 0; i < 4; ++i) graph.addObserver(slot(i), this);
    m_graphObserverRegistered = true;
    // The change handlers set the enable flags of the dependent properties.
    properties().resetToDefaults();
    markDirty();
}

MorvekScatterEx::~MorvekScatterEx() {
    m_scene.scatterToRegenerate().erase(uint32_t(m_id));
    removeObserver(this);
    if (m_graphObserverRegistered) {
        Graph& graph = m_scene.graph();
        for (int32_t i = 0; i < 4; ++i) graph.removeObserver(slot(i), this);
        m_graphObserverRegistered = false;
    }
    removeGeneratedInstances();
}

void Scene::keepScatterSlotNames() {
    if (!m_scatterSlotNames[0].name.isNull()) return;
    for (int32_t i = 0; i < 4; ++i)
        m_scatterSlotNames[i] = graph().makeSlotRef({{Graph::kMovable, -1}, kScatterSlotNames[i]});
}

Graph::SlotSpec MorvekScatterEx::slot(int32_t index) const {
    return {{Graph::kMovable, m_id}, kScatterSlotNames[index]};
}

void MorvekScatterEx::markDirty() { m_scene.scatterToRegenerate().insert(uint32_t(m_id)); }

MovableObject* MorvekScatterEx::clone(int32_t index, int32_t, int32_t flag) {
    auto* copy = new MorvekScatterEx(m_scene, index);
    Graph& graph = m_scene.graph();
    for (int32_t i = 0; i < 4; ++i) graph.copyInboundConnections(copy->slot(i), slot(i), flag != 0);
    copy->properties().copyValuesFrom(properties());
    // The copy scatters a layout of its own, with a seed its range holds: a file keeps no other.
    if (Property* seed = copy->properties().findProperty("common.seed")) {
        const PropertyDescription& d = seed->description();
        const int32_t lo = d.minValue.asInt();
        const int32_t hi = d.maxValue.asInt();
        seed->setValue(Variant(int32_t(lo + rand() % (int64_t(hi) - lo + 1))));
    }
    return copy;
}

void MorvekScatterEx::onPropertyChanged(Property&) { markDirty(); }

void MorvekScatterEx::onConnectionChanged(const Graph::Connection&, int64_t, bool) { markDirty(); }

void MorvekScatterEx::onGraphCleared() { m_graphObserverRegistered = false; }

void MorvekScatterEx::removeGeneratedInstances() {
    TLASWrapper* tlas = m_scene.tlas();
    SceneNodePool& pool = m_scene.nodePool();
    while (SceneListNode* node = m_generatedInstances) {
        m_generatedInstances = node->next;
        if (node->first != -1 && tlas && tlas->findInstance(node->first)) tlas->removeInstance(node->first);
        pool.release(node);
    }
}

}  // namespace nebx
