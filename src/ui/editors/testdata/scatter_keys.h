// Tests: the reader of the scatter objects' key table (tests/data/scatter/scatter_property_keys.txt),
// whose keys the editor shows and which the descriptions and the scatter configuration are checked
// against; plain C++, so that tests without the program read it too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrix::testing {

// One line of the key table.
struct ScatterKey {
    std::string key, label, kind;  // kind: enum, int, bool, float, percent or angle
    double defaultValue = 0;
    bool hasMin = false, hasMax = false, hasSlider = false;
    double minValue = 0, maxValue = 0, sliderMin = 0, sliderMax = 0;  // shown units
    std::vector<std::pair<int32_t, std::string>> items;
};

// The table's keys in order; empty, with the reason in error, when the file cannot be read.
std::vector<ScatterKey> readScatterKeys(const std::string& path, std::string* error);

}  // namespace kestrix::testing
