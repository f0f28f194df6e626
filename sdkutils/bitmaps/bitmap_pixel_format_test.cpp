/*
 * Checks the format, tiled and colour answers of getBitmapPixelFormat on files made during the
 * run. A table of cases goes through one oiiotool command, so that tool must be runnable; libtiff
 * writes the half-float and palette files directly, and hand-built byte strings stand for damaged
 * files. The file checks go through expectFormat, which sets the environment variable, calls the
 * function and compares the three answers.
 */
#include "sdkutils/bitmaps/bitmap_pixel_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "platform/os/scoped_env_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;

namespace {

using kxos::ScopedEnv;

// Image files made by one run of the image tool (it is slow to start): arguments[i] then
// "-o paths[i]", with "--tile 16 16 -otex" for a mip-mapped tiled texture instead.
std::vector<std::string> makeWithTool(const std::vector<std::string>& names,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<bool>& texture) {
    // The three vectors run in parallel, one entry for each output, and the returned paths keep
    // that order. All outputs are chained into a single command line, so one bad entry can fail
    // the whole run; the paths are returned even then, and the tool's log is printed with the
    // failed expectation.
    std::string command = "oiiotool --nosoftwareattrib";
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        paths.push_back(kxtest::scratchPath(names[i]));
        command +=
            " " + arguments[i] + (texture[i] ? " --tile 16 16 -otex " : " -o ") + kxtest::quote(paths.back());
    }
    std::string log;
    EXPECT_EQ(kxtest::runCommand(command, &log), 0) << log;
    return paths;
}

// A strip TIFF of 16-bit floats, which the image tool writes as 32-bit ones.
std::string writeHalfTiff(const std::string& name, uint16_t samples) {
    const std::string path = kxtest::scratchPath(name);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Both rows fit in one strip, so the single write of strip 0 holds the whole image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // The four pixels of the 2 by 2 image times the samples: three samples make 12 values, or 24
    // bytes for the write below, which counts bytes and not values.
    std::vector<uint16_t> halves(size_t(4) * samples, 0x3800);  // 0.5
    TIFFWriteEncodedStrip(t, 0, halves.data(), tmsize_t(halves.size() * 2));
    TIFFClose(t);
    return path;
}

// The answers in the order the table's inner braces list them: {3, 0, 1} means kBitmapRGB64, not
// tiled, integer colour.
struct Expected {
    int format;
    int tiled;
    int colour;
};

void expectFormat(const std::string& path, const char* sixteenAs8, Expected expected,
                  const std::string& what) {
    // Set for every check, null meaning unset, so that the answer doesn't hang on the environment
    // the tests are started in.
    ScopedEnv env("ZELK_TEXTURES_LOAD_16BIT_AS_8BIT", sixteenAs8);
    // -5 is no valid answer, so an output that is never written shows up as a mismatch even where
    // 0 is expected.
    int tiled = -5, colour = -5;
    EXPECT_EQ(getBitmapPixelFormat(path.c_str(), &tiled, &colour), expected.format) << what;
    EXPECT_EQ(tiled, expected.tiled) << what;
    EXPECT_EQ(colour, expected.colour) << what;
}

}  // namespace

// Cases that share a file name differ in the variable alone: rgba16.png gives 3 when it is unset,
// 0 for "1" and 3 again for "yes", since only a leading '1' counts. The grey 16-bit PNG pins down
// that depth outranks channel count.
TEST(BitmapPixelFormat, FilesOfEveryKind) {
    struct Case {
        const char* name;
        const char* arguments;  // image tool arguments; a tiled texture when texture is set
        bool texture;
        const char* sixteenAs8;  // the variable's value, null for unset
        Expected expected;
    };
    // Among the TIFF rows, 32-bit integers expect the float types 6 and 1 without the colour flag,
    // and signed samples expect colour 0 even with three channels or more.
    const Case cases[] = {
        {"rgba16.png", "--pattern constant:color=0.5,0.2,0.1,1 4x3 4 -d uint16", false, nullptr, {3, 0, 1}},
        {"rgba16.png", "--pattern constant:color=0.5,0.2,0.1,1 4x3 4 -d uint16", false, "1", {0, 0, 1}},
        {"rgba16.png", "--pattern constant:color=0.5,0.2,0.1,1 4x3 4 -d uint16", false, "yes", {3, 0, 1}},
        {"rgb16.png", "--pattern constant:color=0.5,0.2,0.1 4x3 3 -d uint16", false, "1", {4, 0, 1}},
        {"grey16.png", "--pattern constant:color=0.5 4x3 1 -d uint16", false, nullptr, {3, 0, 0}},
        {"greyalpha.png", "--pattern constant:color=0.5,1 4x3 2 -d uint8", false, nullptr, {0, 0, 0}},
        {"grey.png", "--pattern constant:color=0.5 4x3 1 -d uint8", false, nullptr, {7, 0, 0}},
        {"rgb.png", "--pattern constant:color=0.5,0.2,0.1 4x3 3 -d uint8", false, nullptr, {4, 0, 1}},
        {"rgba.png", "--pattern constant:color=0.5,0.2,0.1,1 4x3 4 -d uint8", false, nullptr, {0, 0, 1}},
        {"halfrgba.exr", "--pattern constant:color=0.5,0.2,0.1,1 32x32 4 -d half", true, nullptr, {5, 1, 0}},
        {"floatgrey.exr",
         "--pattern constant:color=0.5 8x8 1 --chnames Y -d float",
         false,
         nullptr,
         {6, 0, 0}},
        {"halfgrey.exr", "--pattern constant:color=0.5 8x8 1 --chnames Y -d half", false, nullptr, {8, 0, 0}},
        {"floatrgb.exr", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d float", false, nullptr, {1, 0, 0}},
        {"signed8.tif", "--pattern constant:color=0.5,0.2,0.1 32x32 3 -d int8", true, nullptr, {10, 2, 0}},
        {"unsigned8.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint8", false, nullptr, {4, 0, 1}},
        {"mono32.tif", "--pattern constant:color=0.5 8x8 1 -d uint32", false, nullptr, {6, 0, 0}},
        {"rgb32.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint32", false, nullptr, {1, 0, 0}},
        {"rgb16.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint16", false, nullptr, {3, 0, 1}},
        {"rgb16.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint16", false, "1", {4, 0, 1}},
        {"srgb16.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d int16", false, nullptr, {12, 0, 0}},
        {"grey8.tif", "--pattern constant:color=0.5 8x8 1 -d uint8", false, nullptr, {7, 0, 0}},
        {"sgrey8.tif", "--pattern constant:color=0.5 8x8 1 -d int8", false, nullptr, {9, 0, 0}},
        {"rgba8.tif", "--pattern constant:color=0.5,0.2,0.1,1 8x8 4 -d uint8", false, nullptr, {0, 0, 1}},
        {"srgba8.tif", "--pattern constant:color=0.5,0.2,0.1,1 8x8 4 -d int8", false, nullptr, {11, 0, 0}},
        {"floatgrey.tif", "--pattern constant:color=0.5 8x8 1 -d float", false, nullptr, {6, 0, 0}},
        {"floatrgb.tif", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d float", false, nullptr, {1, 0, 0}},
        {"photo.jpg", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint8", false, nullptr, {4, 0, 1}},
        {"grey.jpg", "--pattern constant:color=0.5 8x8 1 -d uint8", false, nullptr, {7, 0, 0}},
        {"rgb.bmp", "--pattern constant:color=0.5,0.2,0.1 8x8 3 -d uint8", false, nullptr, {4, 0, 1}},
        {"greyalpha.sgi", "--pattern constant:color=0.5,1 4x4 2 -d uint8", false, nullptr, {0, 0, 0}},
        {"rgba.sgi", "--pattern constant:color=0.5,0.2,0.1,1 4x4 4 -d uint8", false, nullptr, {0, 0, 1}},
        {"sky.hdr", "--pattern constant:color=0.5,0.2,0.1 4x4 3 -d float", false, nullptr, {2, 0, 0}},
    };
    std::vector<std::string> names, arguments;
    std::vector<bool> texture;
    // Tiling stays in force for later outputs, so the textures come last.
    for (bool textures : {false, true}) {
        for (const Case& c : cases) {
            if (c.texture != textures) continue;
            // The running number keeps cases with the same name from overwriting each other's
            // file, as in 0rgba16.png and 1rgba16.png. It goes in front because the tool picks the
            // file format from the extension.
            names.push_back(std::to_string(names.size()) + c.name);
            arguments.push_back(c.arguments);
            texture.push_back(c.texture);
        }
    }
    const std::vector<std::string> paths = makeWithTool(names, arguments, texture);
    size_t i = 0;
    // This walk must visit the cases in the same order as the one that filled names, since i is
    // the only link between a case and its path. The two textures therefore take the last two
    // paths.
    for (bool textures : {false, true}) {
        for (const Case& c : cases) {
            if (c.texture != textures) continue;
            expectFormat(paths[i], c.sixteenAs8, c.expected, names[i] + " " + c.arguments);
            ++i;
        }
    }
}

// Half floats keep 16-bit types: one channel gives kBitmapMonoHalf and three give kBitmapHalf.
// Colour stays 0 even for three channels, because float samples are not integer-coded.
TEST(BitmapPixelFormat, HalfFloatTiffs) {
    expectFormat(writeHalfTiff("halfgrey.tif", 1), nullptr, {8, 0, 0}, "one half channel");
    expectFormat(writeHalfTiff("halfrgb.tif", 3), nullptr, {5, 0, 0}, "three half channels");
}

// The file stores one 8-bit sample a pixel, which by itself would mean kBitmapMonoU8. The expected
// 4 and colour 1 come out only if the header reader reports a palette file as three channels.
TEST(BitmapPixelFormat, APaletteTiffIsColour) {
    // One index a pixel: the whole-image reader delivers the entries' colours.
    const std::string path = kxtest::scratchPath("palette.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
    // libtiff takes two to the power of the bit depth entries from each table, so 8 bits need 256
    // of them although only the first three are used by the pixels.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    // Entries 0, 1 and 2 become full red, green and blue in the 16-bit range of TIFF colour maps,
    // so the four pixels below show red, green, blue and red.
    red[0] = green[1] = blue[2] = 65535;
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    uint8_t indices[4] = {0, 1, 2, 0};
    TIFFWriteEncodedStrip(t, 0, indices, sizeof indices);
    TIFFClose(t);
    expectFormat(path, nullptr, {4, 0, 1}, "palette");
}

// The damaged image files keep a genuine signature, so that their type is recognised and the
// failure comes from reading the header.
TEST(BitmapPixelFormat, UnreadableFilesNeverFail) {
    // The Radiance answer comes from the first bytes: the rest is never read.
    const std::string radiance = kxtest::Bytes().text("#?RADIANCE\nnonsense").write("broken.hdr");
    expectFormat(radiance, nullptr, {2, 0, 0}, "radiance without a header");
    // OpenEXR and TIFF files whose header cannot be read answer the float colour type.
    const std::string exr = kxtest::Bytes().u8(0x76).u8(0x2f).u8(0x31).u8(0x01).zeros(12).write("cut.exr");
    expectFormat(exr, nullptr, {1, 0, 0}, "truncated OpenEXR");
    // An 8-byte little-endian TIFF header that puts its first directory at offset 1 << 30, far
    // past the end of the file.
    const std::string tif = kxtest::Bytes().text("II").le16(42).le32(1 << 30).write("cut.tif");
    expectFormat(tif, nullptr, {1, 0, 0}, "truncated TIFF");
    // Others give the 8-bit colour type.
    const std::string png =
        kxtest::Bytes().u8(0x89).text("PNG\r\n").u8(0x1a).u8('\n').zeros(4).write("cut.png");
    expectFormat(png, nullptr, {0, 0, 0}, "truncated PNG");
    const std::string jpg = kxtest::Bytes().u8(0xff).u8(0xd8).u8(0xff).u8(0xe0).zeros(3).write("cut.jpg");
    expectFormat(jpg, nullptr, {0, 0, 0}, "truncated JPEG");
    expectFormat(kxtest::scratchPath("missing.png"), nullptr, {0, 0, 0}, "missing file");
    expectFormat(kxtest::Bytes().text("plain text").write("notes.txt"), nullptr, {0, 0, 0}, "text file");
    expectFormat("", nullptr, {0, 0, 0}, "empty name");
    // The outputs are optional.
    EXPECT_EQ(getBitmapPixelFormat(radiance.c_str(), nullptr, nullptr), 2);
    // A null name is accepted too and gives the same answer as an unknown file.
    EXPECT_EQ(getBitmapPixelFormat(nullptr, nullptr, nullptr), 0);
}
