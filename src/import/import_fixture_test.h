// Shared set-up of the import tests: scenes parsed (parsed_scene_fixture_test.h) from
// tests/data/import or from text written to a scratch file, and a capture of the log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/plugin_params/parsed_scene_fixture_test.h"

namespace nebx::testing {

// Collects every line logged while it lives, with its level.
using ImportLogCapture = ::kestrix::testing::LogCapture;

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
        m_path = kxos::scratchPath(std::to_string(getpid()) + "_" + name);
        std::ofstream(m_path) << text;
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }
    // The name the file stands under in its folder, as the log and the files beside it name it.
    std::string fileName() const { return m_path.substr(m_path.rfind('/') + 1); }

private:
    std::string m_path;
};

}  // namespace nebx::testing
