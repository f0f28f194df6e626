// Whole files as text, for the tests of this layer and the layers above it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kxos {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kxos
