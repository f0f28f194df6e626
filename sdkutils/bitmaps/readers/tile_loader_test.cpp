// The tile loaders of tiled EXR and TIFF files, read through the tiled texture buffers and
// compared with the scan-line readers and with the image tool that made the files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/bitmaps/readers/format_readers.h"
#include "sdkutils/bitmaps/readers/tile_loader_params.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"

using namespace TsUtils;

namespace {

using TiledBuf = MipMapBuffer<AColorBmp, 1>;

using Log = kxtest::MessageLog;

// kxtest::scratchPath, for parameterised tests too, whose names hold slashes.
std::string scratch(const std::string& name) {
    std::string path = kxtest::scratchPath(name);
    const size_t top = kxos::scratchBase().size() + 1;
    for (size_t i = top; i < path.size(); ++i)
        if (path[i] == '/') path[i] = '_';
    return path;
}

// A tiled, mip-mapped texture made by the image tool in the scratch folder; its path.
std::string makeTexture(const std::string& name, const std::string& arguments) {
    const std::string path = scratch(name);
    std::string log;
    EXPECT_EQ(kxtest::runCommand("oiiotool --nosoftwareattrib " + arguments + " -otex " + kxtest::quote(path),
                                 &log),
              0)
        << log;
    return path;
}

bool isExr(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".exr") == 0;
}

// A tiled buffer of float texels over the file, as the buffer factory would set one up; the
// manager loads levels and tiles on first use.
struct TiledFile {
    CountingResidencyManager manager;
    Log log;
    MipMapTileLoaderParams* loader = nullptr;
    std::unique_ptr<TiledBuf> buffer;

    explicit TiledFile(const std::string& path) {
        BufferCreateParams params;
        params.resourceManager = &manager;
        if (isExr(path)) {
            auto* exr = new EXRTileLoaderParams;
            loader = exr;
            buffer.reset(new MipMapEXRBuf<AColorBmp>(params, exr));
        } else {
            auto* tif = new TIFTileLoaderParams;
            loader = tif;
            buffer.reset(new MipMapTIFBuf<AColorBmp>(params, tif, 0));
        }
        loader->logger = &log;
        loader->setFileName(path.c_str());
        const ErrorCode header = buffer->readTiledHeader();
        EXPECT_FALSE(header.isError()) << header.toString().c_str();
        EXPECT_EQ(loader->tiledWithLevels, 1) << path;
        // The top level replaces whatever the buffer held, the file's name with it.
        buffer->setSize(loader->width, loader->height);
        loader->setFileName(path.c_str());
        buffer->initMipLevels(1);
    }
    ~TiledFile() { buffer.reset(); }

    AColor texel(int32_t x, int32_t y, int32_t level) {
        AColor c;
        buffer->getLevelTexel(c, x, y, level);
        return c;
    }
    int32_t opens() const {
        if (auto* exr = dynamic_cast<EXRTileLoaderParams*>(loader)) return exr->openCount();
        return static_cast<TIFTileLoaderParams*>(loader)->openCount();
    }
};

bool readScanLines(const std::string& path, kxtest::RecordingSink& sink) {
    ErrorCode error;
    if (isExr(path))
        LoadEXRFile(error, path.c_str(), &sink);
    else
        LoadTIFFile(error, path.c_str(), &sink);
    EXPECT_FALSE(error.isError()) << path << ": " << error.toString().c_str();
    return !error.isError();
}

// How many texels of the level differ from the reference by more than the tolerance; the
// first few are printed.
int mismatches(TiledFile& file, int32_t level, const kxtest::RecordingSink& ref, float tolerance) {
    int bad = 0;
    for (int32_t y = 0; y < ref.height; ++y)
        for (int32_t x = 0; x < ref.width; ++x) {
            const AColor t = file.texel(x, y, level), r = ref.at(x, y);
            const float d[4] = {t.r - r.r, t.g - r.g, t.b - r.b, t.a - r.a};
            bool same = true;
            for (float v : d) same = same && std::fabs(v) <= tolerance;
            if (!same && ++bad <= 3)
                ADD_FAILURE() << "level " << level << " (" << x << ", " << y << "): tiled (" << t.r << ", "
                              << t.g << ", " << t.b << ", " << t.a << ") file (" << r.r << ", " << r.g << ", "
                              << r.b << ", " << r.a << ")";
        }
    return bad;
}

struct RoundTrip {
    const char* name;
    const char* source;  // oiiotool arguments that make the image
    const char* ext;
    float tolerance;
};

const char* const kColourPattern =
    "--pattern fill:topleft=1,0,0,1:topright=0,1,0,0.5:bottomleft=0,0,1,1:bottomright=1,1,1,0 200x150 4 "
    "--pattern noise:type=uniform:min=0:max=0.3 200x150 4 --add";

}  // namespace

// Every level of a texture that the image tool tiles and mip-maps reads through the tiled
// buffer as the scan-line reader reads the level that the tool writes out alone; level 0
// also as the scan-line reader reads the tiled file itself.
class TileLoaderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TileLoaderRoundTrip, LevelsMatchTheScanLineReadersAndTheImageTool) {
    const std::string rgba = kColourPattern;
    const RoundTrip& c = GetParam();
    SCOPED_TRACE(std::string(c.name) + "." + c.ext);
    const std::string path =
        makeTexture(std::string(c.name) + "_tiled." + c.ext, rgba + " " + c.source + " --tile 64 64");
    TiledFile file(path);
    ASSERT_GE(file.loader->levelCount, 5);
    ASSERT_EQ(file.buffer->getNumLevels(), file.loader->levelCount);
    kxtest::RecordingSink whole;
    ASSERT_TRUE(readScanLines(path, whole));
    EXPECT_EQ(mismatches(file, 0, whole, c.tolerance), 0);
    // Every level alone, written by the tool in one run.
    const auto alone = [&](int32_t level) {
        return scratch(std::string(c.name) + "_level" + std::to_string(level) + "." + c.ext);
    };
    std::string command = "oiiotool --nosoftwareattrib";
    for (int32_t level = 0; level < file.loader->levelCount; ++level)
        command += " " + kxtest::quote(path) + " --selectmip " + std::to_string(level) + " -o " +
                   kxtest::quote(alone(level));
    std::string log;
    ASSERT_EQ(kxtest::runCommand(command, &log), 0) << log;
    for (int32_t level = 0; level < file.loader->levelCount; ++level) {
        kxtest::RecordingSink ref;
        ASSERT_TRUE(readScanLines(alone(level), ref));
        int32_t w = 0, h = 0;
        ASSERT_TRUE(file.loader->getLevelSize(level, &w, &h));
        EXPECT_EQ(w, ref.width);
        EXPECT_EQ(h, ref.height);
        EXPECT_EQ(mismatches(file, level, ref, c.tolerance), 0);
    }
    EXPECT_EQ(file.opens(), 1) << "one open per loader";
    EXPECT_TRUE(file.log.lines.empty()) << file.log.lines.front();
}

const RoundTrip kRoundTrips[] = {
    {"float_rgba", "-d float", "exr", 0.0f},           {"half_rgb", "--ch R,G,B -d half", "exr", 0.0f},
    {"half_y_a", "--ch Y=R,A=A -d half", "exr", 0.0f}, {"float_y", "--ch Y=G -d float", "exr", 0.0f},
    {"uint8_rgb", "--ch R,G,B -d uint8", "tif", 0.0f}, {"uint16_rgba", "-d uint16", "tif", 0.0f},
    {"uint8_grey", "--ch Y=R -d uint8", "tif", 0.0f},  {"float_rgba", "-d float", "tif", 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Files, TileLoaderRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             return std::string(info.param.name) + "_" + info.param.ext;
                         });

// The one-channel OpenEXR tile is handed over as (y, y, y, a), alpha 1 without an alpha channel.
TEST(TileLoader, ExrLuminanceTilesCarryTheirAlpha) {
    for (const char* channels : {"--ch Y=R,A=A", "--ch Y=R"}) {
        SCOPED_TRACE(channels);
        const std::string path = makeTexture("y.exr", "--pattern constant:color=0.25,0,0,0.75 80x40 4 " +
                                                          std::string(channels) + " -d float --tile 64 64");
        EXRTileLoaderParams loader;
        loader.setFileName(path.c_str());
        ASSERT_FALSE(loader.readHeader().isError());
        kxtest::RecordingSink sink;
        sink.setSize(128, 64);
        sink.allocate();
        ASSERT_FALSE(loader.loadTile(1, 0, 0, &sink).isError());
        EXPECT_EQ(sink.writtenCount(), 64 * 64) << "every position of the tile, past the edge too";
        const float alpha = std::string(channels).find("A=") != std::string::npos ? 0.75f : 1.0f;
        kxtest::expectColor(sink.at(70, 10), 0.25f, 0.25f, 0.25f, alpha, "inside the level");
    }
}

namespace {

struct TiffLevel {
    uint32_t width, height, tileWidth, tileHeight;
};

uint8_t storedByte(uint32_t x, uint32_t y, int c, int level) {
    return uint8_t(x * 3 + y * 5 + c * 40 + level * 7);
}

// A tiled TIFF of 8-bit samples with one directory per level, written through libtiff.
void writeTiledTiff(const std::string& path, const std::vector<TiffLevel>& levels, uint16_t photometric,
                    uint16_t samples) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (size_t l = 0; l < levels.size(); ++l) {
        const TiffLevel& L = levels[l];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, L.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, L.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, L.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, L.tileHeight);
        if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (l > 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        std::vector<uint8_t> tile(size_t(L.tileWidth) * L.tileHeight * samples);
        for (uint32_t ty = 0; ty < L.height; ty += L.tileHeight)
            for (uint32_t tx = 0; tx < L.width; tx += L.tileWidth) {
                for (uint32_t i = 0; i < L.tileHeight; ++i)
                    for (uint32_t j = 0; j < L.tileWidth; ++j)
                        for (int c = 0; c < samples; ++c)
                            tile[(size_t(i) * L.tileWidth + j) * samples + size_t(c)] =
                                photometric == PHOTOMETRIC_SEPARATED ? 0
                                                                     : storedByte(tx + j, ty + i, c, int(l));
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
            }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

}  // namespace

// A level stored with tiles smaller than level 0's is one tile, spread to the nominal rows;
// a second tile of it is not in the file.
TEST(TileLoader, TiffLevelWithSmallerTilesIsOneSpreadTile) {
    const std::string path = scratch("small_tiles.tif");
    writeTiledTiff(path, {{128, 128, 64, 64}, {64, 64, 64, 64}, {32, 32, 32, 32}}, PHOTOMETRIC_RGB, 3);
    TIFTileLoaderParams loader;
    loader.setFileName(path.c_str());
    ASSERT_FALSE(loader.readHeader().isError());
    ASSERT_EQ(loader.levelCount, 3);
    kxtest::RecordingSink sink;
    sink.setSize(64, 64);
    sink.allocate();
    const ErrorCode ok = loader.loadTile(0, 0, 2, &sink);
    ASSERT_FALSE(ok.isError()) << ok.toString().c_str();
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const AColor& c = sink.at(int(x), int(y));
            ASSERT_FLOAT_EQ(c.r, storedByte(x, y, 0, 2) / 255.0f) << x << ", " << y;
            ASSERT_FLOAT_EQ(c.b, storedByte(x, y, 2, 2) / 255.0f) << x << ", " << y;
        }
    EXPECT_EQ(loader.loadTile(1, 0, 2, &sink).getCode(), 3);
    // Level 1 after level 2: the directory changes back.
    ASSERT_FALSE(loader.loadTile(0, 0, 1, &sink).isError());
    EXPECT_FLOAT_EQ(sink.at(40, 50).g, storedByte(40, 50, 1, 1) / 255.0f);
    EXPECT_EQ(loader.openCount(), 1);
}

// Layouts the own decoder does not take go through libtiff's RGBA tiles: a full byte is
// handed over as 255 / 256.
TEST(TileLoader, TiffRgbaInterfaceHandsOverBytesOver256) {
    const std::string path = scratch("cmyk.tif");
    writeTiledTiff(path, {{80, 64, 64, 64}, {40, 32, 64, 64}}, PHOTOMETRIC_SEPARATED, 4);
    TIFTileLoaderParams loader;
    loader.setFileName(path.c_str());
    ASSERT_FALSE(loader.readHeader().isError());
    kxtest::RecordingSink sink;
    sink.setSize(128, 64);
    sink.allocate();
    const ErrorCode ok = loader.loadTile(1, 0, 0, &sink);
    ASSERT_FALSE(ok.isError()) << ok.toString().c_str();
    kxtest::expectColor(sink.at(70, 3), 0.99609375f, 0.99609375f, 0.99609375f, 0.99609375f, "white ink-free");
}

TEST(TileLoader, SpreadTileRowsMovesRowsToTheNominalStride) {
    uint8_t data[12] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    spreadTileRows(data, 3, 2, 4);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(data[4], 3);
    EXPECT_EQ(data[5], 4);
    EXPECT_EQ(data[8], 5);
    EXPECT_EQ(data[9], 6);
}

namespace {

std::string makeTiled(const std::string& name, const std::string& ext, int tile = 64) {
    return makeTexture(name + "." + ext, std::string(kColourPattern) + " -d " +
                                             (ext == "exr" ? "half" : "uint8") + " --tile " +
                                             std::to_string(tile) + " " + std::to_string(tile));
}

}  // namespace

// Requests outside what the header describes read nothing: a tile past the grid, a level
// past the levels, negative indices.
TEST(TileLoader, RequestsOutsideTheHeaderAreRefused) {
    for (const char* ext : {"exr", "tif"}) {
        SCOPED_TRACE(ext);
        TiledFile file(makeTiled("outside", ext));
        MipMapTileLoaderParams& loader = *file.loader;
        kxtest::RecordingSink sink;
        sink.setSize(256, 256);
        sink.allocate();
        const TileLevelInfo top = loader.levels[0];
        const int32_t requests[][3] = {{top.tilesAcross, 0, 0},
                                       {0, top.tilesDown, 0},
                                       {-1, 0, 0},
                                       {0, -1, 0},
                                       {0, 0, loader.levelCount},
                                       {0, 0, -1}};
        for (const auto& r : requests) EXPECT_EQ(loader.loadTile(r[0], r[1], r[2], &sink).getCode(), 3);
        EXPECT_EQ(sink.floatCalls, 0);
        EXPECT_FALSE(loader.loadTile(0, 0, 0, &sink).isError());
    }
}

// A level object numbered past the file's levels takes level 0's size and leaves the
// loader's level table as it was; the loader ignores sizes for levels it does not have.
TEST(TileLoader, LevelPastTheFileLeavesTheLevelTableAlone) {
    TiledFile file(makeTiled("past", "exr"));
    MipMapTileLoaderParams& loader = *file.loader;
    const int32_t count = loader.levelCount;
    const std::vector<TileLevelInfo> before(loader.levels, loader.levels + count);
    MipMapTiledArray2D<AColorBmp> level(nullptr, nullptr);
    level.index = count + 2;
    CountingResidencyManager manager;
    EXPECT_GT(level.loadResource(&manager, 0, static_cast<TiledLevelOwner*>(&loader)), 0);
    EXPECT_EQ(level.width, before[0].width);
    EXPECT_EQ(level.height, before[0].height);
    loader.setLevelSize(count, 5, 5);
    loader.setLevelSize(-1, 5, 5);
    int32_t w = -1, h = -1;
    EXPECT_FALSE(loader.getLevelSize(count + 2, &w, &h));
    EXPECT_FALSE(loader.getLevelSize(-1, &w, &h));
    ASSERT_EQ(loader.levelCount, count);
    for (int32_t l = 0; l < count; ++l) {
        EXPECT_EQ(loader.levels[l].width, before[size_t(l)].width);
        EXPECT_EQ(loader.levels[l].height, before[size_t(l)].height);
    }
    level.unloadResource(&manager, 0, nullptr);
    // And through the buffer: a level past its levels reads zero.
    kxtest::expectColor(file.texel(3, 3, count + 2), 0, 0, 0, 0, "level past the file");
}

// A file cut short after its header was read: the tiles it no longer holds read as zero,
// each reported once however often it is read, and the tiles it still holds read right.
TEST(TileLoader, TruncatedFileGivesZeroTilesReportedOnce) {
    for (const char* ext : {"exr", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string path = makeTiled(std::string("truncated"), ext);
        kxtest::RecordingSink ref;
        ASSERT_TRUE(readScanLines(path, ref));
        TiledFile file(path);
        // The file keeps its header, directories and offsets but loses most of its level-0 data.
        std::vector<uint8_t> bytes = kxtest::readBytes(path);
        const bool exr = isExr(path);
        if (exr) {
            bytes.resize(bytes.size() / 3);
        } else {
            // The tile data of level 0 lies in the first half, the directories behind it.
            for (size_t i = 16; i < bytes.size() / 4; ++i) bytes[i] = 0;
        }
        kxtest::writeBytes(path, bytes);
        int failedTiles = 0;
        for (int pass = 0; pass < 2; ++pass) {
            int zeroTiles = 0;
            for (int32_t ty = 0; ty < file.loader->levels[0].tilesDown; ++ty)
                for (int32_t tx = 0; tx < file.loader->levels[0].tilesAcross; ++tx) {
                    bool zero = true, same = true;
                    for (int32_t y = ty * 64; y < std::min(ref.height, ty * 64 + 64); ++y)
                        for (int32_t x = tx * 64; x < std::min(ref.width, tx * 64 + 64); ++x) {
                            const AColor t = file.texel(x, y, 0), r = ref.at(x, y);
                            zero = zero && t.r == 0 && t.g == 0 && t.b == 0 && t.a == 0;
                            same = same && t.r == r.r && t.g == r.g && t.b == r.b && t.a == r.a;
                        }
                    zeroTiles += zero;
                    if (exr) {
                        EXPECT_TRUE(zero || same) << "tile " << tx << ", " << ty;
                    }
                }
            if (pass == 0) failedTiles = zeroTiles;
            EXPECT_EQ(zeroTiles, failedTiles);
        }
        EXPECT_GT(failedTiles, 0);
        ASSERT_EQ(int(file.log.lines.size()), failedTiles);
        for (const std::string& line : file.log.lines)
            EXPECT_NE(line.find("Error loading texture tile ("), std::string::npos) << line;
        EXPECT_NE(file.log.lines.front().find(path), std::string::npos) << file.log.lines.front();
    }
}

// A file replaced, after its header was read, by one with other tiles is not read at all.
TEST(TileLoader, FileThatNoLongerMatchesItsHeaderIsNotRead) {
    for (const char* ext : {"exr", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string path = makeTiled("changed", ext);
        TiledFile file(path);
        const std::string other = makeTiled("other", ext, 32);
        kxtest::writeBytes(path, kxtest::readBytes(other));
        kxtest::RecordingSink sink;
        sink.setSize(256, 256);
        sink.allocate();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(file.loader->loadTile(0, 0, 0, &sink).getCode(), 3);
        EXPECT_EQ(sink.floatCalls, 0);
        EXPECT_EQ(file.opens(), 1);
        kxtest::expectColor(file.texel(1, 1, 0), 0, 0, 0, 0, "changed file");
        EXPECT_EQ(file.log.lines.size(), 1u);
    }
}

// A file gone after its header was read: the EXR loader says why, the TIFF loader that it
// cannot read; both keep answering so.
TEST(TileLoader, MissingFileFailsEveryRequest) {
    for (const char* ext : {"exr", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string path = makeTiled("gone", ext);
        TiledFile file(path);
        std::remove(path.c_str());
        kxtest::RecordingSink sink;
        for (int i = 0; i < 2; ++i) {
            const ErrorCode error = file.loader->loadTile(0, 0, 0, &sink);
            EXPECT_EQ(error.getCode(), 2);
            const std::string text = error.toString().c_str();
            EXPECT_NE(
                text.find(isExr(path) ? "OpenEXR error: Failed to open EXR file (" : "error reading file"),
                std::string::npos)
                << text;
        }
    }
}
