// Shared set-up of the import tests: scenes parsed (parsed_scene_fixture_test.h) from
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

#include "sdkutils/log/log.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"

namespace nebx::testing {

// Collects every line logged while it lives, with its level.
class ImportLogCapture {
public:
    struct Line {
        int level;
        std::string text;
    };
    ImportLogCapture() {
        kestrix::LogHandler handler;
        handler.callback = [](int level, const char* text, void* self) {
            auto* log = static_cast<ImportLogCapture*>(self);
            std::string line(text);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            std::lock_guard<std::mutex> lock(log->m_mutex);
            log->m_lines.push_back(Line{level, std::move(line)});
        };
        handler.userData = this;
        m_previous = kestrix::setLogHandler(handler);
    }
    ImportLogCapture(const ImportLogCapture&) = delete;
    ImportLogCapture& operator=(const ImportLogCapture&) = delete;
    ~ImportLogCapture() { kestrix::setLogHandler(m_previous); }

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

inline std::string sceneFile(const char* name) { return std::string(KESTRIX_IMPORT_SCENES) + "/" + name; }
inline std::string nodeScene(const char* name) { return std::string(KESTRIX_NODE_SCENES) + "/" + name; }

// A tsscene Transform value: the identity matrix moved to (x, y, z).
inline std::string at(double x, double y, double z) {
    return "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(" +
           std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "))";
}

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

}  // namespace nebx::testing
