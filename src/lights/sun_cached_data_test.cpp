#include "src/lights/sun_cached_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/thread_manager.h"
#include "src/gpu/test_devices_test.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/lights/sky_color_correction.h"
#include "src/lights/sky_data_test.h"
#include "src/lights/sky_math.h"
#include "src/lights/sun_geometry.h"
#include "src/properties/property.h"
#include "src/textures/math_constants_test.h"
#include "src/textures/texture_manager.h"

namespace nebx {
namespace {

using testing::kPi;
using testing::syntheticSkyTables;

class SkyBake : public ::testing::Test {
protected:
    void SetUp() override { testing::lightRegistry(); }

    // A sun at the altitude and azimuth (degrees) about the up vector.
    std::unique_ptr<LightEx> sun(float altitude, float azimuth, bool yUp = false, int32_t model = 4) {
        auto light = std::make_unique<LightEx>(nullptr, true);
        light->prop(kLightType)->setValue(Variant(int32_t(10)));
        if (yUp) light->upVector[0] = 0, light->upVector[1] = 1, light->upVector[2] = 0;
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(1)));
        light->prop(kLightAltitude)->setValue(Variant(altitude));
        light->prop(kLightAzimuth)->setValue(Variant(azimuth));
        light->prop(kLightSkyModel)->setValue(Variant(model));
        light->sunData = std::make_unique<SunCachedData>(&syntheticSkyTables());
        return light;
    }
    int32_t bake(LightEx& light, int32_t upAxis = 1) {
        return sunDataOf(light)->getSkyTexture(*textures, threads.get(), light, correction, 0.001f, 1,
                                               upAxis);
    }
    const float* texel(int32_t index, int32_t row, int32_t column) {
        return textures->entry(index).data.pixels32.data() + size_t(row) * kSkyTextureSize * 3 + 3 * column;
    }

    TsUtils::Table<Device*> none{-1};
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(none, nullptr);
    std::unique_ptr<TsUtils::WinThreadManager> threads{TsUtils::newThreadManager()};
    PhysicalSkyColorCorrection correction;
    testing::LogLines log;
};

TEST_F(SkyBake, OneFloatTextureOfTheBakeSizeBakedOnce) {
    auto light = sun(30, 45);
    const int32_t index = bake(*light);
    ASSERT_GE(index, 0);
    const TextureData& d = textures->entry(index).data;
    EXPECT_EQ(d.width[0], 768u);
    EXPECT_EQ(d.height[0], 768u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.channels, 3u);
    EXPECT_EQ(d.bitsPerChannel, 32u);
    EXPECT_EQ(d.format, uint32_t(softgpu::Format::R32G32B32Float));
    EXPECT_EQ(d.rowPitch[0], 9216u);
    EXPECT_EQ(d.pixels32.count(), 768 * 768 * 3);
    EXPECT_EQ(textures->entry(index).pinCount.load(), 1);
    EXPECT_EQ(bake(*light), index);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 1);
    EXPECT_EQ(log.count("Baking sky texture took"), 1);
}

TEST_F(SkyBake, ASkyPropertyChangeBakesAgainAndDropsTheOldTexture) {
    auto light = sun(30, 45);
    const int32_t first = bake(*light);
    ASSERT_GE(first, 0);
    const float before = texel(first, 600, 100)[1];
    light->prop(kLightShadowBias)->setValue(Variant(0.01f));
    EXPECT_EQ(bake(*light), first);
    light->prop(kLightGroundAlbedo)->setValue(Variant::color(0.6f, 0.6f, 0.6f));
    const int32_t second = bake(*light);
    ASSERT_GE(second, 0);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 2);
    EXPECT_NE(texel(second, 600, 100)[1], before);
    // Only the new texture is held: one reference and one pin.
    EXPECT_EQ(textures->entry(second).refCount.load(), 1);
    EXPECT_EQ(textures->entry(second).pinCount.load(), 1);
    if (second != first) {
        EXPECT_EQ(textures->entry(first).refCount.load(), 0);
    }
    // The light's reset takes the sun data and its texture with it.
    light->reset();
    EXPECT_EQ(light->sunData, nullptr);
    EXPECT_EQ(textures->entry(second).refCount.load(), 0);
}

TEST_F(SkyBake, RowZeroIsTheCorrectedGroundColour) {
    correction.brightness = 0.25f;
    correction.hueShift = 30;
    auto light = sun(20, 10);
    const int32_t index = bake(*light);
    ASSERT_GE(index, 0);
    const SkyModel& model = *sunDataOf(*light)->model;
    const SkyColor ground = SkyColorCorrection(correction).apply(model.groundColor);
    EXPECT_GT(ground.g, 0.25f);
    for (int32_t c = 0; c < kSkyTextureSize; c += 17) {
        const float* t = texel(index, 0, c);
        EXPECT_EQ(t[0], ground.r) << c;
        EXPECT_EQ(t[1], ground.g) << c;
        EXPECT_EQ(t[2], ground.b) << c;
    }
    // The sun's colour passes through the same correction.
    const SkyColor sunColor = SkyColorCorrection(correction).apply(model.sunRadiance);
    EXPECT_EQ(sunDataOf(*light)->sunColor.g, sunColor.g);
}

TEST_F(SkyBake, TexelDirectionsFollowTheUpAxis) {
    const float e = std::sin(kPi / 768);
    struct Case {
        int32_t row, column, upAxis;
        kxmath::float3 direction;
    };
    const Case cases[] = {
        {767, 0, 0, {e, 1, 0}},    {767, 0, 1, {e, 0, 1}},
        {0, 0, 1, {0, 0, -1}},     {384, 0, 1, {1, 0, 0}},
        {384, 192, 1, {0, -1, 0}}, {384, 192, 0, {0, 0, 1}},
        {384, 384, 0, {-1, 0, 0}}, {576, 0, 0, {0.70710678f, 0.70710678f, 0}},
    };
    for (const Case& c : cases) {
        const kxmath::float3 d = skyTexelDirection(c.row, c.column, c.upAxis);
        EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
        EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
        EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.row << ", " << c.column << ", " << c.upAxis;
    }
}

// The brightest texel of the sky lies toward the sun, whichever the up axis.
TEST_F(SkyBake, TheBrightestTexelIsTowardTheSun) {
    for (bool yUp : {false, true}) {
        auto light = sun(35, 120, yUp, 0);
        const int32_t upAxis = yUp ? 0 : 1;
        const int32_t index = bake(*light, upAxis);
        ASSERT_GE(index, 0);
        int32_t bestRow = 0, bestColumn = 0;
        float best = -1;
        for (int32_t r = 400; r < kSkyTextureSize; ++r)
            for (int32_t c = 0; c < kSkyTextureSize; ++c) {
                const float* t = texel(index, r, c);
                if (t[0] + t[1] + t[2] > best) best = t[0] + t[1] + t[2], bestRow = r, bestColumn = c;
            }
        const kxmath::float3 toSun = sunDataOf(*light)->direction;
        EXPECT_GT(dot(skyTexelDirection(bestRow, bestColumn, upAxis), toSun), std::cos(4.0f * kPi / 180))
            << (yUp ? "Y up" : "Z up");
        EXPECT_NEAR(dot(toSun, yUp ? kxmath::float3{0, 1, 0} : kxmath::float3{0, 0, 1}),
                    std::sin(35 * kPi / 180), 1e-5f);
        // The sun's frame is orthonormal about its direction.
        const SunCachedData& data = *sunDataOf(*light);
        EXPECT_NEAR(dot(data.tangent, data.direction), 0, 1e-6f);
        EXPECT_NEAR(dot(data.bitangent, data.tangent), 0, 1e-6f);
        EXPECT_NEAR(dot(data.bitangent, data.bitangent), 1, 1e-5f);
    }
}

TEST_F(SkyBake, GeolocatedSunsTakeDaylightSavingAcrossMidnight) {
    auto placed = [&](int32_t day, int32_t month, int32_t hour, int32_t minute, bool dst) {
        auto light = sun(0, 0);
        light->prop(kLightSunPositionMode)->setValue(Variant(int32_t(2)));
        light->prop(kLightDate)->setValue(Variant::date(day, month, 2024));
        Variant time;
        time.setTime(hour, minute, 0);
        light->prop(kLightTime)->setValue(time);
        light->prop(kLightDaylightSavingTime)->setValue(Variant(dst));
        sunDataOf(*light)->update(*light, correction, 0.001f, 1, 1);
        return sunDataOf(*light)->direction;
    };
    // Half past midnight in summer time is half past eleven of the day before in winter time,
    // across a month's end too.
    struct Case {
        int32_t day, month, dayBefore, monthBefore;
    } cases[] = {{21, 3, 20, 3}, {1, 4, 31, 3}};
    for (const Case& k : cases) {
        const kxmath::float3 a = placed(k.day, k.month, 0, 30, true);
        const kxmath::float3 b = placed(k.dayBefore, k.monthBefore, 23, 30, false);
        EXPECT_NEAR(a.x, b.x, 1e-6f) << k.day << "/" << k.month;
        EXPECT_NEAR(a.y, b.y, 1e-6f) << k.day << "/" << k.month;
        EXPECT_NEAR(a.z, b.z, 1e-6f) << k.day << "/" << k.month;
    }
    EXPECT_GT(placed(21, 3, 12, 0, false).z, 0.3f);  // noon at the default place is daytime
}

TEST_F(SkyBake, AFailedAllocationLeavesTheTextureWithoutPixels) {
    static auto refuseLarge = [](size_t n) -> void* { return n > (1u << 20) ? nullptr : std::malloc(n); };
    TsUtils::setSharedArrayAllocatorForTesting(+refuseLarge, std::free);
    auto light = sun(30, 45);
    const int32_t index = bake(*light);
    TsUtils::setSharedArrayAllocatorForTesting(nullptr, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(textures->entry(index).data.hasPixels());
    EXPECT_EQ(log.count("Baking sky texture: cannot allocate 7077888 bytes"), 1);
    EXPECT_EQ(sunDataOf(*light)->bakeCount, 0);
    // Not tried every frame: the next bake waits for a change of the sun.
    EXPECT_EQ(bake(*light), index);
    EXPECT_EQ(log.count("cannot allocate"), 1);
    light->prop(kLightTurbidity)->setValue(Variant(4.0f));
    const int32_t again = bake(*light);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(textures->entry(again).data.hasPixels());
}

}  // namespace
}  // namespace nebx
