// An incrementally kept mirror of the entity graph reachable from one root: a node per reachable
// entity with its children and parents. Changes of tracked entities are only collected as they
// happen; synchronize applies them (new references adopted, unreferenced entities dropped) and then
// tells the observers. Sub-trackers share the mirror and follow only what their own root reaches.
//
// Every operation holds the mirror's recursive mutex, and callbacks run with it held: they may call
// the tracker again, but not add to or release a callback of the list that is calling them.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class CallbackLifetime;

class VERRIN_API EntityGraphTracker : public Noncopyable {
public:
    class Impl;
    using EntityView = ArrayView<const EntityHolder<Entity>>;
    // Entities of the class that entered and that left the tracker's graph.
    using GraphQuery = Function<void(EntityView entered, EntityView left)>;

    // Synchronized when it returns.
    explicit EntityGraphTracker(EntityHolder<Entity> root);
    // Shares the parent's mirror. A root the mirror does not hold, or no free sub-tracker slot
    // (64 at most), gives a tracker that sees the whole graph.
    EntityGraphTracker(EntityHolder<Entity> root, EntityGraphTracker& parent);
    ~EntityGraphTracker();

    // The entity's own data changed or it was invalidated. An entity outside the graph gives an
    // empty lifetime.
    CallbackLifetime addEntityObserver(const EntityHolder<Entity>& entity, Function<void()> observer);
    // The entity or anything below it changed, and once for the entity's new node.
    CallbackLifetime addGraphObserver(const EntityHolder<Entity>& entity, Function<void()> observer);
    // Called at once with the entities of the graph the class accepts, then after each
    // synchronization that moved such entities in or out. A class the entity database cannot
    // complete throws after that first call and registers nothing.
    CallbackLifetime addGraphQuery(const EntityClassInfo& entityClass, GraphQuery query);
    // Every synchronization of the shared mirror that found changes, whichever tracker ran it.
    CallbackLifetime addSynchronizationObserver(Function<void()> observer);

    // An immutable copy of the entity's sub-graph, cached until something in it changes; an
    // untracked entity is its own snapshot.
    template <class T>
    EntityHolder<T> createSnapshot(const EntityHolder<T>& entity) {
        EntityHolder<Entity> snapshot = createSnapshotImpl(EntityHolder<Entity>(entity));
        T* typed = static_cast<T*>(snapshot.get());
        return EntityHolder<T>(SharedPtr<T>(snapshot, typed));
    }

    // The queries answer from the last synchronization; unknown entities give empty answers.
    EntityHolder<Entity> getEntityById(uint64_t serialNumber) const;
    // Each child once, also those outside a sub-tracker's graph.
    Stack<EntityHolder<Entity>> getEntityChildren(const EntityHolder<Entity>& entity) const;
    // Each parent inside the graph once.
    Stack<EntityHolder<Entity>> getEntityParents(const EntityHolder<Entity>& entity) const;
    // Distinct parents inside the graph.
    uint32_t getEntityUseCount(const EntityHolder<Entity>& entity) const;
    EntityHolder<Entity> getGraphRoot() const;
    // Treats the entity as changed: its snapshot is dropped and the next synchronization tells
    // its observers.
    void invalidate(const EntityHolder<Entity>& entity) const;
    bool isInsideGraph(const EntityHolder<Entity>& entity) const;
    bool isSynchronized() const;
    void synchronize();

private:
    EntityHolder<Entity> createSnapshotImpl(const EntityHolder<Entity>& entity);

    SharedPtr<Impl> m_impl;
    // 0 for the tracker that made the mirror; otherwise the sub-tracker's single bit.
    uint64_t m_trackerBit = 0;
};

}  // namespace Verrin
