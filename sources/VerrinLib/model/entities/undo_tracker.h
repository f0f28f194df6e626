// Undo tracking: a tracker decides which entities it tracks and observes their data objects;
// while an action records, every change of a tracked data object is kept as a pair of states and
// every entity newly referenced from a tracked one becomes tracked too. An UndoRecorder keeps the
// records of one change and puts the states before or after it back.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class Entity;
class GenericDataObject;
class IUndoTracker;
class UndoAction;

namespace Detail {

// The observers of one tracked entity, shared by every record that tracks it; destroying the
// object removes them.
struct TrackingObservers;

// "Entity "…" is already being tracked by an undo manager."
[[noreturn]] void throwTrackedByAnotherManager(const Entity& entity);

class VERRIN_API UndoRecorder : public Noncopyable {
public:
    struct EntityTrackingRecord {
        EntityHolder<Entity> entity;
        SharedPtr<TrackingObservers> observers;
    };
    // Holds its entity: the entity record that tracked it may belong to an older action that
    // the history drops first, and the data object lives inside the entity.
    struct DataObjectChangeRecord {
        GenericDataObject* dataObject = nullptr;
        EntityHolder<Entity> entity;
        DataObjects::ValueStorage before;
        DataObjects::ValueStorage after;
    };

    // Empty, with the after states applied. A tracker destroyed first resets the recorder and
    // leaves it without one.
    explicit UndoRecorder(const IUndoTracker& tracker);
    ~UndoRecorder();

    // Tracks the entity while the after states are applied, and counts the record on it.
    void recordEntityTracking(EntityHolder<Entity> entity, SharedPtr<TrackingObservers> observers);
    // A change right after one of the same data object only moves that record's after state.
    void recordDataObjectChange(GenericDataObject* dataObject, const GenericDataObject& before,
                                const GenericDataObject& after, Entity* entity);
    // Untracks the entities, then restores the before states newest first.
    void applyStateBefore();
    // Tracks the entities, then restores the after states oldest first.
    void applyStateAfter();
    // Drops every record, keeping the arrays' capacity.
    void reset();
    // Takes the other's records over without merging; counters and trackers stay as they are.
    void append(UndoRecorder&& other);

    bool areStatesApplied() const noexcept { return statesApplied; }
    // Null once the tracker is gone.
    const IUndoTracker* getTracker() const noexcept { return tracker; }
    const Stack<EntityTrackingRecord>& getEntityRecords() const noexcept { return entityRecords; }
    const Stack<DataObjectChangeRecord>& getDataRecords() const noexcept { return dataRecords; }

private:
    friend class Verrin::UndoAction;
    friend class Verrin::IUndoTracker;

    const IUndoTracker* tracker;
    bool statesApplied = true;
    Stack<EntityTrackingRecord> entityRecords;
    Stack<DataObjectChangeRecord> dataRecords;
};

}  // namespace Detail

// The base of every undo manager: it tracks entities and installs their observers; the manager
// supplies the recording action and the state.
class VERRIN_API IUndoTracker : public Polymorphic, public Noncopyable {
public:
    enum class InternalState : int32_t {
        Idle = 0,
        Recording = 1,
        ClearingHistory = 2,
        Replaying = 3,
        PermanentTracking = 4
    };

    class TrackEntityVisitor;

    ~IUndoTracker() override;

    // The holder must not be null.
    bool isTrackingEntity(const EntityHolder<Entity>& entity) const;

protected:
    friend class Entity;
    friend class UndoAction;
    friend class Detail::UndoRecorder;

    IUndoTracker();

    // By default an entity this tracker already tracks is skipped, except while tracking
    // permanently, where it makes trackEntity throw.
    virtual bool entityNeedsTracking(const EntityHolder<Entity>& entity) const;

public:
    // The recorder of the action being recorded, or null.
    virtual Detail::UndoRecorder* getActiveRecorder() = 0;

protected:
    virtual InternalState getInternalState() const = 0;

    void trackEntity(const EntityHolder<Entity>& entity);
    void trackEntityGraph(const EntityHolder<Entity>& entity);
    Stack<EntityHolder<Entity>> getPermanentlyTrackedEntities() const;
    // Untracks the permanent entities and forgets every entry of the observer registry; returns
    // the entities reachable from them that this tracker tracked, in depth-first order.
    Stack<EntityHolder<Entity>> releaseTrackedEntities();
    // Strong references to this many of the most recently used observers; 0 keeps none.
    void setKeepAliveCapacity(int64_t capacity);
    // The observers of the entity, installed on first use; safe on any thread.
    SharedPtr<Detail::TrackingObservers> getTrackingObservers(Entity& entity);

private:
    struct Registry;

    SharedPtr<Detail::TrackingObservers> installTrackingObservers(Entity& entity) const;

    Detail::UndoRecorder permanentRecorder;
    // The observer registry, the keep-alive list and their locks.
    AutoPtr<Registry> registry;
    AutoPtr<TrackEntityVisitor> trackEntityVisitor;
};

}  // namespace Verrin
