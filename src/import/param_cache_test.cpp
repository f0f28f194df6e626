#include "src/import/param_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/import/import_fixture_test.h"

namespace nebx {
namespace {

// A parameter that caches a value: valid until reset.
class CachingParam final : public TsUtils::ZelkPluginParameter {
public:
    explicit CachingParam(const char* name) : m_name(name), m_cache(*this) {}
    const char* getName() override { return m_name; }
    TsUtils::PluginInterface* newInterface(uint64_t id) override {
        return id == TsUtils::kParamCacheInterfaceID ? &m_cache
                                                     : TsUtils::ZelkPluginParameter::newInterface(id);
    }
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
    ParamCacheTest() {
        plugins.reset(TsUtils::newLocalPluginManager(testing::pluginTypes()));
        scene = std::make_unique<TsUtils::ZelkScene>(*plugins, nullptr, 0);
    }
    ~ParamCacheTest() override {
        scene.reset();
        plugins->deleteAllPlugins();
    }
    std::unique_ptr<TsUtils::LocalPluginManager> plugins;
    std::unique_ptr<TsUtils::ZelkScene> scene;
};

TEST_F(ParamCacheTest, CachedValuesOfEveryPluginAreEmptiedAndTheirValidBitCleared) {
    testing::ImportLogCapture log;
    CachingParam a("color_tex_mult"), b("roughness");
    for (CachingParam* p : {&a, &b}) {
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
    EXPECT_EQ(log.count("Clearing Zelk scene parameter cache took "), 1);
}

TEST_F(ParamCacheTest, ASceneWithoutCachesStillLogsTheTiming) {
    testing::ImportLogCapture log;
    clearZelkSceneParamCaches(*scene);
    EXPECT_EQ(log.count("Clearing Zelk scene parameter cache took 0.00 seconds."), 1);
}

}  // namespace
}  // namespace nebx
