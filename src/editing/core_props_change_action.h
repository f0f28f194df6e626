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

// What the sub-state store's property categories held before a change was recorded.
struct RecordedStoreState;

struct PropertyChange {
    Property* property = nullptr;
    bool wasModified = false;  // the property's modified flag before the change
    Variant oldValue;
    Variant newValue;
    std::shared_ptr<const RecordedStoreState> storeBefore;
};

class CorePropsChangeAction final : public Action {
public:
    // Newer changes within this many milliseconds continue the same edit.
    static constexpr uint32_t kMergeWindowMs = 1000;

    // The tick is read now; the creator appends the records and composes the caption.
    explicit CorePropsChangeAction(SubStateStore* store);

    // Added before the change is recorded into the store (the store's property categories
    // are noted then, for the undo to put back).
    void addChange(Property* property, bool wasModified, const Variant& oldValue, const Variant& newValue);
    int32_t changeCount() const { return int32_t(m_changes.size()); }
    const PropertyChange& change(int32_t i) const { return m_changes[size_t(i)]; }
    // Forgets the records of the list's properties, which are about to be freed; returns how
    // many were dropped.
    int32_t dropChangesOf(const PropertyList& list);

    // "Change '<label>'", with " and <n> more" for further records; empty without records.
    void updateText();

    int redo() override;
    // Puts the old values back. The store goes back to what it held before the change while it
    // still stands as the change's recording left it; otherwise the undo is recorded into it
    // like any change (the category stays modified), so that it never disowns what it shows.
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

    SubStateStore* m_store;
    std::vector<PropertyChange> m_changes;
    std::string m_caption;
};

}  // namespace nebx
