// PNG reading on libpng: whole images as packed or float pixels, or the description only.
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/mem_streams.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/reader_support.h"
#include "sdkutils/texbuf/img_buffer.h"

namespace TsUtils {

namespace {

// Large enough for any colour profile or text chunk an image carries.
constexpr png_alloc_size_t kMaxPngChunkBytes = 16u << 20;
const png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
    "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

// Lives in the caller's frame, so that nothing the error jump skips needs destroying.
struct PngRead {
    PngRead(ErrorCode* r, const char* l) : result(r), location(l) {}
    ErrorCode* result;
    const char* location;
    FILE* file = nullptr;
    PBufStream* memory = nullptr;  // memory form: over the bytes after the signature
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep row = nullptr;
    png_bytepp rows = nullptr;  // interlaced images only
    uint32_t rowCount = 0;
    int64_t available = -1;   // bytes after the signature; -1 when not known
    bool endedEarly = false;  // the data ended before the decoder was done
};

// Deflate gives at most 1032 bytes for one byte of its stream.
constexpr unsigned __int128 kMaxInflation = 1032;

// Whether the stored image (as the header describes it) can come out of the bytes there are.
bool dataCanHold(const PngRead& r) {
    if (r.available < 0) return true;
    const uint64_t width = png_get_image_width(r.png, r.info);
    const uint64_t height = png_get_image_height(r.png, r.info);
    const uint64_t rowBits = width * png_get_bit_depth(r.png, r.info) * png_get_channels(r.png, r.info);
    return static_cast<unsigned __int128>(height) * (rowBits / 8) <= kMaxInflation * uint64_t(r.available);
}

void onPngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    // A file cut short is a read error, as the other readers tell it, not an internal one.
    makeErrorf(*r->result, r->location, r->endedEarly ? kImgReadError : kImgInternalError, "%s",
               message ? message : "");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    int32_t got = 0;
    // Past the end nothing sensible can be handed over, so a short read ends the decoding.
    if (length > INT32_MAX || r->memory->Read(out, static_cast<int32_t>(length), got).isError() ||
        got != static_cast<int32_t>(length)) {
        r->endedEarly = true;
        png_error(png, "Read past the end of the PNG data");
    }
}

void readFromFile(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (std::fread(out, 1, length, r->file) != length) {
        r->endedEarly = true;
        png_error(png, "The file ends before its image data do");
    }
}

void freePng(PngRead& r) {
    if (r.rows) {
        for (uint32_t i = 0; i < r.rowCount; ++i) std::free(r.rows[i]);
        std::free(r.rows);
        r.rows = nullptr;
    }
    std::free(r.row);
    r.row = nullptr;
    if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    r.png = nullptr;
    r.info = nullptr;
}

bool createPng(PngRead& r) {
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onPngError, onPngWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        makeImageIOError(*r.result, kImgInternalError);
        return false;
    }
    if (r.file)
        png_set_read_fn(r.png, &r, readFromFile);
    else
        png_set_read_fn(r.png, &r, readFromMemory);
    png_set_sig_bytes(r.png, 8);
    // A chunk's length is read from the file; without a bound one bad length would have
    // libpng allocate and clear gigabytes before it finds the data missing. The ancillary
    // chunks other than transparency are never used, so they are skipped unread.
    png_set_chunk_malloc_max(r.png, kMaxPngChunkBytes);
    // Every size the format allows is described (libpng's own limit is a million pixels), so
    // that a huge image is refused by its size, with the size named, and not as a broken file.
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    return true;
}

void deliverRow(ImgBuffer* sink, uint32_t y, const png_bytep row, uint32_t width, int channels, int depth) {
    if (depth == 16) {
        for (uint32_t x = 0; x < width; ++x) {
            const png_bytep p = row + static_cast<size_t>(x) * channels * 2;
            float s[4];
            for (int c = 0; c < channels; ++c) s[c] = ((p[2 * c] << 8) | p[2 * c + 1]) / 65535.0f;
            AColor color;
            switch (channels) {
                case 1:
                    color = {s[0], s[0], s[0], 1.0f};
                    break;
                case 2:
                    color = {s[0], s[0], s[0], s[1]};
                    break;
                case 3:
                    color = {s[0], s[1], s[2], 1.0f};
                    break;
                default:
                    color = {s[0], s[1], s[2], s[3]};
                    break;
            }
            sink->setPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), color);
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const png_bytep p = row + static_cast<size_t>(x) * channels;
        uint32_t c;
        switch (channels) {
            case 1:
                c = 0xff000000u + p[0] * 0x010101u;
                break;
            case 2:
                c = (uint32_t(p[1]) << 24) | p[0] * 0x010101u;
                break;
            case 3:
                c = 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                break;
            default:
                c = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                break;
        }
        sink->setPixelPacked(static_cast<int32_t>(x), static_cast<int32_t>(y), c);
    }
}

// Channels of a colour type; 0 for a palette.
int channelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
            return 1;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 0;
    }
}

// Decodes into the sink; returns normally on success or on a handled failure (result set).
void decodePng(PngRead& r, ImgBuffer* sink, IMGINFO* out) {
    if (setjmp(png_jmpbuf(r.png))) return;
    png_read_info(r.png, r.info);
    if (!dataCanHold(r)) {
        makeErrorf(*r.result, r.location, kImgFormatError, "%u x %u pixels cannot come from %lld bytes",
                   png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info),
                   static_cast<long long>(r.available));
        return;
    }
    png_set_packing(r.png);
    png_set_expand(r.png);
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const uint32_t width = png_get_image_width(r.png, r.info);
    const uint32_t height = png_get_image_height(r.png, r.info);
    const int depth = png_get_bit_depth(r.png, r.info);
    const int channels = channelsOf(png_get_color_type(r.png, r.info));
    if (channels == 0) {
        makeImageIOError(*r.result, kImgUnsupported);
        return;
    }
    sink->setSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!sink->allocate()) {
        makeImageIOError(*r.result, kImgNoMemory);
        return;
    }
    const size_t rowBytes = png_get_rowbytes(r.png, r.info);
    if (passes > 1) {
        // Interlaced passes revisit every row, so the image is gathered first.
        r.rows = static_cast<png_bytepp>(std::calloc(height, sizeof(png_bytep)));
        if (!r.rows) {
            makeImageIOError(*r.result, kImgNoMemory);
            return;
        }
        r.rowCount = height;
        for (uint32_t y = 0; y < height; ++y) {
            r.rows[y] = static_cast<png_bytep>(std::calloc(1, rowBytes));
            if (!r.rows[y]) {
                makeImageIOError(*r.result, kImgNoMemory);
                return;
            }
        }
        png_read_image(r.png, r.rows);
        for (uint32_t y = 0; y < height; ++y) deliverRow(sink, y, r.rows[y], width, channels, depth);
    } else {
        r.row = static_cast<png_bytep>(std::malloc(rowBytes ? rowBytes : 1));
        if (!r.row) {
            makeImageIOError(*r.result, kImgNoMemory);
            return;
        }
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(r.png, r.row, nullptr);
            deliverRow(sink, y, r.row, width, channels, depth);
        }
    }
    png_read_end(r.png, nullptr);
    if (out) {
        out->width = static_cast<int32_t>(width);
        out->height = static_cast<int32_t>(height);
        out->bitsPerPixel = channels * depth;
        out->channels = channels;
        out->bytesPerPixel = channels * depth / 8;
    }
}

// Describes the image as the full read delivers it: a palette becomes RGB, and transparency
// adds alpha. Other depths are reported as stored.
void decodePngHeader(PngRead& r, IMGINFO* out) {
    if (setjmp(png_jmpbuf(r.png))) return;
    png_read_info(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info);
    const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
    int channels = palette ? 3 : channelsOf(colorType);
    if (channels == 0) {
        makeImageIOError(*r.result, kImgUnsupported);
        return;
    }
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(r.png, r.info, PNG_INFO_tRNS)) ++channels;
    const int depth = palette ? 8 : png_get_bit_depth(r.png, r.info);
    if (out) {
        out->width = static_cast<int32_t>(png_get_image_width(r.png, r.info));
        out->height = static_cast<int32_t>(png_get_image_height(r.png, r.info));
        out->bitsPerPixel = channels * depth;
        out->channels = channels;
        out->bytesPerPixel = channels * depth / 8;
    }
}

// Checks the signature, then runs the image or the header decoder.
ErrorCode& runPng(PngRead& r, ImgBuffer* sink, IMGINFO* info, bool headerOnly) {
    ErrorCode& result = *r.result;
    result.clear();
    png_byte signature[8];
    if (r.file) {
        if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
            makeImageIOError(result, kImgFormatError);
            return result;
        }
        r.available = bytesLeftInFile(r.file);
    }
    if (createPng(r)) {
        if (headerOnly)
            decodePngHeader(r, info);
        else
            decodePng(r, sink, info);
    }
    freePng(r);
    return result;
}

// The file form reads the signature from the file; the memory form checks it in place.
void decodePngSource(ErrorCode& result, const char* location, const ImageSource& source, ImgBuffer* sink,
                     IMGINFO* info, bool headerOnly) {
    PngRead r{&result, location};
    PBufStream memory;
    if (source.file) {
        r.file = source.file;
    } else {
        if (source.count < 8 || png_sig_cmp(source.bytes, 0, 8) != 0) {
            makeImageIOError(result, kImgFormatError);
            return;
        }
        memory.SetBuffer(const_cast<uint8_t*>(source.bytes) + 8, source.count - 8);
        r.memory = &memory;
        r.available = source.count - 8;
    }
    runPng(r, sink, info, headerOnly);
}

}  // namespace

ErrorCode& LoadPNGFile(ErrorCode& result, const char* fileName, ImgBuffer* sink, IMGINFO* info) {
    return decodeImageFile(result, "LoadPNGFile", fileName, sink, info, false, decodePngSource);
}

ErrorCode& LoadPNGHeader(ErrorCode& result, const char* fileName, IMGINFO* info) {
    return decodeImageFile(result, "LoadPNGHeader", fileName, nullptr, info, true, decodePngSource);
}

ErrorCode& LoadPNGArray(ErrorCode& result, const uint8_t* bytes, int64_t count, ImgBuffer* sink,
                        IMGINFO* info) {
    return decodeImageBytes(result, "LoadPNGArray", "PNG", bytes, count, sink, info, false, decodePngSource);
}

ErrorCode& LoadPNGArrayHeader(ErrorCode& result, const uint8_t* bytes, int64_t count, IMGINFO* info) {
    return decodeImageBytes(result, "LoadPNGArrayHeader", "PNG", bytes, count, nullptr, info, true,
                            decodePngSource);
}

}  // namespace TsUtils
