// MorvekScatterEx: a scatter object of the scene (movable kind 2). It owns no geometry: its
// properties (the "Scatter" group) and the objects linked into its slots "targets", "models",
// "area_inc" and "area_exc" describe instances that the scene update generates into the TLAS.
// Any change of its properties or slot links only marks it for regeneration
// (Scene::updateProceduralObjects); it keeps the TLAS ids it made so that it can remove them.
#pragma once

#include <cstdint>
#include <vector>

#include "src/properties/property_observer.h"
#include "src/properties/property_owner.h"
#include "src/scene/movable_object.h"
#include "src/scene/scene_graph.h"

namespace nebx {

class Property;
class Scene;
struct SceneListNode;

// The slots of a scatter object that its generation reads.
inline constexpr const char* kScatterSlotNames[4] = {"targets", "models", "area_inc", "area_exc"};

// The cache block the "Scatter" descriptions fill by slot (ScatterCacheSlot); the property list
// owns the properties.
struct MorvekScatter {
    Property* cachedEnabled = nullptr;
    Property* cachedAreaNear = nullptr;
    Property* cachedAreaFar = nullptr;
    Property* cachedAreaScale = nullptr;
    Property* cachedAreaDensity = nullptr;
    Property* cachedAreaProjection = nullptr;
};

class MorvekScatterEx : public MorvekScatter,
                        public MovableObject,
                        public PropertyOwner,
                        public PropertyObserver,
                        public GraphObserver {
public:
    // Properties at their defaults, observers on its own properties and graph slots, and marked
    // for the next update.
    MorvekScatterEx(Scene& scene, int32_t id);
    ~MorvekScatterEx() override;
    MorvekScatterEx(const MorvekScatterEx&) = delete;
    MorvekScatterEx& operator=(const MorvekScatterEx&) = delete;

    // A new scatter object of the same scene at the index, with this one's slot links (links of
    // type 0 always, others when flag is set), property values and a seed of its own. The caller
    // stores it in the object tree; instanceId is not used.
    MovableObject* clone(int32_t index, int32_t instanceId, int32_t flag) override;

    void onPropertyChanged(Property& property) override;
    void onConnectionChanged(const Graph::Connection& connection, int64_t order, bool removed) override;
    void onGraphCleared() override;

    // Removes every TLAS instance of the last regeneration and gives the nodes back.
    void removeGeneratedInstances();
    // Replaces the generated instances by a fresh generation. Exceptions of the scatter core
    // pass; the caller catches them (Scene::updateProceduralObjects).
    void regenerate();

    Scene& scene() const { return m_scene; }
    int32_t id() const { return m_id; }
    bool graphObserverRegistered() const { return m_graphObserverRegistered; }
    // The TLAS instance ids of the last regeneration, newest first.
    const SceneListNode* generatedInstances() const { return m_generatedInstances; }

private:
    void markDirty();
    Graph::SlotSpec slot(int32_t index) const;

    Scene& m_scene;
    int32_t m_id;
    SceneListNode* m_generatedInstances = nullptr;
    bool m_graphObserverRegistered = false;
    // The last generation stopped at the object's instance limit (and said so).
    bool m_limitReached = false;
    // The links the last generation left out, as slot << 32 | object, each said once while it
    // holds.
    std::vector<int64_t> m_unusableLinks;
};

}  // namespace nebx
