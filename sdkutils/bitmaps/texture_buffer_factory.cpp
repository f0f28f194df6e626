/*
 * Picks a mip-mapped buffer class and pixel type at run time, turning the format code and tiling
 * found for a bitmap file into one of many template instances. createBitmapBuffer gets the code,
 * tries a tiled buffer over a tile loader when the file is tiled, and otherwise builds an
 * in-memory buffer that later reads the file through readImageFileIntoLevel. A failed allocation
 * travels up through the helpers as null, so the caller above can fall back or give up. The buffer
 * is returned without pixels; they come with a later loadFile.
 */
#include "sdkutils/bitmaps/texture_buffer_factory.h"

#include <new>

#include "sdkutils/base/progress_callback.h"
#include "sdkutils/bitmaps/bitmap_pixel_format.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"

namespace TsUtils {

namespace {

// The non-throwing new yields null when memory runs out, which createBitmapBuffer tests for and
// passes on to its own caller.
template <class T>
MipMapBufferBase* newMemoryBuffer(const BufferCreateParams& p, int32_t colourFile) {
    return new (std::nothrow) MipMapBmpBuf<T>(p.threadManager, p.transferCurve, colourFile);
}

// The pair of a type and its variant with alpha from luminance.
template <class Plain, class Maya>
MipMapBufferBase* newMemoryBuffer(const BufferCreateParams& p, int32_t colourFile) {
    // Forwarding with a single type argument selects the one-type template above: the second type
    // of this overload cannot be deduced from the arguments, so the call cannot recurse.
    return p.mayaVariant ? newMemoryBuffer<Maya>(p, colourFile) : newMemoryBuffer<Plain>(p, colourFile);
}

MipMapBufferBase* newMemoryBufferOf(int32_t code, const BufferCreateParams& p, int32_t colourFile) {
    // Formats listed with one type have no alpha-from-luminance variant, so mayaVariant does not
    // affect them: an RGBA PNG gives MipMapBmpBuf<RBG32Bmp> even with the flag at 1, while a grey
    // 8-bit PNG changes from MonoU8Bmp to MonoU8BmpMaya.
    switch (code) {
        case kBitmapRGB32:
            return newMemoryBuffer<RGB32Bmp>(p, colourFile);
        case kBitmapRGBE32:
            return newMemoryBuffer<RGBE32Bmp<0>, RGBE32Bmp<1>>(p, colourFile);
        case kBitmapRGB64:
            return newMemoryBuffer<RGB64Bmp>(p, colourFile);
        case kBitmapRGB24:
            return newMemoryBuffer<RGB24Bmp, RGB24BmpMaya>(p, colourFile);
        case kBitmapHalf:
            return newMemoryBuffer<HalfBmp>(p, colourFile);
        case kBitmapMonoFP:
            return newMemoryBuffer<MonoFPBmp, MonoFPBmpMaya>(p, colourFile);
        case kBitmapMonoU8:
            return newMemoryBuffer<MonoU8Bmp, MonoU8BmpMaya>(p, colourFile);
        case kBitmapMonoHalf:
            return newMemoryBuffer<MonoHalfBmp, MonoHalfBmpMaya>(p, colourFile);
        case kBitmapMonoS8:
            return newMemoryBuffer<MonoS8Bmp, MonoS8BmpMaya>(p, colourFile);
        case kBitmapRGB24Signed:
            return newMemoryBuffer<RGB24BmpSigned, RGB24BmpMayaSigned>(p, colourFile);
        case kBitmapRGB32Signed:
            return newMemoryBuffer<RGB32BmpSigned>(p, colourFile);
        case kBitmapRGB64Signed:
            return newMemoryBuffer<RGB64BmpSigned>(p, colourFile);
        default:
            // Also catches codes without a case of their own, so an unexpected code still gets a
            // usable float buffer instead of null.
            return newMemoryBuffer<AColorBmp>(p, colourFile);
    }
}

template <class T>
MipMapBufferBase* newTifBuffer(const BufferCreateParams& p, TiledTextureFile* loader, int32_t colourFile) {
    return new (std::nothrow) MipMapTIFBuf<T>(p, loader, colourFile);
}
template <class Plain, class Maya>
MipMapBufferBase* newTifBuffer(const BufferCreateParams& p, TiledTextureFile* loader, int32_t colourFile) {
    return p.mayaVariant ? newTifBuffer<Maya>(p, loader, colourFile)
                         : newTifBuffer<Plain>(p, loader, colourFile);
}

// Tiled TIFF files of shared-exponent data have no tiled type of their own: AColor.
MipMapBufferBase* newTifBufferOf(int32_t code, const BufferCreateParams& p, TiledTextureFile* loader,
                                 int32_t colourFile) {
    // Apart from RGBE32 the cases mirror newMemoryBufferOf. A format added there but not here
    // would still work when tiled, but as AColor.
    switch (code) {
        case kBitmapRGB32:
            return newTifBuffer<RGB32Bmp>(p, loader, colourFile);
        case kBitmapRGB64:
            return newTifBuffer<RGB64Bmp>(p, loader, colourFile);
        case kBitmapRGB24:
            return newTifBuffer<RGB24Bmp, RGB24BmpMaya>(p, loader, colourFile);
        case kBitmapHalf:
            return newTifBuffer<HalfBmp>(p, loader, colourFile);
        case kBitmapMonoFP:
            return newTifBuffer<MonoFPBmp, MonoFPBmpMaya>(p, loader, colourFile);
        case kBitmapMonoU8:
            return newTifBuffer<MonoU8Bmp, MonoU8BmpMaya>(p, loader, colourFile);
        case kBitmapMonoHalf:
            return newTifBuffer<MonoHalfBmp, MonoHalfBmpMaya>(p, loader, colourFile);
        case kBitmapMonoS8:
            return newTifBuffer<MonoS8Bmp, MonoS8BmpMaya>(p, loader, colourFile);
        case kBitmapRGB24Signed:
            return newTifBuffer<RGB24BmpSigned, RGB24BmpMayaSigned>(p, loader, colourFile);
        case kBitmapRGB32Signed:
            return newTifBuffer<RGB32BmpSigned>(p, loader, colourFile);
        case kBitmapRGB64Signed:
            return newTifBuffer<RGB64BmpSigned>(p, loader, colourFile);
        default:
            return newTifBuffer<AColorBmp>(p, loader, colourFile);
    }
}

template <class T>
MipMapBufferBase* newExrBuffer(const BufferCreateParams& p, TiledTextureFile* loader) {
    return new (std::nothrow) MipMapEXRBuf<T>(p, loader);
}

MipMapBufferBase* newExrBufferOf(int32_t code, const BufferCreateParams& p, TiledTextureFile* loader) {
    // Half, MonoFP and MonoHalf keep their own types; other codes widen to AColor. Only the two
    // mono formats look at mayaVariant.
    switch (code) {
        case kBitmapHalf:
            return newExrBuffer<HalfBmp>(p, loader);
        case kBitmapMonoFP:
            return p.mayaVariant ? newExrBuffer<MonoFPBmpMaya>(p, loader)
                                 : newExrBuffer<MonoFPBmp>(p, loader);
        case kBitmapMonoHalf:
            return p.mayaVariant ? newExrBuffer<MonoHalfBmpMaya>(p, loader)
                                 : newExrBuffer<MonoHalfBmp>(p, loader);
        default:
            return newExrBuffer<AColorBmp>(p, loader);
    }
}

}  // namespace

TiledTextureFile* newTiledTextureFile(int32_t tiling, void* filePool) {
    // Null means either a tiling without a loader or a failed allocation. createBitmapBuffer
    // treats both alike and reads the file whole.
    if (tiling == 1) return new (std::nothrow) EXRTileLoaderParams(filePool);
    if (tiling == 2) return new (std::nothrow) TIFTileLoaderParams(filePool);
    return nullptr;
}

const char* bitmapPixelFormatName(int32_t code) {
    static const char* const kNames[] = {"RGB32",        "AColor",       "RGBE32",      "RGB64",    "RGB24",
                                         "Half",         "MonoFP",       "MonoU8",      "MonoHalf", "MonoS8",
                                         "RGB24_Signed", "RGB32_Signed", "RGB64_Signed"};
    // The table is indexed by the format code itself, so its order must follow the numeric values
    // of the kBitmap constants, and the bound 12 must grow with it: code 12 is RGB64_Signed, 13 is
    // Unknown.
    return code >= 0 && code <= 12 ? kNames[code] : "Unknown";
}

const char* bitmapTilingName(int32_t tiling) { return tiling == 1 ? "EXR" : tiling == 2 ? "Tiff" : "None"; }

MipMapBmpFloatBuf* createBitmapBuffer(const char* fileName, const BufferCreateParams& params) {
    return createBitmapBuffer(fileName, params, &newTiledTextureFile);
}

MipMapBmpFloatBuf* createBitmapBuffer(const char* fileName, const BufferCreateParams& params,
                                      TiledFileMaker makeTiledFile) {
    int tiling = 0, colourFile = 0;
    // A null file name gives RGB32 without tiling here, so such a call still ends in an in-memory
    // buffer.
    const int32_t code = getBitmapPixelFormat(fileName, &tiling, &colourFile);
    MipMapBufferBase* buffer = nullptr;
    // A null makeTiledFile is a valid way to force an in-memory buffer for a tiled file.
    if ((tiling == 1 || tiling == 2) && makeTiledFile) {
        if (TiledTextureFile* loader = makeTiledFile(tiling, params.filePool)) {
            // Tiled OpenEXR files are never sRGB by format.
            buffer = tiling == 2 ? newTifBufferOf(code, params, loader, colourFile)
                                 : newExrBufferOf(code, params, loader);
            // The loader is handed to the buffer's constructor, so it is deleted here only when no
            // buffer came to hold it.
            if (!buffer) delete loader;
        }
    }
    // Reached for an untiled file, for a tiled one without a loader, and after a tiled buffer
    // could not be allocated.
    if (!buffer) {
        buffer = newMemoryBufferOf(code, params, colourFile);
        if (!buffer) return nullptr;
        // Only in-memory buffers get this reader, since tiled ones fetch their pixels through the
        // loader.
        buffer->imageFileReader = &readImageFileIntoLevel;
    }
    if (params.logger) {
        // The type name tells which buffer was really built, while the tiling name tells what the
        // file holds. A tiled half EXR read whole therefore logs MipMapBmpBuf<HalfBmp> together
        // with mipmap=EXR.
        char typeName[50] = {};
        buffer->getTypeName(typeName, sizeof typeName);
        params.logger->info("Create bitmap buffer for %s: %s for mipmap=%s pixelformat=%s",
                            fileName ? fileName : "", typeName, bitmapTilingName(tiling),
                            bitmapPixelFormatName(code));
    }
    return buffer;
}

ErrorCode readImageFileIntoLevel(const char* fileName, const char* firstLayer, const char* secondLayer,
                                 ImgBuffer* level, ImageFileInfo* info) {
    IMGINFO record;
    ErrorCode result;
    LoadImageFile(result, fileName, firstLayer, secondLayer, level, &record);
    // The caller may pass null when it needs no sizes. The copy is made after a failed load too,
    // so success must be judged by the returned code and not by info.
    if (info) {
        info->width = record.width;
        info->height = record.height;
        info->dataWindow = {record.dataX, record.dataY, record.dataWidth, record.dataHeight};
        info->displayWindow = {record.displayX, record.displayY, record.displayWidth, record.displayHeight};
    }
    return result;
}

}  // namespace TsUtils
