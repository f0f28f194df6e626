#include "bench/common/srgb_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kxbench {

bool writeSrgbPpm(const std::string& path, const float* sums, int32_t width, int32_t height, float samples) {
    // Written beside its name and renamed once whole, so that a failed write leaves nothing.
    const std::string part = path + ".part";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(3 * width));
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        for (int32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const float v = sums[4 * (y * width + x) + k] / samples;
                const float c = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
                row[size_t(3 * x + k)] = uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

}  // namespace kxbench
