// Texel decoding and filtered lookups in one mip level of an image texture: the pixel formats
// of the image library decoded to four floats with the texture's gamma conversion, texel
// indices folded by the mapper's wrap modes inside a clip rectangle, and nearest, bilinear and
// cubic B-spline filtering. Pure reads: any number of threads sample one texture at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/verrin_image/image.h"
#include "sources/Tintwork/TextureMap/image_texture.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/Tintwork/value_types.h"

namespace Verrin {

// What a level lookup needs of the texture and of the map's prepared record.
struct TextureSamplerInputs {
    const ImageTexture* texture = nullptr;
    UvMapper::WrapMode wrapU = UvMapper::WrapMode::Repeat;
    UvMapper::WrapMode wrapV = UvMapper::WrapMode::Repeat;
    bool transformEnabled = false;
    int32_t transformMode = 0;  // 0 clip, 1 placement
    Vector2 lowerLeft{0, 0}, upperRight{1, 1};
    int32_t interpolation = 0;  // 0 bilinear, 1 bicubic, 2 (and any other) nearest
    float gamma = 1.0f;
};

// The texels of a level that [0, 1]^2 covers: the whole level, or the clip rectangle. The
// origin is kept inside the level (a lower-left corner below 0 or NaN counts as 0).
struct TexelRectangle {
    int32_t x0 = 0, y0 = 0, width = 1, height = 1;
};
TINTWORK_API TexelRectangle clipRectangle(const TextureSamplerInputs& inputs, Pixel levelSize);

// An integer texel index folded into [0, n): NoTiling and Clamp clamp, Repeat repeats, Mirror
// reflects (so -1 gives 1 and n gives n - 1); any other mode gives 0.
TINTWORK_API int64_t wrapTexelIndex(int64_t i, int64_t n, UvMapper::WrapMode mode);

// (i / 255)^2.2 to six significant digits.
TINTWORK_API float gammaTableEntry(int32_t i);

// One texel's bytes to (r, g, b, a) with the effective gamma and the texture's pixel gamma
// and its reciprocal. A format above the table throws the stop exception.
TINTWORK_API RgbAlpha decodeTexel(Image::PixelFormat format, const std::byte* texel, float gamma,
                                  float pixelGamma, float pixelGammaInverse);

// The filtered colour of a level at the wrapped coordinates; the caller guarantees a level of
// a texture that holds pixels.
TINTWORK_API RgbAlpha sampleLevel(const TextureSamplerInputs& inputs, float u, float v, int32_t level);
// The nearest texel, whatever the interpolation mode.
TINTWORK_API RgbAlpha sampleNearest(const TextureSamplerInputs& inputs, float u, float v, int32_t level);

}  // namespace Verrin
