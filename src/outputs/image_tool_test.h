// Reading saved images back through OpenImageIO's command-line tools in tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"

namespace nebx::testing {

// The command's standard output and error.
inline std::string runTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// The numbers after label in oiiotool's statistics ("Stats Min:", "Stats Max:" ...).
inline std::vector<float> toolStats(const std::string& text, const char* label) {
    std::vector<float> values;
    const size_t at = text.find(label);
    if (at == std::string::npos) return values;
    const char* p = text.c_str() + at + std::string(label).size();
    char* end = nullptr;
    for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) {
        values.push_back(v);
        p = end;
    }
    return values;
}

// A file name in the tests' scratch folder.
inline std::string scratchFile(const std::string& name) { return kxos::scratchPath(name); }

}  // namespace nebx::testing
