// The application's tests on the real renderer: the hub's plug-ins from the build, the path
// tracer's kernels registered, the application started on the real core's services; and the
// mean difference of two rendered images.
//
// The core's headers use Qt's keywords as names: include this header before any Qt header.
#pragma once

#include "Data/path_tracing_kernels.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/renderer/tamiro_core.h"

#include <QImage>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/app/testdata/image_difference.h"
#include "src/renderer/tamiro_hub.h"

namespace kestrix::testing {

// The hub's plug-ins from the build: the folder above the plug-in library, as the program finds
// its own beside itself. It lasts as the process does: the hub keeps the pointer.
inline const char* buildPluginFolder() {
    static const std::string folder = [] {
        const std::string module = PLUGSHELLS_MODULE;
        return module.substr(0, module.rfind("/plugins/"));
    }();
    return folder.c_str();
}

// The application on the real core's services, as adjust changes them, with its idle timer
// stopped: the tests tick it.
inline void startOnRealCore(FakeMachine& machine, std::unique_ptr<TamiroApp>& app,
                            const std::function<void(AppServices&)>& adjust = {}) {
    AppServices services = realCoreServices(machine);
    services.sceneEditing = nullptr;
    if (adjust) adjust(services);
    app = std::make_unique<TamiroApp>(services);
    ASSERT_TRUE(app->init());
    app->idleTimer()->stop();
    ASSERT_TRUE(app->core() && app->core()->tamiroCore());
}

class RealCoreAppTest : public AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        nebx::setHubPluginFolderForTesting(buildPluginFolder());
        // The path tracer's kernels, whatever an earlier test left registered.
        nebx::testing::unregisterPipelineExports();
        nebx::kernels::registerPathTracingKernels();
    }
    void TearDown() override {
        AppLoopTest::TearDown();
        nebx::setHubPluginFolderForTesting(nullptr);
    }
    // The application on the real core with its idle timer stopped: the tests tick it.
    void startRealApp() { startOnRealCore(machine, app); }
};

}  // namespace kestrix::testing
