/*
 * Keeps one GPU texture slot per device beside the CPU pixels, and resets either the GPU side
 * alone or, in clearPixels, both sides together.
 */
#include "src/lights/texture_data.h"

namespace nebx {

TextureData::TextureData(int32_t deviceCount) { gpuTextures.setCount(deviceCount); }

bool TextureData::releaseGpuTextures() {
    bool held = false;
    for (ResourceRef& texture : gpuTextures) {
        if (!texture) continue;
        texture.reset();
        held = true;
    }
    flags &= ~kTextureResident;
    residentFirstMip = -1;
    residentLastMip = -1;
    // True when at least one device still held a texture.
    return held;
}

void TextureData::clearPixels() {
    pixels8.reset();
    pixels16.reset();
    pixels32.reset();
    mipData.reset();
    // Leaves level 0 as the one level; width[0] and height[0] keep their values.
    mipCount = 1;
    streamLastMip = 0;
    for (int level = 1; level < kMaxTextureLevels; ++level) {
        width[level] = 0;
        height[level] = 0;
    }
    for (int level = 0; level < kMaxTextureLevels; ++level) {
        rowPitch[level] = 0;
        mipOffset[level] = 0;
    }
    releaseGpuTextures();
}

}  // namespace nebx
