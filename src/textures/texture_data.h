// The image part of a texture slot and the load request that fills it. The load threads
// decode into a TextureData of their own, the manager installs it in the slot, and the
// residency pass puts its levels on the GPUs. Pixels stay in GPU upload layout from the
// moment they are decoded: rows padded to a multiple of 256 bytes, channels interleaved as
// in the texture's DXGI format.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"
#include "src/materials/material_seams.h"
#include "src/scene/material_services.h"  // kTextureResident, the bit the scene reads

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

constexpr int kMaxTextureLevels = 15;
// Bytes of one row of upload data are a multiple of this.
constexpr uint32_t kTextureRowAlignment = 256;

// Flags of a texture: the channel layout code in bits 0 and 1 (0 one value, 1 value and
// alpha, 2 colour without alpha or a two-channel normal map, 3 colour with alpha).
constexpr uint32_t kTextureLayoutMask = 3;
constexpr uint32_t kTextureSrgb = 8;

struct TextureData {
    TextureData() = default;
    // Empty data for deviceCount devices: no GPU textures, one level, depth 1, not resident.
    explicit TextureData(int32_t deviceCount);

    TsUtils::CharString path;  // the resolved file, empty for in-memory and plugin textures
    TsUtils::Table<ResourceRef> gpuTextures{-1};  // one per device, null where not resident
    uint32_t format = 0;                          // DXGI format
    uint32_t width[kMaxTextureLevels] = {};
    uint32_t height[kMaxTextureLevels] = {};
    uint32_t depth = 1;
    int64_t loadTime = 0;  // nanoseconds spent loading
    uint32_t flags = 0;
    uint32_t channels = 0;        // 1 to 4
    uint32_t bitsPerChannel = 0;  // 8, 16 (half float) or 32 (float)
    // Level 0: exactly one of the three is filled for a loaded texture. pixels8 also holds
    // the raw level-0 bytes of a RawBitmapBuffer texture of any format.
    TsUtils::SharedArray<uint8_t> pixels8;
    TsUtils::SharedArray<uint16_t> pixels16;  // half floats
    TsUtils::SharedArray<float> pixels32;
    uint32_t rowPitch[kMaxTextureLevels] = {};
    TsUtils::SharedArray<uint8_t> mipData;  // levels 1 and up
    uint64_t mipOffset[kMaxTextureLevels] = {};
    int32_t mipCount = 1;  // levels including level 0
    int32_t residentFirstMip = -1;
    int32_t residentLastMip = -1;
    int32_t streamLastMip = 0;  // the coarsest level streaming keeps
    // The finest level the devices refused to hold (-1: none); the residency pass does not
    // ask for it again while memory stays as short.
    int32_t refusedFirstMip = -1;

    bool hasPixels() const { return pixels8.data() || pixels16.data() || pixels32.data(); }
    // Releases every GPU texture; true when any was held. Leaves the data not resident.
    bool releaseGpuTextures();
    // Drops pixels, mip data and the tables of levels 1 and up (level 0's size stays), then
    // releases the GPU textures.
    void clearPixels();
};

// One file of a set of UV tiles: the tile (u, v) it shows.
struct TextureTileFile {
    TsUtils::CharString path;
    int32_t u = 0;
    int32_t v = 0;
};

// One queued load. The texture reference is unpinned: it keeps the slot alive until the
// load is done. Copying shares path, format name and data and adds a reference to the
// source's texture before the destination's old one is released (with the destination's
// own pinned flag), so assigning a request to itself keeps its texture alive.
struct TextureLoadRequest {
    TextureLoadRequest() { texture.pinned = 1; }
    TextureLoadRequest(const TextureLoadRequest& other);
    TextureLoadRequest& operator=(const TextureLoadRequest& other);
    // Releases the texture reference first, then the format name, the data and the path.
    ~TextureLoadRequest();
    // Gives the texture reference back; the request then names no slot.
    void releaseTexture();

    TsUtils::CharString path;               // empty for memory and plugin requests
    TsUtils::ZelkPlugin* plugin = nullptr;  // the RawBitmapBuffer plugin, null for files
    TsUtils::SharedArray<uint8_t> data;     // an encoded image file held in memory
    TsUtils::CharString format;             // its format name: "jpg", "png" or "bmp"
    TextureVariant variant;
    TextureColorSettings colorSettings;
    // The tile files of a set name (path is then the name); empty for one picture.
    std::vector<TextureTileFile> tiles;
    TextureRef texture;
};

}  // namespace nebx
