/*
 * Packs texture words for light records and decodes sRGB colours to linear.
 */
#include "src/lights/light_utilities.h"

#include "platform/softgpu/texel_format.h"

namespace nebx {

uint32_t packLightTextureWord(int32_t textureIndex, uint32_t flags) {
    // The unsigned cast turns -1 into 0xFFFFFFFF, so one comparison also rejects negatives.
    if (static_cast<uint32_t>(textureIndex) > 0xFFFFFFu) return flags | 0x09000000u;
    return static_cast<uint32_t>(textureIndex) | flags | 0x08000000u;
}

void srgbToLinear(float* rgb) {
    for (int i = 0; i < 3; ++i) rgb[i] = softgpu::srgbToLinear(rgb[i]);
}

}  // namespace nebx
