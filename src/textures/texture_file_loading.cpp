#include "src/textures/texture_file_loading.h"

#include <strings.h>

#include <cstring>

#include "platform/os/text_escape.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/bitmap_pixel_format.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "src/textures/texture_image_buffers.h"
#include "src/textures/texture_image_loader.h"
#include "src/textures/texture_tsimg_loading.h"

namespace nebx {

namespace {

using TsUtils::ErrorCode;
using TsUtils::IMGINFO;

enum class MemoryFormat { kUnsupported, kJpg, kPng, kBmp };

MemoryFormat memoryFormat(const TsUtils::CharString& name) {
    const char* text = name.c_str();
    if (kxos::asciiCaseCompare(text, "jpg") == 0) return MemoryFormat::kJpg;
    if (kxos::asciiCaseCompare(text, "png") == 0) return MemoryFormat::kPng;
    if (kxos::asciiCaseCompare(text, "bmp") == 0) return MemoryFormat::kBmp;
    return MemoryFormat::kUnsupported;
}

bool hasMemoryFile(const TextureLoadRequest& request) {
    return request.data.count() >= 1 && request.data.data();
}

void unsupportedMemoryFormat(ErrorCode& error, const char* location) {
    error = TsUtils::makeError(location, -1, "Unsupported format for in-memory file.");
}

// The text after the last '.' of the file name, empty when there is none.
const char* extensionOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : "";
}

// The markers of a file name override what the format suggests. "_lin_srgb" is tested
// first because it also contains "_srgb".
bool isSrgbFile(const char* path) {
    if (std::strstr(path, "_lin_srgb")) return false;
    if (std::strstr(path, "_srgb")) return true;
    if (std::strstr(path, "_raw")) return false;
    int tiled = 0, colourFile = 0;
    TsUtils::getBitmapPixelFormat(path, &tiled, &colourFile);
    return colourFile != 0;
}

// Whether the header gives a display window other than its data window (EXR).
bool hasOwnDisplayWindow(const IMGINFO& h) {
    return h.displayWidth > 0 && h.displayHeight > 0 &&
           (h.dataX != h.displayX || h.dataY != h.displayY || h.width != h.displayWidth ||
            h.height != h.displayHeight);
}

// The texture spans the file's display window, as the SDK's own bitmaps map it: the reader's
// pixels of the data window land at their place in it, and what the data window leaves
// uncovered stays zero (transparent black); what lies outside the display window is dropped.
class DisplayWindowSink final : public TsUtils::ImgBuffer {
public:
    DisplayWindowSink(TsUtils::ImgBuffer& target, const IMGINFO& h)
        : m_target(target),
          m_dx(int64_t(h.dataX) - h.displayX),
          m_dy(int64_t(h.dataY) - h.displayY),
          m_width(h.displayWidth),
          m_height(h.displayHeight) {}
    void setSize(int32_t, int32_t) override { m_target.setSize(m_width, m_height); }
    int32_t allocate() override { return m_target.allocate(); }
    void freeStorage() override { m_target.freeStorage(); }
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override {
        if (inside(x, y)) m_target.setPixelPacked(int32_t(x + m_dx), int32_t(y + m_dy), color);
    }
    void setPixel(int32_t x, int32_t y, const TsUtils::AColor& color) override {
        if (inside(x, y)) m_target.setPixel(int32_t(x + m_dx), int32_t(y + m_dy), color);
    }

private:
    bool inside(int64_t x, int64_t y) const {
        return x + m_dx >= 0 && x + m_dx < m_width && y + m_dy >= 0 && y + m_dy < m_height;
    }
    TsUtils::ImgBuffer& m_target;
    const int64_t m_dx, m_dy;
    const int32_t m_width, m_height;
};

// Whether the data window covers the whole display window.
bool coversDisplayWindow(const IMGINFO& h) {
    return h.dataX <= h.displayX && h.dataY <= h.displayY &&
           int64_t(h.dataX) + h.width >= int64_t(h.displayX) + h.displayWidth &&
           int64_t(h.dataY) + h.height >= int64_t(h.displayY) + h.displayHeight;
}

// Decodes the request's picture into a Buffer and stores it as data's level 0; `header` is
// what the file's header gave. Pictures from memory are never sRGB.
template <class Buffer>
TsUtils::CharString loadWithRastkit(TextureData& data, const TextureLoadRequest& request,
                                    const IMGINFO& header) {
    static const char* const kLocation = "nebx::TextureManagerLoadThread::loadWithRastkit";
    Buffer buffer;
    ErrorCode error;
    IMGINFO info;
    bool srgb = false;
    if (!hasMemoryFile(request)) {
        srgb = isSrgbFile(request.path.c_str());
        if (hasOwnDisplayWindow(header)) {
            DisplayWindowSink windowed(buffer, header);
            TsUtils::LoadImageFile(error, request.path.c_str(), &windowed, &info);
            if (!coversDisplayWindow(header)) buffer.isOpaque = false;
        } else {
            TsUtils::LoadImageFile(error, request.path.c_str(), &buffer, &info);
        }
    } else {
        const uint8_t* bytes = request.data.data();
        const int64_t count = request.data.count();
        switch (memoryFormat(request.format)) {
            case MemoryFormat::kJpg:
                TsUtils::LoadJPGArray(error, bytes, count, &buffer, &info);
                break;
            case MemoryFormat::kPng:
                TsUtils::LoadPNGArray(error, bytes, count, &buffer, &info);
                break;
            case MemoryFormat::kBmp:
                TsUtils::LoadBMPArray(error, bytes, count, &buffer, &info);
                break;
            case MemoryFormat::kUnsupported:
                unsupportedMemoryFormat(error, kLocation);
                break;
        }
    }
    return storeDecodedLevel(buffer, error, srgb, request.variant, request.path, data);
}

// Decodes into the Buffer of the picture's channel count. Without a 3-channel GPU format for
// the buffer's type (8 and 16 bits), or where a display window reaches past the data, colour
// without alpha is stored as RGBA.
template <template <int> class Buffer, bool kThreeChannelFormat>
TsUtils::CharString loadByChannels(TextureData& data, const TextureLoadRequest& request, int64_t channels,
                                   const IMGINFO& header) {
    if (channels == 1) return loadWithRastkit<Buffer<1>>(data, request, header);
    if (channels == 2) return loadWithRastkit<Buffer<2>>(data, request, header);
    if constexpr (kThreeChannelFormat) {
        // What the data window leaves uncovered is transparent: that needs an alpha channel.
        if (channels == 3 && (!hasOwnDisplayWindow(header) || coversDisplayWindow(header)))
            return loadWithRastkit<Buffer<3>>(data, request, header);
    }
    return loadWithRastkit<Buffer<4>>(data, request, header);
}

}  // namespace

TsUtils::CharString loadTextureFile(TextureData& data, const TextureLoadRequest& request) {
    static const char* const kLocation = "nebx::TextureManagerLoadThread::loadTexture";
    const bool inMemory = hasMemoryFile(request);
    // tsimg files have no image reader: the bitmap manager serves them.
    if (!inMemory && isTsImgTexture(request.path.c_str())) return loadTsImgTexture(data, request);
    ErrorCode error;
    IMGINFO info;
    if (!inMemory) {
        TsUtils::LoadImageHeader(error, request.path.c_str(), &info);
    } else {
        const uint8_t* bytes = request.data.data();
        const int64_t count = request.data.count();
        switch (memoryFormat(request.format)) {
            case MemoryFormat::kJpg:
                TsUtils::LoadJPGArrayHeader(error, bytes, count, &info);
                break;
            case MemoryFormat::kPng:
                TsUtils::LoadPNGArrayHeader(error, bytes, count, &info);
                break;
            case MemoryFormat::kBmp:
                TsUtils::LoadBMPArrayHeader(error, bytes, count, &info);
                break;
            case MemoryFormat::kUnsupported:
                unsupportedMemoryFormat(error, kLocation);
                break;
        }
    }

    int64_t channels = 0, bitsPerPixel = 0;
    if (error) {
        if (error.getCode() != TsUtils::kImgUnsupported) return TsUtils::getImageIOErrorText(error);
        // The header reader does not know the format, but the decoder may still know the
        // content: it is read as 8-bit RGBA, and its buffer holds it to the size limit.
        channels = 4;
        bitsPerPixel = 32;
    } else {
        if (uint32_t(info.width) > uint32_t(kMaxTextureSize) ||
            uint32_t(info.height) > uint32_t(kMaxTextureSize))
            return makeImageSizeError(uint32_t(info.width), uint32_t(info.height));
        channels = info.channels;
        bitsPerPixel = info.bitsPerPixel;
    }

    bool hdr = false;
    if (!inMemory) {
        const char* extension = extensionOf(request.path.c_str());
        // JPEG files always take the RGBA byte buffer, whatever their header says; HDR
        // headers count 8 bits a channel for what decodes to floats.
        if (kxos::asciiCaseCompare(extension, "jpg") == 0 || kxos::asciiCaseCompare(extension, "jpeg") == 0) {
            channels = 4;
            bitsPerPixel = 32;
        }
        hdr = kxos::asciiCaseCompare(extension, "hdr") == 0;
    }
    if (channels < 1) return "The image has no channels";
    const int64_t bitsPerChannel = hdr ? 32 : bitsPerPixel / channels;
    // Channels past the fourth (a depth, a mask) are dropped: the readers deliver RGBA.
    if (channels > 4) channels = 4;

    if (bitsPerChannel <= 8) return loadByChannels<TexMgrImgBuffer8bit, false>(data, request, channels, info);
    if (bitsPerChannel <= 16)
        return loadByChannels<TexMgrImgBuffer16bit, false>(data, request, channels, info);
    return loadByChannels<TexMgrImgBufferFloat, true>(data, request, channels, info);
}

}  // namespace nebx
