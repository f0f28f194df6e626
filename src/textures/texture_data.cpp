/*
 * Keeps two kinds of ownership straight: the pixels and per-device GPU textures of a texture, and
 * the counted slot reference a queued load carries. Dropping pixels also drops the GPU textures,
 * so no device keeps levels of an image that is gone. Every copy of a request adds a reference,
 * which assignment over it, releaseTexture() or the destructor gives back.
 */
#include "src/textures/texture_data.h"

#include "src/textures/texture_manager.h"

namespace nebx {

TextureData::TextureData(int32_t deviceCount) { gpuTextures.setCount(deviceCount); }

bool TextureData::releaseGpuTextures() {
    bool held = false;
    for (ResourceRef& texture : gpuTextures) {
        if (!texture) continue;
        texture.reset();
        held = true;
    }
    // Cleared even when no device held a texture, so flag and level range agree with the now empty
    // table.
    flags &= ~kTextureResident;
    residentFirstMip = -1;
    residentLastMip = -1;
    return held;
}

void TextureData::clearPixels() {
    pixels8.reset();
    pixels16.reset();
    pixels32.reset();
    mipData.reset();
    mipCount = 1;
    streamLastMip = 0;
    refusedFirstMip = -1;  // other pixels: they may fit
    for (int level = 1; level < kMaxTextureLevels; ++level) {
        width[level] = 0;
        height[level] = 0;
    }
    // Starts at level 0, unlike the sizes above: row pitch and offset describe the dropped bytes.
    for (int level = 0; level < kMaxTextureLevels; ++level) {
        rowPitch[level] = 0;
        mipOffset[level] = 0;
    }
    releaseGpuTextures();
}

namespace {
// Requests only ever hold references of the manager that queued them.
void addReference(const TextureRef& ref) {
    // A null manager makes the cast null, so an empty reference adds nothing.
    if (auto* manager = dynamic_cast<TextureManager*>(ref.manager)) manager->addRef(ref);
}
}  // namespace

TextureLoadRequest::TextureLoadRequest(const TextureLoadRequest& other)
    : path(other.path),
      plugin(other.plugin),
      data(other.data),
      format(other.format),
      variant(other.variant),
      colorSettings(other.colorSettings),
      tiles(other.tiles),
      texture(other.texture) {
    addReference(texture);
}

TextureLoadRequest& TextureLoadRequest::operator=(const TextureLoadRequest& other) {
    path = other.path;
    plugin = other.plugin;
    data = other.data;
    format = other.format;
    variant = other.variant;
    colorSettings = other.colorSettings;
    tiles = other.tiles;
    // With one reference held, self-assignment counts 1, 2, 1 and never reaches 0.
    addReference(other.texture);
    TextureRef old = texture;
    texture = other.texture;
    if (old.manager && old.index >= 0) old.manager->releaseTexture(old.index, old.pinned != 0);
    return *this;
}

TextureLoadRequest::~TextureLoadRequest() { releaseTexture(); }

void TextureLoadRequest::releaseTexture() {
    // Saved and put back so that the request keeps its pinned setting whatever the release does to
    // the reference.
    const uint8_t pinned = texture.pinned;
    releaseTextureRef(texture);
    texture.pinned = pinned;
}

}  // namespace nebx
