/*
 * Checks that clearing parameter caches resets each cached value once, drops only its valid bit
 * and logs the time. A stub parameter with a visible cache and a reset counter is set on real
 * plugins, which are then cleared either directly through the scene or by a time step of the
 * animated geometry. The time step goes through the import's services and must leave the
 * instance's structure alone when the plugin yields no mesh.
 */
#include "src/import/param_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/import/import_fixture_test.h"
#include "src/import/scene_import_services.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/animated_meshes.h"
#include "src/scene/scene_objects_fixture_test.h"

namespace nebx {
namespace {

// A parameter that caches a value: valid until reset.
class CachingParam final : public TsUtils::ZelkPluginParameter {
public:
    explicit CachingParam(const char* name) : m_name(name), m_cache(*this) {}
    const char* getName() override { return m_name; }
    // Answers the cache id with the member cache, so the code under test and the test's checks
    // work on the same object; other ids go to the base class.
    TsUtils::PluginInterface* newInterface(uint64_t id) override {
        return id == TsUtils::kParamCacheInterfaceID ? &m_cache
                                                     : TsUtils::ZelkPluginParameter::newInterface(id);
    }
    // Returns the cached value as it is, without looking at the valid bit, so a reset shows up as
    // 0.
    float getFloat(int, double) override { return m_cache.value; }

    struct Cache final : ZelkParamCacheInterface {
        explicit Cache(CachingParam& owner) : owner(owner) {}
        TsUtils::PluginBase* getPlugin() override { return &owner; }
        void resetCachedValue() override {
            value = 0.0f;
            ++resets;
        }
        CachingParam& owner;
        float value = 0.0f;
        int resets = 0;
    };
    const char* m_name;
    Cache m_cache;
};

class ParamCacheTest : public ::testing::Test {
protected:
    testing::PrivatePluginScene plugins;
    TsUtils::ZelkScene* scene = &plugins.scene();
};

TEST_F(ParamCacheTest, CachedValuesOfEveryPluginAreEmptiedAndTheirValidBitCleared) {
    testing::ImportLogCapture log;
    CachingParam a("color_tex_mult"), b("roughness");
    for (CachingParam* p : {&a, &b}) {
        // Bit 0 is the valid bit; bit 1 is set as well to show that clearing leaves it, so 3 must
        // end as 2.
        p->m_cache.flags = 3;
        p->m_cache.value = 0.5f;
    }
    TsUtils::ZelkPlugin* first = scene->createPlugin("BRDFDiffuse", "first");
    TsUtils::ZelkPlugin* second = scene->createPlugin("BRDFDiffuse", "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->setParameter(&a);
    second->setParameter(&b);
    scene->createPlugin("TexChecker", "plain");  // parameters without caches are left alone
    clearZelkSceneParamCaches(*scene);
    for (CachingParam* p : {&a, &b}) {
        EXPECT_EQ(p->m_cache.flags, 2u);
        EXPECT_EQ(p->m_cache.resets, 1);
        EXPECT_FLOAT_EQ(p->getFloat(0, 0.0), 0.0f);
    }
    // One message for the whole pass, though two plugins had caches to empty.
    EXPECT_EQ(log.count("Clearing Zelk scene parameter cache took "), 1);
}

TEST_F(ParamCacheTest, ASceneWithoutCachesStillLogsTheTiming) {
    testing::ImportLogCapture log;
    clearZelkSceneParamCaches(*scene);
    // The time is printed with two decimals, so anything under 5 ms reads as 0.00.
    EXPECT_EQ(log.count("Clearing Zelk scene parameter cache took 0.00 seconds."), 1);
}

// The scene's time step through the import's own services: the geometry plugin of a
// time-varying instance is read for the new frame and then gives up its cached values, with
// the time it took logged; the instance keeps its structure when the plugin yields none.
class ImportSceneTimeStepTest : public testing::SceneObjectsTest {
protected:
    // Puts a scene built on the import's services in place of the base fixture's scene; the new
    // scene needs a TLAS of its own.
    ImportSceneTimeStepTest() {
        scene = std::make_unique<Scene>(hub, services);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", &materials, scene->movingInstances());
    }
    // The scene uses services, a member of this class that is destroyed before the base class's
    // members, so the scene has to go here first.
    ~ImportSceneTimeStepTest() override { scene.reset(); }
    SceneImportServices services;
    testing::PrivatePluginScene plugins;
    TsUtils::ZelkScene* parsed = &plugins.scene();
};

TEST_F(ImportSceneTimeStepTest, TheGeometryPluginReadForTheFrameIsEmptiedOfItsCache) {
    testing::ImportLogCapture log;
    CachingParam cached("roughness");
    cached.m_cache.flags = 3;
    cached.m_cache.value = 0.5f;
    // A material plugin stands in as the geometry: it can carry the cached parameter but gives no
    // mesh, which leads to the case where the structure is kept.
    TsUtils::ZelkPlugin* geometry = parsed->createPlugin("BRDFDiffuse", "not_a_mesh");
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(geometry->setParameter(&cached), 0);

    auto asset = scene->assets().makeRecord("anim.tsscene", scene->sceneId(), false);
    scene->assets().insert("anim.tsscene", asset);
    const int32_t object = mesh("m");
    const int32_t instance = tree().objects[object].instanceId;
    BLASWrapper* before = tlas().getInstanceBLAS(instance);
    auto registry = std::make_shared<AnimatedGeometryRegistry>();
    AnimatedGeometryEntry e;
    e.instanceId = instance;
    e.assetId = asset->assetId;
    e.geometry = geometry;
    // The entry ties the mesh's instance to the plugin and to the asset record made above, and is
    // stored under the instance id.
    registry->entries[instance] = e;
    scene->animationState().setAnimatedGeometry(registry);

    TsUtils::Table<BLASWrapper*> built;
    updateAnimatedMeshesAndImageSequences(*scene, 1.0, &built);
    EXPECT_EQ(cached.m_cache.flags, 2u);
    EXPECT_EQ(cached.m_cache.resets, 1);
    EXPECT_EQ(log.count("Clearing Zelk scene parameter cache took "), 1);
    // No mesh came out of the plugin, so the instance still has the structure it had before the
    // step and nothing is reported as built.
    EXPECT_EQ(tlas().getInstanceBLAS(instance), before);
    EXPECT_EQ(built.count(), 0);
}

}  // namespace
}  // namespace nebx
