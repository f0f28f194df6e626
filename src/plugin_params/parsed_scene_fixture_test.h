// Scenes parsed with the plug-in library's plugin types, for the tests of the code that reads
// their plugins.
#pragma once

#include <memory>
#include <string>

#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_manager.h"

namespace nebx::testing {

// The process's plugin manager with the plug-in library loaded.
inline TsUtils::PluginManager* pluginTypes() {
    static TsUtils::PluginManager* manager = [] {
        auto* m = new TsUtils::DefaultPluginManager();
        m->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
        return m;
    }();
    return manager;
}

// An empty scene in a plugin manager of its own over the plug-in library's types; its plugins
// go with it.
class PrivatePluginScene {
public:
    PrivatePluginScene()
        : m_plugins(TsUtils::newLocalPluginManager(pluginTypes())),
          m_scene(std::make_unique<TsUtils::ZelkScene>(*m_plugins)) {}
    ~PrivatePluginScene() {
        m_scene.reset();
        m_plugins->deleteAllPlugins();
    }
    PrivatePluginScene(const PrivatePluginScene&) = delete;
    PrivatePluginScene& operator=(const PrivatePluginScene&) = delete;
    TsUtils::ZelkScene& scene() const { return *m_scene; }
    TsUtils::LocalPluginManager& plugins() const { return *m_plugins; }

private:
    std::unique_ptr<TsUtils::LocalPluginManager> m_plugins;
    std::unique_ptr<TsUtils::ZelkScene> m_scene;
};

// A parsed scene in a plugin manager of its own.
class ParsedFile {
public:
    explicit ParsedFile(const std::string& path) { m_own.scene().parse(error, path.c_str(), nullptr); }
    TsUtils::ZelkPlugin* plugin(const char* name) const { return m_own.scene().findPlugin(name); }
    TsUtils::PluginManager& plugins() { return m_own.plugins(); }
    TsUtils::ErrorCode error;

private:
    PrivatePluginScene m_own;
};

}  // namespace nebx::testing
