// Small helpers of the light records: the texture word and the colour decoding.
#pragma once

#include <cstdint>

namespace nebx {

// The word a light record keeps for its texture: the index with its flags, or the flags
// with the no-texture mark when the index does not fit in 24 bits (or is negative).
uint32_t packLightTextureWord(int32_t textureIndex, uint32_t flags);

// Decodes an sRGB colour of three floats to linear, in place.
void srgbToLinear(float* rgb);

}  // namespace nebx
