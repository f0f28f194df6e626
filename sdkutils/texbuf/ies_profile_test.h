// Test support: small LM-63 (IES) files of our own, written into the test's scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrix::testing {

// An LM-63 file of our own: header, TILT line, the numbers, the angles and the candela grid.
struct IesFile {
    std::string header = "IESNA:LM-63-1995\n[TEST] made by the test\n";
    std::string tilt = "TILT=NONE\n";
    int type = 1, units = 2;
    std::string lumens = "1000";
    float width = 0, length = 0, height = 0;
    std::vector<float> vertical = {0, 45, 90, 135, 180};
    std::vector<float> horizontal = {0};
    std::vector<float> candela;  // empty: every value 100
    std::string separator = " ";

    std::string text() const {
        std::ostringstream s;
        s << header << tilt;
        s << "1" << separator << lumens << separator << "1" << separator << vertical.size() << separator
          << horizontal.size() << separator << type << separator << units << separator << width << separator
          << length << separator << height << "\n";
        s << "1" << separator << "1" << separator << "50\n";
        for (float v : vertical) s << v << " ";
        s << "\n";
        for (float h : horizontal) s << h << " ";
        s << "\n";
        const size_t count = vertical.size() * horizontal.size();
        for (size_t i = 0; i < count; ++i) s << (candela.empty() ? 100.0f : candela[i]) << " ";
        s << "\n";
        return s.str();
    }
};

inline std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace kestrix::testing
