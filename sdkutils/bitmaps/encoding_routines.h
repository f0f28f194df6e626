// Small routines that other parts call: Base64 encoding, a bitmap-font text mask for
// labels, the window of non-zero alpha, and the byte sizes of pixel formats.
#pragma once

#include <cstdint>

#include "sdkutils/base/base64.h"

namespace TsUtils {

// A mask of width x height bytes (1 ink, 0 elsewhere) with the text in the built-in font,
// wrapped at maxWidth (at least 7) into lines 10 rows apart; free it with std::free.
// Null only when memory runs out.
uint8_t* renderTextMask(const char* text, int* width, int* height, int maxWidth);
// Glyph number of a character (-1 when it has none) and a glyph's width in columns.
int fontGlyphIndex(char c);
int fontGlyphWidth(int glyph);

class PixelBufferInterface;
struct PixelRect;

// The window of the pixels whose alpha (channel type 125) is not zero: origin x0, y0, end
// x1, y1 (exclusive) and size; all zero when every pixel is zero, the whole image when
// there is no alpha channel or it cannot be read.
void findNonZeroWindow(PixelRect* window, PixelBufferInterface* source, int32_t width, int32_t height);

// Kept for the renderer's start-up; nothing reads what it would build.
void buildPermutationTables();

// Bytes per pixel of a pixel-format code (100..104, 200..203, 300..303); 0 for others.
int pixelTypeSize(int pixelType);

}  // namespace TsUtils
