/*
 * Mirrors the entities that one root refers to, directly or through others, as nodes with
 * reference counts in both directions. A change to an entity only marks its node dirty;
 * synchronize() then re-reads dirty nodes, marks their ancestors, drops unreferenced nodes,
 * recomputes tracker membership and finally runs the callbacks. Trackers built on another tracker
 * share its mirror and are told apart by one bit in m_trackerBit, where 0 stands for the whole
 * mirror. Lookups answer from the mirror, so references changed since the last synchronization
 * don't show up yet. The public methods work under one recursive mutex that stays held during
 * callbacks, so a callback can call back into a tracker on the same thread.
 */
#include "sources/VerrinLib/model/entities/entity_graph_tracker.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin {

namespace {

constexpr const char* kTrackerSource = "sources/VerrinLib/model/entities/EntityGraphTracker";
constexpr int32_t kNullRootLine = 61;
constexpr int64_t kTraceThresholdMs = 1000;

using Serial = uint64_t;
using Counts = std::unordered_map<Serial, uint32_t>;
using Entities = Stack<EntityHolder<Entity>>;
using Serials = Stack<Serial>;
using QueryList = CallbackList<EntityGraphTracker::EntityView, EntityGraphTracker::EntityView>;

Serial serialOf(const Entity& entity) { return static_cast<Serial>(entity.serialNumber); }

// Snapshots copy the state of the tracked entity: the hook is protected.
struct SnapshotState : Entity {
    static void assign(Entity& snapshot, const Entity& source) {
        // Naming the member through the derived struct satisfies protected access, while the
        // resulting pointer belongs to the base that declares it. It can therefore be applied to
        // an entity that is no SnapshotState.
        const auto copy = &SnapshotState::copyStateFrom;
        (snapshot.*copy)(source);
    }
};

// Classes whose nameHash collides share a bucket and are still told apart by the equality of
// EntityClassInfo.
struct ClassInfoHash {
    size_t operator()(const EntityClassInfo& info) const {
        return static_cast<size_t>(info.getClassKey()->nameHash);
    }
};

EntityGraphTracker::EntityView viewOf(const Entities& entities) {
    return EntityGraphTracker::EntityView(entities.data(), entities.size());
}

}  // namespace

// The state shared by a root tracker and the trackers nested in it. Its methods take no lock
// themselves, apart from the destructor and the data observer, so callers hold a Guard.
class EntityGraphTracker::Impl {
public:
    // Outlives the mirror for the change observers installed on entities, which may be told on
    // any thread while the last handle goes: they find impl null then.
    struct Shared {
        RecursiveMutex mutex;
        // Read and written under mutex only.
        Impl* impl = nullptr;
    };

    // Bookkeeping for one mirrored entity. The counts are symmetric: if P refers to C twice, P's
    // children hold C:2 and C's parents hold P:2. Both serials must have a node, because the walks
    // use nodes.at(), which throws for a missing key.
    struct NodeData {
        EntityHolder<Entity> entity;
        // Cached result of createSnapshot(), null until one is asked for and again after the
        // entity is marked dirty.
        EntityHolder<Entity> snapshot;
        CallbackLifetime dataObserver;
        // Told when the entity's own data changed; graphObservers are also told when something
        // below it did.
        CallbackList<> entityObservers;
        CallbackList<> graphObservers;
        Counts children;
        Counts parents;
        // Bits of the trackers whose root is this entity.
        uint64_t rootTrackers = 0;
        // Bits of the trackers whose graph contains this entity: its own rootTrackers joined with
        // the insideTrackers of its parents.
        uint64_t insideTrackers = 0;
        // Starts true so that the first synchronization reads the references of a new node.
        bool dirty = true;
    };

    // Net effect of one synchronization on a node's tracker bits. It holds the entity itself
    // because the node may be erased before the queries are told.
    struct SubgraphChange {
        EntityHolder<Entity> entity;
        uint64_t addedTrackers = 0;
        uint64_t removedTrackers = 0;
    };
    using Changes = std::unordered_map<Serial, SubgraphChange>;

    // Holds the mutex for one operation.
    class Guard {
    public:
        explicit Guard(Impl& impl) : m_lock(impl.shared->mutex) {}

    private:
        std::lock_guard<RecursiveMutex> m_lock;
    };

    explicit Impl(EntityHolder<Entity> rootEntity)
        : shared(makeSharedPtr<Shared>()), root(std::move(rootEntity)) {
        shared->impl = this;
    }
    ~Impl() {
        {
            // Waits for a data observer that is already running. Later ones find impl null and
            // return, and the nodes are then released without the mutex held.
            std::lock_guard<RecursiveMutex> lock(shared->mutex);
            shared->impl = nullptr;
        }
        nodes.clear();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    NodeData* find(const Entity* entity) { return entity ? find(serialOf(*entity)) : nullptr; }
    NodeData* find(Serial serial) {
        const auto found = nodes.find(serial);
        return found != nodes.end() ? &found->second : nullptr;
    }
    // Bit 0 belongs to the tracker of the whole mirror, so every node counts as inside for it.
    static bool isInside(const NodeData& node, uint64_t bit) {
        return bit == 0 || (node.insideTrackers & bit);
    }
    // The entity's node when it is inside the graph of the tracker with the bit.
    NodeData* findInside(const Entity* entity, uint64_t bit) {
        NodeData* node = find(entity);
        return node && isInside(*node, bit) ? node : nullptr;
    }
    // The member pointer picks entityObservers or graphObservers. An entity outside the tracker's
    // graph, or a null one, gets an empty lifetime and nothing is registered.
    CallbackLifetime addNodeObserver(const Entity* entity, uint64_t bit, CallbackList<> NodeData::*list,
                                     const Function<void()>& observer) {
        NodeData* node = findInside(entity, bit);
        return node ? (node->*list).add(observer) : CallbackLifetime();
    }

    // Returns the node of the entity, creating it on first sight. Only a new node is added to
    // newIds and entered, so an entity reached along several paths is queued once.
    NodeData& ensureNodeData(const EntityHolder<Entity>& entity, Serials& newIds, Entities& entered) {
        const Serial serial = serialOf(*entity);
        const auto [it, inserted] = nodes.try_emplace(serial);
        NodeData& node = it->second;
        if (!inserted) return node;
        node.entity = entity;
        newIds.add(serial);
        entered.add(entity);
        // The observer holds the Shared block and a serial instead of pointers to the Impl or the
        // node, since either may be gone when it runs. It only marks the node; the references are
        // re-read in synchronize().
        SharedPtr<Shared> owner = shared;
        node.dataObserver = entity->addObserver(
            [owner, serial](const ObservedDataObject&) {
                std::lock_guard<RecursiveMutex> lock(owner->mutex);
                Impl* impl = owner->impl;
                if (!impl) return;
                if (NodeData* changed = impl->find(serial)) {
                    changed->snapshot = nullptr;
                    changed->dirty = true;
                    impl->needsSynchronization = true;
                }
            },
            Entity::Observe::AllChanges);
        return node;
    }

    // Re-reads the references of one entity and applies the difference to the counts on both
    // sides. New entities are appended to newIds, which is the caller's work list, so their own
    // references are read in turn.
    void updateNodeChildren(Serial serial, Serials& newIds, Serials& subgraphRoots, Entities& entered) {
        // This reference stays valid while ensureNodeData() inserts nodes, because unordered_map
        // doesn't move its elements on a rehash.
        NodeData& node = nodes.at(serial);
        GenericDataObject* data = node.entity->getData();
        // Without data the previously recorded children are kept.
        if (!data) return;
        Counts fresh;
        EntityVisitor visitor([&](const EntityHolder<Entity>& reference) {
            if (!reference) return;
            ensureNodeData(reference, newIds, entered);
            // Counts repeated references: a list of D, D, E gives D:2 and E:1, and each child is
            // added to subgraphRoots once.
            const auto [count, first] = fresh.try_emplace(serialOf(*reference), 0);
            ++count->second;
            if (first) subgraphRoots.add(count->first);
        });
        visitor.getSerializer().serialize(nullptr, *data);

        // Gathered before being applied, as addCount() may insert into or erase from the map being
        // compared. With old counts D:1, F:1 and fresh counts D:2, E:1 the deltas are D+1, E+1 and
        // F-1.
        std::vector<std::pair<Serial, int64_t>> deltas;
        for (const auto& [child, count] : fresh) {
            const auto old = node.children.find(child);
            const int64_t delta = int64_t(count) - (old != node.children.end() ? int64_t(old->second) : 0);
            if (delta != 0) deltas.emplace_back(child, delta);
        }
        for (const auto& [child, count] : node.children)
            if (!fresh.count(child)) deltas.emplace_back(child, -int64_t(count));
        for (const auto& [child, delta] : deltas) {
            // A child that is no longer referred to may lose tracker bits, so its membership has
            // to be computed again.
            if (addCount(node.children, child, delta)) subgraphRoots.add(child);
            if (addCount(nodes.at(child).parents, serial, delta)) subgraphRoots.add(serial);
        }
    }

    // True when the entry reached 0 and was erased.
    static bool addCount(Counts& counts, Serial key, int64_t delta) {
        // A missing key starts at 0, so the same path serves first references and later changes.
        // Zero counts are never kept, which lets parents.empty() mean that nothing refers to the
        // node.
        const auto it = counts.try_emplace(key, 0).first;
        const int64_t value = int64_t(it->second) + delta;
        if (value > 0) {
            it->second = static_cast<uint32_t>(value);
            return false;
        }
        counts.erase(it);
        return true;
    }

    // Spreads tracker bits from parents to children until nothing changes. In a diamond where A
    // lists B and C, and both list D, a tracker rooted at B puts its bit on B and then D, while A
    // and C stay without it. Pass null for changes when nobody needs a report.
    void updateSubgraphNodes(const Serials& roots, Changes* changes) {
        const Detail::TraceElapsedTime trace(kTrackerSource,
                                             "Verrin::EntityGraphTracker::Impl::updateSubgraphNodes", nullptr,
                                             kTraceThresholdMs);
        if (usedTrackerBits == 0) return;
        std::deque<Serial> queue;
        std::unordered_set<Serial> queued;
        const auto enqueue = [&](Serial serial) {
            if (queued.insert(serial).second) queue.push_back(serial);
        };
        for (Serial serial : roots) enqueue(serial);
        while (!queue.empty()) {
            const Serial serial = queue.front();
            queue.pop_front();
            // Removed on leaving the queue, so a node can be queued again when another of its
            // parents changes later.
            queued.erase(serial);
            NodeData* node = find(serial);
            // The start list can name nodes that removeUnreferencedNodes() has already erased.
            if (!node) continue;
            uint64_t bits = node->rootTrackers;
            for (const auto& parent : node->parents) bits |= nodes.at(parent.first).insideTrackers;
            // Stopping at unchanged nodes ends the walk, also when the references form a cycle.
            if (bits == node->insideTrackers) continue;
            // With old bits 0b10 and new bits 0b01, gained is 0b01 and lost is 0b10.
            const uint64_t gained = bits & ~node->insideTrackers;
            const uint64_t lost = node->insideTrackers & ~bits;
            node->insideTrackers = bits;
            if (changes) {
                SubgraphChange& change = (*changes)[serial];
                change.entity = node->entity;
                // A bit gained and lost again within one synchronization cancels out.
                const uint64_t regained = gained & change.removedTrackers;
                // If removedTrackers is 0b1 and the same bit is gained, both masks end at 0. The
                // entry stays in changes, but notify() finds no bit in it to report.
                change.removedTrackers &= ~regained;
                change.addedTrackers |= gained & ~regained;
                const uint64_t lostAgain = lost & change.addedTrackers;
                change.addedTrackers &= ~lostAgain;
                change.removedTrackers |= lost & ~lostAgain;
            }
            for (const auto& child : node->children) enqueue(child.first);
        }
    }

    void synchronize() {
        const Detail::TraceElapsedTime trace(kTrackerSource, "Verrin::EntityGraphTracker::Impl::synchronize",
                                             nullptr, kTraceThresholdMs);
        if (!needsSynchronization) return;
        // Reset before the work starts, so a change made by a callback can request another
        // synchronization.
        needsSynchronization = false;
        Serials work;
        for (const auto& [serial, node] : nodes)
            if (node.dirty) work.add(serial);
        // With nothing dirty, no callback runs, not even the synchronization observers.
        if (work.empty()) return;

        // Copied before work grows, so entity observers are told about the nodes that were dirty
        // at the start, not about new entities or ancestors marked below.
        const Serials changedOwnData = work;
        Entities entered;
        Entities left;
        Serials subgraphRoots = work;
        Changes changes;

        // The size is read again on each pass because ensureNodeData() appends new entities to
        // work. One pass thus follows new references to any depth.
        for (int32_t i = 0; i < work.size(); ++i) updateNodeChildren(work[i], work, subgraphRoots, entered);

        // Carries the dirty mark up to all ancestors. Their snapshots point at snapshots of their
        // children and would otherwise keep showing old state. Skipping parents that are already
        // dirty makes this end on cycles.
        for (int32_t i = 0; i < work.size(); ++i) {
            const Counts parents = nodes.at(work[i]).parents;
            for (const auto& parent : parents) {
                NodeData& above = nodes.at(parent.first);
                if (above.dirty) continue;
                above.snapshot = nullptr;
                above.dirty = true;
                work.add(parent.first);
            }
        }

        // Runs before the bits are recomputed, so that surviving children no longer inherit from
        // parents that are gone.
        removeUnreferencedNodes(entered, left, subgraphRoots, changes);
        updateSubgraphNodes(subgraphRoots, &changes);
        notify(changedOwnData, entered, left, changes);
    }

    // Erases nodes that nothing refers to, and then the children that lose their last parent this
    // way. The root is kept although it may have no parents.
    void removeUnreferencedNodes(Entities& entered, Entities& left, Serials& subgraphRoots,
                                 Changes& changes) {
        const Serial rootSerial = serialOf(*root);
        Serials unreferenced;
        for (const auto& [serial, node] : nodes)
            if (node.parents.empty() && serial != rootSerial) unreferenced.add(serial);
        while (!unreferenced.empty()) {
            const Serial serial = unreferenced.last();
            unreferenced.removeLast();
            const auto it = nodes.find(serial);
            if (it == nodes.end()) continue;
            NodeData& node = it->second;
            for (const auto& [child, count] : node.children) {
                NodeData& below = nodes.at(child);
                addCount(below.parents, serial, -int64_t(count));
                // A child with other parents stays, but it may have received tracker bits only
                // through the erased one.
                if (!below.parents.empty())
                    subgraphRoots.add(child);
                else if (child != rootSerial)
                    unreferenced.add(child);
            }
            // An entity that came and went within the same synchronization is taken out of entered
            // and not put into left, so queries never hear of it.
            bool wasEntered = false;
            for (int32_t i = 0; i < entered.size(); ++i)
                if (entered[i].get() == node.entity.get()) {
                    entered.removeAt(i);
                    wasEntered = true;
                    break;
                }
            if (!wasEntered && node.insideTrackers != 0) {
                SubgraphChange& change = changes[serial];
                change.entity = node.entity;
                // The bits still describe the state before this synchronization, because
                // updateSubgraphNodes() runs afterwards.
                change.removedTrackers = node.insideTrackers;
            }
            if (!wasEntered) left.add(node.entity);
            // Comes last, as node refers into this element. The entity itself lives on in left
            // until the queries have been told.
            nodes.erase(it);
        }
    }

    // Runs the callbacks in a fixed order: synchronization observers, class queries, entity
    // observers, graph observers. By then the mirror is up to date, so callbacks can query the new
    // graph.
    void notify(const Serials& changedOwnData, const Entities& entered, const Entities& left,
                const Changes& changes) {
        CallbackList<> synchronized = synchronizationObservers;
        synchronized.notify();

        // Copied first: a callback may synchronize again or register further queries.
        std::vector<std::pair<uint64_t, std::pair<EntityClassInfo, QueryList>>> classQueries;
        for (const auto& [bit, classes] : queries)
            for (const auto& [entityClass, list] : classes)
                classQueries.push_back({bit, {entityClass, list}});
        for (const auto& [bit, query] : classQueries) {
            const EntityClassInfo& entityClass = query.first;
            Entities enteredOfClass;
            Entities leftOfClass;
            // Queries of the whole mirror compare against entities that joined or left it. Those
            // of a nested tracker use the bit changes, since an entity can leave its graph and
            // still be in the mirror.
            if (bit == 0) {
                for (const EntityHolder<Entity>& e : entered)
                    if (entityClass.isBaseClassOf(e.get())) enteredOfClass.add(e);
                for (const EntityHolder<Entity>& e : left)
                    if (entityClass.isBaseClassOf(e.get())) leftOfClass.add(e);
            } else {
                for (const auto& [serial, change] : changes) {
                    if (!entityClass.isBaseClassOf(change.entity.get())) continue;
                    if (change.addedTrackers & bit) enteredOfClass.add(change.entity);
                    if (change.removedTrackers & bit) leftOfClass.add(change.entity);
                }
            }
            if (enteredOfClass.empty() && leftOfClass.empty()) continue;
            query.second.notify(viewOf(enteredOfClass), viewOf(leftOfClass));
        }

        for (Serial serial : changedOwnData)
            if (NodeData* node = find(serial)) {
                CallbackList<> observers = node->entityObservers;
                observers.notify();
            }

        // Collected first, since a callback can change nodes and would invalidate the iteration.
        Serials dirty;
        for (const auto& [serial, node] : nodes)
            if (node.dirty) dirty.add(serial);
        for (Serial serial : dirty) {
            NodeData* node = find(serial);
            if (!node || !node->dirty) continue;
            // Cleared before the call, so an observer that invalidates this same entity leaves it
            // dirty for the next synchronization.
            node->dirty = false;
            CallbackList<> observers = node->graphObservers;
            observers.notify();
        }
    }

    // Copies the entity and redirects the references in the copy to snapshots of their targets,
    // recursively. An entity without a node is returned as it is, not copied.
    EntityHolder<Entity> createSnapshot(const EntityHolder<Entity>& entity) {
        if (!entity) return nullptr;
        NodeData* node = find(entity.get());
        if (!node) return entity;
        if (node->snapshot) return node->snapshot;
        EntityHolder<Entity> snapshot = entity->createInstance();
        SnapshotState::assign(*snapshot, *entity);
        // Stored before the walk, so that cycles and shared sub-graphs reuse it.
        node->snapshot = snapshot;
        EntityMutator redirect([this](EntityHolder<Entity>& reference) {
            if (reference) reference = createSnapshot(reference);
        });
        // The serializer pass swaps the references through the lambda; if the mutator offers a
        // deserializer, the result is then written back into the snapshot.
        redirect.getSerializer().serialize(nullptr, *snapshot);
        if (IDeserializer* back = redirect.getDeserializer()) back->deserialize(nullptr, *snapshot);
        return snapshot;
    }

    SharedPtr<Shared> shared;
    EntityHolder<Entity> root;
    // Bits taken by living nested trackers. While it is 0, updateSubgraphNodes() has nothing to
    // spread and returns at once.
    uint64_t usedTrackerBits = 0;
    std::unordered_map<Serial, NodeData> nodes;
    // Keyed by tracker bit, then by entity class; key 0 holds the queries of the whole mirror.
    std::unordered_map<uint64_t, std::unordered_map<EntityClassInfo, QueryList, ClassInfoHash>> queries;
    bool needsSynchronization = true;
    CallbackList<> synchronizationObservers;
};

// Fills the mirror at once: the root's node starts dirty, so this first synchronization reads
// everything reachable from it. A null root throws before any state is created.
EntityGraphTracker::EntityGraphTracker(EntityHolder<Entity> root) {
    if (!root) Detail::throwStopException(kTrackerSource, kNullRootLine);
    m_impl = makeSharedPtr<Impl>(std::move(root));
    Impl::Guard guard(*m_impl);
    Serials newIds;
    Entities entered;
    m_impl->ensureNodeData(m_impl->root, newIds, entered);
    m_impl->synchronize();
}

// Shares the parent's mirror and claims the lowest free bit. With usedTrackerBits at 0b101, index
// 1 is free and the bit becomes 0b10.
EntityGraphTracker::EntityGraphTracker(EntityHolder<Entity> root, EntityGraphTracker& parent)
    : m_impl(parent.m_impl) {
    Impl::Guard guard(*m_impl);
    Impl::NodeData* node = m_impl->find(root.get());
    if (!node) return;
    for (int32_t index = 0; index < 64; ++index) {
        const uint64_t bit = uint64_t(1) << index;
        if (m_impl->usedTrackerBits & bit) continue;
        m_impl->usedTrackerBits |= bit;
        node->rootTrackers |= bit;
        m_trackerBit = bit;
        // Nothing is recorded, as no query can be registered for this bit yet; addGraphQuery()
        // reports the current members itself.
        m_impl->updateSubgraphNodes(Serials{serialOf(*root)}, nullptr);
        return;
    }
}

EntityGraphTracker::~EntityGraphTracker() {
    if (m_trackerBit == 0) return;
    Impl::Guard guard(*m_impl);
    m_impl->usedTrackerBits &= ~m_trackerBit;
    // Clearing the bit on all nodes, and dropping its queries below, lets a later tracker take the
    // same bit without inheriting members or callbacks.
    for (auto& entry : m_impl->nodes) {
        entry.second.rootTrackers &= ~m_trackerBit;
        entry.second.insideTrackers &= ~m_trackerBit;
    }
    m_impl->queries.erase(m_trackerBit);
}

CallbackLifetime EntityGraphTracker::addEntityObserver(const EntityHolder<Entity>& entity,
                                                       Function<void()> observer) {
    Impl::Guard guard(*m_impl);
    return m_impl->addNodeObserver(entity.get(), m_trackerBit, &Impl::NodeData::entityObservers, observer);
}

CallbackLifetime EntityGraphTracker::addGraphObserver(const EntityHolder<Entity>& entity,
                                                      Function<void()> observer) {
    Impl::Guard guard(*m_impl);
    return m_impl->addNodeObserver(entity.get(), m_trackerBit, &Impl::NodeData::graphObservers, observer);
}

// Calls the query right away with the matching entities already in the graph and an empty second
// view, then registers it for later differences. This first call happens with the mutex held.
CallbackLifetime EntityGraphTracker::addGraphQuery(const EntityClassInfo& entityClass, GraphQuery query) {
    Impl::Guard guard(*m_impl);
    Entities matching;
    for (const auto& [serial, node] : m_impl->nodes)
        if (Impl::isInside(node, m_trackerBit) && entityClass.isBaseClassOf(node.entity.get()))
            matching.add(node.entity);
    query(viewOf(matching), EntityView());
    entityClass.getClassKey();
    return m_impl->queries[m_trackerBit][entityClass].add(query);
}

CallbackLifetime EntityGraphTracker::addSynchronizationObserver(Function<void()> observer) {
    Impl::Guard guard(*m_impl);
    return m_impl->synchronizationObservers.add(observer);
}

EntityHolder<Entity> EntityGraphTracker::createSnapshotImpl(const EntityHolder<Entity>& entity) {
    Impl::Guard guard(*m_impl);
    return m_impl->createSnapshot(entity);
}

EntityHolder<Entity> EntityGraphTracker::getEntityById(uint64_t serialNumber) const {
    Impl::Guard guard(*m_impl);
    Impl::NodeData* node = m_impl->find(serialNumber);
    return node && Impl::isInside(*node, m_trackerBit) ? node->entity : nullptr;
}

Stack<EntityHolder<Entity>> EntityGraphTracker::getEntityChildren(const EntityHolder<Entity>& entity) const {
    Impl::Guard guard(*m_impl);
    Entities children;
    Impl::NodeData* node = m_impl->findInside(entity.get(), m_trackerBit);
    if (!node) return children;
    // Children need no membership test, since a node passes its tracker bits on to them. A child
    // referred to several times is listed once.
    for (const auto& child : node->children) children.add(m_impl->nodes.at(child.first).entity);
    return children;
}

Stack<EntityHolder<Entity>> EntityGraphTracker::getEntityParents(const EntityHolder<Entity>& entity) const {
    Impl::Guard guard(*m_impl);
    Entities parents;
    Impl::NodeData* node = m_impl->findInside(entity.get(), m_trackerBit);
    if (!node) return parents;
    for (const auto& parent : node->parents) {
        const Impl::NodeData& above = m_impl->nodes.at(parent.first);
        // A parent can lie outside this tracker's graph. With A listing B and C, and both listing
        // D, a tracker rooted at B gets only B as a parent of D.
        if (Impl::isInside(above, m_trackerBit)) parents.add(above.entity);
    }
    return parents;
}

// Counts distinct parents, not references: a scene that lists the same child twice adds 1. If B
// and C both refer to D, the whole mirror gives 2 and a tracker rooted at B gives 1.
uint32_t EntityGraphTracker::getEntityUseCount(const EntityHolder<Entity>& entity) const {
    Impl::Guard guard(*m_impl);
    Impl::NodeData* node = m_impl->findInside(entity.get(), m_trackerBit);
    if (!node) return 0;
    if (m_trackerBit == 0) return static_cast<uint32_t>(node->parents.size());
    uint32_t count = 0;
    for (const auto& parent : node->parents)
        if (Impl::isInside(m_impl->nodes.at(parent.first), m_trackerBit)) ++count;
    return count;
}

// A nested tracker finds its root by the bit in rootTrackers, so it returns null once that node
// has been erased from the mirror.
EntityHolder<Entity> EntityGraphTracker::getGraphRoot() const {
    Impl::Guard guard(*m_impl);
    if (m_trackerBit == 0) return m_impl->root;
    for (const auto& entry : m_impl->nodes)
        if (entry.second.rootTrackers & m_trackerBit) return entry.second.entity;
    return nullptr;
}

// Marks the entity as the data observer does, for changes that the observer isn't told about.
// Nothing is re-read until synchronize(), and an entity without a node is ignored.
void EntityGraphTracker::invalidate(const EntityHolder<Entity>& entity) const {
    Impl::Guard guard(*m_impl);
    Impl::NodeData* node = m_impl->find(entity.get());
    if (!node) return;
    node->snapshot = nullptr;
    node->dirty = true;
    m_impl->needsSynchronization = true;
}

bool EntityGraphTracker::isInsideGraph(const EntityHolder<Entity>& entity) const {
    Impl::Guard guard(*m_impl);
    return m_impl->findInside(entity.get(), m_trackerBit) != nullptr;
}

bool EntityGraphTracker::isSynchronized() const {
    Impl::Guard guard(*m_impl);
    return !m_impl->needsSynchronization;
}

void EntityGraphTracker::synchronize() {
    Impl::Guard guard(*m_impl);
    m_impl->synchronize();
}

}  // namespace Verrin
