// Keyed material inputs: registration, what each face writes, the refresh of the BRDF
// record, the destination pool, and either order of destroying the sequences' manager and
// their users.
#include "src/materials/material_anim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/zelk/value_types.h"
#include "src/materials/animated_param.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/shading_graph.h"
#include "src/materials/shading_graph_anim.h"

namespace nebx {
namespace {

class MaterialAnimTest : public testing::MaterialSceneTest {
protected:
    void SetUp() override {
        MaterialSceneTest::SetUp();
        loadScene("animated_materials.tsscene");
        settings.animated = 1;
        animation.sequences = sequences.get();
        animation.params = &params;
        animation.settings = &settings;
    }

    // Loads the plugin with the animation context and fills its sequences.
    int32_t loadAnimated(const char* name) {
        const int32_t index = manager->loadMaterial(plugin(name), context, &animation);
        loadAnimationFrames(params, settings, nullptr, nullptr);
        return index;
    }
    MaterialEx* brdfMaterial(int32_t index) { return manager->brdfMaterials[~index]; }

    FrameSettings settings;
    std::unique_ptr<AnimSequenceManager> sequences = std::make_unique<AnimSequenceManager>();
    AnimatedParamList params;
    AnimationContext animation;
};

void expectColor(const float* v, float r, float g, float b) {
    EXPECT_NEAR(v[0], r, 1e-5f);
    EXPECT_NEAR(v[1], g, 1e-5f);
    EXPECT_NEAR(v[2], b, 1e-5f);
}

TEST_F(MaterialAnimTest, AKeyedDiffuseColourReachesTheInputAndTheSlot) {
    const int32_t index = loadAnimated("keyed_mtl");
    ASSERT_LT(index, 0);
    EXPECT_GT(sequences->sequenceCount(), 0);
    for (auto [frame, r, b] : {std::tuple{5.0, 0.5f, 0.5f}, {10.0, 0.0f, 1.0f}, {0.0, 1.0f, 0.0f}}) {
        manager->recordsDirty = false;
        EXPECT_TRUE(sequences->evaluate(frame, 255));
        EXPECT_TRUE(manager->recordsDirty) << frame;
        expectColor(brdfRecord(index).diffuse.value, r, 0, b);
        expectColor(brdfRecord(index).slots[0].value, r, 0, b);
    }
}

TEST_F(MaterialAnimTest, AKeyedAmountScalesItsInput) {
    const int32_t index = loadAnimated("keyed_light");
    ASSERT_LT(index, 0);
    sequences->evaluate(5.0, 255);
    expectColor(brdfRecord(index).emission.value, 2, 2, 2);
}

TEST_F(MaterialAnimTest, WhatRegistersNothing) {
    const int32_t one = loadAnimated("one_key_diffuse");
    EXPECT_EQ(sequences->sequenceCount(), 0);
    EXPECT_EQ(brdfMaterial(one)->animStates, nullptr);
    // A live-linked load, and a load without animation, record nothing either.
    int dummy = 0;
    animation.liveLink = &dummy;
    context.sourceId = 1;
    loadAnimated("keyed_mtl");
    animation.liveLink = nullptr;
    settings.animated = 0;
    context.sourceId = 2;
    loadAnimated("keyed_mtl");
    EXPECT_EQ(sequences->sequenceCount(), 0);
}

TEST_F(MaterialAnimTest, FacesWithoutAPlaceChangeNothing) {
    const int32_t index = loadAnimated("keyed_mtl");
    MaterialEx* m = brdfMaterial(index);
    MaterialAnimDst d;
    d.owner = m;
    d.inputSlot = 0;
    d.offset = 8;
    manager->recordsDirty = false;
    // No animated bitmap entry for the slot: ints and strings change nothing.
    static_cast<AnimIntDestination&>(d).apply(7);
    static_cast<AnimStringDestination&>(d).apply(TsUtils::CharString("b.png"));
    EXPECT_FALSE(manager->recordsDirty);
    // With one they land in its image-sequence record and file name.
    FrameTextureSource entry;
    entry.slot = 0;
    m->frameTextureSources.add(entry);
    static_cast<AnimIntDestination&>(d).apply(7);
    static_cast<AnimStringDestination&>(d).apply(TsUtils::CharString("b.png"));
    EXPECT_TRUE(manager->recordsDirty);
    EXPECT_EQ(m->frameTextureSources[0].sequence.frameNumber, 7);
    EXPECT_STREQ(m->frameTextureSources[0].file.c_str(), "b.png");
}

TEST_F(MaterialAnimTest, AnimatedCropOffsetsTheSlot) {
    const int32_t index = loadAnimated("keyed_mtl");
    MaterialEx* m = brdfMaterial(index);
    MaterialInputAnimState* s = m->animState(0);
    ASSERT_NE(s, nullptr);
    for (float& f : s->uvwTransform) f = 0;
    s->uvwTransform[0] = s->uvwTransform[4] = s->uvwTransform[8] = 1;
    MaterialAnimDst d;
    d.owner = m;
    d.inputSlot = 0;
    d.offset = 124;
    d.valuePointer = reinterpret_cast<uint8_t*>(s) + 124;  // u
    static_cast<AnimFloatDestination&>(d).apply(0.25f);
    d.offset = 128;
    d.valuePointer = reinterpret_cast<uint8_t*>(s) + 128;  // v
    static_cast<AnimFloatDestination&>(d).apply(0.5f);
    EXPECT_FLOAT_EQ(brdfRecord(index).slots[0].uvOffsetU, 0.25f);
    EXPECT_FLOAT_EQ(brdfRecord(index).slots[0].uvOffsetV, -0.5f);
    EXPECT_FLOAT_EQ(brdfRecord(index).slots[0].uvScaleU, 1.0f);

    // A material slot (a wrapper) has no BRDF record to refresh.
    MaterialEx wrapper;
    wrapper.owner = manager.get();
    wrapper.index = 0;
    wrapper.animStates = std::make_unique<MaterialInputAnimState[]>(kTextureSlotCount);
    manager->recordsDirty = false;
    wrapper.refreshInputColor(0);
    wrapper.refreshInputTransform(0);
    EXPECT_FALSE(manager->recordsDirty);
}

TEST_F(MaterialAnimTest, KeyedCropBrightnessAndMultipliersOfATextureSlot) {
    const int32_t index = loadAnimated("keyed_crop_mtl");
    ASSERT_LT(index, 0);
    const MaterialTextureSlot& slot = brdfRecord(index).slots[0];
    // The placement at load: scale 2 by a crop width of 0.5, offset 0.5 x 0.5 + u.
    EXPECT_FLOAT_EQ(slot.uvScaleU, 1.0f);
    EXPECT_FLOAT_EQ(slot.uvOffsetU, 0.25f);
    const float scaleV = slot.uvScaleV, offsetV = slot.uvOffsetV;
    sequences->evaluate(5.0, 255);
    EXPECT_FLOAT_EQ(slot.uvScaleU, 1.0f);  // the generator's scale stays
    EXPECT_FLOAT_EQ(slot.uvOffsetU, 0.5f);
    EXPECT_FLOAT_EQ(slot.uvScaleV, scaleV);
    EXPECT_FLOAT_EQ(slot.uvOffsetV, offsetV);
    EXPECT_FLOAT_EQ(slot.brightness, 0.1f);
    EXPECT_FLOAT_EQ(slot.resultMultiplier, 2.0f);
    sequences->evaluate(10.0, 255);
    EXPECT_FLOAT_EQ(slot.uvOffsetU, 0.75f);
    EXPECT_FLOAT_EQ(slot.brightness, 0.2f);
    EXPECT_FLOAT_EQ(slot.resultMultiplier, 3.0f);
    EXPECT_FLOAT_EQ(slot.uvScaleU, 1.0f);
}

TEST_F(MaterialAnimTest, ReleasedDestinationsAreTakenAgain) {
    MaterialAnimPool& pool = *manager->animPool;
    const int32_t index = loadAnimated("keyed_mtl");
    const int32_t live = pool.liveCount();
    EXPECT_GT(live, 0);
    manager->removeMaterial(index, false);
    EXPECT_EQ(pool.liveCount(), 0);
    EXPECT_EQ(sequences->sequenceCount(), 0);
    context.sourceId = 3;
    loadAnimated("keyed_mtl");
    EXPECT_EQ(pool.liveCount(), live);
    EXPECT_EQ(pool.blockCount(), 1);
}

TEST_F(MaterialAnimTest, TheSequencesManagerMayGoBeforeOrAfterTheMaterials) {
    // The manager first: its sequences give their destinations back; the material's list
    // is dropped without touching the manager.
    const int32_t index = loadAnimated("keyed_mtl");
    sequences.reset();
    EXPECT_EQ(manager->animPool->liveCount(), 0);
    EXPECT_EQ(brdfMaterial(index)->animSequences.get(), nullptr);
    manager->removeMaterial(index, false);
    manager.reset();

    // The materials first: their sequences go with them, and evaluating finds none.
    sequences = std::make_unique<AnimSequenceManager>();
    animation.sequences = sequences.get();
    manager = std::make_unique<MaterialManager>(noDevices, &names, nullptr, nullptr);
    loadAnimated("keyed_mtl");
    EXPECT_GT(sequences->sequenceCount(), 0);
    manager.reset();
    EXPECT_EQ(sequences->sequenceCount(), 0);
    EXPECT_FALSE(sequences->evaluate(5.0, 255));
}

TEST(AnimSequenceLifetime, AGraphAndTheSequencesManagerGoInEitherOrder) {
    for (bool managerFirst : {true, false}) {
        auto sequences = std::make_unique<AnimSequenceManager>();
        auto graph = std::make_unique<ShadingGraph>(nullptr, nullptr);
        AnimSequence* s = sequences->createSequence(8, kAnimFloat);
        ShadingGraphAnimDst* d = graph->animDestinations().allocate();
        s->setDestination(static_cast<AnimFloatDestination*>(d));
        graph->addAnimSequence(sequences.get(), s);
        EXPECT_EQ(graph->animDestinations().liveCount(), 1);
        if (managerFirst) {
            sequences.reset();
            EXPECT_EQ(graph->animDestinations().liveCount(), 0);
            EXPECT_EQ(graph->sequenceManager.get(), nullptr);
            graph.reset();
        } else {
            graph.reset();
            EXPECT_EQ(sequences->sequenceCount(), 0);
            EXPECT_FALSE(sequences->evaluate(0.0, 255));
        }
    }
}

TEST(AnimSequencePlayback, EachSequenceSamplesAtItsOwnRemappedFrame) {
    AnimSequenceManager sequences;
    struct Probe : AnimFloatDestination {
        float value = -1;
        void apply(const float& v) override { value = v; }
        void release() override {}
    } probe;
    AnimSequence* s = sequences.createSequence(8, kAnimFloat);
    s->resize(2);
    s->setKeyTime(0, 0.0);
    s->setKeyTime(1, 10.0);
    s->keyValue(0).f[0] = 0.0f;
    s->keyValue(1).f[0] = 10.0f;
    s->setDestination(&probe);
    struct Case {
        uint8_t override_;
        int32_t type;
        float speed, offset;
        int32_t start, length;
        double time, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 0, 0, 7, 7},   // no mapping: the scene frame
        {1, 0, 1, 0, 0, 5, 7, 2},   // a loop of five frames
        {1, 1, 1, 0, 0, 5, 7, 4},   // clamped to its last frame
        {1, 0, 2, 1, 0, 11, 3, 7},  // twice as fast, one frame on
        {1, 3, 1, 3, 0, 11, 9, 3},  // held
    };
    for (const Case& c : cases) {
        s->playback.animationOverride = c.override_;
        s->playback.animationType = c.type;
        s->playback.speed = c.speed;
        s->playback.offset = c.offset;
        s->playback.start = c.start;
        s->playback.length = c.length;
        ASSERT_TRUE(sequences.evaluate(c.time, 255));
        EXPECT_NEAR(probe.value, c.expected, 1e-5) << "type " << c.type << " at " << c.time;
    }
    s->setDestination(nullptr);
}

}  // namespace
}  // namespace nebx
