// Windows BMP reading: uncompressed 1, 4, 8, 24 and 32 bits, from a file or from memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// A file or a byte range; a read succeeds only when every byte arrives.
struct BmpSource {
    FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    size_t pos = 0;

    bool read(void* out, size_t n) {
        if (file) return std::fread(out, 1, n, file) == n;
        if (n > count - pos) return false;
        std::memcpy(out, bytes + pos, n);
        pos += n;
        return true;
    }
    bool seek(uint32_t offset) {
        if (file) return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
        pos = offset < count ? offset : count;
        return true;
    }
    // All the bytes there are; -1 when a file's size is not known.
    int64_t size() const { return file ? fileBytes(file) : int64_t(count); }
};

struct BmpHeader {
    uint32_t infoSize;  // of the information header, 40 or a later version's larger one
    uint32_t dataOffset;
    int32_t width;   // low 16 bits, sign-extended
    int32_t height;  // low 16 bits, sign-extended; negative means top-down rows
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorsUsed;
};

// The two headers; 0 or the image I/O code of the failure.
int32_t readHeaders(BmpSource& src, BmpHeader& h) {
    uint8_t file[14];
    if (!src.read(file, 14)) return kImgReadError;
    if (file[0] != 'B' || file[1] != 'M') return kImgFormatError;
    uint8_t info[40];
    if (!src.read(info, 40)) return kImgReadError;
    h.infoSize = le32(info);
    h.dataOffset = le32(file + 10);
    h.width = static_cast<int16_t>(le16(info + 4));
    h.height = static_cast<int16_t>(le16(info + 8));
    h.bitCount = le16(info + 14);
    h.compression = le32(info + 16);
    h.colorsUsed = le32(info + 32);
    return kImgNoError;
}

// The colour table of an image of 8 bits or fewer. Its fourth bytes are reserved, so
// every colour is opaque; indices past the stored colours read as black.
struct BmpPalette {
    uint32_t colors[256];
    bool grey = true;
};

int32_t readPalette(BmpSource& src, const BmpHeader& h, BmpPalette& p) {
    for (uint32_t& c : p.colors) c = 0xff000000u;
    const uint32_t stored = h.colorsUsed ? h.colorsUsed : (1u << h.bitCount);
    if (stored > 256) return kImgFormatError;
    uint8_t entries[256 * 4];
    if (!src.read(entries, stored * 4)) return kImgReadError;
    for (uint32_t i = 0; i < stored; ++i) {
        const uint8_t* e = entries + i * 4;
        p.colors[i] = 0xff000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
        p.grey = p.grey && e[0] == e[1] && e[1] == e[2];
    }
    return kImgNoError;
}

// The checks both readers make on the headers, and the colour table: 0 or the image I/O
// code of the failure. A size that is not positive describes no image.
int32_t readDescription(BmpSource& src, BmpHeader& h, BmpPalette& palette) {
    if (int32_t code = readHeaders(src, h)) return code;
    const int bits = h.bitCount;
    if (h.compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return kImgUnsupported;
    if (h.width <= 0 || h.height == 0) return kImgFormatError;
    if (bits > 8) return kImgNoError;
    // The colour table follows the whole information header, which the later versions
    // (108 and 124 bytes) make longer than the 40 bytes read.
    if (h.infoSize > 40 && !src.seek(14 + h.infoSize)) return kImgReadError;
    return readPalette(src, h, palette);
}

// A palette image is described by the colours it delivers, 8 bits each: RGB, or grey for
// an 8-bit table of greys (the form grey images are written in).
void fillInfo(IMGINFO* out, const BmpHeader& h, const BmpPalette& palette) {
    if (!out) return;
    const int32_t absHeight = h.height < 0 ? -h.height : h.height;
    *out = IMGINFO{};
    out->width = h.width;
    out->height = absHeight;
    out->channels = h.bitCount > 8 ? h.bitCount / 8 : h.bitCount == 8 && palette.grey ? 1 : 3;
    out->bitsPerPixel = h.bitCount > 8 ? h.bitCount : 8 * out->channels;
    out->reserved = 0;
}

// Clears result and reads the header and palette; false (with the error in result) when they
// do not read.
bool describe(ErrorCode& result, BmpSource& src, BmpHeader& h, BmpPalette& palette) {
    result.clear();
    const int32_t code = readDescription(src, h, palette);
    if (code) makeImageIOError(result, code);
    return !code;
}

ErrorCode& loadBmp(ErrorCode& result, BmpSource& src, ImgBuffer* sink, IMGINFO* info) {
    BmpHeader h;
    BmpPalette palette;
    if (!describe(result, src, h, palette)) return result;
    const int bits = h.bitCount;
    const bool topDown = h.height < 0;
    const int32_t width = h.width;
    const int32_t height = topDown ? -h.height : h.height;
    const size_t rowBytes = ((static_cast<size_t>(bits) * width + 31) / 32) * 4;
    // Every row must be there before anything is allocated for them.
    const int64_t size = src.size();
    if (size >= 0 && (h.dataOffset > size || uint64_t(height) * rowBytes > uint64_t(size - h.dataOffset))) {
        makeImageIOError(result, kImgReadError);
        return result;
    }
    fillInfo(info, h, palette);
    sink->setSize(width, height);
    if (!sink->allocate()) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    if (!src.seek(h.dataOffset)) {
        makeImageIOError(result, kImgReadError);
        return result;
    }
    auto* row = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (!row) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    const uint32_t* colors = palette.colors;
    for (int32_t stored = 0; stored < height; ++stored) {
        if (!src.read(row, rowBytes)) {
            makeImageIOError(result, kImgReadError);
            break;
        }
        const int32_t y = topDown ? stored : height - 1 - stored;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c;
            switch (bits) {
                case 1:
                    c = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    c = colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                    break;
                case 8:
                    c = colors[row[x]];
                    break;
                case 24: {
                    const uint8_t* p = row + x * 3;
                    c = 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                    break;
                }
                default: {
                    const uint8_t* p = row + x * 4;
                    c = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                    break;
                }
            }
            sink->setPixelPacked(x, y, c);
        }
    }
    std::free(row);
    return result;
}

ErrorCode& loadBmpHeader(ErrorCode& result, BmpSource& src, IMGINFO* info) {
    BmpHeader h;
    BmpPalette palette;
    if (!describe(result, src, h, palette)) return result;
    fillInfo(info, h, palette);
    return result;
}

void decodeBmpSource(ErrorCode& result, const char*, const ImageSource& source, ImgBuffer* sink,
                     IMGINFO* info, bool headerOnly) {
    BmpSource src;
    src.file = source.file;
    src.bytes = source.bytes;
    src.count = static_cast<size_t>(source.count);
    if (headerOnly)
        loadBmpHeader(result, src, info);
    else
        loadBmp(result, src, sink, info);
}

}  // namespace

ErrorCode& LoadBMPFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return decodeImageFile(result, "LoadBMPFile", fileName, sink, info, false, decodeBmpSource);
}

ErrorCode& LoadBMPHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return decodeImageFile(result, "LoadBMPHeader", fileName, nullptr, info, true, decodeBmpSource);
}

ErrorCode& LoadBMPArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info) {
    return decodeImageBytes(result, "LoadBMPArray", "BMP", bytes, count, sink, info, false, decodeBmpSource);
}

ErrorCode& LoadBMPArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info) {
    return decodeImageBytes(result, "LoadBMPArrayHeader", "BMP", bytes, count, nullptr, info, true,
                            decodeBmpSource);
}

}  // namespace TsUtils
