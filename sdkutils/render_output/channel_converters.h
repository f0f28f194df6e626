// Conversion of a run of channel elements (one row, or one chunk of a row) into the pixels of
// an output pixel format. There is one converter per source element kind; they share the
// per-format behaviour and differ in how an element becomes one value or three components.
#pragma once

#include <cstdint>

namespace TsUtils {

enum class ElementKind : int32_t {
    kInt,             // one 32-bit integer, shown as render-id colours
    kFloat,           // one float
    kColor,           // three floats
    kVector2,         // two floats, raw
    kDisplayVector2,  // two floats in -1..1, shown as colours
    kVector,          // three floats, raw
    kDisplayVector,   // three floats in -1..1, shown as colours
};

// Bytes of one source element of the kind.
int32_t elementBytes(ElementKind kind);

// Bytes of one pixel of an output format (100..104, 200..203, 300..303); 0 for any other.
int32_t bytesPerPixel(int32_t format);

// n elements from source into dst, starting at pixel offset (pixels, not bytes). alpha, when
// given, holds n three-float elements whose mean is each pixel's alpha (1 without). bgr
// writes the three components last first. ditherTable points at the pointer of a 128 x 128
// table of four floats per entry, read at region position (x + k, y) for pixel k; it only
// dithers the 8-bit three- and four-component formats. The half formats (103, 202, 302) hold
// IEEE half floats of the values the float formats write. Other formats write nothing.
void convertPixels(ElementKind kind, const void* source, const float* alpha, void* dst, int32_t format,
                   int64_t offset, int32_t n, bool bgr, const float* const* ditherTable, int32_t x,
                   int32_t y);

// Bits 3k, 3k + 1 and 3k + 2 of v become bit 7 - k of the three 8-bit components, each divided
// by 256; bits 24 to 31 are ignored.
void renderIdToColor(int32_t v, float rgb[3]);

// The quantisers: clamped to 0..1, 256 or 65536 steps, NaN gives 0.
uint8_t quantize8(float v);
uint16_t quantize16(float v);
// v x 256 + d truncated towards zero and clamped to 0..255; NaN or beyond 32 bits gives 0.
uint8_t dither8(float v, float d);

}  // namespace TsUtils
