// The pixel type an image file's texels are kept in, whether the file can be read tile by
// tile and whether its colours are integer-coded (and so sRGB to the automatic transfer),
// all told from the file's header alone.
#pragma once

#include <cstdint>

namespace TsUtils {

// The pixel types of the bitmap buffers, by their format numbers.
enum BitmapPixelFormat : int32_t {
    kBitmapRGB32 = 0,
    kBitmapAColor = 1,
    kBitmapRGBE32 = 2,
    kBitmapRGB64 = 3,
    kBitmapRGB24 = 4,
    kBitmapHalf = 5,
    kBitmapMonoFP = 6,
    kBitmapMonoU8 = 7,
    kBitmapMonoHalf = 8,
    kBitmapMonoS8 = 9,
    kBitmapRGB24Signed = 10,
    kBitmapRGB32Signed = 11,
    kBitmapRGB64Signed = 12,
};

// The format number (0 to 12) of the file. tiled receives 0, 1 for a tiled OpenEXR file or
// 2 for a tiled TIFF file (tiled with mip levels, as the tiled buffers read them);
// colourFile receives 1 for integer colour of three or more channels, else 0. Either
// pointer may be null. Never fails: an unreadable or unknown file gives 0 (1 for OpenEXR
// and TIFF) with both outputs 0. ZELK_TEXTURES_LOAD_16BIT_AS_8BIT starting with '1' keeps
// 16-bit integer PNG and TIFF files in 8-bit types.
int getBitmapPixelFormat(const char* fileName, int* tiled, int* colourFile);

}  // namespace TsUtils
