// Texture networks into texture slots: the wrappers folded, the bitmap requested, placed and
// kept by the material; and which materials keep their textures pinned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "src/materials/brdf_conversion.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/texture_requests_fake_test.h"

using namespace nebx;
using nebx::testing::RecordingTextures;

namespace {

// Runs a MaterialManager against a recording texture source, so a test can load a material by name
// and compare the slot it got with the requests, pins and releases that the load caused.
class TextureSlots : public nebx::testing::MaterialSceneTest {
protected:
    void SetUp() override {
        MaterialSceneTest::SetUp();
        // The manager gets the recording source here, before the scene is loaded, so that every
        // later load asks it for bitmaps.
        manager = std::make_unique<MaterialManager>(noDevices, &names, &textures, nullptr);
        loadScene("textures.tsscene");
        // The source's answers, file name to texture index. A name that is not listed counts as a
        // file that cannot be loaded and leaves -1 in the slot, which later tests use by erasing
        // or omitting a name.
        textures.indices = {{"gamma.png", 1}, {"srgb.png", 2}, {"/abs/auto.exr", 3},
                            {"plain.png", 4}, {"used.png", 5}, {"unused.png", 6}};
    }
    // The diffuse slot of the BRDF material the plugin converts to.
    const MaterialTextureSlot& diffuse(const char* name) {
        // BRDF materials have negative indices, the complement of their record number: -1 is
        // record 0, and ~index gives the record back. A load that fails or yields another kind of
        // material is reported here by name.
        const int32_t index = load(name);
        EXPECT_LT(index, 0) << name;
        // Remembered so that lastMaterial() and lastMaterialIndex() refer to this load; the next
        // diffuse() call overwrites it.
        m_last = index;
        return brdfRecord(index).slots[0];
    }
    MaterialEx* lastMaterial() { return manager->getMaterial(m_last); }
    int32_t lastMaterialIndex() const { return m_last; }
    const RecordingTextures::Request& lastRequest() {
        // Returned when nothing was requested, so the test fails on the expectation instead of
        // calling back() on an empty list. It is static because a reference to it leaves the
        // function.
        static const RecordingTextures::Request none;
        EXPECT_FALSE(textures.requests.empty());
        return textures.requests.empty() ? none : textures.requests.back();
    }

    RecordingTextures textures;

private:
    int32_t m_last = kNoMaterial;
};

}  // namespace

// Checks both ends of one load: the transfer mode and power stored in the slot, and the options
// sent with the request. The two carry inverse numbers, for example power 1 / 2.2 in the slot and
// gamma 2.2 in the request.
TEST_F(TextureSlots, ColourSpacesBecomeTheSlotsTransfer) {
    struct Case {
        const char* material;
        uint32_t mode;
        float power;
        int32_t index;
        const char* path;
        float gamma;  // the load option: 1 / power
    };
    // The 5.76 is 2.4 * 2.4, the power that applyColorSpace gives when space 2 is applied to a
    // slot already in mode 2. The result is a plain power, so the mode is 1 and not 2.
    const Case cases[] = {
        {"gamma_diffuse", 1, 1.0f / 2.2f, 1, "gamma.png", 2.2f},
        {"srgb_mtl", 1, 5.76f, 2, "srgb.png", 1.0f / 5.76f},
        {"auto_mtl", 3, 1.0f / 2.2f, 3, "/abs/auto.exr", 2.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        const MaterialTextureSlot& slot = diffuse(c.material);
        EXPECT_EQ(slot.flags & kSlotTransferMask, c.mode);
        EXPECT_NEAR(slot.power, c.power, 1e-4);
        EXPECT_EQ(slot.textureIndex, c.index);
        const RecordingTextures::Request& r = lastRequest();
        EXPECT_EQ(r.path, c.path);
        EXPECT_FALSE(r.fromPlugin);
        EXPECT_EQ(r.settings.colorSpace, int32_t(c.mode));
        EXPECT_NEAR(r.settings.gamma, c.gamma, 1e-4);
        EXPECT_EQ(r.settings.fullResolutionOnly, 0);
        ASSERT_TRUE(r.hasVariant);
        EXPECT_EQ(r.variant.forLinearNormalMapInTangentSpace, 0);
        EXPECT_EQ(r.variant.blue2Z, 0u);
    }
}

// Calls applyColorSpace directly, without a scene, to pin down how a second colour space combines
// with the one already in the slot.
TEST_F(TextureSlots, ColourSpaceRules) {
    struct Case {
        uint32_t mode;
        float power;
        int32_t space;
        float gamma;
        uint32_t wantMode;
        float wantPower;
    };
    // Two transfers multiply into one power, with mode 2 counting as 2.4 and gamma as a divisor:
    // mode 2 then gamma 2 gives 2.4 / 2 = 1.2, and power 2 then space 2 gives 2 * 2.4 = 4.8. Power
    // 0.5 with gamma 0.5 gives exactly 1, which drops back to mode 0. Space 3 keeps the power and
    // sets mode 3; space 0 on mode 3 turns it into a plain power.
    const Case cases[] = {
        {0, 1.0f, 1, 2.2f, 1, 1.0f / 2.2f}, {0, 1.0f, 2, 1.0f, 2, 1.0f}, {2, 1.0f, 2, 1.0f, 1, 5.76f},
        {2, 1.0f, 1, 2.0f, 1, 1.2f},        {1, 0.5f, 1, 0.5f, 0, 1.0f}, {1, 0.5f, 3, 1.0f, 3, 0.5f},
        {3, 2.0f, 0, 1.0f, 1, 2.0f},        {1, 2.0f, 2, 1.0f, 1, 4.8f},
    };
    for (const Case& c : cases) {
        MaterialTextureSlot slot = defaultTextureSlot(false);
        // Replaces all the flags, so the slot starts with the case's mode and nothing else.
        slot.flags = c.mode;
        slot.power = c.power;
        applyColorSpace(slot, c.space, c.gamma);
        EXPECT_EQ(slot.flags & kSlotTransferMask, c.wantMode) << c.mode << " " << c.space;
        EXPECT_NEAR(slot.power, c.wantPower, 1e-5) << c.mode << " " << c.space;
    }
}

TEST_F(TextureSlots, WrappersFoldIntoTheSlot) {
    // The combine texture's value and multipliers, the bitmap's texture.
    const MaterialTextureSlot& combined = diffuse("combine_mtl");
    EXPECT_FLOAT_EQ(combined.value[0], 0.1f);
    EXPECT_FLOAT_EQ(combined.value[1], 0.2f);
    EXPECT_FLOAT_EQ(combined.value[2], 0.3f);
    EXPECT_FLOAT_EQ(combined.textureMultiplier, 0.7f);
    EXPECT_FLOAT_EQ(combined.resultMultiplier, 2.0f);
    EXPECT_EQ(combined.textureIndex, 4);
    EXPECT_EQ(combined.flags & kSlotTransferMask, 0u);

    // A bitmap alone is all texture.
    const MaterialTextureSlot& alone = diffuse("bitmap_mtl");
    EXPECT_EQ(alone.textureIndex, 4);
    for (float v : alone.value) EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(alone.textureMultiplier, 1.0f);
    EXPECT_FLOAT_EQ(alone.resultMultiplier, 1.0f);
    EXPECT_EQ(alone.flags & kSlotInvert, 0u);

    // Each invert wrapper toggles the flag rather than setting it, so two of them cancel out while
    // the bitmap below is still found.
    EXPECT_EQ(diffuse("invert_once_mtl").flags & kSlotInvert, kSlotInvert);
    EXPECT_EQ(diffuse("invert_twice_mtl").flags & kSlotInvert, 0u);
    EXPECT_EQ(diffuse("invert_twice_mtl").textureIndex, 4);

    // A constant in the texture's place is folded, never walked as a texture.
    const MaterialTextureSlot& folded = diffuse("combine_constant_mtl");
    EXPECT_FLOAT_EQ(folded.value[0], 0.6f);
    EXPECT_FLOAT_EQ(folded.value[1], 0.7f);
    EXPECT_FLOAT_EQ(folded.value[2], 0.8f);
    // With multiplier 0 and index -1 the slot is the constant alone; nothing is left for a texture
    // to add.
    EXPECT_FLOAT_EQ(folded.textureMultiplier, 0.0f);
    EXPECT_EQ(folded.textureIndex, -1);
}

TEST_F(TextureSlots, PlacementCropAndChannel) {
    // Set before the load, because a slot's channel is compared with this default to decide
    // whether it needs an entry.
    context.defaultUVChannel = 1;
    const MaterialTextureSlot& crop = diffuse("crop_mtl");
    EXPECT_FLOAT_EQ(crop.uvScaleU, 0.5f);
    EXPECT_FLOAT_EQ(crop.uvScaleV, 0.25f);
    EXPECT_FLOAT_EQ(crop.uvOffsetU, 0.25f);
    EXPECT_FLOAT_EQ(crop.uvOffsetV, 0.25f);
    EXPECT_EQ(crop.channelEntry, -1);  // the default channel needs no entry
    EXPECT_EQ(crop.flags & (kSlotCropU | kSlotCropV), 0u);

    const MaterialTextureSlot& placed = diffuse("placed_mtl");
    EXPECT_FLOAT_EQ(placed.uvScaleU, 2.0f);
    EXPECT_FLOAT_EQ(placed.uvScaleV, 4.0f);
    EXPECT_FLOAT_EQ(placed.uvOffsetU, 0.5f);
    EXPECT_FLOAT_EQ(placed.uvOffsetV, 0.25f);
    // The crop flags are separate for each axis; this bitmap is cut off in U only.
    EXPECT_EQ(placed.flags & (kSlotCropU | kSlotCropV), kSlotCropU);
    EXPECT_EQ(placed.flags & kSlotUseAlpha, kSlotUseAlpha);
    // A slot does not hold the channel number but the position of an entry in its material's
    // channel set: entry 0 here, whose value is channel 3.
    EXPECT_EQ(placed.channelEntry, 0);
    const ChannelSet& channels = lastMaterial()->channels;
    ASSERT_EQ(channels.count, 1);
    EXPECT_EQ(channels.entries[0].value, 3);
}

// Follows one pin through its life: taken by the load, held in the material's list together with
// the source that must get it back, and released when the material is removed.
TEST_F(TextureSlots, TheMaterialKeepsOneReferencePerTexture) {
    diffuse("bitmap_mtl");
    MaterialEx* material = lastMaterial();
    ASSERT_EQ(material->textures.count(), 1);
    EXPECT_EQ(material->textures[0].index, 4);
    EXPECT_EQ(material->textures[0].manager, &textures);
    EXPECT_EQ(textures.pins[4], 1);

    // A file that cannot be loaded leaves the constant and keeps no reference.
    textures.indices.erase("gamma.png");
    const MaterialTextureSlot& missing = diffuse("gamma_diffuse");
    EXPECT_EQ(missing.textureIndex, -1);
    EXPECT_FLOAT_EQ(missing.value[0], 0.5f);
    EXPECT_EQ(lastMaterial()->textures.count(), 0);

    // Removing the material gives its reference back.
    manager->removeMaterial(load("bitmap_mtl"), false);
    EXPECT_EQ(textures.released[4], 1);
    EXPECT_EQ(textures.pins[4], 0);
}

// A request carries the path as the scene writes it and also the resolved one. A file found beside
// the scene file resolves to its full path; otherwise the name passes through unchanged.
TEST_F(TextureSlots, RequestsGoThroughTheSourcesResolver) {
    const SceneFileResolver resolver(KESTRIX_MATERIAL_SCENES "/textures.tsscene");
    // The context stores only a pointer, so the resolver has to outlive the loads below.
    context.pathResolver = &resolver;
    diffuse("beside_mtl");
    EXPECT_EQ(lastRequest().path, "zelk_mtl.tsscene");
    EXPECT_EQ(lastRequest().resolved, std::string(KESTRIX_MATERIAL_SCENES) + "/zelk_mtl.tsscene");
    diffuse("gamma_diffuse");  // nothing of that name beside the scene file
    EXPECT_EQ(lastRequest().resolved, "gamma.png");
}

// Pins follow usage, not loading: the upload drops the pins of materials without users and takes
// them again once users return, with no reload in between.
TEST_F(TextureSlots, OnlyUsedMaterialsPinTheirTextures) {
    const int32_t used = load("used_mtl");
    const int32_t unused = load("unused_mtl");
    EXPECT_EQ(textures.pins[5], 1);  // a request hands out a pinned reference
    EXPECT_EQ(textures.pins[6], 1);
    manager->getMaterial(used)->users = 1;
    // An upload settles the usage the instances changed.
    EXPECT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_TRUE(manager->getMaterial(used)->used);
    EXPECT_FALSE(manager->getMaterial(unused)->used);
    EXPECT_EQ(textures.pins[5], 1);
    EXPECT_EQ(textures.pins[6], 0);

    manager->getMaterial(used)->users = 0;
    manager->getMaterial(unused)->users = 2;
    // The test writes the user counts directly, so it also raises the flag that makes the next
    // upload settle usage again.
    manager->usageDirty = true;
    EXPECT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_EQ(textures.pins[5], 0);
    EXPECT_EQ(textures.pins[6], 1);
}

TEST_F(TextureSlots, CorrectionsChannelsAndFallbacks) {
    const MaterialTextureSlot& levels = diffuse("cc_levels_mtl");
    EXPECT_EQ(levels.flags & kSlotBrightnessContrast, kSlotBrightnessContrast);
    EXPECT_FLOAT_EQ(levels.brightness, 0.1f);
    EXPECT_FLOAT_EQ(levels.contrast, 2.0f);
    EXPECT_EQ(levels.textureIndex, 4);
    const MaterialTextureSlot& power = diffuse("cc_power_mtl");
    // A correction that is only a power becomes the slot's transfer, mode 1, and leaves the
    // brightness and contrast flag clear.
    EXPECT_EQ(power.flags & (kSlotTransferMask | kSlotBrightnessContrast), 1u);
    EXPECT_FLOAT_EQ(power.power, 0.5f);

    // Intensity and alpha exclude each other as the source of a value, so both bits are masked and
    // only one may remain.
    EXPECT_EQ(diffuse("intensity_mtl").flags & (kSlotUseIntensity | kSlotUseAlpha), kSlotUseIntensity);
    const MaterialTextureSlot& gloss = brdfRecord(load("alpha_gloss_mtl")).slots[6];
    EXPECT_EQ(gloss.flags & (kSlotUseIntensity | kSlotUseAlpha | kSlotFloat), kSlotUseAlpha | kSlotFloat);
    EXPECT_EQ(gloss.textureIndex, 4);

    // The checker is the mean of its two colours; a list texture its element.
    const MaterialTextureSlot& checker = diffuse("checker_mtl");
    EXPECT_FLOAT_EQ(checker.value[0], 0.6f);
    EXPECT_FLOAT_EQ(checker.value[1], 0.7f);
    EXPECT_FLOAT_EQ(checker.value[2], 0.8f);
    EXPECT_EQ(checker.textureIndex, -1);
    EXPECT_EQ(diffuse("multi_mtl").textureIndex, 4);
    const MaterialTextureSlot& forest = diffuse("forest_mtl");
    EXPECT_EQ(forest.textureIndex, -1);
    const float defaultColour[3] = {0.2f, 0.3f, 0.4f};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(forest.value[k], defaultColour[k]) << k;

    // Counted before and after the load, so the warning is shown to come from loading this
    // material, and once only. The whole sentence is the key, so a change to its wording must be
    // made here too.
    EXPECT_EQ(
        warnings.count(
            "diffuse of sky_mtl is connected to sky, a TexSky, which gives no texture here; the material's "
            "own value is used instead."),
        0);
    EXPECT_EQ(diffuse("sky_mtl").textureIndex, -1);
    EXPECT_EQ(
        warnings.count(
            "diffuse of sky_mtl is connected to sky, a TexSky, which gives no texture here; the material's "
            "own value is used instead."),
        1);

    // A ramp without keys: its own value (the default grey), not black.
    const MaterialTextureSlot& empty = diffuse("empty_ramp_mtl");
    EXPECT_EQ(
        warnings.count("diffuse of empty_ramp_mtl is connected to empty_ramp, a TexGradRamp whose colors is "
                       "empty; the material's own value is used instead."),
        1);
    EXPECT_EQ(empty.textureIndex, -1);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(empty.value[k], 0.5f) << k;

    EXPECT_EQ(diffuse("loop_mtl").textureIndex, -1);  // ends, with no texture
}

TEST_F(TextureSlots, InMemoryPixelsAndShadowTextures) {
    textures.indices["raw_buffer"] = 8;
    EXPECT_EQ(diffuse("raw_mtl").textureIndex, 8);
    // Pixels held in memory are marked as coming from the plugin and are requested under the
    // bitmap's own name instead of a file path.
    EXPECT_TRUE(lastRequest().fromPlugin);
    EXPECT_EQ(lastRequest().path, "raw_buffer");

    textures.indices["shadow.png"] = 9;
    EXPECT_EQ(brdfRecord(load("shadow_mtl")).slots[13].textureIndex, 9);
    // The whole list is searched because the shadow texture need not be the last request of this
    // load.
    bool found = false;
    for (const RecordingTextures::Request& r : textures.requests)
        if (r.path == "shadow.png") {
            found = true;
            EXPECT_EQ(r.settings.fullResolutionOnly, 1);  // shadow rays read level 0
        }
    EXPECT_TRUE(found);
}

TEST_F(TextureSlots, ASequenceBitmapShowsTheFileOfEachFrame) {
    textures.indices.insert({{"seq_0.png", 7}, {"seq_1.png", 8}, {"seq_2.png", 9}});
    EXPECT_EQ(diffuse("sequence_diffuse").textureIndex, 7);
    // Kept now because the plain bitmap loaded below replaces the remembered index, while the
    // steps still check the sequence material.
    const int32_t index = lastMaterialIndex();
    MaterialEx* m = lastMaterial();
    ASSERT_EQ(m->frameTextureSources.count(), 1);
    EXPECT_EQ(m->frameTextureSources[0].slot, 0);
    EXPECT_STREQ(m->frameTextureSources[0].file.c_str(), "seq_0.png");
    EXPECT_TRUE(manager->brdfs().hasAnimatedTextures(~index));
    // A plain bitmap does not follow the frame.
    diffuse("gamma_diffuse");
    EXPECT_EQ(lastMaterial()->frameTextureSources.count(), 0);
    EXPECT_FALSE(manager->brdfs().hasAnimatedTextures(~lastMaterialIndex()));

    TsUtils::IntHashMap<const MaterialLoadContext*> sources{10, 0.8f, 0.25f};
    // The frame is time times this rate, so 1 / 24 s is frame 1.
    context.framesPerSecond = 24.0f;
    sources.insert(uint32_t(context.sourceId), &context);
    struct Step {
        double time;
        // A step reports a change only when the slot's index changes. Repeating frame 2 requests
        // the file again but keeps index 9, and going from frame 12 to 13 stays at -1 because
        // neither file exists.
        const char* file;
        int32_t texture;
        bool changed;
    };
    // Frames round to the nearest: 0.52 s is frame 12 (12.48), 0.521 s frame 13 (12.504).
    const Step steps[] = {{1 / 24.0, "seq_1.png", 8, true},  {2 / 24.0, "seq_2.png", 9, true},
                          {2 / 24.0, "seq_2.png", 9, false}, {0.52, "seq_12.png", -1, true},
                          {0.521, "seq_13.png", -1, false},  {0.0, "seq_0.png", 7, true}};
    // The load's own reference is the material's; the update's start with the first frame.
    int32_t previous = -1;
    for (const Step& s : steps) {
        // Events and the dirty flag are cleared for each step, so that the first event and the
        // flag belong to this update alone.
        textures.events.clear();
        manager->recordsDirty = false;
        EXPECT_EQ(manager->brdfs().updateAnimatedTextures(s.time, sources), s.changed) << s.file;
        EXPECT_EQ(manager->recordsDirty, s.changed) << s.file;
        EXPECT_EQ(brdfRecord(index).slots[0].textureIndex, s.texture) << s.file;
        ASSERT_FALSE(textures.events.empty());
        EXPECT_EQ(textures.events[0], std::string("request ") + s.file);
        // The material holds one reference for the frame shown, and none when that frame's file is
        // missing.
        EXPECT_EQ(m->frameTextures.count(), s.texture >= 0 ? 1 : 0) << s.file;
        // The previous frame's texture goes after the new one is referenced.
        if (previous >= 0) {
            const auto release = std::find(textures.events.begin(), textures.events.end(),
                                           "release " + std::to_string(previous));
            EXPECT_NE(release, textures.events.end()) << s.file;
            // A release as the first event would mean the old texture went before the new request.
            // With the same file on both sides, that could drop the last reference to a texture
            // still in use.
            EXPECT_NE(release, textures.events.begin()) << s.file;
        }
        previous = s.texture;
    }
    // A source the update is not given is left alone.
    TsUtils::IntHashMap<const MaterialLoadContext*> none{10, 0.8f, 0.25f};
    textures.events.clear();
    // Frame 1 differs from the frame 0 now shown, so the false result comes from the empty source
    // map and not from an unchanged frame.
    EXPECT_FALSE(manager->brdfs().updateAnimatedTextures(1 / 24.0, none));
    EXPECT_TRUE(textures.events.empty());
}
