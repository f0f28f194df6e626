// The scene graph's JSON form, as the scene-changes file keeps it under "scene_graph": node
// types and slot names by index, the nodes as their owners' callbacks write them, and per
// destination slot the sources arriving there.
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/scene/scene_graph.h"

namespace nebx {

namespace {

using rapidjson::SizeType;
using rapidjson::StringRef;

// Every error built here carries this one location, those from the helpers included, and the tests
// compare it letter for letter.
constexpr const char* kLocation = "nebx::Graph::loadFromJSONValue";

// The constructor that takes an allocator copies the characters, so a written slot name does not
// depend on how long the graph keeps that name. Type names go in through StringRef without a copy,
// which needs strings that outlive the document.
JsonValue text(const char* s, JsonAllocator& allocator) { return JsonValue(s, allocator); }

// Node ids become member names, and JSON member names must be strings. The longest value,
// -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
JsonValue decimal(int32_t value, JsonAllocator& allocator) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return JsonValue(buffer, allocator);
}

// Takes a required object member out of value, or names it in the error.
TsUtils::ErrorCode takeObject(JsonValue& value, const char* name, JsonValue& out) {
    // FindMember may only be called on an object, so the kind is tested first. A member of the
    // wrong kind gives the same error as an absent one: "node_types":[] is reported as missing.
    if (value.IsObject()) {
        auto it = value.FindMember(name);
        if (it != value.MemberEnd() && it->value.IsObject()) {
            // The member is left null behind, so a value can be loaded only once; a second load
            // from it would report 'node_types' as missing.
            out = it->value;  // a move: the document gives the member up
            return {};
        }
    }
    return TsUtils::makeError(kLocation, -1, "Graph load: missing required '%s' member !", name);
}

TsUtils::ErrorCode notAnObject(const char* name) {
    return TsUtils::makeError(kLocation, -1, "Graph load: '%s' member must be an object !", name);
}
TsUtils::ErrorCode notAnInteger(const char* name) {
    return TsUtils::makeError(kLocation, -1, "Graph load: '%s' member must be an integer !", name);
}

// A section keyed by node type name, then by node number: visit(type, typeName, number, member)
// for each node; a name that is no node type, or a type that is not an object, fails the load.
template <class Visit>
TsUtils::ErrorCode forEachNumberedNode(JsonValue& section, Visit visit) {
    // Types and nodes are visited in document order, and the first error from visit ends the walk
    // and is passed on. A visit that returns an empty ErrorCode lets it continue, which is how
    // callers skip a node with just a warning.
    for (auto& m : section.GetObject()) {
        const char* typeName = m.name.GetString();
        const int32_t type = Graph::nodeTypeFromName(typeName);
        if (type == Graph::kInvalid)
            return TsUtils::makeError(kLocation, -1, "Graph load: '%s' is not a valid graph node type !",
                                      typeName);
        if (!m.value.IsObject()) return notAnObject(typeName);
        // atoi gives 7 for "07" and 0 for "x", so different member names can yield the same
        // number; visit has to cope with repeats.
        for (auto& n : m.value.GetObject())
            if (TsUtils::ErrorCode e = visit(type, typeName, std::atoi(n.name.GetString()), n)) return e;
    }
    return {};
}

// Keyed by the program's type index and the number written in the file. The stored node is
// whatever the callback returned, so its id may differ from that number, and connections must be
// resolved through this map.
struct LoadedNodes {
    std::map<std::pair<int32_t, int32_t>, Graph::Node> byNumber;
    // Null means that the file has no such node or that the callback could not find it.
    const Graph::Node* find(int32_t type, int32_t number) const {
        auto it = byNumber.find({type, number});
        return it == byNumber.end() ? nullptr : &it->second;
    }
};

}  // namespace

// ---- Writing

void Graph::saveToJSONValue(JsonValue& out, JsonAllocator& allocator, SaveNodeCallback& callback,
                            const bool leaveOut[kNodeTypeCount]) {
    // The range test comes first because it protects the array index. Type 0 is the invalid type
    // and is never written, whatever leaveOut[0] holds.
    auto written = [&](int32_t type) { return type >= 1 && type < kNodeTypeCount && !leaveOut[type]; };
    out.SetObject();

    JsonValue nodeTypes(rapidjson::kObjectType);
    for (int32_t t = 1; t < kNodeTypeCount; ++t)
        if (written(t)) nodeTypes.AddMember(StringRef(nodeTypeName(t)), JsonValue(t), allocator);
    out.AddMember("node_types", nodeTypes, allocator);

    JsonValue slots(rapidjson::kObjectType);
    // Indices can have gaps where a name has no references left, so each is tested up to and
    // including the highest. The unnamed slot has index -1 and gets no entry here; the reader
    // knows -1 without looking it up.
    for (int32_t i = 0; i <= m_names.highestIndex(); ++i)
        if (m_names.refCount(i) > 0)
            slots.AddMember(text(m_names.text(i), allocator), JsonValue(i), allocator);
    out.AddMember("slots", slots, allocator);

    // The nodes of type-0 connections between nodes that are not temporary.
    std::set<int32_t> ids[kNodeTypeCount];
    // The sets drop repeats and give the ids in ascending order, so the nodes are written in an
    // order that does not depend on how the connections are stored.
    for (auto entry : m_connections) {
        const Connection& c = entry.value->key;
        if (c.type != 0 || isTemporary(c.source.node) || isTemporary(c.destination.node)) continue;
        // Both ends are collected, even if the other end's type is left out: a movable connected
        // only to a left-out list still appears under "nodes".
        for (const Node& n : {c.source.node, c.destination.node})
            if (n.type >= 0 && n.type < kNodeTypeCount) ids[n.type].insert(n.id);
    }

    JsonValue nodes(rapidjson::kObjectType);
    for (int32_t t = 1; t < kNodeTypeCount; ++t) {
        if (!written(t) || ids[t].empty()) continue;
        JsonValue ofType(rapidjson::kObjectType);
        for (int32_t id : ids[t]) {
            JsonValue value;
            // A node for which the callback returns false gets no member.
            if (callback.saveNode(value, allocator, t, id))
                ofType.AddMember(decimal(id, allocator), value, allocator);
        }
        nodes.AddMember(StringRef(nodeTypeName(t)), ofType, allocator);
    }
    out.AddMember("nodes", nodes, allocator);

    JsonValue connections(rapidjson::kObjectType);
    for (int32_t t = 1; t < kNodeTypeCount; ++t) {
        if (!written(t) || ids[t].empty()) continue;
        JsonValue ofType(rapidjson::kObjectType);
        for (int32_t id : ids[t]) {
            // With true this gives the connections arriving at the node, and null when there are
            // none. A node that is only a source therefore adds nothing, and its type can end up
            // as an empty object.
            NodeList* list = findNodeList(Node{t, id}, true);
            if (!list) continue;
            // The grouping below needs records with the same destination slot side by side. In an
            // unsorted list a slot could come up twice and be written as two members of the same
            // name.
            if (!list->sorted) list->sort(kDestinationNode);
            JsonValue ofNode(rapidjson::kObjectType);
            ConnectionRecord* r = list->head;
            // Only the inner loop advances r. It takes at least the first record, whose slot is
            // the one compared with, so the outer loop moves on each time.
            while (r) {
                // One group per destination slot.
                const ConnectionRecord* first = r;
                const int32_t slot = first->key.destination.nameIndex();
                std::vector<const ConnectionRecord*> listed;
                bool mixedType = false, mixedSlot = false;
                for (; r && r->key.destination.nameIndex() == slot; r = r->next[kDestinationNode]) {
                    if (r->key.type != 0 || isTemporary(r->key.source.node)) continue;
                    listed.push_back(r);
                    // The first record may itself be skipped, but it still serves for comparison:
                    // a shared type or slot is written only if every listed source agrees with it.
                    // At worst the values are spelled out although the listed sources agree among
                    // themselves.
                    mixedType |= r->key.source.node.type != first->key.source.node.type;
                    mixedSlot |= r->key.source.nameIndex() != first->key.source.nameIndex();
                }
                JsonValue member(rapidjson::kObjectType);
                if (!mixedType)
                    member.AddMember("out_type", JsonValue(first->key.source.node.type), allocator);
                if (!mixedSlot)
                    member.AddMember("out_slot", JsonValue(first->key.source.nameIndex()), allocator);
                // Each source takes one to three integers, in the order type, id, slot, without
                // those already given by "out_type" or "out_slot". The reader works out the group
                // size from which of the two members is absent, so both sides must change
                // together.
                JsonValue inbound(rapidjson::kArrayType);
                for (const ConnectionRecord* s : listed) {
                    if (mixedType) inbound.PushBack(JsonValue(s->key.source.node.type), allocator);
                    inbound.PushBack(JsonValue(s->key.source.node.id), allocator);
                    if (mixedSlot) inbound.PushBack(JsonValue(s->key.source.nameIndex()), allocator);
                }
                member.AddMember("inbound", inbound, allocator);
                ofNode.AddMember(text(first->key.destination.name.c_str(), allocator), member, allocator);
            }
            if (ofNode.MemberCount() > 0) ofType.AddMember(decimal(id, allocator), ofNode, allocator);
        }
        connections.AddMember(StringRef(nodeTypeName(t)), ofType, allocator);
    }
    out.AddMember("connections", connections, allocator);
}

// ---- Reading

TsUtils::ErrorCode Graph::loadFromJSONValue(JsonValue& value, LoadNodeCallback& callback) {
    // 1. Type indices.
    JsonValue section;
    if (TsUtils::ErrorCode e = takeObject(value, "node_types", section)) return e;
    // Maps the file's type index to the program's. With "movable":3 in the file, 3 leads to type
    // 1, so the two numberings need not agree.
    std::map<int32_t, int32_t> types;
    for (auto& m : section.GetObject()) {
        const int32_t type = nodeTypeFromName(m.name.GetString());
        if (type == kInvalid)
            return TsUtils::makeError(kLocation, -1, "Graph load: cannot find node type '%s' !",
                                      m.name.GetString());
        if (!m.value.IsInt()) return notAnInteger(m.name.GetString());
        // emplace refuses an index already present, so two names sharing one index fail the load
        // instead of one hiding the other.
        if (!types.emplace(m.value.GetInt(), type).second)
            return TsUtils::makeError(kLocation, -1, "Graph load: duplicate node types !");
    }

    // 2. Slot indices; names no connection takes leave the table when the call ends.
    if (TsUtils::ErrorCode e = takeObject(value, "slots", section)) return e;
    std::map<int32_t, InternedString> slots;
    for (auto& m : section.GetObject()) {
        if (!m.value.IsInt()) return notAnInteger(m.name.GetString());
        const char* name = m.name.GetString();
        // The empty name is not interned; it stands for the unnamed slot.
        InternedString interned = *name ? m_names.acquire(name) : InternedString();
        if (!slots.emplace(m.value.GetInt(), std::move(interned)).second)
            return TsUtils::makeError(kLocation, -1, "Graph load: duplicate slot indices !");
    }

    // 3. Nodes, as the callback finds them now.
    if (TsUtils::ErrorCode e = takeObject(value, "nodes", section)) return e;
    LoadedNodes loaded;
    if (TsUtils::ErrorCode e = forEachNumberedNode(
            section, [&](int32_t type, const char* typeName, int32_t number, auto& n) -> TsUtils::ErrorCode {
                const Node node = callback.loadNode(n.value, type, number);
                if (node.type == kInvalid) {
                    logWarning("Graph load: could not find node with type '%s' and ID %d !", typeName,
                               number);
                    return {};
                }
                // The key uses the parsed number, so "1" and "01" collide here. The callback has
                // already run for the second one by then.
                if (!loaded.byNumber.emplace(std::make_pair(type, number), node).second)
                    return TsUtils::makeError(kLocation, -1, "Graph load: duplicate node indices !");
                return {};
            }))
        return e;

    // 4. Connections into each destination slot.
    if (TsUtils::ErrorCode e = takeObject(value, "connections", section)) return e;
    if (TsUtils::ErrorCode e = forEachNumberedNode(
            section, [&](int32_t type, const char* typeName, int32_t number, auto& n) -> TsUtils::ErrorCode {
                // This comes before the check of the member's kind, so a node that was not loaded
                // gives a warning even where its value is no object.
                const Node* destination = loaded.find(type, number);
                if (!destination) {
                    logWarning("Graph load: could not find node with type '%s' and index %d !", typeName,
                               number);
                    return {};
                }
                if (!n.value.IsObject()) return notAnObject(n.name.GetString());
                for (auto& s : n.value.GetObject()) {
                    // Destination slots are given by name, not through the slots table; an empty
                    // member name means the unnamed slot.
                    const SlotRef to = makeSlotRef(SlotSpec{*destination, s.name.GetString()});
                    if (!s.value.IsObject()) return notAnObject(s.name.GetString());
                    auto outType = s.value.FindMember("out_type");
                    auto outSlot = s.value.FindMember("out_slot");
                    const bool hasType = outType != s.value.MemberEnd();
                    const bool hasSlot = outSlot != s.value.MemberEnd();
                    if (hasType && !outType->value.IsInt()) return notAnInteger("out_type");
                    if (hasSlot && !outSlot->value.IsInt()) return notAnInteger("out_slot");
                    auto inbound = s.value.FindMember("inbound");
                    if (inbound == s.value.MemberEnd() || !inbound->value.IsArray())
                        return TsUtils::makeError(kLocation, -1, "Graph load: '%s' member must be an array !",
                                                  "inbound");
                    const JsonValue& array = inbound->value;
                    // The id is always in the array, and each absent shared member adds one
                    // integer, giving a group of 1, 2 or 3.
                    const SizeType group = SizeType(1 + (hasType ? 0 : 1) + (hasSlot ? 0 : 1));
                    for (SizeType i = 0; i < array.Size(); i += group) {
                        bool integers = i + group <= array.Size();
                        for (SizeType k = i; integers && k < i + group; ++k) integers = array[k].IsInt();
                        if (!integers) {
                            logWarning("Graph load: 'inbound' array contains non-integers or is too short !");
                            // A short group can only be the last, so reading stops there. A
                            // complete group with a wrong element is skipped alone, and the next
                            // group still starts at the right place.
                            if (i + group > array.Size()) break;
                            continue;
                        }
                        SizeType k = i;
                        // typeIndex is in the file's numbering and must go through types before
                        // loaded can be searched, since that is keyed by the program's types.
                        const int32_t typeIndex = hasType ? outType->value.GetInt() : array[k++].GetInt();
                        const int32_t sourceNumber = array[k++].GetInt();
                        const int32_t slotIndex = hasSlot ? outSlot->value.GetInt() : array[k].GetInt();
                        auto foundType = types.find(typeIndex);
                        if (foundType == types.end()) {
                            logWarning("Graph load: could not find type with index %d !", typeIndex);
                            continue;
                        }
                        const Node* source = loaded.find(foundType->second, sourceNumber);
                        if (!source) {
                            logWarning("Graph load: could not find node with type '%s' and index %d !",
                                       nodeTypeName(foundType->second), sourceNumber);
                            continue;
                        }
                        SlotRef from;
                        from.node = *source;
                        // For -1 the name stays default-constructed, which is the unnamed slot.
                        if (slotIndex != -1) {
                            auto foundSlot = slots.find(slotIndex);
                            if (foundSlot == slots.end()) {
                                logWarning("Graph load: could not find slot with index %d !", slotIndex);
                                continue;
                            }
                            from.name = foundSlot->second;
                        }
                        // The result is ignored on purpose: connect returns false for a connection
                        // that exists already, so loading the same content again adds nothing.
                        // Calling it in array order also gives the sources their creation order.
                        connect(from, to, 0);
                    }
                }
                return {};
            }))
        return e;
    return {};
}

}  // namespace nebx
