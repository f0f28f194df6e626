// Tests: the application on the real renderer core (software GPU), with the real main window as
// its main window, so that the application's calls reach the window's panels and the panels'
// edits reach the core. Samples open through the application's own file flow.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "src/app/testdata/app_loop_support.h"
#include "src/renderer/tamiro_hub.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/window/tamiro_main_window.h"

namespace kestrix::testing {

class WindowOnCore : public AppLoopTest {
protected:
    void SetUp() override {
        AppLoopTest::SetUp();
        const std::string module = PLUGSHELLS_MODULE;
        m_plugins = module.substr(0, module.rfind("/plugins/"));
        nebx::setHubPluginFolderForTesting(m_plugins.c_str());
        m_download = TamiroQMainWindow::downloadPresetsAtStart;
        TamiroQMainWindow::downloadPresetsAtStart = false;
    }
    void TearDown() override {
        window = nullptr;
        app.reset();
        TamiroQMainWindow::downloadPresetsAtStart = m_download;
        nebx::setHubPluginFolderForTesting(nullptr);
        AppLoopTest::TearDown();
    }
    void startWindow() {
        AppServices services = realCoreServices(machine);
        services.sceneEditing = nullptr;
        services.createMainWindow = createTamiroMainWindow;
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        ASSERT_TRUE(app->core() && app->core()->tamiroCore());
        window = static_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        ASSERT_TRUE(window);
    }
    bool openSample(const char* name) {
        return app->openSceneFile(QString(KESTRIX_SAMPLES_PATH) + QLatin1Char('/') + QLatin1String(name));
    }
    // The deferred update of every bound editor.
    void flush() {
        QCoreApplication::sendPostedEvents(&app->propertyLinks(), PropertyUILinksManager::kUpdateEvent);
    }

    TamiroQMainWindow* window = nullptr;

private:
    std::string m_plugins;
    bool m_download = true;
};

}  // namespace kestrix::testing
