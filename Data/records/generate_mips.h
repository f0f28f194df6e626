// The root constants of the mip-map generation kernel.
#pragma once

#include <cstdint>

namespace nebx {

struct GenerateMipsConstants {
    int32_t levelCount;      // levels of the chain above level 0
    int32_t tileGroupCount;  // groups of a single dispatch
    float invWidth;          // 1 / width of level 0
    float invHeight;
    int32_t mode;  // 0 linear, 1 gamma p, 2 sRGB
    float p;
    float invP;
    int32_t levelSelector;  // the level read by a per-level dispatch; -1 for the single dispatch
};
static_assert(sizeof(GenerateMipsConstants) == 32, "eight root constants");

}  // namespace nebx
