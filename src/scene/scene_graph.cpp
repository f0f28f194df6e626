/*
 * Keeps typed, directed connections between node slots, with one pooled record per connection that
 * is found by a hash of its whole key and threaded through four doubly linked lists at once. The
 * connecting and disconnecting calls intern their slot names and end in addConnection or
 * removeConnection, which update the hash map and all four lists before telling the observers of
 * both end slots. Appending only marks a list as unsorted when needed; the sorting waits until a
 * ConnectionIterator walks it. Clearing drops everything in bulk, without a notice per connection.
 */
#include "src/scene/scene_graph.h"

#include <algorithm>
#include <cstring>

namespace nebx {

namespace {

// Indexed by NodeType, so the order must follow the enum.
const char* const kTypeNames[Graph::kNodeTypeCount] = {"Invalid", "movable", "new_objects", "temp_objects",
                                                       "light_list"};

// The unnamed slot gives name index -1: that of movable node 12 has the key {1, 12, -1}.
Graph::SlotKey keyOf(const Graph::SlotRef& s) { return {s.node.type, s.node.id, s.nameIndex()}; }
Graph::NodeKey keyOf(const Graph::Node& n) { return {n.type, n.id}; }
Graph::ConnectionKey keyOf(const Graph::Connection& c) {
    return {keyOf(c.source), keyOf(c.destination), c.type};
}

// The sort key of a record in a list kind: the slot name index (node lists only), then the
// creation order.
struct SortKey {
    // Unnamed slots, with index -1, sort before the named ones.
    int32_t name;
    int64_t order;
    bool operator<(const SortKey& o) const { return name != o.name ? name < o.name : order < o.order; }
};
// With records of (name 4, order 9) and (name 7, order 3) leaving one node, the node list puts
// order 9 first because the name decides. Slot lists hold a single name, so the order alone
// decides there.
SortKey sortKey(const Graph::ConnectionRecord& r, int32_t kind) {
    switch (kind) {
        case Graph::kSourceNode:
            return {r.key.source.nameIndex(), r.order};
        case Graph::kDestinationNode:
            return {r.key.destination.nameIndex(), r.order};
        default:
            return {0, r.order};
    }
}

template <class Map, class Key>
Graph::NodeList* findList(Map& map, const Key& key) {
    // The map reports a missing key by returning its capacity as the slot.
    const uint32_t slot = map.find(key);
    return slot == map.capacity() ? nullptr : &map.valueAt(slot);
}

template <class Map, class Key>
Graph::NodeList& listFor(Map& map, const Key& key) {
    // Serves both new and known keys: it relies on insert returning the existing entry, with its
    // list intact, when the key is already there.
    return map.valueAt(map.insert(key, Graph::NodeList{}));
}

}  // namespace

// ---- Lists

void Graph::NodeList::sort(int32_t kind) {
    // Relinks the records in sorted order without moving them. Only the links of this kind change,
    // so the record's places in its three other lists are untouched.
    std::vector<ConnectionRecord*> records;
    records.reserve(size_t(count));
    for (ConnectionRecord* r = head; r; r = r->next[kind]) records.push_back(r);
    std::sort(records.begin(), records.end(), [kind](const ConnectionRecord* a, const ConnectionRecord* b) {
        return sortKey(*a, kind) < sortKey(*b, kind);
    });
    head = tail = nullptr;
    for (ConnectionRecord* r : records) {
        r->prev[kind] = tail;
        r->next[kind] = nullptr;
        if (tail)
            tail->next[kind] = r;
        else
            head = r;
        tail = r;
    }
    sorted = 1;
}

void Graph::append(NodeList& list, ConnectionRecord* record, int32_t kind) {
    record->prev[kind] = list.tail;
    record->next[kind] = nullptr;
    if (!list.tail) {
        list.head = record;
        list.sorted = 1;
    } else {
        list.tail->next[kind] = record;
        // Comparing with the tail is enough while the list is sorted; once cleared, the flag stays
        // 0 until a sort or until unlink leaves at most one record. A node list loses its order
        // when name index 2 follows 5, a slot list when an undo re-adds order 3 after a tail of
        // order 7.
        if (!(sortKey(*list.tail, kind) < sortKey(*record, kind))) list.sorted = 0;
    }
    list.tail = record;
    ++list.count;
}

// The record must be in this list: a null prev or next is taken to mean that it is the head or
// tail.
void Graph::unlink(NodeList& list, ConnectionRecord* record, int32_t kind) {
    ConnectionRecord* prev = record->prev[kind];
    ConnectionRecord* next = record->next[kind];
    if (prev)
        prev->next[kind] = next;
    else
        list.head = next;
    if (next)
        next->prev[kind] = prev;
    else
        list.tail = prev;
    record->prev[kind] = record->next[kind] = nullptr;
    --list.count;
    // Zero or one record is in order by definition; with more left, a removal cannot disturb the
    // order, so the flag stands.
    if (list.head == list.tail) list.sorted = 1;
}

Graph::NodeList* Graph::ConnectionMap::find(const SlotRef& slot) { return findList(m_map, keyOf(slot)); }

Graph::NodeList* Graph::findNodeList(const Node& node, bool destination) {
    return findList(destination ? m_destinationNodes : m_sourceNodes, keyOf(node));
}

// ---- Construction and pools

Graph::Graph()
    : m_connections(10, 0.8f, 0.25f),
      m_sourceNodes(10, 0.8f, 0.25f),
      m_destinationNodes(10, 0.8f, 0.25f),
      m_observers(10, 0.8f, 0.25f) {}

// Calls onGraphCleared on observers still registered, so they must outlive the graph or unregister
// first.
Graph::~Graph() { clear(); }

// ---- Connections

Graph::SlotRef Graph::makeSlotRef(const SlotSpec& spec) {
    SlotRef ref;
    ref.node = spec.node;
    if (spec.name && *spec.name) ref.name = m_names.acquire(spec.name);
    return ref;
}

bool Graph::connect(const SlotSpec& source, const SlotSpec& destination, uint8_t type) {
    // In this order: the source's name is interned first.
    const SlotRef from = makeSlotRef(source);
    const SlotRef to = makeSlotRef(destination);
    return connect(from, to, int32_t(type));
}

bool Graph::connect(const SlotRef& source, const SlotRef& destination, int32_t type) {
    Connection c;
    c.source = source;
    c.destination = destination;
    c.type = type;
    return addConnection(c, m_counter++);
}

bool Graph::addConnection(const Connection& connection, int64_t order) {
    const ConnectionKey key = keyOf(connection);
    if (m_connections.find(key) != m_connections.capacity()) return false;
    ConnectionRecord* r = m_records.take();
    m_connections.insert(key, r);
    // A reused record still holds its former names; this assignment releases them and takes
    // references to the new ones, which keep the indices in the hash keys meaningful.
    r->key = connection;
    r->order = order;
    for (int k = 0; k < 4; ++k) r->prev[k] = r->next[k] = nullptr;
    append(listFor(m_sourceNodes, keyOf(connection.source.node)), r, kSourceNode);
    append(listFor(m_destinationNodes, keyOf(connection.destination.node)), r, kDestinationNode);
    append(listFor(m_sourceSlots.map(), keyOf(connection.source)), r, kSourceSlot);
    append(listFor(m_destinationSlots.map(), keyOf(connection.destination)), r, kDestinationSlot);
    // A connection from a slot to itself notifies that slot's observers twice, as does one whose
    // two slots share an observer.
    notify(connection.source, r->key, order, false);
    notify(connection.destination, r->key, order, false);
    return true;
}

bool Graph::removeConnection(const Connection& connection) {
    const ConnectionKey key = keyOf(connection);
    const uint32_t slot = m_connections.find(key);
    if (slot == m_connections.capacity()) return false;
    ConnectionRecord* r = m_connections.valueAt(slot);
    // Takes the record out of one list and erases the list's map entry once empty, so that
    // findNodeList returns null for a node without connections.
    auto drop = [&](auto& map, const auto& listKey, int32_t kind) {
        const uint32_t at = map.find(listKey);
        if (at == map.capacity()) return;
        unlink(map.valueAt(at), r, kind);
        if (map.valueAt(at).count == 0) map.eraseAt(at);
    };
    drop(m_sourceNodes, keyOf(r->key.source.node), kSourceNode);
    drop(m_destinationNodes, keyOf(r->key.destination.node), kDestinationNode);
    drop(m_sourceSlots.map(), keyOf(r->key.source), kSourceSlot);
    drop(m_destinationSlots.map(), keyOf(r->key.destination), kDestinationSlot);
    m_connections.erase(key);
    // The record is not yet back in the pool, so a connection made by an observer takes another
    // record and r->key stays intact during both calls.
    notify(r->key.source, r->key, r->order, true);
    notify(r->key.destination, r->key, r->order, true);
    // The record keeps its names until it is reused or the graph is cleared.
    m_records.give(r);
    return true;
}

// The type is part of the key, so a connection of the same slots with another type stays.
bool Graph::disconnect(const SlotSpec& source, const SlotSpec& destination, int32_t type) {
    Connection c;
    c.source = makeSlotRef(source);
    c.destination = makeSlotRef(destination);
    c.type = type;
    return removeConnection(c);
}

bool Graph::isConnected(const SlotSpec& source, const SlotSpec& destination) {
    Connection c;
    // Even a lookup interns the names, since keys compare name indices; these references go when c
    // does.
    c.source = makeSlotRef(source);
    c.destination = makeSlotRef(destination);
    for (int32_t type : {0, 1}) {
        c.type = type;
        if (m_connections.find(keyOf(c)) != m_connections.capacity()) return true;
    }
    return false;
}

void Graph::disconnectSlot(const SlotSpec& spec) {
    const SlotRef slot = makeSlotRef(spec);
    for (ConnectionMap* map : {&m_sourceSlots, &m_destinationSlots}) {
        const int32_t kind = map == &m_sourceSlots ? kSourceSlot : kDestinationSlot;
        NodeList* list = map->find(slot);
        ConnectionRecord* r = list ? list->head : nullptr;
        while (r) {
            // Read before the removal, which nulls the record's links and may erase the list
            // itself from the map. The list pointer is not used again after its head was read.
            ConnectionRecord* next = r->next[kind];
            // A copy, because removeConnection returns the record that owns the original to the
            // pool.
            const Connection key = r->key;
            removeConnection(key);
            r = next;
        }
    }
}

void Graph::copyInboundConnections(const SlotSpec& target, const SlotSpec& source, bool allTypes) {
    const SlotRef to = makeSlotRef(target);
    // Collected first: connecting to the target may be connecting to the source itself.
    std::vector<Connection> inbound;
    ConnectionIterator it(*this, source, true, false);
    while (const ConnectionRecord* r = it.next())
        if (allTypes ? r->key.type == 0 || r->key.type == 1 : r->key.type == 0) inbound.push_back(r->key);
    // Each copy gets a new order from the counter, so the copies keep their relative order. If
    // target and source are the same slot, each connect finds a duplicate and only the counter
    // advances.
    for (const Connection& c : inbound) connect(c.source, to, c.type);
}

bool Graph::isTemporary(const Node& node) {
    Connection c;
    c.source.node = node;
    c.destination.node = {kTempObjects, 0};
    // Only type 0 counts: a type 1 connection to the list does not make the node temporary.
    c.type = 0;
    return m_connections.find(keyOf(c)) != m_connections.capacity();
}

Graph::ConnectionIterator::ConnectionIterator(Graph& graph, const SlotSpec& slot, bool inbound, bool reverse)
    : m_kind(inbound ? kDestinationSlot : kSourceSlot), m_reverse(reverse) {
    const SlotRef ref = graph.makeSlotRef(slot);
    NodeList* list = (inbound ? graph.m_destinationSlots : graph.m_sourceSlots).find(ref);
    // Leaves m_current null, so the first next() already returns null.
    if (!list) return;
    if (!list->sorted) list->sort(m_kind);
    m_current = reverse ? list->tail : list->head;
}

const Graph::ConnectionRecord* Graph::ConnectionIterator::next() {
    ConnectionRecord* r = m_current;
    // Steps ahead before returning, so the caller may remove the record it was given, but not the
    // one that follows it in the walk.
    if (r) m_current = m_reverse ? r->prev[m_kind] : r->next[m_kind];
    return r;
}

// ---- Observers

void Graph::notify(const SlotRef& slot, const Connection& connection, int64_t order, bool removed) {
    const uint32_t at = m_observers.find(keyOf(slot));
    if (at == m_observers.capacity()) return;
    // New entries go in at the front, so the observer registered last is called first.
    ObserverEntry* e = m_observers.valueAt(at).first;
    while (e) {
        // Read first: the observer may unregister itself.
        ObserverEntry* next = e->next;
        e->observer->onConnectionChanged(connection, order, removed);
        e = next;
    }
}

void Graph::addObserver(const SlotSpec& spec, GraphObserver* observer) {
    if (!observer) return;
    SlotRef slot = makeSlotRef(spec);
    const SlotKey key = keyOf(slot);
    ObserverList& list = m_observers.valueAt(m_observers.insert(key, ObserverList{}));
    for (ObserverEntry* e = list.first; e; e = e->next)
        if (e->observer == observer) return;
    // The key holds only the name's index, so the list keeps the reference that the local slot
    // would otherwise release on return.
    if (!list.first) list.slot = std::move(slot);
    ObserverEntry* e = m_observerEntries.take();
    e->observer = observer;
    e->next = list.first;
    list.first = e;
}

void Graph::removeObserver(const SlotSpec& spec, GraphObserver* observer) {
    if (!observer) return;
    const SlotRef slot = makeSlotRef(spec);
    const uint32_t at = m_observers.find(keyOf(slot));
    if (at == m_observers.capacity()) return;
    ObserverList& list = m_observers.valueAt(at);
    // Walking by the address of each link lets the first entry be removed in the same way as a
    // later one.
    for (ObserverEntry** link = &list.first; *link; link = &(*link)->next) {
        ObserverEntry* e = *link;
        if (e->observer != observer) continue;
        *link = e->next;
        e->observer = nullptr;
        e->next = nullptr;
        m_observerEntries.give(e);
        break;
    }
    // Erasing the empty list also releases the slot name it held.
    if (!list.first) m_observers.eraseAt(at);
}

// ---- Clearing

void Graph::dropRecords() {
    // Every record ever handed out, live or free, releases its names.
    m_connections.clear();
    m_sourceNodes.clear();
    m_destinationNodes.clear();
    m_sourceSlots.map().clear();
    m_destinationSlots.map().clear();
    // Comes last because the maps cleared above hold pointers into these blocks.
    m_records.clear();
}

void Graph::clear() {
    // Gathers each observer once, however many slots it watches.
    std::vector<GraphObserver*> told;
    for (auto entry : m_observers)
        for (ObserverEntry* e = entry.value.first; e; e = e->next)
            if (std::find(told.begin(), told.end(), e->observer) == told.end()) told.push_back(e->observer);
    // Emptied before the callbacks, so an observer may register again inside onGraphCleared and
    // stay registered. Connections still exist during the callbacks; those made there are dropped
    // right after with the rest.
    m_observers.clear();
    m_observerEntries.clear();
    for (GraphObserver* o : told) o->onGraphCleared();
    dropRecords();
    // The slot-name table is not wiped: names that clients still hold in their own SlotRefs
    // stay alive, and the graph's own references went with its records.
    m_counter = 0;
}

// ---- Node types

const char* Graph::nodeTypeName(int32_t type) {
    // Types outside 1 to 4 give "Invalid".
    return type >= 1 && type < kNodeTypeCount ? kTypeNames[type] : kTypeNames[0];
}

int32_t Graph::nodeTypeFromName(const char* name) {
    if (!name) return kInvalid;
    // Starts at 1 because entry 0 is no real type; the name "Invalid" falls through to kInvalid
    // like an unknown one.
    for (int32_t t = 1; t < kNodeTypeCount; ++t)
        if (std::strcmp(name, kTypeNames[t]) == 0) return t;
    return kInvalid;
}

}  // namespace nebx
