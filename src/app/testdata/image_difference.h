// Tests: how far apart two rendered images are, by the mean channel difference of two images in
// memory or by the RMS error the image tool reports for two files.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace kestrix::testing {

// Mean difference of the colour channels, 0 to 255; 255 for images of different sizes.
inline double meanChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 255.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The root-mean-square difference idiff reports between two image files (0 for equal ones).
inline double idiffRms(const std::string& a, const std::string& b) {
    std::string out;
    if (FILE* pipe = ::popen(("idiff '" + a + "' '" + b + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    std::smatch m;
    static const std::regex line(R"(RMS error = ([0-9.eE+-]+))");
    if (std::regex_search(out, m, line)) return std::stod(m[1]);
    // Equal images: the tool says so without figures.
    EXPECT_NE(out.find("PASS"), std::string::npos) << out;
    return out.find("PASS") != std::string::npos ? 0.0 : 1e9;
}

// An RGBA frame of width x height kept as a PPM file of that name in the folder
// KESTRIX_OVERLAY_IMAGES names, to look at; without the variable nothing is written.
inline void keepOverlayImage(const std::vector<uint8_t>& rgba, int width, int height, const char* name) {
    const char* dir = std::getenv("KESTRIX_OVERLAY_IMAGES");
    if (!dir) return;
    if (FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::fwrite(&rgba[i], 1, 3, f);
        std::fclose(f);
    }
}

}  // namespace kestrix::testing
