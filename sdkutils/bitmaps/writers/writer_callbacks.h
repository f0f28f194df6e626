// Writer callbacks: a saver opens its file and writes the header, then hands one of these
// to the pixel source, which converts the requested channel line by line into the
// callback's buffers and calls bufferReady for each line; the callback writes the line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"

struct jpeg_compress_struct;
struct png_struct_def;
struct tiff;

namespace TsUtils {

class ImageWriterOptionsInterface;
class PStream;

// Delivery flags: lines in order of y; with kDeliverLastFirst the last line first.
inline constexpr int32_t kDeliverInOrder = 8;
inline constexpr int32_t kDeliverLastFirst = 0x20;
inline constexpr int32_t kDeliverAlphaBuffer = 1;

// What a pixel source drives. The request fields tell it what to deliver.
class GetChannelPixelsCb : public PluginBase {
public:
    virtual int32_t getFlags() = 0;
    // count line buffers for lines of width pixels.
    virtual ErrorCode allocateBuffers(int32_t width, int32_t count) = 0;
    virtual void freeBuffers() = 0;
    // Line y, pixels x0 up to x1, converted into buffer.
    virtual void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void* alphaBuffer,
                             int32_t bufferIndex, int32_t extra) = 0;
    virtual int32_t getLineBytes() = 0;
    virtual void* getBuffer(int32_t index) = 0;
    virtual void* getAlphaBuffer(int32_t index) = 0;

    int32_t colorChannel = -1;
    int32_t alphaChannel = -1;   // negative: none
    int32_t region[8] = {};      // x0, y0, x1 (exclusive), y1, width, height, 0, 0
    int32_t pixelFormat = 0;     // a PixelFormatCode
    int32_t componentOrder = 0;  // 1: integer samples blue first
    int32_t colorCorrectionCount = 0;
    void* colorCorrections = nullptr;
    int32_t colorCorrectionMode = 0;
    void* reserved[3] = {};  // [1]: a thread manager that may deliver from several threads
    int32_t bytesPerPixel = 0;
};

class ImageWriteCb : public GetChannelPixelsCb {
public:
    // saveFlags 0x2000 asks for delivery flags 24 instead of 8.
    ImageWriteCb(int32_t colorChannel, int32_t alphaChannel, const int32_t region[8], int32_t pixelFormat,
                 int32_t componentOrder, int32_t colorCorrectionMode, int32_t bytesPerPixel,
                 int32_t saveFlags);
    ~ImageWriteCb() override;

    int32_t getFlags() override { return deliveryFlags; }
    ErrorCode allocateBuffers(int32_t width, int32_t count) override;
    void freeBuffers() override;
    int32_t getLineBytes() override { return lineBytes; }
    void* getBuffer(int32_t index) override;
    void* getAlphaBuffer(int32_t) override { return nullptr; }
    virtual int32_t getBufferSize(int32_t bytes) { return bytes; }

    int32_t lineBytes = 0;
    Table<void*> lineBuffers{100};
    int32_t deliveryFlags = kDeliverInOrder;

protected:
    // Stores a code-7 error in the source's error sink, when one is attached; first wins.
    void report(const char* location, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A write of the file that failed: "<kind> write error: (<why>)", why being the system's
    // reason (with errno, cleared before the write, as set by it), which the error also holds
    // as its cause, or fallback when the write set none.
    void reportWriteFailure(const char* location, const char* kind, const char* fallback);
    // As report, with the system's reason for err as the error's cause.
    void reportWithReason(int err, const char* location, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool sinkHasError();
};

class BMPWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    int32_t getBufferSize(int32_t) override { return rowSize; }
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    FILE* file = nullptr;
    int32_t rowSize = 0;  // line bytes padded to a multiple of 4
};

class HDRWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    PStream* stream = nullptr;
};

class JPGWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    jpeg_compress_struct* compressor = nullptr;
    bool failed = false;
};

class PICWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    FILE* file = nullptr;
};

class PNGWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    int32_t getBufferSize(int32_t bytes) override { return bytes + 7; }
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    png_struct_def* png = nullptr;
    int32_t bitsPerChannel = 8;
    bool failed = false;
};

class SGIWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    FILE* file = nullptr;
    int32_t channel = 0;  // 0 to 3
    int32_t channels = 3;
    const ImageWriterOptionsInterface* options = nullptr;
};

class TGAWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    FILE* file = nullptr;
    const ImageWriterOptionsInterface* options = nullptr;
};

class TIFFWriter : public ImageWriteCb {
public:
    using ImageWriteCb::ImageWriteCb;
    ~TIFFWriter() override;
    ErrorCode allocateBuffers(int32_t width, int32_t count) override;
    void bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) override;
    tiff* file = nullptr;
    int32_t interleaved = 0;
    int32_t channels = 3;
    int32_t bitsPerSample = 8;
    uint8_t* conversion = nullptr;  // width x bits / 8 x channels bytes
};

// The byte swap of 16-bit PNG lines: every 16-bit value of the first bytes, eight bytes
// at a time, so up to 7 bytes past them are touched (the buffers hold 7 more).
void swapPngLine16(uint8_t* line, int32_t bytes);
// One float as a TIFF sample of 8 or 16 bits: clamped to 0..1 (NaN as 0), scaled, truncated.
uint32_t tiffIntegerSample(float value, int32_t bits);

}  // namespace TsUtils
