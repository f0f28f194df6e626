/*
 * Picks the decoder for an image stream and owns the pixels that come out. A content type or file
 * extension leads to an ImageFormat, and makeImage uses that number to find the decoder, first in
 * the fixed table and then among the registered ones. The decoders come back here for the shared
 * steps: checkImageSize before they trust a header, allocateImage for the buffer, decodeError for
 * the text. The registry is shared by all threads under its mutex, and the byte limit is atomic.
 */
#include "platform/verrin_image/image.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/verrin_image/detail/decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/stream.h"

namespace Verrin {

namespace {

using PF = Image::PixelFormat;

// The table is indexed by the enum's value, so a new format needs its row at exactly that place.
// Rgbe counts four channels because its exponent byte is one.
struct FormatRow {
    int32_t bytesPerPixel;
    int32_t channels;
    bool fourthComponent;
};
// By pixel format value.
constexpr FormatRow kPixelFormats[] = {
    {0, 0, false},   // None
    {3, 3, false},   // Rgb8
    {4, 4, true},    // Rgba8
    {12, 3, false},  // RgbFloat
    {16, 4, true},   // RgbaFloat
    {1, 1, false},   // Mono8
    {4, 1, false},   // MonoFloat
    {4, 4, true},    // Rgbe
    {2, 2, false},   // MonoAlpha8
    {8, 2, false},   // MonoAlphaFloat
    {2, 2, false},   // MonoExp
    {6, 3, false},   // Rgb16
    {8, 4, true},    // Rgba16
    {2, 1, false},   // Mono16
    {4, 2, false},   // MonoAlpha16
};
// Fifteen rows, so the values 0 to 14 are accepted.
constexpr int32_t kPixelFormatCount = int32_t(sizeof kPixelFormats / sizeof kPixelFormats[0]);

// Null for a value outside the table, such as one cast from a wrong number. None does have a row,
// all zeros, so a non-null result alone does not make a format usable.
const FormatRow* formatRow(PF format) {
    const int32_t v = static_cast<int32_t>(format);
    return v >= 0 && v < kPixelFormatCount ? &kPixelFormats[v] : nullptr;
}

// The built-in decoders: the content subtypes they read (the first is the one the extensions
// give) and the file extensions. Registered decoders come after them.
struct DecoderRow {
    // Must be unique and stay below kFirstRegisteredFormat, where the numbers of registered
    // decoders begin.
    ImageFormat format;
    Detail::ImageDecoder::Plain decode;
    // Unused places are null, and the searches skip them.
    const char16_t* subtypes[4];
    const char16_t* extensions[5];
};
const DecoderRow kDecoders[] = {
    {ImageFormat(1), &Detail::decodePng, {u"png", u"x-png"}, {u"png"}},
    {ImageFormat(2), &Detail::decodeJpeg, {u"jpeg", u"jpg", u"pjpeg"}, {u"jpg", u"jpeg", u"jpe", u"jfif"}},
    {ImageFormat(3), &Detail::decodeTiff, {u"tiff", u"tif"}, {u"tif", u"tiff"}},
    {ImageFormat(4), &Detail::decodeExr, {u"x-exr", u"exr"}, {u"exr"}},
    {ImageFormat(5), &Detail::decodeRadiance, {u"vnd.radiance", u"x-hdr", u"hdr"}, {u"hdr", u"rgbe"}},
};
constexpr int32_t kFirstRegisteredFormat = 100;

struct RegisteredDecoder {
    String subtype;
    ImageFormat format;
    Detail::ImageDecoder decode;
};
// The mutex guards decoders, for reading as well as for adding, since adding may move the entries.
struct Registry {
    std::mutex mutex;
    Stack<RegisteredDecoder> decoders;
};
// Built on first use, which C++ makes safe between threads and which also works while other files'
// globals are still being constructed.
Registry& registry() {
    static Registry s_registry;
    return s_registry;
}

// The cast comes before the shift because 4 << 30 does not fit an int. This is 4 GiB.
std::atomic<int64_t> g_byteLimit{int64_t(4) << 30};

// Ignores case. The pointer is into a constant table, so it stays valid and needs no lock.
const DecoderRow* builtInBySubtype(StringView subtype) {
    for (const DecoderRow& row : kDecoders)
        for (const char16_t* name : row.subtypes)
            if (name && StringView::equalsCi(subtype, StringView(name))) return &row;
    return nullptr;
}

}  // namespace

// ---- Descriptor and image

bool Image::Descriptor::isValid() const {
    // None is tested by itself because formatRow finds a row for it.
    return imageSize.x >= 1 && imageSize.y >= 1 && pixelFormat != PF::None &&
           formatRow(pixelFormat) != nullptr;
}

int64_t Image::Descriptor::requiredBufferSize() const { return requiredBufferSize(imageSize); }

int64_t Image::Descriptor::requiredBufferSize(Pixel size) const {
    const int64_t bytes = getPixelFormatBytesPerPixel(pixelFormat);
    // Zero stands for an unknown format, for None and for an empty size, and keeps the division
    // below from dividing by zero.
    if (bytes == 0 || size.x <= 0 || size.y <= 0) return 0;
    const int64_t pixels = int64_t(size.x) * size.y;  // below 2^62
    // Divides instead of multiplying first, so an overflow is seen before it happens and gives
    // INT64_MAX. A 4 x 3 image in Rgb16 gives 12 * 6 = 72.
    return pixels > INT64_MAX / bytes ? INT64_MAX : pixels * bytes;
}

// The source gives up its pointer, or both destructors would free the same buffer. Its descriptor
// stays as it was.
Image::Image(Image&& o) noexcept : m_descriptor(o.m_descriptor), m_pixels(o.m_pixels) { o.m_pixels = {}; }

Image& Image::operator=(Image&& o) noexcept {
    // Without this test, moving an image onto itself would free the pixels it is about to keep.
    if (this != &o) {
        if (m_pixels.pointer) Detail::verrinFreeNonNull(m_pixels.pointer);
        m_descriptor = o.m_descriptor;
        m_pixels = o.m_pixels;
        o.m_pixels = {};
    }
    return *this;
}

Image::~Image() {
    if (m_pixels.pointer) Detail::verrinFreeNonNull(m_pixels.pointer);
}

// Hands the buffer over to the caller, who must free it from then on; the image keeps none, so its
// destructor does nothing.
Image::PixelData Image::data() && noexcept {
    const PixelData out = m_pixels;
    m_pixels = {};
    return out;
}

int32_t Image::getPixelFormatBytesPerPixel(PixelFormat format) {
    const FormatRow* row = formatRow(format);
    return row ? row->bytesPerPixel : 0;
}

int32_t Image::getPixelFormatChannelCount(PixelFormat format) {
    const FormatRow* row = formatRow(format);
    return row ? row->channels : 0;
}

// Also true for Rgbe, whose fourth byte is an exponent, and false for grey with alpha, where alpha
// is the second component.
bool Image::hasPixelFormatFourthComponent(PixelFormat format) {
    const FormatRow* row = formatRow(format);
    return row && row->fourthComponent;
}

// A fourth component is carried along: Rgba8 maps to MonoAlpha8, Rgbe to MonoExp. Formats that are
// already grey have no entry.
const FlatMap<Image::PixelFormat, Image::PixelFormat> Image::RGB_TO_GREY_CONVERSION = [] {
    FlatMap<PF, PF> map;
    map.insert(PF::Rgb8, PF::Mono8);
    map.insert(PF::Rgba8, PF::MonoAlpha8);
    map.insert(PF::RgbFloat, PF::MonoFloat);
    map.insert(PF::RgbaFloat, PF::MonoAlphaFloat);
    map.insert(PF::Rgbe, PF::MonoExp);
    map.insert(PF::Rgb16, PF::Mono16);
    map.insert(PF::Rgba16, PF::MonoAlpha16);
    return map;
}();

// ---- Content types and formats

Expected<ImageFormat, String> getImageFormatFromContentType(const Io::ContentType& contentType) {
    const Optional<Io::ContentType::MediaType> media = contentType.getMediaType();
    if (media.hasValue() && *media == Io::ContentType::MediaType::Image) {
        const StringView subtype = contentType.getMediaSubtype();
        // Built-in decoders win and are found without taking the lock.
        if (const DecoderRow* row = builtInBySubtype(subtype)) return row->format;
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const RegisteredDecoder& d : r.decoders)
            if (StringView::equalsCi(subtype, d.subtype)) return d.format;
    }
    return makeUnexpected(String(u"Unsupported image content type: ") + contentType.str().view());
}

Optional<Io::ContentType> getImageContentTypeFromFileExtension(StringView extension) {
    // Drops one leading dot, so ".PNG" and "png" give the same answer. A lone dot becomes empty
    // and matches nothing.
    if (!extension.empty() && extension[0] == u'.') extension = extension.sub(1, extension.length() - 1);
    for (const DecoderRow& row : kDecoders)
        for (const char16_t* name : row.extensions)
            if (name && StringView::equalsCi(extension, StringView(name)))
                return Io::ContentType(Io::ContentType::MediaType::Image, StringView(row.subtypes[0]));
    return {};
}

Expected<Image, String> makeImage(Io::SeekableBinaryInputStream& stream, ImageFormat format, TaskProgress) {
    Detail::ImageDecoder decode;
    for (const DecoderRow& row : kDecoders)
        if (row.format == format) decode = row.decode;
    // The decoder is taken into a local under the lock, which ends with this block. Decoding then
    // runs unlocked, so a slow image does not hold up other threads, and a decoder may itself use
    // the registry.
    if (!decode) {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        for (const RegisteredDecoder& d : r.decoders)
            if (d.format == format) decode = d.decode;
    }
    if (!decode) return makeUnexpected(Detail::formatText("Unknown image format %d", format.value()));
    // The built-in decoders catch everything themselves; a registered one may not.
    try {
        return decode(stream);
    } catch (const std::exception& e) {
        return makeUnexpected(exceptionToString(e));
    }
}

namespace Detail {

// Returns the number makeImage expects. Registering a subtype again replaces its decoder but keeps
// its number, so formats handed out earlier stay valid.
ImageFormat registerImageDecoder(StringView subtype, ImageDecoder decoder) {
    // A built-in subtype is refused because the lookups try the table first and would never reach
    // this decoder.
    if (builtInBySubtype(subtype))
        throw Exception(String(u"The image subtype ") + subtype + StringView(u" has a built-in decoder"));
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (RegisteredDecoder& d : r.decoders)
        if (StringView::equalsCi(subtype, d.subtype)) {
            d.decode = std::move(decoder);
            return d.format;
        }
    // The count before adding gives 100, then 101 and so on. Nothing here removes an entry, so no
    // number is given twice.
    const ImageFormat format(kFirstRegisteredFormat + r.decoders.size());
    r.decoders.add(RegisteredDecoder{String(subtype), format, std::move(decoder)});
    return format;
}

// Returns the previous limit, so a caller can put it back.
int64_t setImageByteLimit(int64_t bytes) { return g_byteLimit.exchange(bytes); }

int64_t imageByteLimit() { return g_byteLimit.load(); }

// Empty when the size is acceptable, otherwise the reason. Takes 64-bit sides so that a width
// computed from a damaged header arrives without wrapping.
Optional<String> checkImageSize(int64_t width, int64_t height, Image::PixelFormat format) {
    if (width < 1 || height < 1)
        return formatText("Image of %lld x %lld pixels has no pixels", (long long)width, (long long)height);
    // Read once, so the test and the message use the same limit even if another thread changes it.
    const int64_t limit = g_byteLimit.load();
    const int64_t bytes = Image::getPixelFormatBytesPerPixel(format);
    // The sides are tested first, which keeps width * height from overflowing. Dividing the limit
    // avoids a second product: 4 GiB at 16 bytes a pixel allows 268,435,456 pixels, which 16384 x
    // 16384 just meets. A format without bytes counts as 1 to avoid dividing by zero.
    if (width > kImageSideLimit || height > kImageSideLimit || width * height > limit / (bytes ? bytes : 1))
        return formatText(
            "Image of %lld x %lld pixels is too large (at most %d pixels a side and %lld MiB of pixels)",
            (long long)width, (long long)height, kImageSideLimit, (long long)(limit >> 20));
    return {};
}

Expected<Image, String> allocateImage(const Image::Descriptor& descriptor) {
    if (Optional<String> refused =
            checkImageSize(descriptor.imageSize.x, descriptor.imageSize.y, descriptor.pixelFormat))
        return makeUnexpected(std::move(*refused));
    const int64_t size = descriptor.requiredBufferSize();
    try {
        auto* pixels = static_cast<std::byte*>(verrinMalloc(static_cast<uint64_t>(size), 1));
        // The image owns the buffer from here on and frees it when destroyed.
        return Image(descriptor, Image::PixelData{pixels, size});
    } catch (const std::bad_alloc&) {
        return makeUnexpected(formatText("No memory for an image of %lld bytes", (long long)size));
    }
}

String formatText(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, which can exceed the buffer: 600 is cut to
    // the 511 characters really stored. A negative result gives an empty text.
    return String::fromUtf8(buffer, n < 0 ? 0 : (n < int(sizeof buffer) ? n : int(sizeof buffer) - 1), '?');
}

Unexpected<String> decodeError(const char* codec, const char* detail) {
    return makeUnexpected(String::fromUtf8(codec, '?') + StringView(u": ") +
                          String::fromUtf8(detail, '?').view());
}

Unexpected<String> decodeError(const char* codec, const String& detail) {
    return makeUnexpected(String::fromUtf8(codec, '?') + StringView(u": ") + detail.view());
}

// Measures by seeking to the end and back: at position 8 of 100 bytes it gives 92. The stream has
// to be put back, as the decoders read on from where they were.
int64_t bytesLeft(Io::SeekableBinaryInputStream& stream) {
    const int64_t here = stream.tellg();
    stream.seekg(0, Io::SeekOrigin::End);
    const int64_t end = stream.tellg();
    stream.seekg(here, Io::SeekOrigin::Begin);
    return end - here;
}

}  // namespace Detail

}  // namespace Verrin
