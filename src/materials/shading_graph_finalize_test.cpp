/*
 * Checks the descending sort on plain arrays, and finalisation on small graphs built by hand. The
 * fixture makes node types of known width, so the expected order, slots and totals can be worked
 * out on paper. A graph test creates nodes, links them, calls finalize and reads the results from
 * the graph and its nodes; expected orders list node indices, which follow the order of creation.
 * Log lines go to a capture in the fixture and are picked out by the graph's name or other text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "src/materials/graph_ordering.h"
#include "src/materials/shading_graph_fixture_test.h"

namespace nebx {
namespace {

using testing::GraphLogCapture;
using testing::TestTypes;

// ---- sortByKeyDescending ----

std::vector<IdKeyPair> pairsOf(const std::vector<int32_t>& keys) {
    // The id is the starting position, so after a sort it still tells where a pair came from and
    // which key it must carry.
    std::vector<IdKeyPair> out;
    for (size_t i = 0; i < keys.size(); ++i) out.push_back(IdKeyPair{int32_t(i), keys[i]});
    return out;
}

TEST(SortByKeyDescending, SortsTheRangeOnly) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t first, last;
    };
    // Ranges of 11 pairs or more reach the partitioning. The one from 4 to 14 is the shortest that
    // does: its middle is index 9, where the 100 stands. The guards of -9 are below every key
    // inside, so a downward scan without a bound would run on across them.
    const Case cases[] = {
        {{3, 1, 2}, 0, 2},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0, 12},
        // The pivot (middle of the range) holds the largest key: the down-moving index has
        // nothing to stop it above the range, and the guards outside it must stay.
        {{-9, -9, -9, -9, 1, 2, 3, 4, 5, 100, 6, 7, 8, 9, 0, -9, -9}, 4, 14},
        {{-9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50, -9}, 1, 20},
        {{9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 11, 15, 13, 12, 14, 10, 20, 19, 18, 17, 16}, 0, 20},
        {{4, 4, 3, 3, 9, 9, 1, 1, 0, 0, 7, 7, 2, 2}, 0, 13},
        {{1}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<IdKeyPair> pairs = pairsOf(c.keys);
        const std::vector<IdKeyPair> before = pairs;
        sortByKeyDescending(pairs.data(), c.first, c.last);
        // Compares ids and not keys, because the guards share one key and a swap between two of
        // them would not show otherwise.
        for (int32_t i = 0; i < int32_t(pairs.size()); ++i) {
            if (i >= c.first && i <= c.last) continue;
            EXPECT_EQ(pairs[i].id, before[i].id) << "outside the range at " << i;
        }
        // Descending keys alone would not rule out a pair lost or copied. The sorted ids must be
        // exactly the positions of the range, each pair still with its own key.
        std::vector<int32_t> ids, expectedIds;
        for (int32_t i = c.first; i <= c.last; ++i) {
            if (i > c.first) {
                EXPECT_GE(pairs[i - 1].key, pairs[i].key) << i;
            }
            EXPECT_EQ(pairs[i].key, c.keys[pairs[i].id]);
            ids.push_back(pairs[i].id);
            expectedIds.push_back(i);
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, expectedIds);
    }
}

// Traced by id, 0 1 2 3 becomes 1 0 2 3, then 1 2 0 3, then 1 2 3 0. Ids 1 and 2 share the key 3
// and keep their order because a later equal key does not replace the best one found.
TEST(SortByKeyDescending, SmallRangesTakeTheFirstLargestKey) {
    std::vector<IdKeyPair> pairs = pairsOf({1, 3, 3, 2});
    sortByKeyDescending(pairs.data(), 0, 3);
    std::vector<int32_t> ids;
    for (const IdKeyPair& p : pairs) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 0}));
}

// ---- Finalisation ----

bool alwaysPassThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam*, int32_t, int32_t* index) {
    *index = 0;
    return true;
}

// Shared by the tests of this file, so a test that reads it sets it to 0 first.
uint32_t g_prepareCalls = 0;
void countingPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam*, int32_t, uint32_t* flags) {
    ++g_prepareCalls;
    *flags = 0x1000000;
}

// The type arrays are indexed by result width: source[w] has no inputs, pair[w] has two texture
// inputs. Widths without a type stay null, such as pair[2], so a test must keep to the widths
// listed in the constructor.
class Finalize : public ::testing::Test {
protected:
    Finalize() : manager(nullptr, noDevices) {
        for (int w : {1, 2, 3, 4, 5}) {
            names.push_back("Source" + std::to_string(w));
            source[w] = types.make(names.back().c_str(), 3, {}, {TestTypes::output(w)});
        }
        std::vector<NodeParamDesc> two = {TestTypes::param("a", kValueAColorTexture, 3),
                                          TestTypes::param("b", kValueAColorTexture, 7)};
        for (int w : {1, 3, 4}) {
            names.push_back("Pair" + std::to_string(w));
            pair[w] = types.make(names.back().c_str(), 11, two, {TestTypes::output(w)});
        }
        pass = types.make("Pass", 7, {TestTypes::param("input", kValueAColorTexture, 3)},
                          {TestTypes::output(4)}, &alwaysPassThrough);
        prepared = types.make("Prepared", 3, {}, {TestTypes::output(1)}, nullptr, &countingPrepare);
    }

    // Nodes are no outputs unless asked for. One that is neither an output nor read on the way to
    // one does not appear in the order.
    ShadingNode* node(ShadingGraph& g, const ShadingNodeType* type, bool output = false) {
        ShadingNode* n = g.createNode(type);
        n->selectOutput("", type->outputs[0].resultType);
        n->isOutput = output;
        return n;
    }
    std::vector<int32_t> orderOf(const ShadingGraph& g) {
        return std::vector<int32_t>(g.order.begin(), g.order.end());
    }

    // Declared before manager, whose constructor receives it: members are built in the order of
    // their declaration.
    TsUtils::Table<Device*> noDevices;
    ShadingGraphManager manager;
    TestTypes types;
    std::deque<std::string> names;  // the types keep pointers into these: never moved
    const ShadingNodeType* source[6] = {};
    const ShadingNodeType* pair[5] = {};
    const ShadingNodeType* pass = nullptr;
    const ShadingNodeType* prepared = nullptr;
    GraphLogCapture log;
};

// The last node reads the first through the pass-through node. Its link must be rewritten to 0 and
// index 1 must leave the order, yet the bypassed node still has to report the slot where the
// result it stands for lies.
TEST_F(Finalize, PassThroughChainIsBypassed) {
    ShadingGraph g(&manager, nullptr);
    ShadingNode* a = node(g, source[4]);
    ShadingNode* b = node(g, pass);
    ShadingNode* c = node(g, pair[4], true);
    testing::link(b, 0, a);
    testing::link(c, 0, b);
    g.finalize("chain", false);
    EXPECT_EQ(orderOf(g), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(c->params[0].link, 0);
    EXPECT_EQ(g.bypass[1], 0u);
    EXPECT_EQ(b->slot, a->slot);
    EXPECT_FALSE(g.cycle);
}

// Here the callback agrees to pass through, but the link names a constant, so no node could take
// over as the output. The node is evaluated itself and, being alone, gets slot 0.
TEST_F(Finalize, PassThroughOutputOnAConstantStays) {
    ShadingGraph g(&manager, nullptr);
    ShadingNode* b = node(g, pass, true);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    b->params[0].link = g.addAColorConstant(grey);
    g.finalize("constant", false);
    EXPECT_EQ(g.bypass[0], kNotBypassed);
    EXPECT_EQ(orderOf(g), (std::vector<int32_t>{0}));
    EXPECT_EQ(b->slot, 0);
    EXPECT_TRUE(g.singleResultAtSlot0);
}

// The second root is created later but needs 5 slots against 3, so its closure goes first. Its
// result then keeps slot 0, the 3-wide source takes 1 to 3, and the other root ends at slot 1. Two
// outputs would rule out singleResultAtSlot0 in any case.
TEST_F(Finalize, LargerNeedIsEmittedFirst) {
    ShadingGraph g(&manager, nullptr);
    ShadingNode* p1 = node(g, source[3]);
    ShadingNode* r1 = node(g, pair[1], true);  // need 3
    ShadingNode* p2 = node(g, source[5]);
    ShadingNode* r2 = node(g, pair[1], true);  // need 5
    testing::link(r1, 0, p1);
    testing::link(r2, 0, p2);
    g.finalize("two roots", false);
    EXPECT_EQ(orderOf(g), (std::vector<int32_t>{2, 3, 0, 1}));
    EXPECT_FALSE(g.singleResultAtSlot0);
}

// Slot by slot: z takes 0 and 1, y replaces it at 0, q needs four in a row and takes 1 to 4, which
// makes the peak of 5. Both inputs of x are then released, so x takes 0 to 3.
TEST_F(Finalize, ProducerWidthsWeighTheNeed) {
    ShadingGraph g(&manager, nullptr);
    ShadingNode* z = node(g, source[2]);
    ShadingNode* y = node(g, pair[1]);    // need 2, width 1
    ShadingNode* q = node(g, source[4]);  // need 0, width 4
    ShadingNode* x = node(g, pair[4], true);
    testing::link(y, 0, z);
    testing::link(x, 0, q);
    testing::link(x, 1, y);
    g.finalize("weights", false);
    // The width-1 producer (need 2) goes first; need = max(2, 1 + 0, 1 + 4) = 5.
    EXPECT_EQ(orderOf(g), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(g.slotsUsed, 5);
    EXPECT_EQ(z->slot, 0);
    EXPECT_EQ(y->slot, 0);  // z's slots were released just before
    EXPECT_EQ(q->slot, 1);
    EXPECT_EQ(x->slot, 0);
}

// The graph uses 3 slots itself. The sub-graph asks for 2 + 12 = 14 and the select reserve is 14
// too; the larger one counts and not their sum, so both together still give 3 + 14 = 17.
TEST_F(Finalize, TotalSlots) {
    struct Case {
        bool subGraph, uvwSelect;
        int32_t total;
    };
    for (const Case& c :
         {Case{true, true, 17}, Case{false, true, 17}, Case{false, false, 3}, Case{true, false, 17}}) {
        ShadingGraph g(&manager, nullptr);
        node(g, source[3], true);
        g.containsUvwSelect = c.uvwSelect;
        if (c.subGraph) {
            auto* sub = new ShadingGraph(&manager, &g);
            node(*sub, source[2], true);
            g.subGraphs.add(ShadingGraph::SubGraphEntry{TsUtils::CharString("p:0"), sub});
        }
        g.finalize(nullptr, false);
        EXPECT_EQ(g.slotsUsed, 3);
        EXPECT_EQ(g.totalSlots, c.total) << c.subGraph << c.uvwSelect;
    }
}

// A missing graph name leaves the separator at the front of the sub-graph's name. The sub-graph
// has no nodes, so its finalize stops early, after the name and the flags are set.
TEST_F(Finalize, SubGraphsAreNamedAfterTheirParent) {
    ShadingGraph g(&manager, nullptr);
    node(g, source[1], true);
    auto* sub = new ShadingGraph(&manager, &g);
    g.subGraphs.add(ShadingGraph::SubGraphEntry{TsUtils::CharString("tex:"), sub});
    g.finalize(nullptr, false);
    EXPECT_STREQ(sub->name.c_str(), " - tex:");
    EXPECT_TRUE(sub->finalized);
    EXPECT_TRUE(sub->isSubGraph);
    EXPECT_EQ(sub->totalSlots, 0);  // no nodes: nothing computed
}

TEST_F(Finalize, LogThresholds) {
    {
        ShadingGraph big(&manager, nullptr);
        // Outputs keep their slots, so 25 results of width 1 take 25 slots, and both the node
        // count and the slots pass the threshold of 20.
        for (int i = 0; i < 25; ++i) node(big, source[1], true);
        big.finalize("big", false);
        auto lines = log.matching("Name: big.");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kestrix::kLogDev);
        EXPECT_EQ(lines[0].second, "Shading graph finalize : 25 nodes (25 to eval), 25 slots. Name: big.");
    }
    {
        // Five nodes and five slots stay below the threshold, and nothing else about the graph
        // calls for a line.
        ShadingGraph small(&manager, nullptr);
        for (int i = 0; i < 5; ++i) node(small, source[1], true);
        small.finalize("small", false);
        EXPECT_TRUE(log.matching("Name: small.").empty());
    }
    {
        // With one node the size gives no reason to log, so the unsupported names alone bring the
        // line about. TexNoSuch is requested twice but must be listed once.
        ShadingGraph odd(&manager, nullptr);
        node(odd, source[1], true);
        EXPECT_EQ(odd.createNodeByName("TexNoSuch"), nullptr);
        EXPECT_EQ(odd.createNodeByName("TexOther"), nullptr);
        EXPECT_EQ(odd.createNodeByName("TexNoSuch"), nullptr);
        odd.finalize(nullptr, false);
        // A developer's line: the load's own warning names the map for the user.
        auto lines = log.matching("Unsupported");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kestrix::kLogDev);
        EXPECT_EQ(
            lines[0].second,
            "Shading graph finalize :  1 nodes ( 1 to eval),  1 slots. Unsupported : TexNoSuch, TexOther. "
            "Name: unknown.");
    }
    {
        // Finalised all the same, but the early return comes before the log line and leaves the
        // totals at 0.
        ShadingGraph empty(&manager, nullptr);
        empty.finalize("empty", false);
        EXPECT_TRUE(empty.finalized);
        EXPECT_EQ(empty.totalSlots, 0);
        EXPECT_EQ(empty.order.count(), 0);
        EXPECT_TRUE(log.matching("Name: empty.").empty());
    }
}

// The prepared node is an output outside the loop, yet its callback must not run: one cycle leaves
// the whole graph without an order. The slots of -1 are those the nodes had before finalize, since
// assignSlots returns at once.
TEST_F(Finalize, CycleGivesNoOrderNoSlotsNoPreparation) {
    g_prepareCalls = 0;
    ShadingGraph g(&manager, nullptr);
    ShadingNode* a = node(g, pair[4], true);
    ShadingNode* b = node(g, pair[4]);
    node(g, prepared, true);
    testing::link(a, 0, b);
    testing::link(b, 0, a);
    g.finalize("loop", false);
    EXPECT_TRUE(g.cycle);
    EXPECT_EQ(g.order.count(), 0);
    EXPECT_EQ(a->slot, -1);
    EXPECT_EQ(b->slot, -1);
    EXPECT_EQ(g_prepareCalls, 0u);
    auto lines = log.matching("Cycle detected. Name: loop.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, kestrix::kLogWarning);
}

TEST_F(Finalize, PreparationFlagsAndTooWideResults) {
    g_prepareCalls = 0;
    ShadingGraph g(&manager, nullptr);
    node(g, prepared, true);
    g.finalize("prepared", false);
    EXPECT_EQ(g_prepareCalls, 1u);
    EXPECT_EQ(g.prepareFlags, 0x1000000u);

    // Wider than all the local slots together, so it cannot be placed even in an empty graph. With
    // no leading output there is no second order to try.
    ShadingNodeType* wide = types.make("Wide", 3, {}, {TestTypes::output(1025)});
    ShadingGraph h(&manager, nullptr);
    node(h, wide, true);
    h.finalize("wide", false);
    EXPECT_TRUE(h.cannotFit);
    EXPECT_EQ(log.matching("Can't fit in local results, won't use. Name: wide.").size(), 1u);
}

// A leading output's nodes come first, and its result is held while the other outputs
// evaluate. Beside an output whose input takes all the local slots but four, a lead of width 4
// still fits and leads; with one slot fewer left the graph fits only without the lead, and keeps
// that order, leading with nothing, rather than be dropped with every map it gives.
TEST_F(Finalize, ALeadThatWouldNotFitGivesWayToTheOrderThatFits) {
    struct Case {
        int32_t wideInput;
        int32_t leadingRecords;
        std::vector<int32_t> order;
    };
    // In the first case the lead takes slots 0 to 3 and the wide input fills the rest exactly. In
    // the second the input is one slot too wide for what is left. Without the lead, the colour
    // node goes first by need, its input is released before the lead is placed, and both outputs
    // fit.
    for (const Case& c :
         {Case{kLocalResultSlots - 4, 1, {2, 1, 0}}, Case{kLocalResultSlots - 3, 0, {1, 0, 2}}}) {
        SCOPED_TRACE(c.wideInput);
        names.push_back("Wide" + std::to_string(c.wideInput));
        const ShadingNodeType* wide =
            types.make(names.back().c_str(), 3, {}, {TestTypes::output(c.wideInput)});
        ShadingGraph g(&manager, nullptr);
        ShadingNode* colour = node(g, pair[4], true);
        // The wide node is created inside this call, which makes the indices 0 for colour, 1 for
        // its input and 2 for the lead.
        testing::link(colour, 0, node(g, wide));
        g.leadingOutput = node(g, source[4], true);
        g.finalize("edge", false);
        EXPECT_FALSE(g.cannotFit);
        EXPECT_EQ(g.leadingRecords, c.leadingRecords);
        EXPECT_EQ(orderOf(g), c.order);
        EXPECT_LE(g.slotsUsed, kLocalResultSlots);
        // The serialised words have to agree with leadingRecords in both cases, with the lead and
        // without it.
        NodeWords words;
        ASSERT_TRUE(g.serialize(words, false, nullptr, false));
        EXPECT_EQ(words.items[g.startWord + 1] == 2, c.leadingRecords > 0) << "the leading header";
    }
}

TEST_F(Finalize, PassThroughLoopLeavesSlots) {
    // Two pass-through nodes feeding each other are bypassed; the walk stops.
    ShadingGraph g(&manager, nullptr);
    ShadingNode* a = node(g, pass);
    ShadingNode* b = node(g, pass);
    node(g, source[1], true);
    // Handling node 0 sets bypass[0] to 1 and makes node 1 read itself, so bypass[1] becomes 1 as
    // well. The walk stays on node 1 until its steps run out, and no slot is copied. Bypassed
    // nodes are not searched for cycles, so the remaining source is still ordered.
    testing::link(a, 0, b);
    testing::link(b, 0, a);
    g.finalize("passes", false);
    EXPECT_EQ(a->slot, -1);
    EXPECT_EQ(b->slot, -1);
    EXPECT_EQ(g.order.count(), 1);
}

}  // namespace
}  // namespace nebx
