// Tests: how far apart two rendered images are, by the mean channel difference of two images in
// memory or by the RMS error the image tool reports for two files.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <QImage>
#include <cstdlib>
#include <regex>
#include <string>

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

}  // namespace kestrix::testing
