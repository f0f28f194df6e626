// Bitmap nodes: their texture requests and colour parameters, and the keyed file names and
// frame numbers that reach the node's image-sequence record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "sdkutils/base/plugin_manager.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/animated_param.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/shading_graph.h"
#include "src/materials/shading_graph_anim.h"
#include "src/materials/texture_requests_fake_test.h"

namespace nebx {
namespace {

// Builds nodes against a recording texture source, which hands out the indices set here and logs
// requests, releases and pins, so that a test can check what was asked for and in which order.
class BitmapNodes : public testing::GraphSceneTest {
protected:
    void SetUp() override {
        GraphSceneTest::SetUp();
        setUpGraph("bitmap_nodes.tsscene");
        build.textures = &textures;
        build.loadContext = &context;
        textures.indices["wood.png"] = 3;
        textures.indices["raw_buffer"] = 4;
        textures.indices["a.png"] = 5;
    }
    // A null node is reported with its plugin name but still returned, since ASSERT_NE cannot be
    // used in a function that returns a value. A test that must stop there asserts on the result
    // itself.
    ShadingNode* bitmap(const char* name) {
        ShadingNode* n = graph->getOrCreateTextureNode(plugin(name), "", kValueAColorTexture, true, build);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // The node must have a parameter of this name, because the result of findParam is read at
    // once. The helper also has to fit its type: ints are in v.i, bools in v.b.
    static int32_t intOf(ShadingNode* n, const char* name) { return n->findParam(name)->v.i; }
    static bool boolOf(ShadingNode* n, const char* name) { return n->findParam(name)->v.b != 0; }

    testing::RecordingTextures textures;
};

TEST_F(BitmapNodes, AFileGetsItsTextureAndColourParameters) {
    ShadingNode* n = bitmap("gamma_bitmap");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(intOf(n, "bitmap_tex_id"), 3);
    EXPECT_EQ(intOf(n, "bitmap_color_space"), 1);
    // The node stores the inverse, 1 / 2.2 or about 0.4545, while the texture request below
    // carries the gamma of 2.2 itself.
    EXPECT_NEAR(n->findParam("bitmap_inv_gamma")->v.f[0], 1.0f / 2.2f, 1e-6f);
    EXPECT_TRUE(boolOf(n, "bitmap_maya_compatible"));
    EXPECT_TRUE(boolOf(n, "bitmap_force_alpha_to_one"));
    ASSERT_EQ(textures.requests.size(), 1u);
    EXPECT_EQ(textures.requests[0].path, "wood.png");
    EXPECT_FLOAT_EQ(textures.requests[0].settings.gamma, 2.2f);
    EXPECT_EQ(textures.requests[0].settings.colorSpace, 1);
    // The graph keeps one reference of the texture.
    EXPECT_EQ(graph->textureRefs.count(), 1);
    // References of image sequences are kept apart from those of plain files, because
    // updateImageSequences replaces them from frame to frame.
    EXPECT_EQ(graph->sequenceTextureRefs.count(), 0);

    EXPECT_FALSE(boolOf(bitmap("max_bitmap"), "bitmap_force_alpha_to_one"));
}

TEST_F(BitmapNodes, RawBuffersAndMissingBuffers) {
    ShadingNode* raw = bitmap("raw_bitmap");
    EXPECT_EQ(intOf(raw, "bitmap_tex_id"), 4);
    ASSERT_EQ(textures.requests.size(), 1u);
    // The pixels come from the plugin and not from a path, so the node keeps no file name and is
    // no image sequence.
    EXPECT_TRUE(textures.requests[0].fromPlugin);
    EXPECT_TRUE(raw->fileName.empty());
    EXPECT_EQ(raw->imageSequence, 0);
    EXPECT_EQ(intOf(bitmap("no_buffer"), "bitmap_tex_id"), -1);
    // Still the one request from before: a bitmap without a buffer gets index -1 and asks for
    // nothing.
    EXPECT_EQ(textures.requests.size(), 1u);
}

TEST_F(BitmapNodes, NormalMapLoadingOnlyThroughMainInputs) {
    build.normalMap = 1;
    bitmap("gamma_bitmap");
    ASSERT_EQ(textures.requests.size(), 1u);
    EXPECT_EQ(textures.requests[0].variant.forLinearNormalMapInTangentSpace, 1);
    // Leaves only the requests of the next node for the loop below.
    textures.requests.clear();
    graph->getOrCreateTextureNode(plugin("masked"), "", kValueAColorTexture, true, build);
    // With no requests the loop would pass without checking anything. normalMap is still 1 here,
    // so a flag of 0 shows that it is not handed on to the bitmaps this node reaches.
    ASSERT_FALSE(textures.requests.empty());
    for (const auto& r : textures.requests) EXPECT_EQ(r.variant.forLinearNormalMapInTangentSpace, 0) << r.path;
}

TEST_F(BitmapNodes, KeyedFileAndFrameNumberReachTheNode) {
    AnimSequenceManager sequences;
    AnimatedParamList list;
    FrameSettings settings;
    settings.animated = 1;
    AnimationContext animation;
    // recordsAnimation needs all three pointers, settings->animated set and no live link; if one
    // were missing, no key would be recorded.
    animation.sequences = &sequences;
    animation.params = &list;
    animation.settings = &settings;
    // Set before the node is built, because its parameters are registered during the build.
    build.animation = &animation;
    ShadingNode* n = bitmap("keyed_bitmap");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->imageSequence, 1);
    EXPECT_EQ(graph->hasImageSequence, 1);
    // One sequence for the file name and one for the frame number.
    EXPECT_EQ(sequences.sequenceCount(), 2);
    EXPECT_EQ(graph->sequenceTextureRefs.count(), 1);
    loadAnimationFrames(list, settings, nullptr, nullptr);
    // Cleared after loading, so that the flag checked below can only come from evaluate.
    graphs->graphsChanged = 0;
    // Evaluating writes through the destinations attached during the build, straight into the
    // node, and marks both the node and the graphs as changed.
    ASSERT_TRUE(sequences.evaluate(10.0, 255));
    EXPECT_STREQ(n->fileName.c_str(), "b.png");
    EXPECT_EQ(n->sequence.frameNumber, 11);
    EXPECT_TRUE(n->changed);
    EXPECT_TRUE(graphs->graphsChanged);
}

TEST_F(BitmapNodes, AnImageSequenceTakesEachFramesTextureBeforeReleasingTheLast) {
    textures.indices.insert({{"seq_0.png", 6}, {"seq_1.png", 7}, {"seq_2.png", 8}});
    ShadingNode* n = bitmap("sequence_bitmap");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->imageSequence, 1);
    EXPECT_EQ(graph->hasImageSequence, 1);
    EXPECT_EQ(intOf(n, "bitmap_tex_id"), 6);
    ASSERT_EQ(graph->sequenceTextureRefs.count(), 1);
    EXPECT_EQ(graph->textureRefs.count(), 0);

    struct Step {
        int32_t frame;
        int32_t texture;
        bool changed;
    };
    // The same frame twice keeps its texture; a frame without a file has none.
    int32_t previous = 6;
    for (const Step& s : {Step{1, 7, true}, Step{1, 7, false}, Step{5, -1, true}, Step{2, 8, true}}) {
        // Cleared for each step, so that the events and flags below belong to this update alone.
        textures.events.clear();
        graphs->graphsChanged = 0;
        n->changed = 0;
        EXPECT_EQ(graph->updateImageSequences(nullptr, s.frame, &textures), s.changed) << s.frame;
        EXPECT_EQ(intOf(n, "bitmap_tex_id"), s.texture) << s.frame;
        EXPECT_EQ(graphs->graphsChanged != 0, s.changed) << s.frame;
        // The incremental upload rewrites the node's words only when it is marked.
        EXPECT_EQ(n->changed != 0, s.changed) << s.frame;
        ASSERT_FALSE(textures.events.empty());
        // The request has to come first. When a frame keeps its texture, releasing first could
        // drop the last reference and force the same file to be loaded again.
        EXPECT_EQ(textures.events[0], "request seq_" + std::to_string(s.frame) + ".png");
        // Repeating frame 1 requests texture 7 again and releases it once, so one reference
        // remains. Frame 5 has no texture and leaves none.
        EXPECT_EQ(graph->sequenceTextureRefs.count(), s.texture >= 0 ? 1 : 0);
        if (previous >= 0) {
            const auto& e = textures.events;
            // The search starts after the first event, so the release is found only if it follows
            // the request. After frame 5 previous is -1, and no release is expected.
            EXPECT_NE(std::find(e.begin() + 1, e.end(), "release " + std::to_string(previous)), e.end());
        }
        previous = s.texture;
    }
    // The new frame's reference takes the graph's in-use state.
    EXPECT_EQ(textures.pins[8], 0);
    graph->setTexturesInUse(true);
    EXPECT_EQ(textures.pins[8], 1);
    EXPECT_TRUE(graph->updateImageSequences(nullptr, 0, &textures));
    // Going from texture 8 to 6 moves the pin too: 6 gains one and 8 gives its own back.
    EXPECT_EQ(textures.pins[6], 1);
    EXPECT_EQ(textures.pins[8], 0);
}

TEST_F(BitmapNodes, AFixedFrameNumberShowsOneFileAtEveryFrame) {
    textures.indices.insert({{"seq_2.png", 8}});
    ShadingNode* n = bitmap("fixed_bitmap");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(intOf(n, "bitmap_tex_id"), 8);
    // Frame 7 still resolves to seq_2.png, so the index stays 8 and the update reports no change.
    EXPECT_FALSE(graph->updateImageSequences(nullptr, 7, &textures));
    EXPECT_EQ(intOf(n, "bitmap_tex_id"), 8);
    EXPECT_EQ(textures.requests.back().path, "seq_2.png");
    // A plain file is no sequence and is not requested again.
    ShadingNode* plain = bitmap("gamma_bitmap");
    EXPECT_EQ(plain->imageSequence, 0);
}

TEST(ImageSequenceFields, IntsLandByOffsetAndOtherOffsetsChangeNothing) {
    ImageSequenceParams s;
    // This field is a flag, so the 5 is checked only as true; the three below must keep their
    // exact values, the negative one included.
    writeSequenceField(s, kSequenceFrameSequence, 5);
    writeSequenceField(s, kSequenceFrameNumber, 7);
    writeSequenceField(s, kSequenceFrameOffset, -2);
    writeSequenceField(s, kSequenceStartFrame, 3);
    writeSequenceField(s, 0, 99);   // the current frame is the per-frame update's
    writeSequenceField(s, 20, 99);  // past the record
    EXPECT_TRUE(s.frameSequence);
    EXPECT_EQ(s.frameNumber, 7);
    EXPECT_EQ(s.frameOffset, -2);
    EXPECT_EQ(s.listStartFrame, 3);
    // Still 0 although 99 was written at offset 0: a write to an offset other than the four named
    // ones is dropped.
    EXPECT_EQ(s.currentFrame, 0);
}

}  // namespace
}  // namespace nebx
