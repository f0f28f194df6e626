// The front door of image reading: finds the reader of a file by its extension, then by
// its first bytes, and runs it.
#pragma once

#include <cstdint>
#include <string>

#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

class ImgBuffer;

enum ImageFileType : int32_t {
    kImageBMP = 0,
    kImageEXR = 1,
    kImageHDR = 2,
    kImageJPEG = 3,
    kImagePIC = 4,
    kImagePNG = 5,
    kImageSGI = 6,
    kImageTGA = 7,
    kImageTIFF = 8,
    kImagePSD = 9,
    kImageDDS = 10,
};

using ImageLoadFunction = ErrorCode& (*)(ErrorCode& result, const char* fileName, ImgBuffer* sink,
                                         IMGINFO* info);
using ImageHeaderFunction = ErrorCode& (*)(ErrorCode& result, const char* fileName, IMGINFO* info);
using ImageHashFunction = int (*)(const char* fileName, char* buffer, int length);

// One row of the loader table. A format whose reader is not part of this build has no
// functions: its files are recognised and answered with "format is not supported".
struct ImageLoaderEntry {
    char extensions[32];  // upper case, '|'-separated
    ImageLoadFunction load;
    ImageHeaderFunction header;
    ImageHashFunction hash;
    int32_t type;
};

inline constexpr int kImageLoaderCount = 11;
extern const ImageLoaderEntry imageLoaderTable[kImageLoaderCount];

// The two texts choose what a Photoshop file composites; other formats ignore them.
ErrorCode& LoadImageFile(ErrorCode& result, const char* fileName, const char* firstLayer,
                         const char* secondLayer, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadImageFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info = nullptr);
ErrorCode& LoadImageHeader(ErrorCode& result, const char* fileName, IMGINFO* info);
// Whether the file reads whole, its pixels decoded and dropped; when not, why holds the
// reader's messages, the outermost first, joined by ": " (empty when it gave none).
bool imageFileReadsWhole(const char* fileName, std::string& why);

// The loader-table row of the file's content, or -1 (with the reason in error when given).
int detectImageTypeInternal(ErrorCode* error, const char* fileName);
// The ImageFileType of that row, or -1.
int getImageFileType(const char* fileName);

}  // namespace TsUtils
