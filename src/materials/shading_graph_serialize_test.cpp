#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "src/materials/shading_graph_fixture_test.h"

namespace nebx {
namespace {

using testing::GraphLogCapture;
using testing::TestTypes;

uint32_t f2u(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
constexpr uint32_t kEnd = 0xFFFFFFFFu;

class Serialize : public ::testing::Test {
public:
    Serialize() : manager(nullptr, noDevices) {
        // Index 0: an acolor texture, flags word 3 (connected 1, present 2), value at 4.
        acolor = types.make("ColorTex", 8, {TestTypes::param("texture", kValueAColorTexture, 4, 3, 1, 3, 2)},
                            {TestTypes::output(4)});
        // Index 1: a float texture at 4, flags word 3.
        floatTex = types.make("FloatTex", 5, {TestTypes::param("input", kValueFloatTexture, 4, 3, 1)},
                              {TestTypes::output(1)});
        // Index 2: a matrix at 3.
        matrix =
            types.make("MatrixNode", 12, {TestTypes::param("m", kValueMatrix, 3)}, {TestTypes::output(3)});
        // Index 3: a float list at 3 and an int at 5.
        list =
            types.make("ListNode", 6,
                       {TestTypes::param("values", kValueFloatList, 3), TestTypes::param("n", kValueInt, 5)},
                       {TestTypes::output(1)});
        // Index 4: a float texture list at 5 (count, data, mask); two outputs of different
        // widths, so words 3 and 4 are the header's: the flags word is 8.
        texList = types.make("TexListNode", 9,
                             {TestTypes::param("textures", kValueFloatTextureList, 5, 0, 0, 8, 4)},
                             {TestTypes::output(4, ""), TestTypes::output(1, "alpha", 1)});
    }

    ShadingNode* node(ShadingGraph& g, const ShadingNodeType* type, bool output = false,
                      const char* out = "") {
        ShadingNode* n = g.createNode(type);
        n->selectOutput(out, type->outputs[0].resultType);
        n->isOutput = output;
        return n;
    }
    std::vector<uint32_t> serialized(ShadingGraph& g, bool subGraph = false) {
        g.finalize("test", subGraph);
        NodeWords words;
        uint8_t full = 0;
        g.serialize(words, false, &full, true);
        return std::vector<uint32_t>(words.items.begin(), words.items.begin() + words.count);
    }

    TsUtils::Table<Device*> noDevices;
    ShadingGraphManager manager;
    TestTypes types;
    const ShadingNodeType *acolor, *floatTex, *matrix, *list, *texList;
    GraphLogCapture log;
};

TEST_F(Serialize, SmallNetworksGiveTheirWords) {
    struct Case {
        const char* name;
        std::function<void(Serialize&, ShadingGraph&)> build;
        bool subGraph;
        std::vector<uint32_t> words;
    };
    const float grey[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const Case cases[] = {
        {"one constant colour",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* n = t.node(g, t.acolor, true);
             n->params[0].link = g.addAColorConstant(grey);
             n->params[0].isSet = 1;
         },
         false,
         {0, 8, 0, 2, f2u(0.5f), f2u(0.25f), f2u(1.0f), f2u(1.0f), kEnd}},
        {"float reads a colour node",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* c = t.node(g, t.acolor);
             c->params[0].link = g.addAColorConstant(grey);
             ShadingNode* f = t.node(g, t.floatTex, true);
             testing::link(f, 0, c);
         },
         false,
         {0, 8, 0, 0, f2u(0.5f), f2u(0.25f), f2u(1.0f), f2u(1.0f), 1, 5, 0, 1, 0, kEnd}},
        {"sub-graph prefix",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* f = t.node(g, t.floatTex, true);
             f->params[0].link = g.addFloatConstant(2.0f);
         },
         true,
         {0, 2, 1, 5, 0, 0, f2u(2.0f), kEnd}},
        {"matrix by rows",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* m = t.node(g, t.matrix, true);
             for (int i = 0; i < 9; ++i) m->params[0].matrix()[i] = float(i + 1);
         },
         false,
         {2, 12, 0, f2u(1), f2u(4), f2u(7), f2u(2), f2u(5), f2u(8), f2u(3), f2u(6), f2u(9), kEnd}},
        {"float list after the static part",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* l = t.node(g, t.list, true);
             const float values[3] = {1.5f, 2.5f, 3.5f};
             l->params[0].assignElements(values, 3);
             l->params[1].v.i = -7;
         },
         false,
         {3, 9, 0, 3, 6, uint32_t(-7), f2u(1.5f), f2u(2.5f), f2u(3.5f), kEnd}},
        {"texture list with mask",
         [&](Serialize& t, ShadingGraph& g) {
             ShadingNode* f = t.node(g, t.floatTex);
             f->params[0].link = g.addFloatConstant(0.75f);
             ShadingNode* l = t.node(g, t.texList, true, "alpha");
             ShadingTexElement e[2];
             e[0].link = int32_t(f->index);
             e[0].isSet = 1;
             e[1].link = g.addFloatConstant(0.125f);
             l->params[0].assignElements(e, 2);
             l->params[0].isSet = 1;
         },
         false,
         // floatTex at slot 0 (released before the list node, which takes slot 0 too).
         {1, 5, 0, 0, f2u(0.75f), 4, 12, 0, 1, 1, 2, 10, 9, 4, 1, 0, f2u(0.125f), kEnd}},
    };
    for (const Case& c : cases) {
        ShadingGraph g(&manager, nullptr);
        c.build(*this, g);
        EXPECT_EQ(serialized(g, c.subGraph), c.words) << c.name;
        EXPECT_EQ(g.startWord, 0) << c.name;
        EXPECT_EQ(g.endWord, int32_t(c.words.size())) << c.name;
    }
}

// A network of registered types: the float node passes its constant through and is
// bypassed, so the colour reads the constant itself; the unlinked channel reads zero.
TEST_F(Serialize, RegisteredTypesNetwork) {
    ShadingGraph g(&manager, nullptr);
    ShadingNode* f = g.createNodeByName("TexFloat");
    ASSERT_NE(f, nullptr);
    f->selectOutput("", kValueFloatTexture);
    f->findParam("input")->link = g.addFloatConstant(0.25f);
    ShadingNode* r = g.createNodeByName("Float3ToAColor");
    ASSERT_NE(r, nullptr);
    r->selectOutput("", kValueAColorTexture);
    r->isOutput = 1;
    testing::link(r, r->findParamIndex("float1"), f);
    r->findParam("float2")->link = g.addFloatConstant(0.5f);
    r->findParam("alpha")->link = g.addFloatConstant(1.0f);
    r->findParam("invert")->v.b = 1;
    EXPECT_EQ(serialized(g),
              (std::vector<uint32_t>{12, 10, 0, 0, 0, f2u(0.25f), f2u(0.5f), 0, f2u(1.0f), 1, kEnd}));
    EXPECT_EQ(g.order.count(), 1);
    EXPECT_EQ(f->slot, -1);  // bypassed onto a constant: no slot of its own
}

// Links that name neither a node nor a constant of the graph read as zero, not connected.
TEST_F(Serialize, LinksOutsideTheGraphAreUnlinked) {
    for (int32_t bad : {kUnlinked, int32_t(0x80000000u), 5, -3}) {
        ShadingGraph g(&manager, nullptr);
        g.addFloatConstant(9.0f);  // constant 0 (link -1) exists; -3 does not
        ShadingNode* f = node(g, floatTex, true);
        f->params[0].link = bad;
        EXPECT_EQ(serialized(g), (std::vector<uint32_t>{1, 5, 0, 0, 0, kEnd})) << bad;
    }
}

TEST_F(Serialize, GraphsThatAreNotReadyTakeNoWords) {
    ShadingGraph unfinished(&manager, nullptr);
    node(unfinished, floatTex, true);
    NodeWords words;
    EXPECT_FALSE(unfinished.serialize(words, false, nullptr, false));
    ShadingGraph loop(&manager, nullptr);
    ShadingNode* a = node(loop, floatTex, true);
    ShadingNode* b = node(loop, floatTex);
    testing::link(a, 0, b);
    testing::link(b, 0, a);
    EXPECT_EQ(serialized(loop), std::vector<uint32_t>{});
    EXPECT_EQ(loop.startWord, -1);
    EXPECT_EQ(loop.endWord, -1);
}

TEST_F(Serialize, LargeBlocksAreLogged) {
    for (int32_t words : {7500, 7501}) {
        ShadingGraph g(&manager, nullptr);
        ShadingNode* l = node(g, list, true);
        std::vector<float> values(size_t(words - 6 - 1), 1.0f);  // static 6 + end word
        l->params[0].assignElements(values.data(), int32_t(values.size()));
        EXPECT_EQ(serialized(g).size(), size_t(words));
    }
    auto lines = log.matching("Serialized shading graph size");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "Serialized shading graph size : 30004 bytes (test)");
}

class Incremental : public Serialize {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            ShadingGraph* g = manager.createGraph();
            ShadingNode* f = node(*g, floatTex, true);
            f->params[0].link = g->addFloatConstant(float(i));
            ShadingNode* l = node(*g, list, true);
            const float values[2] = {1, 2};
            l->params[0].assignElements(values, 2);
            g->finalize("g", false);
        }
        manager.uploadGraphs(false, nullptr, false, nullptr);
        before = std::vector<uint32_t>(manager.words.items.begin(),
                                       manager.words.items.begin() + manager.words.count);
    }
    std::vector<uint32_t> after() {
        return std::vector<uint32_t>(manager.words.items.begin(),
                                     manager.words.items.begin() + manager.words.count);
    }
    std::vector<uint32_t> before;
};

TEST_F(Incremental, AnimatingOneFloatRewritesOneRecord) {
    ShadingGraph* g = manager.graphs[0];
    ShadingNode* n = g->nodes[1];
    n->params[1].v.i = 42;
    n->changed = 1;
    g->markChanged();
    // A record that is not marked keeps its old words even when its value moved.
    manager.graphs[1]->nodes[1]->params[1].v.i = 99;
    uint8_t full = 7;
    TsUtils::IntHashSet owners;
    g->ownerIndex = 3;
    EXPECT_TRUE(manager.uploadGraphs(true, &full, false, &owners));
    EXPECT_EQ(full, 0);
    std::vector<uint32_t> expected = before;
    expected[size_t(g->nodes[1]->recordEnd - 8 + 5)] = 42;
    EXPECT_EQ(after(), expected);
    EXPECT_EQ(owners.count(), 1u);
    EXPECT_FALSE(g->changed);
    EXPECT_FALSE(manager.graphsChanged);
    // Nothing changed since: returns at once.
    EXPECT_TRUE(manager.uploadGraphs(true, &full, false, nullptr));
    EXPECT_EQ(full, 0);
}

TEST_F(Incremental, ALengthChangeForcesAFullRewrite) {
    ShadingGraph* g = manager.graphs[0];
    ShadingNode* n = g->nodes[1];
    const float values[3] = {1, 2, 3};
    n->params[0].assignElements(values, 3);
    n->changed = 1;
    g->markChanged();
    manager.graphs[1]->nodes[1]->params[1].v.i = 99;
    uint8_t full = 0;
    EXPECT_TRUE(manager.uploadGraphs(true, &full, false, nullptr));
    EXPECT_EQ(full, 1);
    EXPECT_EQ(after().size(), before.size() + 1);
    // The second graph was rewritten behind the longer record, with its new value.
    EXPECT_EQ(manager.graphs[1]->startWord, manager.graphs[0]->endWord);
    EXPECT_EQ(after()[size_t(manager.graphs[1]->nodes[1]->recordEnd - 8 + 5)], 99u);
}

}  // namespace
}  // namespace nebx
