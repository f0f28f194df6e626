// Softimage PIC images: a big-endian header with a chain of channel packets, then every
// row as one part per packet, raw or run-length encoded.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

constexpr int kMaxPackets = 16;

// The end of the file, raised inside the reader.
struct EndOfFile {};

// A big-endian number of up to 4 bytes; the file ending first throws EndOfFile.
uint32_t readNumber(FILE* f, int bytes) {
    uint32_t v;
    if (!TsUtils::readBigEndian(f, bytes, v)) throw EndOfFile{};
    return v;
}

struct Packet {
    uint32_t chained, size, type, channels;
};

// Channel bits in the order a packet lists its bytes, and where each goes in a colour.
const uint32_t kChannelBits[4] = {0x80, 0x40, 0x20, 0x10};
const int kChannelShift[4] = {16, 8, 0, 24};

struct PicHeader {
    int width = 0, height = 0, channels = 0;
    std::vector<Packet> packets;
};

int32_t readHeader(FILE* f, PicHeader& h) {
    if (readNumber(f, 4) != 0x5380F634u) return kImgFormatError;
    for (int i = 4; i < 88; ++i) readNumber(f, 1);
    if (readNumber(f, 4) != 0x50494354u) return kImgFormatError;
    h.width = int(readNumber(f, 2));
    h.height = int(readNumber(f, 2));
    readNumber(f, 4);
    readNumber(f, 4);
    uint32_t all = 0;
    for (;;) {
        Packet p{readNumber(f, 1), readNumber(f, 1), readNumber(f, 1), readNumber(f, 1)};
        if (p.size != 8 || (p.type & 0xf0) || int(h.packets.size()) == kMaxPackets) return kImgUnsupported;
        all |= p.channels;
        h.packets.push_back(p);
        if (!p.chained) break;
    }
    if (all & ~0xf0u) return kImgUnsupported;
    for (uint32_t bit : kChannelBits) h.channels += (all & bit) ? 1 : 0;
    return kImgNoError;
}

// Decodes one packet's part of a row into the colours; 0 or an image I/O code.
int32_t decodePacket(FILE* f, const Packet& p, std::vector<uint32_t>& row) {
    int listed[4], n = 0;
    for (int k = 0; k < 4; ++k)
        if (p.channels & kChannelBits[k]) listed[n++] = kChannelShift[k];
    const int width = int(row.size());
    auto put = [&](int x, const uint32_t* values) {
        for (int k = 0; k < n; ++k) row[size_t(x)] |= values[k] << listed[k];
    };
    uint32_t values[4];
    auto readPixel = [&] {
        for (int k = 0; k < n; ++k) values[k] = readNumber(f, 1);
    };
    switch (p.type & 0x0f) {
        case 0:
            for (int x = 0; x < width; ++x) {
                readPixel();
                put(x, values);
            }
            return kImgNoError;
        case 1:
            for (int x = 0; x < width;) {
                const int count = int(readNumber(f, 1));
                readPixel();
                if (x + count > width) return kImgReadError;
                for (int i = 0; i < count; ++i) put(x++, values);
            }
            return kImgNoError;
        case 2:
            for (int x = 0; x < width;) {
                const int count = int(readNumber(f, 1));
                if (count < 128) {
                    if (x + count + 1 > width) return kImgReadError;
                    for (int i = 0; i <= count; ++i) {
                        readPixel();
                        put(x++, values);
                    }
                    continue;
                }
                const int repeat = count == 128 ? int(readNumber(f, 2)) : count - 127;
                readPixel();
                if (x + repeat > width) return kImgReadError;
                for (int i = 0; i < repeat; ++i) put(x++, values);
            }
            return kImgNoError;
        default:
            return kImgUnsupported;
    }
}

// The fewest bytes a row of a packet can take: raw one byte per channel and pixel; pure
// run-length a count byte and a pixel per 255 pixels; mixed run-length at least a count
// byte and a pixel per 65535 pixels. 0, or the code of a type no row can be read with.
int32_t leastRowBytes(const PicHeader& h, int64_t& bytes) {
    bytes = 0;
    const int64_t w = h.width;
    for (const Packet& p : h.packets) {
        int64_t n = 0;
        for (uint32_t bit : kChannelBits) n += (p.channels & bit) ? 1 : 0;
        switch (p.type & 0x0f) {
            case 0:
                bytes += w * n;
                break;
            case 1:
                bytes += (w + 254) / 255 * (1 + n);
                break;
            case 2:
                bytes += (w + 65534) / 65535 * (1 + n);
                break;
            default:
                return kImgUnsupported;
        }
    }
    return kImgNoError;
}

// Refuses, before anything is allocated or described, an image without channels or that
// needs more bytes than the file holds after the header; answers the code it set, or 0.
int32_t checkClaims(ErrorCode& result, const char* location, FILE* f, const PicHeader& h) {
    if (h.channels == 0) {
        makeErrorf(result, location, kImgFormatError, "No channel in any packet");
        return kImgFormatError;
    }
    int64_t rowBytes = 0;
    if (const int32_t code = leastRowBytes(h, rowBytes)) {
        makeImageIOError(result, code);
        return code;
    }
    const int64_t left = bytesLeftInFile(f);
    if (left < 0 || rowBytes * h.height > left) {
        makeErrorf(result, location, kImgReadError, "File too short for a %d x %d image", h.width, h.height);
        return kImgReadError;
    }
    return kImgNoError;
}

ErrorCode& loadPic(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                   IMGINFO* info) {
    result.clear();
    ReaderFile file(result, location, fileName);
    if (!file) return result;
    PicHeader h;
    int32_t code;
    try {
        code = readHeader(file.get(), h);
    } catch (const EndOfFile&) {
        code = kImgReadError;
    }
    // The description states only what the file can hold; the image reader hands over the
    // header's record whatever it says.
    if (!code && !sink && checkClaims(result, location, file.get(), h)) return result;
    if (info) {
        *info = IMGINFO{};
        info->width = h.width;
        info->height = h.height;
        info->bitsPerPixel = 8 * h.channels;
        info->channels = h.channels;
        info->bytesPerPixel = h.channels;
    }
    if (code || !sink) {
        makeImageIOError(result, code);
        return result;
    }
    if (checkClaims(result, location, file.get(), h)) return result;
    sink->setSize(h.width, h.height);
    if (!sink->allocate()) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    std::vector<uint32_t> row(size_t(h.width));
    try {
        for (int y = 0; y < h.height && !code; ++y) {
            std::fill(row.begin(), row.end(), 0u);
            for (const Packet& p : h.packets)
                if ((code = decodePacket(file.get(), p, row))) break;
            if (!code)
                for (int x = 0; x < h.width; ++x) sink->setPixelPacked(x, y, row[size_t(x)]);
        }
    } catch (const EndOfFile&) {
        code = kImgReadError;
    }
    if (code) {
        sink->freeStorage();
        makeImageIOError(result, code);
    }
    return result;
}

}  // namespace

ErrorCode& LoadPICFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return loadPic(result, "LoadPICFile", fileName, sink, info);
}

ErrorCode& LoadPICHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return loadPic(result, "LoadPICHeader", fileName, nullptr, info);
}

}  // namespace TsUtils
