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

// The kernel's descriptor table: the finished-group counter, level 0, the top tile level that
// the last group reads back, then level k (k >= 1) at kGenerateMipsLevelBase + k. A clamping
// linear sampler sits at s0 of the sampler space.
inline constexpr uint32_t kGenerateMipsCounterRegister = 0;     // u0
inline constexpr uint32_t kGenerateMipsSourceRegister = 1;      // t1
inline constexpr uint32_t kGenerateMipsTileLevelRegister = 2;   // u2
inline constexpr uint32_t kGenerateMipsLevelBase = 2;           // level k at u(2 + k)
inline constexpr uint32_t kGenerateMipsSamplerRegister = 0;
inline constexpr uint32_t kGenerateMipsSamplerSpace = 1;

}  // namespace nebx
