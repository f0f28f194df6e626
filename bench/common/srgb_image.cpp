/*
 * Turns accumulated sums into 8-bit sRGB and writes them as a binary PPM, one row at a time,
 * through writeFileWhole.
 */
#include "bench/common/srgb_image.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "bench/common/bench_process.h"

namespace kxbench {

bool writeSrgbPpm(const std::string& path, const float* sums, int32_t width, int32_t height, float samples) {
    return writeFileWhole(path, [&](std::ostream& out) {
        out << "P6\n" << width << ' ' << height << "\n255\n";
        std::vector<char> row(size_t(3 * width));
        // Stops at the first row the stream refuses.
        for (int32_t y = 0; y < height && out; ++y) {
            for (int32_t x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float v = sums[4 * (y * width + x) + k] / samples;
                    // A mean of 0.5 gives about 0.735, stored as 188; means above 1 are clamped to
                    // 255.
                    const float c = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
                    row[size_t(3 * x + k)] = char(uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f));
                }
            out.write(row.data(), std::streamsize(row.size()));
        }
    });
}

}  // namespace kxbench
