// Radiance RGBE reading: the codec behind a 64 KiB buffered file stream.
#include "sdkutils/base/buffered_stream.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/rgbe.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// The sink of a file whose rows or columns run the other way than the image's.
class MirroredSink : public ImgBuffer {
public:
    MirroredSink(ImgBuffer* sink, const RgbeHeaderInfo& header)
        : m_sink(sink), m_flipRows(header.bottomUp), m_flipColumns(header.rightToLeft) {}
    void setSize(int32_t width, int32_t height) override {
        m_width = width;
        m_height = height;
        m_sink->setSize(width, height);
    }
    int32_t allocate() override { return m_sink->allocate(); }
    void freeStorage() override { m_sink->freeStorage(); }
    void setPixelPacked(int32_t x, int32_t y, uint32_t color) override {
        m_sink->setPixelPacked(column(x), row(y), color);
    }
    void setPixel(int32_t x, int32_t y, const AColor& color) override {
        m_sink->setPixel(column(x), row(y), color);
    }

private:
    int32_t column(int32_t x) const { return m_flipColumns ? m_width - 1 - x : x; }
    int32_t row(int32_t y) const { return m_flipRows ? m_height - 1 - y : y; }

    ImgBuffer* m_sink;
    bool m_flipRows, m_flipColumns;
    int32_t m_width = 0, m_height = 0;
};

// Whether the bytes after the header can hold the scanlines in their most compact form:
// flat pixels of 4 bytes for the widths that are never run-length encoded, otherwise the
// 4-byte scanline start and, per channel, a 2-byte run for every 127 values.
bool fileHoldsPixels(PFileStream& file, PBufferedStream& stream, int width, int height) {
    const int64_t w = width, rest = file.GetSize() - stream.Tell();
    const int64_t scanline = (w < 8 || w > 32767) ? 4 * w : 4 + 4 * 2 * ((w + 126) / 127);
    return rest >= 0 && scanline <= rest / height;  // the product may leave 64 bits
}

ErrorCode& loadHdr(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                   IMGINFO* info) {
    result.clear();
    PFileStream file;
    if (file.OpenFile(fileName, PFileStream::kGenericRead, PFileStream::kFileShareRead, 0).isError()) {
        makeErrorf(result, location, kImgCannotOpen, "Failed to open file %s", fileName ? fileName : "");
        return result;
    }
    {
        PBufferedStream stream(PBufferedStream::kModeRead, &file, 65536);
        int width = 0, height = 0;
        RgbeHeaderInfo header;
        if (readRgbeHeader(&stream, &width, &height, &header) != 0) {
            makeImageIOError(result, sink ? kImgFormatError : kImgReadError);
        } else if (width <= 0 || height <= 0) {
            makeErrorf(result, location, sink ? kImgFormatError : kImgReadError, "Bad image size %d x %d",
                       width, height);
        } else if (sink && !fileHoldsPixels(file, stream, width, height)) {
            makeErrorf(result, location, kImgReadError, "File too short for a %d x %d image", width, height);
        } else {
            if (info) {
                info->width = width;
                info->height = height;
                info->bitsPerPixel = 32;
                info->channels = 4;
                info->bytesPerPixel = 16;
            }
            if (sink) {
                MirroredSink mirrored(sink, header);
                ImgBuffer* target = header.bottomUp || header.rightToLeft ? &mirrored : sink;
                target->setSize(width, height);
                if (!target->allocate())
                    makeImageIOError(result, kImgNoMemory);
                else if (readRgbePixelsRle(&stream, target, width, height) != 0)
                    makeImageIOError(result, kImgReadError);
            }
        }
    }
    file.Close();
    return result;
}

}  // namespace

ErrorCode& LoadHDRFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return loadHdr(result, "LoadHDRFile", fileName, sink, info);
}

ErrorCode& LoadHDRHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return loadHdr(result, "LoadHDRHeader", fileName, nullptr, info);
}

}  // namespace TsUtils
