// Building graph nodes from the texture plugins of a parsed scene.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/animated_param.h"
#include "src/materials/geometry_info.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/shading_graph.h"
#include "src/materials/shading_graph_anim.h"
#include "src/materials/uv_channel.h"

namespace nebx {
namespace {

class GraphBuilding : public testing::GraphSceneTest {
protected:
    void SetUp() override {
        GraphSceneTest::SetUp();
        setUpGraph("graphs.tsscene");
    }

    // Every call passes the fixture's shared build, so a test changes the outcome of later calls
    // by setting fields of build first, and can read there what a call left behind.
    ShadingNode* nodeOf(const char* name, int32_t resultType = kValueAColorTexture, bool output = false,
                        const char* outputName = "") {
        return graph->getOrCreateTextureNode(plugin(name), outputName, resultType, output, build);
    }
    ShadingNode* keyed(const char* key) {
        // A missing key shows as an index at or past capacity(), which must not be passed to
        // valueAt().
        const uint32_t i = graph->nodesByName.find(key);
        return i < graph->nodesByName.capacity() ? graph->nodesByName.valueAt(i) : nullptr;
    }
    int countOf(const char* typeName) {
        int n = 0;
        // The comparison counts as 1 for a matching type name and 0 otherwise.
        for (ShadingNode* node : graph->nodes) n += std::strcmp(node->type->name, typeName) == 0;
        return n;
    }

};

TEST_F(GraphBuilding, TheSameKeyGivesTheSameNode) {
    ShadingNode* first = nodeOf("colour_a");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->type->name, "TexAColor");
    EXPECT_FALSE(first->isOutput);
    // Asking again with output set returns the existing node and raises its isOutput flag, so the
    // first request does not fix the node's role.
    EXPECT_EQ(nodeOf("colour_a", kValueAColorTexture, true), first);
    EXPECT_TRUE(first->isOutput);
    // The key is the plugin's name, a colon and the output name. With no output name it ends in
    // the colon.
    EXPECT_EQ(keyed("colour_a:"), first);
    EXPECT_EQ(graph->nodes.count(), 1);
    // The constant the plugin holds became the node's input.
    const float* c = graph->constantValue(first->params[0].link);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c[0], 0.2f);
    EXPECT_FLOAT_EQ(c[2], 0.6f);
    EXPECT_EQ(first->outputId, 0);
    EXPECT_EQ(first->outputWidth, 4);
}

TEST_F(GraphBuilding, BumpModesGiveTheirOwnNodes) {
    // The bump mode is part of the key, so the same plugin gives a separate node for each mode.
    // The normal map flag does likewise, which makes four nodes from one plugin.
    build.bumpMode = 1;
    ShadingNode* u = nodeOf("colour_a");
    build.bumpMode = 2;
    ShadingNode* v = nodeOf("colour_a");
    build.bumpMode = 0;
    ShadingNode* plain = nodeOf("colour_a");
    build.normalMap = 1;
    ShadingNode* normal = nodeOf("colour_a");
    EXPECT_EQ(keyed("colour_a::bumpU"), u);
    EXPECT_EQ(keyed("colour_a::bumpV"), v);
    EXPECT_EQ(keyed("colour_a:"), plain);
    EXPECT_EQ(keyed("colour_a::normalMap"), normal);
    EXPECT_EQ(graph->nodes.count(), 4);
}

TEST_F(GraphBuilding, ConnectedInputsLinkToNodesAndTheRestToConstants) {
    ShadingNode* op = nodeOf("op_reads_colour", kValueAColorTexture, true);
    ASSERT_NE(op, nullptr);
    ShadingNode* colour = keyed("colour_a:");
    ASSERT_NE(colour, nullptr);
    // A link of 0 or more is the index of the node that feeds the input; the negative link of
    // color_b below names a constant instead.
    EXPECT_EQ(op->findParam("color_a")->link, int32_t(colour->index));
    const ShadingNodeParam* b = op->findParam("color_b");
    ASSERT_LT(b->link, 0);
    EXPECT_FLOAT_EQ(graph->constantValue(b->link)[0], 0.5f);
    // Tells a value found in the scene from a default. Both end up as constants, so the link alone
    // cannot show the difference.
    EXPECT_TRUE(b->isSet);
    // Not in the file: the declared default, not set.
    EXPECT_FALSE(op->findParam("mult_a")->isSet);
    EXPECT_LT(op->findParam("mult_a")->link, 0);
}

TEST_F(GraphBuilding, ATextureLoopEndsWithAWarning) {
    // loop_a reads loop_b, which reads loop_a again. The build has to stop at the way back, so two
    // nodes come out and the warning appears once.
    ShadingNode* a = nodeOf("loop_a", kValueAColorTexture, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(graph->nodes.count(), 2);
    EXPECT_EQ(warnings.count("Texture loop_a is connected to itself through its inputs"), 1);
    // loop_b's input, which led back, is a constant; the graph has no cycle.
    ShadingNode* b = keyed("loop_b:");
    ASSERT_NE(b, nullptr);
    EXPECT_LT(b->findParam("color_a")->link, 0);
    // Ordering the nodes works only without a cycle. Both nodes in the order show that cutting the
    // one link was enough.
    graph->finalize("loop", false);
    EXPECT_FALSE(graph->cycle);
    EXPECT_EQ(graph->order.count(), 2);
    warnings.clear();
}

TEST_F(GraphBuilding, UnsupportedTypesPassTheirInputThrough) {
    ShadingNode* colour = nodeOf("colour_a");
    // No node is made for either softbox. Both requests give the node of their input, and the
    // softbox's own key is stored for it as well, so a later lookup by that key finds the colour
    // node.
    EXPECT_EQ(nodeOf("softbox_1"), colour);
    EXPECT_EQ(nodeOf("softbox_2"), colour);
    EXPECT_EQ(keyed("softbox_1:"), colour);
    // The list holds type names without duplicates: two softboxes give one entry.
    ASSERT_EQ(graph->unsupported.count(), 1);
    EXPECT_STREQ(graph->unsupported[0].c_str(), "TexSoftbox");
    // The mean of two inputs.
    ShadingNode* dent = nodeOf("dent");
    ASSERT_NE(dent, nullptr);
    EXPECT_STREQ(dent->type->name, "TexAColor");
    const float* mean = graph->constantValue(dent->params[0].link);
    EXPECT_FLOAT_EQ(mean[0], 0.5f);
    EXPECT_FLOAT_EQ(mean[1], 0.0f);
    EXPECT_FLOAT_EQ(mean[2], 0.5f);
    EXPECT_FLOAT_EQ(mean[3], 0.5f);
    // The second unsupported type, that of dent, joins the softbox entry.
    EXPECT_EQ(graph->unsupported.count(), 2);
}

TEST_F(GraphBuilding, BezierColourCurveIsThreeFloatCurves) {
    const int32_t constantsBefore = graph->constants.count();
    ShadingNode* r = nodeOf("curve", kValueAColorTexture, true);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->type->name, "Float3ToAColor");
    // One node joins the three channels, fed by three curves, and four colour operations stand
    // beside them: eight nodes from one plugin.
    EXPECT_EQ(countOf("Float3ToAColor"), 1);
    EXPECT_EQ(countOf("TexBezierCurve"), 3);
    EXPECT_EQ(countOf("TexAColorOp"), 4);
    // One and white, and each colour operation's input colour.
    EXPECT_EQ(graph->constants.count() - constantsBefore, 2 + 4);
    // Green has four points only: it takes red's curve.
    TsUtils::Table<ShadingNode*> curves{-1};
    for (ShadingNode* n : graph->nodes)
        if (std::strcmp(n->type->name, "TexBezierCurve") == 0) curves.add(n);
    // The curves were gathered in the order of the graph's node list, so index 1 is the second
    // one, the green curve that feeds float2.
    ASSERT_EQ(curves.count(), 3);
    for (ShadingNode* k : curves) EXPECT_EQ(k->findParam("points")->count, 12);
    EXPECT_EQ(curves[1]->findParam("num_bezier_points")->v.i, 2);
    EXPECT_EQ(r->findParam("float2")->link, int32_t(curves[1]->index));
}

TEST_F(GraphBuilding, UvwSelectionInNormalMaps) {
    build.normalMap = 1;
    // The flag is an answer the build leaves in its shared state, not a setting. The flipped
    // selection raises it and the plain one below must lower it again, so read it right after the
    // call it belongs to.
    ASSERT_NE(nodeOf("select_flipped", kValueAColorTexture), nullptr);
    EXPECT_TRUE(build.uvwSelectFlipped);
    EXPECT_TRUE(graph->containsUvwSelect);
    ShadingNode* plain = nodeOf("select_plain", kValueAColorTexture);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(build.uvwSelectFlipped);
    EXPECT_EQ(plain->findParam("bump_flags__")->v.i, 4);
    // The shader gets an int in place of the name: the index of the pooled string that the node
    // keeps in uvwgenId.
    EXPECT_EQ(plain->findParam("uvwgen_id_int")->v.i, plain->uvwgenId.index());
    EXPECT_STREQ(plain->uvwgenId.c_str(), "plain");
}

TEST_F(GraphBuilding, UvwSelectionWithoutANamePool) {
    // Without a pool the name cannot be turned into an index. The node is still made, but its id
    // stays 0 and the graph is not marked as containing a selection.
    build.names = nullptr;
    ShadingNode* plain = nodeOf("select_plain", kValueAColorTexture);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->findParam("uvwgen_id_int")->v.i, 0);
    EXPECT_FALSE(graph->containsUvwSelect);
}

// A parameter object of the application's own that answers a count of -1: one value.
class SingleFloat : public TsUtils::ZelkPluginParameter {
public:
    const char* getName() override { return "points"; }
    int getCount(double) override { return -1; }
    // Only element 0 has a value. Reading further would give zeros, which the count of 1 expected
    // in the test rules out.
    float getFloat(int element, double) override { return element == 0 ? 0.5f : 0.0f; }
};

TEST_F(GraphBuilding, ASingleValueInAListParameterIsOneElement) {
    static SingleFloat single;  // borrowed by the plugin, which outlives the test body
    // The object is handed over by pointer, in place of a value read from the scene file.
    ASSERT_TRUE(plugin("single_point")->setParameter(&single));
    ShadingNode* n = nodeOf("single_point", kValueFloatTexture);
    ASSERT_NE(n, nullptr);
    const ShadingNodeParam* points = n->findParam("points");
    // The count of -1 means one plain value and not a list, so it must become one element rather
    // than none.
    ASSERT_EQ(points->count, 1);
    EXPECT_EQ(points->floats()[0], 0.5f);
    EXPECT_EQ(n->findParam("types")->count, 0);  // not in the file
}

TEST_F(GraphBuilding, SelectOutput) {
    ShadingNode* n = graph->createNodeByName("UVWGenChannel");
    ASSERT_NE(n, nullptr);
    // A named output sets both the id and the width: uvw_coords is output 1 with three components.
    // An empty name goes back to output 0 with four.
    n->selectOutput("uvw_coords", kValueAColorTexture);
    EXPECT_EQ(n->outputId, 1);
    EXPECT_EQ(n->outputWidth, 3);
    n->selectOutput("", kValueAColorTexture);
    EXPECT_EQ(n->outputId, 0);
    EXPECT_EQ(n->outputWidth, 4);
    // A name the type does not have falls back to output 0.
    n->selectOutput("no_such", kValueFloatTexture);
    EXPECT_EQ(n->outputId, 0);
}

TEST_F(GraphBuilding, NullPluginsAndDroppingNodes) {
    EXPECT_EQ(graph->getOrCreateTextureNode(nullptr, "", kValueAColorTexture, true, build), nullptr);
    EXPECT_EQ(graph->createNodeByName(""), nullptr);
    EXPECT_EQ(graph->createNodeByName(nullptr), nullptr);
    // Null and empty names are refused before they can count as unsupported types, so the list
    // that gets reported stays empty.
    EXPECT_EQ(graph->unsupported.count(), 0);
    ShadingNode* a = graph->createNodeByName("TexFloat");
    ShadingNode* b = graph->createNodeByName("TexFloat");
    // Only the last node can go. Removing one from the middle would shift the nodes behind it, and
    // links refer to nodes by index.
    graph->dropLastNode(a);  // not last: stays
    EXPECT_EQ(graph->nodes.count(), 2);
    graph->dropLastNode(b);
    EXPECT_EQ(graph->nodes.count(), 1);
    EXPECT_EQ(graph->nodes[0], a);
}

TEST_F(GraphBuilding, MarkChangedReachesEveryAncestorAndTheManager) {
    // The second argument is the parent, and markChanged() has to climb from there: sub, then
    // graph, then the manager.
    auto* sub = new ShadingGraph(graphs.get(), graph);
    graph->subGraphs.add(ShadingGraph::SubGraphEntry{TsUtils::CharString("s:0"), sub});
    graphs->graphsChanged = 0;
    sub->markChanged();
    EXPECT_TRUE(sub->changed);
    EXPECT_TRUE(graph->changed);
    EXPECT_TRUE(graphs->graphsChanged);
}

// What an animated build needs, alive for one test.
struct AnimatedBuild {
    AnimatedBuild() {
        settings.animated = 1;
        // The context points at the other members of this object, so it must stay where it was
        // built and outlive every build that uses it.
        animation.sequences = &sequences;
        animation.params = &list;
        animation.settings = &settings;
    }
    AnimSequenceManager sequences;
    AnimatedParamList list;
    FrameSettings settings;
    AnimationContext animation;
};

TEST_F(GraphBuilding, AnimatedParametersGetSequencesThatDieWithTheGraph) {
    loadScene("animated_textures.tsscene");
    AnimatedBuild a;
    // From here on nodeOf() builds with animation, as it passes this same build.
    build.animation = &a.animation;
    ShadingNode* keyed = nodeOf("keyed_float", kValueFloatTexture, true);
    ShadingNode* plain = nodeOf("plain_float", kValueFloatTexture, true);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(keyed->findParam("input")->isAnimated);
    EXPECT_FALSE(plain->findParam("input")->isAnimated);
    // Two nodes but one sequence: the parameter without keys gets none.
    EXPECT_EQ(a.sequences.sequenceCount(), 1);
    EXPECT_EQ(a.sequences.linkedCount(), 1);
    ASSERT_NE(graph->sequences, nullptr);
    EXPECT_EQ(graph->sequences->sequence, a.sequences.sequence(0));
    // A live-link load records nothing.
    ShadingGraph* other = graphs->createGraph();
    const int liveLink = 1;
    // The context holds a pointer, so the int has to stay alive during the build below.
    a.animation.liveLink = &liveLink;
    ShadingNode* again =
        other->getOrCreateTextureNode(plugin("keyed_float"), "", kValueFloatTexture, true, build);
    // The same plugin gives an animated parameter in the first graph and a still one here,
    // although the rest of the context is unchanged.
    EXPECT_FALSE(again->findParam("input")->isAnimated);
    graphs->destroyGraph(graph);
    // Cleared because the graph is gone and the fixture still holds this pointer.
    graph = nullptr;
    // Destroying the graph must take its sequence out of the manager too; one left behind would
    // later write into a freed node.
    EXPECT_EQ(a.sequences.sequenceCount(), 0);
    EXPECT_EQ(a.sequences.linkedCount(), 0);
    a.list.reset();
}

// Gives the bit pattern of a float, as records are compared word by word. The copy through memcpy
// avoids reading a float through an int pointer, which the language does not allow.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(GraphBuilding, SampledAnimationRewritesTheNodeRecords) {
    loadScene("animated_textures.tsscene");
    AnimatedBuild a;
    build.animation = &a.animation;
    ShadingNode* number = nodeOf("keyed_float", kValueFloatTexture, true);
    ShadingNode* colour = nodeOf("keyed_color", kValueAColorTexture, true);
    ASSERT_NE(number, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(graph->animDestinations().liveCount(), 2);
    // Fills the keys of the sequences that the build created, so it has to come after the nodes
    // are built and before anything is sampled.
    loadAnimationFrames(a.list, a.settings, nullptr, nullptr);
    graph->finalize("animated", false);

    NodeWords words;
    uint8_t full = 0;
    ASSERT_TRUE(graph->serialize(words, false, &full, false));
    // A copy, since the same buffer is written again for every frame and the comparison needs the
    // first state.
    const std::vector<uint32_t> before(words.items.begin(), words.items.begin() + words.count);
    // Where each node's input constant lies in its record.
    const NodeParamDesc& input = number->type->params[number->findParamIndex("input")];
    const NodeParamDesc& texture = colour->type->params[colour->findParamIndex("texture")];
    // The static part closes a record, so it starts at recordEnd - staticSize and the parameter
    // lies at its offset from there. With an end of 60, a size of 20 and an offset of 6, that
    // would be word 60 - 20 + 6 = 46.
    const int32_t numberAt = number->recordEnd - number->type->staticSize + input.offset;
    const int32_t colourAt = colour->recordEnd - colour->type->staticSize + texture.offset;
    EXPECT_EQ(before[numberAt], bitsOf(0.0f));

    struct Frame {
        double time;
        float number;
        float colour[4];
    };
    // The number equals the time, held within 0 and 10, and the colour is a tenth of that time
    // multiplied by (1, 0.5, 0.25) with alpha at 1. At 5 this gives 0.5, 0.25 and 0.125. The times
    // jump back and forth, so a result may not depend on the frame before it.
    const Frame frames[] = {
        {5.0, 5.0f, {0.5f, 0.25f, 0.125f, 1.0f}},
        {10.0, 10.0f, {1.0f, 0.5f, 0.25f, 1.0f}},
        {-3.0, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {2.5, 2.5f, {0.25f, 0.125f, 0.0625f, 1.0f}},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.time);
        // Reset for every frame, so that the flag checked below must come from this evaluation.
        graphs->graphsChanged = 0;
        EXPECT_TRUE(a.sequences.evaluate(f.time, 255));
        EXPECT_TRUE(number->changed);
        EXPECT_TRUE(graph->changed);
        EXPECT_TRUE(graphs->graphsChanged);
        const int32_t end = words.count;
        // Rewinds the buffer, so the update writes over the same range. Ending at the same count
        // shows that no record grew or moved, which keeps numberAt and colourAt valid.
        words.setCount(0);
        full = 0;
        ASSERT_TRUE(graph->serialize(words, true, &full, false));
        EXPECT_FALSE(full);
        ASSERT_EQ(words.count, end);
        EXPECT_EQ(words[numberAt], bitsOf(f.number));
        for (int c = 0; c < 4; ++c) EXPECT_EQ(words[colourAt + c], bitsOf(f.colour[c])) << c;
        // Nothing else of the records moved.
        int differing = 0;
        // Skips the one word of the number and the four of the colour, and counts every other word
        // that no longer matches the first serialization.
        for (int32_t i = 0; i < words.count; ++i)
            differing += i != numberAt && (i < colourAt || i >= colourAt + 4) && words[i] != before[i];
        EXPECT_EQ(differing, 0);
    }
    graphs->destroyGraph(graph);
    graph = nullptr;
    EXPECT_EQ(a.sequences.sequenceCount(), 0);
}

TEST_F(GraphBuilding, MappingChannelsBecomeChannelSetEntries) {
    loadScene("channels.tsscene");
    ChannelNameRegistry registry;
    // Names become ids through the registry. They are taken up front so that the table below can
    // state the expected entries.
    const int32_t uvA = registry.getId("uvA"), colours = registry.getId("colours"),
                  attr = registry.getId("attr");
    struct Expect {
        const char* param;
        int32_t entry;
    };
    struct Case {
        const char* plugin;
        int32_t defaultChannel;
        std::vector<Expect> params;
        std::vector<ChannelEntry> set;  // the set afterwards
    };
    // An entry of the set is {0, number} for a numbered channel and {1, id} for a named one, and
    // the parameter receives the index of its entry. A channel equal to the default takes no entry
    // and gives -1: channel_2 gives index 0 with default 0, but -1 and an empty set with default
    // 2. For tile, default 3 removes the middle channel, so the id channel moves from index 2 to
    // 1.
    const Case cases[] = {
        {"channel_2", 0, {{"uv_set_local_idx", 0}}, {{0, 2}}},
        {"channel_0", 0, {{"uv_set_local_idx", -1}}, {}},
        {"channel_2", 2, {{"uv_set_local_idx", -1}}, {}},
        {"bercon_uvw", 0, {{"uv_set_local_idx", 0}}, {{0, 3}}},
        {"place_named", 0, {{"uv_set_local_idx", 0}}, {{1, uvA}}},
        {"place_numbered", 0, {{"uv_set_local_idx", 0}}, {{0, 4}}},
        {"vertex_numbered", 0, {{"uv_set_local_idx", 0}}, {{0, 5}}},
        {"vertex_named", 0, {{"uv_set_local_idx", 0}}, {{1, colours}}},
        {"user_colour", 0, {{"uv_set_local_idx", 0}}, {{1, attr}}},
        {"user_unnamed", 0, {{"uv_set_local_idx", -1}}, {}},
        {"multi", 0, {{"berconID_channel_local_idx", 0}}, {{0, 99}}},
        {"multi", 99, {{"berconID_channel_local_idx", -1}}, {}},
        {"tile",
         0,
         {{"uv_channel_local_idx", 0}, {"center_channel_local_idx", 1}, {"id_channel_local_idx", 2}},
         {{0, 2}, {0, 3}, {0, 99}}},
        {"tile",
         3,
         {{"uv_channel_local_idx", 0}, {"center_channel_local_idx", -1}, {"id_channel_local_idx", 1}},
         {{0, 2}, {0, 99}}},
    };
    build.loadContext = &context;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " with default " + std::to_string(c.defaultChannel));
        // A new set for each case, because entries pile up in it and the expected indices count
        // from an empty one.
        ChannelSet set;
        set.registry = &registry;
        build.channels = &set;
        context.defaultUVChannel = c.defaultChannel;
        // A new graph too: some plugins appear twice with different defaults, and one graph would
        // return the node it already has under that key.
        ShadingGraph* g = graphs->createGraph();
        ShadingNode* n = g->getOrCreateTextureNode(plugin(c.plugin), "", kValueAColorTexture, true, build);
        ASSERT_NE(n, nullptr);
        for (const Expect& e : c.params) {
            ASSERT_NE(n->findParam(e.param), nullptr) << e.param;
            EXPECT_EQ(n->findParam(e.param)->v.i, e.entry) << e.param;
        }
        ASSERT_EQ(set.count, int32_t(c.set.size()));
        for (int32_t i = 0; i < set.count; ++i) EXPECT_EQ(set.entries[i], c.set[i]) << i;
        graphs->destroyGraph(g);
    }
}

TEST_F(GraphBuilding, MappingChannelsWithoutASetOrWithAFullOne) {
    loadScene("channels.tsscene");
    build.channels = nullptr;
    ShadingNode* n = nodeOf("channel_2");
    ASSERT_NE(n, nullptr);
    // With no set to hold the channel, the index is -1 just as for the default channel, and the
    // node is still built.
    EXPECT_EQ(n->findParam("uv_set_local_idx")->v.i, -1);

    ChannelSet full;
    // Channels 10 to 17 with default 0 take all eight places, so channel 2 finds no room below and
    // gives -1.
    for (int32_t c = 10; c < 18; ++c) full.addNumber(c, 0);
    ASSERT_EQ(full.count, 8);
    EXPECT_EQ(resolveUVChannel(&full, plugin("channel_2"), 0, false, false), -1);
    // A null plugin names no channel and also gives -1.
    EXPECT_EQ(resolveUVChannel(&full, nullptr, 0, false, false), -1);
    // Entries already in the set are found again.
    EXPECT_EQ(resolveUVChannel(&full, plugin("place_numbered"), 4, false, false), -1);
    ChannelSet set;
    set.addNumber(4, 0);
    // Channel 4 is already at index 0, so that index is returned and nothing has to be added.
    EXPECT_EQ(resolveUVChannel(&set, plugin("place_numbered"), 0, false, false), 0);
    // A plugin without a mapping channel gives -1 even though the set has room.
    EXPECT_EQ(resolveUVChannel(&set, plugin("colour_a"), 0, false, false), -1);
}

}  // namespace
}  // namespace nebx
