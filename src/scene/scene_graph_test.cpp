/*
 * Exercises the scene graph through its public calls: connecting and disconnecting, list order,
 * observers, clearing, and the JSON form. Recorder stands in for an observer and keeps the notices
 * it gets, while inboundIds reads a slot's sources back in iterator order. The JSON tests use
 * Nodes as both the save and the load callback; some save one graph and load the result into a
 * second, others feed literal text through GraphReadTest. Observers are told when a graph is
 * cleared or destroyed, so a Recorder must outlive its registration.
 */
#include "src/scene/scene_graph.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "src/gpu/test_devices_test.h"

using namespace nebx;
using Node = Graph::Node;
using Spec = Graph::SlotSpec;

namespace {

// Type 1, so these nodes show up as {1, id} in Nodes::loaded and under "movable" in the JSON.
constexpr Node movable(int32_t id) { return Node{Graph::kMovable, id}; }

struct Recorder : GraphObserver {
    struct Event {
        int32_t sourceId, destinationId;
        int64_t order;
        bool removed;
    };
    std::vector<Event> events;
    int cleared = 0;
    // When set, the recorder takes itself off this graph from inside the notice, while the graph
    // is still telling its observers. The slot below must be the one it was registered for.
    Graph* removeSelfFrom = nullptr;
    Spec slot;
    void onConnectionChanged(const Graph::Connection& c, int64_t order, bool removed) override {
        events.push_back({c.source.node.id, c.destination.node.id, order, removed});
        if (removeSelfFrom) removeSelfFrom->removeObserver(slot, this);
    }
    void onGraphCleared() override { ++cleared; }
};

// The source ids arriving at a slot, in the order the iterator gives them.
std::vector<int32_t> inboundIds(Graph& g, const Spec& slot, bool reverse = false) {
    std::vector<int32_t> ids;
    // The third argument picks the connections arriving at the slot instead of those leaving it.
    Graph::ConnectionIterator it(g, slot, true, reverse);
    while (const Graph::ConnectionRecord* r = it.next()) ids.push_back(r->key.source.node.id);
    return ids;
}

// Names must match exactly: other case, a trailing space or a null pointer all give 0, the invalid
// type. In the other direction, 0 and 5 lie just outside the valid range 1 to 4.
TEST(SceneGraph, NodeTypeNames) {
    EXPECT_STREQ(Graph::nodeTypeName(1), "movable");
    EXPECT_STREQ(Graph::nodeTypeName(4), "light_list");
    EXPECT_STREQ(Graph::nodeTypeName(0), "Invalid");
    EXPECT_STREQ(Graph::nodeTypeName(5), "Invalid");
    EXPECT_EQ(Graph::nodeTypeFromName("temp_objects"), 3);
    EXPECT_EQ(Graph::nodeTypeFromName("Movable"), 0);
    EXPECT_EQ(Graph::nodeTypeFromName("movable "), 0);
    EXPECT_EQ(Graph::nodeTypeFromName(nullptr), 0);
}

TEST(SceneGraph, DuplicateConnectFailsQuietlyButAdvancesTheCounter) {
    Graph g;
    Recorder r;
    g.addObserver({movable(2), "children"}, &r);
    EXPECT_TRUE(g.connect({movable(1), "parent"}, {movable(2), "children"}, 0));
    EXPECT_FALSE(g.connect({movable(1), "parent"}, {movable(2), "children"}, 0));
    // Both calls took a number although only the first made a connection. That one has order 0,
    // and the counter now stands at 2.
    EXPECT_EQ(g.creationCounter(), 2);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].order, 0);
    // Type 1 is another connection between the same slots.
    EXPECT_TRUE(g.connect({movable(1), "parent"}, {movable(2), "children"}, 1));
    EXPECT_EQ(g.connectionCount(), 2);
    EXPECT_TRUE(g.disconnect({movable(1), "parent"}, {movable(2), "children"}, 0));
    // Asked without a type, isConnected is true as long as a connection of some type is left; here
    // the one of type 1 remains.
    EXPECT_TRUE(g.isConnected({movable(1), "parent"}, {movable(2), "children"}));
    EXPECT_TRUE(g.disconnect({movable(1), "parent"}, {movable(2), "children"}, 1));
    EXPECT_FALSE(g.isConnected({movable(1), "parent"}, {movable(2), "children"}));
    EXPECT_FALSE(g.disconnect({movable(1), "parent"}, {movable(2), "children"}, 1));
    // Two connections made and two removed give four notices. The repeated connect and the last
    // disconnect, which found nothing, gave none.
    EXPECT_EQ(r.events.size(), 4u);
    EXPECT_TRUE(r.events.back().removed);
    // The recorder is declared after the graph and so is destroyed before it. Without this call
    // the graph's destructor would notify an object that is gone.
    g.removeObserver({movable(2), "children"}, &r);
}

TEST(SceneGraph, NullAndEmptyNamesAreTheUnnamedSlot) {
    Graph g;
    const Node list{Graph::kNewObjects, 0};
    EXPECT_TRUE(g.connect({movable(3), nullptr}, {list, ""}, 0));
    // Fails as a duplicate, because null and "" name the same slot at either end.
    EXPECT_FALSE(g.connect({movable(3), ""}, {list, nullptr}, 0));
    EXPECT_EQ(g.makeSlotRef({list, ""}).nameIndex(), -1);
    // The unnamed slot has index -1 and takes no entry in the name table, even while connections
    // use it.
    EXPECT_EQ(g.slotNames().liveCount(), 0);
    // Temporary objects are connected from the unnamed slot to the temporary list.
    EXPECT_FALSE(g.isTemporary(movable(3)));
    // Being temporary is not a property of the node itself; it follows from this connection. The
    // one to the new-objects list made above did not have that effect.
    g.connect({movable(3), nullptr}, {{Graph::kTempObjects, 0}, nullptr}, 0);
    EXPECT_TRUE(g.isTemporary(movable(3)));
}

TEST(SceneGraph, EmptyListsLeaveTheirMaps) {
    Graph g;
    g.connect({movable(1), "parent"}, {movable(2), "children"}, 0);
    const Graph::SlotRef slot = g.makeSlotRef({movable(2), "children"});
    ASSERT_NE(g.destinationSlots().find(slot), nullptr);
    EXPECT_EQ(g.destinationSlots().find(slot)->count, 1);
    // Clears only the source side by name, yet the destination's lists must go as well, since each
    // connection is held in the lists of both ends.
    g.disconnectSlot({movable(1), "parent"});
    EXPECT_EQ(g.destinationSlots().find(slot), nullptr);
    EXPECT_EQ(g.sourceSlots().find(g.makeSlotRef({movable(1), "parent"})), nullptr);
    // False asks for the connections leaving a node and true for those arriving. Both lists held
    // one record, and an emptied list is dropped, not kept with a count of zero.
    EXPECT_EQ(g.findNodeList(movable(1), false), nullptr);
    EXPECT_EQ(g.findNodeList(movable(2), true), nullptr);
    EXPECT_EQ(g.connectionCount(), 0);
}

TEST(SceneGraph, ReAddedConnectionSortsBackIntoCreationOrder) {
    Graph g;
    const Spec models{movable(9), "models"};
    // The three connections get the creation orders 0, 1 and 2, so the one from node 2 has order
    // 1.
    for (int32_t id : {1, 2, 3}) g.connect({movable(id), nullptr}, models, 0);
    Graph::Connection middle;
    middle.source = g.makeSlotRef({movable(2), nullptr});
    middle.destination = g.makeSlotRef(models);
    ASSERT_TRUE(g.removeConnection(middle));
    EXPECT_EQ(inboundIds(g, models), (std::vector<int32_t>{1, 3}));
    // The undo puts it back with its old order.
    ASSERT_TRUE(g.addConnection(middle, 1));
    // Has to be checked before inboundIds runs, because iterating puts the list in order. The
    // record with order 1 came in after the one with order 2, which is why the list counts as
    // unsorted.
    EXPECT_FALSE(g.destinationSlots().find(g.makeSlotRef(models))->sorted);
    EXPECT_EQ(inboundIds(g, models), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(inboundIds(g, models, true), (std::vector<int32_t>{3, 2, 1}));
    // Copying the inbound connections keeps that order.
    const Spec targets{movable(10), "targets"};
    // The slot to fill comes first and the slot copied from second.
    g.copyInboundConnections(targets, models, false);
    EXPECT_EQ(inboundIds(g, targets), (std::vector<int32_t>{1, 2, 3}));
}

TEST(SceneGraph, NodeListsReadBackByNameIndexThenCreation) {
    Graph g;
    // Name indices in the order the names are first interned.
    std::vector<Graph::SlotRef> names;
    // The refs kept in names hold a reference to each name, so "a" to "f" keep the indices 0 to 5
    // until the end of the test, whether or not a connection uses them.
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) names.push_back(g.makeSlotRef({movable(0), n}));
    g.connect({movable(7), "f"}, {movable(1), nullptr}, 0);  // index 5
    g.connect({movable(7), "d"}, {movable(2), nullptr}, 0);  // index 3
    g.connect({movable(7), "d"}, {movable(3), nullptr}, 0);  // index 3, later
    Graph::NodeList* list = g.findNodeList(movable(7), false);
    ASSERT_NE(list, nullptr);
    // The first record added has index 5 and the next has 3, so the list is out of order until it
    // is sorted.
    EXPECT_FALSE(list->sorted);
    list->sort(Graph::kSourceNode);
    std::vector<int32_t> order;
    for (auto* r = list->head; r; r = r->next[Graph::kSourceNode])
        order.push_back(r->key.destination.node.id);
    // Index 3 comes before 5, which puts nodes 2 and 3 ahead of node 1. Those two share an index
    // and keep the order in which they were connected.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(list->count, 3);
}

TEST(SceneGraph, ObserversAreToldNewestFirstAndMayLeaveDuringANotice) {
    // The observers outlive the graph, which tells them when it is cleared on destruction.
    Recorder leaving, staying;
    Graph g;
    const Spec slot{movable(5), "models"};
    g.addObserver(slot, &staying);
    g.addObserver(slot, &leaving);
    // A second registration would show up as additional events in the count checked below.
    g.addObserver(slot, &leaving);  // once only
    g.addObserver(slot, nullptr);
    leaving.removeSelfFrom = &g;
    leaving.slot = slot;
    g.connect({movable(1), nullptr}, slot, 0);
    g.connect({movable(2), nullptr}, slot, 0);
    // The first notice reaches both observers, and in it one removes itself; the second reaches
    // only the one that stayed. Its count of 2 also shows that the removal did not cut the first
    // round short.
    EXPECT_EQ(leaving.events.size(), 1u);
    EXPECT_EQ(staying.events.size(), 2u);
    g.removeObserver(slot, &leaving);  // not registered any more: nothing happens
}

TEST(SceneGraph, ClearTellsEachObserverOnceAndLeavesClientSlotsUsable) {
    Graph g;
    Recorder r;
    g.addObserver({movable(1), "models"}, &r);
    g.addObserver({movable(2), "targets"}, &r);
    g.connect({movable(3), nullptr}, {movable(1), "models"}, 0);
    // A widget keeps the slot it shows.
    Graph::SlotRef kept = g.makeSlotRef({movable(1), "models"});
    g.clear();
    // Registered for two slots, but told once.
    EXPECT_EQ(r.cleared, 1);
    EXPECT_EQ(g.creationCounter(), 0);
    EXPECT_EQ(g.connectionCount(), 0);
    // The name a client still holds stays alive; the graph's own are gone.
    EXPECT_STREQ(kept.name.c_str(), "models");
    // Only the name in kept is still counted; "parent"-like names held by the graph alone, such as
    // "targets", have left the table.
    EXPECT_EQ(g.slotNames().liveCount(), 1);
    kept.name.release();
    EXPECT_EQ(g.slotNames().liveCount(), 0);
    // Registrations are gone: new connections tell nobody.
    g.connect({movable(3), nullptr}, {movable(1), "models"}, 0);
    // The single event dates from the connection made before clear.
    EXPECT_EQ(r.events.size(), 1u);
    g.clear();
    // The second clear finds no registrations, so the count stays at 1. For the same reason the
    // recorder may be destroyed before the graph here.
    EXPECT_EQ(r.cleared, 1);
}

// ---- JSON

std::string dump(const JsonValue& v) {
    // Writer puts in no spaces and keeps members in the order they were added, so the expected
    // strings below depend on the order in which saveToJSONValue writes.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return buffer.GetString();
}

// Writes movable nodes as their id times 10 and finds them again; the lists are left out.
struct Nodes : Graph::SaveNodeCallback, Graph::LoadNodeCallback {
    // One entry for each loadNode call, refused nodes included. Saving adds nothing.
    std::vector<std::pair<int32_t, int32_t>> loaded;
    bool saveNode(JsonValue& out, JsonAllocator&, int32_t, int32_t id) override {
        out.SetInt(id * 10);
        return true;
    }
    Node loadNode(const JsonValue& value, int32_t type, int32_t number) override {
        loaded.push_back({type, number});
        // A negative value plays a node that can't be found: the default Node has the invalid
        // type, which the loader answers with a warning.
        if (value.IsInt() && value.GetInt() < 0) return Node{};
        return Node{type, number};
    }
};
// Indexed by node type, with true meaning left out, so only movable (1) is written. Entry 0 has no
// effect, as type 0 is never written.
const bool kSceneChanges[Graph::kNodeTypeCount] = {false, false, true, true, true};

TEST(SceneGraphJson, RoundTripWithSharedSourceTypeAndSlot) {
    Graph g;
    g.connect({movable(1), "parent"}, {movable(0), "children"}, 0);
    g.connect({movable(2), "parent"}, {movable(0), "children"}, 0);
    g.connect({movable(3), "parent"}, {movable(0), "children"}, 1);  // loaded from the file: not written
    g.connect({movable(4), nullptr}, {{Graph::kNewObjects, 0}, nullptr}, 0);
    g.connect({movable(5), nullptr}, {{Graph::kTempObjects, 0}, nullptr}, 0);
    // Node 5 is temporary because of the connection just above, so it is missing from both "nodes"
    // and "connections".
    g.connect({movable(5), "parent"}, {movable(0), "children"}, 0);  // temporary: not written
    Nodes nodes;
    rapidjson::Document doc;
    JsonValue out;
    g.saveToJSONValue(out, doc.GetAllocator(), nodes, kSceneChanges);
    // Node 4 is listed under "nodes" though its only connection leads to a left-out list, while
    // node 3, which has only a type-1 connection, is not. Both sources share type 1 and slot 0, so
    // "inbound" needs nothing but their ids.
    EXPECT_EQ(dump(out),
              "{\"node_types\":{\"movable\":1},\"slots\":{\"parent\":0,\"children\":1},"
              "\"nodes\":{\"movable\":{\"0\":0,\"1\":10,\"2\":20,\"4\":40}},"
              "\"connections\":{\"movable\":{\"0\":{\"children\":{\"out_type\":1,\"out_slot\":0,"
              "\"inbound\":[1,2]}}}}}");

    Graph h;
    EXPECT_TRUE(h.loadFromJSONValue(out, nodes).isOk());
    // The connection of node 4 was not written, because its destination's type is left out; only
    // those from nodes 1 and 2 come back.
    EXPECT_EQ(h.connectionCount(), 2);
    EXPECT_TRUE(h.isConnected({movable(2), "parent"}, {movable(0), "children"}));
    EXPECT_EQ(inboundIds(h, {movable(0), "children"}), (std::vector<int32_t>{1, 2}));
    // The nodes 0, 1, 2 and 4, one call for each.
    EXPECT_EQ(nodes.loaded.size(), 4u);
}

TEST(SceneGraphJson, MixedSourcesWriteGroups) {
    Graph g;
    g.connect({movable(1), "a"}, {movable(0), "models"}, 0);
    g.connect({movable(2), "b"}, {movable(0), "models"}, 0);
    g.connect({{Graph::kLightList, 0}, "a"}, {movable(0), "models"}, 0);
    g.connect({movable(7), nullptr}, {movable(0), "only_file"}, 1);
    Nodes nodes;
    rapidjson::Document doc;
    JsonValue out;
    const bool none[Graph::kNodeTypeCount] = {};
    g.saveToJSONValue(out, doc.GetAllocator(), nodes, none);
    const JsonValue& models = out["connections"]["movable"]["0"]["models"];
    EXPECT_FALSE(models.HasMember("out_type"));
    EXPECT_FALSE(models.HasMember("out_slot"));
    // Three groups of type, id and slot: movable 1 from slot 0 ("a"), movable 2 from slot 2 ("b"),
    // and light list 0 from slot 0 again.
    EXPECT_EQ(dump(models["inbound"]), "[1,1,0,1,2,2,4,0,0]");
    // The light list is only a source here, so its type has no destination to describe.
    EXPECT_EQ(dump(out["connections"]["light_list"]), "{}");
    // A slot reached only by type-1 connections keeps an empty list.
    EXPECT_EQ(dump(out["connections"]["movable"]["0"]["only_file"]),
              "{\"out_type\":1,\"out_slot\":-1,\"inbound\":[]}");

    Graph h;
    EXPECT_TRUE(h.loadFromJSONValue(out, nodes).isOk());
    // The three type-0 connections; the empty "only_file" list adds none.
    EXPECT_EQ(h.connectionCount(), 3);
    EXPECT_TRUE(h.isConnected({{Graph::kLightList, 0}, "a"}, {movable(0), "models"}));
}

TEST(SceneGraphJson, AnEmptyGraph) {
    Graph g;
    Nodes nodes;
    rapidjson::Document doc;
    JsonValue out;
    g.saveToJSONValue(out, doc.GetAllocator(), nodes, kSceneChanges);
    // All four sections are written even when there is nothing to put in them, because the loader
    // treats each as required.
    EXPECT_EQ(dump(out), "{\"node_types\":{\"movable\":1},\"slots\":{},\"nodes\":{},\"connections\":{}}");
    EXPECT_TRUE(g.loadFromJSONValue(out, nodes).isOk());
    EXPECT_EQ(g.connectionCount(), 0);
}

// Parses literal JSON and loads it into one graph that lasts for the whole test, so a second read
// adds to what the first left. Log lines are captured, since skipped input is reported only there
// and not in the returned error.
class GraphReadTest : public ::testing::Test {
protected:
    TsUtils::ErrorCode read(const char* json) {
        // Each call parses afresh, which matters because loading moves the sections out of the
        // document.
        doc.Parse(json);
        EXPECT_FALSE(doc.HasParseError()) << json;
        return graph.loadFromJSONValue(doc, nodes);
    }
    // Empty for a success, where there is no first entry to look at.
    std::string message(const TsUtils::ErrorCode& e) { return e.first() ? e.first()->message : ""; }
    Graph graph;
    Nodes nodes;
    rapidjson::Document doc;
    nebx::testing::LogLines log;
};

TEST_F(GraphReadTest, ShortGroupIsReportedAndEndsTheArray) {
    // "out_type" is given and "out_slot" is not, so a group is id and slot. The pair 1, 5 connects
    // node 1 from slot 5 ("models"); the 2 left over is too short a group.
    const auto e = read(
        "{\"node_types\":{\"movable\":1},\"slots\":{\"models\":5},\"nodes\":{\"movable\":{\"1\":0,\"2\":0,"
        "\"9\":0}},"
        "\"connections\":{\"movable\":{\"9\":{\"\":{\"out_type\":1,\"inbound\":[1,5,2]}}}}}");
    EXPECT_TRUE(e.isOk()) << message(e);
    EXPECT_TRUE(graph.isConnected({movable(1), "models"}, {movable(9), nullptr}));
    EXPECT_EQ(graph.connectionCount(), 1);
    EXPECT_EQ(log.count("Graph load: 'inbound' array contains non-integers or is too short !"), 1);
}

TEST_F(GraphReadTest, NodeNumbersReadLikeAtoi) {
    const auto e = read(
        "{\"node_types\":{\"movable\":1},\"slots\":{},\"nodes\":{\"movable\":{\"07\":0,\"x\":0,\"-3\":-1}},"
        "\"connections\":{}}");
    EXPECT_TRUE(e.isOk()) << message(e);
    // "07" gives 7 and "x" gives 0. Number -3 is passed to the callback like the others and is
    // refused because of its value, -1.
    EXPECT_EQ(nodes.loaded, (std::vector<std::pair<int32_t, int32_t>>{{1, 7}, {1, 0}, {1, -3}}));
    EXPECT_EQ(log.count("Graph load: could not find node with type 'movable' and ID -3 !"), 1);
}

TEST_F(GraphReadTest, WarningsSkipWhatCannotBeFound) {
    // Neither shared member is present, so groups have three integers, and the file calls movable
    // 3. In turn they connect from "s", name an unknown type 7, an unloaded node 4 and an unknown
    // slot 9, hold a string, and connect from the unnamed slot. The last one shows that a bad
    // group does not end the array.
    const auto e = read(
        "{\"node_types\":{\"movable\":3},\"slots\":{\"s\":0},\"nodes\":{\"movable\":{\"1\":0,\"2\":0}},"
        "\"connections\":{\"movable\":{\"5\":{},\"2\":{\"s\":{\"inbound\":[3,1,0, 7,1,0, 3,4,0, 3,1,9, "
        "3,\"x\",0, 3,1,-1]}}}}}");
    EXPECT_TRUE(e.isOk()) << message(e);
    EXPECT_EQ(log.count("could not find node with type 'movable' and index 5 !"), 1);
    EXPECT_EQ(log.count("could not find type with index 7 !"), 1);
    EXPECT_EQ(log.count("could not find node with type 'movable' and index 4 !"), 1);
    EXPECT_EQ(log.count("could not find slot with index 9 !"), 1);
    EXPECT_EQ(log.count("contains non-integers or is too short"), 1);
    EXPECT_TRUE(graph.isConnected({movable(1), "s"}, {movable(2), "s"}));
    EXPECT_TRUE(graph.isConnected({movable(1), nullptr}, {movable(2), "s"}));
    EXPECT_EQ(graph.connectionCount(), 2);
    // The same file again adds nothing and reports no error.
    const auto again = read(
        "{\"node_types\":{\"movable\":3},\"slots\":{\"s\":0,\"unused\":1},\"nodes\":{\"movable\":{\"1\":0,"
        "\"2\":0}},"
        "\"connections\":{\"movable\":{\"2\":{\"s\":{\"inbound\":[3,1,0]}}}}}");
    EXPECT_TRUE(again.isOk());
    EXPECT_EQ(graph.connectionCount(), 2);
    // Slot names that no connection took are not kept.
    EXPECT_GE(graph.slotNames().findIndex("s"), 0);
    // The name was interned while the slots were read and lost its only reference when the load
    // returned.
    EXPECT_EQ(graph.slotNames().findIndex("unused"), -1);
}

TEST_F(GraphReadTest, ErrorsEndTheRead) {
    // Each text is valid JSON that breaks one rule of the loader, with the sections before it well
    // formed. Mostly the cases follow the order in which the sections are read.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {"{}", "Graph load: missing required 'node_types' member !"},
        {"{\"node_types\":[]}", "Graph load: missing required 'node_types' member !"},
        {"{\"node_types\":{\"boxes\":1}}", "Graph load: cannot find node type 'boxes' !"},
        {"{\"node_types\":{\"movable\":1,\"light_list\":1}}", "Graph load: duplicate node types !"},
        {"{\"node_types\":{},\"slots\":5}", "Graph load: missing required 'slots' member !"},
        {"{\"node_types\":{},\"slots\":{\"a\":1,\"b\":1}}", "Graph load: duplicate slot indices !"},
        {"{\"node_types\":{},\"slots\":{}}", "Graph load: missing required 'nodes' member !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"boxes\":{}}}",
         "Graph load: 'boxes' is not a valid graph node type !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":3}}",
         "Graph load: 'movable' member must be an object !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0,\"01\":0}}}",
         "Graph load: duplicate node indices !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0}}}",
         "Graph load: missing required 'connections' member !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{},\"connections\":{\"box\":{}}}",
         "Graph load: 'box' is not a valid graph node type !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{},\"connections\":{\"movable\":[]}}",
         "Graph load: 'movable' member must be an object !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0}},\"connections\":{\"movable\":{"
         "\"1\":2}}}",
         "Graph load: '1' member must be an object !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0}},\"connections\":{\"movable\":{"
         "\"1\":{\"\":{}}}}}",
         "Graph load: 'inbound' member must be an array !"},
        {"{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0}},"
         "\"connections\":{\"movable\":{\"1\":{\"\":{\"inbound\":{}}}}}}",
         "Graph load: 'inbound' member must be an array !"},
        {"{\"node_types\":{\"movable\":\"1\"}}", "Graph load: 'movable' member must be an integer !"},
    };
    // The graph is shared by all the cases, which works because each fails before it can connect
    // anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        nodes.loaded.clear();
        const auto e = read(c.json);
        ASSERT_TRUE(e.isError());
        EXPECT_EQ(message(e), c.message);
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_STREQ(e.first()->location, "nebx::Graph::loadFromJSONValue");
    }
    // The callback ran for every node before the missing connections were noticed.
    EXPECT_EQ(nodes.loaded.size(), 0u);
    nodes.loaded.clear();
    // Nodes are loaded before "connections" is looked for, so both callbacks have run by the time
    // the load fails. A load callback must expect that its work may be followed by an error.
    read("{\"node_types\":{},\"slots\":{},\"nodes\":{\"movable\":{\"1\":0,\"2\":0}}}");
    EXPECT_EQ(nodes.loaded.size(), 2u);
}

}  // namespace
