#include "src/scene/animated_meshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/gpu/test_devices_test.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

// Hands out one structure per frame (the unit square moved by the frame), as the import's
// geometry load does through the asset's frame cache.
struct FrameGeometry : SceneServices {
    BLASWrapper* loadAnimatedGeometry(Scene& scene, const AnimatedGeometryEntry& entry, float frame,
                                      const LoadedAssetRef& asset,
                                      TsUtils::Table<BLASWrapper*>& blases) override {
        frames.push_back(frame);
        if (failing) return nullptr;
        const std::string key = "mesh@" + std::to_string(int(frame * 100));
        const uint32_t slot = asset->frameMap.find(key.c_str());
        if (slot != asset->frameMap.capacity()) return asset->frameMap.valueAt(slot);
        BLASWrapper* blas = make(key.c_str());
        blas->sourceName = asset->path;
        asset->frameMap.insert(key.c_str(), blas);
        blases.add(blas);
        // The shared structure of the earlier frame waits until every instance moved.
        if (previous) previousInstancesSeen.push_back(scene.tlas()->getBLASInstanceCount(previous));
        (void)entry;
        return blas;
    }
    bool updateAnimatedTextures(Scene&, double seconds) override {
        materialTimes.push_back(seconds);
        return materialSequences;
    }
    bool forgetEmissiveMaterial(Scene&, int32_t material) override {
        forgotten.push_back(material);
        return true;
    }
    void clearParamCaches(Scene&, const TsUtils::PtrHashSet& plugins) override {
        clearedCaches.push_back(int32_t(plugins.count()));
    }
    std::function<BLASWrapper*(const char*)> make;
    bool materialSequences = false;
    std::vector<double> materialTimes;
    std::vector<int32_t> forgotten, clearedCaches;
    std::vector<float> frames;
    std::vector<int32_t> previousInstancesSeen;
    BLASWrapper* previous = nullptr;
    bool failing = false;
};

class AnimatedMeshesTest : public testing::SceneObjectsTest {
protected:
    AnimatedMeshesTest() {
        scene = std::make_unique<Scene>(hub, geometry);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
        geometry.make = [this](const char* name) { return square(name); };
        asset = scene->assets().makeRecord("anim.tsscene", scene->sceneId(), false);
        scene->assets().insert("anim.tsscene", asset);
        scene->animationState().setFramesPerSecond(24);
    }
    ~AnimatedMeshesTest() override { scene.reset(); }  // its teardown calls the geometry service
    // An instance of the frame-0 structure registered as time-varying.
    int32_t animated(BLASWrapper* blas, int32_t assetId) {
        const int32_t object = mesh("m", -1, blas);
        SceneAnimationState& a = scene->animationState();
        if (!a.animatedGeometry()) a.setAnimatedGeometry(std::make_shared<AnimatedGeometryRegistry>());
        AnimatedGeometryEntry e;
        e.instanceId = tree().objects[object].instanceId;
        e.assetId = assetId;
        a.animatedGeometry()->entries[e.instanceId] = e;
        return object;
    }
    BLASWrapper* frameZero() {
        BLASWrapper* blas = square("mesh@0");
        blas->sourceName = asset->path;
        asset->frameMap.insert("mesh@0", blas);
        return blas;
    }

    FrameGeometry geometry;
    LoadedAssetRef asset;
    testing::LogLines log;
};

TEST_F(AnimatedMeshesTest, NothingAnimatedDoesNothing) {
    TsUtils::Table<BLASWrapper*> list;
    EXPECT_FALSE(updateAnimatedMeshesAndImageSequences(*scene, 1.0, &list));
    EXPECT_TRUE(geometry.frames.empty());
    EXPECT_EQ(log.count("Updating animated meshes"), 0);
    // The materials are asked all the same: their image sequences need no animated geometry.
    EXPECT_EQ(geometry.materialTimes, std::vector<double>{1.0});
}

// What is animated besides geometry: the materials' image sequences (the material manager's
// change is the result) and light textures baked from animated materials.
TEST_F(AnimatedMeshesTest, MaterialSequencesAndAnimatedLightMaterialsFollowTheTime) {
    const struct {
        bool sequences;
        bool lightMaterial;
        bool result;
        size_t forgotten;
    } rows[] = {{true, false, true, 0}, {false, true, false, 1}, {true, true, true, 1}};
    for (const auto& row : rows) {
        geometry.materialSequences = row.sequences;
        geometry.materialTimes.clear();
        geometry.forgotten.clear();
        scene->lights().animatedLightTextureMaterials().clear();
        if (row.lightMaterial) scene->lights().animatedLightTextureMaterials().insert(uint32_t(~6));
        internals(*scene).lightTexturesDirty() = 0;
        internals(*scene).lightsDirty() = 0;
        EXPECT_EQ(updateAnimatedMeshesAndImageSequences(*scene, 2.5, nullptr), row.result);
        EXPECT_EQ(geometry.materialTimes, std::vector<double>{2.5});
        EXPECT_EQ(geometry.forgotten.size(), row.forgotten);
        EXPECT_EQ(scene->lights().lightTexturesDirty(), row.lightMaterial ? 1 : 0);
        EXPECT_EQ(scene->lights().lightsDirty(), row.lightMaterial ? 1 : 0);
        EXPECT_TRUE(geometry.clearedCaches.empty());  // no geometry was read
    }
}

// The geometry plugins read for the frame give up their cached values, each once.
TEST_F(AnimatedMeshesTest, TheGeometryPluginsReadHaveTheirParameterCachesCleared) {
    BLASWrapper* first = frameZero();
    int pluginA = 0, pluginB = 0;
    const int32_t a = animated(first, asset->assetId), b = animated(first, asset->assetId);
    const int32_t c = animated(first, asset->assetId);
    auto& entries = scene->animationState().animatedGeometry()->entries;
    entries[tree().objects[a].instanceId].geometry = &pluginA;
    entries[tree().objects[b].instanceId].geometry = &pluginA;
    entries[tree().objects[c].instanceId].geometry = &pluginB;
    TsUtils::Table<BLASWrapper*> list;
    updateAnimatedMeshesAndImageSequences(*scene, 1.0, &list);
    EXPECT_EQ(geometry.clearedCaches, std::vector<int32_t>{2});
}

TEST_F(AnimatedMeshesTest, SharedStructureGoesAfterItsLastInstanceMoved) {
    BLASWrapper* first = frameZero();
    const int32_t a = animated(first, asset->assetId);
    const int32_t b = animated(first, asset->assetId);
    const uint32_t wordBefore = instanceOf(a)->materialWord;
    const uint32_t firstId = first->id;
    geometry.previous = first;
    TsUtils::Table<BLASWrapper*> list;
    EXPECT_FALSE(updateAnimatedMeshesAndImageSequences(*scene, 1.49, &list));
    ASSERT_EQ(geometry.frames.size(), 2u);
    EXPECT_NEAR(geometry.frames[0], 35.76f, 1e-4f);
    // The second instance still held the old structure while the first moved.
    EXPECT_EQ(geometry.previousInstancesSeen, std::vector<int32_t>{2});
    ASSERT_EQ(list.count(), 1);  // the caller's list: built by the caller
    EXPECT_EQ(tlas().getInstanceBLAS(tree().objects[a].instanceId), list[0]);
    EXPECT_EQ(tlas().getInstanceBLAS(tree().objects[b].instanceId), list[0]);
    EXPECT_EQ(instanceOf(a)->materialWord, wordBefore);
    EXPECT_EQ(tlas().getBLAS(firstId), nullptr);  // the frame-0 structure went (asked by id: it is freed)
    EXPECT_EQ(asset->frameMap.find("mesh@0"), asset->frameMap.capacity());
    EXPECT_EQ(log.count("Updating animated meshes and image sequences took "), 1);
    EXPECT_EQ(scene->brokenState(), 0);
}

TEST_F(AnimatedMeshesTest, UnknownAssetsAndFailedFramesKeepTheOldStructure) {
    BLASWrapper* first = frameZero();
    const int32_t orphan = animated(first, 77);
    const int32_t failing = animated(first, asset->assetId);
    geometry.failing = true;
    TsUtils::Table<BLASWrapper*> list;
    updateAnimatedMeshesAndImageSequences(*scene, 0.5, &list);
    EXPECT_EQ(geometry.frames, std::vector<float>{12.0f});  // the orphan is not asked for
    EXPECT_EQ(tlas().getInstanceBLAS(tree().objects[orphan].instanceId), first);
    EXPECT_EQ(tlas().getInstanceBLAS(tree().objects[failing].instanceId), first);
    EXPECT_EQ(list.count(), 0);
}

// A scene rate other than 24: the frame follows the scene's own rate.
TEST_F(AnimatedMeshesTest, FramesFollowTheSceneRate) {
    animated(frameZero(), asset->assetId);
    scene->animationState().setFramesPerSecond(30);
    TsUtils::Table<BLASWrapper*> list;
    updateAnimatedMeshesAndImageSequences(*scene, 0.5, &list);
    EXPECT_EQ(geometry.frames, std::vector<float>{15.0f});
}

}  // namespace
}  // namespace nebx
