// Shared set-up of the material tests: the plug-in library's plugin types, scenes parsed
// from tests/data/materials, a material manager without devices and a capture of warnings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/shading_graph.h"

namespace nebx::testing {

// Collects the warnings logged while it lives.
class WarningLog : public ::kestrix::testing::LogCapture {
public:
    WarningLog() : LogCapture(kestrix::kLogWarning) {}
};

class MaterialSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (s_manager) return;
        s_manager = new TsUtils::DefaultPluginManager();
        s_library = s_manager->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
    }

    void SetUp() override {
        ASSERT_NE(s_library, nullptr) << "plug-in library " << PLUGSHELLS_MODULE;
        m_plugins = TsUtils::newLocalPluginManager(s_manager);
        manager = std::make_unique<MaterialManager>(noDevices, &names, nullptr, nullptr);
        context.sceneId = 1;
        context.sourceId = 0;
    }

    void TearDown() override {
        manager.reset();
        m_scenes.clear();
        m_plugins->deleteAllPlugins();
        TsUtils::deletePluginManager(m_plugins);
    }

    // Parses a scene of tests/data/materials into this test's plugin manager.
    TsUtils::ZelkScene* loadScene(const char* file) {
        auto scene = std::make_unique<TsUtils::ZelkScene>(*m_plugins);
        TsUtils::ErrorCode out;
        const std::string path = std::string(KESTRIX_MATERIAL_SCENES) + "/" + file;
        TsUtils::ErrorCode error = scene->parse(out, path.c_str(), nullptr);
        EXPECT_FALSE(error) << error.toString().c_str();
        for (const std::string& w : scene->warnings()) ADD_FAILURE() << file << ": " << w;
        m_scenes.push_back(std::move(scene));
        return m_scenes.back().get();
    }

    // A plugin of the scenes loaded so far.
    TsUtils::ZelkPlugin* plugin(const char* name) {
        for (auto& scene : m_scenes)
            if (TsUtils::ZelkPlugin* p = scene->findPlugin(name)) return p;
        ADD_FAILURE() << "no plugin " << name;
        return nullptr;
    }

    int32_t load(const char* name) { return manager->loadMaterial(plugin(name), context, nullptr); }

    // The BRDF record of a BRDF material index.
    const HLSLBRDFData& brdfRecord(int32_t index) { return manager->brdfRecords[~index]; }

    // This test's plugin manager, whose plugins the loaded scenes hold.
    TsUtils::PluginManager* plugins() const { return m_plugins; }

    WarningLog warnings;
    StringPool names;
    TsUtils::Table<Device*> noDevices;
    std::unique_ptr<MaterialManager> manager;
    MaterialLoadContext context;

private:
    static inline TsUtils::DefaultPluginManager* s_manager = nullptr;
    static inline TsUtils::PluginLibDesc* s_library = nullptr;
    TsUtils::PluginManager* m_plugins = nullptr;
    std::vector<std::unique_ptr<TsUtils::ZelkScene>> m_scenes;
};

// A material scene with one empty shading graph to build into.
class GraphSceneTest : public MaterialSceneTest {
protected:
    static void SetUpTestSuite() {
        MaterialSceneTest::SetUpTestSuite();
        if (!s_graphPlugins) {
            s_graphPlugins = new TsUtils::DefaultPluginManager();
            s_graphPlugins->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
        }
    }
    // Loads the scene and makes the graph; call from SetUp.
    void setUpGraph(const char* sceneFile) {
        loadScene(sceneFile);
        graphs = std::make_unique<ShadingGraphManager>(s_graphPlugins, noDevices);
        graph = graphs->createGraph();
        build.names = &names;
    }
    void TearDown() override {
        graphs.reset();
        MaterialSceneTest::TearDown();
    }

    static inline TsUtils::DefaultPluginManager* s_graphPlugins = nullptr;
    std::unique_ptr<ShadingGraphManager> graphs;
    ShadingGraph* graph = nullptr;
    ShadingGraphBuildContext build;
};

}  // namespace nebx::testing
