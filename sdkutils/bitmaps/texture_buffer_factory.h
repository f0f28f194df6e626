// The texture-buffer factory: one empty mip-mapped buffer of the right kind and pixel type
// per bitmap file, told from the file's header; and the image reader it gives the in-memory
// buffers for their loadFile.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/texbuf/mip_map_buffer.h"

namespace TsUtils {

class ImgBuffer;

// The tile loader of a tiled file (tiling 1 OpenEXR, 2 TIFF) over the bitmap manager's
// file pool, or null when none can serve a tiled buffer.
using TiledFileMaker = TiledTextureFile* (*)(int32_t tiling, void* filePool);

// The image-file code's tile loaders. Null until they implement TiledTextureFile, which
// makes every file an in-memory buffer.
TiledTextureFile* newTiledTextureFile(int32_t tiling, void* filePool);

// A buffer owned by the caller, or null when none could be allocated. Logs
// "Create bitmap buffer for <file>: <type name> for mipmap=<tiling> pixelformat=<format>"
// to params.logger when it is set. fileName may be null.
MipMapBmpFloatBuf* createBitmapBuffer(const char* fileName, const BufferCreateParams& params);
// The same with another source of tile loaders.
MipMapBmpFloatBuf* createBitmapBuffer(const char* fileName, const BufferCreateParams& params,
                                      TiledFileMaker makeTiledFile);

// LoadImageFile into level with the record's size and windows: the reader of the in-memory
// buffers that the factory makes.
ErrorCode readImageFileIntoLevel(const char* fileName, const char* firstLayer, const char* secondLayer,
                                 ImgBuffer* level, ImageFileInfo* info);

// The names the log line prints: "RGB32" ... "RGB64_Signed", "Unknown"; "None", "EXR", "Tiff".
const char* bitmapPixelFormatName(int32_t code);
const char* bitmapTilingName(int32_t tiling);

}  // namespace TsUtils
