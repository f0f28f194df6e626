#include "src/textures/texture_tile_sets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Data/records/query_results.h"
#include "platform/softgpu/texel_format.h"
#include "sdkutils/bitmaps/test_support.h"
#include "sdkutils/log/log_capture_test.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/texture_data.h"

namespace nebx {
namespace {

// The colour at the middle of grid cell (column, row) of a loaded set.
softgpu::float4 cellColour(const TextureData& data, uint32_t column, uint32_t row) {
    const TileGrid grid = unpackTileGrid(data.flags);
    const uint32_t cellWidth = data.width[0] / grid.columns, cellHeight = data.height[0] / grid.rows;
    const uint32_t x = column * cellWidth + cellWidth / 2, y = row * cellHeight + cellHeight / 2;
    const uint8_t* base = data.pixels8.data()    ? data.pixels8.data()
                          : data.pixels16.data() ? reinterpret_cast<const uint8_t*>(data.pixels16.data())
                                                 : reinterpret_cast<const uint8_t*>(data.pixels32.data());
    const softgpu::TexelCodec codec = softgpu::texelCodec(softgpu::Format(data.format));
    return codec.decode(base + uint64_t(y) * data.rowPitch[0] + uint64_t(x) * codec.bytes);
}

// Tiles of several sizes and pixel layouts, with gaps and an unreadable file among them,
// make one grid over the tiles read: each cell holds its tile, the others stay empty. (A
// tile of one colour is read as one pixel, which fills its cell.)
TEST(TextureTileSets, TheTilesReadMakeOneGridOfCells) {
    const std::string folder = kxtest::emptyScratchFolder("set");
    std::string log;
    ASSERT_EQ(kxtest::runCommand(
                  "oiiotool --nosoftwareattrib --pattern fill:top=1,0,0:bottom=0.5,0,0 4x4 3 -d uint8 -o " +
                      kxtest::quote(folder + "/wall.1001.png") +
                      " --pattern constant:color=0.5 8x8 1 -d uint8 -o " +
                      kxtest::quote(folder + "/wall.1003.png") +
                      " --pattern constant:color=0,0,1 4x4 3 -d uint16 -o " +
                      kxtest::quote(folder + "/wall.1012.png"),
                  &log),
              0)
        << log;
    kxtest::writeBytes(folder + "/wall.1002.png", std::vector<uint8_t>(40, 7));

    const std::string name = folder + "/wall.<UDIM>.png";
    ASSERT_TRUE(isTileSetName(name.c_str()));
    EXPECT_FALSE(isTileSetName((folder + "/wall.1001.png").c_str()));
    TextureLoadRequest request;
    request.path = name.c_str();
    request.tiles = findTextureTiles(name.c_str(), nullptr);
    ASSERT_EQ(request.tiles.size(), 4u);
    const int32_t want[4][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(request.tiles[i].u, want[i][0]) << i;
        EXPECT_EQ(request.tiles[i].v, want[i][1]) << i;
    }

    TextureData data;
    kestrix::testing::LogCapture lines;
    ASSERT_STREQ(loadTextureTileSet(data, request).c_str(), "");
    // The cells without a file are named once each, as a missing texture is; the unreadable
    // tile is named for its own fault.
    for (const char* udim : {"1011", "1013"})
        EXPECT_EQ(lines.count("Loading '" + folder + "/wall." + udim +
                              ".png' failed ! Error : there is no such file, a tile of '" + name + "' !"),
                  1)
            << udim;
    EXPECT_EQ(lines.count("there is no such file"), 2);
    EXPECT_EQ(lines.count("Loading tile '" + folder + "/wall.1002.png' of '" + name + "' failed"), 1);
    ASSERT_TRUE(data.flags & kTextureTileGrid);
    const TileGrid grid = unpackTileGrid(data.flags);
    EXPECT_EQ(grid.columns, 3u);
    EXPECT_EQ(grid.rows, 2u);
    EXPECT_EQ(grid.firstU, 0u);
    EXPECT_EQ(grid.firstV, 0u);
    // Cells of the largest tile's size, in RGBA of the widest channel type (half floats).
    EXPECT_EQ(data.width[0], 12u);
    EXPECT_EQ(data.height[0], 8u);
    EXPECT_EQ(data.channels, 4u);
    EXPECT_EQ(data.bitsPerChannel, 16u);
    EXPECT_EQ(data.flags & kTextureLayoutMask, 3u);
    EXPECT_STREQ(data.path.c_str(), name.c_str());
    struct Cell {
        uint32_t column, row;
        float r, g, b, a, tolerance = 0.01f;
    } cells[] = {{0, 0, 0.75f, 0, 0, 1, 0.2f}, {2, 0, 0.5f, 0.5f, 0.5f, 1}, {1, 1, 0, 0, 1, 1},
                 {1, 0, 0, 0, 0, 0},           {0, 1, 0, 0, 0, 0},          {2, 1, 0, 0, 0, 0}};
    for (const Cell& c : cells) {
        const softgpu::float4 got = cellColour(data, c.column, c.row);
        const std::string what = "cell " + std::to_string(c.column) + "," + std::to_string(c.row);
        EXPECT_NEAR(got.x, c.r, c.tolerance) << what;
        EXPECT_NEAR(got.y, c.g, 0.01f) << what;
        EXPECT_NEAR(got.z, c.b, 0.01f) << what;
        EXPECT_NEAR(got.w, c.a, 0.01f) << what;
    }

    // A set of which no tile can be read loads nothing and says why.
    TextureLoadRequest broken;
    broken.path = name.c_str();
    broken.tiles = {{(folder + "/wall.1002.png").c_str(), 1, 0}};
    TextureData none;
    EXPECT_STREQ(loadTextureTileSet(none, broken).c_str(), "none of its tiles could be read");
    EXPECT_FALSE(none.hasPixels());
    // A name without tile tags has no tiles.
    EXPECT_TRUE(findTextureTiles((folder + "/wall.1001.png").c_str(), nullptr).empty());
}

// The scene's resolver, counting the paths it is asked for.
struct CountingResolver final : PathResolver {
    explicit CountingResolver(const char* sceneFile) : real(sceneFile) {}
    TsUtils::CharString resolve(const char* path, bool* found) const override {
        calls.fetch_add(1);
        return real.resolve(path, found);
    }
    void setSceneFile(const char* sceneFile) override { real.setSceneFile(sceneFile); }
    void pushSearchFolder(const char* folder) override { real.pushSearchFolder(folder); }
    void popSearchFolders(int32_t count) override { real.popSearchFolders(count); }
    int32_t extraSearchFolderCount() const override { return real.extraSearchFolderCount(); }
    SceneFileResolver real;
    mutable std::atomic<int32_t> calls{0};
};

// Tiles past the tenth row (UDIM 1101 on) belong to the set as the first hundred do.
TEST(TextureTileSets, TilesPastTheTenthRowAreFound) {
    const std::string folder = kxtest::emptyScratchFolder("rows");
    std::string log;
    ASSERT_EQ(
        kxtest::runCommand("oiiotool --nosoftwareattrib --pattern constant:color=1,0,0 2x2 3 -d uint8 -o " +
                               kxtest::quote(folder + "/far.1001.png") +
                               " --pattern constant:color=0,1,0 2x2 3 -d uint8 -o " +
                               kxtest::quote(folder + "/far.1102.png") +
                               " --pattern constant:color=0,0,1 2x2 3 -d uint8 -o " +
                               kxtest::quote(folder + "/far.2280.png"),
                           &log),
        0)
        << log;
    const std::string name = folder + "/far.<UDIM>.png";
    TextureLoadRequest request;
    request.path = name.c_str();
    request.tiles = findTextureTiles(name.c_str(), nullptr);
    ASSERT_EQ(request.tiles.size(), 3u);
    EXPECT_EQ(request.tiles[1].u, 1);
    EXPECT_EQ(request.tiles[1].v, 10);
    EXPECT_EQ(request.tiles[2].u, 9);
    EXPECT_EQ(request.tiles[2].v, 127);
    // Through the scene's resolver, by the names beside the scene file: the same tiles, with
    // the first hundred names looked up and past them only the names the folder holds.
    CountingResolver counting((folder + "/scene.tsscene").c_str());
    const std::vector<TextureTileFile> resolved = findTextureTiles("far.<UDIM>.png", &counting);
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[1].path, (folder + "/far.1102.png").c_str());
    EXPECT_EQ(resolved[2].u, 9);
    EXPECT_EQ(resolved[2].v, 127);
    EXPECT_EQ(counting.calls.load(), 102);
    // A set that starts past the tenth row, by a name beside the scene: nothing tells its
    // folder until its names are asked of the resolver.
    std::filesystem::rename(folder + "/far.1001.png", folder + "/first.png");
    const std::vector<TextureTileFile> late = findTextureTiles("far.<UDIM>.png", &counting);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].path, (folder + "/far.1102.png").c_str());
    std::filesystem::rename(folder + "/first.png", folder + "/far.1001.png");
    TextureData data;
    kestrix::testing::LogCapture lines;
    ASSERT_STREQ(loadTextureTileSet(data, request).c_str(), "");
    const TileGrid grid = unpackTileGrid(data.flags);
    EXPECT_EQ(grid.columns, 10u);
    EXPECT_EQ(grid.rows, 128u);
    // Of the 1,277 cells without a file, the first few are named and the rest counted.
    EXPECT_EQ(lines.count("Loading '" + folder + "/far.1002.png' failed ! Error : there is no such file"), 1);
    EXPECT_EQ(lines.count("there is no such file"), 8);
    EXPECT_EQ(lines.count("Loading '" + name + "': 1269 more tiles of its grid have no file !"), 1);
    const softgpu::float4 far = cellColour(data, 1, 10), last = cellColour(data, 9, 127);
    EXPECT_NEAR(far.y, 1.0f, 0.01f);
    EXPECT_NEAR(far.x, 0.0f, 0.01f);
    EXPECT_NEAR(last.z, 1.0f, 0.01f);
}

// The linear value a cell shows: sRGB-flagged texels are decoded as the sampler does.
float linearRed(const TextureData& data, uint32_t column, uint32_t row) {
    const float c = cellColour(data, column, row).x;
    if (!(data.flags & kTextureSrgb)) return c;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// An sRGB picture and a linear one in one set each keep their colours: the grid's encoding
// is not the first tile's alone.
TEST(TextureTileSets, SrgbAndLinearTilesKeepTheirColours) {
    const std::string folder = kxtest::emptyScratchFolder("mixed");
    std::string log;
    ASSERT_EQ(kxtest::runCommand(
                  "oiiotool --nosoftwareattrib --pattern constant:color=0.5,0.5,0.5 4x4 3 -d uint8 -o " +
                      kxtest::quote(folder + "/mix.1001.png") +
                      " --pattern constant:color=0.5,0.5,0.5 4x4 3 -d half -o " +
                      kxtest::quote(folder + "/mix.1002.exr"),
                  &log),
              0)
        << log;
    TextureLoadRequest request;
    request.path = (folder + "/mix.<UDIM>.png").c_str();
    request.tiles = {{(folder + "/mix.1001.png").c_str(), 0, 0}, {(folder + "/mix.1002.exr").c_str(), 1, 0}};
    TextureData data;
    ASSERT_STREQ(loadTextureTileSet(data, request).c_str(), "");
    // The PNG's 0.5 is sRGB, about 0.214 linear; the EXR's 0.5 is linear.
    EXPECT_NEAR(linearRed(data, 0, 0), 0.214f, 0.01f);
    EXPECT_NEAR(linearRed(data, 1, 0), 0.5f, 0.01f);

    // And the other way round, the linear tile first.
    TextureLoadRequest swapped;
    swapped.path = request.path;
    swapped.tiles = {{(folder + "/mix.1002.exr").c_str(), 0, 0}, {(folder + "/mix.1001.png").c_str(), 1, 0}};
    TextureData other;
    ASSERT_STREQ(loadTextureTileSet(other, swapped).c_str(), "");
    EXPECT_NEAR(linearRed(other, 0, 0), 0.5f, 0.01f);
    EXPECT_NEAR(linearRed(other, 1, 0), 0.214f, 0.01f);
}

}  // namespace
}  // namespace nebx
