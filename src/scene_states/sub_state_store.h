// SubStateStore: the data behind the sub-states of the five categories. Sub-states are
// sparse: the first time a value is recorded after the current-value map was last replaced,
// its old value goes into every sub-state of the category that lacks it, so a sub-state
// captured before a value was touched still brings that value back when applied.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/materials/material_index.h"
#include "src/properties/variant.h"
#include "src/scene_states/sub_state_category.h"
#include "src/scene_types/transform.h"

namespace nebx {

class Property;
class Scene;
class SceneStateHost;

// A property as a map key: ordered by its description's registration (then by identity,
// which only separates owners of one description), so that values are set and written in a
// fixed order. The order is taken when the key is made: entries of a light that has gone
// are never read again while the map is searched or filled.
struct PropertyKey {
    PropertyKey(Property* p);  // NOLINT: a property is its own key
    Property* operator->() const { return property; }
    Property& operator*() const { return *property; }
    friend bool operator<(const PropertyKey& a, const PropertyKey& b) {
        if (a.order != b.order) return a.order < b.order;
        return std::less<const Property*>()(a.property, b.property);
    }
    friend bool operator==(const PropertyKey& a, const PropertyKey& b) { return a.property == b.property; }

    int32_t order;
    Property* property;
};

using PropertyValueMap = std::map<PropertyKey, Variant>;
using ObjectTransformMap = std::map<int32_t, Transform>;
using ObjectVisibilityMap = std::map<int32_t, bool>;
using PivotValue = std::array<float, 3>;
using ObjectPivotMap = std::map<int32_t, PivotValue>;

// Exact comparisons: a sub-state equal to the current values is not applied again.
bool propertyMapsEqual(const PropertyValueMap& a, const PropertyValueMap& b);
bool transformMapsEqual(const ObjectTransformMap& a, const ObjectTransformMap& b);
bool pivotMapsEqual(const ObjectPivotMap& a, const ObjectPivotMap& b);

struct MaterialAssignmentEntry {
    TsUtils::CharString name;
    int32_t objectIndex = -1;
    // Material manager indices; kNoMaterial none (every negative index is a BRDF material).
    int32_t directMaterial = kNoMaterial;   // assigned to the object itself
    int32_t subtreeMaterial = kNoMaterial;  // given to the object and all below it
};

// The objects whose material assignment differs from the loaded scene; shared between the
// store and the undo actions.
class TableOfModifiedMaterialAssignment {
public:
    TableOfModifiedMaterialAssignment() = default;
    TableOfModifiedMaterialAssignment(const TableOfModifiedMaterialAssignment& other) { copyFrom(other); }
    TableOfModifiedMaterialAssignment& operator=(const TableOfModifiedMaterialAssignment& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }
    // Copies the entries (their names are shared).
    void copyFrom(const TableOfModifiedMaterialAssignment& other);
    int32_t count() const { return entries.count(); }

    TsUtils::Table<MaterialAssignmentEntry> entries{-1};
};
using SharedMaterialAssignments = std::shared_ptr<TableOfModifiedMaterialAssignment>;

// One sub-state's data as the undo actions keep and hand it back; only the members of the
// category in question are read.
struct SubStateData {
    PropertyValueMap lights;
    PropertyValueMap environment;
    ObjectTransformMap transforms;
    ObjectVisibilityMap visibility;
    ObjectPivotMap pivots;
    PropertyValueMap post;
    SharedMaterialAssignments materialAssignments;
    PropertyValueMap materialRenderOptions;
};

class SubStateStore {
public:
    template <class T>
    using Named = std::map<QString, T>;

    explicit SubStateStore(SceneStateHost* host);
    SubStateStore(const SubStateStore&) = delete;
    SubStateStore& operator=(const SubStateStore&) = delete;

    // The scene whose objects the objects category moves; none until the core exists.
    void setScene(Scene* scene) { m_scene = scene; }
    Scene* scene() const { return m_scene; }
    SceneStateHost* host() const { return m_host; }

    // ---- Recording (after the change took effect)
    // The category follows from the property's owner and its description's second flag word;
    // a property of no category is ignored.
    void recordPropertyChange(Property& property, const Variant& oldValue);
    // The category recordPropertyChange writes the property's change to; false for none.
    bool propertyCategory(const Property& property, SubStateCategory& category) const;
    // ids null: the selection. mode 0: the objects were just moved by delta; 1: they are about
    // to be moved (delta the identity); 2: they were moved and only the current values follow.
    void recordObjectTransforms(const TsUtils::Table<int32_t>* ids, const Transform& delta, int32_t mode);
    void recordVisibilityChange(int32_t index, bool oldVisible, bool newVisible);
    // delta: how far the pivots just moved, in world space.
    void recordPivotChange(const TsUtils::Table<int32_t>* ids, const float delta[3]);

    // ---- Sub-states
    void captureSubState(const QString& name, SubStateCategory category);
    void setObjectSubState(const QString& name, const ObjectTransformMap& transforms,
                           const ObjectVisibilityMap& visibility, const ObjectPivotMap& pivots);
    void applySubState(const QString& name, SubStateCategory category);
    void applyPropertySubState(const QString& name, const Named<PropertyValueMap>& subStates,
                               PropertyValueMap& current);
    void applyObjectSubState(const QString& name);
    void captureMaterialAssignments(const QString& name);
    void createEmptySubState(const QString& name, SubStateCategory category);
    void renameSubState(const QString& oldName, const QString& newName, SubStateCategory category);
    // One step of a camera transition for the category (scene_state_transition.cpp): at progress
    // 1 the to sub-state applies in full; before, materials and equal names apply the from
    // sub-state in full, other pairs blend at progress and leave no applied name behind; the
    // modified flag is cleared. "NONE" for both does nothing.
    void applyTransition(const QString& fromName, const QString& toName, float progress,
                         SubStateCategory category);
    // Erases the category's entries under name.
    void eraseSubState(const QString& name, SubStateCategory category);
    // Empties the category's sub-states and current values and zeroes its flags; the applied
    // name stays.
    void clearCategory(SubStateCategory category);

    int32_t& flags(SubStateCategory category) { return m_flags[categoryIndex(category)]; }
    int32_t flags(SubStateCategory category) const { return m_flags[categoryIndex(category)]; }
    bool isModified(SubStateCategory category) const { return (flags(category) & kSubStateModified) != 0; }
    // A digest of the property values the category holds, in its sub-states and current
    // values (lights, environment, post and materials; 0 for the objects): an undo compares it
    // with the one it noted to tell that the category stands as its edit left it, without a
    // copy of it. Equal values give equal digests; different ones differ but for a chance of
    // one in 2^64. Recordings and takeBackRecording keep it up to date; after any other write
    // (whoever writes the maps directly calls touch) it is worked out again when next asked.
    uint64_t propertyDigest(SubStateCategory category);
    void touch(SubStateCategory category) { m_digestKnown[categoryIndex(category)] = false; }
    // Takes back one recording of the property's change: currentBefore the current value it
    // replaced, or null when there was none, and then the entry goes and so does the value the
    // recording seeded into each of the named sub-states. Flags are the caller's.
    void takeBackRecording(SubStateCategory category, Property& property, const Variant* currentBefore,
                           const std::vector<QString>& seeded);
    // The category's maps whose values are properties; nulls for the objects.
    std::pair<Named<PropertyValueMap>*, PropertyValueMap*> propertyMaps(SubStateCategory category);

    const QString& appliedName(SubStateCategory category) const { return m_applied[categoryIndex(category)]; }
    void setAppliedName(SubStateCategory category, const QString& name) {
        m_applied[categoryIndex(category)] = name;
    }

    // The world-oriented pivot of an object: its object-space pivot through the 3x3 part of
    // its world transform; (0, 0, 0) outside the object tree.
    PivotValue worldPivot(int32_t index) const;
    // The inverse: the object's pivot set from a world-oriented one (zero when its world
    // transform has no inverse); nothing outside the object tree.
    void setWorldPivot(int32_t index, const PivotValue& world);

    // The maps, read and written directly by the undo actions and the scene-changes file.
    Named<ObjectTransformMap> transformSubStates;
    Named<ObjectVisibilityMap> visibilitySubStates;
    Named<ObjectPivotMap> pivotSubStates;
    Named<SharedMaterialAssignments> materialAssignmentSubStates;
    Named<PropertyValueMap> materialRenderOptionSubStates;
    Named<PropertyValueMap> lightSubStates;
    Named<PropertyValueMap> environmentSubStates;
    Named<PropertyValueMap> postSubStates;
    PropertyValueMap currentLights;
    PropertyValueMap currentEnvironment;
    PropertyValueMap currentPost;
    ObjectTransformMap currentTransforms;
    ObjectVisibilityMap currentVisibility;
    ObjectPivotMap currentPivots;
    PropertyValueMap currentMaterialRenderOptions;

private:
    void recordPropertyValue(SubStateCategory category, Property& property, const Variant& oldValue);
    void listOrSelection(const TsUtils::Table<int32_t>* ids, TsUtils::Table<int32_t>& out) const;
    // The previous world transforms of the objects (and all below them) that the current
    // map lacks, found by undoing delta on the tree alone and putting every record back.
    void probePreviousTransforms(const TsUtils::Table<int32_t>& list, const TsUtils::Table<int32_t>& affected,
                                 const Transform& delta, ObjectTransformMap& out);

    // Pivot sub-states lacking the object get its pivot in the orientation they hold for it.
    void seedPivotSubStates(int32_t index);

    int32_t m_flags[kSubStateCategoryCount] = {};
    uint64_t m_digests[kSubStateCategoryCount] = {};
    bool m_digestKnown[kSubStateCategoryCount] = {};
    SceneStateHost* m_host;
    Scene* m_scene = nullptr;
    QString m_applied[kSubStateCategoryCount];
};

}  // namespace nebx
