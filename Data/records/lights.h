// The light records the kernels read: the emitting triangles of s_triLights (t43), written
// by the light pass in world space and picked uniformly for light sampling, and the cells of
// the light cache.
#pragma once

#include <cstdint>

namespace nebx {

struct HLSLTriangleLight {
    float v0[3];
    float edge1[3];  // v1 - v0
    float edge2[3];  // v2 - v0
    float emission[3];
    float area;
    int32_t instanceID;
    uint32_t flags;  // kTriangleLightTwoSided
};
static_assert(sizeof(HLSLTriangleLight) == 60, "triangle lights are 60 bytes");
inline constexpr uint32_t kTriangleLightTwoSided = 1;

// s_pathSpaceHashMap_p and _c.
struct HLSLLightHashCell {
    uint32_t color[3];
    uint32_t verificationHash;
    uint32_t count;
    uint32_t lastAccess;
};
static_assert(sizeof(HLSLLightHashCell) == 24);

}  // namespace nebx
