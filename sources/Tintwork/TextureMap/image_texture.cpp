/*
 * Loads an image from a data source and builds its chain of ever smaller levels down to 1 x 1. The
 * constructor decodes and hands the result to takeImage, which checks the buffer, drops colour
 * that carries no information and then filters each level from the one before it. The order
 * matters: the levels are made in whatever format the grey reduction leaves in imageDescriptor.
 * Pixel memory belongs to mipLevels and is freed by freeLevels; until a buffer joins the chain, a
 * LevelBuffer holds it. A Verrin exception during loading ends up in errorMessage, so callers have
 * to ask isLoaded.
 */
#include "sources/Tintwork/TextureMap/image_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/model/file_data_source.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/string_utils.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin {

namespace {

constexpr const char kTextureSourceFile[] = "Tintwork/TextureMap/ImageTexture";
// Levels of more rows than this are filtered on the scheduler, in chunks of as many rows.
constexpr int32_t kRowGrain = 10;

using PF = Image::PixelFormat;

// ---- Pixels to floats and back. RGB(A) rounds halves to even, grey (and alpha) away from
// zero; nothing is clamped.

template <class T>
T storeComponent(float v, bool halvesToEven) {
    if constexpr (std::is_floating_point_v<T>) {
        return v;
    } else {
        // At 2.5 the first form gives 2 (in the default rounding mode) and the second 3. The
        // weights of a new pixel add up to 1, so an average of integers stays within their range
        // and the cast has room for it.
        const float rounded = halvesToEven ? std::nearbyint(v) : std::round(v);
        return T(int64_t(rounded));
    }
}

// The load overloads do not normalise: an 8-bit 255 becomes 255.0f. v needs room for as many
// floats as the overload writes, which is the channel count of the Computed type paired with the
// format in generateMipLevels.
template <class T>
void load(const Image::PixelRgb<T>& p, float* v) {
    v[0] = float(p.r), v[1] = float(p.g), v[2] = float(p.b);
}
template <class T>
void load(const Image::PixelRgba<T>& p, float* v) {
    v[0] = float(p.r), v[1] = float(p.g), v[2] = float(p.b), v[3] = float(p.a);
}
template <class T>
void load(const Image::PixelMono<T>& p, float* v) {
    v[0] = float(p.v);
}
template <class T>
void load(const Image::PixelMonoWithAlpha<T>& p, float* v) {
    v[0] = float(p.v), v[1] = float(p.a);
}

// The added half puts the result in the middle of the step that truncation cut off when encoding.
// Mantissa 127 with exponent 129 gives 127.5 x 2^-7 = 0.99609375. Exponent 0 alone means zero: a
// mantissa of 0 beside a larger exponent still decodes to a small positive value.
float decodeShared(uint8_t mantissa, uint8_t exponent) {
    return exponent == 0 ? 0.0f : std::ldexp(float(mantissa) + 0.5f, int(exponent) - 136);
}
// The exponent is folded into the three colours, so filtering works on plain RGB floats and store
// finds a new exponent for the average.
void load(const Image::PixelRgbe& p, float* v) {
    v[0] = decodeShared(p.r, p.e), v[1] = decodeShared(p.g, p.e), v[2] = decodeShared(p.b, p.e);
}
void load(const Image::PixelMonoWithExp& p, float* v) { v[0] = decodeShared(p.v, p.e); }

template <class T>
void store(const float* v, Image::PixelRgb<T>& p) {
    p.r = storeComponent<T>(v[0], true), p.g = storeComponent<T>(v[1], true),
    p.b = storeComponent<T>(v[2], true);
}
template <class T>
void store(const float* v, Image::PixelRgba<T>& p) {
    p.r = storeComponent<T>(v[0], true), p.g = storeComponent<T>(v[1], true),
    p.b = storeComponent<T>(v[2], true);
    p.a = storeComponent<T>(v[3], true);
}
template <class T>
void store(const float* v, Image::PixelMono<T>& p) {
    p.v = storeComponent<T>(v[0], false);
}
template <class T>
void store(const float* v, Image::PixelMonoWithAlpha<T>& p) {
    p.v = storeComponent<T>(v[0], false), p.a = storeComponent<T>(v[1], false);
}

// The largest value m as f x 2^k with f in [0.5, 1); each mantissa is the component scaled by
// f x 255.9999 / m, truncated.
void encodeShared(const float* values, int count, uint8_t* mantissas, uint8_t& exponent) {
    float largest = values[0];
    for (int i = 1; i < count; ++i) largest = std::max(largest, values[i]);
    // Written as a negation so that a NaN in values[0] also ends here, as black. The threshold
    // also keeps k at -106 or more, so the stored exponent is at least 22 and cannot be mistaken
    // for the 0 that means black.
    if (!(largest > 1e-32f)) {
        std::fill(mantissas, mantissas + count, uint8_t(0));
        exponent = 0;
        return;
    }
    int k = 0;
    const float f = float(std::frexp(double(largest), &k));
    // For largest = 1, frexp gives f = 0.5 and k = 1, so scale is about 127.99995 and the mantissa
    // 127, with exponent 129. The factor just below 256 keeps the largest mantissa from reaching
    // 256, which would wrap to 0 in a byte.
    const float scale = f * 255.9999f / largest;
    // Negative components and NaN fail the comparison and become 0, because the format has no
    // sign.
    for (int i = 0; i < count; ++i) mantissas[i] = values[i] > 0 ? uint8_t(int32_t(values[i] * scale)) : 0;
    exponent = uint8_t(k + 128);
}
void store(const float* v, Image::PixelRgbe& p) {
    uint8_t m[3];
    encodeShared(v, 3, m, p.e);
    p.r = m[0], p.g = m[1], p.b = m[2];
}
void store(const float* v, Image::PixelMonoWithExp& p) { encodeShared(v, 1, &p.v, p.e); }

// Meant for the float pixel types; the static_assert in generateMipLevels checks that P is a whole
// number of floats.
template <class P>
constexpr int channelsOf() {
    return int(sizeof(P) / sizeof(float));
}

// The three old rows (or columns) of a new one and their weights, indices clamped. An odd size
// rounded up centres the new pixels on old ones, with the edge pixels weighted onto themselves;
// an odd size rounded down spreads each new pixel over three; an even size averages pairs.
struct Taps {
    int32_t index[3];
    float weight[3];
};

// Gives the taps of new pixel n along one axis; row uses it for both axes. The weights add up to 1
// in all three cases, so a uniform image stays uniform.
Taps tapsOf(int32_t n, int32_t newSize, int32_t oldSize) {
    const float reciprocal = 1.0f / float(oldSize);
    Taps t;
    // From 5 to 3: pixel 0 weighs old -1, 0, 1 by 2/5, 3/5, 0, and clamping makes that all of old
    // pixel 0; pixel 1 weighs old 1, 2, 3 by 1/5, 3/5, 1/5. An axis that is already 1 long lands
    // here too, with weights 0, 1, 0, and is copied.
    if (oldSize == 2 * newSize - 1) {
        t = {{2 * n - 1, 2 * n, 2 * n + 1},
             {float(newSize - n - 1) * reciprocal, float(newSize) * reciprocal, float(n) * reciprocal}};
    } else if (oldSize == 2 * newSize + 1) {
        // From 5 to 2: pixel 0 weighs old 0, 1, 2 by 2/5, 2/5, 1/5 and pixel 1 weighs old 2, 3, 4
        // by 1/5, 2/5, 2/5, so the middle pixel is shared.
        t = {{2 * n, 2 * n + 1, 2 * n + 2},
             {float(newSize - n) * reciprocal, float(newSize) * reciprocal, float(n + 1) * reciprocal}};
    } else {
        t = {{2 * n - 1, 2 * n, 2 * n + 1}, {0.0f, 0.5f, 0.5f}};
    }
    // Taps of weight 0 are read as well, so their indices must also lie inside the old level.
    for (int32_t& i : t.index) i = std::clamp(i, 0, oldSize - 1);
    return t;
}

// Owns pixels that are not yet in the chain: an exception frees them, while release passes them on
// and leaves nothing to free.
struct LevelBuffer {
    std::byte* pixels = nullptr;
    ~LevelBuffer() {
        if (pixels) Detail::verrinFreeNonNull(pixels);
    }
    std::byte* release() { return std::exchange(pixels, nullptr); }
};

}  // namespace

// Filters one level from its predecessor, row by row. Stored is the pixel as it lies in memory,
// Computed its float form. It keeps a reference to the source level, so mipLevels must not grow
// while a worker is in use.
template <class Stored, class Computed>
struct ImageTexture::MipLevelGenerationWorker {
    static constexpr int kChannels = channelsOf<Computed>();

    const Level& from;
    std::byte* to;
    Pixel toSize;
    Stack<Taps> columns;

    MipLevelGenerationWorker(const Level& source, std::byte* target, Pixel size)
        : from(source), to(target), toSize(size) {
        // The column taps are the same for all rows, so they are computed once here; row only
        // reads them.
        columns.reserve(size.x);
        for (int32_t x = 0; x < size.x; ++x) columns.add(tapsOf(x, size.x, source.levelSize.x));
    }

    // Writes row y of the target and nothing else, and changes no member, so different rows can
    // run at the same time.
    void row(int32_t y) const {
        const auto* old = reinterpret_cast<const Stored*>(from.pixelData);
        // The offset is widened to 64 bits before the multiplication, since a large level can have
        // more pixels than int32_t counts.
        auto* out = reinterpret_cast<Stored*>(to) + int64_t(y) * toSize.x;
        const int64_t oldWidth = from.levelSize.x;
        const Taps rows = tapsOf(y, toSize.y, from.levelSize.y);
        for (int32_t x = 0; x < toSize.x; ++x) {
            const Taps& cols = columns[x];
            float sum[kChannels] = {};
            for (int j = 0; j < 3; ++j) {
                const Stored* oldRow = old + rows.index[j] * oldWidth;
                for (int i = 0; i < 3; ++i) {
                    // The two axes multiply: a pixel in the middle of a 5 x 5 to 3 x 3 step gives
                    // its central tap 3/5 x 3/5 = 9/25. Alpha is averaged like the other channels;
                    // colours are not weighted by it.
                    const float weight = rows.weight[j] * cols.weight[i];
                    float v[kChannels];
                    load(oldRow[cols.index[i]], v);
                    for (int c = 0; c < kChannels; ++c) sum[c] += weight * v[c];
                }
            }
            store(sum, out[x]);
        }
    }
};

IImageTexture::~IImageTexture() = default;

ImageTexture::ImageTexture(const EntityHolder<const IDataSource>& source) {
    try {
        if (!source) throw Exception(u"No texture source specified");
        // Done before anything is opened or decoded, so getFilePath can name the file of a texture
        // that failed to load. Other kinds of source leave physicalPath as it was.
        if (const auto* file = dynamic_cast<const FileDataSource*>(source.get()))
            if (const Optional<Io::Path> path = file->getPhysicalPath()) physicalPath = path->genericStr();
        const Optional<Io::ContentType> contentType = source->getContentType();
        if (!contentType) throw Exception(u"Texture source's content type not specified");
        if (isDevelopmentEnviro())
            DebugLogger(String::fromAscii(kTextureSourceFile), __LINE__,
                        String(u"Verrin::ImageTexture::ImageTexture"), String(u"texture"))
                << u"Loading" << source->getDescription();
        AutoPtr<Io::SeekableBinaryInputStream> stream = source->openForReading();
        const Expected<ImageFormat, String> format = getImageFormatFromContentType(*contentType);
        if (!format) Detail::throwUnexpected(format.error());
        Expected<Image, String> image = makeImage(*stream, format.value(), TaskProgress());
        // A decoder reports failure through the Expected value, not by throwing; both routes end
        // in errorMessage.
        if (image)
            takeImage(std::move(image.value()));
        else
            errorMessage = image.error();
    } catch (const Exception& e) {
        errorMessage = exceptionToString(e);
    } catch (...) {
        // Another kind (the heap refusing) leaves the constructor, and no destructor will free
        // the levels made so far.
        freeLevels();
        throw;
    }
}

ImageTexture::~ImageTexture() { freeLevels(); }

void ImageTexture::freeLevels() noexcept {
    // The pointers are set to null as they are freed, so a second call does no harm. The levels
    // themselves stay in the list, which is why takeImage clears it afterwards.
    for (Level& level : mipLevels)
        if (level.pixelData) Detail::verrinFreeNonNull(std::exchange(level.pixelData, nullptr));
}

void ImageTexture::takeImage(Image image) {
    const Image::Descriptor descriptor = image.descriptor();
    Image::PixelData pixels = std::move(image).data();
    // Takes charge of the pixels before the checks, so that a throw below frees them.
    LevelBuffer owned{pixels.pointer};
    // The pixels are walked as width x height of the format: a decoder that handed over fewer
    // bytes, or no pixels at all, fails the texture before anything reads them.
    if (descriptor.imageSize.x < 1 || descriptor.imageSize.y < 1)
        throw Exception(String(u"The decoded image has no pixels"));
    const int64_t required = descriptor.requiredBufferSize();
    if (pixels.size < required) {
        const std::string text = "The decoded image holds " + std::to_string(pixels.size) +
                                 " bytes of pixels, " + std::to_string(required) + " are needed";
        throw Exception(String::fromAscii(text.c_str()));
    }
    // Set after the checks, so a refused image leaves the descriptor and the levels untouched.
    imageDescriptor = descriptor;
    freeLevels();
    mipLevels.clear();
    // Room is made while owned still holds the pixels; once released they would be lost if add had
    // to allocate and failed.
    mipLevels.reserve(1);
    // The level keeps the size that was handed over, which may exceed the required one.
    mipLevels.add(Level{owned.release(), pixels.size, descriptor.imageSize});
    reduceToGrey();
    generateMipLevels();
}

// Switches to the grey format that the conversion table names if the first three components of all
// pixels agree; a single coloured pixel leaves the image as it is. Formats absent from the table
// are not examined.
void ImageTexture::reduceToGrey() {
    const auto grey = Image::RGB_TO_GREY_CONVERSION.find(imageDescriptor.pixelFormat);
    if (grey == Image::RGB_TO_GREY_CONVERSION.end()) return;
    const int32_t bytesPerPixel = Image::getPixelFormatBytesPerPixel(imageDescriptor.pixelFormat);
    if (bytesPerPixel == 0) Detail::throwStopException(kTextureSourceFile, __LINE__);
    // Bytes per component: an Rgba16 pixel has 8 bytes and 4 channels, so c is 2.
    const size_t c = size_t(bytesPerPixel / Image::getPixelFormatChannelCount(imageDescriptor.pixelFormat));
    const bool fourth = Image::hasPixelFormatFourthComponent(imageDescriptor.pixelFormat);
    Level& level = mipLevels[0];
    const int64_t count = int64_t(level.levelSize.x) * level.levelSize.y;
    const std::byte* pixels = level.pixelData;
    for (int64_t i = 0; i < count; ++i) {
        const std::byte* p = pixels + i * bytesPerPixel;
        // Compares bytes, not values: floats 0.0 and -0.0 count as different, while identical NaN
        // patterns count as equal. The fourth component plays no part.
        if (std::memcmp(p, p + c, c) != 0 || std::memcmp(p, p + 2 * c, c) != 0) return;
    }
    // Must precede requiredBufferSize, which takes the format from the descriptor.
    imageDescriptor.pixelFormat = grey->second;
    const int64_t size = imageDescriptor.requiredBufferSize();
    auto* reduced = static_cast<std::byte*>(verrinMalloc(uint64_t(size), 1));
    const size_t greyBytes = fourth ? 2 * c : c;
    for (int64_t i = 0; i < count; ++i) {
        const std::byte* p = pixels + i * bytesPerPixel;
        std::byte* out = reduced + i * int64_t(greyBytes);
        std::memcpy(out, p, c);
        // The fourth component moves up behind the grey one: for Rgba16, bytes 6 and 7 of the old
        // pixel become 2 and 3 of the new.
        if (fourth) std::memcpy(out + c, p + 3 * c, c);
    }
    // The old buffer is the source of the copy above, so it is freed last.
    Detail::verrinFreeNonNull(level.pixelData);
    level.pixelData = reduced;
    level.byteSize = size;
}

// Picks the stored and the float pixel type for the format at run time. A new format needs a case
// here along with its load and store overloads. The shared-exponent formats compute without an
// exponent channel.
void ImageTexture::generateMipLevels() {
    using I = Image;
    switch (imageDescriptor.pixelFormat) {
        case PF::Rgb8:
            return generateMipLevels<I::PixelRgb<uint8_t>, I::PixelRgb<float>>();
        case PF::Rgba8:
            return generateMipLevels<I::PixelRgba<uint8_t>, I::PixelRgba<float>>();
        case PF::RgbFloat:
            return generateMipLevels<I::PixelRgb<float>, I::PixelRgb<float>>();
        case PF::RgbaFloat:
            return generateMipLevels<I::PixelRgba<float>, I::PixelRgba<float>>();
        case PF::Mono8:
            return generateMipLevels<I::PixelMono<uint8_t>, I::PixelMono<float>>();
        case PF::MonoFloat:
            return generateMipLevels<I::PixelMono<float>, I::PixelMono<float>>();
        case PF::Rgbe:
            return generateMipLevels<I::PixelRgbe, I::PixelRgb<float>>();
        case PF::MonoAlpha8:
            return generateMipLevels<I::PixelMonoWithAlpha<uint8_t>, I::PixelMonoWithAlpha<float>>();
        case PF::MonoAlphaFloat:
            return generateMipLevels<I::PixelMonoWithAlpha<float>, I::PixelMonoWithAlpha<float>>();
        case PF::MonoExp:
            return generateMipLevels<I::PixelMonoWithExp, I::PixelMono<float>>();
        case PF::Rgb16:
            return generateMipLevels<I::PixelRgb<uint16_t>, I::PixelRgb<float>>();
        case PF::Rgba16:
            return generateMipLevels<I::PixelRgba<uint16_t>, I::PixelRgba<float>>();
        case PF::Mono16:
            return generateMipLevels<I::PixelMono<uint16_t>, I::PixelMono<float>>();
        case PF::MonoAlpha16:
            return generateMipLevels<I::PixelMonoWithAlpha<uint16_t>, I::PixelMonoWithAlpha<float>>();
        default:
            Detail::throwStopException(kTextureSourceFile, __LINE__);
    }
}

template <class Stored, class Computed>
void ImageTexture::generateMipLevels() {
    static_assert(sizeof(Computed) == sizeof(float) * channelsOf<Computed>());
    const Pixel size = mipLevels[0].levelSize;
    mipLevels.reserve(int32_t(std::log2(float(std::max(size.x, size.y)))) + 1);
    // Ends when both sides are 1. In a long narrow image one side gets there first and is held at
    // 1 by the max below.
    for (int32_t i = 1; !(mipLevels.last().levelSize.x == 1 && mipLevels.last().levelSize.y == 1); ++i) {
        const Level& from = mipLevels.last();
        const float halfWidth = float(from.levelSize.x) / 2.0f, halfHeight = float(from.levelSize.y) / 2.0f;
        // Odd levels round halves up and even ones down, so the errors do not all pull one way: 5
        // x 3 becomes 3 x 2, then 1 x 1. These are the size relations tapsOf tells apart, so the
        // two must change together.
        const bool up = i % 2 == 1;
        const Pixel next{std::max(1, int32_t(up ? std::ceil(halfWidth) : std::floor(halfWidth))),
                         std::max(1, int32_t(up ? std::ceil(halfHeight) : std::floor(halfHeight)))};
        const int64_t bytes = imageDescriptor.requiredBufferSize(next);
        // Filled before it joins the chain: a level that failed half way never stays.
        LevelBuffer buffer{bytes > 0 ? static_cast<std::byte*>(verrinMalloc(uint64_t(bytes), 1)) : nullptr};
        if (buffer.pixels) {
            const MipLevelGenerationWorker<Stored, Computed> worker(from, buffer.pixels, next);
            if (next.y > kRowGrain) {
                // The lambda holds worker by reference, so the call must not return before all
                // rows are done. Up to 10 rows are filtered on the calling thread instead.
                Detail::parallelFor(0, next.y, kRowGrain, TaskPriority::Highest,
                                    Scheduler::getDefaultScheduler(), {},
                                    [&worker](int32_t y) { worker.row(y); });
            } else {
                for (int32_t y = 0; y < next.y; ++y) worker.row(y);
            }
        }
        // The worker is gone by now, and from is not used again, so the list may move its
        // elements. A level without a byte size joins with no pixels, which keeps the chain going
        // down to 1 x 1.
        mipLevels.add(Level{buffer.release(), bytes > 0 ? bytes : 0, next});
    }
}

bool ImageTexture::isLoaded() const {
    // After a failure before or inside the checks of takeImage the list is empty, so the first
    // test guards the access to level 0.
    return !mipLevels.empty() && mipLevels[0].byteSize > 0 && imageDescriptor.isValid();
}

String ImageTexture::getLoadError() const { return errorMessage; }

Pixel ImageTexture::getResolution() const { return imageDescriptor.imageSize; }

String ImageTexture::getFilePath() const { return physicalPath; }

int64_t ImageTexture::getMemoryUsage() const {
    // Counts the capacity of the list, not its length, because unused slots take memory too.
    int64_t total = int64_t(sizeof(ImageTexture)) + int64_t(mipLevels.capacity()) * int64_t(sizeof(Level));
    for (const Level& level : mipLevels) total += level.byteSize;
    return total;
}

}  // namespace Verrin
