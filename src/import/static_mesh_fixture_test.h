// Shared set-up of the mesh and geometry-plugin tests: a scene without devices but with its
// top-level structure and threads for background tasks, and scenes parsed from tsscene text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdkutils/base/thread_manager.h"
#include "src/import/asset_path_resolver.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

// The scene's services of the mesh tests, where a test may stand in a proxy loader; files
// are found by the import's path resolver.
struct MeshTestServices : SceneImportRecords {
    std::shared_ptr<PathResolver> newPathResolver() override {
        return std::make_shared<AdvancedPathResolver>();
    }
    BLASWrapper* (*proxyLoader)(Scene&, const char*, const GeomMeshFileParams&, ProxyLoadResult&) = nullptr;
    BLASWrapper* loadTsmesh(Scene& scene, const char* path, const GeomMeshFileParams& params,
                            ProxyLoadResult& result, int32_t defaultMapChannel) override {
        return proxyLoader ? proxyLoader(scene, path, params, result)
                           : SceneServices::loadTsmesh(scene, path, params, result, defaultMapChannel);
    }
};

class MeshSceneTest : public ::testing::Test {
protected:
    explicit MeshSceneTest(bool withThreads = true) {
        if (withThreads) threads.reset(TsUtils::newThreadManager());
        hub.pluginManager = pluginTypes();
        hub.threadManager = threads.get();
        scene = std::make_unique<Scene>(hub, sceneServices);
        internals(*scene).tlas() =
            new TLASWrapper(scene->devices(), "Main TLAS", nullptr, scene->movingInstances());
    }
    ~MeshSceneTest() override {
        scene.reset();
        parsed.reset();
        files.clear();
        if (threads) threads->terminate(0);
    }

    // Parses the text (plugins of the plug-in library) from a scratch file; the scene file's
    // asset is the scene's record of that path.
    void parse(const std::string& text, const char* name = "meshes.tsscene") {
        files.push_back(std::make_unique<ScratchFile>(name, text));
        parsed = std::make_unique<ParsedFile>(files.back()->path());
        ASSERT_TRUE(parsed->error.isOk()) << text;
        asset = scene->getOrCreateLoadedAsset(files.back()->path().c_str());
    }
    TsUtils::ZelkPlugin* plugin(const char* name) const { return parsed->plugin(name); }

    std::unique_ptr<TsUtils::WinThreadManager> threads;
    SceneHub hub;
    MeshTestServices sceneServices;
    std::unique_ptr<Scene> scene;
    std::vector<std::unique_ptr<ScratchFile>> files;
    std::unique_ptr<ParsedFile> parsed;
    LoadedAssetRef asset;
};

}  // namespace nebx::testing
