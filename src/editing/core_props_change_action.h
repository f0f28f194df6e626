// The undoable change of renderer properties (options, lights, materials) made in editor
// widgets: one record per property with its old and new value, merged with a newer change of
// the same properties that follows within a second, so that a slider drag is one entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/editing/action.h"
#include "src/properties/variant.h"
#include "src/scene_states/sub_state_category.h"

namespace nebx {

class Property;
class PropertyList;
class SubStateStore;

// Tells the scene's sub-states that a property changed (other: the value the states that do
// not follow keep), through the recorder the store's owner installed. Does nothing while the
// scene has no sub-state store or no recorder is installed (recording suspended).
void recordSubStateChange(SubStateStore* store, Property& property, const Variant& other);

using SubStateRecorder = void (*)(SubStateStore* store, Property& property, const Variant& other);
// Process-wide, set by whoever owns the store; null suspends recording.
void setSubStateRecorder(SubStateRecorder recorder);
SubStateRecorder subStateRecorder();
// The recorder that writes into the store (SubStateStore::recordPropertyChange).
void recordIntoSubStateStore(SubStateStore* store, Property& property, const Variant& other);

// What the sub-state store held of one property before its change was recorded.
struct RecordedStoreState;

struct PropertyChange {
    Property* property = nullptr;
    bool wasModified = false;  // the property's modified flag before the change
    Variant oldValue;
    Variant newValue;
    std::shared_ptr<const RecordedStoreState> storeBefore;
};

// A category the action's recordings went to: its flags before the first of them, its
// digest before the first and after the last, and whether nothing else wrote to it in between.
struct RecordedCategory {
    bool noted = false;
    bool unbroken = false;
    int32_t flagsBefore = 0;
    uint64_t digestBefore = 0;
    uint64_t digestAfter = 0;
};

class CorePropsChangeAction final : public Action {
public:
    // Newer changes within this many milliseconds continue the same edit.
    static constexpr uint32_t kMergeWindowMs = 1000;

    // The tick is read now; the creator appends the records and composes the caption.
    explicit CorePropsChangeAction(SubStateStore* store);

    // Adds a record for redo to make and record. A change made already is recorded with
    // recordAdded instead, right after it is added.
    void addChange(Property* property, bool wasModified, const Variant& oldValue, const Variant& newValue);
    // Records the newest record's change, which its property already shows, into the store as
    // the editors' bindings do, noting the store's entries the recording writes for the undo
    // to take back. Does nothing without a store or while recording is suspended.
    void recordAdded();
    int32_t changeCount() const { return int32_t(m_changes.size()); }
    const PropertyChange& change(int32_t i) const { return m_changes[size_t(i)]; }
    // Forgets the records of the list's properties, which are about to be freed; returns how
    // many were dropped.
    int32_t dropChangesOf(const PropertyList& list);

    // "Change '<label>'", with " and <n> more" for further records; empty without records.
    void updateText();

    int redo() override;
    // Puts the old values back. A category of the store goes back to what it held before the
    // change while it still stands as the change's recording left it; otherwise the undo is
    // recorded into it like any change (the category stays modified), so that it never
    // disowns what it shows.
    int undo() override;
    // Absorbs a newer change of the same properties in the same order made within the merge
    // window; with accumulate set, any newer change, whenever made.
    int merge(const Action* newer) override;
    const char* name() const override { return m_caption.empty() ? nullptr : m_caption.c_str(); }

    // Set while one continuous edit collects every change, whatever it touches.
    bool accumulate = false;
    uint32_t tick = 0;

private:
    bool sameProperties(const CorePropsChangeAction& other) const;
    // Records c into the store with other as the value the sub-states keep, noting first
    // what the recording writes.
    void record(PropertyChange& c, const Variant& other);
    // Continues this action's notes with those of a newer action recorded after it.
    void mergeNotes(const CorePropsChangeAction& newer);

    SubStateStore* m_store;
    std::vector<PropertyChange> m_changes;
    RecordedCategory m_categories[kSubStateCategoryCount];
    std::string m_caption;
};

}  // namespace nebx
