/*
 * Turns a file's header into one of the bitmap format numbers. getBitmapPixelFormat picks a helper
 * by the detected file type, and the helper maps channel count, bits per channel and sample format
 * to a type. The tiled and colour answers travel by reference in two locals that start at 0, so a
 * helper has to write them only where it has something to report. The environment switch is read
 * once per call and handed to the PNG and TIFF helpers.
 */
#include "sdkutils/bitmaps/bitmap_pixel_format.h"

#include <cstdlib>

#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"

namespace TsUtils {

namespace {

bool sixteenBitAsEightBit() {
    const char* value = std::getenv("ZELK_TEXTURES_LOAD_16BIT_AS_8BIT");
    return value && value[0] == '1';
}

// Only the header is read into these: no tile is ever asked for.
template <class Params>
class HeaderOnly final : public Params {
public:
    ErrorCode loadTile(int32_t, int32_t, int32_t, ImgBuffer*) override { return ErrorCode(); }
    void closeFile() override {}
};

// A header with no channels gives 0, which matches none of the depths tested below, instead of
// dividing by zero; 64 bits over 4 channels give 16.
int bitsPerChannel(const IMGINFO& info) { return info.channels > 0 ? info.bitsPerPixel / info.channels : 0; }

int exrFormat(const char* fileName, int& tiled) {
    HeaderOnly<EXRTileLoaderParams> params;
    ErrorCode error;
    LoadEXRHeaderEx(error, fileName, &params);
    if (error) return kBitmapAColor;
    const bool half = bitsPerChannel(params) == 16;
    tiled = params.tiledWithLevels ? 1 : 0;
    if (params.channels == 1) return half ? kBitmapMonoHalf : kBitmapMonoFP;
    return half ? kBitmapHalf : kBitmapAColor;
}

int pngFormat(const char* fileName, bool sixteenAs8, int& colourFile) {
    IMGINFO info;
    info.reserved = 0;
    ErrorCode error;
    LoadPNGHeader(error, fileName, &info);
    colourFile = info.channels > 2 ? 1 : 0;
    // Depth is tested before channel count because the enum has no mono 16-bit integer type: a
    // grey 16-bit file also becomes kBitmapRGB64, with colourFile 0.
    if (error.isOk() && bitsPerChannel(info) == 16 && !sixteenAs8) return kBitmapRGB64;
    if (info.channels == 3) return kBitmapRGB24;
    if (info.channels == 1) return kBitmapMonoU8;
    return kBitmapRGB32;
}

int tiffFormat(const char* fileName, bool sixteenAs8, int& tiled, int& colourFile) {
    HeaderOnly<TIFTileLoaderParams> params;
    ErrorCode error;
    LoadTIFHeaderEx(error, fileName, &params);
    if (error) return kBitmapAColor;
    // Set before the format is chosen, so it holds whatever the sample format turns out to be.
    if (params.tiledWithLevels) tiled = 2;
    const int bits = bitsPerChannel(params);
    const int channels = params.channels;
    if (params.sampleFormat == 2) {
        if (bits == 16) return channels == 1 ? kBitmapMonoHalf : kBitmapHalf;
        if ((bits == 32 || bits == 64) && channels == 1) return kBitmapMonoFP;
        return kBitmapAColor;
    }
    const bool isSigned = params.sampleFormat == 1;
    // Kept aside rather than stored at once: only the 8-bit and 16-bit branches pass it on, so
    // three 32-bit integer channels give kBitmapAColor with colourFile still 0.
    const int colour = !isSigned && channels >= 3 ? 1 : 0;
    if (bits == 16 && !sixteenAs8) {
        colourFile = colour;
        return isSigned ? kBitmapRGB64Signed : kBitmapRGB64;
    }
    // 16 bits arrive here only with the switch on, and then share the 8-bit types. Two channels
    // fall through to the RGB32 types.
    if (bits == 8 || bits == 16) {
        colourFile = colour;
        if (channels == 3) return isSigned ? kBitmapRGB24Signed : kBitmapRGB24;
        if (channels == 1) return isSigned ? kBitmapMonoS8 : kBitmapMonoU8;
        return isSigned ? kBitmapRGB32Signed : kBitmapRGB32;
    }
    return channels == 1 ? kBitmapMonoFP : kBitmapAColor;
}

int otherFormat(const char* fileName, int& colourFile) {
    IMGINFO info;
    ErrorCode error;
    LoadImageHeader(error, fileName, &info);
    if (error) return kBitmapRGB32;
    switch (info.channels) {
        case 1:
            return kBitmapMonoU8;
        case 3:
            colourFile = 1;
            return kBitmapRGB24;
        case 4:
            colourFile = 1;
            return kBitmapRGB32;
        default:
            return kBitmapRGB32;
    }
}

}  // namespace

int getBitmapPixelFormat(const char* fileName, int* tiled, int* colourFile) {
    int tiledCode = 0, colour = 0;
    const bool sixteenAs8 = sixteenBitAsEightBit();
    int format = kBitmapRGB32;
    switch (getImageFileType(fileName)) {
        case kImageEXR:
            format = exrFormat(fileName, tiledCode);
            break;
        case kImageHDR:
            format = kBitmapRGBE32;
            break;
        case kImagePNG:
            format = pngFormat(fileName, sixteenAs8, colour);
            break;
        case kImageTIFF:
            format = tiffFormat(fileName, sixteenAs8, tiledCode, colour);
            break;
        default:
            format = otherFormat(fileName, colour);
            break;
    }
    if (tiled) *tiled = tiledCode;
    if (colourFile) *colourFile = colour;
    return format;
}

}  // namespace TsUtils
