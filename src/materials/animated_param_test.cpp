/*
 * Checks that registering a keyed parameter creates a sequence, that walking the frames fills it
 * with the values at its key times, and that frame rates fall back when a rate is unusable. The
 * fixture loads one scene, marks its settings as animated and registers through a shared helper; a
 * test then runs loadAnimationFrames on the list and reads the sequence. That call drops the
 * links, so tests take link->sequence before it, while the sequences live on in the fixture's
 * manager. The rate tests at the end need no scene.
 */
#include "src/materials/animated_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/zelk/value_types.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/material_fixture_test.h"

namespace nebx {
namespace {

// Keeps the arguments of each progress call. The walk takes a plain function pointer, so report is
// static and gets its object back through user, where the test passes the address of its Progress.
struct Progress {
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> steps;
    static void report(void* user, const char* text, int current, int total) {
        auto* self = static_cast<Progress*>(user);
        self->texts.emplace_back(text);
        self->steps.emplace_back(current, total);
    }
};

class AnimatedParamTest : public testing::MaterialSceneTest {
protected:
    void SetUp() override {
        MaterialSceneTest::SetUp();
        loadScene("animated_textures.tsscene");
        // addParam returns null while this is 0, its default, so the tests could register nothing
        // without it.
        settings.animated = 1;
    }

    // Passes the fixture's settings as they are at the time of the call, so a test changes them
    // first. record and recordId keep their default of -1, which reads element 0 of the parameter.
    AnimatedParamLink* add(const char* pluginName, const char* param, int32_t type,
                           const TsUtils::Transform* post = nullptr,
                           const TsUtils::Transform* pre = nullptr) {
        return list.addParam(plugin(pluginName), param, &sequences, settings, type, post, pre);
    }

    FrameSettings settings;
    AnimSequenceManager sequences;
    // Declared after sequences and so destroyed before it: the list's reset makes the sequences
    // stop pointing back, which needs them to be still alive.
    AnimatedParamList list;
    Progress progress;
};

TEST_F(AnimatedParamTest, KeysAtZeroAndTenSampleElevenFrames) {
    AnimatedParamLink* link = add("keyed_float", "input", kAnimFloat);
    ASSERT_NE(link, nullptr);
    AnimSequence* s = link->sequence;
    ASSERT_NE(s, nullptr);
    loadAnimationFrames(list, settings, &Progress::report, &progress);

    // Keys at 0 and 10 with a factor of 1 give frames 0 to 10, both ends included.
    ASSERT_EQ(progress.steps.size(), 11u);
    for (int f = 0; f < 11; ++f) {
        EXPECT_EQ(progress.steps[f], std::make_pair(f + 1, 11));
        EXPECT_EQ(progress.texts[f], "Loaded animation frame " + std::to_string(f + 1) + " of 11");
    }
    // Eleven frames are walked, but the sequence holds the two keys and no value for the frames
    // between them.
    ASSERT_EQ(s->keyCount(), 2);
    EXPECT_EQ(s->keyTime(0), 0.0);
    EXPECT_EQ(s->keyTime(1), 10.0);
    EXPECT_EQ(s->keyValue(0).f[0], 0.0f);
    EXPECT_EQ(s->keyValue(1).f[0], 10.0f);
    EXPECT_EQ(s->ownerLink, nullptr);  // the links are gone with the list
    EXPECT_EQ(list.links().count(), 0);
    EXPECT_EQ(list.liveCount(), 0);
}

TEST_F(AnimatedParamTest, WhatIsNotRegistered) {
    EXPECT_EQ(add("single_key", "input", kAnimFloat), nullptr);
    EXPECT_EQ(add("plain_float", "input", kAnimFloat), nullptr);
    EXPECT_EQ(add("keyed_float", "no_such", kAnimFloat), nullptr);
    EXPECT_EQ(add("keyed_float", nullptr, kAnimFloat), nullptr);
    EXPECT_EQ(list.addParam(nullptr, "input", &sequences, settings, kAnimFloat, nullptr, nullptr), nullptr);
    settings.animated = 0;  // a single-frame file, or a load whose frame settings were never filled
    EXPECT_EQ(add("keyed_float", "input", kAnimFloat), nullptr);
    // A refused parameter must not leave an empty sequence behind, so the refusal has to come
    // before one is created.
    EXPECT_EQ(sequences.sequenceCount(), 0);
}

TEST_F(AnimatedParamTest, DestinationKindsAndPlaybackMapping) {
    settings.animationOverride = 1;
    settings.speed = 2.0f;
    settings.start = 3;
    settings.length = 7;
    struct Case {
        const char* plugin;
        const char* param;
        int32_t type;
        int32_t kind;
    };
    const Case cases[] = {
        {"keyed_float", "input", kAnimFloat, 8},
        {"keyed_sky", "intensity_multiplier", kAnimFloat, 2},
        {"keyed_node", "transform", kAnimTransform, 4},
    };
    // No frame is loaded in this test: addParam alone has to set the kind, the value type and the
    // playback mapping.
    for (const Case& c : cases) {
        AnimatedParamLink* link = add(c.plugin, c.param, c.type);
        ASSERT_NE(link, nullptr) << c.plugin;
        EXPECT_EQ(link->sequence->kind, c.kind) << c.plugin;
        EXPECT_EQ(link->sequence->valueType, c.type);
        EXPECT_EQ(link->sequence->playback.speed, 2.0f);
        EXPECT_EQ(link->sequence->playback.start, 3);
        EXPECT_EQ(link->sequence->playback.length, 7);
        EXPECT_EQ(link->sequence->playback.animationOverride, 1);
        // The sequence points at the link's sequence field, not at the link itself. Clearing the
        // list sets this pointer back to null.
        EXPECT_EQ(link->sequence->ownerLink, &link->sequence);
    }
}

// The walk begins at the first key, not at frame 0; otherwise keys before time 0 would be passed
// over.
TEST_F(AnimatedParamTest, NegativeKeysAreSampled) {
    AnimatedParamLink* link = add("negative_keys", "input", kAnimFloat);
    ASSERT_NE(link, nullptr);
    AnimSequence* s = link->sequence;
    loadAnimationFrames(list, settings, &Progress::report, &progress);
    // floor(-6.5) = -7 to ceil(-2) = -2: six frames.
    ASSERT_EQ(progress.steps.size(), 6u);
    EXPECT_EQ(progress.steps.back(), std::make_pair(6, 6));
    EXPECT_EQ(s->keyValue(0).f[0], 1.0f);
    EXPECT_EQ(s->keyValue(1).f[0], 3.0f);
}

TEST_F(AnimatedParamTest, KeyAtTheFrameLimitIsFilledInThatFrame) {
    // Key-time factor 2: keys at 0, 2, 4 stored; frame f fills keys up to 2(f + 1) + 1e-6, so
    // frame 0 fills the keys at stored 0 and 2.
    settings.keyTimeFactor = 2.0;
    // Both addParam and loadAnimationFrames take the settings, so the factor is set before either
    // runs.
    AnimatedParamLink* link = add("fine_keys", "input", kAnimFloat);
    ASSERT_NE(link, nullptr);
    AnimSequence* s = link->sequence;
    std::vector<int> cursorAfterFrame;
    // Reads the cursor from within the progress call, because the link is gone once the walk
    // returns.
    struct Watch {
        AnimatedParamLink* link;
        std::vector<int>* cursors;
        static void report(void* user, const char*, int, int) {
            auto* w = static_cast<Watch*>(user);
            w->cursors->push_back(w->link->keyCursor);
        }
    } watch{link, &cursorAfterFrame};
    loadAnimationFrames(list, settings, &Watch::report, &watch);
    // The cursor is already 2 at the first report, so a frame is reported after its keys are
    // filled. Frame 1 has the limit 4 + 1e-6 and fills the key at 4; frame 2 finds none left and
    // the cursor stays at 3.
    EXPECT_EQ(cursorAfterFrame, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(s->keyTime(2), 4.0);
    EXPECT_EQ(s->keyValue(2).f[0], 2.0f);  // read at stored time / factor
}

TEST_F(AnimatedParamTest, TransformsWithPreAndPostTransforms) {
    TsUtils::Transform identity;
    TsUtils::Transform shift;
    shift.offset[1] = 5.0;
    AnimatedParamLink* same = add("keyed_node", "transform", kAnimTransform, &identity, &identity);
    ASSERT_NE(same, nullptr);
    // An identity transform counts as none, so its flag stays 0.
    EXPECT_FALSE(same->hasPreTransform);
    EXPECT_FALSE(same->hasPostTransform);
    TsUtils::Transform scale;
    scale.matrix.m[0] = 2.0f;
    // Registering the same parameter again gives a second link with its own sequence, so the two
    // results can be compared below.
    AnimatedParamLink* both = add("keyed_node", "transform", kAnimTransform, &shift, &scale);
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->hasPreTransform);
    EXPECT_TRUE(both->hasPostTransform);
    AnimSequence* a = same->sequence;
    AnimSequence* b = both->sequence;
    // Progress is optional: a null function is accepted.
    loadAnimationFrames(list, settings, nullptr, nullptr);
    // Key 1: offset (10, 0, 0). V * pre doubles x of the matrix; post * result adds (0, 5, 0).
    EXPECT_EQ(a->keyValue(1).f[9], 10.0f);
    // A transform value is twelve floats, the matrix columns and then the offset: f[0] is the x of
    // the first column, f[9] to f[11] are the offset.
    EXPECT_EQ(a->keyValue(1).f[0], 1.0f);
    EXPECT_EQ(b->keyValue(1).f[0], 2.0f);
    // The scale is applied on the right and has no offset of its own, so x stays 10. Applied on
    // the left, it would give 20.
    EXPECT_EQ(b->keyValue(1).f[9], 10.0f);
    EXPECT_EQ(b->keyValue(1).f[10], 5.0f);
}

TEST_F(AnimatedParamTest, AColorValuesAndReusedList) {
    AnimatedParamLink* link = add("keyed_color", "texture", kAnimAColor);
    ASSERT_NE(link, nullptr);
    AnimSequence* s = link->sequence;
    loadAnimationFrames(list, settings, nullptr, nullptr);
    EXPECT_EQ(s->keyValue(1).f[0], 1.0f);
    EXPECT_EQ(s->keyValue(1).f[1], 0.5f);
    EXPECT_EQ(s->keyValue(1).f[2], 0.25f);
    EXPECT_EQ(s->keyValue(1).f[3], 1.0f);
    // The list is empty again and takes new registrations.
    EXPECT_NE(add("keyed_float", "input", kAnimFloat), nullptr);
    EXPECT_EQ(list.liveCount(), 1);
}

TEST(FrameRates, NonPositiveRatesCountAsAbsent) {
    struct Case {
        double fps, sceneRate;
        double secondsPerFrame, factor;
    };
    const double nan = std::nan("");
    // With 30 and 24 a frame lasts 1/30 s and the factor is 30 / 24 = 1.25. With 0 and 24 the
    // scene rate stands in, giving 1/24 and 1. With 30 and 0 the scene rate becomes 24, so the
    // factor is 1.25 again. NaN has its own row because it compares false with everything, so a
    // test for "<= 0" alone would let it through.
    const Case cases[] = {
        {24, 24, 1.0 / 24, 1.0}, {30, 24, 1.0 / 30, 30.0 / 24}, {0, 24, 1.0 / 24, 1.0},
        {-5, 24, 1.0 / 24, 1.0}, {nan, 24, 1.0 / 24, 1.0},      {30, 0, 1.0 / 30, 30.0 / 24},
        {0, 0, 1.0 / 24, 1.0},   {25, -1, 1.0 / 25, 25.0 / 24},
    };
    for (const Case& c : cases) {
        FrameSettings s;
        s.setFrameRates(c.fps, c.sceneRate);
        EXPECT_DOUBLE_EQ(s.secondsPerFrame, c.secondsPerFrame) << c.fps << " " << c.sceneRate;
        EXPECT_DOUBLE_EQ(s.keyTimeFactor, c.factor) << c.fps << " " << c.sceneRate;
        EXPECT_TRUE(std::isfinite(s.keyTimeFactor));
    }
}

TEST(FrameRates, SceneFrameRateOfUnits) {
    // frames_scale wins when both are usable, so 30 beats 1 / 0.5 = 2. The value 1e-7 is positive
    // but below the 1e-6 limit, so it gives 24 and not ten million frames per second.
    const double zero = 0, thirty = 30, tiny = 1e-7, half = 0.5, negative = -12;
    EXPECT_EQ(sceneFrameRateOf(&thirty, &half), 30.0);
    EXPECT_EQ(sceneFrameRateOf(nullptr, &half), 2.0);
    EXPECT_EQ(sceneFrameRateOf(&zero, &half), 2.0);
    EXPECT_EQ(sceneFrameRateOf(&negative, nullptr), 24.0);
    EXPECT_EQ(sceneFrameRateOf(nullptr, &tiny), 24.0);
    EXPECT_EQ(sceneFrameRateOf(nullptr, nullptr), 24.0);
}

}  // namespace
}  // namespace nebx
