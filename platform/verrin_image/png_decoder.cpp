// PNG through libpng, read with png_set_read_fn. libpng reports errors by longjmp, so the
// functions that arm it hold only plain data, and everything C++ (allocation, the stream's
// exceptions) happens outside them.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>

#include "platform/verrin_image/detail/decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin::Detail {

namespace {

constexpr const char* kPngCodec = "PNG";

// One PngRead serves a whole decode: libpng hands it back as the error pointer and as the read
// pointer. What must outlive a longjmp sits here, in the caller's frame, and not in locals of the
// function jumped to.
struct PngRead {
    Io::SeekableBinaryInputStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    char message[256] = {};
};

void copyMessage(PngRead& r, const char* text) {
    // readFromStream passes r.message itself to png_error, so the text can arrive as its own
    // destination, and snprintf on overlapping buffers is undefined. Longer texts are cut to 255
    // characters.
    if (text != r.message) std::snprintf(r.message, sizeof r.message, "%s", text ? text : "unknown error");
}

void onPngError(png_structp png, png_const_charp text) {
    // The text is copied before the jump because libpng may have built it in a stack buffer that
    // the jump abandons. An error handler must not return to libpng.
    copyMessage(*static_cast<PngRead*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readFromStream(png_structp png, png_bytep data, size_t length) {
    auto& r = *static_cast<PngRead*>(png_get_io_ptr(png));
    // Stays -1 when the read throws. png_error is called only after the catch block has ended, so
    // its longjmp never leaves a live exception or String behind.
    int64_t got = -1;
    try {
        got = r.stream->read(data, static_cast<int64_t>(length));
    } catch (const std::exception& e) {
        copyMessage(r, exceptionToString(e).toUtf8('?').text());
    }
    if (got < 0) png_error(png, r.message);
    if (got != static_cast<int64_t>(length)) png_error(png, "file ends early");
}

// The header, and the transformations that leave 1 to 4 channels of 8 or 16 bits in host
// order. False on an error (message set).
bool readHeader(PngRead& r, Image::Descriptor& descriptor) {
    // A later png_error lands here with 1. The armed buffer is valid only until this function
    // returns, which is why readPixels arms it again.
    if (setjmp(png_jmpbuf(r.png))) return false;
    // Must precede png_read_info, which checks the header's size against these limits.
    png_set_user_limits(r.png, kImageSideLimit, kImageSideLimit);
    png_set_read_fn(r.png, &r, readFromStream);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info),
                      height = png_get_image_height(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info), depth = png_get_bit_depth(r.png, r.info);
    // Palette indices become 8-bit RGB, and gray below 8 bits is scaled to the full range: a 2-bit
    // 3 becomes 255. Transparency given by tRNS becomes an alpha channel.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (depth == 16) png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    // From here on the info describes the transformed rows, so channels, bits and row bytes must
    // be asked for after this call.
    png_read_update_info(r.png, r.info);

    using PF = Image::PixelFormat;
    const int channels = png_get_channels(r.png, r.info), bits = png_get_bit_depth(r.png, r.info);
    // Indexed by depth, then channels: a palette image with transparency gives 8 bits and 4
    // channels, so [0][3], Rgba8.
    static const PF kFormats[2][4] = {{PF::Mono8, PF::MonoAlpha8, PF::Rgb8, PF::Rgba8},
                                      {PF::Mono16, PF::MonoAlpha16, PF::Rgb16, PF::Rgba16}};
    if (channels < 1 || channels > 4 || (bits != 8 && bits != 16))
        png_error(r.png, "unexpected pixel layout");
    descriptor.imageSize = Pixel{int32_t(width), int32_t(height)};
    descriptor.pixelFormat = kFormats[bits == 16][channels - 1];
    double gamma = 0;
    int intent = 0;
    // An sRGB chunk wins over gAMA. gAMA holds the encoding exponent, so 0.45455 is inverted to
    // about 2.2.
    if (png_get_sRGB(r.png, r.info, &intent))
        descriptor.imageGamma = 2.2f;
    else if (png_get_gAMA(r.png, r.info, &gamma) && gamma > 0)
        descriptor.imageGamma = float(1.0 / gamma);
    else
        descriptor.imageGamma = 2.2f;
    // decodePng spaces its row pointers by this same product; a longer libpng row would overrun
    // into the next one, or past the image.
    if (png_get_rowbytes(r.png, r.info) !=
        size_t(width) * size_t(Image::getPixelFormatBytesPerPixel(descriptor.pixelFormat)))
        png_error(r.png, "unexpected row size");
    return true;
}

bool readPixels(PngRead& r) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, r.rows);
    // Reads the chunks after the pixels too, so a file broken there fails although its rows are
    // complete.
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

Expected<Image, String> decodePng(Io::SeekableBinaryInputStream& stream) {
    PngRead r;
    r.stream = &stream;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onPngError, onPngWarning);
    if (!r.png) return decodeError(kPngCodec, "cannot start libpng");
    r.info = png_create_info_struct(r.png);
    // Frees libpng's structs and the row table on every return. It refers to r, so it also sees
    // rows, which is assigned later.
    struct Release {
        PngRead& r;
        ~Release() {
            png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
            if (r.rows) verrinFreeNonNull(r.rows);
        }
    } release{r};
    if (!r.info) return decodeError(kPngCodec, "cannot start libpng");

    Image::Descriptor descriptor;
    if (!readHeader(r, descriptor)) return decodeError(kPngCodec, r.message);
    Expected<Image, String> made = allocateImage(descriptor);
    if (!made) return made;
    const int64_t height = descriptor.imageSize.y;
    const int64_t rowBytes =
        int64_t(descriptor.imageSize.x) * Image::getPixelFormatBytesPerPixel(descriptor.pixelFormat);
    try {
        r.rows =
            static_cast<png_bytep*>(verrinMalloc(sizeof(png_bytep) * uint64_t(height), alignof(png_bytep)));
    } catch (const std::bad_alloc&) {
        return decodeError(kPngCodec, "no memory for the row table");
    }
    auto* pixels = reinterpret_cast<png_bytep>(made.value().pixels());
    // The rows point straight into the image, so libpng decodes in place: at 100 Rgba8 pixels a
    // row, row 2 starts at byte 800.
    for (int64_t y = 0; y < height; ++y) r.rows[y] = pixels + y * rowBytes;
    if (!readPixels(r)) return decodeError(kPngCodec, r.message);
    return made;
}

}  // namespace Verrin::Detail
