// DirectDraw Surface files: the top-level image of the block-compressed formats DXT1 to
// DXT5, of bit-mask formats of 8 to 32 bits and of three 64- and 128-bit formats.
#include <cstdio>
#include <cstring>
#include <utility>

#include "sdkutils/bitmaps/byte_order.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// Bits of the pixel format's flags word, at byte 80 of the header. Together with the
// four-character code they decide the channel count and the decoder.
constexpr uint32_t kFlagAlphaPixels = 0x1, kFlagAlpha = 0x2, kFlagFourCC = 0x4, kFlagRGB = 0x40,
                   kFlagLuminance = 0x20000;

// The file through a 64 KiB buffer; pieces that straddle its end are put together.
class DdsStream {
public:
    // The stream reads ahead by up to a buffer, so once it is in use the FILE's own position says
    // nothing about how much has been consumed. It does not close the file.
    explicit DdsStream(FILE* f) : m_file(f) {}
    // 0, or the result code of a short read: 1 a stream error, 2 the end of the data.
    int read(uint8_t* out, size_t n) {
        while (n > 0) {
            if (m_pos == m_avail) {
                m_avail = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
                m_pos = 0;
                // A short fread that still brought bytes is used normally; only an empty one ends
                // the read. By then out may already hold the first part of the request.
                if (m_avail == 0) return std::ferror(m_file) ? 1 : 2;
            }
            const size_t take = n < m_avail - m_pos ? n : m_avail - m_pos;
            std::memcpy(out, m_buffer + m_pos, take);
            m_pos += take;
            out += take;
            n -= take;
        }
        return 0;
    }

private:
    FILE* m_file;
    uint8_t m_buffer[65536];
    size_t m_pos = 0, m_avail = 0;
};

// Each field stays at its bit position and is multiplied by the reciprocal of its mask, so a full
// field gives about 1: 0xF800 is 63488, and 1 / 63488 is 1.5751e-5.
AColor color565(uint16_t c) {
    return {(c & 0xF800) * 1.5751008e-5f, (c & 0x07E0) * 0.0004960318f, (c & 0x001F) * 0.032258064f, 1.0f};
}

// Builds the four colours a block's 2-bit indices choose from. The order of the two packed end
// colours selects the mode: with c0 > c1 there are two blends at one and two thirds; otherwise,
// equality included, there is a midpoint and transparent black. Blocks with separate alpha pass
// fourColors and always get the thirds.
void colorPalette(const uint8_t* block, bool fourColors, AColor palette[4]) {
    const uint16_t c0 = le16(block), c1 = le16(block + 2);
    palette[0] = color565(c0);
    palette[1] = color565(c1);
    const AColor& a = palette[0];
    const AColor& b = palette[1];
    if (fourColors || c0 > c1) {
        palette[2] = {(2 * a.r + b.r) * 0.33333334f, (2 * a.g + b.g) * 0.33333334f,
                      (2 * a.b + b.b) * 0.33333334f, 1};
        palette[3] = {(a.r + 2 * b.r) * 0.33333334f, (a.g + 2 * b.g) * 0.33333334f,
                      (a.b + 2 * b.b) * 0.33333334f, 1};
    } else {
        palette[2] = {(a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f, 1};
        palette[3] = {0, 0, 0, 0};
    }
}

// Block formats: blocks of 4 x 4 pixels, rows of blocks from the top.
template <class Block>
int readBlocks(DdsStream& in, ImgBuffer* sink, int32_t w, int32_t h, size_t blockBytes, Block block) {
    // Holds the larger of the two block sizes, so blockBytes may not exceed 16.
    uint8_t bytes[16];
    AColor pixels[16];
    for (int32_t by = 0; by < h; by += 4)
        for (int32_t bx = 0; bx < w; bx += 4) {
            // A failed read returns at once, and the blocks decoded before it stay in the sink.
            if (const int r = in.read(bytes, blockBytes)) return r;
            block(bytes, pixels);
            for (int i = 0; i < 16; ++i) {
                const int32_t x = bx + (i & 3), y = by + (i >> 2);
                // Blocks at the right and bottom edges are stored whole even when the image is not
                // a multiple of 4, so the pixels outside are decoded and dropped. A 5 x 5 image
                // reads four blocks and keeps one pixel of the last.
                if (x < w && y < h) sink->setPixel(x, y, pixels[i]);
            }
        }
    return 0;
}

void dxt1Block(const uint8_t* b, AColor* out) {
    AColor palette[4];
    colorPalette(b, false, palette);
    const uint32_t indices = le32(b + 4);
    // Two bits for each pixel, lowest bits first, left to right and then down: a low byte of 0xE4
    // gives the top row the indices 0, 1, 2, 3.
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

// variant bit 2: interpolated alpha; bit 1: colours not premultiplied.
void dxtAlphaBlock(const uint8_t* b, AColor* out, int variant) {
    float alpha[16];
    if (variant & 4) {
        const uint32_t a0 = b[0], a1 = b[1];
        float values[8] = {a0 / 255.0f, a1 / 255.0f};
        // The order of the end values picks the mode here as well: six steps between them, or four
        // steps plus fixed 0 and 1. With a0 = 255 and a1 = 0 index 2 gives 6 / 7, about 0.857.
        if (a0 > a1) {
            for (int k = 1; k <= 6; ++k) values[1 + k] = ((7 - k) * a0 + k * a1) / 7.0f / 255.0f;
        } else {
            for (int k = 1; k <= 4; ++k) values[1 + k] = ((5 - k) * a0 + k * a1) / 5.0f / 255.0f;
            values[6] = 0.0f;
            values[7] = 1.0f;
        }
        // The 16 indices of 3 bits fill 48 bits and cross byte borders, so the six bytes are first
        // joined into one number.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = values[(bits >> (3 * i)) & 7];
    } else {
        for (int row = 0; row < 4; ++row) {
            const uint16_t v = le16(b + 2 * row);
            // Explicit alpha has four bits for each pixel, and the factor is 1 / 15, so 0xf
            // becomes 1.
            for (int k = 0; k < 4; ++k) alpha[row * 4 + k] = ((v >> (4 * k)) & 0xf) * 0.06666667f;
        }
    }
    AColor palette[4];
    colorPalette(b + 8, true, palette);
    const uint32_t indices = le32(b + 12);
    for (int i = 0; i < 16; ++i) {
        AColor c = palette[(indices >> (2 * i)) & 3];
        c.a = alpha[i];
        // Variants without bit 1 store colours already multiplied by alpha, and the division
        // undoes that. At an alpha near zero it would blow up, so such pixels keep their colour as
        // stored.
        if (!(variant & 2) && c.a > 1e-6f) {
            c.r /= c.a;
            c.g /= c.a;
            c.b /= c.a;
        }
        out[i] = c;
    }
}

// A masked channel as a fraction of its mask; a channel without mask bits reads 0.
float masked(uint32_t v, uint32_t mask) { return mask ? float(v & mask) * (1.0f / float(mask)) : 0.0f; }

}  // namespace

// Returns 0, or 1 for a stream error, 2 for a bad or short file, 3 for a format without a decoder
// and 4 for a null file or a failed allocation. Without a sink it stops after the description;
// info may be null too.
int readDds(FILE* file, ImgBuffer* sink, IMGINFO* info) {
    if (!file) return 4;
    // Must be taken before the stream starts, because its first read moves the file position by a
    // whole buffer. A negative size means unknown and turns off the length check further down.
    const int64_t fileBytes = bytesLeftInFile(file);
    DdsStream in(file);
    uint8_t h[128];
    if (const int r = in.read(h, sizeof h)) return r;
    int64_t dataBytes = fileBytes < 0 ? -1 : fileBytes - int64_t(sizeof h);
    const uint32_t magic = le32(h), headerSize = le32(h + 4);
    // The size field may also repeat the magic instead of giving 124. The 32 at byte 76 is the
    // size of the pixel format structure whose fields are read next.
    if (magic != tagLE("DDS ") || (headerSize != 124 && headerSize != magic) || le32(h + 76) != 32) return 2;
    const uint32_t height = le32(h + 12), width = le32(h + 16);
    const uint32_t flags = le32(h + 80), code = le32(h + 84), bits = le32(h + 88);
    uint32_t red = le32(h + 92), green = le32(h + 96), blue = le32(h + 100), alphaMask = le32(h + 104);
    if (flags == kFlagFourCC && code == tagLE("DX10")) {
        uint8_t extension[20];
        // The extension is only stepped over to keep the position and the remaining byte count
        // right. Its fields are not examined, and the DX10 code matches no decoder below, so a
        // pixel load of such a file returns 3.
        if (const int r = in.read(extension, sizeof extension)) return r;
        if (dataBytes >= 0) dataBytes -= int64_t(sizeof extension);
    }
    // The upper limit keeps the casts to int32_t below from turning negative.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return 2;
    const bool hasAlpha = flags & (kFlagAlphaPixels | kFlagAlpha);
    int channels = (flags & (kFlagRGB | kFlagFourCC)) ? (hasAlpha ? 4 : 3) : (hasAlpha ? 1 : 0);
    if (flags & kFlagLuminance) ++channels;
    // The lower bound matters for the division by channels that follows: flags with no known bit
    // would give 0. Luminance alone counts 1, and luminance with alpha 1 + 1 = 2.
    channels = channels < 1 ? 1 : channels > 4 ? 4 : channels;
    // Filled before a decoder is chosen, so a caller may get a description together with result 3.
    if (info) {
        info->width = int32_t(width);
        info->height = int32_t(height);
        info->bitsPerPixel = int32_t(bits);
        info->channels = channels;
        info->bytesPerPixel = int32_t(bits / uint32_t(channels));
    }
    if (!sink) return 0;
    const int32_t w = int32_t(width), hgt = int32_t(height);

    // Which decoder; 3 when there is none.
    enum { kDxt1, kDxtAlpha, kMask, kU16, kHalf, kFloat } kind;
    int variant = 0;
    size_t pixelBytes = 0;
    // The DXT codes are looked at before the flags, so a block-compressed file that also sets an
    // alpha flag is not taken for a mask format.
    if (code == tagLE("DXT1")) {
        kind = kDxt1;
    } else if (code == tagLE("DXT2") || code == tagLE("DXT3") || code == tagLE("DXT4") ||
               code == tagLE("DXT5")) {
        kind = kDxtAlpha;
        variant = code == tagLE("DXT2") ? 1 : code == tagLE("DXT3") ? 3 : code == tagLE("DXT4") ? 5 : 7;
    } else if (flags & (kFlagLuminance | kFlagRGB | kFlagAlphaPixels | kFlagAlpha)) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 3;
        kind = kMask;
        pixelBytes = bits / 8;
        // For this one layout of alpha and green masks the red and blue masks are used exchanged.
        if (bits == 32 && alphaMask == 0xC0000000u && green == 0x000FFC00u) std::swap(red, blue);
    } else if ((flags & kFlagFourCC) && code == 36) {
        kind = kU16;
        pixelBytes = 8;
    } else if ((flags & kFlagFourCC) && code == 113) {
        kind = kHalf;
        pixelBytes = 8;
    } else if ((flags & kFlagFourCC) && code == 116) {
        kind = kFloat;
        pixelBytes = 16;
    } else {
        return 3;
    }
    // The pixels must all be in the file before anything is allocated for them.
    if (dataBytes >= 0) {
        // Counts pixels, or 4 x 4 blocks rounded up on both axes: 5 x 5 in DXT1 is 2 * 2 = 4
        // blocks of 8 bytes. The 64-bit product cannot overflow for sizes within int32_t.
        const uint64_t units =
            pixelBytes ? uint64_t(width) * height : uint64_t(width + 3) / 4 * ((height + 3) / 4);
        const uint64_t unitBytes = pixelBytes ? pixelBytes : kind == kDxt1 ? 8 : 16;
        // Dividing the bytes at hand, rather than multiplying the units, avoids an overflow for
        // huge sizes.
        if (units > uint64_t(dataBytes) / unitBytes) return 2;
    }
    sink->setSize(w, hgt);
    if (!sink->allocate()) return 4;

    switch (kind) {
        case kDxt1:
            return readBlocks(in, sink, w, hgt, 8, dxt1Block);
        case kDxtAlpha:
            return readBlocks(in, sink, w, hgt, 16,
                              [variant](const uint8_t* b, AColor* out) { dxtAlphaBlock(b, out, variant); });
        default:
            break;
    }
    uint8_t p[16];
    // Pixels are read one after another from the top row, with no padding between rows.
    for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (const int r = in.read(p, pixelBytes)) return r;
            // Channels the format lacks keep these values, so an alpha-only image comes out black
            // and one without alpha opaque.
            AColor c = {0, 0, 0, 1};
            if (kind == kMask) {
                uint32_t v = 0;
                for (size_t i = 0; i < pixelBytes; ++i) v |= uint32_t(p[i]) << (8 * i);
                if (flags & (kFlagRGB | kFlagLuminance)) {
                    c.r = masked(v, red);
                    if (flags & kFlagLuminance) {
                        // Luminance is taken through the red mask and copied to the other two
                        // colours.
                        c.g = c.b = c.r;
                    } else {
                        c.g = masked(v, green);
                        c.b = masked(v, blue);
                    }
                }
                if (hasAlpha) c.a = masked(v, alphaMask);
            } else if (kind == kU16) {
                c = {le16(p) / 65535.0f, le16(p + 2) / 65535.0f, le16(p + 4) / 65535.0f,
                     le16(p + 6) / 65535.0f};
            } else if (kind == kHalf) {
                c = {halfToFloat(le16(p)), halfToFloat(le16(p + 2)), halfToFloat(le16(p + 4)),
                     halfToFloat(le16(p + 6))};
            } else {
                // Relies on AColor being four consecutive 32-bit floats in the order red, green,
                // blue, alpha.
                std::memcpy(&c, p, 16);
            }
            sink->setPixel(x, y, c);
        }
    return 0;
}

namespace {

// Truncated data shares code 2 with a bad header and so becomes a format error; only a stream
// error is reported as a read error. Code 4 falls to the default.
int32_t ddsResultToImgErrorCode(int r) {
    switch (r) {
        case 0:
            return kImgNoError;
        case 1:
            return kImgReadError;
        case 2:
            return kImgFormatError;
        case 3:
            return kImgUnsupported;
        default:
            return kImgInternalError;
    }
}

ErrorCode& loadDds(ErrorCode& result, const char* location, const char* fileName, ImgBuffer* sink,
                   IMGINFO* info) {
    result.clear();
    int r;
    {
        // When the file does not open, result is returned as it stands after the ReaderFile
        // constructor. The inner block ends the ReaderFile's life before the decoding result is
        // reported.
        ReaderFile file(result, location, fileName);
        if (!file) return result;
        r = readDds(file.get(), sink, info);
    }
    // Also reached on success, with kImgNoError.
    makeImageIOError(result, ddsResultToImgErrorCode(r));
    return result;
}

}  // namespace

ErrorCode& LoadDDSFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return loadDds(result, "LoadDDSFile", fileName, sink, info);
}

ErrorCode& LoadDDSHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    // The null sink makes readDds return once the description is filled, so neither the pixel
    // format's support nor the length of the data is checked.
    return loadDds(result, "LoadDDSHeader", fileName, nullptr, info);
}

}  // namespace TsUtils
