// Windows BMP reading: uncompressed 1, 4, 8, 16, 24 and 32 bits, the 16 and 32 bits also through
// colour masks, from a file or from memory.
#include <bit>
#include <climits>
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
    int32_t width;
    int32_t height;  // negative means top-down rows
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorsUsed;
    // Where the red, green, blue and alpha of a 16- or 32-bit pixel lie; no alpha mask: opaque.
    uint32_t masks[4];
};

constexpr uint32_t kBmpRgb = 0, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

// The two headers; 0 or the image I/O code of the failure.
int32_t readHeaders(BmpSource& src, BmpHeader& h) {
    uint8_t file[14];
    if (!src.read(file, 14)) return kImgReadError;
    if (file[0] != 'B' || file[1] != 'M') return kImgFormatError;
    uint8_t info[40];
    if (!src.read(info, 40)) return kImgReadError;
    h.infoSize = le32(info);
    h.dataOffset = le32(file + 10);
    h.width = static_cast<int32_t>(le32(info + 4));
    h.height = static_cast<int32_t>(le32(info + 8));
    h.bitCount = le16(info + 14);
    h.compression = le32(info + 16);
    h.colorsUsed = le32(info + 32);
    // Without masks 16 bits are five of each colour; the fourth byte of 32 bits is alpha.
    const bool sixteen = h.bitCount == 16;
    h.masks[0] = sixteen ? 0x7c00u : 0x00ff0000u;
    h.masks[1] = sixteen ? 0x03e0u : 0x0000ff00u;
    h.masks[2] = sixteen ? 0x001fu : 0x000000ffu;
    h.masks[3] = sixteen ? 0u : 0xff000000u;
    if (h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields) {
        // The masks follow the 40 bytes, inside a later version's longer header or after the
        // first version's; an alpha mask is there from the 56-byte version on.
        const bool alpha = h.compression == kBmpAlphaBitFields || h.infoSize >= 56;
        uint8_t masks[16];
        if (!src.read(masks, alpha ? 16 : 12)) return kImgReadError;
        for (int c = 0; c < 4; ++c) h.masks[c] = c < 3 || alpha ? le32(masks + 4 * c) : 0u;
    }
    return kImgNoError;
}

// One channel of a pixel through its mask, widened to 8 bits by repeating its bits (as the image
// tool does) or cut to its top 8; a channel without a mask is 0.
uint32_t maskedChannel(uint32_t pixel, uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::bit_width(mask >> shift);
    const uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return (value >> (bits - 8)) & 255u;
    uint32_t out = 0;
    for (int at = 8 - bits; at > -bits; at -= bits) out |= at >= 0 ? value << at : value >> -at;
    return out & 255u;
}

uint32_t maskedPixel(uint32_t pixel, const uint32_t masks[4]) {
    const uint32_t alpha = masks[3] ? maskedChannel(pixel, masks[3]) : 255u;
    return (alpha << 24) | (maskedChannel(pixel, masks[0]) << 16) | (maskedChannel(pixel, masks[1]) << 8) |
           maskedChannel(pixel, masks[2]);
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
    const bool masked = h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields;
    if (!(h.compression == kBmpRgb &&
          (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) &&
        !(masked && (bits == 16 || bits == 32)))
        return kImgUnsupported;
    // A top-down image as tall as the most negative height has no positive height.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return kImgFormatError;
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
    if (h.bitCount > 8 && h.compression == kBmpRgb && h.bitCount != 16) {
        out->channels = h.bitCount / 8;
        out->bitsPerPixel = h.bitCount;
    } else {
        // Colour from a table or through masks arrives as 8 bits a channel.
        out->channels = h.bitCount > 8 ? (h.masks[3] ? 4 : 3) : h.bitCount == 8 && palette.grey ? 1 : 3;
        out->bitsPerPixel = 8 * out->channels;
    }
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
                case 16:
                    c = maskedPixel(le16(row + size_t(x) * 2), h.masks);
                    break;
                case 24: {
                    const uint8_t* p = row + size_t(x) * 3;
                    c = 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                    break;
                }
                default:
                    c = maskedPixel(le32(row + size_t(x) * 4), h.masks);
                    break;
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
