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

// A parsed scene in a plugin manager of its own.
class ParsedFile {
public:
    explicit ParsedFile(const std::string& path) {
        m_plugins.reset(TsUtils::newLocalPluginManager(pluginTypes()));
        m_scene = std::make_unique<TsUtils::ZelkScene>(*m_plugins);
        m_scene->parse(error, path.c_str(), nullptr);
    }
    ~ParsedFile() {
        m_scene.reset();
        m_plugins->deleteAllPlugins();
    }
    TsUtils::ZelkPlugin* plugin(const char* name) const { return m_scene->findPlugin(name); }
    TsUtils::PluginManager& plugins() { return *m_plugins; }
    TsUtils::ErrorCode error;

private:
    std::unique_ptr<TsUtils::LocalPluginManager> m_plugins;
    std::unique_ptr<TsUtils::ZelkScene> m_scene;
};

}  // namespace nebx::testing
