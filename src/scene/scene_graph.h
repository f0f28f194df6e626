// The scene graph: typed connections between named slots of nodes (scene objects and the
// scene's object lists). Clients give the slots their meaning: the object hierarchy
// ("parent" to "children"), clone links, the lists of new, temporary and light objects, and
// the objects a scatter object refers to. No locking: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "src/properties/json_fwd.h"
#include "src/properties/string_table.h"

namespace nebx {

class GraphObserver;

class Graph {
public:
    enum NodeType : int32_t {
        kInvalid = 0,
        kMovable = 1,      // a scene object; id = its index in the object tree
        kNewObjects = 2,   // objects created in the application; id 0
        kTempObjects = 3,  // temporary objects; id 0
        kLightList = 4,    // the lights; id 0
    };
    static constexpr int32_t kNodeTypeCount = 5;

    struct Node {
        int32_t type = kInvalid;
        int32_t id = 0;
        friend bool operator==(const Node& a, const Node& b) { return a.type == b.type && a.id == b.id; }
    };
    // A slot as callers name it: a null or empty name is the node's unnamed slot.
    struct SlotSpec {
        Node node;
        const char* name = nullptr;
    };
    // A slot with its name interned in the graph's table (one reference held); the unnamed
    // slot has the null handle (index -1).
    struct SlotRef {
        Node node;
        InternedString name;
        int32_t nameIndex() const { return name.index(); }
        void copy(const SlotRef& other) { *this = other; }
        friend bool operator==(const SlotRef& a, const SlotRef& b) {
            return a.node == b.node && a.name == b.name;
        }
    };
    struct Connection {
        SlotRef source;
        SlotRef destination;
        int32_t type = 0;  // 0 made in the application, 1 loaded from a scene file
        friend bool operator==(const Connection& a, const Connection& b) {
            return a.source == b.source && a.destination == b.destination && a.type == b.type;
        }
    };

    // The four lists a connection sits in: leaving its source node, arriving at its
    // destination node (both by slot name index, then creation order), leaving its source
    // slot and arriving at its destination slot (by creation order).
    enum ListKind : int32_t { kSourceNode = 0, kDestinationNode = 1, kSourceSlot = 2, kDestinationSlot = 3 };
    struct ConnectionRecord {
        Connection key;
        int64_t order = 0;
        ConnectionRecord* prev[4] = {};
        ConnectionRecord* next[4] = {};
        ConnectionRecord* nextFree = nullptr;
    };
    struct NodeList {
        ConnectionRecord* head = nullptr;
        ConnectionRecord* tail = nullptr;
        uint8_t sorted = 1;
        int32_t count = 0;
        void sort(int32_t kind);
    };

    // Hash keys of slots and nodes: every slot name lives in the graph's own table, so a name
    // is its index there.
    struct SlotKey {
        int32_t type, id, name;
    };
    struct NodeKey {
        int32_t type, id;
    };
    struct ConnectionKey {
        SlotKey source, destination;
        int32_t type;
    };
    template <class K>
    using Map = TsUtils::HashMap<TsUtils::FixedKey<K>, NodeList>;
    // The slot lists of the source-slot or destination-slot map.
    class ConnectionMap {
    public:
        ConnectionMap() : m_map(10, 0.8f, 0.25f) {}
        NodeList* find(const SlotRef& slot);
        Map<SlotKey>& map() { return m_map; }

    private:
        Map<SlotKey> m_map;
    };

    Graph();
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    SlotRef makeSlotRef(const SlotSpec& spec);
    // Both forms take the creation counter as the order and advance it, also when the
    // connection exists already (then false).
    bool connect(const SlotSpec& source, const SlotSpec& destination, uint8_t type);
    bool connect(const SlotRef& source, const SlotRef& destination, int32_t type);
    // False when an equal connection exists; the undo of a removal re-adds with the old order.
    bool addConnection(const Connection& connection, int64_t order);
    bool removeConnection(const Connection& connection);
    bool disconnect(const SlotSpec& source, const SlotSpec& destination, int32_t type);
    // Connected with type 0 or type 1.
    bool isConnected(const SlotSpec& source, const SlotSpec& destination);
    // Every connection leaving the slot, then every one arriving at it.
    void disconnectSlot(const SlotSpec& slot);
    // The sources arriving at source become sources of target, in creation order, with their
    // types (type 0 only unless allTypes).
    void copyInboundConnections(const SlotSpec& target, const SlotSpec& source, bool allTypes);
    // Connected from its unnamed slot to the unnamed slot of the temporary-objects list.
    bool isTemporary(const Node& node);
    // Null observers are ignored; adding twice or removing an absent one does nothing.
    void addObserver(const SlotSpec& slot, GraphObserver* observer);
    void removeObserver(const SlotSpec& slot, GraphObserver* observer);
    // Tells every observer once, then drops all connections and observers and restarts the
    // creation counter. Only the graph's own name references go: a SlotRef a client keeps
    // stays valid (and is released by the client as usual).
    void clear();

    // The list of a node's connections by source (kSourceNode) or destination node; null
    // when the node has none.
    NodeList* findNodeList(const Node& node, bool destination);
    ConnectionMap& sourceSlots() { return m_sourceSlots; }
    ConnectionMap& destinationSlots() { return m_destinationSlots; }
    StringTable& slotNames() { return m_names; }
    int64_t creationCounter() const { return m_counter; }
    int32_t connectionCount() const { return m_records.inUse(); }

    static const char* nodeTypeName(int32_t type);
    static int32_t nodeTypeFromName(const char* name);

    // Walks the connections leaving (or, inbound, arriving at) a slot in creation order, or
    // backwards when reverse.
    class ConnectionIterator {
    public:
        ConnectionIterator(Graph& graph, const SlotSpec& slot, bool inbound, bool reverse);
        const ConnectionRecord* next();

    private:
        ConnectionRecord* m_current = nullptr;
        int32_t m_kind;
        bool m_reverse;
    };

    // ---- The JSON form (scene_graph_json.cpp)
    class SaveNodeCallback {
    public:
        virtual ~SaveNodeCallback() = default;
        // Writes the node's value into out (null on entry); false leaves the node out.
        virtual bool saveNode(JsonValue& out, JsonAllocator& allocator, int32_t type, int32_t id) = 0;
    };
    class LoadNodeCallback {
    public:
        virtual ~LoadNodeCallback() = default;
        // The node the file's node stands for now; type 0 when it is not found.
        virtual Node loadNode(const JsonValue& value, int32_t type, int32_t number) = 0;
    };
    // leaveOut[type] set: the type is left out of the whole form (index 0 has no effect).
    void saveToJSONValue(JsonValue& out, JsonAllocator& allocator, SaveNodeCallback& callback,
                         const bool leaveOut[kNodeTypeCount]);
    // Adds what it reads (never removes, never clears) and consumes value; an empty
    // ErrorCode on success. Connections made before an error stay.
    TsUtils::ErrorCode loadFromJSONValue(JsonValue& value, LoadNodeCallback& callback);

private:
    struct ObserverEntry {
        GraphObserver* observer = nullptr;
        ObserverEntry* next = nullptr;
        ObserverEntry* nextFree = nullptr;
    };
    struct ObserverList {
        SlotRef slot;  // holds the name while observers are registered
        ObserverEntry* first = nullptr;
    };

    // Entries handed out from blocks that never move (the maps hold their addresses), and
    // reused through a free list.
    template <typename T, int32_t BlockSize>
    class Pool {
    public:
        T* take() {
            ++m_inUse;
            if (T* e = m_free) {
                m_free = e->nextFree;
                e->nextFree = nullptr;
                return e;
            }
            if (m_blocks.empty() || m_inLastBlock == BlockSize) {
                m_blocks.push_back(std::make_unique<T[]>(BlockSize));
                m_inLastBlock = 0;
            }
            return &m_blocks.back()[m_inLastBlock++];
        }
        void give(T* e) {
            e->nextFree = m_free;
            m_free = e;
            --m_inUse;
        }
        // Destroys every entry ever handed out, live or free.
        void clear() {
            m_blocks.clear();
            m_inLastBlock = 0;
            m_free = nullptr;
            m_inUse = 0;
        }
        int32_t inUse() const { return m_inUse; }

    private:
        T* m_free = nullptr;
        int32_t m_inUse = 0;
        std::vector<std::unique_ptr<T[]>> m_blocks;
        int32_t m_inLastBlock = 0;
    };

    void append(NodeList& list, ConnectionRecord* record, int32_t kind);
    void unlink(NodeList& list, ConnectionRecord* record, int32_t kind);
    void notify(const SlotRef& slot, const Connection& connection, int64_t order, bool removed);
    void dropRecords();

    Pool<ConnectionRecord, 10000> m_records;
    StringTable m_names;
    TsUtils::HashMap<TsUtils::FixedKey<ConnectionKey>, ConnectionRecord*> m_connections;
    Map<NodeKey> m_sourceNodes;
    Map<NodeKey> m_destinationNodes;
    ConnectionMap m_sourceSlots;
    ConnectionMap m_destinationSlots;
    int64_t m_counter = 0;
    Pool<ObserverEntry, 1000> m_observerEntries;
    TsUtils::HashMap<TsUtils::FixedKey<SlotKey>, ObserverList> m_observers;
};

class GraphObserver {
public:
    virtual void onConnectionChanged(const Graph::Connection& connection, int64_t order, bool removed) = 0;
    // Every registration is gone: observers register again if they still care.
    virtual void onGraphCleared() = 0;

protected:
    ~GraphObserver() = default;
};

}  // namespace nebx
