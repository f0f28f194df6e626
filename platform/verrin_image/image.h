// The image library: decoded images in fourteen packed pixel formats, and the decoders that make
// them from a seekable stream (never from a path, so that any data source, memory included,
// can be read). A content type chooses the decoder; one table maps file extensions to the same
// content types, so that whoever tags a source and whoever decodes it never disagree.
//
// Decoded images: row 0 is the top row, rows and pixels are packed without padding, integer
// components are unsigned (16-bit ones in host order), floats are IEEE single precision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/verrin_image/verrin_image_api.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/task_progress.h"

namespace Verrin {

namespace Io {
class SeekableBinaryInputStream;
}

// Names a decoder. 0 names none.
class ImageFormat {
public:
    constexpr ImageFormat() = default;
    constexpr explicit ImageFormat(int32_t value) : m_value(value) {}
    constexpr int32_t value() const { return m_value; }
    constexpr bool operator==(const ImageFormat&) const = default;

private:
    int32_t m_value = 0;
};

class VERRIN_IMAGE_API Image {
public:
    // The values are stored in records and files: never renumber them.
    enum class PixelFormat : int32_t {
        None = 0,
        Rgb8 = 1,
        Rgba8 = 2,
        RgbFloat = 3,
        RgbaFloat = 4,
        Mono8 = 5,
        MonoFloat = 6,
        Rgbe = 7,  // three mantissas and a shared exponent
        MonoAlpha8 = 8,
        MonoAlphaFloat = 9,
        MonoExp = 10,  // a mantissa and its exponent
        Rgb16 = 11,
        Rgba16 = 12,
        Mono16 = 13,
        MonoAlpha16 = 14,
    };

    template <class T>
    struct PixelRgb {
        T r, g, b;
    };
    template <class T>
    struct PixelRgba {
        T r, g, b, a;
    };
    template <class T>
    struct PixelMono {
        T v;
    };
    template <class T>
    struct PixelMonoWithAlpha {
        T v, a;
    };
    struct PixelRgbe {
        uint8_t r, g, b, e;
    };
    struct PixelMonoWithExp {
        uint8_t v, e;
    };

    struct VERRIN_IMAGE_API Descriptor {
        Pixel imageSize;
        PixelFormat pixelFormat = PixelFormat::None;
        float imageGamma = 1.0f;

        // At least one pixel each way, a format of the table.
        bool isValid() const;
        // Packed bytes of the image; 0 for no format or no pixels. Saturates rather than wraps.
        int64_t requiredBufferSize() const;
        int64_t requiredBufferSize(Pixel size) const;
    };

    // Pixel bytes handed over: allocated with verrinMalloc, freed with Detail::verrinFreeNonNull.
    struct PixelData {
        std::byte* pointer = nullptr;
        int64_t size = 0;
    };

    Image() = default;
    // Takes the bytes over (from verrinMalloc).
    Image(const Descriptor& descriptor, PixelData pixels) noexcept
        : m_descriptor(descriptor), m_pixels(pixels) {}
    Image(Image&& o) noexcept;
    Image& operator=(Image&& o) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    const Descriptor& descriptor() const { return m_descriptor; }
    const std::byte* pixels() const { return m_pixels.pointer; }
    std::byte* pixels() { return m_pixels.pointer; }
    int64_t byteSize() const { return m_pixels.size; }
    // Hands the bytes over to the caller, who frees them.
    PixelData data() && noexcept;

    // 0 for None and for values outside the table.
    static int32_t getPixelFormatBytesPerPixel(PixelFormat format);
    static int32_t getPixelFormatChannelCount(PixelFormat format);
    // Alpha or the shared exponent after three colours.
    static bool hasPixelFormatFourthComponent(PixelFormat format);

    // Each three-colour format to the one-colour format of the same component size that holds
    // the first component, then the fourth when there is one.
    static const FlatMap<PixelFormat, PixelFormat> RGB_TO_GREY_CONVERSION;

private:
    Descriptor m_descriptor;
    PixelData m_pixels;
};

// By the media type "image" and the subtype, ignoring case; an error text for any other.
VERRIN_IMAGE_API Expected<ImageFormat, String> getImageFormatFromContentType(
    const Io::ContentType& contentType);
// The content type of a file extension ("png", ".PNG") that a decoder reads; empty for others.
VERRIN_IMAGE_API Optional<Io::ContentType> getImageContentTypeFromFileExtension(StringView extension);
// Decodes the stream from its current position. Never throws for the data: a truncated, corrupt
// or mislabelled stream, and an image too large (checked before its pixels are allocated), give
// an error text. On success the size is at least 1 x 1 and the data holds the packed pixels.
// May run on several threads at once.
VERRIN_IMAGE_API Expected<Image, String> makeImage(Io::SeekableBinaryInputStream& stream, ImageFormat format,
                                                   TaskProgress progress);

namespace Detail {

using ImageDecoder = Function<Expected<Image, String>(Io::SeekableBinaryInputStream& stream)>;

// Adds a decoder for "image/<subtype>" (tests: counting decoders, pictures without a codec) and
// returns its format; a subtype registered before gets the new decoder under its old format.
// The built-in subtypes cannot be replaced (throws Verrin::Exception).
VERRIN_IMAGE_API ImageFormat registerImageDecoder(StringView subtype, ImageDecoder decoder);

// The largest pixel buffer a decoder allocates (default 4 GiB); returns the one before. The fuzz
// targets lower it to stay within their memory limit.
VERRIN_IMAGE_API int64_t setImageByteLimit(int64_t bytes);
VERRIN_IMAGE_API int64_t imageByteLimit();
// Most pixels a side.
inline constexpr int32_t kImageSideLimit = 32768;

// The error text when an image of this size and format is not to be decoded, else empty.
VERRIN_IMAGE_API Optional<String> checkImageSize(int64_t width, int64_t height, Image::PixelFormat format);
// An image of the descriptor with its buffer allocated, or an error text (size refused, or the
// heap refusing).
VERRIN_IMAGE_API Expected<Image, String> allocateImage(const Image::Descriptor& descriptor);

}  // namespace Detail

}  // namespace Verrin
