// Decoding of texture files and in-memory image files into level 0 of a TextureData.
#pragma once

#include "sdkutils/base/char_string.h"
#include "src/textures/texture_data.h"

namespace nebx {

// Reads the file (or the in-memory file) of request into data's level 0 and its description.
// Returns the error text, empty on success; after an error data is left as it was.
TsUtils::CharString loadTextureFile(TextureData& data, const TextureLoadRequest& request);

}  // namespace nebx
