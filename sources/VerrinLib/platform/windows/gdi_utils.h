// Drawing for the library's own windows: fonts as their stored parameters, bitmaps as 32-bit
// BGRA pixels, device contexts that draw into a bitmap, halftone stretching (areas averaged
// when shrinking, interpolated when enlarging), and images decoded from a module's resources
// (PNG and JPEG) over a background colour.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct RgbBytes;

namespace GdiUtils {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Font : Object {
    int32_t height = 0;
    int32_t weight = 0;
    // Empty: the font mapper's choice for a modern face.
    String faceName;
};

// Pixels row by row from the top, each 0xAARRGGBB (bytes B, G, R, A in memory).
struct Bitmap : Object {
    int32_t width = 0, height = 0;
    Stack<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[y * width + x]; }
};

// Draws into its bitmap, which must outlive it.
struct DeviceContext {
    Bitmap* target = nullptr;
};

VERRIN_API AutoPtr<Font> createFont(int32_t height, int32_t weight, const String& faceName);
VERRIN_API AutoPtr<Bitmap> createBitmap(int32_t width, int32_t height, uint32_t colour = 0xFF000000u);
// The whole bitmap stretched into the rectangle.
VERRIN_API void drawBitmap(DeviceContext& destination, const Bitmap& bitmap, Rect rect);
VERRIN_API void drawHdc(DeviceContext& destination, const DeviceContext& source, Rect destinationRect,
                        Rect sourceRect);
// The RCDATA resource of that identifier decoded and laid over the opaque background; empty
// when it is missing or no image.
VERRIN_API AutoPtr<Bitmap> loadBitmapFromResource(uint32_t resourceId, void* module,
                                                  const RgbBytes& background);
// The same for image bytes.
VERRIN_API AutoPtr<Bitmap> decodeImage(const uint8_t* data, int64_t size, const RgbBytes& background);

}  // namespace GdiUtils
}  // namespace Verrin
