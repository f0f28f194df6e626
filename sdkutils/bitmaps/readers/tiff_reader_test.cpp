#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/bitmaps/test_support.h"

using namespace TsUtils;

namespace {

using kxtest::expectColor;
using kxtest::makeWithTool;

// A strip TIFF written directly, for the layouts the image tool does not make.
struct TiffSpec {
    uint32_t width = 4, height = 2;
    uint16_t samples = 1, bits = 8, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t orientation = 0;  // 0: no tag
    bool colormap = false;
    std::vector<uint8_t> data;  // all rows, packed
};

std::string writeTiff(const std::string& name, const TiffSpec& s) {
    const std::string path = kxtest::scratchPath(name);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.height);
    if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    if (s.samples == 2) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint16_t> map(size_t(3) << s.bits);
    if (s.colormap) {
        const size_t n = size_t(1) << s.bits;
        for (size_t i = 0; i < n; ++i) {
            map[i] = uint16_t(i * 1000);
            map[n + i] = uint16_t(65535 - i * 1000);
            map[2 * n + i] = 32768;
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    std::vector<uint8_t> data = s.data;
    TIFFWriteEncodedStrip(t, 0, data.data(), tmsize_t(data.size()));
    TIFFClose(t);
    return path;
}

}  // namespace

TEST(TiffReader, FilesOfThePeerInEveryLayout) {
    const std::string pattern =
        "--pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,0.25:bottomright=1,1,1,0 37x21 "
        "4 ";
    struct Case {
        const char* name;
        const char* options;
        double scale;  // of the stored values the peer reports
    } const cases[] = {
        {"u8.tif", "-d uint8", 255},
        {"u16.tif", "-d uint16 --compression zip", 65535},
        {"f32.tif", "-d float --compression lzw", 1},
        {"f16.tif", "-d half", 1},
        {"tiled.tif", "-d uint8 --tile 16 16", 255},
        {"separate.tif", "-d uint16 --planarconfig separate", 65535},
        {"tiledsep.tif", "-d uint8 --tile 16 16 --planarconfig separate", 255},
    };
    for (const Case& c : cases) {
        const std::string path = makeWithTool(c.name, pattern + c.options);
        kxtest::PeerImage peer;
        ASSERT_TRUE(kxtest::peerRead(path, peer)) << c.name;
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadImageFile)) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.channels, 4);
        EXPECT_EQ(sink.writtenCount(), 37 * 21) << c.name;
        double worst = 0;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                const AColor& p = sink.at(x, y);
                const float v[4] = {p.r, p.g, p.b, p.a};
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::fabs(v[k] - peer.at(x, y, k) / c.scale));
            }
        EXPECT_LE(worst, 1e-4) << c.name;
    }
    // Float samples arrive unscaled.
    const std::string hdr = makeWithTool("bright.tif", "--pattern constant:color=4,0.5,-2 3x2 3 -d float");
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, hdr.c_str(), LoadTIFFile));
    expectColor(sink.at(2, 1), 4, 0.5f, -2, 1, "float");
    EXPECT_EQ(info.sampleFormat, 2);
    EXPECT_EQ(info.bitsPerPixel, 96);
    EXPECT_EQ(info.bytesPerPixel, 12);
}

TEST(TiffReader, OwnDecoderCases) {
    kxtest::RecordingSink sink;
    ErrorCode r;
    // Palette with its colour table, then the same file without one.
    TiffSpec palette;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.colormap = true;
    palette.data = {0, 1, 2, 3, 3, 2, 1, 0};
    const std::string pal = writeTiff("pal.tif", palette);
    IMGINFO picture;
    LoadTIFFile(r, pal.c_str(), &sink, &picture);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    expectColor(sink.at(2, 0), 2000 / 65535.0f, 63535 / 65535.0f, 32768 / 65535.0f, 1, "palette");
    // Its picture is described as the colour it is delivered as, so that a reader's caller
    // keeps the three channels rather than the first alone.
    IMGINFO header;
    LoadImageHeader(r, pal.c_str(), &header);
    ASSERT_TRUE(r.isOk());
    for (const IMGINFO* info : {&picture, &header}) {
        EXPECT_EQ(info->channels, 3);
        EXPECT_EQ(info->bitsPerPixel, 24);
    }
    // libtiff itself reads an 8-bit palette file without colour table as grey, and refuses
    // one of fewer bits.
    palette.colormap = false;
    LoadTIFFile(r, writeTiff("nopal.tif", palette).c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(1, 0), 1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1, "grey");
    palette.bits = 4;
    palette.data = {0x01, 0x23, 0x32, 0x10};
    LoadTIFFile(r, writeTiff("nopal4.tif", palette).c_str(), &sink);
    EXPECT_NE(r.getCode(), 0);
    palette.colormap = true;
    LoadTIFFile(r, writeTiff("pal4.tif", palette).c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(3, 0), 3000 / 65535.0f, 62535 / 65535.0f, 32768 / 65535.0f, 1, "4-bit palette");

    // 1-bit min-is-white: the top bit is the first pixel.
    TiffSpec bilevel;
    bilevel.bits = 1;
    bilevel.photometric = PHOTOMETRIC_MINISWHITE;
    bilevel.width = 3;
    bilevel.data = {0xa0, 0x40};  // rows padded to whole bytes
    LoadTIFFile(r, writeTiff("bi.tif", bilevel).c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    expectColor(sink.at(0, 0), 0, 0, 0, 1, "bit set");
    expectColor(sink.at(1, 0), 1, 1, 1, 1, "bit clear");
    expectColor(sink.at(1, 1), 0, 0, 0, 1, "second row");

    // Signed 16-bit: -32768 reads as -32767 does.
    TiffSpec s16;
    s16.bits = 16;
    s16.format = SAMPLEFORMAT_INT;
    s16.width = 2;
    s16.height = 1;
    const int16_t values[2] = {-32768, -32767};
    s16.data.resize(4);
    std::memcpy(s16.data.data(), values, 4);
    LoadTIFFile(r, writeTiff("s16.tif", s16).c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_FLOAT_EQ(sink.at(0, 0).r, -1.0f);
    EXPECT_FLOAT_EQ(sink.at(1, 0).r, -1.0f);

    // Orientation 3: the first stored pixel lands at the bottom right.
    TiffSpec rotated;
    rotated.orientation = ORIENTATION_BOTRIGHT;
    rotated.data = {255, 0, 0, 0, 0, 0, 0, 0};
    LoadTIFFile(r, writeTiff("rot.tif", rotated).c_str(), &sink);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(sink.at(3, 1).r, 1.0f);
    EXPECT_EQ(sink.at(0, 0).r, 0.0f);
}

// The orientation tag places the stored rows: 2 to 4 mirror them, 5 to 8 turn them into the
// picture's columns (its width the stored height), as the tag's definition says and the image
// tool's auto-orientation shows. The own decoder (grey) and libtiff's RGBA reader (grey with
// alpha) place them alike, and the description gives the picture's size.
TEST(TiffReader, OrientationsPlaceTheStoredRows) {
    struct Case {
        uint16_t orientation;
        int width, height;  // of the picture
        int x, y;           // where the first stored pixel lands
        int x2, y2;         // and the last of the first stored row
    } const cases[] = {
        {ORIENTATION_TOPLEFT, 4, 2, 0, 0, 3, 0},  {ORIENTATION_TOPRIGHT, 4, 2, 3, 0, 0, 0},
        {ORIENTATION_BOTRIGHT, 4, 2, 3, 1, 0, 1}, {ORIENTATION_BOTLEFT, 4, 2, 0, 1, 3, 1},
        {ORIENTATION_LEFTTOP, 2, 4, 0, 0, 0, 3},  {ORIENTATION_RIGHTTOP, 2, 4, 1, 0, 1, 3},
        {ORIENTATION_RIGHTBOT, 2, 4, 1, 3, 1, 0}, {ORIENTATION_LEFTBOT, 2, 4, 0, 3, 0, 0},
    };
    for (const uint16_t samples : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << c.orientation << ", " << samples << " samples");
            TiffSpec spec;
            spec.samples = samples;
            spec.orientation = c.orientation;
            // Stored row 0 is 200 then 100 and 50s, row 1 is 0.
            for (int k = 0; k < 8; ++k) {
                spec.data.push_back(uint8_t(k == 0 ? 200 : k == 3 ? 100 : k < 4 ? 50 : 0));
                if (samples == 2) spec.data.push_back(255);
            }
            const std::string path = writeTiff("oriented.tif", spec);
            kxtest::Decoded d;
            auto& [sink, info, r] = d;
            ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadTIFFile)) << r.toString().c_str();
            ASSERT_EQ(sink.width, c.width);
            ASSERT_EQ(sink.height, c.height);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_NEAR(sink.at(c.x, c.y).r, 200 / 255.0f, 1e-6f);
            EXPECT_NEAR(sink.at(c.x2, c.y2).r, 100 / 255.0f, 1e-6f);
            IMGINFO header;
            ASSERT_TRUE(LoadTIFHeader(r, path.c_str(), &header).isOk());
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
        }
}

// Grey with alpha, stored interleaved, keeps its depth and its alpha: 16-bit steps finer than
// 8 bits, floats past 1, and minimum-is-white grey inverted.
TEST(TiffReader, GreyWithAlphaKeepsItsDepthAndAlpha) {
    struct Case {
        const char* name;
        const char* options;
        float grey, alpha;
    } const cases[] = {
        {"ga8.tif", "--pattern constant:color=0.6,0.2 3x2 2 -d uint8", 153 / 255.0f, 51 / 255.0f},
        {"ga16.tif", "--pattern constant:color=0.3,0.6 3x2 2 -d uint16", 19661 / 65535.0f, 39321 / 65535.0f},
        {"gaf.tif", "--pattern constant:color=3,0.6 3x2 2 -d float", 3.0f, 0.6f},
    };
    for (const Case& c : cases) {
        const std::string path = makeWithTool(c.name, c.options);
        kxtest::Decoded d;
        auto& [sink, info, r] = d;
        ASSERT_TRUE(kxtest::decode(d, path.c_str(), LoadTIFFile)) << c.name << " " << r.toString().c_str();
        EXPECT_EQ(info.channels, 2) << c.name;
        expectColor(sink.at(2, 1), c.grey, c.grey, c.grey, c.alpha, c.name);
    }
}

TEST(TiffReader, FallbackAndErrors) {
    // Grey with alpha in separate planes goes through libtiff's RGBA reader: grey in all
    // three, alpha 1.
    const std::string ga =
        makeWithTool("ga.tif", "--pattern constant:color=0.6,0.2 3x2 2 -d uint8 --planarconfig separate");
    kxtest::Decoded d;
    auto& [sink, info, r] = d;
    ASSERT_TRUE(kxtest::decode(d, ga.c_str(), LoadTIFFile)) << r.toString().c_str();
    EXPECT_EQ(info.channels, 2);
    expectColor(sink.at(2, 1), 153 / 255.0f, 153 / 255.0f, 153 / 255.0f, 1, "grey alpha");

    // A strip shorter than its rows is an error, and no pixels are kept.
    const std::string good = makeWithTool("plain.tif", "--pattern noise 64x64 3 -d uint8 --compression none");
    std::vector<uint8_t> bytes = kxtest::readBytes(good);
    const std::string cut = kxtest::scratchPath("cut.tif");
    kxtest::writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    kxtest::RecordingSink cutSink;
    LoadTIFFile(r, cut.c_str(), &cutSink);
    EXPECT_NE(r.getCode(), 0);
    EXPECT_FALSE(cutSink.allocated);

    LoadTIFFile(r, kxtest::scratchPath("none.tif").c_str(), &sink);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_STREQ(r.first()->message, "Failed to open file: 2 (2)");
    EXPECT_STREQ(r.first()->location, "LoadTIFFile");
    sink.refuseAllocate = true;
    LoadTIFFile(r, good.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 4);

    IMGINFO header;
    LoadTIFHeader(r, good.c_str(), &header);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(header.bitsPerPixel, 24);
    EXPECT_EQ(header.sampleFormat, 0);
}

namespace {

// A little-endian TIFF of one strip, written byte by byte so that its tags can claim what
// libtiff would never write: one IFD of short and long values, then the strip.
struct RawTiff {
    uint32_t width = 4, height = 2, bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint32_t compression = COMPRESSION_NONE;
    uint32_t stripOffset = 0;  // 0: right after the IFD
    uint32_t stripBytes = 0;   // 0: the data's size
    std::vector<uint8_t> data = std::vector<uint8_t>(8, 100);

    std::vector<uint8_t> bytes() const {
        struct Tag {
            uint16_t tag, type;
            uint32_t value;
        };
        const uint32_t ifdBytes = 2 + 9 * 12 + 4;
        const uint32_t offset = stripOffset ? stripOffset : 8 + ifdBytes;
        const Tag tags[] = {{256, 4, width},
                            {257, 4, height},
                            {258, 3, bits},
                            {259, 3, compression},
                            {262, 3, photometric},
                            {273, 4, offset},
                            {277, 3, samples},
                            {278, 4, height},
                            {279, 4, stripBytes ? stripBytes : uint32_t(data.size())}};
        std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        for (const Tag& t : tags) {
            le(t.tag, 2), le(t.type, 2), le(1, 4), le(t.value, 4);
        }
        le(0, 4);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

}  // namespace

TEST(TiffReader, ClaimsTheFileCannotBackAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        RawTiff file;
        int code;
        int headerCode;
    } cases[] = {
        // libtiff itself refuses the directories of files without pixels.
        {"zero width", {.width = 0}, 3, 3},
        {"zero height", {.height = 0}, 3, 3},
        {"zero bits", {.bits = 0}, 3, 3},
        {"bits past any pixel size", {.bits = 65535, .samples = 65535}, 3, 3},
        {"strip short", {.data = std::vector<uint8_t>(7, 100)}, 2, 0},
        {"huge claim", {.width = 60000, .height = 60000}, 2, 0},
        {"strip past the end", {.compression = COMPRESSION_LZW, .stripBytes = 4000}, 2, 0},
        {"strip starts past the end", {.stripOffset = 1 << 20}, 2, 0},
        {"deflate claim beyond any ratio",
         {.width = 20000, .height = 20000, .compression = COMPRESSION_ADOBE_DEFLATE},
         2,
         0},
        {"grey and alpha through the fallback, strip short",
         {.samples = 2, .data = std::vector<uint8_t>(15, 100)},
         2,
         0},
    };
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath("hostile.tif");
        kxtest::writeBytes(path, c.file.bytes());
        kxtest::expectRefusedUnsized(path, LoadTIFFile, LoadTIFHeader, c.code, c.headerCode, c.name);
    }
    // The hand-made file itself reads.
    kxtest::RecordingSink sink;
    ErrorCode r;
    const std::string path = kxtest::scratchPath("fine.tif");
    kxtest::writeBytes(path, RawTiff().bytes());
    LoadTIFFile(r, path.c_str(), &sink);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    expectColor(sink.at(3, 1), 100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1, "grey");
}

TEST(TiffReader, DataErrorsInTheFallbackReaderAreReported) {
    // Grey and alpha, deflate, with a strip that does not inflate: libtiff's RGBA reader
    // carries on past it.
    const RawTiff t{.samples = 2,
                    .compression = COMPRESSION_ADOBE_DEFLATE,
                    .data = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff, 0x13, 0x37, 0x00, 0x01, 0x02, 0x03}};
    const std::string path = kxtest::scratchPath("corrupt.tif");
    kxtest::writeBytes(path, t.bytes());
    kxtest::RecordingSink sink;
    ErrorCode r;
    LoadTIFFile(r, path.c_str(), &sink);
    EXPECT_EQ(r.getCode(), 2);
    EXPECT_FALSE(sink.allocated);
}

namespace {

class TestTifLoader : public TIFTileLoaderParams {
public:
    ErrorCode loadTile(int32_t, int32_t, int32_t, ImgBuffer*) override { return ErrorCode(); }
    void closeFile() override {}
};

// A tiled TIFF with one directory per level, tile sizes given per level.
std::string writeTiledLevels(const std::string& name, uint32_t width, uint32_t height,
                             const std::vector<std::pair<uint32_t, uint32_t>>& tiles) {
    const std::string path = kxtest::scratchPath(name);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    uint32_t w = width, h = height;
    for (const auto& [tw, th] : tiles) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        std::vector<uint8_t> tile(TIFFTileSize(t));
        for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i)
            TIFFWriteEncodedTile(t, i, tile.data(), tile.size());
        TIFFWriteDirectory(t);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    TIFFClose(t);
    return path;
}

}  // namespace

TEST(TiffReader, TiledDescriptions) {
    TestTifLoader params;
    ErrorCode r;
    const std::string tex = writeTiledLevels("levels.tif", 64, 32, {{32, 16}, {32, 16}, {16, 16}, {16, 16}});
    LoadTIFHeaderEx(r, tex.c_str(), &params);
    ASSERT_TRUE(r.isOk()) << r.toString().c_str();
    EXPECT_EQ(params.tiledWithLevels, 1);
    EXPECT_EQ(params.tileWidth, 32);
    ASSERT_EQ(params.levelCount, 4);
    EXPECT_EQ(params.levels[0].tilesAcross, 2);
    EXPECT_EQ(params.levels[0].tilesDown, 2);
    EXPECT_EQ(params.levels[1].width, 32);
    EXPECT_EQ(params.levels[2].tilesAcross, 1);
    EXPECT_EQ(params.levelTileSizes[2].width, 16);

    // A level with larger tiles than the first.
    TestTifLoader larger;
    LoadTIFHeaderEx(r, writeTiledLevels("larger.tif", 64, 32, {{16, 16}, {32, 16}}).c_str(), &larger);
    EXPECT_EQ(r.getCode(), 3);
    // A level of smaller tiles that needs more than one of them.
    TestTifLoader several;
    LoadTIFHeaderEx(r, writeTiledLevels("several.tif", 128, 128, {{64, 64}, {16, 16}}).c_str(), &several);
    EXPECT_EQ(r.getCode(), 3);

    // Untiled files describe themselves only.
    TestTifLoader flat;
    LoadTIFHeaderEx(r, makeWithTool("flat.tif", "--pattern noise 8x8 3 -d uint8").c_str(), &flat);
    ASSERT_TRUE(r.isOk());
    EXPECT_EQ(flat.tiledWithLevels, 0);
    EXPECT_EQ(flat.width, 8);
}

TEST(TiffReader, ATileClaimedLargerThanAnyTileIsRefusedBeforeItsBufferIsMade) {
    // Two levels of one tile of 8192 x 8192 each over a small image, with a few bytes of data:
    // a loader that believed the claim would set aside a quarter of a gigabyte and more for
    // its tile, in both ways of reading (the own decoder for RGB, libtiff's RGBA reader for
    // grey and alpha).
    struct Case {
        const char* name;
        uint16_t samples, photometric;
    } cases[] = {{"rgb", 3, PHOTOMETRIC_RGB}, {"grey and alpha", 2, PHOTOMETRIC_MINISBLACK}};
    for (const Case& c : cases) {
        const std::string path = kxtest::scratchPath("huge_tile.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        for (uint32_t size : {32u, 16u}) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, size);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, size);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 8192u);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 8192u);
            uint8_t raw[16] = {};
            TIFFWriteRawTile(t, 0, raw, sizeof raw);
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);

        TIFTileLoaderParams loader;
        ErrorCode r;
        LoadTIFHeaderEx(r, path.c_str(), &loader);
        ASSERT_TRUE(r.isOk()) << c.name << " " << r.toString().c_str();
        ASSERT_EQ(loader.tiledWithLevels, 1) << c.name;
        loader.setFileName(path.c_str());
        // The load runs in a child of its own, whose peak resident size shows what it set aside.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            kxtest::RecordingSink sink;
            const ErrorCode loaded = loader.loadTile(0, 0, 0, &sink);
            getrusage(RUSAGE_SELF, &after);
            const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
            _exit(!loaded.isError() || sink.sizeCalls != 0 ? 2 : grownMb > 64 ? 3 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_NE(WEXITSTATUS(status), 2) << c.name << ": the tile was read";
        EXPECT_NE(WEXITSTATUS(status), 3) << c.name << ": the claimed tile was made resident";
    }
}
