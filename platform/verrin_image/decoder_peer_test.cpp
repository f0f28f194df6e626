// The decoders against the real peer: small images written by oiiotool decode to the pixel
// formats of the table and to the values `oiiotool --dumpdata` reports, top row first.
#include <png.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/verrin_image/image.h"
#include "platform/verrin_image/testdata/image_files_test.h"

namespace {

using namespace kestrix::testing;
using Verrin::Image;
using PF = Image::PixelFormat;

// One file to make and what its decoding must give. The file name also becomes the test's name, so
// it has to be unique in the list.
struct PeerCase {
    const char* file;
    // Placed behind the pattern on the command line, so these options act on the image already
    // made.
    std::string arguments;  // after the pattern
    int channels;           // of the pattern
    const char16_t* contentType;
    PF format;
    float gamma;
    // Scaled by the expected value once that exceeds 1, absolute below: 1e-6 allows 4e-6 at a
    // value of 4, but 1e-6 at 0.01.
    double tolerance;  // 0: exact
    // Stands last so that a case can leave it out. The run-length case asks for 19, because
    // Radiance's newer run-length rows need at least 8 pixels.
    int width = 5;
};

class DecoderPeer : public ::testing::TestWithParam<PeerCase> {};

// The peer writes the file, then both sides read the same file: the decoder under test through its
// bytes, the peer through peerPixels. Lossy formats are thus compared after their loss, which is
// why even the JPEG cases can ask for equal values.
TEST_P(DecoderPeer, DecodesToThePeersFormatAndValues) {
    const PeerCase& c = GetParam();
    const std::string path = scratchPath(c.file);
    runPeer("oiiotool --nosoftwareattrib " + patternArgs(c.width, 3, c.channels) + " " + c.arguments +
            " -o " + path);
    const auto image = decodeBytes(fileBytes(path), c.contentType);
    // This and the size checks are ASSERTs because the code after them reads the image and would
    // run on a missing or smaller one.
    ASSERT_TRUE(image.hasValue()) << image.error();
    const Image::Descriptor& d = image.value().descriptor();
    EXPECT_EQ(d.pixelFormat, c.format);
    EXPECT_NEAR(d.imageGamma, c.gamma, 1e-3);
    ASSERT_EQ(d.imageSize.x, c.width);
    ASSERT_EQ(d.imageSize.y, 3);
    EXPECT_EQ(image.value().byteSize(), d.requiredBufferSize());

    const PeerPixels peer = peerPixels(path);
    ASSERT_EQ(peer.width, c.width);
    ASSERT_EQ(peer.height, 3);
    // The shared-exponent formats keep a fourth byte that is no channel of the file.
    const int channels = d.pixelFormat == PF::Rgbe ? 3 : Image::getPixelFormatChannelCount(d.pixelFormat);
    // Checked before the loops, which index the peer's values with this channel count.
    ASSERT_EQ(peer.channels, channels);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int ch = 0; ch < channels; ++ch) {
                // Both are read as doubles, so one comparison serves 8-bit, 16-bit and float
                // formats.
                const double expected = peer.at(x, y, ch), got = componentOf(image.value(), x, y, ch);
                if (c.tolerance == 0)
                    EXPECT_EQ(got, expected) << "pixel " << x << ", " << y << " channel " << ch;
                else
                    EXPECT_NEAR(got, expected, c.tolerance * std::max(1.0, std::fabs(expected)))
                        << "pixel " << x << ", " << y << " channel " << ch;
            }
}

// Some rows differ only in how the type is spelled: IMAGE/PNG, image/jpg, image/tif and image/exr
// must reach the same decoders. The 2 x 2 tiles do not divide 5 x 3 evenly, and the 16 x 16 tile
// is larger than the image. In window.exr the data sits at (2, 3) in a 10 x 8 frame, yet 5 x 3
// pixels must come out. Rgbe is allowed 1/128, one step of an 8-bit mantissa between 128 and 255.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderPeer,
    ::testing::Values(
        PeerCase{"grey8.png", "-d uint8", 1, u"image/png", PF::Mono8, 2.2f, 0},
        PeerCase{"grey16.png", "-d uint16", 1, u"image/png", PF::Mono16, 2.2f, 0},
        PeerCase{"grey_alpha8.png", "-d uint8", 2, u"image/png", PF::MonoAlpha8, 2.2f, 0},
        PeerCase{"grey_alpha16.png", "-d uint16", 2, u"image/png", PF::MonoAlpha16, 2.2f, 0},
        PeerCase{"rgb8.png", "-d uint8", 3, u"image/png", PF::Rgb8, 2.2f, 0},
        PeerCase{"rgb16.png", "-d uint16", 3, u"image/png", PF::Rgb16, 2.2f, 0},
        PeerCase{"rgba8.png", "-d uint8", 4, u"image/png", PF::Rgba8, 2.2f, 0},
        PeerCase{"rgba16.png", "-d uint16", 4, u"IMAGE/PNG", PF::Rgba16, 2.2f, 0},
        PeerCase{"rgb.jpg", "-d uint8", 3, u"image/jpeg", PF::Rgb8, 2.2f, 0},
        PeerCase{"grey.jpg", "-d uint8", 1, u"image/jpg", PF::Mono8, 2.2f, 0},
        PeerCase{"rgb8.tif", "-d uint8 --compression lzw", 3, u"image/tiff", PF::Rgb8, 2.2f, 0},
        PeerCase{"grey8.tif", "-d uint8", 1, u"image/tiff", PF::Mono8, 2.2f, 0},
        PeerCase{"rgba16.tif", "-d uint16", 4, u"image/tiff", PF::Rgba16, 2.2f, 0},
        PeerCase{"rgb_float.tif", "-d float --compression zip", 3, u"image/tif", PF::RgbFloat, 1.0f, 1e-6},
        PeerCase{"planar.tif", "-d uint8 --planarconfig separate", 3, u"image/tiff", PF::Rgb8, 2.2f, 0},
        PeerCase{"tiled.tif", "-d uint16 --tile 16 16", 3, u"image/tiff", PF::Rgb16, 2.2f, 0},
        PeerCase{"half.tif", "-d half", 1, u"image/tiff", PF::MonoFloat, 1.0f, 1e-6},
        PeerCase{"half_rgb.exr", "-d half", 3, u"image/x-exr", PF::RgbFloat, 1.0f, 1e-6},
        PeerCase{"float_rgba.exr", "-d float --compression zip", 4, u"image/x-exr", PF::RgbaFloat, 1.0f,
                 1e-6},
        PeerCase{"y.exr", "-d half --chnames Y", 1, u"image/exr", PF::MonoFloat, 1.0f, 1e-6},
        PeerCase{"tiled.exr", "-d half --tile 2 2 --compression piz", 4, u"image/x-exr", PF::RgbaFloat, 1.0f,
                 1e-6},
        PeerCase{"window.exr", "-d float --origin +2+3 --fullsize 10x8+0+0", 3, u"image/x-exr", PF::RgbFloat,
                 1.0f, 1e-6},
        PeerCase{"rgb.hdr", "", 3, u"image/vnd.radiance", PF::Rgbe, 1.0f, 1.0 / 128},
        PeerCase{"run_length.hdr", "", 3, u"image/x-hdr", PF::Rgbe, 1.0f, 1.0 / 128, 19}),
    [](const ::testing::TestParamInfo<PeerCase>& info) {
        // GoogleTest takes only letters, digits and underscores here. The extension stays in the
        // name, so rgb8.png and rgb8.tif become rgb8_png and rgb8_tif and do not collide.
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

// Decoders run on the cache's loader and on callers' threads at once.
TEST(DecoderThreads, EveryDecoderRunsOnManyThreadsAtOnce) {
    // Paired with the types below by position; the same index also selects from bytes and
    // expected.
    const char* const files[] = {"threads.png", "threads.jpg", "threads.tif", "threads.exr", "threads.hdr"};
    const char16_t* const types[] = {u"image/png", u"image/jpeg", u"image/tiff", u"image/x-exr",
                                     u"image/x-hdr"};
    runPeer("oiiotool --nosoftwareattrib " + patternArgs(33, 17, 3) + " -d uint8 -o " +
            scratchPath(files[0]) + " -o " + scratchPath(files[1]) + " -d uint16 --compression zip -o " +
            scratchPath(files[2]) + " -d half -o " + scratchPath(files[3]) + " -o " + scratchPath(files[4]));
    // Filled completely before the first thread starts and only read afterwards, so the threads
    // share them without a lock.
    std::vector<std::vector<uint8_t>> bytes, expected;
    for (size_t k = 0; k < 5; ++k) {
        bytes.push_back(fileBytes(scratchPath(files[k])));
        // A decode on this thread alone gives the reference that the threads' results must match
        // byte for byte.
        const auto image = decodeBytes(bytes[k], types[k]);
        ASSERT_TRUE(image.hasValue()) << image.error();
        const auto* p = reinterpret_cast<const uint8_t*>(image.value().pixels());
        expected.emplace_back(p, p + image.value().byteSize());
    }
    // The threads only count; the assertion is made on the main thread once they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                // Each thread starts at another format and moves on by one: thread 3 takes 3, 4,
                // 0, 1. With eight threads on five formats, formats 0 to 2 have two threads
                // starting on them, so a decoder also runs beside itself.
                const size_t k = size_t(t + round) % 5;
                const auto image = decodeBytes(bytes[k], types[k]);
                // A failed decode leaves a null pointer, which counts as a mismatch below before
                // value() is touched.
                const auto* p =
                    image.hasValue() ? reinterpret_cast<const uint8_t*>(image.value().pixels()) : nullptr;
                if (!p || std::vector<uint8_t>(p, p + image.value().byteSize()) != expected[k]) ++mismatches;
            }
        });
    // The threads hold references to this function's locals, so they must end before it returns
    // and before the count is read.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// ---- PNG forms oiiotool does not write, written here with libpng

struct PngSpec {
    // Width and height are in pixels, while depth is bits per sample, or per index for a palette.
    int width, height, colorType, depth;
    std::vector<png_color> palette;
    // One alpha per palette entry, in palette order. It may be shorter than the palette; entries
    // beyond its end are opaque.
    std::vector<png_byte> transparency;
    double fileGamma = 0;  // 0: no gAMA chunk
    // Bytes as the file packs them, not one per pixel: three 2-bit indices share a single byte.
    std::vector<std::vector<png_byte>> rows;
};

// Returns the file's bytes from memory. On an error of libpng it records a test failure and
// returns nothing, so the caller's decode then fails as well.
std::vector<uint8_t> writePng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, where setjmp then returns nonzero. It
    // has to be set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write the test image";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            // Called once for each piece libpng writes, so it appends.
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth, spec.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Empty fields leave their chunk out, which lets one spec be written first without and then
    // with transparency.
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), int(spec.transparency.size()), nullptr);
    if (spec.fileGamma > 0) png_set_gAMA(png, info, spec.fileGamma);
    std::vector<png_bytep> rows;
    // libpng keeps these pointers instead of copying the rows, so spec must stay alive until
    // png_write_png returns. The cast only meets the signature; writing does not change the rows.
    for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    png_set_rows(png, info, rows.data());
    // No transformation, so the packed bits reach the file just as the spec gives them.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngForms, PalettesExpandToRgbOrRgbaTopRowFirst) {
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    // Two bits an index: row 0 holds indices 0 1 2, row 1 indices 3 2 1.
    PngSpec spec{3, 2, PNG_COLOR_TYPE_PALETTE, 2, palette, {}, 0, {{0b00011000}, {0b11100100}}};
    const auto rgb = decodeBytes(writePng(spec), u"image/png");
    ASSERT_TRUE(rgb.hasValue()) << rgb.error();
    EXPECT_EQ(rgb.value().descriptor().pixelFormat, PF::Rgb8);
    // Row by row: i % 3 is the column and i / 3 the row, so i = 4 is the middle of the second row,
    // index 2, blue.
    const std::vector<int> indices = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const png_color& want = palette[size_t(indices[size_t(i)])];
        EXPECT_EQ(componentOf(rgb.value(), i % 3, i / 3, 0), want.red) << i;
        EXPECT_EQ(componentOf(rgb.value(), i % 3, i / 3, 1), want.green) << i;
        EXPECT_EQ(componentOf(rgb.value(), i % 3, i / 3, 2), want.blue) << i;
    }

    spec.transparency = {255, 128, 0};  // the fourth entry stays opaque
    const auto rgba = decodeBytes(writePng(spec), u"image/png");
    ASSERT_TRUE(rgba.hasValue()) << rgba.error();
    EXPECT_EQ(rgba.value().descriptor().pixelFormat, PF::Rgba8);
    // The alphas of indices 0 1 2 3 2 1. The fourth pixel uses entry 3, for which no alpha was
    // written, and so gets 255.
    const std::vector<int> alpha = {255, 128, 0, 255, 0, 128};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(componentOf(rgba.value(), i % 3, i / 3, 3), alpha[size_t(i)]) << i;
}

TEST(PngForms, GammaChunkGivesItsInverseAndLowBitGreyExpands) {
    // One-bit grey: 1 0 1 / 0 1 0.
    const PngSpec spec{3, 2, PNG_COLOR_TYPE_GRAY, 1, {}, {}, 1 / 1.8, {{0b10100000}, {0b01000000}}};
    const auto image = decodeBytes(writePng(spec), u"image/png");
    ASSERT_TRUE(image.hasValue()) << image.error();
    EXPECT_EQ(image.value().descriptor().pixelFormat, PF::Mono8);
    // The chunk stores hundred-thousandths: 1 / 1.8 becomes 55556, whose inverse is 1.79999, hence
    // the tolerance.
    EXPECT_NEAR(image.value().descriptor().imageGamma, 1.8f, 1e-3);
    // A set bit becomes 255, not 1. Only the top three bits of each byte are pixels; the other
    // five are padding.
    const std::vector<int> values = {255, 0, 255, 0, 255, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(componentOf(image.value(), i % 3, i / 3, 0), values[size_t(i)]) << i;
}

}  // namespace
