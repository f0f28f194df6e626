// The sky mode through the core: the environment sun's sky is baked when its sun changes,
// named to the kernels as the environment texture, and seen and lit by in a render.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/lights/light_preparation.h"
#include "src/lights/sun_cached_data.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

constexpr const char* kSample = "../../samples/render_sample.tsscene";
constexpr const char* kSkySample = "../../samples/sky_sample.tsscene";

class CoreSkyTest : public testing::CoreTest {
protected:
    CoreSkyTest() : testing::CoreTest(64, 32) {}
    // The default sun as the environment's, and the sky as the environment.
    LightEx& skyWithSun() {
        buildCore(1);
        Scene& scene = *core->scene();
        LightEx& sun = *scene.lights().lightObjects()[createDefaultSun(scene, false, true)];
        core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(2)));
        return sun;
    }
    int32_t envTexture() { return internals(core).frameConstants().envTextureIndex; }
};

TEST_F(CoreSkyTest, TheSkyModeNamesTheSunsBakedSkyAndBakesItOnce) {
    LightEx& sun = skyWithSun();
    internals(core).updateEnvironment();
    const SunCachedData* data = sunDataOf(sun);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(envTexture(), 0);
    EXPECT_EQ(envTexture(), data->texture.index);
    EXPECT_EQ(data->bakeCount, 1);
    const TextureData& texture = internals(core).hub()->textureManager->entry(envTexture()).data;
    EXPECT_EQ(texture.width[0], 768u);
    EXPECT_TRUE(texture.hasPixels());
    internals(core).sampleCount() = 5;
    internals(core).updateEnvironment();
    EXPECT_EQ(data->bakeCount, 1);
    EXPECT_EQ(core->sampleCount(), 5);

    // A sky property of the sun bakes again and restarts the accumulation.
    sun.prop(kLightAzimuth)->setValue(Variant(90.0f));
    internals(core).updateEnvironment();
    EXPECT_EQ(data->bakeCount, 2);
    EXPECT_EQ(core->sampleCount(), 0);
    EXPECT_EQ(envTexture(), data->texture.index);

    // So does a flipped up axis.
    core->scene()->activeCameraState()->upAxisZ = 0;
    internals(core).updateEnvironment();
    EXPECT_EQ(data->bakeCount, 3);
}

TEST_F(CoreSkyTest, NoLiveSunMeansNoSkyTexture) {
    LightEx& sun = skyWithSun();
    Scene& scene = *core->scene();
    scene.lights().setEnvSun(nullptr);
    internals(core).updateEnvironment();
    EXPECT_EQ(envTexture(), -1);
    EXPECT_EQ(sun.sunData, nullptr);
    scene.lights().setEnvSun(&sun);
    internals(core).updateEnvironment();
    EXPECT_GE(envTexture(), 0);
    scene.removeLight(sun.slot);
    internals(core).updateEnvironment();
    EXPECT_EQ(envTexture(), -1);
    // Other modes name no sky.
    scene.lights().setEnvSun(nullptr);
    core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(0)));
    internals(core).updateEnvironment();
    EXPECT_EQ(envTexture(), -1);
}

TEST_F(CoreSkyTest, TheEnvironmentModeShowsTheSunsSkyProperties) {
    LightEx& sun = skyWithSun();
    EXPECT_EQ(core->scene()->lights().envUseTexture(), 2);
    EXPECT_TRUE(sun.prop(kLightSkyModel)->isEnabled());
    EXPECT_TRUE(sun.prop(kLightGroundAlbedo)->isEnabled());
    core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(1)));
    EXPECT_FALSE(sun.prop(kLightSkyModel)->isEnabled());
    EXPECT_FALSE(sun.prop(kLightBlendAngle)->isEnabled());
}

// The render sample under the sky: the camera looks along +Y at the cube.
class CoreSkyRender : public testing::KernelCoreTest {
protected:
    CoreSkyRender() : testing::KernelCoreTest(64, 48) {}
    struct Rgb {
        float r = 0, g = 0, b = 0;
        float sum() const { return r + g + b; }
    };
    // The sample with the default sun 15 degrees up as the environment's.
    void load() {
        buildCore(1);
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(kSample, -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
        Scene& scene = *core->scene();
        sun = scene.lights().lightObjects()[createDefaultSun(scene, false, true)];
        sun->prop(kLightAltitude)->setValue(Variant(15.0f));
        core->rendererOptions()->env_use_texture->setValue(Variant(int32_t(2)));
    }
    // Eight frames with the sun at the azimuth (90: before the camera), from a fresh sky.
    std::vector<float> renderAt(float azimuth) {
        sun->prop(kLightAzimuth)->setValue(Variant(azimuth));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        EXPECT_EQ(core->sampleCount(), 8);
        return accumulated();
    }
    Rgb at(const std::vector<float>& v, int x, int y) const {
        const size_t i = size_t(4 * (y * coreWidth + x));
        const float n = v[i + 3] > 0 ? v[i + 3] : 1;
        return {v[i] / n, v[i + 1] / n, v[i + 2] / n};
    }
    LightEx* sun = nullptr;
};

TEST_F(CoreSkyRender, TheSkyIsSeenBrighterTowardTheSunAndLightsTheGround) {
    ASSERT_NO_FATAL_FAILURE(load());
    const std::vector<float> front = renderAt(90), back = renderAt(270);
    // Top centre: sky above the cube; the bottom row: the ground before it.
    const Rgb skyFront = at(front, coreWidth / 2, 1), skyBack = at(back, coreWidth / 2, 1);
    EXPECT_GT(skyFront.sum(), 1.3f * skyBack.sum()) << skyFront.sum() << " against " << skyBack.sum();
    // The sky is no white environment: blue above the sun's side is the brightest channel.
    EXPECT_GT(skyBack.b, skyBack.r);
    const Rgb ground = at(back, coreWidth / 2, coreHeight - 1);
    EXPECT_GT(ground.sum(), 0.0f);
    EXPECT_LT(ground.sum(), 3.0f * skyBack.sum());
}

// The environment's rotation and mirror turn the sky and its sun together, as they turn an
// image: the sun before the camera (azimuth 90) turned half a turn shows and lights the scene
// as the sun behind it, a quarter turn brings it round to azimuth 0, the mirror sends it
// behind, and the mirror with a quarter turn to azimuth 180.
TEST_F(CoreSkyRender, ATurnedSkyTurnsItsSunWithIt) {
    ASSERT_NO_FATAL_FAILURE(load());
    RendererOptions& o = *core->rendererOptions();
    const auto turn = [&](float rotation, bool flip) {
        o.env_tex_rotation->setValue(Variant(rotation));
        o.env_tex_flip_hor->setValue(Variant(flip));
    };
    // The mean brightness of each row: the sky above, the cube and the lit ground below.
    const auto rows = [&](const std::vector<float>& v) {
        std::vector<float> mean(size_t(coreHeight), 0.0f);
        for (int y = 0; y < coreHeight; ++y)
            for (int x = 0; x < coreWidth; ++x) mean[size_t(y)] += at(v, x, y).sum() / float(coreWidth);
        return mean;
    };
    turn(0, false);
    const std::vector<float> front = rows(renderAt(90));
    struct Case {
        float rotation;
        bool flip;
        float azimuth;  // where the turn puts the sun
    };
    for (const Case c :
         {Case{0.5f, false, 270}, Case{0.25f, false, 0}, Case{0, true, 270}, Case{0.25f, true, 180}}) {
        const std::string what = std::to_string(c.rotation) + (c.flip ? " mirrored" : "");
        turn(0, false);
        const std::vector<float> want = rows(renderAt(c.azimuth));
        turn(c.rotation, c.flip);
        const std::vector<float> got = rows(renderAt(90));
        for (int y = 0; y < coreHeight; ++y)
            EXPECT_NEAR(got[size_t(y)], want[size_t(y)], 0.05f * want[size_t(y)]) << what << ", row " << y;
        // Unturned the sun would stand elsewhere: the sky above differs.
        EXPECT_GT(std::fabs(front[1] - want[1]), 0.1f * want[1]) << what;
    }
}

// A turn made outside the sky mode holds for the sky's sun once the sky is chosen: the sun
// lights the scene from where the turned sky shows it.
TEST_F(CoreSkyRender, ATurnMadeBeforeTheSkyModeTurnsItsSun) {
    ASSERT_NO_FATAL_FAILURE(load());
    RendererOptions& o = *core->rendererOptions();
    const std::vector<float> want = renderAt(270);
    sun->prop(kLightAzimuth)->setValue(Variant(90.0f));
    o.env_use_texture->setValue(Variant(int32_t(1)));
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    o.env_tex_rotation->setValue(Variant(0.5f));
    EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    o.env_use_texture->setValue(Variant(int32_t(2)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
    EXPECT_EQ(core->sampleCount(), 8);
    const std::vector<float> got = accumulated();
    // The ground before the camera, lit mostly by the sun.
    for (int y = coreHeight - 4; y < coreHeight; ++y) {
        float g = 0, w = 0;
        for (int x = 0; x < coreWidth; ++x) g += at(got, x, y).sum(), w += at(want, x, y).sum();
        EXPECT_NEAR(g, w, 0.05f * w) << "row " << y;
    }
}

// A file whose environment is a sky sets the sky mode, with the sky's sun as the environment's;
// the next file without one leaves the sky.
TEST_F(CoreSkyRender, ALoadedSkyBecomesTheEnvironmentUntilTheNextFile) {
    buildCore(1);
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene(kSkySample, -1, options, nullptr));
    ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    EXPECT_EQ(core->rendererOptions()->env_use_texture->getInt(), 2);
    EXPECT_TRUE(core->rendererOptions()->env_has_sun->getBool());
    Scene& scene = *core->scene();
    const LightEx* sun = scene.lights().envSun();
    ASSERT_NE(sun, nullptr);
    EXPECT_STREQ(sun->name.c_str(), "sky");
    EXPECT_NEAR(sun->prop(kLightAltitude)->getFloat(), 20.0f, 0.01f);
    EXPECT_EQ(sun->prop(kLightSkyModel)->getInt(), 3);
    ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered);
    const SunCachedData* data = sunDataOf(*sun);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bakeCount, 1);
    EXPECT_EQ(internals(core).frameConstants().envTextureIndex, data->texture.index);

    ASSERT_TRUE(core->loadScene(kSample, -1, options, nullptr));
    EXPECT_EQ(core->rendererOptions()->env_use_texture->getInt(), 1);
}

}  // namespace
}  // namespace nebx
