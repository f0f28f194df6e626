// The light-texture bake's bookkeeping over a scene and a texture manager without devices
// (nothing to dispatch, every texture made): which entries and variants the lights ask for,
// at what size, what is released, and how the GPU light records pick the textures up. The
// bake on the GPU is rendered in tests/kernels/light_texture_scene_test.cpp.
#include "src/lights/light_textures.h"

#include <gtest/gtest.h>

#include "src/lights/gpu_light_records.h"
#include "src/lights/light_scene_fixture_test.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/scene/animated_meshes.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"

namespace nebx::testing {
namespace {

class LightTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        lightRegistry();
        hub.materials = &materials;
        textures = std::make_unique<TextureManager>(noDevices, nullptr);
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() = new TLASWrapper(noDevices, "Main TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        scene.reset();
        textures.reset();
    }
    LightEx& light(int32_t type) { return addLight(*scene, type); }
    static void set(LightEx& l, const char* name, const Variant& v) { setLightProperty(l, name, v); }
    LightEx& disc(int32_t resolution) {
        LightEx& l = light(kLightRectangle);
        set(l, "is_disc", Variant(true));
        set(l, "tex_resolution", Variant(resolution));
        return l;
    }
    // A light shown with a texture of the built-in material `material`, one use of it held.
    LightEx& textured(int32_t type, int32_t material, int32_t resolution) {
        LightEx& l = light(type);
        set(l, "use_texture", Variant(true));
        set(l, "tex_resolution", Variant(resolution));
        l.lightTextureMaterial = material;
        int32_t before = 0;
        materials.addUses(material, 1, before);
        return l;
    }
    LightTextureSet* entry(int32_t key) { return lightTextureMapOf(*scene).find(key); }
    void bake() { bakeLightTextures(*scene, textures.get()); }

    TsUtils::Table<Device*> noDevices{-1};
    TestMaterials materials;
    SceneHub hub;
    SceneServices services;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<Scene> scene;
};

TEST_F(LightTexturesTest, DiscsWithoutTexturesShareOneEntryAtTheLargerResolution) {
    disc(256);
    disc(512);
    bake();
    ASSERT_EQ(lightTextureMapOf(*scene).count(), 1);
    LightTextureSet* set = entry(INVALID_MATERIAL);
    ASSERT_NE(set, nullptr);
    const LightTextureVariant& v = set->variants[kLightTextureDisc];
    EXPECT_EQ(v.requestedResolution, 512);
    EXPECT_EQ(v.bakedResolution, 512);
    ASSERT_GE(v.texture.index, 0);
    const TextureData& d = textures->entry(v.texture.index).data;
    EXPECT_EQ(d.width[0], 512u);
    EXPECT_EQ(d.height[0], 512u);
    EXPECT_EQ(d.channels, 4u);
    EXPECT_EQ(d.bitsPerChannel, 32u);
    EXPECT_EQ(set->variants[kLightTextureRect].texture.index, -1);
    EXPECT_EQ(set->variants[kLightTextureMesh].texture.index, -1);
    EXPECT_TRUE(scene->lights().lightsDirty());
    // Nothing changed: the next bake keeps the texture.
    const int32_t index = v.texture.index;
    bake();
    EXPECT_EQ(entry(INVALID_MATERIAL)->variants[kLightTextureDisc].texture.index, index);
}

TEST_F(LightTexturesTest, LoweringOneUsersResolutionKeepsTheOtherUsersLarger) {
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    LightEx& a = textured(kLightRectangle, material, 64);
    textured(kLightRectangle, material, 128);
    bake();
    EXPECT_EQ(entry(material)->variants[kLightTextureRect].bakedResolution, 128);
    set(a, "tex_resolution", Variant(int32_t(256)));
    bake();
    EXPECT_EQ(entry(material)->variants[kLightTextureRect].bakedResolution, 256);
    set(a, "tex_resolution", Variant(int32_t(32)));
    bake();
    EXPECT_EQ(entry(material)->variants[kLightTextureRect].bakedResolution, 128);
}

TEST_F(LightTexturesTest, TurningUseTextureOffReleasesTheOnlyMeshLightsVariant) {
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    LightEx& mesh = textured(kLightMesh, material, 64);
    bake();
    LightTextureVariant& v = entry(material)->variants[kLightTextureMesh];
    ASSERT_GE(v.texture.index, 0);
    const int32_t index = v.texture.index;
    EXPECT_EQ(v.bakedResolution, 64);
    EXPECT_EQ(v.importanceMap.index, -1) << "a mesh keeps no importance map";
    const int32_t live = textures->liveCount;
    set(mesh, "use_texture", Variant(false));
    bake();
    EXPECT_EQ(v.requestedResolution, 0);
    EXPECT_EQ(v.bakedResolution, 0);
    EXPECT_EQ(v.texture.index, -1);
    EXPECT_EQ(textures->liveCount, live - 1) << "texture " << index << " is given back";
}

// A mesh light's texture inputs changed in place ask for a bake, as a rectangle's do: nothing
// else would bake its texture again.
TEST_F(LightTexturesTest, AMeshLightsTextureInputsAskForABake) {
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    const struct {
        const char* name;
        Variant value;
    } changes[] = {{"use_texture", Variant(false)},
                   {"use_texture", Variant(true)},
                   {"tex_resolution", Variant(int32_t(128))},
                   {"enabled", Variant(false)}};
    LightEx& mesh = textured(kLightMesh, material, 64);
    for (const auto& c : changes) {
        scene->lights().takeLightTexturesDirty();
        set(mesh, c.name, c.value);
        EXPECT_TRUE(scene->lights().takeLightTexturesDirty()) << c.name;
    }
}

TEST_F(LightTexturesTest, WithTheLightsSwitchedOffNothingIsBaked) {
    disc(128);
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    textured(kLightMesh, material, 64);
    scene->gpuLights().lightsOn = 0;
    const int32_t live = textures->liveCount;
    internals(*scene).lightsDirty() = 0;
    bake();
    EXPECT_EQ(lightTextureMapOf(*scene).count(), 0);
    EXPECT_EQ(textures->liveCount, live);
    EXPECT_FALSE(scene->lights().lightsDirty());
}

// A scene on a device whose pipelines are not made yet bakes nothing and asks again.
class LightTexturesBeforePipelines : public LightSceneTest {};

TEST_F(LightTexturesBeforePipelines, TheBakeWaitsAndAsksAgain) {
    LightEx& l = addLight(*scene, kLightRectangle);
    l.properties().findProperty("is_disc")->setValue(Variant(true));
    TextureManager onDevices(devices, nullptr);
    const int32_t live = onDevices.liveCount;
    internals(*scene).lightTexturesDirty() = 0;
    bakeLightTextures(*scene, &onDevices);
    EXPECT_EQ(onDevices.liveCount, live);
    EXPECT_EQ(internals(*scene).lightTexturesDirty(), 1);
    LightTextureSet* set = lightTextureMapOf(*scene).find(INVALID_MATERIAL);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->variants[kLightTextureDisc].bakedResolution, 0);
    scene->lights().clearLights();
}

TEST_F(LightTexturesTest, DisabledAndUntexturedLightsAskForNothing) {
    LightEx& off = disc(128);
    set(off, "enabled", Variant(false));
    light(kLightRectangle);  // a plain rectangle
    LightEx& noMaterial = light(kLightMesh);
    set(noMaterial, "use_texture", Variant(true));
    bake();
    EXPECT_EQ(lightTextureMapOf(*scene).count(), 0);
}

TEST_F(LightTexturesTest, RemovingTheLastUserOfAMaterialErasesItsEntry) {
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    LightEx& a = textured(kLightRectangle, material, 32);
    LightEx& b = textured(kLightRectangle, material, 32);
    bake();
    ASSERT_NE(entry(material), nullptr);
    const int32_t live = textures->liveCount;
    scene->removeLight(a.slot);
    EXPECT_NE(entry(material), nullptr) << "the other light still shows it";
    scene->removeLight(b.slot);
    EXPECT_EQ(entry(material), nullptr);
    EXPECT_EQ(textures->liveCount, live - 1);
}

TEST_F(LightTexturesTest, ClearingTheLightsDropsEveryEntry) {
    disc(16);
    bake();
    ASSERT_EQ(lightTextureMapOf(*scene).count(), 1);
    const int32_t live = textures->liveCount;
    scene->lights().clearLights();
    EXPECT_EQ(scene->lights().lightTextures(), nullptr);
    EXPECT_EQ(textures->liveCount, live - 1);
}

// The records take a usable variant's texture, map and size, and its average in place of the
// colour's mean; a variant still without its map leaves a rectangle untextured.
TEST_F(LightTexturesTest, RecordsTakeTheTextureWordsOfUsableVariants) {
    const int32_t material = materials.addBuiltInMaterial(MaterialRequirements{});
    LightEx& rect = textured(kLightRectangle, material, 8);
    set(rect, "intensity", Variant(2.0f));
    set(rect, "quantity", Variant(int32_t(2)));
    LightEx& round = disc(8);
    set(round, "quantity", Variant(int32_t(2)));
    set(round, "color", Variant::color(0.5f, 0.5f, 0.5f));
    bake();
    GpuLightContext context;
    auto build = [&](LightEx& l) {
        GpuLightTables tables;
        buildGpuLightRecord(*scene, l, tables, context, false);
        return tables.records.count() ? tables.records[0] : HLSLLightData{};
    };
    // No map yet (no pipelines ran): no texture words.
    HLSLLightData r = build(rect);
    EXPECT_FALSE(r.flags & kLightFlagTextured);
    EXPECT_EQ(r.textureIndex, -1);
    // With a map and an average of 0.25.
    for (LightTextureSet* set : {entry(material), entry(INVALID_MATERIAL)}) {
        for (LightTextureVariant& v : set->variants) {
            if (v.texture.index < 0) continue;
            v.importanceMap = copyTextureRef(v.texture);
            v.average = 0.25f;
        }
    }
    const LightTextureVariant& rv = entry(material)->variants[kLightTextureRect];
    r = build(rect);
    EXPECT_TRUE(r.flags & kLightFlagTextured);
    EXPECT_EQ(r.textureIndex, rv.texture.index);
    EXPECT_EQ(r.importanceMap, rv.importanceMap.index);
    EXPECT_EQ(r.textureResolution, 8);
    // Quantity 2: k = photometric scale / m, grey for a textured rectangle.
    const float k = context.photometricScale / 0.25f;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.radiance[c], 2 * k, 1e-6f * k);
    // A disc without texture keeps its colour; m is the colour mean times the average.
    r = build(round);
    EXPECT_TRUE(r.flags & kLightFlagTextured);
    const float kd = context.photometricScale / (0.5f * 0.25f);
    EXPECT_NEAR(r.radiance[0], 0.5f * kd, 1e-5f * kd);
}

// Every time step drops the baked textures of the animated light-texture materials and asks
// for a bake, which makes them again for the new time.
TEST_F(LightTexturesTest, ATimeStepBakesTheAnimatedMaterialsTexturesAgain) {
    const int32_t animated = materials.addBuiltInMaterial(MaterialRequirements{});
    const int32_t still = materials.addBuiltInMaterial(MaterialRequirements{});
    textured(kLightRectangle, animated, 16);
    textured(kLightRectangle, still, 16);
    scene->lights().animatedLightTextureMaterials().insert(uint32_t(animated));
    bake();
    ASSERT_NE(entry(animated), nullptr);
    const int32_t stillTexture = entry(still)->variants[kLightTextureRect].texture.index;
    const int32_t live = textures->liveCount;
    internals(*scene).lightTexturesDirty() = 0;
    updateAnimatedMeshesAndImageSequences(*scene, 1.0, nullptr);
    EXPECT_EQ(entry(animated), nullptr);
    EXPECT_EQ(textures->liveCount, live - 1);
    EXPECT_EQ(internals(*scene).lightTexturesDirty(), 1);
    bake();
    ASSERT_NE(entry(animated), nullptr);
    EXPECT_GE(entry(animated)->variants[kLightTextureRect].texture.index, 0);
    EXPECT_EQ(entry(animated)->variants[kLightTextureRect].bakedResolution, 16);
    EXPECT_EQ(entry(still)->variants[kLightTextureRect].texture.index, stillTexture) << "kept";
}

}  // namespace
}  // namespace nebx::testing
