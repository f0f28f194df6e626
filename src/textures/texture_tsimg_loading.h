// A tsimg file as a scene texture: served by the bitmap manager's tsimg buffer, or for a
// file of render channels (a render saved as tsimg) read from its colour and alpha channels,
// and copied, level 0 only, into float RGBA. The GPU builds the texture's mips as for any
// other file.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/textures/texture_data.h"

namespace nebx {

// The aliases of the colour (four floats) and alpha channels of the program's own render
// output, as src/outputs/raw_output_elements.h names them (kAliasColor, kAliasAlpha); the
// textures do not depend on the outputs, so a test that sees both holds them equal.
inline constexpr int32_t kTsImgRenderColourAlias = 1000;
inline constexpr int32_t kTsImgRenderAlphaAlias = 1001;

// Whether path names a tsimg file (by its first bytes).
bool isTsImgTexture(const char* path);

// Reads the tsimg file of request into data's level 0; the error text, empty on success.
// After an error data is left as it was.
TsUtils::CharString loadTsImgTexture(TextureData& data, const TextureLoadRequest& request);

}  // namespace nebx
