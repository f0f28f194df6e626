#include "sdkutils/bitmaps/encoding_routines.h"

#include <cmath>
#include <vector>

#include "sdkutils/bitmaps/pixel_buffer_interface.h"

namespace TsUtils {

void findNonZeroWindow(PixelRect* window, PixelBufferInterface* source, int32_t width, int32_t height) {
    if (!window) return;
    *window = {0, 0, width, height, width, height};
    if (!source || width <= 0 || height <= 0) return;
    const int32_t alpha = source->findChannelByType(kChannelAlpha);
    if (alpha < 0) return;
    std::vector<float> row(static_cast<size_t>(width));
    int32_t minX = width, minY = height, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < height; ++y) {
        const PixelRect rect = {0, y, width, y + 1, width, 1};
        const PixelDestination dest = {kPixelMonoFloat, int64_t(width) * 4, row.data(), {0, 0}};
        if (!source->readChannel(alpha, -1, rect, dest)) return;  // the whole image
        for (int32_t x = 0; x < width; ++x) {
            if (!(std::fabs(row[size_t(x)]) > 1e-12f)) continue;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            maxY = y;
        }
    }
    if (maxX < 0) {
        *window = {0, 0, 0, 0, 0, 0};
        return;
    }
    *window = {minX, minY, maxX + 1, maxY + 1, maxX - minX + 1, maxY - minY + 1};
}

void buildPermutationTables() {}

int pixelTypeSize(int pixelType) {
    switch (pixelType) {
        case 100:
            return 1;
        case 101:
            return 2;
        case 102:
            return 4;
        case 103:
            return 2;
        case 104:
            return 4;
        case 200:
            return 3;
        case 201:
            return 6;
        case 202:
            return 6;
        case 203:
            return 12;
        case 300:
            return 4;
        case 301:
            return 8;
        case 302:
            return 8;
        case 303:
            return 16;
        default:
            return 0;
    }
}

}  // namespace TsUtils
