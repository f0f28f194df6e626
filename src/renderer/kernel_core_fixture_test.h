// A core that renders with the renderer's own kernels and loads scene files through the
// importer with the plug-in library's plugin types.
#pragma once

#include <string>

#include "Data/path_tracing_kernels.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/renderer/hub_fixture_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/renderer/tamiro_hub.h"
#include "src/scene/scene.h"

namespace nebx::testing {

class KernelCoreTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The renderer's own kernels in place of the stand-ins.
        unregisterPipelineExports();
        kernels::registerPathTracingKernels();
        const std::string module = PLUGSHELLS_MODULE;
        pluginFolder = module.substr(0, module.rfind("/plugins/"));
        setHubPluginFolderForTesting(pluginFolder.c_str());
        registerTssceneImport();
    }
    void TearDown() override {
        delete core;
        core = nullptr;
        waitForSceneDeletions();
        Scene::setTssceneLoader(nullptr);
        Scene::setAnimationSampler(nullptr);
        setSceneDeletionThreads(nullptr);
        // The hub installs its material converter; the next test starts from the import's own.
        setTssceneConverters(defaultTssceneConverters());
        CoreTest::TearDown();
        unregisterPipelineExports();
        registerPipelineStubs();
    }

    std::string pluginFolder;
};

}  // namespace nebx::testing
