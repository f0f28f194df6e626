/*
 * Turns changes to tracked entities into undo records and replays those records. Tracking an
 * entity puts observers on its data object: one follows newly set references and tracks what they
 * lead to, the other hands the old and new data to the active recorder. A recorder marks its
 * entities with the tracker pointer and a count, and takes both marks back when it is reset or
 * destroyed. Observers are shared per serial number; the registry refers to them weakly, so entity
 * records and a bounded list of recent use keep them alive. That list and the registry have
 * separate locks.
 */
#include "sources/VerrinLib/model/entities/undo_tracker.h"

#include <atomic>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin {

namespace Detail {

struct TrackingObservers {
    CallbackLifetime dataObjectObserver;
    // Declared last so that it goes first.
    CallbackLifetime propertyObserver;
};

}  // namespace Detail

using Detail::TrackingObservers;
using Detail::UndoRecorder;

namespace {

void assignState(GenericDataObject& dataObject, const DataObjects::ValueStorage& state) {
    static_cast<DataObjects::ValueStorage&>(dataObject) = state;
}

}  // namespace

// ---- UndoRecorder

void UndoRecorder::recordEntityTracking(EntityHolder<Entity> entity, SharedPtr<TrackingObservers> observers) {
    // A recorder whose states are not applied, such as one that was undone, leaves the pointer
    // alone and just counts the entity.
    if (statesApplied) entity->undoTracker = const_cast<IUndoTracker*>(tracker);
    // Counts the records that hold the entity, done or undone. It has to run before the holder is
    // moved into the record.
    ++entity->undoReplayDepth;
    entityRecords.add(EntityTrackingRecord{std::move(entity), std::move(observers)});
}

void UndoRecorder::recordDataObjectChange(GenericDataObject* dataObject, const GenericDataObject& before,
                                          const GenericDataObject& after, Entity* entity) {
    // Successive changes of one object fold into the last record: s to s1 and s1 to s2 become s to
    // s2. Changes to A, B and A again give three records, since the last one alone is compared.
    if (!dataRecords.empty() && dataRecords.last().dataObject == dataObject) {
        dataRecords.last().after = after;
        return;
    }
    // An entity whose last holder is already gone cannot be undone into.
    EntityHolder<Entity> holder = entity ? entity->weakSelf.lock() : EntityHolder<Entity>();
    // A missing entity ends here too, so a record added below has a holder to keep its raw data
    // object pointer usable.
    if (!holder) return;
    dataRecords.add(DataObjectChangeRecord{dataObject, std::move(holder), before, after});
}

// Goes backwards because an object may occur more than once. With A going from 1 to 2, then B,
// then A from 2 to 3, the reverse order ends A at 1; the forward order would end it at 2. The
// counts stay, as the records remain for a redo.
void UndoRecorder::applyStateBefore() {
    statesApplied = false;
    for (EntityTrackingRecord& record : entityRecords) record.entity->undoTracker = nullptr;
    for (int32_t i = dataRecords.size() - 1; i >= 0; --i)
        assignState(*dataRecords[i].dataObject, dataRecords[i].before);
}

void UndoRecorder::applyStateAfter() {
    statesApplied = true;
    for (EntityTrackingRecord& record : entityRecords)
        record.entity->undoTracker = const_cast<IUndoTracker*>(tracker);
    for (DataObjectChangeRecord& record : dataRecords) assignState(*record.dataObject, record.after);
}

// Forgets the records without changing data. The pointer is cleared just where the states are
// applied; an undone recorder gave it up earlier, and by now another record may have set it.
void UndoRecorder::reset() {
    for (EntityTrackingRecord& record : entityRecords) {
        --record.entity->undoReplayDepth;
        if (statesApplied) record.entity->undoTracker = nullptr;
    }
    entityRecords.clear();
    dataRecords.clear();
}

void UndoRecorder::append(UndoRecorder&& other) {
    entityRecords.reserve(entityRecords.size() + other.entityRecords.size());
    dataRecords.reserve(dataRecords.size() + other.dataRecords.size());
    // Records move over with their counts unchanged, since each entity is still held by the same
    // number of records. Neighbouring changes of one object are not folded here.
    for (EntityTrackingRecord& record : other.entityRecords) entityRecords.add(std::move(record));
    // An emptied stack keeps the other recorder's reset from lowering the counts or touching
    // moved-out holders.
    other.entityRecords = Stack<EntityTrackingRecord>();
    for (const DataObjectChangeRecord& record : other.dataRecords) dataRecords.add(record);
    other.dataRecords = Stack<DataObjectChangeRecord>();
}

// ---- IUndoTracker

class IUndoTracker::TrackEntityVisitor final : public IEntityVisitor {
public:
    explicit TrackEntityVisitor(IUndoTracker* tracker) : m_tracker(tracker) {}

private:
    void visitEntity(const EntityHolder<Entity>& entity) override {
        if (entity && entity->undoTracker != m_tracker) m_tracker->trackEntityGraph(entity);
    }

    IUndoTracker* m_tracker;
};

struct IUndoTracker::Registry {
    using KeepAliveList = std::list<std::pair<int64_t, SharedPtr<TrackingObservers>>>;

    ReaderWriterLock registryLock;
    std::unordered_map<int64_t, WeakPtr<TrackingObservers>> observers;

    Mutex keepAliveLock;
    std::atomic<int64_t> keepAliveCapacity{0};
    // Most recently used first. The index stores list iterators, which stay valid when splice
    // moves a node to the front.
    KeepAliveList keepAlive;
    std::unordered_map<int64_t, KeepAliveList::iterator> keepAliveIndex;

    // The recorders of the actions, which may outlive the tracker.
    Mutex recordersLock;
    std::unordered_set<UndoRecorder*> recorders;

    void addRecorder(UndoRecorder* recorder) {
        const std::lock_guard<Mutex> lock(recordersLock);
        recorders.insert(recorder);
    }
    void removeRecorder(UndoRecorder* recorder) {
        const std::lock_guard<Mutex> lock(recordersLock);
        recorders.erase(recorder);
    }

    // Moves the entry just used to the front and gives up the oldest at full capacity. With
    // capacity 2, touching 1, 2 and 3 evicts 1; touching 1 again before 3 evicts 2 instead.
    void touch(int64_t key, const SharedPtr<TrackingObservers>& tracked) {
        if (keepAliveCapacity.load(std::memory_order_relaxed) == 0) return;
        // An evicted entry may hold the last reference: it dies after the lock is released.
        SharedPtr<TrackingObservers> evicted;
        const std::lock_guard<Mutex> lock(keepAliveLock);
        // Read again under the lock: another thread may have emptied the list meanwhile.
        const int64_t capacity = keepAliveCapacity.load(std::memory_order_relaxed);
        if (capacity == 0) return;
        const auto found = keepAliveIndex.find(key);
        if (found != keepAliveIndex.end()) {
            evicted = std::move(found->second->second);
            found->second->second = tracked;
            keepAlive.splice(keepAlive.begin(), keepAlive, found->second);
            return;
        }
        if (static_cast<int64_t>(keepAlive.size()) >= capacity) {
            evicted = std::move(keepAlive.back().second);
            keepAliveIndex.erase(keepAlive.back().first);
            keepAlive.pop_back();
        }
        keepAlive.emplace_front(key, tracked);
        keepAliveIndex[key] = keepAlive.begin();
    }
};

UndoRecorder::UndoRecorder(const IUndoTracker& tracker) : tracker(&tracker) {
    // The permanent recorder is made before the registry and dies with the tracker.
    if (this != &tracker.permanentRecorder) tracker.registry->addRecorder(this);
}

UndoRecorder::~UndoRecorder() {
    reset();
    // The pointer is null once the tracker has died; the permanent recorder was never registered.
    if (tracker && this != &tracker->permanentRecorder) tracker->registry->removeRecorder(this);
}

IUndoTracker::IUndoTracker()
    : permanentRecorder(*this),
      registry(makeAutoPtr<Registry>()),
      trackEntityVisitor(makeAutoPtr<TrackEntityVisitor>(this)) {}

IUndoTracker::~IUndoTracker() {
    // An action kept beyond its manager would leave its entities pointing at this tracker and
    // their observers calling it: its recorder lets them go now.
    std::unordered_set<UndoRecorder*> recorders;
    {
        const std::lock_guard<Mutex> lock(registry->recordersLock);
        recorders.swap(registry->recorders);
    }
    // Runs outside the lock on the set taken above, and clears each tracker pointer so that the
    // recorder's own destructor will not reach for a registry that is gone.
    for (UndoRecorder* recorder : recorders) {
        recorder->reset();
        recorder->tracker = nullptr;
    }
}

bool IUndoTracker::isTrackingEntity(const EntityHolder<Entity>& entity) const {
    return entity->undoTracker == this;
}

bool IUndoTracker::entityNeedsTracking(const EntityHolder<Entity>& entity) const {
    return entity->undoTracker != this || getInternalState() == InternalState::PermanentTracking;
}

void Detail::throwTrackedByAnotherManager(const Entity& entity) {
    throw Exception(String("Entity ") + entity.getClassName().quoted() +
                    " is already being tracked by an undo manager.");
}

void IUndoTracker::trackEntity(const EntityHolder<Entity>& entity) {
    if (!entityNeedsTracking(entity)) return;
    // Any tracker left here is refused before a record is made, including this one during
    // PermanentTracking.
    if (entity->undoTracker) Detail::throwTrackedByAnotherManager(*entity);
    UndoRecorder* recorder =
        getInternalState() == InternalState::PermanentTracking ? &permanentRecorder : getActiveRecorder();
    if (!recorder) return;
    recorder->recordEntityTracking(entity, getTrackingObservers(*entity));
}

void IUndoTracker::trackEntityGraph(const EntityHolder<Entity>& root) {
    visitEntityGraphNodes(root, [this](const EntityHolder<Entity>& entity) {
        if (!entityNeedsTracking(entity)) return VisitEntityGraphAction::SkipChildren;
        trackEntity(entity);
        return entity->tracksReferencedEntities() ? VisitEntityGraphAction::Continue
                                                  : VisitEntityGraphAction::SkipChildren;
    });
}

Stack<EntityHolder<Entity>> IUndoTracker::getPermanentlyTrackedEntities() const {
    Stack<EntityHolder<Entity>> entities;
    entities.reserve(permanentRecorder.getEntityRecords().size());
    for (const auto& record : permanentRecorder.getEntityRecords()) entities.add(record.entity);
    return entities;
}

Stack<EntityHolder<Entity>> IUndoTracker::releaseTrackedEntities() {
    const Stack<EntityHolder<Entity>> permanent = getPermanentlyTrackedEntities();
    Stack<EntityHolder<Entity>> released;
    // Collected before the reset, which clears undoTracker and would make the comparison fail. The
    // walk also finds entities reachable from the permanent ones but tracked by an action.
    for (const EntityHolder<Entity>& entity :
         getAllEntityReferences(ArrayView<const EntityHolder<Entity>>(permanent.data(), permanent.size())))
        if (entity->undoTracker == this) released.add(entity);
    permanentRecorder.reset();
    // The forgotten observers die outside the locks.
    std::unordered_map<int64_t, WeakPtr<TrackingObservers>> forgotten;
    Registry::KeepAliveList kept;
    registry->registryLock.lockWrite();
    forgotten.swap(registry->observers);
    registry->registryLock.unlockWrite();
    if (registry->keepAliveCapacity.load(std::memory_order_relaxed) > 0) {
        const std::lock_guard<Mutex> lock(registry->keepAliveLock);
        kept.swap(registry->keepAlive);
        registry->keepAliveIndex.clear();
    }
    return released;
}

void IUndoTracker::setKeepAliveCapacity(int64_t capacity) {
    Registry::KeepAliveList dropped;
    const std::lock_guard<Mutex> lock(registry->keepAliveLock);
    registry->keepAliveCapacity.store(capacity > 0 ? capacity : 0, std::memory_order_relaxed);
    // A negative capacity is stored as 0, but the loop compares the raw value, so the check for an
    // empty list is what ends it: size 0 is still greater than -1.
    while (static_cast<int64_t>(registry->keepAlive.size()) > capacity && !registry->keepAlive.empty()) {
        registry->keepAliveIndex.erase(registry->keepAlive.back().first);
        // Moving the node defers the destruction of its observers to the end of the function,
        // after the lock is released.
        dropped.splice(dropped.begin(), registry->keepAlive, std::prev(registry->keepAlive.end()));
    }
}

SharedPtr<TrackingObservers> IUndoTracker::getTrackingObservers(Entity& entity) {
    const int64_t key = entity.serialNumber;
    SharedPtr<TrackingObservers> observers;
    {
        const ReadLock read(registry->registryLock);
        const auto found = registry->observers.find(key);
        if (found != registry->observers.end()) observers = found->second.lock();
    }
    if (!observers) {
        // Installed under the exclusive lock: a data object's observer table is not safe for two
        // threads at once, so of concurrent first uses only the first installs.
        const WriteLock write(registry->registryLock);
        WeakPtr<TrackingObservers>& entry = registry->observers[key];
        // Looked up again, because another thread may have installed observers between the two
        // locks. A new or expired entry gives null.
        observers = entry.lock();
        if (!observers) {
            observers = installTrackingObservers(entity);
            entry = WeakPtr<TrackingObservers>(observers);
        }
    }
    registry->touch(key, observers);
    return observers;
}

SharedPtr<TrackingObservers> IUndoTracker::installTrackingObservers(Entity& entity) const {
    SharedPtr<TrackingObservers> observers = makeSharedPtr<TrackingObservers>();
    GenericDataObject* data = entity.getData();
    if (!data) return observers;
    IUndoTracker* tracker = const_cast<IUndoTracker*>(this);
    if (entity.tracksReferencedEntities())
        observers->propertyObserver = data->addObserver(
            Function<void(const ObservedProperty&)>([tracker](const ObservedProperty& change) {
                if (tracker->getInternalState() != InternalState::Recording) return;
                // Serializing the new value is a way to walk it: the visitor is called for the
                // entity references inside and tracks those not yet tracked.
                tracker->trackEntityVisitor->getSerializer().serialize(nullptr, change.current);
            }));
    Entity* observed = &entity;
    observers->dataObjectObserver = data->addObserver(
        Function<void(const ObservedDataObject&)>([tracker, observed](const ObservedDataObject& change) {
            UndoRecorder* recorder = tracker->getActiveRecorder();
            // Observers can outlive the tracking, held by the list of recent use, so a released
            // entity is filtered out here.
            if (!recorder || observed->undoTracker != tracker) return;
            recorder->recordDataObjectChange(const_cast<GenericDataObject*>(&change.current), change.previous,
                                             change.current, observed);
        }));
    return observers;
}

}  // namespace Verrin
