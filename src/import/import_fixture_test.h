// Shared set-up of the import tests: the plug-in library's plugin types, scenes parsed from
// tests/data/import or from text written to a scratch file, and a capture of the log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zelk/zelk_plugin.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "sdkutils/log/log.h"

namespace nebx::testing {

// Collects every line logged while it lives, with its level.
class LogCapture {
public:
    struct Line {
        int level;
        std::string text;
    };
    LogCapture() {
        kestrix::LogHandler handler;
        handler.callback = [](int level, const char* text, void* self) {
            auto* log = static_cast<LogCapture*>(self);
            std::string line(text);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            std::lock_guard<std::mutex> lock(log->m_mutex);
            log->m_lines.push_back(Line{level, std::move(line)});
        };
        handler.userData = this;
        m_previous = kestrix::setLogHandler(handler);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { kestrix::setLogHandler(m_previous); }

    std::vector<Line> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Line& l : m_lines) n += l.text.find(text) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
    kestrix::LogHandler m_previous;
};

// The process's plugin manager with the plug-in library loaded.
inline TsUtils::PluginManager* pluginTypes() {
    static TsUtils::PluginManager* manager = [] {
        auto* m = new TsUtils::DefaultPluginManager();
        m->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
        return m;
    }();
    return manager;
}

inline std::string sceneFile(const char* name) { return std::string(KESTRIX_IMPORT_SCENES) + "/" + name; }

// A scratch file holding the text, named after the process so that tests running side by side
// do not share it; removed with the object.
class ScratchFile {
public:
    ScratchFile(const std::string& name, const std::string& text) {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::to_string(getpid()) + "_" + name;
        std::ofstream(m_path) << text;
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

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
