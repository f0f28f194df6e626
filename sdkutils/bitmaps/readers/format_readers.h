// The readers of single image formats. All write y = 0 as the top row, report through an
// ErrorCode built from an image I/O code and fill an IMGINFO when one is given. The
// memory forms read images that arrive as bytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

class EXRTileLoaderParams;
class ImgBuffer;
class TIFTileLoaderParams;

ErrorCode& LoadPNGFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadPNGHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
ErrorCode& LoadPNGArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info = nullptr);
ErrorCode& LoadPNGArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info);

ErrorCode& LoadJPGFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadJPGHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
ErrorCode& LoadJPGArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info = nullptr);
ErrorCode& LoadJPGArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info);

ErrorCode& LoadBMPFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadBMPHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
ErrorCode& LoadBMPArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info = nullptr);
ErrorCode& LoadBMPArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info);

ErrorCode& LoadTGAFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadTGAHeader(ErrorCode& result, const char* fileName, IMGINFO* info);

ErrorCode& LoadHDRFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadHDRHeader(ErrorCode& result, const char* fileName, IMGINFO* info);

ErrorCode& LoadSGIFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadSGIHeader(ErrorCode& result, const char* fileName, IMGINFO* info);

ErrorCode& LoadPICFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadPICHeader(ErrorCode& result, const char* fileName, IMGINFO* info);

ErrorCode& LoadDDSFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadDDSHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
// The top-level image of an open DDS file into the sink (none: the description only).
// 0, or 1 a read error, 2 no DDS file or data that end early, 3 a pixel format not
// handled, 4 no file or no storage in the sink.
int readDds(FILE* file, ImgBuffer* sink, IMGINFO* info);

// The two texts choose what is composited (see psd_reader.h): a top-level group and an
// extra channel's name, or the merged image ("Composite") by default.
ErrorCode& LoadPSDFile(ErrorCode& result, const char* fileName, const char* firstLayer,
                       const char* secondLayer, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadPSDHeader(ErrorCode& result, const char* fileName, IMGINFO* info);

ErrorCode& LoadTIFFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadTIFHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
// Also the tiling: tile size, mip levels (one directory each) and their tile sizes.
ErrorCode& LoadTIFHeaderEx(ErrorCode& result, const char* fileName, TIFTileLoaderParams* params);

ErrorCode& LoadEXRFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadEXRHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
// Also the tiling of mip-mapped files, the value range and the luminance channel's name.
ErrorCode& LoadEXRHeaderEx(ErrorCode& result, const char* fileName, EXRTileLoaderParams* params);

}  // namespace TsUtils
