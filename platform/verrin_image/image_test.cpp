/*
 * Checks the pixel format table, buffer sizes, ownership, decoder choice, registration and size
 * limits using small hand-made inputs rather than real picture files. Where decoding is exercised,
 * a subtype gives an ImageFormat, makeImage runs the decoder registered under it, and the result
 * is an image or an error text compared word for word. Registered decoders and the byte limit
 * outlive a single test. A test that replaces a decoder or lowers the limit therefore affects
 * those run after it in the same process, and the limit test expects to find the default on entry.
 */
#include "platform/verrin_image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/stream.h"

namespace {

using namespace Verrin;
using PF = Image::PixelFormat;

// Copies the UTF-16 units into a standard string, so that EXPECT_EQ compares texts by content and
// an expected text can be put together with +.
std::u16string units(StringView v) { return std::u16string(v.begin(), v.end()); }

TEST(PixelFormats, TableOfSizesChannelsAndFourthComponents) {
    struct Row {
        PF format;
        int32_t bytes, channels;
        bool fourth;
        // Ties the table to the pixel structs: padding in a struct would make its sizeof differ
        // from the packed byte count. 0 marks a value without a struct and skips that comparison.
        size_t pixelSize;
    };
    const Row rows[] = {
        {PF::None, 0, 0, false, 0},
        {PF::Rgb8, 3, 3, false, sizeof(Image::PixelRgb<uint8_t>)},
        {PF::Rgba8, 4, 4, true, sizeof(Image::PixelRgba<uint8_t>)},
        {PF::RgbFloat, 12, 3, false, sizeof(Image::PixelRgb<float>)},
        {PF::RgbaFloat, 16, 4, true, sizeof(Image::PixelRgba<float>)},
        {PF::Mono8, 1, 1, false, sizeof(Image::PixelMono<uint8_t>)},
        {PF::MonoFloat, 4, 1, false, sizeof(Image::PixelMono<float>)},
        {PF::Rgbe, 4, 4, true, sizeof(Image::PixelRgbe)},
        {PF::MonoAlpha8, 2, 2, false, sizeof(Image::PixelMonoWithAlpha<uint8_t>)},
        {PF::MonoAlphaFloat, 8, 2, false, sizeof(Image::PixelMonoWithAlpha<float>)},
        {PF::MonoExp, 2, 2, false, sizeof(Image::PixelMonoWithExp)},
        {PF::Rgb16, 6, 3, false, sizeof(Image::PixelRgb<uint16_t>)},
        {PF::Rgba16, 8, 4, true, sizeof(Image::PixelRgba<uint16_t>)},
        {PF::Mono16, 2, 1, false, sizeof(Image::PixelMono<uint16_t>)},
        {PF::MonoAlpha16, 4, 2, false, sizeof(Image::PixelMonoWithAlpha<uint16_t>)},
        {PF(15), 0, 0, false, 0},
        {PF(-1), 0, 0, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.format));
        EXPECT_EQ(Image::getPixelFormatBytesPerPixel(r.format), r.bytes);
        EXPECT_EQ(Image::getPixelFormatChannelCount(r.format), r.channels);
        EXPECT_EQ(Image::hasPixelFormatFourthComponent(r.format), r.fourth);
        if (r.pixelSize) {
            EXPECT_EQ(size_t(r.bytes), r.pixelSize);
        }
    }
}

TEST(PixelFormats, GreyCounterpartsKeepTheComponentSizeAndTheFourthComponent) {
    const std::pair<PF, PF> expected[] = {{PF::Rgb8, PF::Mono8},         {PF::Rgba8, PF::MonoAlpha8},
                                          {PF::RgbFloat, PF::MonoFloat}, {PF::RgbaFloat, PF::MonoAlphaFloat},
                                          {PF::Rgbe, PF::MonoExp},       {PF::Rgb16, PF::Mono16},
                                          {PF::Rgba16, PF::MonoAlpha16}};
    // The loop below proves that the seven pairs are present; the size proves that the map holds
    // no others.
    EXPECT_EQ(Image::RGB_TO_GREY_CONVERSION.size(), 7);
    for (const auto& [colour, grey] : expected) {
        const auto it = Image::RGB_TO_GREY_CONVERSION.find(colour);
        ASSERT_NE(it, Image::RGB_TO_GREY_CONVERSION.end());
        EXPECT_EQ(it->second, grey);
        // Bytes of one component, from which the grey size follows. Rgba16 has 8 / 4 = 2 bytes and
        // a fourth component, so its counterpart needs 2 * 2 = 4, the size of MonoAlpha16. Rgb16
        // has 6 / 3 = 2 and no fourth, so Mono16 needs 2.
        const int32_t component =
            Image::getPixelFormatBytesPerPixel(colour) / Image::getPixelFormatChannelCount(colour);
        EXPECT_EQ(Image::getPixelFormatBytesPerPixel(grey),
                  component * (Image::hasPixelFormatFourthComponent(colour) ? 2 : 1));
    }
}

TEST(ImageDescriptor, ValidityAndBufferSizes) {
    const Image::Descriptor rgb{Pixel{5, 3}, PF::Rgb16, 2.2f};
    EXPECT_TRUE(rgb.isValid());
    EXPECT_EQ(rgb.requiredBufferSize(), 5 * 3 * 6);
    // This overload takes the size from its argument and just the format from the descriptor: 2 *
    // 7 * 6 = 84 bytes, whatever the descriptor's own 5 x 3. A side of zero or less gives 0, never
    // a negative size.
    EXPECT_EQ(rgb.requiredBufferSize(Pixel{2, 7}), 2 * 7 * 6);
    EXPECT_EQ(rgb.requiredBufferSize(Pixel{0, 7}), 0);
    EXPECT_EQ(rgb.requiredBufferSize(Pixel{-2, 7}), 0);
    EXPECT_FALSE((Image::Descriptor{Pixel{0, 3}, PF::Rgb8, 1}.isValid()));
    EXPECT_FALSE((Image::Descriptor{Pixel{3, 3}, PF::None, 1}.isValid()));
    EXPECT_FALSE((Image::Descriptor{Pixel{3, 3}, PF(15), 1}.isValid()));
    EXPECT_EQ((Image::Descriptor{Pixel{3, 3}, PF(15), 1}.requiredBufferSize()), 0);
    // The largest sizes saturate instead of wrapping round to a small buffer.
    EXPECT_EQ((Image::Descriptor{Pixel{INT32_MAX, INT32_MAX}, PF::RgbaFloat, 1}.requiredBufferSize()),
              INT64_MAX);
}

// Two images and the test hold the same pointer in turn, and both destructors run at the end. Each
// handover must therefore leave the source with a null pointer, or the buffer would be freed
// twice.
TEST(ImageOwnership, DataHandsTheBytesOverOnce) {
    auto* bytes = static_cast<std::byte*>(verrinMalloc(12, 1));
    Image image(Image::Descriptor{Pixel{2, 2}, PF::Rgb8, 1}, Image::PixelData{bytes, 12});
    Image moved(std::move(image));
    EXPECT_EQ(image.pixels(), nullptr);
    const Image::PixelData data = std::move(moved).data();
    EXPECT_EQ(data.pointer, bytes);
    EXPECT_EQ(data.size, 12);
    EXPECT_EQ(moved.pixels(), nullptr);
    // After data() the caller owns the buffer, so the test frees it itself, with the function that
    // matches verrinMalloc.
    Detail::verrinFreeNonNull(data.pointer);
}

TEST(ImageContentTypes, SubtypesChooseTheDecoderIgnoringCase) {
    struct Row {
        const char16_t* type;
        int32_t sameAs;  // index of the row with the same format, -1 for an error
    };
    const Row rows[] = {
        {u"image/png", 0},     {u"IMAGE/PNG", 0},  {u"image/x-png", 0},         {u"image/jpeg", 3},
        {u"image/jpg", 3},     {u"image/JPEG", 3}, {u"image/tiff", 6},          {u"image/tif", 6},
        {u"image/x-exr", 8},   {u"image/exr", 8},  {u"image/vnd.radiance", 10}, {u"image/x-hdr", 10},
        {u"image/hdr", 10},    {u"image/bmp", -1}, {u"text/png", -1},           {u"png", -1},
        {u"image/png;q=1", 0}, {u"", -1},
    };
    // One entry for each row passed, so that sameAs can index it like the table.
    Stack<ImageFormat> formats;
    for (const Row& r : rows) {
        SCOPED_TRACE(String(r.type).toUtf8().text());
        const auto format = getImageFormatFromContentType(Io::ContentType(String(r.type)));
        if (r.sameAs < 0) {
            ASSERT_FALSE(format.hasValue());
            EXPECT_EQ(units(format.error()), u"Unsupported image content type: " + std::u16string(r.type));
            // A failing row adds the empty format as a placeholder; without it the entries after
            // it would shift against their row numbers.
            formats.add(ImageFormat());
            continue;
        }
        ASSERT_TRUE(format.hasValue());
        EXPECT_NE(format.value(), ImageFormat());
        // Added before the comparison because the first row of a group names itself: row 3 has
        // sameAs 3, and formats[3] must exist by then.
        formats.add(format.value());
        EXPECT_EQ(format.value(), formats[r.sameAs]);
    }
    // Agreement inside the groups would also hold if all subtypes shared one format, so different
    // groups are compared too: PNG with JPEG, then TIFF with EXR.
    EXPECT_NE(formats[0], formats[3]);
    EXPECT_NE(formats[6], formats[8]);
}

TEST(ImageContentTypes, EveryExtensionGivesATypeItsDecoderReads) {
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"png", u"image/png"},          {u".PNG", u"image/png"},
        {u"jpg", u"image/jpeg"},         {u"jpeg", u"image/jpeg"},
        {u"JPE", u"image/jpeg"},         {u"tif", u"image/tiff"},
        {u"tiff", u"image/tiff"},        {u"exr", u"image/x-exr"},
        {u"hdr", u"image/vnd.radiance"}, {u".rgbe", u"image/vnd.radiance"},
    };
    for (const auto& [extension, type] : rows) {
        const Optional<Io::ContentType> found = getImageContentTypeFromFileExtension(extension);
        ASSERT_TRUE(found.hasValue());
        EXPECT_EQ(units(found->str()), std::u16string(type));
        // Closes the loop between the two lookups: the type found for an extension must be
        // accepted as a content type and give the same format as the expected type spelled out.
        const auto byExtension = getImageFormatFromContentType(*found);
        const auto byType = getImageFormatFromContentType(Io::ContentType(String(type)));
        ASSERT_TRUE(byExtension.hasValue());
        EXPECT_EQ(byExtension.value(), byType.value());
    }
    // Neither an empty extension nor a lone dot matches, and "pngx" shows that a known extension
    // as a mere prefix is not enough.
    for (const char16_t* other : {u"bmp", u"", u".", u"pngx", u"txt"})
        EXPECT_FALSE(getImageContentTypeFromFileExtension(other).hasValue());
}

TEST(ImageDecoderRegistration, RegisteredSubtypesDecodeAndBuiltInsStay) {
    const ImageFormat raw = kestrix::testing::registerTestImageDecoders();
    EXPECT_EQ(getImageFormatFromContentType(kestrix::testing::rawTestImageType()).value(), raw);
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    // A 2 x 1 picture in Rgb8 takes 2 * 1 * 3 = 6 bytes, the number of pixel values given and the
    // byteSize expected below.
    const std::vector<uint8_t> bytes = kestrix::testing::rawTestImage(2, 1, PF::Rgb8, pixels, 2.2f);
    Io::MemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
    const auto image = makeImage(stream, raw, TaskProgress());
    ASSERT_TRUE(image.hasValue()) << image.error();
    EXPECT_EQ(image.value().descriptor().imageSize.x, 2);
    EXPECT_EQ(image.value().byteSize(), 6);

    // A second registration under the subtype keeps its format.
    const ImageFormat again = Detail::registerImageDecoder(u"X-TEST-RAW", [](Io::SeekableBinaryInputStream&) {
        return Expected<Image, String>(makeUnexpected(String(u"replaced")));
    });
    // The format stays the same while its decoder changes, so a format obtained earlier now
    // reaches the new one. The replacement is not undone here; a later test in this process that
    // needs the raw decoder has to register it again.
    EXPECT_EQ(again, raw);
    // Decoding starts at the stream's current position, which the earlier decode has moved, so
    // each call gets a fresh stream.
    Io::MemoryInputStream second(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ(units(makeImage(second, raw, TaskProgress()).error()), u"replaced");

    EXPECT_THROW(Detail::registerImageDecoder(u"png", nullptr), Exception);
    Io::MemoryInputStream third(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ(units(makeImage(third, ImageFormat(9999), TaskProgress()).error()),
              u"Unknown image format 9999");
}

TEST(ImageDecoderRegistration, ExceptionsOfARegisteredDecoderBecomeItsErrorText) {
    const ImageFormat format = Detail::registerImageDecoder(
        u"x-test-throwing",
        [](Io::SeekableBinaryInputStream&) -> Expected<Image, String> { throw Exception(u"decoder threw"); });
    // An empty stream is enough, since this decoder throws before it reads anything.
    Io::MemoryInputStream stream(nullptr, 0);
    EXPECT_EQ(units(makeImage(stream, format, TaskProgress()).error()), u"decoder threw");
}

TEST(ImageSizeLimits, AbsurdSizesAreRefusedWithATextBeforeAllocating) {
    // The result is the reason for a refusal, so hasValue() being true means refused. A side of
    // exactly 32768 passes and 32769 does not.
    EXPECT_FALSE(Detail::checkImageSize(32768, 1, PF::Rgba8).hasValue());
    EXPECT_TRUE(Detail::checkImageSize(32769, 1, PF::Rgba8).hasValue());
    EXPECT_TRUE(Detail::checkImageSize(1, 40000, PF::Mono8).hasValue());
    EXPECT_TRUE(Detail::checkImageSize(0, 4, PF::Mono8).hasValue());
    EXPECT_FALSE(Detail::checkImageSize(32768, 32768, PF::Rgba8).hasValue());  // 4 GiB, the limit
    // Both sides are within bounds, but 32768 * 32768 * 16 bytes is 16 GiB, so the byte limit
    // alone refuses it.
    EXPECT_TRUE(Detail::checkImageSize(32768, 32768, PF::RgbaFloat).hasValue());
    const int64_t before = Detail::setImageByteLimit(1 << 20);
    EXPECT_EQ(before, int64_t(4) << 30);
    // With the limit at 1 MiB, 1024 * 1024 * 3 bytes is too much, while the same size at one byte
    // a pixel is exactly 1 MiB and passes: the limit is inclusive.
    EXPECT_TRUE(Detail::checkImageSize(1024, 1024, PF::Rgb8).hasValue());
    EXPECT_FALSE(Detail::checkImageSize(1024, 1024, PF::Mono8).hasValue());
    const auto refused = Detail::allocateImage({Pixel{1024, 1024}, PF::Rgb8, 1});
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(units(refused.error()),
              u"Image of 1024 x 1024 pixels is too large (at most 32768 pixels a side and 1 MiB of pixels)");
    // Puts back the limit that was in force on entry, because later decodes check against the same
    // value.
    Detail::setImageByteLimit(before);
}

}  // namespace
