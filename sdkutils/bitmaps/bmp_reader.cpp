// Windows BMP reading: uncompressed 1, 4, 8, 24 and 32 bits, from a file or from memory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/image_readers.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// A file or a byte range; a read succeeds only when every byte arrives.
struct BmpSource {
    // When set, read and seek use this stream alone; when null, the three fields below describe
    // the bytes in memory. Nothing is owned here: the caller closes the file and keeps the bytes
    // alive.
    FILE* file = nullptr;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    size_t pos = 0;

    bool read(void* out, size_t n) {
        if (file) return std::fread(out, 1, n, file) == n;
        // pos never passes count, since seek clamps it and a read advances by no more than what is
        // left, so the subtraction can't wrap. A failed read leaves pos where it was.
        if (n > count - pos) return false;
        std::memcpy(out, bytes + pos, n);
        pos += n;
        return true;
    }
    bool seek(uint32_t offset) {
        if (file) return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
        // An offset past the end still succeeds, as fseek generally does on a file; the next read
        // is what fails.
        pos = offset < count ? offset : count;
        return true;
    }
};

struct BmpHeader {
    uint32_t dataOffset;
    int32_t width;   // low 16 bits, sign-extended
    int32_t height;  // low 16 bits, sign-extended; negative means top-down rows
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorsUsed;
};

// The two headers; 0 or the image I/O code of the failure.
int32_t readHeaders(BmpSource& src, BmpHeader& h) {
    // The 14-byte file header and the 40-byte info header are read back to back, which leaves the
    // source at byte 54, where loadBmp goes on to read the palette.
    uint8_t file[14];
    if (!src.read(file, 14)) return kImgReadError;
    if (file[0] != 'B' || file[1] != 'M') return kImgFormatError;
    uint8_t info[40];
    if (!src.read(info, 40)) return kImgReadError;
    h.dataOffset = le32(file + 10);
    // A height stored as -3 has the low half 0xFFFD, which the cast turns back into -3.
    h.width = static_cast<int16_t>(le16(info + 4));
    h.height = static_cast<int16_t>(le16(info + 8));
    h.bitCount = le16(info + 14);
    h.compression = le32(info + 16);
    h.colorsUsed = le32(info + 32);
    return kImgNoError;
}

void fillInfo(IMGINFO* out, const BmpHeader& h) {
    if (!out) return;
    // The height comes from 16 bits, so even -32768 can be negated in 32 bits.
    const int32_t absHeight = h.height < 0 ? -h.height : h.height;
    *out = IMGINFO{};
    out->width = h.width;
    out->height = absHeight;
    out->bitsPerPixel = h.bitCount;
    out->channels = h.bitCount / 8;
    out->reserved = 0;
}

// Reads strictly forward through headers and palette, then seeks to the pixels and converts them
// row by row to packed 32-bit colours in the sink. The info is filled before the sink is
// allocated, so it is already there if a later step fails.
ErrorCode& loadBmp(ErrorCode& result, BmpSource& src, ImgBuffer* sink, IMGINFO* info) {
    result.clear();
    BmpHeader h;
    if (int32_t code = readHeaders(src, h)) {
        makeImageIOError(result, code);
        return result;
    }
    const int bits = h.bitCount;
    if (h.compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        makeImageIOError(result, kImgUnsupported);
        return result;
    }
    // Indices past the stored colours read as black.
    uint32_t palette[256];
    for (uint32_t& c : palette) c = 0xff000000u;
    if (bits <= 8) {
        // A count of 0 stands for the full palette, 16 colours at 4 bits. The limit below keeps
        // the read within the 1024 bytes of entries and the loop within palette.
        const uint32_t stored = h.colorsUsed ? h.colorsUsed : (1u << bits);
        if (stored > 256) {
            makeImageIOError(result, kImgFormatError);
            return result;
        }
        uint8_t entries[256 * 4];
        if (!src.read(entries, stored * 4)) {
            makeImageIOError(result, kImgReadError);
            return result;
        }
        for (uint32_t i = 0; i < stored; ++i) {
            const uint8_t* e = entries + i * 4;
            // Entries are stored blue, green, red and a fourth byte that lands on top: 10 20 30 FF
            // in hex becomes 0xFF302010.
            palette[i] = (uint32_t(e[3]) << 24) | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
        }
    }
    const bool topDown = h.height < 0;
    const int32_t width = h.width;
    const int32_t height = topDown ? -h.height : h.height;
    fillInfo(info, h);
    sink->setSize(width, height);
    if (!sink->allocate()) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    // An image without pixels ends here without an error. The row size below relies on a positive
    // width.
    if (width <= 0 || height <= 0) return result;
    if (!src.seek(h.dataOffset)) {
        makeImageIOError(result, kImgReadError);
        return result;
    }
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
    // 3 words with integer division only up to 127, so here it gives 4 words or 16 bytes.
    const size_t rowBytes = ((static_cast<size_t>(bits) * width + 31) / 32) * 4;
    auto* row = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (!row) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    for (int32_t stored = 0; stored < height; ++stored) {
        // Leaves the loop rather than the function so that row is still freed; the rows converted
        // so far stay in the sink.
        if (!src.read(row, rowBytes)) {
            makeImageIOError(result, kImgReadError);
            break;
        }
        // Bottom-up files store the last row first: with a height of 4, stored row 0 goes to y 3.
        const int32_t y = topDown ? stored : height - 1 - stored;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c;
            switch (bits) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 takes byte 1 and shifts it
                    // right by 5.
                    c = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    // Even pixels sit in the high half of a byte, odd ones in the low half: x = 5
                    // takes the low half of byte 2.
                    c = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                    break;
                case 8:
                    c = palette[row[x]];
                    break;
                case 24: {
                    const uint8_t* p = row + x * 3;
                    // 24-bit pixels carry no fourth byte, so the top byte is set to 0xff; the
                    // 32-bit case below keeps the stored one.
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

// Accepts less than loadBmp does: only 24 and 32 bits pass, and palette images give
// kImgUnsupported here. Neither palette nor pixels are read.
ErrorCode& loadBmpHeader(ErrorCode& result, BmpSource& src, IMGINFO* info) {
    result.clear();
    BmpHeader h;
    if (int32_t code = readHeaders(src, h)) {
        makeImageIOError(result, code);
        return result;
    }
    if (h.compression != 0 || (h.bitCount != 24 && h.bitCount != 32)) {
        makeImageIOError(result, kImgUnsupported);
        return result;
    }
    fillInfo(info, h);
    return result;
}

bool openBmp(ErrorCode& result, BmpSource& src, const char* location, const char* fileName) {
    src.file = openImageFile(fileName, "rb");
    if (src.file) return true;
    // errno has to be passed on before another library call can change it.
    makeOpenFileError(result, location, errno, fileName);
    return false;
}

// Refuses a null pointer or a count of 0 or less, which also keeps a negative count from turning
// into a huge size_t. The bytes are borrowed, not copied.
bool memoryBmp(ErrorCode& result, BmpSource& src, const char* location, const uint8_t* bytes, int64_t count) {
    if (!bytes || count <= 0) {
        makeErrorf(result, location, kImgNoMemory, "Can't read NULL BMP data");
        return false;
    }
    src.bytes = bytes;
    src.count = static_cast<size_t>(count);
    return true;
}

}  // namespace

ErrorCode& LoadBMPFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    BmpSource src;
    if (!openBmp(result, src, "LoadBMPFile", fileName)) return result;
    loadBmp(result, src, sink, info);
    // Runs whether or not loading succeeded, since openBmp left the open file to this function.
    std::fclose(src.file);
    return result;
}

ErrorCode& LoadBMPHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    BmpSource src;
    if (!openBmp(result, src, "LoadBMPHeader", fileName)) return result;
    loadBmpHeader(result, src, info);
    std::fclose(src.file);
    return result;
}

ErrorCode& LoadBMPArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info) {
    BmpSource src;
    if (!memoryBmp(result, src, "LoadBMPArray", bytes, count)) return result;
    return loadBmp(result, src, sink, info);
}

ErrorCode& LoadBMPArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info) {
    BmpSource src;
    if (!memoryBmp(result, src, "LoadBMPArrayHeader", bytes, count)) return result;
    return loadBmpHeader(result, src, info);
}

}  // namespace TsUtils
