/*
 * Runs connection actions on a graph whose list starts with sources 1, 2 and 3, and compares the
 * listed ids after redo, undo and merging. The clock is replaced by a test tick, so the merge
 * window is exercised without waiting.
 */
#include "src/editing/graph_connection_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/editing/undo_test_support_test.h"

namespace nebx {
namespace {

using testing::g_testTick;
using testing::pushOrMerge;

Graph::SlotSpec object(int32_t id) { return Graph::SlotSpec{Graph::Node{Graph::kMovable, id}, "objects"}; }
const Graph::SlotSpec kList{Graph::Node{Graph::kLightList, 0}, nullptr};

class GraphConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxos::setTickSource(&testing::testTick);
        for (int32_t id : {1, 2, 3}) graph.connect(object(id), kList, 0);
    }
    void TearDown() override { kxos::setTickSource(nullptr); }
    // The sources arriving at the list, in creation order.
    std::vector<int32_t> listed() {
        std::vector<int32_t> ids;
        Graph::ConnectionIterator it(graph, kList, true, false);
        while (const Graph::ConnectionRecord* r = it.next()) ids.push_back(r->key.source.node.id);
        return ids;
    }
    // Returns -1 when the id is not connected to the list, so a removal has to be built while its
    // connection still exists.
    int64_t orderOf(int32_t id) {
        Graph::ConnectionIterator it(graph, kList, true, false);
        while (const Graph::ConnectionRecord* r = it.next())
            if (r->key.source.node.id == id) return r->order;
        return -1;
    }
    // Builds the action without applying it. The tick is set first because the constructor reads
    // the clock, and a removal stores the present order of its connection, which undo needs to put
    // it back in place.
    GraphAddRemoveConnAction* edit(std::initializer_list<std::pair<int32_t, bool>> changes, uint32_t tick) {
        g_testTick = tick;
        auto* action = new GraphAddRemoveConnAction(&graph, "Modify object list");
        for (const auto& [id, remove] : changes)
            action->addChange(graph.makeSlotRef(object(id)), graph.makeSlotRef(kList), 0,
                              remove ? orderOf(id) : graph.creationCounter(), remove);
        return action;
    }

    Graph graph;
    UndoStack stack{50};
};

TEST_F(GraphConnectionTest, UndoReversesTheRecordsAndKeepsTheOrder) {
    // Traced from 1, 2, 3: removing 2 leaves 1, 3; adding 4 gives 1, 3, 4; removing 1 leaves 3, 4.
    auto* action = edit({{2, true}, {4, false}, {1, true}}, 1000);
    EXPECT_STREQ(action->name(), "Modify object list");
    action->redo();
    EXPECT_EQ(listed(), (std::vector<int32_t>{3, 4}));
    ASSERT_TRUE(stack.push(action));
    stack.undo();
    EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2, 3}));  // removed ones back in their places
    stack.redo();
    EXPECT_EQ(listed(), (std::vector<int32_t>{3, 4}));
}

TEST_F(GraphConnectionTest, ChangesWithinASecondBecomeOneEntry) {
    // The second step comes 900 ms after the first and merges, which moves the entry's tick to
    // 1900. The third is 1100 ms after that, beyond the limit of 1000, and opens a second entry.
    const struct {
        int32_t id;
        bool remove;
        uint32_t tick;
        int32_t entries;
    } steps[] = {{1, true, 1000, 1}, {5, false, 1900, 1}, {2, true, 3000, 2}};
    for (const auto& s : steps) {
        GraphAddRemoveConnAction* action = edit({{s.id, s.remove}}, s.tick);
        action->redo();
        pushOrMerge(stack, action);
        EXPECT_EQ(stack.count(), s.entries) << s.tick;
    }
    EXPECT_EQ(listed(), (std::vector<int32_t>{3, 5}));
    stack.undo();
    EXPECT_EQ(listed(), (std::vector<int32_t>{2, 3, 5}));
    stack.undo();  // the merged entry undoes both of its changes
    EXPECT_EQ(listed(), (std::vector<int32_t>{1, 2, 3}));
    GraphAddRemoveConnAction unnamed(&graph, QByteArray());
    EXPECT_EQ(unnamed.name(), nullptr);
}

}  // namespace
}  // namespace nebx
