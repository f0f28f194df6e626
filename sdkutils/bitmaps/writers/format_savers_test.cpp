/*
 * Runs the image savers on small synthetic scenes and checks the files they leave on disk. The
 * scene wraps a fake pixel source that also records how it was asked (pixel format, flags, row
 * order, number of requests), so a test can check both the output bytes and the request behind
 * them. Settings such as bit depth or JPEG quality are not arguments: they reach a saver through
 * an options object attached to the source, which must be in place before the save. Some tests
 * have an image tool read the file back, others read header bytes at fixed offsets, and the last
 * ones force failures.
 */
#include "sdkutils/bitmaps/writers/format_savers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>

#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/bitmaps/writers/default_image_writer.h"

using namespace TsUtils;
using kxtest::FakePixelSource;

namespace {

using kxtest::filesStartingWith;

using kxtest::FileSizeLimit;

// A source with a colour gradient and an alpha ramp, as render output holds them.
struct GradientScene {
    // The divisors suit a 9 x 5 scene, where red, green and blue each run from 0 to exactly 1 at
    // pixel (8, 4). A taller or wider scene gives values above 1, which integer formats cannot
    // hold, so a comparison of pixel values needs a scene no larger than that.
    GradientScene(int w, int h) : source(w, h) {
        color = source.addChannel("RGB color", kChannelColor, [](int x, int y) {
            return AColor{x / 8.0f, y / 4.0f, (x + y) / 12.0f, 1.0f};
        });
        alpha = source.addChannel("Alpha", kChannelAlpha, [](int x, int y) {
            // The remainder takes the values 0 to 6, so alpha falls on seven steps from 0 to 1 and
            // jumps between neighbours: 5/6 at (1, 0) and 3/6 at (0, 1). A swapped or shifted row
            // therefore shows up in the comparison.
            const float a = ((x * 5 + y * 3) % 7) / 6.0f;
            return AColor{a, a, a, 1.0f};
        });
    }
    // Joins the two channels into the pixel a file should hold: colour from the colour channel,
    // alpha from the first component of the alpha channel. The 1.0 that the colour channel carries
    // as its own fourth component is ignored.
    AColor colorAt(int x, int y) {
        const float* p = &source.channels[color].rgba[(size_t(y) * source.width + x) * 4];
        return {p[0], p[1], p[2], source.channels[alpha].rgba[(size_t(y) * source.width + x) * 4]};
    }
    FakePixelSource source;
    int32_t color, alpha;
};

// The options a write hangs on the source.
struct WithOptions {
    // Registers the address of the member, so the object must stay where it is and must go out of
    // scope before the source does. The destructor takes the registration back, which lets the
    // next object start from default settings.
    explicit WithOptions(FakePixelSource& s) : source(s) { source.plugin.addInterface(&options, 0); }
    ~WithOptions() { source.plugin.removeInterface(&options); }
    FakePixelSource& source;
    ImageWriterOptionsInterface options;
};

// These readers build numbers byte by byte, so the result does not depend on the host's byte order
// or on alignment. Nothing checks the index: a test must know that the file is long enough. The
// bytes 01 DA read high byte first give 474.
uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (uint32_t(b[at + 1]) << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// Checks the peer's reading of a file against the scene, in the file's value range.
// JPEG files keep colour at half resolution, so only their luminance is compared.
void expectPeerMatches(const std::string& path, GradientScene& scene, int channels, double maxValue, double tolerance,
                       bool lumaOnly = false) {
    // An ASSERT in this helper leaves only the helper, not the test that called it. The size
    // checks come before the loops because the pixel reads below rely on them.
    kxtest::PeerImage peer;
    std::string log;
    ASSERT_TRUE(kxtest::peerRead(path, peer, &log)) << path << "\n" << log;
    ASSERT_EQ(peer.width, scene.source.width) << path;
    ASSERT_EQ(peer.height, scene.source.height) << path;
    ASSERT_EQ(peer.channels, channels) << path;
    for (int y = 0; y < peer.height; ++y)
        for (int x = 0; x < peer.width; ++x) {
            const AColor c = scene.colorAt(x, y);
            const float v[4] = {c.r, c.g, c.b, c.a};
            if (lumaOnly) {
                // The weights add up to 1, so the luminance stays in the file's value range. Pixel
                // (4, 2) of the 9 x 5 scene is 0.5 in all three colours and gives 127.5 for a
                // maximum of 255.
                const double expected = (0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2]) * maxValue;
                const double got =
                    0.299 * peer.at(x, y, 0) + 0.587 * peer.at(x, y, 1) + 0.114 * peer.at(x, y, 2);
                ASSERT_NEAR(got, expected, tolerance) << path << " pixel " << x << "," << y;
                continue;
            }
            // The tolerance tells rounding from truncation. Red at x = 1 is 0.125 * 255 = 31.875:
            // a rounded 32 passes a tolerance of 0.51, while a truncated 31 is off by 0.875 and
            // needs the 1.0 that the TIFF case allows.
            for (int k = 0; k < channels; ++k)
                ASSERT_NEAR(peer.at(x, y, k), v[k] * maxValue, tolerance)
                    << path << " pixel " << x << "," << y << " channel " << k;
        }
}

}  // namespace

TEST(ImageSavers, TheImageToolReadsEveryFormat) {
    GradientScene scene(9, 5);
    // The alpha field says whether an alpha channel is handed to the saver, channels what the file
    // must then hold. The two differ on purpose for BMP, JPEG and HDR, which are given an alpha
    // and still store three channels.
    struct Case {
        const char* name;
        bool alpha;
        int channels;
        double maxValue, tolerance;
        void (*configure)(ImageWriterOptionsInterface&);
    } cases[] = {
        {"a.png", true, 4, 255, 0.51, nullptr},
        {"b.png", false, 3, 65535, 1.0, [](ImageWriterOptionsInterface& x) { x.pngBitsPerChannel = 16; }},
        {"c.bmp", true, 3, 255, 0.51, nullptr},
        {"d.tga", true, 4, 255, 0.51, nullptr},
        {"e.tga", false, 3, 255, 0.51, [](ImageWriterOptionsInterface& x) { x.tgaImageType = 10; }},
        {"f.sgi", true, 4, 255, 0.51, nullptr},
        {"g.rgb", false, 3, 65535, 1.0, [](ImageWriterOptionsInterface& x) { x.sgiBitsPerChannel = 16; }},
        {"h.pic", true, 4, 255, 0.51, nullptr},
        {"i.jpg", true, 3, 255, 6.0, [](ImageWriterOptionsInterface& x) { x.jpegQuality = 100; }},
        {"j.tif", true, 4, 255, 1.0, nullptr},
        {"k.tif", false, 3, 65535, 1.0,
         [](ImageWriterOptionsInterface& x) { x.tiffBitsPerChannel = 16, x.tiffInterleaved = 1; }},
        {"l.tiff", true, 4, 1.0, 1e-6, [](ImageWriterOptionsInterface& x) { x.tiffBitsPerChannel = 32; }},
        {"m.hdr", true, 3, 1.0, 0.01, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh options object for each case keeps one case's bit depth or image type from
        // leaking into the next.
        WithOptions o(scene.source);
        if (c.configure) c.configure(o.options);
        std::string path = kxtest::scratchPath(c.name);
        // Format index -1 selects the saver by extension, so this call also covers the second
        // spellings .rgb for SGI and .tiff for TIFF.
        ErrorCode r = SaveImageFile_pb(path.c_str(), &scene.source, scene.color, c.alpha ? scene.alpha : -1,
                                       -1, 0, 1.0f, nullptr, nullptr);
        ASSERT_TRUE(r.isOk()) << c.name << ": " << r.toString().c_str();
        // The one match is the finished file; a temporary left beside it under a name with the
        // same start would make it two.
        EXPECT_EQ(filesStartingWith(path), 1) << c.name;
        expectPeerMatches(path, scene, c.channels, c.maxValue, c.tolerance,
                          std::strstr(c.name, ".jpg") != nullptr);
    }
}

TEST(ImageSavers, HeaderBytes) {
    GradientScene one(1, 3);
    std::string bmp = kxtest::scratchPath("w1.bmp");
    ASSERT_TRUE(SaveBMPFile_pb(bmp.c_str(), &one.source, one.color, -1, 0).isOk());
    std::vector<uint8_t> b = kxtest::readBytes(bmp);
    // One 24-bit pixel takes 3 bytes and a BMP row is padded to a multiple of 4, so three rows of
    // 4 bytes follow the 54-byte header: 66 bytes in all.
    EXPECT_EQ(b.size(), 54u + 4 * 3);
    EXPECT_EQ(le32(b, 2), 54u + 4 * 3);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(int32_t(le32(b, 22)), 3);  // positive height: bottom row first
    EXPECT_EQ(b[57], 0);                 // the padding byte is zero
    EXPECT_EQ(one.source.lastFlags & kDeliverLastFirst, kDeliverLastFirst);
    EXPECT_EQ(one.source.rowsInOrder.front(), 2);

    GradientScene scene(5, 2);
    WithOptions o(scene.source);
    std::string pic = kxtest::scratchPath("h.pic");
    ASSERT_TRUE(SavePICFile_pb(pic.c_str(), &scene.source, scene.color, -1, 0).isOk());
    std::vector<uint8_t> p = kxtest::readBytes(pic);
    // Stops the test here if the file is short, since the reads below go up to byte 111 without a
    // check.
    ASSERT_GT(p.size(), 112u);
    EXPECT_EQ(be32(p, 0), 0x5380F634u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[8])), "File written by rastkit/Zelk 1.5");
    EXPECT_EQ(p[87], 0);  // the 80-byte comment field ends at 88
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[88]), 4), "PICT");
    EXPECT_EQ(be16(p, 92), 5u);
    EXPECT_EQ(be16(p, 94), 2u);
    EXPECT_EQ(be32(p, 96), 0x3F800000u);
    EXPECT_EQ(be16(p, 100), 3u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 104, p.begin() + 112),
              (std::vector<uint8_t>{1, 8, 2, 0xE0, 0, 8, 2, 0x10}));
    EXPECT_EQ(scene.source.lastFormat, kPixelRGBA8);  // PIC asks for RGBA whatever the alpha

    o.options.sgiBitsPerChannel = 16;
    std::string longName = kxtest::scratchPath(std::string(100, 'n') + ".sgi");
    ASSERT_TRUE(SaveSGIFile_pb(longName.c_str(), &scene.source, scene.color, scene.alpha, 0).isOk());
    std::vector<uint8_t> s = kxtest::readBytes(longName);
    EXPECT_EQ(be16(s, 0), 474u);
    EXPECT_EQ(s[3], 2);
    EXPECT_EQ(be16(s, 10), 4u);
    EXPECT_EQ(be32(s, 16), 65535u);
    // The string is built up to the first zero byte, so equality proves two things: the long name
    // was cut to 79 characters, and a zero at byte 103 ends it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[24])), longName.substr(0, 79));
    // The first plane is red: the bottom row's first red sample follows the header.
    const uint32_t red = uint32_t(scene.colorAt(0, 1).r * 65535.0f + 0.5f);
    EXPECT_EQ(be16(s, 512), red);
    // Four planes of 5 x 2 samples at 2 bytes each make 80 bytes after the 512-byte header, so the
    // planes are stored uncompressed.
    EXPECT_EQ(s.size(), 512u + 4 * 5 * 2 * 2);
    // The PIC save above asked this source once. SGI keeps its planes apart, and the saver asks
    // again for each of the four.
    EXPECT_EQ(scene.source.requests, 1 + 4);

    for (bool alpha : {true, false}) {
        std::string tga = kxtest::scratchPath(alpha ? "a.tga" : "b.tga");
        ASSERT_TRUE(
            SaveTGAFile_pb(tga.c_str(), &scene.source, scene.color, alpha ? scene.alpha : -1, 0).isOk());
        std::vector<uint8_t> t = kxtest::readBytes(tga);
        EXPECT_EQ(t[2], 2);
        EXPECT_EQ(le16(t, 12), 5u);
        EXPECT_EQ(t[16], alpha ? 32 : 24);
        // 0x20 marks the top row as first; the low bits hold the number of alpha bits, 8 or 0.
        EXPECT_EQ(t[17], alpha ? 0x28 : 0x20);
        EXPECT_EQ(t.size(), 18u + 5 * 2 * (alpha ? 4 : 3));
    }
    // An image type other than 2 and 10 leaves the pixel data out.
    o.options.tgaImageType = 3;
    std::string odd = kxtest::scratchPath("odd.tga");
    ASSERT_TRUE(SaveTGAFile_pb(odd.c_str(), &scene.source, scene.color, -1, 0).isOk());
    EXPECT_EQ(kxtest::readBytes(odd).size(), 18u);
}

// A requested depth of 24 or 12 falls back to 8 bits per sample, and 32 means float samples, not
// integers.
TEST(ImageSavers, TiffSampleSizes) {
    GradientScene scene(4, 2);
    WithOptions o(scene.source);
    struct Case {
        int32_t asked, written;
        const char* format;
    } cases[] = {{24, 8, "uint8"}, {12, 8, "uint8"}, {16, 16, "uint16"}, {32, 32, "float"}};
    for (const Case& c : cases) {
        o.options.tiffBitsPerChannel = c.asked;
        std::string path = kxtest::scratchPath("bits" + std::to_string(c.asked) + ".tif");
        ASSERT_TRUE(SaveTIFFile_pb(path.c_str(), &scene.source, scene.color, -1, 0).isOk());
        std::string info;
        ASSERT_EQ(kxtest::runCommand("oiiotool --info " + kxtest::quote(path), &info), 0);
        EXPECT_NE(info.find(std::string("3 channel, ") + c.format), std::string::npos)
            << c.asked << ": " << info;
    }
    EXPECT_EQ(tiffIntegerSample(1.5f, 8), 255u);
    EXPECT_EQ(tiffIntegerSample(-0.2f, 8), 0u);
    // A NaN has to be caught before the conversion, because casting it to an integer is undefined
    // in C++.
    EXPECT_EQ(tiffIntegerSample(NAN, 8), 0u);
    // The sample is truncated, not rounded: 0.5 * 255 = 127.5 becomes 127.
    EXPECT_EQ(tiffIntegerSample(0.5f, 8), 127u);
    EXPECT_EQ(tiffIntegerSample(1.0f, 16), 65535u);
}

TEST(ImageSavers, PngColourTypesAndSixteenBitLines) {
    GradientScene scene(3, 2);
    WithOptions o(scene.source);
    for (bool alpha : {false, true}) {
        std::string path = kxtest::scratchPath(alpha ? "rgba.png" : "rgb.png");
        ASSERT_TRUE(
            SavePNGFile_pb(path.c_str(), &scene.source, scene.color, alpha ? scene.alpha : -1, 0).isOk());
        std::vector<uint8_t> b = kxtest::readBytes(path);
        // Byte 25 follows the 8-byte signature, the chunk's length and type (8), width and height
        // (8) and the bit depth (1).
        EXPECT_EQ(b[25], alpha ? 6 : 2);  // IHDR colour type
        EXPECT_EQ(scene.source.lastFormat, alpha ? kPixelRGBA8 : kPixelRGB8);
        EXPECT_EQ(scene.source.lastOrder, 1);
    }
    // An 18-byte line is swapped in three 8-byte steps inside its 25-byte buffer.
    uint8_t line[25];
    // Each byte holds its own index, so a swapped pair is visible as two exchanged numbers.
    for (int i = 0; i < 25; ++i) line[i] = uint8_t(i);
    swapPngLine16(line, 18);
    EXPECT_EQ(line[0], 1);
    EXPECT_EQ(line[17], 16);
    EXPECT_EQ(line[22], 23);  // the third step reaches past the line
    // Three steps cover bytes 0 to 23 and leave this one alone. A line buffer must therefore have
    // room for the line length rounded up to a multiple of 8.
    EXPECT_EQ(line[24], 24);
}

TEST(ImageSavers, RoutingAndFailures) {
    GradientScene scene(4, 4);
    for (int32_t index : {9, 10}) {
        std::string path = kxtest::scratchPath("never" + std::to_string(index));
        ErrorCode r =
            SaveImageFile_pb(path.c_str(), &scene.source, scene.color, -1, index, 0, 1.0f, nullptr, nullptr);
        EXPECT_EQ(r.getCode(), 5);
        EXPECT_EQ(filesStartingWith(path), 0);
    }
    EXPECT_EQ(SaveImageFile_pb("x.xyz", &scene.source, 0, -1, -1, 0, 1, nullptr, nullptr).getCode(), 5);
    EXPECT_EQ(SaveImageFile_pb("x.psd", &scene.source, 0, -1, -1, 0, 1, nullptr, nullptr).getCode(), 5);

    // A file that cannot be created gives code 1, with the saver's own name as location; a write
    // that fails later gives 7.
    ErrorCode r = SaveTGAFile_pb("/nonexistent-folder/x.tga", &scene.source, scene.color, -1, 0);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->location, "SaveTGAFile_pb");
    EXPECT_STREQ(r.first()->message, "Failed to open file: 2 (3)");
    r = SaveHDRFile_pb("/nonexistent-folder/x.hdr", &scene.source, scene.color, -1, 0);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->message, "Failed to save file /nonexistent-folder/x.hdr");

    // The colour-correction mode and the delivery flags follow the save flags.
    std::string path = kxtest::scratchPath("flags.bmp");
    ASSERT_TRUE(SaveBMPFile_pb(path.c_str(), &scene.source, scene.color, -1, 0x200 | 0x2000).isOk());
    EXPECT_EQ(scene.source.lastColorCorrectionMode, 4);
    EXPECT_EQ(scene.source.lastFlags, 24 | kDeliverLastFirst);
    ASSERT_TRUE(
        SaveHDRFile_pb(kxtest::scratchPath("cc.hdr").c_str(), &scene.source, scene.color, scene.alpha, 0x200)
            .isOk());
    // The same save flag leads to mode 1 here and mode 4 for BMP. The alpha passed in is dropped
    // before the source is asked.
    EXPECT_EQ(scene.source.lastColorCorrectionMode, 1);
    EXPECT_EQ(scene.source.lastAlpha, -1);
}

TEST(ImageSavers, AFailedWriteLeavesTheOldFile) {
    const char* names[] = {"full.png", "full.bmp", "full.tga", "full.sgi",
                           "full.pic", "full.jpg", "full.tif", "full.hdr"};
    // Noise, so that no format compresses the image below the limit.
    GradientScene scene(64, 64);
    // The replacement must hold exactly 64 * 64 * 4 floats, the size the source's row and column
    // arithmetic expects.
    scene.source.channels[scene.color].rgba.clear();
    uint32_t seed = 12345;
    for (int i = 0; i < 64 * 64 * 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, which a
        // float holds exactly.
        scene.source.channels[scene.color].rgba.push_back(float(seed >> 8) / float(1 << 24));
    }
    for (const char* name : names) {
        std::string path = kxtest::scratchPath(name);
        kxtest::writeBytes(path, {9, 9, 9});
        ErrorCode r;
        {
            // The inner block confines the limit to the save. The three old bytes are far below
            // 600, so they can only change if the saver touches the final name.
            FileSizeLimit limit(600);
            r = SaveImageFile_pb(path.c_str(), &scene.source, scene.color, scene.alpha, -1, 0, 1.0f, nullptr,
                                 nullptr);
        }
        EXPECT_EQ(r.getCode(), 7) << name << ": " << r.toString().c_str();
        EXPECT_EQ(kxtest::readBytes(path), (std::vector<uint8_t>{9, 9, 9})) << name;
        EXPECT_EQ(filesStartingWith(path), 1) << name;
    }
    // A source that fails half-way: its error is the result, and no file appears.
    for (const char* name : {"broken.png", "broken.bmp", "broken.tif", "broken.hdr", "broken.jpg"}) {
        GradientScene failing(8, 8);
        // Three of the eight rows arrive before the error, so the saver fails with a partly
        // written file in hand.
        failing.source.failAfterLines = 3;
        std::string path = kxtest::scratchPath(name);
        ErrorCode r =
            SaveImageFile_pb(path.c_str(), &failing.source, failing.color, -1, -1, 0, 1.0f, nullptr, nullptr);
        // The source's own code and location must come through unchanged, not be replaced by the
        // saver's write error 7.
        EXPECT_EQ(r.getCode(), 2) << name;
        EXPECT_STREQ(r.first()->location, "FakePixelSource") << name;
        EXPECT_EQ(filesStartingWith(path), 0) << name;
    }
}
