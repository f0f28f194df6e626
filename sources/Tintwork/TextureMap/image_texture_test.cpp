/*
 * Tests how ImageTexture turns a data source into a mip chain: level sizes, filter weights,
 * integer rounding, storage of grey images, error texts and memory use. Many tests pass chosen
 * pixels through a raw test format, so that a level's bytes can be worked out by hand; some others
 * read PNG files written by an external tool. The constructor does the whole load, and the getters
 * then show its result. A failed decode throws nothing and is reported by isLoaded() and
 * getLoadError(), whereas a refused allocation leaves the constructor as std::bad_alloc.
 */
#include "sources/Tintwork/TextureMap/image_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/verrin_image/testdata/image_files_test.h"
#include "platform/verrin_image/testdata/test_decoders.h"
#include "sources/Tintwork/testdata/map_parameters.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/file_data_source.h"

namespace {

using namespace Verrin;
using kestrix::testing::rawTestImage;
using tintwork::testing::memorySource;
using PF = Image::PixelFormat;

// Copies the view into a std::u16string, which the checks can compare with a literal or search for
// a prefix.
std::u16string textureText(StringView v) { return std::u16string(v.begin(), v.end()); }

class ImageTextureTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The library is started before the decoders are
    // registered, and both then serve all tests.
    static void SetUpTestSuite() {
        Lib::startup();
        kestrix::testing::registerTestImageDecoders();
    }

    // A 5 x 3 png at path, written by the image peer: each row differs from the others, and no
    // pixel is grey.
    static EntityHolder<const IDataSource> patternPngFile(const std::string& path) {
        // The tool has to write the file first, as a texture made from the returned source reads
        // it from disk.
        kestrix::testing::runPeer("oiiotool " + kestrix::testing::patternArgs(5, 3, 3) + " -d uint8 -o " +
                                  path);
        return FileDataSource::create(Io::Path(String::fromUtf8(path.c_str(), '?')),
                                      Io::ContentType(String(u"image/png")));
    }
    // The content type is what marks these bytes as the raw test format.
    static EntityHolder<const IDataSource> rawSource(const std::vector<uint8_t>& raw) {
        return memorySource(raw, kestrix::testing::rawTestImageType());
    }
    // T is the type of one channel, or uint8_t where a test spells out the bytes of wider pixels
    // itself.
    template <class T>
    static ImageTexture texture(int32_t width, int32_t height, PF format, const std::vector<T>& pixels) {
        return ImageTexture(rawSource(rawTestImage(width, height, format, pixels)));
    }
    // Reads the index-th T of a level, counted in channels and not in pixels: in an Rgba16 level,
    // index 3 is the first pixel's alpha. The copy by memcpy puts no alignment demand on
    // pixelData. Neither level nor index is checked, so callers must stay within the chain and the
    // level's byteSize.
    template <class T>
    static T at(const ImageTexture& t, int32_t level, int64_t index) {
        T value;
        std::memcpy(&value, t.getMipLevels()[level].pixelData + index * int64_t(sizeof(T)), sizeof(T));
        return value;
    }
};

// The rounding direction belongs to the step, not to the size: the first step rounds up, the
// second down, and so on. Width 13 gives 7 (6.5 up), 3 (3.5 down), 2 (1.5 up) and 1. A side that
// has reached 1 stays there until the other one does too.
TEST_F(ImageTextureTest, LevelSizesHalveRoundingUpAndDownInTurn) {
    const struct {
        Pixel size;
        std::vector<Pixel> levels;
    } cases[] = {
        {{1, 1}, {{1, 1}}},
        {{8, 2}, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {{1, 8}, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {{7, 7}, {{7, 7}, {4, 4}, {2, 2}, {1, 1}}},
        {{5, 3}, {{5, 3}, {3, 2}, {1, 1}}},
        {{6, 6}, {{6, 6}, {3, 3}, {1, 1}}},
        {{13, 2}, {{13, 2}, {7, 1}, {3, 1}, {2, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y));
        // A constant picture keeps its value only if the filter weights add up to one, so the 0.5
        // expected in each level checks the weights at even and odd sizes and at the edges.
        const std::vector<float> pixels(size_t(c.size.x * c.size.y), 0.5f);
        const ImageTexture t = texture(c.size.x, c.size.y, PF::MonoFloat, pixels);
        ASSERT_TRUE(t.isLoaded()) << t.getLoadError();
        ASSERT_EQ(t.getMipLevels().size(), int32_t(c.levels.size()));
        for (int32_t i = 0; i < t.getMipLevels().size(); ++i) {
            const ImageTexture::Level& level = t.getMipLevels()[i];
            EXPECT_EQ(level.levelSize.x, c.levels[size_t(i)].x) << "level " << i;
            EXPECT_EQ(level.levelSize.y, c.levels[size_t(i)].y) << "level " << i;
            EXPECT_EQ(level.byteSize, int64_t(level.levelSize.x) * level.levelSize.y * 4);
            EXPECT_FLOAT_EQ(at<float>(t, i, 0), 0.5f);
        }
    }
}

TEST_F(ImageTextureTest, OddSizesWeighThreeOldPixels) {
    // Five columns rounded up to three: (2/5, 3/5, 0), (1/5, 3/5, 1/5), (0, 3/5, 2/5).
    const std::vector<float> row = {1, 10, 100, 1000, 10000};
    const ImageTexture up = texture(5, 1, PF::MonoFloat, row);
    ASSERT_EQ(up.getMipLevels()[1].levelSize.x, 3);
    const float fifth = 1.0f / 5.0f;
    // At the edges the weight that falls outside the row goes to the edge pixel itself, so the
    // ends keep 1 and 10000. The middle one is 2 + 60 + 200 = 262.
    EXPECT_FLOAT_EQ(at<float>(up, 1, 0), 2 * fifth * 1 + 3 * fifth * 1);
    EXPECT_FLOAT_EQ(at<float>(up, 1, 1), fifth * 10 + 3 * fifth * 100 + fifth * 1000);
    EXPECT_FLOAT_EQ(at<float>(up, 1, 2), 3 * fifth * 10000 + 2 * fifth * 10000);

    // Six rows and columns: 3 x 3, then one pixel weighing each of those by 1/3 a way.
    std::vector<float> square(36);
    // An uneven pattern, so that wrongly placed weights change the result instead of cancelling
    // out.
    for (size_t i = 0; i < square.size(); ++i) square[i] = float(i * i % 17);
    const ImageTexture down = texture(6, 6, PF::MonoFloat, square);
    ASSERT_EQ(down.getMipLevels().size(), 3);
    float sum = 0;
    for (int i = 0; i < 9; ++i) sum += at<float>(down, 1, i);
    // The second step rounds 3 down to 1, and the single pixel weighs all nine by 1/3 * 1/3. The
    // tolerance allows for the sum here being formed in another order than in the filter.
    EXPECT_NEAR(at<float>(down, 2, 0), sum / 9, 1e-4);

    // An even width averages pairs: the first new column is the mean of old columns 0 and 1.
    const ImageTexture even = texture(4, 1, PF::MonoFloat, std::vector<float>{3, 8, 20, 40});
    EXPECT_FLOAT_EQ(at<float>(even, 1, 0), 5.5f);
    EXPECT_FLOAT_EQ(at<float>(even, 1, 1), 30.0f);
}

// Each pair averages to a half, the one case where the two rounding rules differ: 2.5 becomes 3 in
// Mono8 but 2 in Rgb8.
TEST_F(ImageTextureTest, IntegerLevelsRoundHalvesAwayForGreyAndToEvenForColour) {
    const ImageTexture mono = texture(2, 1, PF::Mono8, std::vector<uint8_t>{2, 3});
    EXPECT_EQ(at<uint8_t>(mono, 1, 0), 3);
    const ImageTexture rgb = texture(2, 1, PF::Rgb8, std::vector<uint8_t>{2, 0, 9, 3, 0, 9});
    // Red, green and blue must differ, or the image would be stored as Mono8 and follow the other
    // rule.
    ASSERT_EQ(rgb.getImageDescriptor().pixelFormat, PF::Rgb8);
    EXPECT_EQ(at<uint8_t>(rgb, 1, 0), 2);
    const ImageTexture mono16 = texture(2, 1, PF::Mono16, std::vector<uint16_t>{1000, 1001});
    EXPECT_EQ(at<uint16_t>(mono16, 1, 0), 1001);
    const ImageTexture rgba16 =
        texture(2, 1, PF::Rgba16, std::vector<uint16_t>{1000, 0, 0, 5, 1001, 0, 0, 6});
    EXPECT_EQ(at<uint16_t>(rgba16, 1, 0), 1000);
    // Alpha 5.5 goes up to 6 while red 1000.5 goes down to 1000, which tells rounding to even from
    // plain truncation.
    EXPECT_EQ(at<uint16_t>(rgba16, 1, 3), 6);
}

// The reduction needs red, green and blue equal in each pixel; alpha or the shared exponent is
// carried over unchanged. One differing byte, even the second of a 16-bit channel, keeps the
// colour format for the whole image.
TEST_F(ImageTextureTest, AllGreyColourImagesAreStoredInTheirOneColourCounterpart) {
    const struct {
        const char* name;
        PF format, stored;
        std::vector<uint8_t> pixels;  // two pixels
        std::vector<uint8_t> level0;
    } cases[] = {
        {"rgb8", PF::Rgb8, PF::Mono8, {7, 7, 7, 9, 9, 9}, {7, 9}},
        {"rgba8", PF::Rgba8, PF::MonoAlpha8, {7, 7, 7, 1, 9, 9, 9, 2}, {7, 1, 9, 2}},
        {"rgbe", PF::Rgbe, PF::MonoExp, {7, 7, 7, 130, 0, 0, 0, 0}, {7, 130, 0, 0}},
        {"rgb16", PF::Rgb16, PF::Mono16, {1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}, {1, 2, 3, 4}},
        {"one differing pixel", PF::Rgb8, PF::Rgb8, {7, 7, 7, 9, 9, 8}, {7, 7, 7, 9, 9, 8}},
        {"second byte differs",
         PF::Rgb16,
         PF::Rgb16,
         {1, 2, 1, 3, 1, 2, 3, 4, 3, 4, 3, 4},
         {1, 2, 1, 3, 1, 2, 3, 4, 3, 4, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageTexture t = texture(2, 1, c.format, c.pixels);
        ASSERT_TRUE(t.isLoaded()) << t.getLoadError();
        EXPECT_EQ(t.getImageDescriptor().pixelFormat, c.stored);
        const ImageTexture::Level& level = t.getMipLevels()[0];
        ASSERT_EQ(level.byteSize, int64_t(c.level0.size()));
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(level.pixelData),
                                       reinterpret_cast<const uint8_t*>(level.pixelData) + level.byteSize),
                  c.level0);
        // Level 1 has one pixel instead of two, so half the bytes in the stored format, which
        // shows that the later levels use the reduced format as well.
        EXPECT_EQ(t.getMipLevels()[1].byteSize, int64_t(c.level0.size() / 2));
    }
    // Stored as grey then alpha, so the alpha moves from the fourth float to the second.
    const ImageTexture floats = texture(1, 1, PF::RgbaFloat, std::vector<float>{0.5f, 0.5f, 0.5f, 0.25f});
    EXPECT_EQ(floats.getImageDescriptor().pixelFormat, PF::MonoAlphaFloat);
    EXPECT_FLOAT_EQ(at<float>(floats, 0, 1), 0.25f);
}

TEST_F(ImageTextureTest, SharedExponentZerosStayZeroAndValuesRoundTrip) {
    // Two zero pixels, then two equal ones of R, G, B = 1.0039, 0.5039, 0.2539.
    const ImageTexture t = texture(
        4, 1, PF::Rgbe, std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 128, 64, 32, 129, 128, 64, 32, 129});
    // The coloured pixels keep the image from being reduced to MonoExp, which would halve the
    // pixel size the offsets below count on.
    ASSERT_EQ(t.getImageDescriptor().pixelFormat, PF::Rgbe);
    // Compares all four bytes at once: a zero pixel must have a zero exponent byte too, not just
    // zero mantissas.
    EXPECT_EQ(at<uint32_t>(t, 1, 0), 0u);
    // Four bytes on is the second pixel of level 1, the mean of two equal pixels, which has to
    // encode to the same bytes again.
    const auto* second = reinterpret_cast<const uint8_t*>(t.getMipLevels()[1].pixelData) + 4;
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{128, 64, 32, 129}));
    // The last level is the mean of all four: R 0.502 is 0.502 * 2^0 with a mantissa of 128.
    const auto* last = reinterpret_cast<const uint8_t*>(t.getMipLevels().last().pixelData);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{128, 64, 32, 128}));

    // The same rule for the grey form, whose pixel is two bytes: mantissa and exponent.
    const ImageTexture grey = texture(2, 1, PF::MonoExp, std::vector<uint8_t>{0, 0, 0, 0});
    EXPECT_EQ(at<uint16_t>(grey, 1, 0), 0);
}

// With 64 rows halved to 32, each new pixel is the mean of a 2 x 2 block. Checking all 1,024 of
// them would show a row that was left out or filtered from the wrong place.
TEST_F(ImageTextureTest, LevelsOfManyRowsAreFilteredWholeOnTheScheduler) {
    const int32_t n = 64;
    std::vector<float> pixels(size_t(n * n));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float((i * 37) % 101);
    const ImageTexture t = texture(n, n, PF::MonoFloat, pixels);
    ASSERT_TRUE(t.isLoaded()) << t.getLoadError();
    ASSERT_EQ(t.getMipLevels()[1].levelSize.y, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // Old pixels are addressed row by row, as the levels are: new pixel (3, 1) averages
            // columns 6 and 7 of rows 2 and 3.
            const auto p = [&](int32_t px, int32_t py) { return pixels[size_t(py * n + px)]; };
            const float mean = 0.25f * (p(2 * x, 2 * y) + p(2 * x + 1, 2 * y) + p(2 * x, 2 * y + 1) +
                                        p(2 * x + 1, 2 * y + 1));
            ASSERT_NEAR(at<float>(t, 1, y * 32 + x), mean, 1e-3) << x << ", " << y;
        }
}

// Each failure has its own text, and the texture can still be queried afterwards: no levels, a 0 x
// 0 resolution and a valid memory figure.
TEST_F(ImageTextureTest, SourcesWithoutAnImageGiveTheirErrorText) {
    const ImageTexture empty{EntityHolder<const IDataSource>()};
    EXPECT_TRUE(empty.getMipLevels().empty());
    EXPECT_FALSE(empty.isLoaded());
    EXPECT_EQ(empty.getResolution().x, 0);
    EXPECT_EQ(empty.getResolution().y, 0);
    EXPECT_EQ(textureText(empty.getLoadError()), u"No texture source specified");
    // Without levels only the object itself is counted.
    EXPECT_EQ(empty.getMemoryUsage(), int64_t(sizeof(ImageTexture)));

    const ImageTexture untyped(memorySource({1, 2, 3}, {}));
    EXPECT_EQ(textureText(untyped.getLoadError()), u"Texture source's content type not specified");
    const ImageTexture bmp(memorySource({1, 2, 3}, Io::ContentType(String(u"image/bmp"))));
    EXPECT_EQ(textureText(bmp.getLoadError()), u"Unsupported image content type: image/bmp");
    EXPECT_FALSE(bmp.isLoaded());
}

TEST_F(ImageTextureTest, TruncatedAndMislabelledFilesGiveATextureWithTheirError) {
    using namespace kestrix::testing;
    const std::string path = scratchPath("texture.png");
    runPeer("oiiotool " + patternArgs(6, 4, 3) + " -d uint8 -o " + path);
    const std::vector<uint8_t> png = fileBytes(path);
    const Io::ContentType pngType(String(u"image/png")), jpegType(String(u"image/jpeg"));
    // The whole file must load first, so that the failures below come from the cut and from the
    // wrong type.
    ASSERT_TRUE(ImageTexture(memorySource(png, pngType)).isLoaded());
    const ImageTexture truncated(
        memorySource(std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)), pngType));
    EXPECT_FALSE(truncated.isLoaded());
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the decoder's message open.
    EXPECT_EQ(textureText(truncated.getLoadError()).rfind(u"PNG: ", 0), 0u);
    // The stated content type picks the decoder, not the bytes: a PNG declared as JPEG fails with
    // a JPEG error.
    const ImageTexture mislabelled(memorySource(png, jpegType));
    EXPECT_FALSE(mislabelled.isLoaded());
    EXPECT_EQ(textureText(mislabelled.getLoadError()).rfind(u"JPEG: ", 0), 0u);
    EXPECT_TRUE(mislabelled.getMipLevels().empty());
}

TEST_F(ImageTextureTest, DecodedBytesAreCheckedBeforeAnyPixelIsRead) {
    // A decoder that hands over fewer bytes than its descriptor needs fails the texture.
    const Image::Descriptor rgb{Pixel{2, 2}, PF::Rgb8, 1.0f};
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // 2 x 2 pixels of three bytes need 12, and only five arrive.
    const ImageTexture shortData(rawSource(rawTestImage(rgb, five, 5)));
    EXPECT_FALSE(shortData.isLoaded());
    EXPECT_EQ(textureText(shortData.getLoadError()),
              u"The decoded image holds 5 bytes of pixels, 12 are needed");
    EXPECT_TRUE(shortData.getMipLevels().empty());
    // A zero width is reported as such, although five bytes would be more than enough for no
    // pixels.
    const ImageTexture noPixels(rawSource(rawTestImage({Pixel{0, 3}, PF::Rgb8, 1.0f}, five, 5)));
    EXPECT_EQ(textureText(noPixels.getLoadError()), u"The decoded image has no pixels");
    EXPECT_TRUE(noPixels.getMipLevels().empty());

    // A format outside the table stops in the mip generation; level 0 stays.
    const ImageTexture unknown(rawSource(rawTestImage({Pixel{1, 1}, PF(15), 1.0f}, five, 5)));
    EXPECT_EQ(
        textureText(unknown.getLoadError()).rfind(u"VERRIN_STOP @ Tintwork/TextureMap/ImageTexture(", 0), 0u)
        << unknown.getLoadError();
    // A level being present does not make the texture loaded; the error text decides here.
    EXPECT_EQ(unknown.getMipLevels().size(), 1);
    EXPECT_FALSE(unknown.isLoaded());
}

// Refuses the one block of the first mip level of a 64 x 64 grey image (1,024 bytes and the
// allocator's header word).
void* refuseFirstMipLevel(std::size_t bytes) { return bytes == 1024 + 8 ? nullptr : std::malloc(bytes); }

// The 4,096 bytes of level 0 are allocated normally; the 32 x 32 level after it is refused. Should
// the block size ever change, nothing is refused and the check of the flag fails.
TEST_F(ImageTextureTest, AHeapFailureLeavesTheConstructorWithoutLosingTheLevels) {
    const std::vector<uint8_t> pixels(64 * 64, 7);
    const EntityHolder<const IDataSource> source = rawSource(rawTestImage(64, 64, PF::Mono8, pixels));
    // Measured once the source exists, so that its own memory is in both figures and only what the
    // texture leaves behind could make them differ.
    const int64_t before = getVerrinMemoryStats().allocatedMemory;
    const Detail::HeapCall previous = Detail::setHeapCallForTests(&refuseFirstMipLevel);
    bool refused = false;
    try {
        const ImageTexture t(source);
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    // The former heap call is put back before the checks, so that neither they nor later tests run
    // with the refusing one.
    Detail::setHeapCallForTests(previous);
    EXPECT_TRUE(refused);
    // Level 0, decoded before the refusal, went with the constructor.
    EXPECT_EQ(getVerrinMemoryStats().allocatedMemory, before);
}

TEST_F(ImageTextureTest, RowZeroOfLevelZeroIsTheFilesTopRow) {
    using namespace kestrix::testing;
    const std::string path = scratchPath("rows.png");
    const ImageTexture file(patternPngFile(path));
    ASSERT_TRUE(file.isLoaded()) << file.getLoadError();
    // The index below counts three channels per pixel, which holds only while the image is not
    // stored as grey.
    ASSERT_EQ(file.getImageDescriptor().pixelFormat, PF::Rgb8);
    // The tool's own reading of the file is the reference; as the rows differ, an upside-down
    // level 0 would not match.
    const PeerPixels peer = peerPixels(path);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(at<uint8_t>(file, 0, (y * 5 + x) * 3 + c), peer.at(x, y, c)) << x << ", " << y;
}

TEST_F(ImageTextureTest, FilePathsAndMemoryUsage) {
    using namespace kestrix::testing;
    const std::string path = scratchPath("usage.png");
    const ImageTexture file(patternPngFile(path));
    ASSERT_TRUE(file.isLoaded()) << file.getLoadError();
    EXPECT_EQ(file.getFilePath().toUtf8().text(), path);
    EXPECT_NEAR(file.getImageDescriptor().imageGamma, 2.2f, 1e-3);

    const ImageTexture memory(memorySource(fileBytes(path), Io::ContentType(String(u"image/png"))));
    ASSERT_TRUE(memory.isLoaded());
    // A memory source has no path, so the path stays empty even though the bytes came from a file.
    EXPECT_TRUE(memory.getFilePath().empty());
    int64_t levelBytes = 0;
    for (const ImageTexture::Level& level : memory.getMipLevels()) levelBytes += level.byteSize;
    // Three bytes per pixel for the levels 5 x 3, 3 x 2 and 1 x 1: 45 + 18 + 3 = 66.
    EXPECT_EQ(levelBytes, 5 * 3 * 3 + 3 * 2 * 3 + 1 * 1 * 3);
    // The level array counts with its capacity, not its size, as the spare entries take up memory
    // too.
    EXPECT_EQ(memory.getMemoryUsage(),
              levelBytes + memory.getMipLevels().capacity() * int64_t(sizeof(ImageTexture::Level)) +
                  int64_t(sizeof(ImageTexture)));
    EXPECT_EQ(memory.getStoredGamma(), 1.0f);
    EXPECT_EQ(memory.getStoredGammaInverse(), 1.0f);
}

}  // namespace
