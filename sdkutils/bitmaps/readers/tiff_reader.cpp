// TIFF files through libtiff: the description readers and the whole-image reader. Pixels
// are decoded by an own sample decoder on top of libtiff's strip and tile reading, with
// libtiff's RGBA image reader for the layouts the decoder does not take.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tiff_support.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/img_buffer.h"

static_assert(std::endian::native == std::endian::little, "samples are assembled in host byte order");

namespace TsUtils {

namespace {

// Tiles larger than this many pixels, beyond four times the image, are no tiles of a
// real file and would only make the reader allocate.
constexpr int64_t kTileFloorPixels = int64_t(1) << 22;

struct TiffCloser {
    TIFF* tif;
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
};

// Reads the samples of one strip or tile plane: sub-byte samples from the most significant
// bit down, whole bytes in host order. Past its last byte it repeats that byte.
struct BitReader {
    const uint8_t* start = nullptr;
    size_t count = 0;
    size_t pos = 0;
    int bitsLeft = 8;

    void reset(const uint8_t* bytes, size_t n) {
        start = bytes;
        count = n;
        pos = 0;
        bitsLeft = 8;
    }
    uint8_t byteAt(size_t i) const { return count == 0 ? 0 : start[i < count ? i : count - 1]; }
    uint64_t read(int bits) {
        if (bitsLeft == 8 && (bits & 7) == 0) {
            uint64_t v = 0;
            for (int i = 0; i < bits / 8; ++i) v |= uint64_t(byteAt(pos + size_t(i))) << (8 * i);
            pos += size_t(bits / 8);
            return v;
        }
        uint64_t v = 0;
        while (bits > 0) {
            const int take = bits < bitsLeft ? bits : bitsLeft;
            const uint32_t b = byteAt(pos);
            const uint32_t part = (b >> (bitsLeft - take)) & ((1u << take) - 1u);
            v = (v << take) | part;
            bits -= take;
            bitsLeft -= take;
            if (bitsLeft == 0) {
                bitsLeft = 8;
                ++pos;
            }
        }
        return v;
    }
    void align() {
        if (bitsLeft != 8) {
            bitsLeft = 8;
            ++pos;
        }
    }
};

enum SampleKind { kUnsigned = 1, kSigned = 2, kFloat = 3 };

float sampleValue(uint64_t s, int bits, int kind) {
    if (kind == kFloat) {
        if (bits == 16) return halfToFloat(static_cast<half>(s));
        if (bits == 32) return std::bit_cast<float>(static_cast<uint32_t>(s));
        return static_cast<float>(std::bit_cast<double>(s));
    }
    if (kind == kSigned) {
        if (bits <= 1) return 0.0f;
        int64_t v =
            bits >= 64 ? static_cast<int64_t>(s) : static_cast<int64_t>(s << (64 - bits)) >> (64 - bits);
        const double top = bits >= 64 ? 9223372036854775807.0 : double((uint64_t(1) << (bits - 1)) - 1);
        if (bits < 64 && v == -(int64_t(1) << (bits - 1))) v += 1;
        if (bits >= 64 && v == INT64_MIN) v += 1;
        return static_cast<float>(double(v) / top);
    }
    const double top = bits >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << bits) - 1);
    return static_cast<float>(double(s) / top);
}

struct Description {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 8, samplesPerPixel = 4, sampleFormat = 1;
};

// Reads the description tags; false when the size tags are missing or describe no image
// (no pixels, no bits, or more bits per pixel than the description can report).
bool readDescription(TIFF* tif, Description& d) {
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height) != 1)
        return false;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample) != 1) d.bitsPerSample = 8;
    if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel) != 1) d.samplesPerPixel = 4;
    if (TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat) != 1 || d.sampleFormat == 4)
        d.sampleFormat = 1;
    return d.width > 0 && d.height > 0 && d.bitsPerSample > 0 && d.samplesPerPixel > 0 &&
           int64_t(d.bitsPerSample) * d.samplesPerPixel <= INT32_MAX;
}

// The most bytes one stored byte can decode to, for the compressions whose limit is known;
// any other gets a bound that no real file comes near.
uint64_t maxInflation(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:  // a two-byte run repeats one byte 128 times
            return 64;
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:  // a code of at least 9 bits stands for at most 4096 bytes
            return 3641;
        default:
            return uint64_t(1) << 16;
    }
}

// Whether every strip or tile the file lists lies inside the file and holds enough bytes
// for what it decodes to: 0, or the image I/O code of the failure. Without this a file
// that ends early would be found out only after the image was allocated.
int32_t checkStoredData(TIFF* tif, const Description& d, uint16_t compression) {
    struct stat st;
    const int64_t fileSize = ::fstat(TIFFFileno(tif), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) return kImgFormatError;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > d.height) rowsPerStrip = d.height;
    const uint64_t stripsPerPlane = (uint64_t(d.height) + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t tileBytes = tiled ? TIFFTileSize64(tif) : 0;
    const uint64_t fullStripBytes = tiled ? 0 : TIFFVStripSize64(tif, rowsPerStrip);
    const unsigned __int128 inflation = maxInflation(compression);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        if (fileSize >= 0 && (offset > uint64_t(fileSize) || bytes > uint64_t(fileSize) - offset))
            return kImgReadError;
        uint64_t decoded = tileBytes;
        if (!tiled) {
            const uint64_t firstRow = i % stripsPerPlane * rowsPerStrip;
            if (firstRow >= d.height) continue;
            const uint64_t rows = std::min<uint64_t>(rowsPerStrip, d.height - firstRow);
            decoded = rows == rowsPerStrip ? fullStripBytes : TIFFVStripSize64(tif, uint32_t(rows));
        }
        if (decoded == 0) return kImgFormatError;
        if (bytes * inflation < decoded) return kImgReadError;
    }
    return kImgNoError;
}

void fillInfo(const Description& d, IMGINFO& info) {
    info.width = int32_t(d.width > INT32_MAX ? INT32_MAX : d.width);
    info.height = int32_t(d.height > INT32_MAX ? INT32_MAX : d.height);
    info.bitsPerPixel = int32_t(d.bitsPerSample) * d.samplesPerPixel;
    info.channels = d.samplesPerPixel;
    info.bytesPerPixel = info.bitsPerPixel / 8;
    info.sampleFormat = d.sampleFormat == 2 ? 1 : d.sampleFormat == 3 ? 2 : 0;
}

// A file that opens but whose directory libtiff refuses (no pixels, broken tags) is a
// format error with libtiff's reason, not a file that cannot be opened.
TIFF* openForReading(ErrorCode& result, const char* location, const char* fileName) {
    initTiffLibrary();
    errno = 0;
    const uint64_t errorsBefore = tiffReadErrors();
    TIFF* tif = openTiffFile(fileName, "r");
    if (tif) return tif;
    if (tiffReadErrors() != errorsBefore)
        makeErrorf(result, location, kImgFormatError, "%s", tiffLastReadError());
    else
        makeOpenFileError(result, location, errno ? errno : EINVAL, fileName);
    return nullptr;
}

// Orientations 5 to 8 store the picture's columns as rows: its width is the stored height.
bool turnsAxes(uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// Sizes the sink for the picture of the stored w x h pixels as the orientation turns it, and
// allocates it; false when the memory is not there.
bool allocatePicture(ImgBuffer* sink, int32_t w, int32_t h, uint16_t orientation) {
    if (turnsAxes(orientation))
        sink->setSize(h, w);
    else
        sink->setSize(w, h);
    return sink->allocate();
}

// A palette's one index a pixel is delivered by the whole-image reader as the entry's colour.
void fillPaletteInfo(TIFF* tif, const Description& d, IMGINFO& info) {
    uint16_t photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1 && photometric == PHOTOMETRIC_PALETTE &&
        d.samplesPerPixel == 1) {
        info.channels = 3;
        info.bitsPerPixel = 24;
        info.bytesPerPixel = 3;
    }
}

// The description of the picture the whole-image reader delivers: turned, it swaps the width
// and height.
void fillPictureInfo(TIFF* tif, const Description& d, IMGINFO& info) {
    fillInfo(d, info);
    fillPaletteInfo(tif, d, info);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && turnsAxes(orientation))
        std::swap(info.width, info.height);
}

// Where the decoded pixels go: strip rows or tiles of the stored width and height, then
// mirrored or turned by the orientation.
struct Placement {
    ImgBuffer* sink;
    int32_t width, height;
    int32_t orientation;
    void put(int32_t x, int32_t y, const AColor& c) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        switch (orientation) {
            case 2:
                sink->setPixel(width - 1 - x, y, c);
                break;
            case 3:
                sink->setPixel(width - 1 - x, height - 1 - y, c);
                break;
            case 4:
                sink->setPixel(x, height - 1 - y, c);
                break;
            case 5:  // stored rows run down the picture's left, from its top
                sink->setPixel(y, x, c);
                break;
            case 6:  // down its right side, from the top
                sink->setPixel(height - 1 - y, x, c);
                break;
            case 7:  // up its right side
                sink->setPixel(height - 1 - y, width - 1 - x, c);
                break;
            case 8:  // up its left side
                sink->setPixel(y, width - 1 - x, c);
                break;
            default:
                sink->setPixel(x, y, c);
                break;
        }
    }
};

std::mutex& paletteLock() {
    static std::mutex m;
    return m;
}

// The own decoder's state for one image.
struct SampleDecoder {
    uint16_t photometric = 0;
    int bits = 8;
    int kind = kUnsigned;
    int samples = 1;
    bool separate = false;
    std::vector<float> palette;  // three floats per entry
    BitReader readers[4];

    float sample(int k) {
        BitReader& r = readers[separate ? k : 0];
        return sampleValue(r.read(bits), bits, kind);
    }

    AColor next() {
        switch (photometric) {
            case PHOTOMETRIC_PALETTE: {
                const uint64_t index = readers[0].read(bits);
                if (palette.empty() || index >= palette.size() / 3) return {0.0f, 0.0f, 0.0f, 1.0f};
                const float* e = &palette[size_t(index) * 3];
                return {e[0], e[1], e[2], 1.0f};
            }
            case PHOTOMETRIC_MINISWHITE: {
                const float v = 1.0f - sample(0);
                return {v, v, v, samples >= 2 ? sample(1) : 1.0f};
            }
            case PHOTOMETRIC_MINISBLACK: {
                const float v = sample(0);
                return {v, v, v, samples >= 2 ? sample(1) : 1.0f};
            }
            case PHOTOMETRIC_LOGLUV: {
                const float X = sample(0), Y = sample(1), Z = sample(2);
                return {2.5656195f * X - 1.1669891f * Y - 0.39851087f * Z,
                        -1.0220947f * X + 1.9782606f * Y + 0.04382098f * Z,
                        0.07469799f * X - 0.2518506f * Y + 1.1767995f * Z, 1.0f};
            }
            case PHOTOMETRIC_LOGL: {
                const float Y = sample(0);
                return {1.0001194f * Y, 0.9999869f * Y, 0.9996469f * Y, 1.0f};
            }
            default: {  // RGB, YCbCr delivered as RGB
                AColor c;
                c.r = sample(0);
                c.g = sample(1);
                c.b = sample(2);
                c.a = samples >= 4 ? sample(3) : 1.0f;
                return c;
            }
        }
    }

    // Whether the 8-bit contiguous RGB(A) fast path applies.
    bool bytesOnly() const {
        return !separate && bits == 8 && kind == kUnsigned && photometric == PHOTOMETRIC_RGB;
    }
};

bool decoderTakes(const Description& d, uint16_t photometric, bool hasPhotometric, uint16_t planar,
                  uint16_t compression) {
    const int spp = d.samplesPerPixel;
    if (spp < 1 || spp > 4) return false;
    if (!hasPhotometric) return false;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            // Grey with alpha keeps its depth too: the RGBA reader would give it 8 bits.
            if (spp > 2) return false;
            break;
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_LOGL:
            if (spp != 1) return false;
            break;
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_LOGLUV:
            if (spp < 3) return false;
            break;
        default:
            return false;
    }
    if (planar == PLANARCONFIG_SEPARATE && photometric != PHOTOMETRIC_RGB && spp != 1) return false;
    if (d.sampleFormat == 1 || d.sampleFormat == 2) {
        if (d.bitsPerSample < 1 || d.bitsPerSample > 64) return false;
    } else if (d.sampleFormat == 3) {
        if (d.bitsPerSample != 16 && d.bitsPerSample != 32 && d.bitsPerSample != 64) return false;
    } else {
        return false;
    }
    if ((photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) &&
        compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
        return false;
    return true;
}

// Decodes count pixels from the decoder's readers; pixel n goes to place(n).
template <class Place>
void decodeRun(SampleDecoder& dec, int64_t count, Place place) {
    if (dec.bytesOnly()) {
        BitReader& r = dec.readers[0];
        const int spp = dec.samples;
        for (int64_t n = 0; n < count; ++n) {
            const size_t at = r.pos;
            AColor c = {r.byteAt(at) * (1.0f / 255.0f), r.byteAt(at + 1) * (1.0f / 255.0f),
                        r.byteAt(at + 2) * (1.0f / 255.0f),
                        spp >= 4 ? r.byteAt(at + 3) * (1.0f / 255.0f) : 1.0f};
            r.pos += size_t(spp);
            place(n, c);
        }
        return;
    }
    for (int64_t n = 0; n < count; ++n) place(n, dec.next());
}

// The file opened into closer and described in d; false (with the error in result) when it
// does not open or describe.
bool openDescribed(ErrorCode& result, const char* location, const char* fileName, TiffCloser& closer,
                   Description& d) {
    closer.tif = openForReading(result, location, fileName);
    if (!closer.tif) return false;
    if (readDescription(closer.tif, d)) return true;
    makeImageIOError(result, kImgFormatError);
    return false;
}

ErrorCode& describeFile(ErrorCode& result, const char* location, const char* fileName, IMGINFO* info,
                        bool reserved1) {
    result.clear();
    TiffCloser closer{nullptr};
    Description d;
    if (!openDescribed(result, location, fileName, closer, d)) return result;
    if (info) {
        fillPictureInfo(closer.tif, d, *info);
        if (reserved1) info->reserved = 1;
    }
    return result;
}

// The decoder of the file's samples, with the file's palette for a palette image; false when
// that palette cannot be read.
bool setUpDecoder(SampleDecoder& dec, TIFF* tif, const Description& d, uint16_t photometric,
                  uint16_t planar) {
    dec.photometric = photometric;
    dec.bits = d.bitsPerSample;
    dec.kind = d.sampleFormat;
    dec.samples = d.samplesPerPixel;
    dec.separate = planar == PLANARCONFIG_SEPARATE && d.samplesPerPixel > 1;
    if (photometric != PHOTOMETRIC_PALETTE || d.bitsPerSample > 16) return true;
    std::lock_guard<std::mutex> lock(paletteLock());
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b) return false;
    const size_t entries = size_t(1) << d.bitsPerSample;
    dec.palette.resize(entries * 3);
    for (size_t i = 0; i < entries; ++i) {
        dec.palette[i * 3] = r[i] / 65535.0f;
        dec.palette[i * 3 + 1] = g[i] / 65535.0f;
        dec.palette[i * 3 + 2] = b[i] / 65535.0f;
    }
    return true;
}

ErrorCode& readWithDecoder(ErrorCode& result, TIFF* tif, const Description& d, ImgBuffer* sink,
                           uint16_t photometric, uint16_t planar, uint16_t orientation) {
    SampleDecoder dec;
    if (!setUpDecoder(dec, tif, d, photometric, planar)) {
        makeImageIOError(result, kImgReadError);
        return result;
    }
    const int32_t w = int32_t(d.width), h = int32_t(d.height);
    if (!allocatePicture(sink, w, h, orientation)) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    const Placement place{sink, w, h, orientation};
    const int planes = dec.separate ? d.samplesPerPixel : 1;
    auto fail = [&](int32_t code) -> ErrorCode& {
        sink->freeStorage();
        makeImageIOError(result, code);
        return result;
    };

    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) != 1 ||
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) != 1 || tw == 0 || th == 0)
            return fail(kImgReadError);
        const int64_t tilePixels = int64_t(tw) * th;
        const int64_t limit = std::max(kTileFloorPixels, 4 * (int64_t(w) + 16) * (int64_t(h) + 16));
        const tmsize_t tileSize = TIFFTileSize(tif);
        if (tilePixels > limit || tileSize <= 0) return fail(kImgFormatError);
        std::vector<uint8_t> buffer;
        try {
            buffer.resize(size_t(tileSize) * size_t(planes));
        } catch (const std::bad_alloc&) {
            return fail(kImgNoMemory);
        }
        for (uint32_t ty = 0; ty < d.height; ty += th)
            for (uint32_t tx = 0; tx < d.width; tx += tw) {
                for (int p = 0; p < planes; ++p) {
                    uint8_t* part = buffer.data() + size_t(tileSize) * size_t(p);
                    const tmsize_t got = TIFFReadTile(tif, part, tx, ty, 0, uint16_t(p));
                    if (got < 0) return fail(kImgReadError);
                    dec.readers[p].reset(part, size_t(tileSize));
                }
                decodeRun(dec, tilePixels, [&](int64_t n, const AColor& c) {
                    place.put(int32_t(tx + uint32_t(n % tw)), int32_t(ty + uint32_t(n / tw)), c);
                });
            }
        return result;
    }

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0) rowsPerStrip = 1;
    const tmsize_t stripSize = TIFFStripSize(tif);
    if (stripSize <= 0) return fail(kImgReadError);
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(stripSize) * size_t(planes));
    } catch (const std::bad_alloc&) {
        return fail(kImgNoMemory);
    }
    const int64_t minRowBytes = (int64_t(d.width) * d.bitsPerSample + 7) / 8;
    for (uint32_t y = 0; y < d.height; ++y) {
        if (y % rowsPerStrip == 0) {
            const uint32_t rows = std::min<uint32_t>(rowsPerStrip, d.height - y);
            tmsize_t first = -1;
            for (int p = 0; p < planes; ++p) {
                uint8_t* part = buffer.data() + size_t(stripSize) * size_t(p);
                const tmsize_t got =
                    TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(p)), part, stripSize);
                if (got < 0) return fail(kImgReadError);
                if (p == 0) first = got;
                if (got != first) return fail(kImgReadError);
                if (rowsPerStrip < 65536 && int64_t(got) < minRowBytes * rows) return fail(kImgReadError);
                dec.readers[p].reset(part, size_t(got));
            }
        } else {
            for (int p = 0; p < planes; ++p) dec.readers[p].align();
        }
        decodeRun(dec, d.width, [&](int64_t n, const AColor& c) { place.put(int32_t(n), int32_t(y), c); });
    }
    return result;
}

ErrorCode& readWithRgbaInterface(ErrorCode& result, TIFF* tif, const Description& d, ImgBuffer* sink,
                                 uint16_t orientation) {
    const int32_t w = int32_t(d.width), h = int32_t(d.height);
    // libtiff mirrors the turned orientations instead of turning them: it hands over the
    // rows as stored, and they are placed here as the decoder's are.
    if (orientation != ORIENTATION_TOPLEFT) TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (!allocatePicture(sink, w, h, orientation)) {
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    const size_t pixels = size_t(d.width) * size_t(d.height);
    uint32_t* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(pixels ? pixels : 1) * 4));
    if (!raster) {
        sink->freeStorage();
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    // The reader goes on past strips it cannot read, leaving them blank; such an image is
    // not the file's, so any error it reports fails the read.
    const uint64_t errorsBefore = tiffReadErrors();
    const int read = TIFFReadRGBAImage(tif, d.width, d.height, raster, 0);
    if (!read || tiffReadErrors() != errorsBefore) {
        _TIFFfree(raster);
        sink->freeStorage();
        makeImageIOError(result, read ? kImgReadError : kImgUnsupported);
        return result;
    }
    // The raster holds the file's alpha wherever its extra samples have one (also beside
    // further channels), and full alpha elsewhere.
    const Placement place{sink, w, h, orientation};
    for (int32_t j = 0; j < h; ++j) {
        const uint32_t* row = raster + size_t(j) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            const AColor c = {TIFFGetR(p) / 255.0f, TIFFGetG(p) / 255.0f, TIFFGetB(p) / 255.0f,
                              TIFFGetA(p) / 255.0f};
            place.put(x, h - 1 - j, c);
        }
    }
    _TIFFfree(raster);
    return result;
}

}  // namespace

ErrorCode& LoadTIFHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return describeFile(result, "LoadTIFHeader", fileName, info, false);
}

ErrorCode& LoadTIFFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    static const char* const kLocation = "LoadTIFFile";
    result.clear();
    TiffCloser closer{nullptr};
    Description d;
    if (!openDescribed(result, kLocation, fileName, closer, d)) return result;
    TIFF* tif = closer.tif;
    if (info) {
        fillPictureInfo(tif, d, *info);
        info->reserved = 1;
    }
    if (!sink) return result;
    if (d.width > INT32_MAX || d.height > INT32_MAX) {
        makeImageIOError(result, kImgFormatError);
        return result;
    }
    uint16_t orientation = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) != 1) orientation = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) != 1) compression = COMPRESSION_NONE;
    if (const int32_t code = checkStoredData(tif, d, compression)) {
        makeImageIOError(result, code);
        return result;
    }
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    if (!decoderTakes(d, photometric, hasPhotometric, planar, compression))
        return readWithRgbaInterface(result, tif, d, sink, orientation);
    if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) {
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        // The codec now delivers 32-bit floats.
        readDescription(tif, d);
        d.sampleFormat = 3;
        d.bitsPerSample = 32;
    } else if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    return readWithDecoder(result, tif, d, sink, photometric, planar, orientation);
}

ErrorCode& LoadTIFHeaderEx(ErrorCode& result, const char* fileName, TIFTileLoaderParams* params) {
    static const char* const kLocation = "LoadTIFHeaderEx";
    result.clear();
    if (!params) {
        makeImageIOError(result, kImgInternalError);
        return result;
    }
    TiffCloser closer{nullptr};
    Description d;
    if (!openDescribed(result, kLocation, fileName, closer, d)) return result;
    TIFF* tif = closer.tif;
    fillInfo(d, *params);
    params->tiledWithLevels = 0;
    uint32_t tw = 0, th = 0;
    if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) != 1 || TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) != 1 ||
        !TIFFIsTiled(tif)) {
        // Read whole, a palette's indices come as its colours; tiles keep the file's samples.
        fillPaletteInfo(tif, d, *params);
        return result;
    }
    if (tw == 0 || th == 0 || tw > INT32_MAX || th > INT32_MAX) {
        makeImageIOError(result, kImgFormatError);
        return result;
    }
    params->tileWidth = int32_t(tw);
    params->tileHeight = int32_t(th);
    int32_t levels = 1;
    uint32_t half = std::max(d.width, d.height) / 2;
    for (uint16_t dir = 1; half > 0; ++dir) {
        if (!TIFFSetDirectory(tif, dir)) break;
        ++levels;
        const bool last = half < 2;
        half /= 2;
        if (last) break;
    }
    if (levels <= 1) return result;
    if (!params->setLevelCount(levels) || !params->levelTileSizes.setCount(levels, true)) {
        params->setLevelCount(0);
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    const bool wholeBytes = params->bitsPerPixel % 8 == 0 && d.bitsPerSample % 8 == 0;
    for (int32_t l = 0; l < levels; ++l) {
        uint32_t lw = d.width, lh = d.height, ltw = tw, lth = th;
        if (l > 0) {
            if (!TIFFSetDirectory(tif, uint16_t(l)) || TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &lw) != 1 ||
                TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &lh) != 1 ||
                TIFFGetField(tif, TIFFTAG_TILEWIDTH, &ltw) != 1 ||
                TIFFGetField(tif, TIFFTAG_TILELENGTH, &lth) != 1 || ltw == 0 || lth == 0 || ltw > tw ||
                lth > th || lw > INT32_MAX || lh > INT32_MAX) {
                params->setLevelCount(0);
                params->levelTileSizes.setCount(0);
                makeImageIOError(result, kImgFormatError);
                return result;
            }
        }
        const uint32_t across = uint32_t((uint64_t(lw) + ltw - 1) / ltw),
                       down = uint32_t((uint64_t(lh) + lth - 1) / lth);
        if ((ltw < tw || lth < th) && (across != 1 || down != 1 || !wholeBytes)) {
            params->setLevelCount(0);
            params->levelTileSizes.setCount(0);
            makeImageIOError(result, kImgFormatError);
            return result;
        }
        params->levels[l] = {int32_t(across), int32_t(down), int32_t(lw), int32_t(lh)};
        params->levelTileSizes[l] = {int32_t(ltw), int32_t(lth)};
    }
    params->tiledWithLevels = 1;
    return result;
}

}  // namespace TsUtils

// ---- The tile loader ---------------------------------------------------------------------------

namespace TsUtils {

// What a TIFF tile loader keeps between requests: the open file, the layout of its first
// directory (every level must share it) and the tile buffers.
struct TIFFileData {
    std::mutex lock;
    TIFF* tif = nullptr;
    int32_t inUse = 0;
    bool initialised = false;
    int32_t initCode = 0;  // the code init ended with
    int32_t currentDirectory = -1;
    bool useOwnDecoder = false;
    Description d;  // as the decoder sees the samples
    uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t fileBitsPerSample = 8;
    tmsize_t tileSize = 0;
    std::vector<uint8_t> planes;  // channels x tileSize bytes for the own decoder
    std::vector<uint32_t> rgba;   // tile width x tile height for the RGBA interface
    SampleDecoder decoder;
    int32_t opens = 0;

    ErrorCode init(TIFTileLoaderParams& params);
    // The codec settings that belong to the selected directory.
    void setCodecModes();
    void close() {
        if (tif) TIFFClose(tif);
        tif = nullptr;
        std::vector<uint8_t>().swap(planes);
        std::vector<uint32_t>().swap(rgba);
        decoder.palette.clear();
        initialised = false;
        initCode = 0;
        currentDirectory = -1;
    }
};

void TIFFileData::setCodecModes() {
    if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV)
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    else if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

ErrorCode TIFFileData::init(TIFTileLoaderParams& params) {
    static const char* const kLocation = "TIFFileData::init";
    ErrorCode result;
    currentDirectory = -1;
    if (!params.tiledWithLevels || params.levelTileSizes.count() < params.levelCount) {
        makeImageIOError(result, kImgUnsupported);
        return result;
    }
    initTiffLibrary();
    errno = 0;
    ++opens;
    tif = openTiffFile(params.fileName ? params.fileName : "", "r");
    if (!tif) {
        makeErrorf(result, kLocation, kImgCannotOpen, "Failed to open file: %i (%i)", errno, errno);
        return result;
    }
    inUse = 1;
    uint16_t orientation = 1;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) != 1) orientation = 1;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) != 1) compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    uint32_t tw = 0, th = 0;
    // The file must still be the one its header described.
    if (!readDescription(tif, d) || int64_t(d.width) != params.width || int64_t(d.height) != params.height ||
        d.samplesPerPixel != params.channels || !TIFFIsTiled(tif) ||
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) != 1 || TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) != 1 ||
        int64_t(tw) != params.tileWidth || int64_t(th) != params.tileHeight) {
        inUse = 0;
        makeImageIOError(result, kImgFormatError);
        return result;
    }
    fileBitsPerSample = d.bitsPerSample;
    // The header's tile size, which the load's request check bounded before this set-up.
    const size_t tilePixels = size_t(tw) * th;
    useOwnDecoder = decoderTakes(d, photometric, hasPhotometric, planar, compression);
    try {
        if (useOwnDecoder) {
            setCodecModes();
            if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) {
                d.sampleFormat = 3;
                d.bitsPerSample = 32;
            }
            if (!setUpDecoder(decoder, tif, d, photometric, planar)) {
                inUse = 0;
                makeImageIOError(result, kImgReadError);
                return result;
            }
            tileSize = TIFFTileSize(tif);
            // The decoder reads tile width x tile height samples of each plane.
            const int64_t planeSamples = decoder.separate ? 1 : d.samplesPerPixel;
            if (tileSize <= 0 ||
                uint64_t(tileSize) < (uint64_t(tilePixels) * planeSamples * d.bitsPerSample + 7) / 8) {
                inUse = 0;
                makeImageIOError(result, kImgFormatError);
                return result;
            }
            planes.assign(size_t(tileSize) * size_t(decoder.separate ? d.samplesPerPixel : 1), 0);
        } else {
            rgba.assign(tilePixels, 0);
        }
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(planes);
        std::vector<uint32_t>().swap(rgba);
        inUse = 0;
        makeImageIOError(result, kImgNoMemory);
        return result;
    }
    (void)orientation;  // tiles are handed over as stored: mirroring would cross tiles
    currentDirectory = 0;
    inUse = 0;
    return result;
}

TIFTileLoaderParams::TIFTileLoaderParams(void*) : fileData(new TIFFileData) {}

TIFTileLoaderParams::~TIFTileLoaderParams() {
    closeFile();
    delete fileData;
}

int32_t TIFTileLoaderParams::openCount() const { return fileData->opens; }

void TIFTileLoaderParams::closeFile() {
    std::lock_guard<std::mutex> guard(fileData->lock);
    fileData->close();
}

ErrorCode TIFTileLoaderParams::readHeader() {
    closeFile();
    ErrorCode result;
    LoadTIFHeaderEx(result, fileName, this);
    return result;
}

ErrorCode TIFTileLoaderParams::loadTile(int32_t tileX, int32_t tileY, int32_t level, ImgBuffer* sink) {
    static const char* const kLocation = "TIFTileLoaderParams::loadTile";
    ErrorCode result;
    TIFFileData& data = *fileData;
    std::lock_guard<std::mutex> guard(data.lock);
    // The request is judged before the file is set up: the set-up makes a buffer of the
    // header's tile size, which the check bounds.
    if (!sink || !isTileInFile(tileX, tileY, level) || level >= levelTileSizes.count()) {
        makeErrorf(result, kLocation, kImgFormatError, "tile (%i, %i) of level %i is not in the file", tileX,
                   tileY, level);
        return result;
    }
    if (!data.initialised) {
        data.initCode = data.init(*this).getCode();
        data.initialised = true;
    }
    if (!data.tif) {
        makeErrorf(result, kLocation, kImgReadError, "error reading file");
        return result;
    }
    // A loader whose buffers could not be set up reads nothing into them.
    if (data.initCode != 0) {
        makeImageIOError(result, data.initCode);
        return result;
    }
    const int32_t x = tileX * tileWidth, y = tileY * tileHeight;
    const int32_t w = levelTileSizes[level].width, h = levelTileSizes[level].height;
    const bool small = w < tileWidth || h < tileHeight;
    TIFF* tif = data.tif;
    data.inUse = 1;
    auto finish = [&](int32_t code) -> ErrorCode {
        data.inUse = 0;
        if (code) makeImageIOError(result, code);
        return result;
    };
    if (level != data.currentDirectory) {
        data.currentDirectory = -1;
        if (!TIFFSetDirectory(tif, uint16_t(level))) return finish(kImgReadError);
        // Every level must have the layout of level 0 and the size its header gave.
        Description d;
        uint16_t planar = PLANARCONFIG_CONTIG, photometric = data.photometric;
        uint32_t tw = 0, th = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (!readDescription(tif, d) || d.width != uint32_t(levels[level].width) ||
            d.height != uint32_t(levels[level].height) || d.samplesPerPixel != data.d.samplesPerPixel ||
            d.bitsPerSample != data.fileBitsPerSample || planar != data.planar ||
            photometric != data.photometric || !TIFFIsTiled(tif) ||
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) != 1 ||
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) != 1 || int64_t(tw) != w || int64_t(th) != h)
            return finish(kImgFormatError);
        if (data.useOwnDecoder) {
            data.setCodecModes();
            if (TIFFTileSize(tif) <= 0 || TIFFTileSize(tif) > data.tileSize) return finish(kImgFormatError);
        }
        data.currentDirectory = level;
    }
    if (!data.useOwnDecoder) {
        std::fill(data.rgba.begin(), data.rgba.end(), 0u);
        if (!TIFFReadRGBATile(tif, uint32_t(x), uint32_t(y), data.rgba.data())) return finish(kImgReadError);
        // The rows come bottom-up; bytes are handed over as byte / 256.
        for (int32_t r = 0; r < h; ++r) {
            const uint32_t* row = data.rgba.data() + size_t(r) * size_t(w);
            for (int32_t j = 0; j < w; ++j) {
                const uint32_t p = row[j];
                const AColor c = {TIFFGetR(p) / 256.0f, TIFFGetG(p) / 256.0f, TIFFGetB(p) / 256.0f,
                                  TIFFGetA(p) / 256.0f};
                sink->setPixel(x + j, y + h - 1 - r, c);
            }
        }
        return finish(0);
    }
    SampleDecoder& dec = data.decoder;
    const int32_t planesCount = dec.separate ? data.d.samplesPerPixel : 1;
    const int64_t bitsPerPlaneSample = int64_t(dec.bits) * (dec.separate ? 1 : dec.samples);
    if (small && (x != 0 || y != 0 || bitsPerPlaneSample % 8 != 0)) return finish(kImgFormatError);
    std::fill(data.planes.begin(), data.planes.end(), uint8_t(0));
    for (int32_t p = 0; p < planesCount; ++p) {
        uint8_t* part = data.planes.data() + size_t(data.tileSize) * size_t(p);
        if (TIFFReadTile(tif, part, uint32_t(x), uint32_t(y), 0, uint16_t(p)) < 0)
            return finish(kImgReadError);
        if (small) {
            const int64_t sampleBytes = bitsPerPlaneSample / 8;
            spreadTileRows(part, h, int64_t(w) * sampleBytes, int64_t(tileWidth) * sampleBytes);
        }
        dec.readers[p].reset(part, size_t(data.tileSize));
    }
    const int32_t tw = tileWidth;
    decodeRun(dec, int64_t(tileWidth) * tileHeight, [&](int64_t n, const AColor& c) {
        sink->setPixel(x + int32_t(n % tw), y + int32_t(n / tw), c);
    });
    return finish(0);
}

}  // namespace TsUtils
