#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/string_format.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/scene.h"
#include "src/scene/scene_hub_fixture_test.h"
#include "src/scene/scene_services.h"
#include "src/scene/test_materials_test.h"

namespace nebx {
namespace {

// The scene only hands the list and the settings on; the tests stand in two addresses.
int g_listToken = 0, g_settingsToken = 0;
// Uses shared_ptr's aliasing constructor with an empty owner: get() returns the token's address,
// yet nothing is owned and nothing is deleted at the end. The pointer is not null, so it passes
// loadAnimation's check, but it must never be dereferenced, because the memory behind it is an int
// and not a T.
template <class T>
std::shared_ptr<T> standIn(int& token) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), reinterpret_cast<T*>(&token));
}

struct Progress {
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> counts;
    // Static so that it fits the plain function pointer of the progress callback; the object comes
    // back through the user pointer, which must be the Progress given to reportTo.
    static void report(void* user, const char* text, int current, int total) {
        auto* p = static_cast<Progress*>(user);
        p->texts.push_back(text);
        p->counts.emplace_back(current, total);
    }
};

// A load's progress reported into progress.
void reportTo(Scene::LoadTempData& ctx, Progress& progress) {
    ctx.progress = Progress::report;
    // Only the address is kept, so the Progress must outlive each load that reports into it.
    ctx.progressUser = &progress;
}

// A load with an animated parameter list and frame settings (stand-ins).
void standInAnimation(Scene::LoadTempData& ctx) {
    ctx.animatedParams = standIn<AnimatedParamList>(g_listToken);
    ctx.frameSettings = standIn<FrameSettings>(g_settingsToken);
}

// What the sampler was handed.
struct SamplerCalls {
    int calls = 0;
    AnimatedParamList* list = nullptr;
    const FrameSettings* settings = nullptr;
};
SamplerCalls g_sampler;

// Samples a parameter keyed at frames 0 and 10 with key-time factor 1: one report per frame.
double sampleKeysAtZeroAndTen(AnimatedParamList& list, const FrameSettings& settings,
                              void (*progress)(void*, const char*, int, int), void* user) {
    ++g_sampler.calls;
    g_sampler.list = &list;
    g_sampler.settings = &settings;
    const int first = 0, last = 10;
    // Both ends are included, and the reported numbers start at 1: frame 0 gives "1 of 11" and
    // frame 10 gives "11 of 11".
    for (int f = first; f <= last; ++f) {
        char text[64];
        TsUtils::formatString(text, sizeof text, "Loaded animation frame %d of %d", f - first + 1,
                              last - first + 1);
        if (progress) progress(user, text, f - first + 1, last - first + 1);
    }
    // 0.25 has an exact float form, so the scene's narrowing from double to float loses nothing.
    return 0.25;
}

// The services of a scene whose loads have a sampler.
struct SamplingServices : SceneServices {
    double sampleAnimation(AnimatedParamList& list, const FrameSettings& settings, ProgressFn progress,
                           void* user) override {
        return sampleKeysAtZeroAndTen(list, settings, progress, user);
    }
};

class SceneAnimationTest : public testing::SceneHubTest {
protected:
    void SetUp() override {
        SceneHubTest::SetUp();
        g_sampler = SamplerCalls();
    }
    void makeScene(SceneServices& services) { scene = std::make_unique<Scene>(hub, services); }

    SceneServices defaults;
    SamplingServices sampling;
};

TEST_F(SceneAnimationTest, RegisteredParametersAreSampledFrameByFrameIntoTheLoadProgress) {
    makeScene(sampling);
    Progress progress;
    Scene::LoadTempData ctx(kLoadNewScene);
    reportTo(ctx, progress);
    standInAnimation(ctx);

    scene->loadAnimation(ctx);

    EXPECT_EQ(g_sampler.calls, 1);
    // The scene passes references made from the context's pointers, so equal addresses prove that
    // it handed on these very objects and not copies.
    EXPECT_EQ(g_sampler.list, ctx.animatedParams.get());
    EXPECT_EQ(g_sampler.settings, ctx.frameSettings.get());
    // An ASSERT rather than an EXPECT: with fewer reports the loop below would index past the end
    // of both vectors.
    ASSERT_EQ(progress.texts.size(), 11u);
    for (int f = 0; f < 11; ++f) {
        EXPECT_EQ(progress.texts[f], "Loaded animation frame " + std::to_string(f + 1) + " of 11");
        EXPECT_EQ(progress.counts[f], std::make_pair(f + 1, 11));
    }
    EXPECT_FLOAT_EQ(scene->stats().animationSeconds, 0.25f);
}

TEST_F(SceneAnimationTest, ALoadWithoutAnimatedParametersSamplesNothing) {
    makeScene(sampling);
    Progress progress;
    // Neither the list nor the settings were made (a materials-only load, a loader without
    // animation); or only one of them.
    for (int c = 0; c < 3; ++c) {
        Scene::LoadTempData ctx(kLoadNewScene);
        reportTo(ctx, progress);
        if (c == 1) ctx.animatedParams = standIn<AnimatedParamList>(g_listToken);
        if (c == 2) ctx.frameSettings = standIn<FrameSettings>(g_settingsToken);
        scene->loadAnimation(ctx);
    }
    EXPECT_EQ(g_sampler.calls, 0);
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_EQ(scene->stats().animationSeconds, 0.0f);
}

TEST_F(SceneAnimationTest, ScenesSampleThroughTheServicesTheyAreMadeWith) {
    Scene::LoadTempData ctx(kLoadNewScene);
    standInAnimation(ctx);
    Scene plain(hub, defaults);
    plain.loadAnimation(ctx);
    EXPECT_EQ(g_sampler.calls, 0);

    Scene sampled(hub, sampling);
    sampled.loadAnimation(ctx);
    EXPECT_EQ(g_sampler.calls, 1);  // its own services, not the other scene's
    // Runs the first scene again after the second has sampled; a sampler shared between scenes
    // would raise the count to 2 here.
    plain.loadAnimation(ctx);
    EXPECT_EQ(g_sampler.calls, 1);
    EXPECT_FLOAT_EQ(sampled.stats().animationSeconds, 0.25f);
    EXPECT_EQ(plain.stats().animationSeconds, 0.0f);
}

TEST_F(SceneAnimationTest, WithoutASamplerTheLoadGoesOnUnsampled) {
    makeScene(defaults);
    Progress progress;
    Scene::LoadTempData ctx(kLoadNewScene);
    reportTo(ctx, progress);
    // Both pointers are set, so loadAnimation does not return early and the call reaches the
    // default service, which is expected to report nothing and return 0.
    standInAnimation(ctx);
    scene->loadAnimation(ctx);
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_EQ(scene->stats().animationSeconds, 0.0f);
}

}  // namespace
}  // namespace nebx
