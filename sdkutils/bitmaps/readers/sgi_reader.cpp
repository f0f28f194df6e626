// SGI images: a 512-byte big-endian header, then the channels as planes of rows from the
// bottom up, stored verbatim or run-length encoded through a table of row starts.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

struct SgiHeader {
    int storage = 0, bytesPerChannel = 0;
    int width = 0, height = 0, channels = 0;
};

// 0 or the image I/O code of a broken header.
int32_t readHeader(FILE* f, SgiHeader& h) {
    uint8_t b[512];
    const size_t n = std::fread(b, 1, sizeof b, f);
    if (n < sizeof b) return kImgFormatError;  // also an empty file
    if (be16(b) != 474) return kImgFormatError;
    h.storage = b[2];
    h.bytesPerChannel = b[3];
    h.width = int(be16(b + 6));
    h.height = int(be16(b + 8));
    h.channels = int(be16(b + 10));
    return kImgNoError;
}

// One big-endian item of 1 or 2 bytes, 0 past the end.
int readItem(FILE* f, int bytes) {
    uint32_t v;
    readBigEndian(f, bytes, v);
    return int(v);
}

// A pixel value of 1 or 2 bytes, whole.
uint16_t readValue(FILE* f, int bytes) { return uint16_t(readItem(f, bytes)); }

// The file ends inside the pixel data of image row y; the rows stored before it stay in
// the sink.
ErrorCode& truncated(ErrorCode& result, const char* location, int y) {
    makeErrorf(result, location, kImgReadError, "The file ends inside image row %d", y);
    return result;
}

// A run covers at most 127 values with a header and one value: the fewest bytes a
// run-length row of the given width can take.
int64_t minimumRunLengthRow(int width, int bytesPerChannel) {
    return (int64_t(width) + 126) / 127 * 2 * bytesPerChannel;
}

ErrorCode& loadSgi(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                   IMGINFO* info) {
    result.clear();
    ReaderFile file(result, location, fileName);
    if (!file) return result;
    SgiHeader h;
    if (const int32_t code = readHeader(file.get(), h)) {
        makeImageIOError(result, code);
        return result;
    }
    // The header's claims are checked against the file before they are reported, for the
    // description as for the image.
    if (h.bytesPerChannel != 1 && h.bytesPerChannel != 2) {
        makeImageIOError(result, kImgFormatError);
        return result;
    }
    const int w = h.width, rows = h.height, z = h.channels;
    if (w == 0 || rows == 0 || z == 0) {
        makeErrorf(result, location, kImgFormatError, "Empty image: %d x %d with %d channels", w, rows, z);
        return result;
    }
    // Before anything is allocated the file must be able to hold what the header claims:
    // all values when they are stored verbatim, the row tables and a shortest row at every
    // row start when they are run-length encoded.
    const int64_t size = fileBytes(file.get());
    const int64_t entries = int64_t(rows) * z;
    const int64_t needed =
        h.storage == 1 ? 512 + entries * 8 : 512 + entries * w * int64_t(h.bytesPerChannel);
    if (size < 0 || needed > size || std::fseek(file.get(), 512, SEEK_SET) != 0) {
        makeErrorf(result, location, kImgReadError, "File too short for a %d x %d image with %d channels", w,
                   rows, z);
        return result;
    }
    if (info) {
        *info = IMGINFO{};
        info->reserved = 0;
        info->width = h.width;
        info->height = h.height;
        info->bitsPerPixel = h.bytesPerChannel * h.channels * 8;
        info->channels = h.channels;
    }
    if (!sink) return result;
    std::vector<uint32_t> starts;
    if (h.storage == 1) {
        starts.resize(size_t(entries));
        for (uint32_t& s : starts) {
            uint8_t b[4];
            if (std::fread(b, 1, 4, file.get()) != 4) {
                makeImageIOError(result, kImgReadError);
                return result;
            }
            s = be32(b);
            if (int64_t(s) + minimumRunLengthRow(w, h.bytesPerChannel) > size) {
                makeErrorf(result, location, kImgReadError, "Run-length row at %u does not fit in the file",
                           unsigned(s));
                return result;
            }
        }
    }
    sink->setSize(w, rows);
    if (!sink->allocate()) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    // Other channel counts make no colour: the image stays transparent black.
    if (z != 1 && z != 3 && z != 4) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) sink->setPixelPacked(x, y, 0);
        return result;
    }
    const int bpc = h.bytesPerChannel;
    std::vector<uint16_t> planes(size_t(w) * size_t(z));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < z; ++c) {
            uint16_t* row = planes.data() + size_t(c) * size_t(w);
            std::fill(row, row + w, 0);
            if (h.storage != 1) {
                const int64_t at = 512 + (int64_t(r) + int64_t(c) * rows) * bpc * w;
                if (std::fseek(file.get(), long(at), SEEK_SET) != 0)
                    return truncated(result, location, rows - 1 - r);
                for (int x = 0; x < w; ++x) row[x] = readValue(file.get(), bpc);
                if (std::feof(file.get())) return truncated(result, location, rows - 1 - r);
                continue;
            }
            if (std::fseek(file.get(), long(starts[size_t(r) + size_t(c) * rows]), SEEK_SET) != 0)
                return truncated(result, location, rows - 1 - r);
            int x = 0;
            while (x < w) {
                const int header = readItem(file.get(), bpc);
                const int count = header & 0x7f;
                if (std::feof(file.get())) return truncated(result, location, rows - 1 - r);
                if (count == 0) break;
                if (header & 0x80) {
                    for (int i = 0; i < count && x < w; ++i) row[x++] = readValue(file.get(), bpc);
                } else {
                    const uint16_t v = readValue(file.get(), bpc);
                    for (int i = 0; i < count && x < w; ++i) row[x++] = v;
                }
                // The file ended inside the row: what was read of it is not an image row.
                if (std::feof(file.get())) return truncated(result, location, rows - 1 - r);
            }
        }
        const int y = rows - 1 - r;
        const uint16_t* p0 = planes.data();
        for (int x = 0; x < w; ++x) {
            if (bpc == 2) {
                // 16-bit values arrive whole, as the 16 bits per channel described.
                const float grey = p0[x] / 65535.0f;
                AColor c{grey, grey, grey, 1.0f};
                if (z != 1) {
                    c = {grey, p0[size_t(w) + x] / 65535.0f, p0[size_t(2 * w) + x] / 65535.0f,
                         z == 4 ? p0[size_t(3 * w) + x] / 65535.0f : 1.0f};
                }
                sink->setPixel(x, y, c);
                continue;
            }
            uint32_t color;
            if (z == 1) {
                color = 0xff000000u + uint32_t(p0[x]) * 0x010101u;
            } else {
                const uint32_t red = p0[x], green = p0[size_t(w) + x], blue = p0[size_t(2 * w) + x];
                const uint32_t alpha = z == 4 ? p0[size_t(3 * w) + x] : 0xffu;
                color = (alpha << 24) | (red << 16) | (green << 8) | blue;
            }
            sink->setPixelPacked(x, y, color);
        }
    }
    return result;
}

}  // namespace

ErrorCode& LoadSGIFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return loadSgi(result, "LoadSGIFile", fileName, sink, info);
}

ErrorCode& LoadSGIHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return loadSgi(result, "LoadSGIHeader", fileName, nullptr, info);
}

}  // namespace TsUtils
