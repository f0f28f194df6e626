#include "src/textures/texture_file_loading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/watchdog_for_tests.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/render_output/render_output_test.h"
#include "sdkutils/render_output/tsimg_bitmap.h"
#include "sdkutils/texbuf/half_float.h"

using namespace nebx;

namespace {

// Image files made by one run of the image tool, which is slow to start.
class ToolImages {
public:
    // The path the next run writes arguments' image to.
    std::string add(const std::string& name, const std::string& arguments) {
        const std::string path = kxtest::scratchPath(name);
        m_command += " " + arguments + " -o " + kxtest::quote(path);
        return path;
    }
    void make() {
        std::string log;
        ASSERT_EQ(kxtest::runCommand("oiiotool --nosoftwareattrib" + m_command, &log), 0) << log;
    }

private:
    std::string m_command;
};

TextureLoadRequest fileRequest(const std::string& path) {
    TextureLoadRequest request;
    request.path = path.c_str();
    return request;
}

TextureLoadRequest memoryRequest(const std::vector<uint8_t>& bytes, const char* format) {
    TextureLoadRequest request;
    EXPECT_TRUE(request.data.allocate(int32_t(bytes.size())));
    if (!bytes.empty()) std::memcpy(request.data.data(), bytes.data(), bytes.size());
    request.format = format;
    return request;
}

struct Level {
    uint32_t format, flags, channels, bits, rowPitch, width, height;
};

void expectLoaded(const TextureLoadRequest& request, const Level& expected, const std::string& what) {
    TextureData data;
    const TsUtils::CharString error = loadTextureFile(data, request);
    ASSERT_STREQ(error.c_str(), "") << what;
    EXPECT_EQ(data.format, expected.format) << what;
    EXPECT_EQ(data.flags, expected.flags) << what;
    EXPECT_EQ(data.channels, expected.channels) << what;
    EXPECT_EQ(data.bitsPerChannel, expected.bits) << what;
    EXPECT_EQ(data.rowPitch[0], expected.rowPitch) << what;
    EXPECT_EQ(data.width[0], expected.width) << what;
    EXPECT_EQ(data.height[0], expected.height) << what;
    EXPECT_STREQ(data.path.c_str(), request.path.c_str()) << what;
    EXPECT_TRUE(data.hasPixels()) << what;
}

// Loads a texture that must load, and be of that size, channel depth and channel count.
void loadOfShape(TextureData& data, const std::string& path, uint32_t width, uint32_t height, uint32_t bits,
                 uint32_t channels) {
    ASSERT_STREQ(loadTextureFile(data, fileRequest(path)).c_str(), "");
    ASSERT_EQ(data.width[0], width);
    ASSERT_EQ(data.height[0], height);
    ASSERT_EQ(data.bitsPerChannel, bits);
    ASSERT_EQ(data.channels, channels);
}

// A failed load says why and leaves every field as it was.
void expectRefused(const TextureLoadRequest& request, const std::string& message, const std::string& what) {
    TextureData data;
    data.path = "before";
    data.format = 777;
    data.flags = 0xf0;
    data.width[0] = 3;
    const TsUtils::CharString error = loadTextureFile(data, request);
    EXPECT_EQ(std::string(error.c_str()), message) << what;
    EXPECT_STREQ(data.path.c_str(), "before") << what;
    EXPECT_EQ(data.format, 777u) << what;
    EXPECT_EQ(data.flags, 0xf0u) << what;
    EXPECT_EQ(data.width[0], 3u) << what;
    EXPECT_EQ(data.channels, 0u) << what;
    EXPECT_FALSE(data.hasPixels()) << what;
}

// A 24-bit BMP of width x height (negative: top-down) with the given compression; its
// rows are as long as they would be uncompressed.
kxtest::Bytes bmp(int32_t width, int32_t height, uint32_t compression, size_t dataBytes) {
    kxtest::Bytes b;
    b.text("BM").le32(uint32_t(54 + dataBytes)).le32(0).le32(54);
    b.le32(40).le32(uint32_t(width)).le32(uint32_t(height)).le16(1).le16(24).le32(compression);
    b.le32(uint32_t(dataBytes)).le32(2835).le32(2835).le32(0).le32(0);
    b.fill(dataBytes, 0x40);
    return b;
}

uint32_t crc32(const std::vector<uint8_t>& bytes, size_t from) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

kxtest::Bytes& pngChunk(kxtest::Bytes& file, const char* type, const kxtest::Bytes& contents) {
    kxtest::Bytes chunk;
    chunk.text(type).add(contents.b);
    return file.be32(uint32_t(contents.b.size())).add(chunk.b).be32(crc32(chunk.b, 0));
}

// A PNG whose header chunk gives that size, followed by a few bytes of data.
kxtest::Bytes pngHeader(uint32_t width, uint32_t height) {
    kxtest::Bytes b;
    b.u8(0x89).text("PNG\r\n").u8(0x1a).u8('\n');
    pngChunk(b, "IHDR", kxtest::Bytes().be32(width).be32(height).u8(8).u8(2).u8(0).u8(0).u8(0));
    pngChunk(b, "IDAT", kxtest::Bytes().zeros(16));
    return pngChunk(b, "IEND", kxtest::Bytes());
}

constexpr uint32_t kSrgb = kTextureSrgb;

}  // namespace

TEST(TextureFileLoading, FilesOfEveryLayout) {
    const std::string colours =
        "fill:topleft=1,0,0,1:topright=0,1,0,1:bottomleft=0,0,1,1:bottomright=1,1,1,1";
    const std::string withAlpha =
        "fill:topleft=1,0,0,1:topright=0,1,0,1:bottomleft=0,0,1,1:bottomright=1,1,1,0.5";
    ASSERT_EQ(::mkdir(kxtest::scratchPath("tex_srgb").c_str(), 0755), 0);
    ToolImages tool;
    struct Case {
        std::string path;
        Level expected;
        bool normalMap = false;
    };
    const Case cases[] = {
        // A grey JPEG of three channels keeps one; JPEG colour counts as sRGB.
        {tool.add("grey.jpg", "--pattern fill:top=0.2,0.2,0.2:bottom=0.8,0.8,0.8 16x8 3 -d uint8"),
         {61, 0 | kSrgb, 1, 8, 256, 16, 8}},
        {tool.add("colour.jpg", "--pattern " + colours + " 16x8 3 -d uint8"),
         {28, 2 | kSrgb, 4, 8, 256, 16, 8}},
        // Opaque float RGBA keeps three floats; EXR is never sRGB.
        {tool.add("opaque.exr", "--pattern " + colours + " 30x4 4 -d float"), {6, 2, 3, 32, 512, 30, 4}},
        {tool.add("alpha.exr", "--pattern " + withAlpha + " 8x4 4 -d half"), {10, 3, 4, 16, 256, 8, 4}},
        {tool.add("grey.exr", "--pattern fill:top=0.25:bottom=3 8x4 1 --chnames Y -d float"),
         {41, 0, 1, 32, 256, 8, 4}},
        // Opaque RGBA bytes stay four channels, with the code telling that alpha is full.
        {tool.add("opaque.png", "--pattern " + colours + " 8x4 4 -d uint8"),
         {28, 2 | kSrgb, 4, 8, 256, 8, 4}},
        {tool.add("alpha.png", "--pattern " + withAlpha + " 8x4 4 -d uint8"),
         {28, 3 | kSrgb, 4, 8, 256, 8, 4}},
        {tool.add("opaque16.png", "--pattern " + colours + " 8x4 4 -d uint16"),
         {10, 2 | kSrgb, 4, 16, 256, 8, 4}},
        {tool.add("greyalpha.png", "--pattern fill:left=0.1,1:right=0.9,0.5 8x4 2 -d uint8"),
         {49, 1, 2, 8, 256, 8, 4}},
        {tool.add("greyopaque.png", "--pattern fill:left=0.1,1:right=0.9,1 8x4 2 -d uint8"),
         {61, 0, 1, 8, 256, 8, 4}},
        // The name decides the extension's buffer: HDR files are floats.
        {tool.add("sky.hdr", "--pattern fill:top=0.5,0.2,0.1:bottom=2,1,0.5 4x4 3 -d float"),
         {6, 2, 3, 32, 256, 4, 4}},
        // A normal map keeps x and y; one of a single colour is also one pixel.
        {tool.add("normal_raw.png", "--pattern constant:color=0.50196,0.50196,1 4x4 3 -d uint8"),
         {49, 2, 2, 8, 256, 1, 1},
         true},
        {tool.add("constant.png", "--pattern constant:color=0.2,0.4,0.6 300x7 3 -d uint8"),
         {28, 2 | kSrgb, 4, 8, 256, 1, 1}},
        {tool.add("wide.png", "--pattern fill:left=0.1:right=0.9 16384x1 1 -d uint8"),
         {61, 0, 1, 8, 16384, 16384, 1}},
        {tool.add("high.png", "--pattern fill:top=0.1:bottom=0.9 1x16384 1 -d uint8"),
         {61, 0, 1, 8, 256, 1, 16384}},
        // The file's name overrides the sRGB default of its format, case-sensitively and
        // anywhere in the path.
        {tool.add("brick_srgb.png", "--pattern fill:left=0.1:right=0.9 8x4 1 -d uint8"),
         {61, 0 | kSrgb, 1, 8, 256, 8, 4}},
        {tool.add("tex_srgb/brick.png", "--pattern fill:left=0.1:right=0.9 8x4 1 -d uint8"),
         {61, 0 | kSrgb, 1, 8, 256, 8, 4}},
        {tool.add("brick_SRGB.png", "--pattern fill:left=0.1:right=0.9 8x4 1 -d uint8"),
         {61, 0, 1, 8, 256, 8, 4}},
        {tool.add("brick.png", "--pattern " + colours + " 8x4 3 -d uint8"), {28, 2 | kSrgb, 4, 8, 256, 8, 4}},
        {tool.add("brick_lin_srgb.png", "--pattern " + colours + " 8x4 3 -d uint8"),
         {28, 2, 4, 8, 256, 8, 4}},
        {tool.add("brick_raw.png", "--pattern " + colours + " 8x4 3 -d uint8"), {28, 2, 4, 8, 256, 8, 4}},
        {tool.add("float_srgb.exr", "--pattern " + colours + " 8x4 3 -d float"),
         {6, 2 | kSrgb, 3, 32, 256, 8, 4}},
        // Channels past the fourth are dropped, not the whole picture.
        {tool.add("four.tif", "--pattern " + withAlpha + " 8x4 4 -d uint8"),
         {28, 3 | kSrgb, 4, 8, 256, 8, 4}},
        {tool.add("five.tif", "--pattern " + withAlpha + " 8x4 4 --ch R,G,B,A,Z=0.5 -d uint8"),
         {28, 3 | kSrgb, 4, 8, 256, 8, 4}},
    };
    tool.make();
    for (const Case& c : cases) {
        TextureLoadRequest request = fileRequest(c.path);
        request.variant.forLinearNormalMapInTangentSpace = c.normalMap ? 1 : 0;
        expectLoaded(request, c.expected, c.path);
    }

    // The pixels of some of them.
    TextureData normal;
    TextureLoadRequest request = fileRequest(cases[11].path);
    request.variant.forLinearNormalMapInTangentSpace = 1;
    ASSERT_STREQ(loadTextureFile(normal, request).c_str(), "");
    EXPECT_EQ(normal.pixels8[0], 128);
    EXPECT_EQ(normal.pixels8[1], 128);
    TextureData grey;
    ASSERT_STREQ(loadTextureFile(grey, fileRequest(cases[0].path)).c_str(), "");
    EXPECT_GT(grey.pixels8[0 * 256], grey.pixels8[7 * 256]);  // the bottom row, the brighter, first
    TextureData four, five;
    ASSERT_STREQ(loadTextureFile(four, fileRequest(cases[std::size(cases) - 2].path)).c_str(), "");
    ASSERT_STREQ(loadTextureFile(five, fileRequest(cases[std::size(cases) - 1].path)).c_str(), "");
    EXPECT_EQ(std::vector<uint8_t>(five.pixels8.data(), five.pixels8.data() + 4 * 256),
              std::vector<uint8_t>(four.pixels8.data(), four.pixels8.data() + 4 * 256));
}

// A palette TIFF keeps the colours of its entries, not the red of each alone as grey.
TEST(TextureFileLoading, APaletteTiffKeepsItsColours) {
    // 4 x 2 pixels of one byte each, indices into red, green and blue; the IFD of ten
    // entries at 8, the colour map after it, the pixels last.
    const uint32_t mapAt = 8 + 2 + 10 * 12 + 4, pixelsAt = mapAt + 3 * 256 * 2;
    kxtest::Bytes b;
    b.text("II").le16(42).le32(8).le16(10);
    auto entry = [&b](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        b.le16(tag).le16(type).le32(count);
        if (type == 3 && count == 1)
            b.le16(value).le16(0);
        else
            b.le32(value);
    };
    entry(256, 3, 1, 4);            // width
    entry(257, 3, 1, 2);            // height
    entry(258, 3, 1, 8);            // bits per sample
    entry(259, 3, 1, 1);            // no compression
    entry(262, 3, 1, 3);            // palette
    entry(273, 4, 1, pixelsAt);     // strip offset
    entry(277, 3, 1, 1);            // one sample a pixel
    entry(278, 3, 1, 2);            // rows per strip
    entry(279, 4, 1, 8);            // strip bytes
    entry(320, 3, 3 * 256, mapAt);  // colour map: all reds, then greens, then blues
    b.le32(0);
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i) b.le16(i == channel ? 65535 : 0);
    b.add({0, 1, 2, 0, 2, 1, 0, 1});
    TextureData data;
    ASSERT_STREQ(loadTextureFile(data, fileRequest(b.write("palette.tif"))).c_str(), "");
    EXPECT_EQ(data.format, 28u);
    EXPECT_EQ(data.channels, 4u);
    EXPECT_EQ(data.bitsPerChannel, 8u);
    EXPECT_EQ(data.width[0], 4u);
    EXPECT_EQ(data.height[0], 2u);
    ASSERT_EQ(data.rowPitch[0], 256u);
    // The bottom row first: blue, green, red, green; then red, green, blue, red.
    const std::vector<uint8_t> want = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::vector<uint8_t>(data.pixels8.data(), data.pixels8.data() + 16), want);
    EXPECT_EQ(std::vector<uint8_t>(data.pixels8.data() + 256, data.pixels8.data() + 260),
              (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(TextureFileLoading, SizeLimit) {
    ToolImages tool;
    const std::string wide = tool.add("wide.png", "--pattern constant:color=0.5 16385x10 1 -d uint8");
    const std::string high = tool.add("high.png", "--pattern constant:color=0.5 10x16385 1 -d uint8");
    tool.make();
    expectRefused(fileRequest(wide),
                  "One or both image dimensions (16385 x 10) exceed the maximum allowed (16384)", "too wide");
    expectRefused(fileRequest(high),
                  "One or both image dimensions (10 x 16385) exceed the maximum allowed (16384)", "too high");
    // Headers that claim absurd sizes are refused before anything is decoded.
    expectRefused(fileRequest(pngHeader(20000, 30000).write("huge.png")),
                  "One or both image dimensions (20000 x 30000) exceed the maximum allowed (16384)",
                  "absurd PNG");
    expectRefused(fileRequest(bmp(20000, 2, 0, 64).write("wide.bmp")),
                  "One or both image dimensions (20000 x 2) exceed the maximum allowed (16384)", "wide BMP");
    expectRefused(fileRequest(bmp(2, -30000, 0, 64).write("topdown.bmp")),
                  "One or both image dimensions (2 x 30000) exceed the maximum allowed (16384)",
                  "top-down BMP");
    expectRefused(memoryRequest(pngHeader(20000, 4).b, "png"),
                  "One or both image dimensions (20000 x 4) exceed the maximum allowed (16384)",
                  "PNG in memory");
}

// An EXR texture spans its display window: the data window lies at its place in it, and what
// it leaves uncovered is transparent black, as the SDK's own bitmaps of the file show it.
TEST(TextureFileLoading, AnExrTextureSpansItsDisplayWindow) {
    ToolImages tool;
    // A red 4 x 2 data window at (2, 1) of an 8 x 4 display window.
    const std::string cropped =
        tool.add("cropped.exr", "--pattern constant:color=1,0,0 8x4 3 --crop 4x2+2+1 -d float");
    // A green 2 x 2 data window reaching one pixel out of the display window's top left corner.
    const std::string overscan = tool.add(
        "overscan.exr", "--pattern constant:color=0,1,0,1 2x2 4 --origin -1-1 --fullsize 4x4+0+0 -d half");
    const std::string wide =
        tool.add("wide_display.exr", "--pattern constant:color=1,0,0 2x2 3 --fullsize 16385x2+0+0 -d half");
    tool.make();

    TextureData data;
    ASSERT_NO_FATAL_FAILURE(loadOfShape(data, cropped, 8, 4, 32, 4));  // uncovered pixels are transparent
    const uint32_t floatsPerRow = data.rowPitch[0] / 4;
    for (uint32_t y = 0; y < 4; ++y)  // the bottom row first
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            const float* p = data.pixels32.data() + (3 - y) * floatsPerRow + x * data.channels;
            EXPECT_EQ(p[0], inside ? 1.0f : 0.0f) << x << ", " << y;
            EXPECT_EQ(p[1], 0.0f) << x << ", " << y;
            EXPECT_EQ(p[3], inside ? 1.0f : 0.0f) << x << ", " << y;
        }

    TextureData over;
    ASSERT_NO_FATAL_FAILURE(loadOfShape(over, overscan, 4, 4, 16, 4));
    const uint32_t halvesPerRow = over.rowPitch[0] / 2;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint16_t* p = over.pixels16.data() + (3 - y) * halvesPerRow + x * 4;
            const float want = x == 0 && y == 0 ? 1.0f : 0.0f;
            EXPECT_EQ(TsUtils::halfToFloat(p[1]), want) << x << ", " << y;
            EXPECT_EQ(TsUtils::halfToFloat(p[3]), want) << x << ", " << y;
        }

    // The display window is the texture's size, and so what the size limit holds.
    expectRefused(fileRequest(wide),
                  "One or both image dimensions (16385 x 2) exceed the maximum allowed (16384)",
                  "wide display");
}

TEST(TextureFileLoading, FilesInMemory) {
    ToolImages tool;
    const std::string jpg =
        tool.add("grey.jpg", "--pattern fill:top=0.2,0.2,0.2:bottom=0.8,0.8,0.8 16x8 3 -d uint8");
    const std::string png = tool.add("colour.png",
                                     "--pattern fill:topleft=1,0,0,1:topright=0,1,0,1:bottomleft=0,0,1,1:"
                                     "bottomright=1,1,1,1 8x4 3 -d uint8");
    const std::string bmpFile =
        tool.add("colour.bmp", "--pattern fill:left=1,0,0:right=0,0,1 8x4 3 -d uint8");
    tool.make();
    const std::vector<uint8_t> jpgBytes = kxtest::readBytes(jpg), pngBytes = kxtest::readBytes(png);

    // The format name is "jpg", "png" or "bmp" in any case; anything else fails at the header.
    expectRefused(memoryRequest(jpgBytes, "jpeg"), "unknown error", "jpeg");
    expectRefused(memoryRequest(jpgBytes, ""), "unknown error", "no name");
    expectLoaded(memoryRequest(jpgBytes, "JPG"), {61, 0, 1, 8, 256, 16, 8}, "JPG");
    // Never sRGB, and the name of a path does not count: this PNG stays bytes.
    TextureLoadRequest named = memoryRequest(pngBytes, "PNG");
    named.path = "textures/sky_srgb.hdr";
    expectLoaded(named, {28, 2, 4, 8, 256, 8, 4}, "PNG with a path");
    expectLoaded(memoryRequest(kxtest::readBytes(bmpFile), "bmp"), {28, 2, 4, 8, 256, 8, 4}, "bmp");
    // The bytes must be of the named format.
    expectRefused(memoryRequest(jpgBytes, "png"), "error in file format", "JPEG named png");
    TextureLoadRequest empty = memoryRequest({}, "png");
    empty.path = png.c_str();
    expectLoaded(empty, {28, 2 | kSrgb, 4, 8, 256, 8, 4}, "no bytes: the path is read");
}

TEST(TextureFileLoading, BrokenFilesFailCleanly) {
    ToolImages tool;
    const std::string png = tool.add("good.png", "--pattern noise 64x64 3 -d uint8");
    const std::string jpg = tool.add("good.jpg", "--pattern noise 64x64 3 -d uint8");
    const std::string exr = tool.add("good.exr", "--pattern noise 64x64 4 -d half");
    const std::string tga = tool.add("good.tga", "--pattern noise 64x64 3 -d uint8");
    tool.make();
    const std::vector<uint8_t> pngBytes = kxtest::readBytes(png);
    expectRefused(fileRequest(kxtest::scratchPath("missing.png")), "cannot open file", "missing file");
    expectRefused(fileRequest(""), "cannot open file", "no path");
    expectRefused(fileRequest(kxtest::Bytes().text("not an image at all").write("notes.png")),
                  "error in file format", "not an image");
    // Uncompressed BMPs only: the header does not know the format, and neither does the decoder.
    expectRefused(fileRequest(bmp(4, 4, 1, 64).write("rle.bmp")), "format is not supported",
                  "compressed BMP");
    expectRefused(fileRequest(bmp(4, 4, 0, 10).write("short.bmp")), "error reading file", "rows missing");
    // Truncated files of each reader: an error, never a crash or a partial texture.
    for (const std::string& path : {png, jpg, exr, tga}) {
        std::vector<uint8_t> bytes = kxtest::readBytes(path);
        for (size_t keep : {bytes.size() * 6 / 10, bytes.size() / 2, size_t(40), size_t(9)}) {
            const std::string name = "cut" + std::to_string(keep) + path.substr(path.size() - 4);
            kxtest::writeBytes(kxtest::scratchPath(name),
                               std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
            TextureData data;
            EXPECT_STRNE(loadTextureFile(data, fileRequest(kxtest::scratchPath(name))).c_str(), "") << name;
            EXPECT_FALSE(data.hasPixels()) << name;
        }
    }
    std::vector<uint8_t> cut(pngBytes.begin(), pngBytes.begin() + pngBytes.size() / 2);
    TextureData data;
    EXPECT_STRNE(loadTextureFile(data, memoryRequest(cut, "png")).c_str(), "");
    EXPECT_FALSE(data.hasPixels());
    // A PNG cut short says so, as the other readers do, and not that the program failed.
    expectRefused(fileRequest(kxtest::Bytes().add(cut).write("half.png")), "error reading file",
                  "half a PNG");
    expectRefused(memoryRequest(cut, "png"), "error reading file", "half a PNG in memory");
}

// A FIFO or a device named as a texture (an environment image, say /dev/stdin) is refused
// before it is opened: opening one waits for a writer for ever. A regression is ended by the
// watchdog instead of hanging the run.
TEST(TextureFileLoading, PathsThatAreNoRegularFileAreRefusedWithoutWaiting) {
    const kxos::TestWatchdog watchdog(30, "a texture load blocked on a FIFO or a device");
    for (const char* name : {"fifo.exr", "fifo.png", "fifo.hdr", "fifo.tsimg"}) {
        const std::string fifo = kxtest::scratchPath(name);
        std::remove(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
        expectRefused(fileRequest(fifo), "cannot open file", name);
        std::remove(fifo.c_str());
    }
    expectRefused(fileRequest("/dev/stdin"), "cannot open file", "standard input");
}

namespace {

// A tsimg file (an image converted for the bitmap manager) is a texture like its source: the
// same layout and the same float pixels; a broken one is refused.
TEST(TextureFileLoading, TsImgFiles) {
    TsUtils::registerTsImgBitmaps();  // the hub's start-up does this in the program
    ToolImages tool;
    const std::string exr =
        tool.add("tsimg_source.exr",
                 "--pattern fill:topleft=1,0,0,1:topright=0,1,0,1:bottomleft=0,0,1,1:bottomright=1,1,1,0.5 "
                 "150x130 4 -d float");
    tool.make();
    const std::string tsimg = kxtest::scratchPath("texture.tsimg");
    ASSERT_NO_FATAL_FAILURE(kxtest::convertToTsImg(exr, tsimg));

    TextureData fromExr, fromTsImg;
    ASSERT_STREQ(loadTextureFile(fromExr, fileRequest(exr)).c_str(), "");
    expectLoaded(fileRequest(tsimg), {2, 3, 4, 32, 2560, 150, 130}, "tsimg");
    ASSERT_STREQ(loadTextureFile(fromTsImg, fileRequest(tsimg)).c_str(), "");
    EXPECT_EQ(fromTsImg.format, fromExr.format);
    ASSERT_EQ(fromTsImg.rowPitch[0], fromExr.rowPitch[0]);
    const size_t floats = size_t(fromExr.rowPitch[0]) / 4 * 130;
    size_t differ = 0;
    for (size_t i = 0; i < floats; ++i)
        differ += std::fabs(fromTsImg.pixels32[i] - fromExr.pixels32[i]) > 1e-6f;
    EXPECT_EQ(differ, 0u);
    // The bottom row comes first: bottom left blue, top left red.
    EXPECT_NEAR(fromTsImg.pixels32[0], 0.0f, 0.02f);
    EXPECT_NEAR(fromTsImg.pixels32[2], 1.0f, 0.02f);
    const size_t top = size_t(fromTsImg.rowPitch[0]) / 4 * 129;
    EXPECT_NEAR(fromTsImg.pixels32[top], 1.0f, 0.02f);
    EXPECT_NEAR(fromTsImg.pixels32[top + 2], 0.0f, 0.02f);
    EXPECT_NEAR(fromTsImg.pixels32[3], 1.0f, 1e-6f);

    std::vector<uint8_t> bytes = kxtest::readBytes(tsimg);
    bytes.resize(bytes.size() / 2);
    kxtest::writeBytes(kxtest::scratchPath("cut.tsimg"), bytes);
    expectRefused(fileRequest(kxtest::scratchPath("cut.tsimg")), "error reading file", "cut tsimg");
}

}  // namespace
