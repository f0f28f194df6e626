// Truevision TGA reading: colour-mapped, true-colour and grey images, raw or run-length
// encoded, in any of the four row and column orders.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

struct TgaHeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t width, height;
    uint8_t depth, descriptor;
};

bool readHeader(FILE* f, TgaHeader& h) {
    uint8_t b[18];
    if (std::fread(b, 1, 18, f) != 18) return false;
    h.idLength = b[0];
    h.mapType = b[1];
    h.imageType = b[2];
    h.mapFirst = le16(b + 3);
    h.mapLength = le16(b + 5);
    h.mapEntryBits = b[7];
    h.width = le16(b + 12);
    h.height = le16(b + 14);
    h.depth = b[16];
    h.descriptor = b[17];
    return true;
}

bool skipBytes(FILE* f, size_t n) {
    uint8_t scratch[1024];
    while (n > 0) {
        const size_t step = n < sizeof scratch ? n : sizeof scratch;
        if (std::fread(scratch, 1, step, f) != step) return false;
        n -= step;
    }
    return true;
}

// Bytes a pixel or map entry of the given bits occupies; 15 bits take two.
int bytesOf(int bits) { return bits == 15 ? 2 : bits / 8; }

// A 5-bit channel widened to 8 bits by repeating its top bits, as the image tool does.
uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }

// The packed colour of one stored pixel or map entry: two bytes are grey and alpha in a grey
// image, else 5 bits each of blue, green and red, opaque: the top bit is an attribute that,
// as the image tool reads it, is no alpha.
uint32_t colorOf(const uint8_t* p, int bytes, bool grey = false) {
    switch (bytes) {
        case 1:
            return 0xff000000u + p[0] * 0x010101u;
        case 2: {
            if (grey) return (uint32_t(p[1]) << 24) | p[0] * 0x010101u;
            const uint32_t v = le16(p);
            return 0xff000000u | widen5((v >> 10) & 31) << 16 | widen5((v >> 5) & 31) << 8 | widen5(v & 31);
        }
        case 3:
            return 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        case 4:
            return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        default:
            return 0;  // other sizes: transparent black
    }
}

// Turns the stored bytes of one pixel into its packed colour.
struct TgaPixels {
    bool mapped;
    int bytes;
    const uint32_t* map;
    uint32_t mapLength;
    bool grey;

    uint32_t decode(const uint8_t* p) const {
        if (!mapped) return colorOf(p, bytes, grey);
        const uint32_t index = leN(p, bytes);
        // An index past the map reads as transparent black rather than past the table.
        return index < mapLength ? map[index] : 0u;
    }
};

// The position of the k-th stored pixel.
struct TgaPlacement {
    int32_t width, height;
    bool rightToLeft, topToBottom;
    void place(int64_t k, int32_t& x, int32_t& y) const {
        const int32_t row = static_cast<int32_t>(k / width);
        const int32_t col = static_cast<int32_t>(k % width);
        x = rightToLeft ? width - 1 - col : col;
        y = topToBottom ? row : height - 1 - row;
    }
};

// Reads the header and checks its claims against the file, leaving the file at the colour
// map; false with the error in result. The description is reported only after this, so that
// it never states an image the file cannot hold.
bool readCheckedHeader(ErrorCode& result, const char* location, FILE* f, TgaHeader& h) {
    if (!readHeader(f, h)) {
        makeImageIOError(result, kImgFormatError);
        return false;
    }
    if (!skipBytes(f, h.idLength)) {
        makeImageIOError(result, kImgReadError);
        return false;
    }
    const uint8_t type = h.imageType;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        makeImageIOError(result, kImgFormatError);
        return false;
    }
    const int pixelBytes = bytesOf(h.depth);
    if (pixelBytes == 0) {
        // A pixel must occupy bytes; a zero size would read no data for any image size.
        makeImageIOError(result, kImgFormatError);
        return false;
    }
    // Before anything is allocated the file must hold the colour map and as many pixel
    // bytes as the image takes in its most compact form: a run-length packet of one byte
    // and one pixel covers at most 128 pixels. A raw image cut shorter than its rows still
    // reads the rows it has and ends with a read error below.
    const int entryBytes = bytesOf(h.mapEntryBits);
    const int64_t mapBytes = h.mapType != 0 ? (int64_t(h.mapFirst) + h.mapLength) * entryBytes : 0;
    const int64_t pixelCount = int64_t(h.width) * h.height;
    const int64_t leastPixelBytes = (pixelCount + 127) / 128 * (1 + pixelBytes);
    const int64_t left = bytesLeftInFile(f);
    if (left < 0 || mapBytes + leastPixelBytes > left) {
        makeErrorf(result, location, kImgReadError, "File too short for a %d x %d image", int(h.width),
                   int(h.height));
        return false;
    }
    return true;
}

// The image as the whole read delivers it: a colour-mapped one has the map's colours, and
// 15- or 16-bit colours arrive as three channels of 8 bits.
void describe(const TgaHeader& h, IMGINFO& info) {
    const bool mapped = h.imageType == 1 || h.imageType == 9;
    const bool grey = h.imageType == 3 || h.imageType == 11;
    int bits = mapped && h.mapType != 0 ? h.mapEntryBits : h.depth;
    if (!grey && (bits == 15 || bits == 16)) bits = 24;
    info.width = h.width;
    info.height = h.height;
    info.bitsPerPixel = bits;
    info.channels = bits / 8;
    info.bytesPerPixel = bits / 8;
}

ErrorCode& loadTga(ErrorCode& result, FILE* f, ImgBuffer* sink, IMGINFO* info) {
    TgaHeader h;
    if (!readCheckedHeader(result, "LoadTGAFile", f, h)) return result;
    const uint8_t type = h.imageType;
    const int pixelBytes = bytesOf(h.depth);
    const int entryBytes = bytesOf(h.mapEntryBits);
    const TgaPlacement placement{h.width, h.height, (h.descriptor & 0x10) != 0, (h.descriptor & 0x20) != 0};
    sink->setSize(h.width, h.height);
    if (!sink->allocate()) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    uint32_t* map = nullptr;
    uint32_t mapLength = 0;
    if (h.mapType != 0) {
        if (!skipBytes(f, static_cast<size_t>(h.mapFirst) * entryBytes)) {
            makeImageIOError(result, kImgReadError);
            return result;
        }
        map = static_cast<uint32_t*>(std::calloc(h.mapLength ? h.mapLength : 1, sizeof(uint32_t)));
        if (!map) {
            makeImageIOError(result, kImgNoMemory);
            return result;
        }
        uint8_t entry[32];
        for (uint32_t i = 0; i < h.mapLength; ++i) {
            if (std::fread(entry, 1, entryBytes, f) != static_cast<size_t>(entryBytes)) {
                std::free(map);
                makeImageIOError(result, kImgReadError);
                return result;
            }
            map[i] = colorOf(entry, entryBytes);
        }
        mapLength = h.mapLength;
    }
    const bool mapped = type == 1 || type == 9;
    const bool grey = type == 3 || type == 11;
    const TgaPixels pixels{mapped, pixelBytes, map, mapLength, grey};
    const int64_t total = static_cast<int64_t>(h.width) * h.height;
    int32_t x, y;
    uint8_t p[32];
    if (type < 9) {
        const size_t rowBytes = static_cast<size_t>(h.width) * pixelBytes;
        auto* row = static_cast<uint8_t*>(std::malloc(rowBytes ? rowBytes : 1));
        if (!row) {
            makeImageIOError(result, kImgNoMemory);
        } else {
            for (int32_t r = 0; r < h.height; ++r) {
                if (std::fread(row, 1, rowBytes, f) != rowBytes) {
                    makeImageIOError(result, kImgReadError);
                    break;
                }
                for (int32_t i = 0; i < h.width; ++i) {
                    placement.place(static_cast<int64_t>(r) * h.width + i, x, y);
                    sink->setPixelPacked(x, y, pixels.decode(row + static_cast<size_t>(i) * pixelBytes));
                }
            }
            std::free(row);
        }
    } else {
        // Packets run on across row ends; a run longer than what is left is cut there.
        int64_t k = 0;
        while (k < total) {
            const int packet = std::fgetc(f);
            if (packet == EOF) {
                makeImageIOError(result, kImgReadError);
                break;
            }
            const int64_t n = packet & 0x80 ? packet - 127 : packet + 1;
            const int64_t end = k + n < total ? k + n : total;
            if (packet & 0x80) {
                if (std::fread(p, 1, pixelBytes, f) != static_cast<size_t>(pixelBytes)) {
                    makeImageIOError(result, kImgReadError);
                    break;
                }
                const uint32_t c = pixels.decode(p);
                for (; k < end; ++k) {
                    placement.place(k, x, y);
                    sink->setPixelPacked(x, y, c);
                }
            } else {
                bool ok = true;
                for (; k < end; ++k) {
                    if (std::fread(p, 1, pixelBytes, f) != static_cast<size_t>(pixelBytes)) {
                        ok = false;
                        break;
                    }
                    placement.place(k, x, y);
                    sink->setPixelPacked(x, y, pixels.decode(p));
                }
                if (!ok) {
                    makeImageIOError(result, kImgReadError);
                    break;
                }
            }
        }
    }
    std::free(map);
    if (info && result.isOk()) describe(h, *info);
    return result;
}

}  // namespace

ErrorCode& LoadTGAFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    result.clear();
    ReaderFile file(result, "LoadTGAFile", fileName);
    if (file) loadTga(result, file.get(), sink, info);
    return result;
}

ErrorCode& LoadTGAHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    result.clear();
    ReaderFile file(result, "LoadTGAHeader", fileName);
    if (!file) return result;
    TgaHeader h;
    if (readCheckedHeader(result, "LoadTGAHeader", file.get(), h) && info) describe(h, *info);
    return result;
}

}  // namespace TsUtils
