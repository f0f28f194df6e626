// What a texture loader makes of a decoded image buffer: fewer channels for grey, opaque
// and normal-map pictures, one pixel for a picture of one colour, and the level-0
// description of the TextureData.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "src/textures/texture_data.h"
#include "src/textures/texture_image_buffers.h"

namespace nebx {

// "One or both image dimensions (%u x %u) exceed the maximum allowed (%d)".
TsUtils::CharString makeImageSizeError(uint32_t width, uint32_t height);

// After the reader has filled buffer (decodeError its result): stores the picture in as
// few channels as it needs, converts a normal map when the variant asks, collapses a
// single-colour picture to 1 x 1 and fills data's level 0 (path, format, size, flags,
// channels, bits, row pitch and the pixel array of the buffer's type, the other two
// emptied). srgb sets the colour flag. Returns the error text, empty on success; after an
// error data is unchanged.
template <class Buffer>
TsUtils::CharString storeDecodedLevel(Buffer& buffer, const TsUtils::ErrorCode& decodeError, bool srgb,
                                      const TextureVariant& variant, const TsUtils::CharString& path,
                                      TextureData& data);

}  // namespace nebx
