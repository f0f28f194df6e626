// The savers of single image formats. Each writes one channel of a pixel source, row by
// row through a writer callback, to a temporary file beside the final name, and renames
// it over the final name only after a complete, error-free write.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

class CryptomatteLayerList;
class PixelBufferInterface;

// Save flags the savers read (the writer passes them down).
inline constexpr int32_t kSaveIntegerChannels = 0x40;  // EXR: a 32-bit integer element as one UINT channel
inline constexpr int32_t kSaveColorCorrections = 0x200;
inline constexpr int32_t kSaveCropToAlpha = 0x400;     // EXR: the data window holds the non-zero alpha only
inline constexpr int32_t kSaveLimitToRegion = 0x800;   // EXR: the data window is the render region
inline constexpr int32_t kSaveFloatChannels = 0x1000;  // EXR: colour in 32-bit float, not half
inline constexpr int32_t kSaveDeliveryFlags24 = 0x2000;

// By the writer-format index (-1: the file's extension): png, bmp, tga, hdr, pic, sgi, jpg,
// exr, tif; other formats give error 5. The last three arguments are for EXR files.
ErrorCode SaveImageFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                           int32_t formatIndex, int32_t flags, float pixelAspect,
                           CryptomatteLayerList* layers, const char* elementName);

// alpha < 0: no alpha channel.
ErrorCode SaveBMPFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SaveHDRFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SaveJPGFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
// Compresses 32-bit pixels (R, G, B and an unused byte in memory order, or B, G, R with bgrx)
// rows top first into an open file; false when libjpeg reports an error.
bool writeJpegPixels(FILE* file, int32_t width, int32_t height, const uint32_t* pixels, bool bgrx,
                     int quality);
// The same pixels as a JPEG file, written like every saver's file (a temporary file renamed
// into place); errors at location.
ErrorCode SaveJPEGPixelsFile(const char* location, const char* fileName, int32_t width, int32_t height,
                             const uint32_t* pixels, bool bgrx, int quality);
ErrorCode SavePICFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SavePNGFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SaveSGIFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SaveTGAFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);
ErrorCode SaveTIFFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags);

// One element (with its alpha) as a scan-line EXR file. The layer list and the element's
// name keep the cryptomatte metadata of other layers out of the file; both may be null.
ErrorCode SaveEXRFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags, float pixelAspect, CryptomatteLayerList* layers,
                         const char* elementName);
// The OpenEXR compression of an options value: v - 1 for 1 to 10, ZIP for anything else.
int32_t exrCompressionOf(int32_t optionsValue);

// An image held in memory: 8-bit RGBA, 4 bytes per pixel, top row first. Reads width,
// height, bitsPerPixel / channels (the bit depth, 8) and reserved (1: blue first).
ErrorCode SavePNGFile(const char* fileName, const IMGINFO* info, const uint8_t* pixels);

}  // namespace TsUtils
