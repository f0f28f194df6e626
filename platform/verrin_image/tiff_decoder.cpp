// TIFF through libtiff, opened with TIFFClientOpenExt over the stream and with error handlers
// of its own per call (libtiff's global handlers are shared by every thread). Grey and RGB
// images of 8- or 16-bit integers or 16- or 32-bit floats are read as they are stored, strips
// or tiles, chunky or planar; everything else libtiff can show (palettes, YCbCr, CMYK, bilevel)
// comes through its RGBA reader as 8-bit RGBA. The first page only.
#include <Imath/half.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/verrin_image/detail/decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Detail {

namespace {

constexpr const char* kTiffCodec = "TIFF";
using PF = Image::PixelFormat;

// State shared by the libtiff callbacks of one decode: the stream, the byte range the TIFF takes
// up in it and the first error text. It lives on decodeTiff's stack, and libtiff hands its address
// back to the callbacks.
struct TiffRead {
    Io::SeekableBinaryInputStream& stream;
    int64_t start = 0;  // where the file begins in the stream
    int64_t size = 0;
    char message[512] = {};
};

TiffRead& stateOf(thandle_t handle) { return *static_cast<TiffRead*>(handle); }

// The first message stays and later ones are dropped, since a later error is often just a
// consequence of the first. An empty message means that none has been recorded yet.
void keepFirst(TiffRead& r, const char* text) {
    if (r.message[0] == '\0') std::snprintf(r.message, sizeof r.message, "%s", text);
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    TiffRead& r = stateOf(handle);
    // Exceptions must not unwind through libtiff's C frames, so they end here: the text is kept
    // for decodeTiff, and -1 tells libtiff that the read failed.
    try {
        return tmsize_t(r.stream.read(buffer, int64_t(size)));
    } catch (const std::exception& e) {
        keepFirst(r, exceptionToString(e).toUtf8('?').text());
        return -1;
    }
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

// Offsets from libtiff count from the start of the TIFF, so r.start is subtracted from the stream
// position and added back before seeking. This lets a TIFF begin in the middle of a stream.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffRead& r = stateOf(handle);
    try {
        const int64_t here = r.stream.tellg() - r.start;
        // toff_t is unsigned, so a backward move arrives as a huge value and the cast makes it
        // negative again. With size 100 and SEEK_END, an offset of 2^64 - 8 becomes -8 and the
        // target 92.
        const int64_t delta = int64_t(offset);
        const int64_t target = whence == SEEK_SET   ? delta
                               : whence == SEEK_CUR ? here + delta
                                                    : r.size + delta;
        // A target equal to the size is the end of the file and is allowed; outside the range the
        // seek fails without moving the stream.
        if (target < 0 || target > r.size) return toff_t(-1);
        r.stream.seekg(r.start + target, Io::SeekOrigin::Begin);
        return toff_t(target);
    } catch (const std::exception& e) {
        keepFirst(r, exceptionToString(e).toUtf8('?').text());
        return toff_t(-1);
    }
}

// The stream belongs to the caller of decodeTiff, so TIFFClose leaves it open.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return toff_t(stateOf(handle).size); }
// Zero tells libtiff that the file cannot be mapped, so it reads through readProc and unmapProc
// has nothing to undo.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Formats the first error as "module: text", without the prefix when module is null. Returning 1
// tells libtiff that the message is handled, so its global handler is not called as well.
int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    TiffRead& r = *static_cast<TiffRead*>(user);
    if (r.message[0] == '\0') {
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(r.message, sizeof r.message, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, sampleFormat = SAMPLEFORMAT_UINT, photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    int32_t channels = 0;  // taken of the samples; 0 for the RGBA reader
    bool half = false;
    PF format = PF::None;
};

// Chooses the read path as well as the format: a channels value above 0 sends decodeTiff to
// readStored, 0 to the RGBA reader.
Layout readLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    // Without a photometric tag the sample count decides: three or more are taken as RGB, fewer as
    // grey with 0 as black.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK && l.samples >= 1;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && l.samples >= 3;
    // Stays -1 for other kinds, such as signed or 32-bit integers, which then go to the RGBA
    // reader.
    int depth = -1;  // 0 8-bit, 1 16-bit, 2 float
    if (l.sampleFormat == SAMPLEFORMAT_UINT && l.bits == 8) depth = 0;
    if (l.sampleFormat == SAMPLEFORMAT_UINT && l.bits == 16) depth = 1;
    if (l.sampleFormat == SAMPLEFORMAT_IEEEFP && (l.bits == 16 || l.bits == 32)) depth = 2;
    if ((grey || rgb) && depth >= 0) {
        static const PF kFormats[3][4] = {{PF::Mono8, PF::MonoAlpha8, PF::Rgb8, PF::Rgba8},
                                          {PF::Mono16, PF::MonoAlpha16, PF::Rgb16, PF::Rgba16},
                                          {PF::MonoFloat, PF::MonoAlphaFloat, PF::RgbFloat, PF::RgbaFloat}};
        // Samples beyond these are dropped: grey with 3 samples gives 2 channels, RGB with 5 gives
        // 4. For 16-bit RGB with 4 samples, depth is 1 and channels 4, so the format is
        // kFormats[1][3], Rgba16.
        l.channels = grey ? (l.samples >= 2 ? 2 : 1) : (l.samples >= 4 ? 4 : 3);
        l.half = depth == 2 && l.bits == 16;
        l.format = kFormats[depth][l.channels - 1];
    } else {
        l.format = PF::Rgba8;
    }
    return l;
}

// Copies samples of the stored kind into the image's components (half floats widened).
struct SampleCopy {
    const Layout& l;
    std::byte* pixels;
    // Bytes per sample in the file and in the image; they differ only for half floats, 2 against
    // 4.
    int32_t sampleBytes, componentBytes;

    void operator()(const std::byte* source, int64_t x, int64_t y, int32_t component) const {
        // y is 64-bit, so the offset is computed in 64 bits. With width 10, 3 channels and 2-byte
        // components, component 1 of pixel (2, 1) lies at ((1 * 10 + 2) * 3 + 1) * 2 = 74.
        std::byte* out = pixels + ((y * l.width + x) * l.channels + component) * componentBytes;
        if (l.half) {
            Imath::half h;
            uint16_t bits;
            std::memcpy(&bits, source, 2);
            h.setBits(bits);
            const float f = h;
            std::memcpy(out, &f, 4);
        } else {
            std::memcpy(out, source, size_t(sampleBytes));
        }
    }
};

bool readStored(TIFF* tif, const Layout& l, Image& image, TiffRead& r) {
    const int32_t sampleBytes = l.bits / 8;
    const SampleCopy copy{l, image.pixels(), sampleBytes, l.half ? 4 : sampleBytes};
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const int32_t planes = separate ? l.channels : 1;
    // Chunky data steps by the stored sample count, not by channels, so dropped samples are passed
    // over. 8-bit RGB with 5 samples steps 5 bytes and copies 4; stored as planes, it takes 4
    // passes that step 1 byte.
    const int64_t pixelStride = separate ? sampleBytes : int64_t(l.samples) * sampleBytes;
    const int32_t perPlane = separate ? 1 : l.channels;
    const bool tiled = TIFFIsTiled(tif);
    const tmsize_t bufferSize = tiled ? TIFFTileSize(tif) : TIFFScanlineSize(tif);
    uint32_t tileWidth = 0, tileHeight = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    }
    // The copy loops index the buffer by width, height and stride, while its size comes from
    // libtiff, so the two must agree before anything is read. A 64 by 64 tile of 3-byte pixels
    // needs 12288 bytes.
    if (bufferSize <= 0 ||
        (tiled &&
         (tileWidth == 0 || tileHeight == 0 || int64_t(tileWidth) * tileHeight * pixelStride > bufferSize)) ||
        (!tiled && int64_t(l.width) * pixelStride > bufferSize)) {
        keepFirst(r, "unexpected strip or tile size");
        return false;
    }
    std::byte* buffer = nullptr;
    try {
        buffer = static_cast<std::byte*>(verrinMalloc(uint64_t(bufferSize), 8));
    } catch (const std::bad_alloc&) {
        keepFirst(r, "no memory for a strip or tile");
        return false;
    }
    struct Free {
        std::byte* p;
        ~Free() { verrinFreeNonNull(p); }
    } release{buffer};

    for (int32_t plane = 0; plane < planes; ++plane) {
        if (tiled) {
            for (uint32_t ty = 0; ty < l.height; ty += tileHeight)
                for (uint32_t tx = 0; tx < l.width; tx += tileWidth) {
                    if (TIFFReadTile(tif, buffer, tx, ty, 0, uint16_t(plane)) < 0) return false;
                    // Edge tiles are stored at full size, but only the part inside the image is
                    // copied. At width 100 with 64-wide tiles, the tile at tx = 64 gives 36
                    // columns, though its rows are still 64 pixels apart.
                    const uint32_t rows = std::min(tileHeight, l.height - ty),
                                   cols = std::min(tileWidth, l.width - tx);
                    for (uint32_t row = 0; row < rows; ++row)
                        for (uint32_t col = 0; col < cols; ++col) {
                            const std::byte* p = buffer + (int64_t(row) * tileWidth + col) * pixelStride;
                            for (int32_t c = 0; c < perPlane; ++c)
                                copy(p + c * sampleBytes, tx + col, ty + row, separate ? plane : c);
                        }
                }
        } else {
            // Rows are read in rising order within a plane, because libtiff decodes compressed
            // strips in sequence.
            for (uint32_t y = 0; y < l.height; ++y) {
                if (TIFFReadScanline(tif, buffer, y, uint16_t(plane)) < 0) return false;
                for (uint32_t x = 0; x < l.width; ++x)
                    for (int32_t c = 0; c < perPlane; ++c)
                        copy(buffer + x * pixelStride + c * sampleBytes, x, y, separate ? plane : c);
            }
        }
    }
    return true;
}

// Works in place and expects rows without padding. Both flags together turn the image by 180
// degrees. An odd middle row or column stays: with h = 5, rows 0 and 4 and rows 1 and 3 change
// places.
void flip(Image& image, bool rows, bool columns) {
    const int64_t w = image.descriptor().imageSize.x, h = image.descriptor().imageSize.y;
    const int64_t bpp = Image::getPixelFormatBytesPerPixel(image.descriptor().pixelFormat);
    std::byte* p = image.pixels();
    auto swapPixels = [&](int64_t a, int64_t b) {
        for (int64_t i = 0; i < bpp; ++i) std::swap(p[a * bpp + i], p[b * bpp + i]);
    };
    if (rows)
        for (int64_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
            for (int64_t x = 0; x < w; ++x) swapPixels(top * w + x, bottom * w + x);
    if (columns)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t l = 0, r = w - 1; l < r; ++l, --r) swapPixels(y * w + l, y * w + r);
}

}  // namespace

Expected<Image, String> decodeTiff(Io::SeekableBinaryInputStream& stream) {
    // The callbacks hold a pointer to r, so it must outlive the TIFF handle: declared before
    // close, it is destroyed after TIFFClose has run. Its start and size are set before opening
    // because seekProc and sizeProc use them.
    TiffRead r{stream};
    try {
        r.start = stream.tellg();
        r.size = bytesLeft(stream);
    } catch (const std::exception& e) {
        return decodeError(kTiffCodec, exceptionToString(e));
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return decodeError(kTiffCodec, "cannot start libtiff");
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &r);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &r);
    // Caps a single libtiff allocation, so that sizes claimed by the file's tags cannot ask for
    // more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(imageByteLimit()));
    TIFF* tif = TIFFClientOpenExt("stream", "rm", &r, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif) return decodeError(kTiffCodec, r.message[0] ? r.message : "not a TIFF file");
    struct Close {
        TIFF* tif;
        ~Close() { TIFFClose(tif); }
    } close{tif};

    const Layout l = readLayout(tif);
    // Comes before the allocation and before the casts of width and height to int32_t.
    if (Optional<String> refused = checkImageSize(l.width, l.height, l.format))
        return makeUnexpected(*refused);
    // Orientations 5 to 8 exchange rows with columns, which flip cannot do.
    if (l.orientation > ORIENTATION_BOTLEFT)
        return decodeError(kTiffCodec, formatText("orientation %d is not supported", int(l.orientation)));
    const bool floats = l.format == PF::MonoFloat || l.format == PF::MonoAlphaFloat ||
                        l.format == PF::RgbFloat || l.format == PF::RgbaFloat;
    Expected<Image, String> made =
        allocateImage({Pixel{int32_t(l.width), int32_t(l.height)}, l.format, floats ? 1.0f : 2.2f});
    if (!made) return made;
    Image& image = made.value();
    if (l.channels > 0) {
        if (!readStored(tif, l, image, r))
            return decodeError(kTiffCodec, r.message[0] ? r.message : "read failed");
        const bool rows = l.orientation == ORIENTATION_BOTRIGHT || l.orientation == ORIENTATION_BOTLEFT;
        const bool columns = l.orientation == ORIENTATION_TOPRIGHT || l.orientation == ORIENTATION_BOTRIGHT;
        flip(image, rows, columns);
        return made;
    }
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) return decodeError(kTiffCodec, why);
    // The raster's words are ABGR, which on a little-endian host are R, G, B, A bytes.
    static_assert(std::endian::native == std::endian::little);
    // libtiff turns the raster to top-left itself, so flip is not called on this path. The last
    // argument makes it stop at the first read error instead of going on with a partly filled
    // image.
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, reinterpret_cast<uint32_t*>(image.pixels()),
                                   ORIENTATION_TOPLEFT, 1))
        return decodeError(kTiffCodec, r.message[0] ? r.message : "read failed");
    return made;
}

}  // namespace Verrin::Detail
