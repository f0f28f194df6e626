/*
 * Tests the buffer factory against real image files made by oiiotool, so format detection, buffer
 * choice and loading run together. The factory tests compare type names and log lines, with a fake
 * tile loader, no loader, or the default ones. The load tests then compare texels with what the
 * tool reads back, with the in-memory PNG and JPEG readers, or with a second buffer that read the
 * file whole. Files go to scratch paths that carry the running test's name, so equal names in
 * different tests do not collide.
 */
#include "sdkutils/bitmaps/texture_buffer_factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/texel_checks_test.h"

using namespace TsUtils;

namespace {

using Log = kxtest::MessageLog;

// Ignores both arguments and does not open the image. That is enough where only the choice of
// buffer class is checked, because the factory takes the pixel type from the real file's header.
// Each call returns a new object, since the factory hands the loader on to the buffer it makes.
TiledTextureFile* fakeTiledFile(int32_t, void*) { return new FakeTiledFile({{64, 64}}, 64); }

// The text is turned into a std::string before the local array goes out of scope, so the result
// may outlive both the array and the buffer.
std::string typeNameOf(MipMapBmpFloatBuf* buffer) {
    char name[50] = {};
    return buffer->getTypeName(name, sizeof name);
}

// ---- The factory ----------------------------------------------------------------------------

struct FactoryCase {
    const char* name;       // scratch file name
    const char* arguments;  // what oiiotool makes it from
    int32_t maya;
    // Type names and format names are spelled differently for the same pixels: the type says
    // RBG32Bmp where the format says RGB32. Both spellings are compared exactly.
    const char* typeName;
    const char* tiling;
    const char* format;
};

TEST(TextureBufferFactory, ClassAndPixelTypePerFileAndMayaFlag) {
    // Mono and RGBE32 files appear with the flag at 0 and at 1 to show the type change. The half,
    // RGBA and 16-bit rows set it to 1 and still expect the plain type, as those formats have no
    // variant.
    const std::vector<FactoryCase> cases = {
        {"mono.exr", "--pattern constant:color=0.5 8x8 1 -d float", 0, "MipMapBmpBuf<MonoFPBmp>", "None",
         "MonoFP"},
        {"mono.exr", "--pattern constant:color=0.5 8x8 1 -d float", 1, "MipMapBmpBuf<MonoFPBmpMaya>", "None",
         "MonoFP"},
        {"half.exr", "--pattern constant:color=0.5,0.25,1 8x8 3 -d half", 1, "MipMapBmpBuf<HalfBmp>", "None",
         "Half"},
        {"grey.png", "--pattern constant:color=0.5 8x8 1 -d uint8", 1, "MipMapBmpBuf<MonoU8BmpMaya>", "None",
         "MonoU8"},
        {"grey.png", "--pattern constant:color=0.5 8x8 1 -d uint8", 0, "MipMapBmpBuf<MonoU8Bmp>", "None",
         "MonoU8"},
        {"rgba.png", "--pattern constant:color=0.5,0.25,1,1 8x8 4 -d uint8", 1, "MipMapBmpBuf<RBG32Bmp>",
         "None", "RGB32"},
        {"rgb16.png", "--pattern constant:color=0.5,0.25,1 8x8 3 -d uint16", 1, "MipMapBmpBuf<RGB64Bmp>",
         "None", "RGB64"},
        {"sky.hdr", "--pattern constant:color=4,2,1 8x8 3", 0, "MipMapBmpBuf<RGBE32Bmp>", "None", "RGBE32"},
        {"sky.hdr", "--pattern constant:color=4,2,1 8x8 3", 1, "MipMapBmpBuf<RGBE32BmpMaya>", "None",
         "RGBE32"},
    };
    for (const FactoryCase& c : cases) {
        const std::string path = kxtest::makeWithTool(c.name, c.arguments);
        // A fresh log for each case lets the check below demand exactly one line per buffer made.
        Log log;
        BufferCreateParams params;
        params.mayaVariant = c.maya;
        params.logger = &log;
        // The caller owns the result, so the smart pointer frees it at the end of each round.
        std::unique_ptr<MipMapBmpFloatBuf> buffer(createBitmapBuffer(path.c_str(), params));
        ASSERT_NE(buffer, nullptr) << c.name;
        EXPECT_EQ(typeNameOf(buffer.get()), c.typeName) << c.name << " maya " << c.maya;
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_EQ(log.lines[0], "Create bitmap buffer for " + path + ": " + c.typeName +
                                    " for mipmap=" + c.tiling + " pixelformat=" + c.format)
            << c.name;
    }
}

TEST(TextureBufferFactory, TiledFilesGetTiledBuffersWhenALoaderServesThem) {
    struct Case {
        const char* name;
        const char* arguments;
        int32_t maya;
        const char* tiledType;
        const char* memoryType;
        const char* tiling;
        const char* format;
    } cases[] = {
        {"a.tif", "--pattern constant:color=0.5,0.25,1,1 128x128 4 -d uint8 --tile 64 64 -otex", 0,
         "MipMapTIFBuf<RBG32Bmp>", "MipMapBmpBuf<RBG32Bmp>", "Tiff", "RGB32"},
        {"h.exr", "--pattern constant:color=0.5,0.25,1,1 128x128 4 -d half --tile 64 64 -otex", 1,
         "MipMapEXRBuf<HalfBmp>", "MipMapBmpBuf<HalfBmp>", "EXR", "Half"},
        {"f.exr", "--pattern constant:color=0.5,0.25,1,1 128x128 4 -d float --tile 64 64 -otex", 0,
         "MipMapEXRBuf<AColorBmp>", "MipMapBmpBuf<AColorBmp>", "EXR", "AColor"},
    };
    for (const Case& c : cases) {
        // -otex writes the file itself, so the tool's own -o is pointed elsewhere.
        const std::string path = kxtest::scratchPath(c.name);
        std::string out;
        // The command is run directly because makeWithTool appends its own -o, while here -otex
        // already names the output file.
        ASSERT_EQ(
            kxtest::runCommand(
                std::string("oiiotool --nosoftwareattrib ") + c.arguments + " " + kxtest::quote(path), &out),
            0)
            << out;
        Log log;
        BufferCreateParams params;
        params.mayaVariant = c.maya;
        params.logger = &log;
        // The fake loader makes the factory take the tiled route, so the same file can be seen
        // both as a tiled buffer and, below, as an in-memory one.
        std::unique_ptr<MipMapBmpFloatBuf> tiled(createBitmapBuffer(path.c_str(), params, &fakeTiledFile));
        ASSERT_NE(tiled, nullptr);
        EXPECT_EQ(typeNameOf(tiled.get()), c.tiledType) << c.name;
        EXPECT_TRUE(tiled->isTiled());
        // Without a tile loader the file is read whole.
        std::unique_ptr<MipMapBmpFloatBuf> memory(createBitmapBuffer(path.c_str(), params, nullptr));
        EXPECT_EQ(typeNameOf(memory.get()), c.memoryType) << c.name;
        // Both buffers share the log, one line each, and the tiled one was made first.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "Create bitmap buffer for " + path + ": " + c.tiledType +
                                    " for mipmap=" + c.tiling + " pixelformat=" + c.format);
        // The in-memory fallback has to be able to load a tiled file, not merely be created for
        // one.
        EXPECT_TRUE(memory->loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        EXPECT_EQ(memory->getWidth(), 128);
    }
}

TEST(TextureBufferFactory, NullNameAndNoLog) {
    Log log;
    BufferCreateParams params;
    params.logger = &log;
    std::unique_ptr<MipMapBmpFloatBuf> buffer(createBitmapBuffer(nullptr, params));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    // The null name is printed as an empty string, which leaves a space directly before the second
    // colon.
    EXPECT_EQ(log.lines[0],
              "Create bitmap buffer for : MipMapBmpBuf<RBG32Bmp> for mipmap=None pixelformat=RGB32");
    // Without a logger the factory skips the log block, and the choice of type must stay the same.
    params.logger = nullptr;
    std::unique_ptr<MipMapBmpFloatBuf> quiet(createBitmapBuffer(nullptr, params));
    EXPECT_EQ(typeNameOf(quiet.get()), "MipMapBmpBuf<RBG32Bmp>");
}

TEST(TextureBufferFactory, PrintedNames) {
    // The names are written out again here, so reordering the factory's table or changing a name
    // makes this fail.
    const char* expected[] = {"RGB32",        "AColor",       "RGBE32",      "RGB64",    "RGB24",
                              "Half",         "MonoFP",       "MonoU8",      "MonoHalf", "MonoS8",
                              "RGB24_Signed", "RGB32_Signed", "RGB64_Signed"};
    for (int32_t code = 0; code <= 12; ++code) EXPECT_STREQ(bitmapPixelFormatName(code), expected[code]);
    // 13 and -1 are the nearest codes outside the table at either end.
    EXPECT_STREQ(bitmapPixelFormatName(13), "Unknown");
    EXPECT_STREQ(bitmapPixelFormatName(-1), "Unknown");
    EXPECT_STREQ(bitmapTilingName(0), "None");
    EXPECT_STREQ(bitmapTilingName(1), "EXR");
    EXPECT_STREQ(bitmapTilingName(2), "Tiff");
    // Tilings other than 1 and 2 print as None, including negative ones.
    EXPECT_STREQ(bitmapTilingName(3), "None");
    EXPECT_STREQ(bitmapTilingName(-1), "None");
}

// ---- Loading whole files --------------------------------------------------------------------

struct LoadCase {
    const char* name;
    const char* arguments;
    double scale;     // what the tool's stored values are divided by
    float tolerance;  // between our read and the tool's
    bool fromMemory;  // PNG and JPEG also have readers of bytes in memory
};

using kxtest::expectColor;

// The factory's own tile loaders: a tiled file's buffer reads its level 0 tile by tile and
// gives the texels the whole-file read gives.
TEST(TextureBufferFactory, TiledFilesReadTheirTilesThroughTheFilesOwnLoaders) {
    // At 160x96 with 64x64 tiles, level 0 needs 3 columns and 2 rows. The last column is only 32
    // texels wide and the last row 32 high, so partly filled edge tiles are covered too.
    for (const char* name : {"tiles.exr", "tiles.tif"}) {
        const std::string path = kxtest::scratchPath(name);
        std::string out;
        ASSERT_EQ(
            kxtest::runCommand(
                "oiiotool --nosoftwareattrib --pattern "
                "fill:topleft=1,0,0,1:topright=0,1,0,1:bottomleft=0,0,1,1:"
                "bottomright=1,1,1,1 160x96 4 -d " +
                    std::string(std::string(name).find(".exr") != std::string::npos ? "half" : "uint8") +
                    " --tile 64 64 -otex " + kxtest::quote(path),
                &out),
            0)
            << out;
        // Declared before the buffers, so it is destroyed after them and stays valid for as long
        // as they can refer to it.
        CountingResidencyManager manager;
        BufferCreateParams params;
        params.resourceManager = &manager;
        // The overload without a maker uses newTiledTextureFile, so the real EXR and TIFF loaders
        // are exercised here.
        std::unique_ptr<MipMapBmpFloatBuf> tiled(createBitmapBuffer(path.c_str(), params));
        ASSERT_NE(tiled, nullptr) << name;
        EXPECT_TRUE(tiled->isTiled()) << name;
        ASSERT_TRUE(tiled->loadFile(path.c_str(), nullptr, nullptr, nullptr, 1).isOk()) << name;
        // The load reads the header alone; the levels, with their tiles, come with the mips.
        tiled->initMipLevels(1);
        // Passing a null maker forces a whole-file read of the same file, which serves as the
        // reference.
        std::unique_ptr<MipMapBmpFloatBuf> whole(createBitmapBuffer(path.c_str(), params, nullptr));
        ASSERT_TRUE(whole->loadFile(path.c_str(), nullptr, nullptr, nullptr, 1).isOk()) << name;
        ASSERT_EQ(tiled->getWidth(), 160);
        ASSERT_EQ(tiled->getHeight(), 96);
        // Steps of 7 and 9 do not divide the tile size, so the samples fall at varying places
        // inside the tiles. They run to x 153 and y 91, which reaches all six tiles.
        for (int y = 0; y < 96; y += 7)
            for (int x = 0; x < 160; x += 9) {
                AColor a, b;
                tiled->getLevelTexel(a, x, y, 0);
                whole->getLevelTexel(b, x, y, 0);
                expectColor(a, b, 1e-6f,
                            std::string(name) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
    }
}

TEST(TextureBufferLoad, FilesReadBackAsTheToolReadsThem) {
    // Each corner has its own colour, so swapped channels or a flipped image would show, and alpha
    // runs through 1, 0.5 and 0.25 to reveal a lost or altered alpha. The trailing space lets each
    // case append its arguments.
    const std::string pattern =
        "--pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:"
        "bottomright=1,1,1,1 24x12 4 ";
    // The tolerances follow the formats. Integer PNG and TIFF and the EXR files should match
    // almost exactly, while JPEG decoders may differ by a code or two, hence 2.5 steps of 255.
    const std::vector<LoadCase> cases = {
        {"a.png", "-d uint8", 255.0, 1e-6f, true},
        {"b.png", "--ch R,G,B -d uint16", 65535.0, 1e-6f, false},
        {"c.jpg", "--ch R,G,B -d uint8", 255.0, 2.5f / 255.0f, true},
        {"d.exr", "-d half", 1.0, 1e-6f, false},
        {"e.exr", "--ch R -d float", 1.0, 1e-6f, false},
        {"f.tif", "-d uint8", 255.0, 1e-6f, false},
        {"g.hdr", "--ch R,G,B", 1.0, 0.01f, false},
    };
    for (const LoadCase& c : cases) {
        const std::string path = kxtest::makeWithTool(c.name, pattern + c.arguments);
        kxtest::PeerImage peer;
        // The tool's own reading is the reference, not the pattern's ideal values, so rounding and
        // JPEG loss from writing the file do not count as errors.
        ASSERT_TRUE(kxtest::peerRead(path, peer)) << c.name;
        BufferCreateParams params;
        std::unique_ptr<MipMapBmpFloatBuf> buffer(createBitmapBuffer(path.c_str(), params));
        const ErrorCode e = buffer->loadFile(path.c_str(), nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(e.isOk()) << c.name << ": " << e.toString().c_str();
        ASSERT_EQ(buffer->getWidth(), peer.width) << c.name;
        ASSERT_EQ(buffer->getHeight(), peer.height) << c.name;
        // initMipLevels is not called, so the load alone must leave just the top level.
        EXPECT_EQ(buffer->getNumLevels(), 1);
        EXPECT_EQ(buffer->getScale(), 1.0f);

        // Lives outside the branch because the pixel loop below reads it again for the cases that
        // load from memory.
        kxtest::RecordingSink sink;
        if (c.fromMemory) {
            const std::vector<uint8_t> bytes = kxtest::readBytes(path);
            ErrorCode m;
            if (std::string(c.name).find(".png") != std::string::npos)
                LoadPNGArray(m, bytes.data(), int64_t(bytes.size()), &sink);
            else
                LoadJPGArray(m, bytes.data(), int64_t(bytes.size()), &sink);
            ASSERT_TRUE(m.isOk()) << c.name;
        }
        for (int y = 0; y < peer.height; ++y)
            for (int x = 0; x < peer.width; ++x) {
                AColor want;
                // Brings the tool's stored value to the buffer's range: an 8-bit 128 becomes 128 /
                // 255, about 0.502, while float formats divide by 1.
                const auto ch = [&](int i) { return float(peer.at(x, y, i) / c.scale); };
                // A single-channel file is expected as grey in all three colours, and a file
                // without an alpha channel as opaque.
                if (peer.channels == 1)
                    want = {ch(0), ch(0), ch(0), 1.0f};
                else
                    want = {ch(0), ch(1), ch(2), peer.channels > 3 ? ch(3) : 1.0f};
                const AColor got = buffer->getPixel(x, y);
                const std::string what =
                    std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y);
                // The error in a small channel depends on the largest one, so the tolerance scales
                // with it: a largest value of 0.25 allows 0.0025. The floor of 1e-3 keeps the
                // tolerance at 1e-5 or more for near-black pixels.
                if (std::string(c.name) == "g.hdr") {
                    // Shared exponents keep about 8 bits of the largest channel.
                    const float tol = 0.01f * std::fmax(std::fmax(want.r, want.g), std::fmax(want.b, 1e-3f));
                    expectColor(got, want, tol, what);
                } else {
                    expectColor(got, want, c.tolerance, what);
                }
                // The bound is tight even for JPEG, because both values come from this library's
                // decoding and the difference from the tool's decoder plays no part.
                if (c.fromMemory) {
                    const AColor& m = sink.at(x, y);
                    // The buffer keeps codes; the memory reader hands out the same codes.
                    expectColor(got, m, 1e-6f, what + " from memory");
                }
            }
    }
}

TEST(TextureBufferLoad, FailedLoadsLeaveAnEmptyBufferWithTheReadersCode) {
    const std::string good =
        kxtest::makeWithTool("good.png", "--pattern constant:color=0.5,0.25,1,1 8x8 4 -d uint8");
    const std::string broken = kxtest::scratchPath("broken.png");
    std::vector<uint8_t> bytes = kxtest::readBytes(good);
    // Half the file keeps the start of a real PNG but loses its end, so the failure comes from the
    // contents and not from a name that cannot be opened.
    bytes.resize(bytes.size() / 2);
    kxtest::writeBytes(broken, bytes);
    const std::string missing = kxtest::scratchPath("missing.png");

    for (const std::string& path : {broken, missing}) {
        BufferCreateParams params;
        // The buffer is made for the good file and loaded once, so it holds real pixels that the
        // failed load must clear. Starting from an empty buffer would prove nothing.
        std::unique_ptr<MipMapBmpFloatBuf> buffer(createBitmapBuffer(good.c_str(), params));
        ASSERT_TRUE(buffer->loadFile(good.c_str(), nullptr, nullptr, nullptr, 0).isOk());
        kxtest::RecordingSink sink;
        ErrorCode direct;
        // A direct read of the same path supplies the expected code, so the test does not fix the
        // code of each failure but checks that loadFile passes it on unchanged.
        LoadImageFile(direct, path.c_str(), &sink);
        ASSERT_TRUE(direct.isError()) << path;
        const ErrorCode e = buffer->loadFile(path.c_str(), nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(e.getCode(), direct.getCode()) << path;
        EXPECT_EQ(buffer->getWidth(), 0) << path;
        EXPECT_EQ(buffer->getHeight(), 0) << path;
        EXPECT_EQ(buffer->getNumLevels(), 0) << path;
        // With no level left, a read still returns a value, and its alpha of 0 tells it apart from
        // an opaque black pixel.
        EXPECT_EQ(buffer->getPixel(0, 0).a, 0.0f) << path;
    }
}

TEST(TextureBufferLoad, ExrWindows) {
    // The 100x50 pixels sit at 10,10 inside a 200x100 display window, so the two windows differ in
    // both origin and size.
    const std::string path = kxtest::makeWithTool(
        "w.exr",
        "--pattern constant:color=0.5,0.5,0.5 100x50 3 -d half --origin +10+10 --fullsize 200x100+0+0");
    BufferCreateParams params;
    std::unique_ptr<MipMapBmpFloatBuf> made(createBitmapBuffer(path.c_str(), params));
    // The windows, baseLevel and cropActive are reached through MipMapBufferBase. The cast holds
    // because the factory creates its buffers as that type and returns them through the float
    // interface.
    auto* buffer = static_cast<MipMapBufferBase*>(made.get());
    ASSERT_TRUE(buffer->loadFile(path.c_str(), nullptr, nullptr, nullptr, 1).isOk());
    EXPECT_EQ(buffer->getWidth(), 100);
    EXPECT_EQ(buffer->getHeight(), 50);
    EXPECT_EQ(buffer->dataWindow.x, 10);
    EXPECT_EQ(buffer->dataWindow.y, 10);
    EXPECT_EQ(buffer->dataWindow.width, 100);
    EXPECT_EQ(buffer->dataWindow.height, 50);
    EXPECT_EQ(buffer->displayWindow.x, 0);
    EXPECT_EQ(buffer->displayWindow.width, 200);
    EXPECT_EQ(buffer->displayWindow.height, 100);
    // With the last loadFile argument at 1 the file's windows are kept, and a data window smaller
    // than the display window turns cropping on.
    EXPECT_EQ(buffer->cropActive, 1);

    // Remembered before the second load so that the pointer can be compared afterwards.
    ImgBuffer* level = buffer->baseLevel;
    ASSERT_TRUE(buffer->loadFile(path.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    EXPECT_EQ(buffer->baseLevel, level);  // loading again reuses the top level
    // With the argument at 0 the file's windows are dropped: both become the 100x50 image itself
    // at the origin, and the cropping left by the first load must be switched off again.
    EXPECT_EQ(buffer->dataWindow.x, 0);
    EXPECT_EQ(buffer->dataWindow.width, 100);
    EXPECT_EQ(buffer->displayWindow.width, 100);
    EXPECT_EQ(buffer->displayWindow.height, 50);
    EXPECT_EQ(buffer->cropActive, 0);
}

TEST(TextureBufferLoad, CurveIsBakedAtLoadOnlyIntoFloatTypes) {
    // Declared before the buffers that receive its raw pointer, so it outlives them.
    std::unique_ptr<TransferCurve> curve(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    AColor expected = {0.5f, 0.5f, 0.5f, 1.0f};
    // apply works in place, so expected changes from 0.5 to the curved value here.
    curve->apply(expected);

    const std::string exr =
        kxtest::makeWithTool("f.exr", "--pattern constant:color=0.5,0.5,0.5,1 4x4 4 -d float");
    const std::string png =
        kxtest::makeWithTool("p.png", "--pattern constant:color=0.5,0.5,0.5,1 4x4 4 -d uint8");
    BufferCreateParams params;
    params.transferCurve = curve.get();
    std::unique_ptr<MipMapBmpFloatBuf> floats(createBitmapBuffer(exr.c_str(), params));
    // The float pixel type is what this half of the test depends on, so it is checked before the
    // load.
    ASSERT_EQ(typeNameOf(floats.get()), "MipMapBmpBuf<AColorBmp>");
    ASSERT_TRUE(floats->loadFile(exr.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    // For a float type getPixel already returns the curved value, which shows that the curve was
    // applied while loading.
    EXPECT_NEAR(floats->getPixel(1, 1).r, expected.r, 1e-6f);

    std::unique_ptr<MipMapBmpFloatBuf> bytes(createBitmapBuffer(png.c_str(), params));
    ASSERT_EQ(typeNameOf(bytes.get()), "MipMapBmpBuf<RBG32Bmp>");
    ASSERT_TRUE(bytes->loadFile(png.c_str(), nullptr, nullptr, nullptr, 0).isOk());
    // The stored code is the file's; the curve applies when a texel is read.
    EXPECT_NEAR(bytes->getPixel(1, 1).r, 128 / 255.0f, 1e-6f);
    AColor read;
    bytes->getLevelTexel(read, 1, 1, 0);
    // The expected value starts from the stored code and not from 0.5: 0.5 * 255 is 127.5, stored
    // as 128, and 128 / 255 is about 0.502. Putting 0.5 through the curve would miss the tolerance
    // below.
    AColor code = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    curve->apply(code);
    EXPECT_NEAR(read.r, code.r, 1e-5f);
}

}  // namespace
