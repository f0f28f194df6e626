// Animated node parameters: the destination pool, what each value type writes, and sampling.
#include "src/materials/shading_graph_anim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/zelk/value_types.h"
#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph_fixture_test.h"

namespace nebx {
namespace {

using testing::TestTypes;

TEST(ShadingGraphAnimDstPool, BlocksOfTenAndReleasedElementsAreReused) {
    ShadingGraphAnimDstPool pool;
    std::vector<ShadingGraphAnimDst*> taken;
    // Ten allocations exactly fill the first block, so its cost is 10 * 184 + 32 = 1872 bytes. The
    // eleventh below finds no room and no released element, which adds a second block and doubles
    // the total to 3744.
    for (int i = 0; i < 10; ++i) taken.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.bytes(), 10 * 184 + 32);
    taken.push_back(pool.allocate());
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.bytes(), 2 * (10 * 184 + 32));
    EXPECT_EQ(pool.liveCount(), 11);
    for (ShadingGraphAnimDst* d : taken) EXPECT_EQ(d->pool, &pool);

    // Two of eleven go back, leaving 9 live. The blocks stay as they are, because releasing only
    // relinks elements.
    taken[3]->release();
    taken[7]->release();
    EXPECT_EQ(pool.liveCount(), 9);
    // The last released comes back first, with its free-list link cleared.
    EXPECT_EQ(pool.allocate(), taken[7]);
    EXPECT_EQ(taken[7]->nextFree, nullptr);
    EXPECT_EQ(pool.allocate(), taken[3]);
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.liveCount(), 11);

    pool.clear();
    EXPECT_EQ(pool.blockCount(), 0);
    EXPECT_EQ(pool.bytes(), 0);
    EXPECT_EQ(pool.liveCount(), 0);
    // Works only if clear() also reset the current block and the free list; a leftover pointer to
    // either would hand out freed memory. The pointers in taken are dead by now.
    pool.allocate();
    EXPECT_EQ(pool.blockCount(), 1);
}

TEST(ShadingGraphAnimDstPool, ABlockSizeBelowOneMakesBlocksOfOne) {
    // The constructor raises 0 to 1, so each allocation needs its own block: 184 + 32 = 216 bytes,
    // 432 for the two.
    ShadingGraphAnimDstPool pool(0);
    pool.allocate();
    pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.bytes(), 2 * (184 + 32));
}

TEST(ShadingGraphAnimDstPool, ASequenceReleasesItsDestinationWhenReplacedOrDeleted) {
    ShadingGraphAnimDstPool pool;
    ShadingGraphAnimDst* first = pool.allocate();
    ShadingGraphAnimDst* second = pool.allocate();
    {
        AnimSequence sequence(8, kAnimFloat);
        sequence.setDestination(first);
        // Replacing the destination releases first, which brings the live count from 2 to 1. The
        // end of the scope destroys the sequence and releases second the same way, while the block
        // remains for reuse.
        sequence.setDestination(second);
        EXPECT_EQ(pool.liveCount(), 1);
    }
    EXPECT_EQ(pool.liveCount(), 0);
    EXPECT_EQ(pool.blockCount(), 1);
}

// One node of every animatable value type, in a graph under a parent graph.
struct AnimNodes {
    AnimNodes() : manager(nullptr, noDevices), parent(&manager, nullptr), graph(&manager, &parent) {
        type = types.make(
            "Everything", 40,
            {TestTypes::param("i", kValueInt, 3), TestTypes::param("b", kValueBool, 4),
             TestTypes::param("f", kValueFloat, 5), TestTypes::param("tf", kValueFloatTexture, 6),
             TestTypes::param("v", kValueVector, 7), TestTypes::param("tv", kValueVectorTexture, 10),
             TestTypes::param("c", kValueColor, 13), TestTypes::param("a", kValueAColor, 16),
             TestTypes::param("ta", kValueAColorTexture, 20), TestTypes::param("m", kValueMatrix, 24),
             TestTypes::param("t", kValueTransform, 24), TestTypes::param("l", kValueFloatList, 36)},
            {TestTypes::output(4)});
        node = graph.createNode(type);
        // Serves as a link target and as the control: an apply() aimed at node must leave this one
        // unmarked.
        other = graph.createNode(type);
    }

    // Takes a destination from the graph's own pool and aims it at one parameter of node. The
    // offset keeps its default of -1, as suits a parameter destination.
    ShadingGraphAnimDst* aimedAt(const char* param) {
        ShadingGraphAnimDst* d = graph.animDestinations().allocate();
        d->node = node;
        d->param = node->findParam(param);
        return d;
    }
    // Building the nodes may already have set these flags, so they are cleared before the step
    // under test; otherwise allMarked() could pass without any apply().
    void clearMarks() { node->changed = graph.changed = parent.changed = manager.graphsChanged = 0; }
    // One flag for each level a change has to climb: the node, its graph, the parent graph and the
    // manager.
    bool allMarked() const {
        return node->changed && graph.changed && parent.changed && manager.graphsChanged;
    }

    // Members are initialised in the order declared here, whatever the initialiser list says. The
    // table comes first because the manager's constructor takes it, then the manager, then the
    // parent that graph is given.
    TsUtils::Table<Device*> noDevices;
    ShadingGraphManager manager;
    ShadingGraph parent;
    ShadingGraph graph;
    TestTypes types;
    const ShadingNodeType* type = nullptr;
    ShadingNode* node = nullptr;
    ShadingNode* other = nullptr;
};

// Table of cases, each with a run step that sets up and applies a value and a check step that
// reads it back. The loop at the end adds the checks shared by all of them, so a case states only
// where its value must land.
TEST(AnimDestinations, EachValueTypeWritesItsPlace) {
    // All zeros, so that every non-zero component found later must have come from apply().
    const float unit[4] = {0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(AnimNodes&)> run;
        std::function<void(AnimNodes&)> check;
    };
    const Case cases[] = {
        {"int", [](AnimNodes& t) { t.aimedAt("i")->apply(int32_t(-7)); },
         [](AnimNodes& t) { EXPECT_EQ(t.node->findParam("i")->v.i, -7); }},
        {"bool from 5", [](AnimNodes& t) { t.aimedAt("b")->apply(int32_t(5)); },
         [](AnimNodes& t) { EXPECT_EQ(t.node->findParam("b")->v.b, 1); }},
        {"bool from 0",
         [](AnimNodes& t) {
             // Starts at 1, since a 0 found in a fresh parameter would not prove that anything was
             // written.
             t.node->findParam("b")->v.b = 1;
             t.aimedAt("b")->apply(int32_t(0));
         },
         [](AnimNodes& t) { EXPECT_EQ(t.node->findParam("b")->v.b, 0); }},
        {"float", [](AnimNodes& t) { t.aimedAt("f")->apply(2.5f); },
         [](AnimNodes& t) { EXPECT_EQ(t.node->findParam("f")->v.f[0], 2.5f); }},
        {"float texture on a constant",
         [&](AnimNodes& t) {
             // The constant starts at 1 and must end at 4, while the parameter's own v.f[0] stays
             // 0: the write goes through the link and not into the parameter.
             t.node->findParam("tf")->link = t.graph.addFloatConstant(1.0f);
             t.aimedAt("tf")->apply(4.0f);
         },
         [](AnimNodes& t) {
             EXPECT_EQ(t.graph.constantValue(t.node->findParam("tf")->link)[0], 4.0f);
             EXPECT_EQ(t.node->findParam("tf")->v.f[0], 0.0f);
         }},
        {"float texture linked to a node",
         [&](AnimNodes& t) {
             // This constant is linked to nothing. It is there so that a write that ignored the
             // link's meaning would show, as its value would no longer be 1.
             t.graph.addFloatConstant(1.0f);
             testing::link(t.node, t.node->findParamIndex("tf"), t.other);
             t.aimedAt("tf")->apply(4.0f);
         },
         [](AnimNodes& t) {
             EXPECT_EQ(t.node->findParam("tf")->link, int32_t(t.other->index));
             // Link -1 names the first constant. Constants have negative links and nodes have
             // their index, from 0 up, which is how one int can tell the two apart.
             EXPECT_EQ(t.graph.constantValue(-1)[0], 1.0f);
             EXPECT_EQ(t.node->findParam("tf")->v.f[0], 0.0f);
         }},
        {"float texture with a link past the constants",
         [&](AnimNodes& t) {
             // The most negative int, so it lies on the constants' side of the sign, but the graph
             // has no constants at all. The lookup must give null and the value must be dropped.
             t.node->findParam("tf")->link = int32_t(0x80000000u);
             t.aimedAt("tf")->apply(4.0f);
         },
         [](AnimNodes& t) { EXPECT_EQ(t.graph.constants.count(), 0); }},
        {"vector",
         [](AnimNodes& t) {
             t.aimedAt("v")->apply(TsUtils::Vector{1, 2, 3});
         },
         [](AnimNodes& t) {
             const float* f = t.node->findParam("v")->v.f;
             EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 2, 3}));
         }},
        {"vector texture on a constant",
         [&](AnimNodes& t) {
             // The constant holds four floats and a vector writes three, so the fourth must still
             // be the 0 from unit.
             t.node->findParam("tv")->link = t.graph.addVectorConstant(unit);
             t.aimedAt("tv")->apply(TsUtils::Vector{1, 2, 3});
         },
         [](AnimNodes& t) {
             const float* f = t.graph.constantValue(t.node->findParam("tv")->link);
             EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, 3, 0}));
         }},
        {"colour",
         [](AnimNodes& t) {
             t.aimedAt("c")->apply(TsUtils::Color{0.5f, 0.25f, 1});
         },
         [](AnimNodes& t) {
             const float* f = t.node->findParam("c")->v.f;
             EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{0.5f, 0.25f, 1}));
         }},
        {"acolor",
         [](AnimNodes& t) {
             t.aimedAt("a")->apply(TsUtils::AColor{1, 2, 3, 4});
         },
         [](AnimNodes& t) {
             const float* f = t.node->findParam("a")->v.f;
             EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, 3, 4}));
         }},
        {"acolor texture on a constant",
         [&](AnimNodes& t) {
             t.node->findParam("ta")->link = t.graph.addAColorConstant(unit);
             t.aimedAt("ta")->apply(TsUtils::AColor{1, 2, 3, 4});
         },
         [](AnimNodes& t) {
             const float* f = t.graph.constantValue(t.node->findParam("ta")->link);
             EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, 3, 4}));
         }},
        {"matrix",
         [](AnimNodes& t) {
             // The nine numbers count up row by row, so the flat comparison below also catches a
             // transposed or shifted copy.
             t.aimedAt("m")->apply(TsUtils::Matrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
         },
         [](AnimNodes& t) {
             const float* m = t.node->findParam("m")->matrix();
             EXPECT_EQ(std::vector<float>(m, m + 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
         }},
        {"transform",
         [](AnimNodes& t) {
             // Matrix first and offset behind it: 1 to 9 are the rows and 10 to 12 the offset,
             // matching the twelve floats that apply() copies at once.
             t.aimedAt("t")->apply(
                 TsUtils::FloatTransform{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {10, 11, 12}});
         },
         [](AnimNodes& t) {
             const float* m = t.node->findParam("t")->matrix();
             EXPECT_EQ(std::vector<float>(m, m + 12),
                       (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
         }},
        {"float list",
         [](AnimNodes& t) {
             // A list of three is followed by a shorter one. The parameter must end with a count
             // of 2 and the values 9 and 8, so the second apply() replaces the list instead of
             // overwriting its first elements.
             TsUtils::SharedArray<float> three;
             three.allocate(3);
             for (int i = 0; i < 3; ++i) three.data()[i] = float(i + 1);
             t.aimedAt("l")->apply(three);
             TsUtils::SharedArray<float> two;
             two.allocate(2);
             two.data()[0] = 9;
             two.data()[1] = 8;
             t.aimedAt("l")->apply(two);
         },
         [](AnimNodes& t) {
             const ShadingNodeParam* l = t.node->findParam("l");
             ASSERT_EQ(l->count, 2);
             EXPECT_EQ(std::vector<float>(l->floats(), l->floats() + 2), (std::vector<float>{9, 8}));
         }},
        {"file name",
         [](AnimNodes& t) {
             ShadingGraphAnimDst* d = t.aimedAt("i");
             // A string goes to the node's fileName and needs no param, so this is how a
             // destination for a member of the node looks.
             d->param = nullptr;
             d->apply(TsUtils::CharString("frame_0003.png"));
         },
         [](AnimNodes& t) { EXPECT_STREQ(t.node->fileName.c_str(), "frame_0003.png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh nodes for each case, so that no constant, link or mark carries over to the next.
        AnimNodes t;
        t.clearMarks();
        c.run(t);
        c.check(t);
        // Holds for the dropped values too: apply() marks the node changed even when a texture
        // parameter has no constant to write.
        EXPECT_TRUE(t.allMarked());
        EXPECT_FALSE(t.other->changed);
    }
}

TEST(AnimDestinations, TheGraphsPoolTakesItsDestinationsBack) {
    AnimNodes t;
    ShadingGraph& graph = t.graph;
    AnimSequenceManager sequences;
    AnimSequence* s = sequences.createSequence(8, kAnimFloat);
    s->setDestination(t.aimedAt("f"));
    // Records the sequence in the graph's own list, which is what releaseDestinations() is given
    // below.
    graph.addAnimSequence(&sequences, s);
    EXPECT_EQ(graph.animDestinations().liveCount(), 1);
    // Does two things at once: the destination returns to the graph's pool, so none is live, and
    // the sequence itself leaves the manager.
    sequences.releaseDestinations(graph.sequences);
    EXPECT_EQ(graph.animDestinations().liveCount(), 0);
    EXPECT_EQ(sequences.sequenceCount(), 0);
}

// A destination that records what reached it.
class Recorder : public AnimFloatDestination,
                 public AnimIntDestination,
                 public AnimStringDestination,
                 public AnimFloatArrayDestination {
public:
    void apply(const float& v) override { floats.push_back(v); }
    void apply(const int32_t& v) override { ints.push_back(v); }
    // A null c_str() is turned into an empty text, because building a std::string from a null
    // pointer is undefined.
    void apply(const TsUtils::CharString& v) override { texts.emplace_back(v.c_str() ? v.c_str() : ""); }
    void apply(const TsUtils::SharedArray<float>& v) override {
        arrays.emplace_back(v.data(), v.data() + v.count());
    }
    // Counts only. The recorder lives on the test's stack, so there is nothing to free or hand
    // back.
    void release() override { ++released; }
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::vector<std::vector<float>> arrays;
    int released = 0;
};

// Makes a sequence with one key per time and leaves the key values at their defaults for the
// caller to fill. An empty list of times gives a sequence without keys.
AnimSequence* keyed(AnimSequenceManager& m, int32_t kind, int32_t valueType, std::vector<double> times) {
    AnimSequence* s = m.createSequence(kind, valueType);
    s->resize(int32_t(times.size()));
    for (size_t i = 0; i < times.size(); ++i) s->setKeyTime(int32_t(i), times[i]);
    return s;
}

TEST(AnimSequenceSampling, FloatsClampInterpolateAndSnapToKeys) {
    AnimSequenceManager m;
    // Two keys share time 10, which makes a jump: the value ramps from 0 to 10, steps to 100 and
    // ramps on to 200. At exactly 10 the earlier key wins and gives 10; at 15 the result is
    // halfway from 100 to 200, so 150. Times before 0 and after 20 take the first and last key.
    AnimSequence* s = keyed(m, 8, kAnimFloat, {0.0, 10.0, 10.0, 20.0});
    s->keyValue(0).f[0] = 0;
    s->keyValue(1).f[0] = 10;
    s->keyValue(2).f[0] = 100;
    s->keyValue(3).f[0] = 200;
    struct Case {
        double t;
        float value;
    };
    const Case cases[] = {
        {-5, 0}, {0, 0}, {2.5, 2.5f}, {10 - 5e-10, 10}, {10, 10}, {15, 150}, {20 + 5e-10, 200}, {99, 200},
    };
    for (const Case& c : cases) {
        AnimValue v;
        ASSERT_TRUE(s->sample(c.t, v));
        EXPECT_FLOAT_EQ(v.f[0], c.value) << "at " << c.t;
    }
    // With no keys there is no value to give, and sample() says so by returning false.
    AnimSequence* empty = m.createSequence(8, kAnimFloat);
    AnimValue v;
    EXPECT_FALSE(empty->sample(0.0, v));
}

TEST(AnimSequenceSampling, IntsTruncateStringsHoldArraysKeepTheEarlierLength) {
    AnimSequenceManager m;
    AnimSequence* ints = keyed(m, 8, kAnimInt, {0.0, 1.0});
    // Key 0 keeps its default of 0, so the ints run from 0 to 1.
    ints->keyValue(1).i = 1;
    AnimSequence* texts = keyed(m, 8, kAnimString, {0.0, 1.0});
    texts->keyValue(0).text = TsUtils::CharString("a");
    texts->keyValue(1).text = TsUtils::CharString("b");
    AnimSequence* arrays = keyed(m, 8, kAnimFloatArray, {0.0, 1.0});
    // Four elements at the first key, 0 to 3, against two at the second, so elements 2 and 3 have
    // no partner to blend with.
    arrays->keyValue(0).array.allocate(4);
    for (int i = 0; i < 4; ++i) arrays->keyValue(0).array.data()[i] = float(i);
    arrays->keyValue(1).array.allocate(2);
    arrays->keyValue(1).array.data()[0] = 10;
    arrays->keyValue(1).array.data()[1] = 20;
    Recorder r;
    ints->setDestination(&r);
    texts->setDestination(&r);
    arrays->setDestination(&r);
    // At 0.999 the int blends to 0.999 and truncates to 0, and the string still holds its earlier
    // key. Array element 0 is 0 * 0.001 + 10 * 0.999 = 9.99, element 1 is 1 * 0.001 + 20 * 0.999 =
    // 19.981, and elements 2 and 3 keep the earlier key's 2 and 3.
    EXPECT_TRUE(m.evaluate(0.999, 255));
    // Exactly on the second key the later array is delivered whole, with its own length of 2.
    EXPECT_TRUE(m.evaluate(1.0, 8));
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(r.arrays.size(), 2u);
    EXPECT_EQ(r.arrays[1], (std::vector<float>{10, 20}));
    ASSERT_EQ(r.arrays[0].size(), 4u);
    EXPECT_NEAR(r.arrays[0][0], 9.99f, 1e-4);
    EXPECT_NEAR(r.arrays[0][1], 0.001f + 19.98f, 1e-4);
    EXPECT_EQ(r.arrays[0][2], 2.0f);
    EXPECT_EQ(r.arrays[0][3], 3.0f);
    // The recorder is destroyed before the manager, being declared after it. Detaching here keeps
    // the sequences from releasing a destination that no longer exists.
    ints->setDestination(nullptr);
    texts->setDestination(nullptr);
    arrays->setDestination(nullptr);
}

TEST(AnimSequenceSampling, TheMaskSelectsByKindAndSequencesWithoutAFaceAreSkipped) {
    AnimSequenceManager m;
    AnimSequence* light = keyed(m, 2, kAnimFloat, {0.0});
    AnimSequence* texture = keyed(m, 8, kAnimFloat, {0.0});
    AnimSequence* colour = keyed(m, 8, kAnimColor, {0.0});  // the recorder has no colour face
    keyed(m, 8, kAnimFloat, {});                            // no keys, no destination
    Recorder r;
    light->setDestination(&r);
    texture->setDestination(&r);
    colour->setDestination(&r);
    EXPECT_FALSE(m.evaluate(0.0, 0));
    EXPECT_FALSE(m.evaluate(0.0, 0x100));  // only the low byte counts
    // Kinds are bits in the mask: 2 selects the light sequence alone and adds one float. The mask
    // 255 then selects light and texture, which brings the total to 1 + 2 = 3, while the colour
    // sequence is selected but has nowhere to write.
    EXPECT_TRUE(m.evaluate(0.0, 2));
    EXPECT_EQ(r.floats.size(), 1u);
    EXPECT_TRUE(m.evaluate(0.0, 255));
    EXPECT_EQ(r.floats.size(), 3u);
    for (AnimSequence* s : {light, texture, colour}) s->setDestination(nullptr);
    // All three are released, the colour one included: a destination is held and given back even
    // if its value type could not reach it.
    EXPECT_EQ(r.released, 3);
}

}  // namespace
}  // namespace nebx
