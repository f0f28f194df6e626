// The tiled buffers' own top level (setSize) and the residency of their tiles.
#include <gtest/gtest.h>

#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"

using namespace TsUtils;

namespace {

class CountingFile : public FakeTiledFile {
public:
    using FakeTiledFile::FakeTiledFile;
    ErrorCode loadTile(int32_t tx, int32_t ty, int32_t level, ImgBuffer* sink) override {
        ++tileReads;
        return FakeTiledFile::loadTile(tx, ty, level, sink);
    }
    int tileReads = 0;
};

}  // namespace

TEST(TiledMipBuffer, SetSizeMakesOneEmptyTiledTopLevel) {
    CountingResidencyManager manager;
    auto* file = new CountingFile({{100, 60}, {50, 30}, {25, 15}}, 32);
    BufferCreateParams params;
    params.resourceManager = &manager;
    {
        MipMapTIFBuf<RGB32Bmp> buffer(params, file, 0);
        file->setFileName("a.tif");
        buffer.setSize(100, 60);
        EXPECT_EQ(buffer.getWidth(), 100);
        EXPECT_EQ(buffer.getHeight(), 60);
        ASSERT_EQ(buffer.getNumLevels(), 1);
        EXPECT_EQ(buffer.getLevelWidths()[0], 100);
        EXPECT_EQ(buffer.getLevelHeights()[0], 60);
        EXPECT_FALSE(buffer.isLevelReady(0));
        ImgBuffer* top = buffer.baseLevel;
        Resource* topResource = buffer.level(0);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(buffer.levels[0], top);
        EXPECT_TRUE(buffer.level(0)->isEmpty()) << "tiles come on demand";
        EXPECT_EQ(buffer.dataWindow.width, 100);
        EXPECT_EQ(buffer.displayWindow.height, 60);
        EXPECT_EQ(file->closes, 1);
        EXPECT_EQ(file->getFileName(), nullptr);
        EXPECT_EQ(manager.registered[buffer.level(0)], 1);

        // The same size again changes nothing.
        buffer.setSize(100, 60);
        EXPECT_EQ(buffer.baseLevel, top);
        EXPECT_EQ(file->closes, 1);

        // The file's levels keep the top level as level 0.
        buffer.initMipLevels(1);
        ASSERT_EQ(buffer.getNumLevels(), 3);
        EXPECT_EQ(buffer.levels[0], top);
        EXPECT_EQ(manager.registered[buffer.level(0)], 1);
        AColor texel;
        buffer.getLevelTexel(texel, 99, 59, 0);
        EXPECT_NEAR(texel.r, 0.1f, 1.0f / 255);
        buffer.getLevelTexel(texel, 10, 10, 2);
        EXPECT_NEAR(texel.g, 0.3f, 1.0f / 255);

        // A new size drops every level with its tiles.
        Resource* second = buffer.level(1);
        buffer.setSize(40, 20);
        EXPECT_EQ(manager.unregistered[topResource], 1);
        EXPECT_EQ(manager.unregistered[second], 1);
        EXPECT_EQ(buffer.getNumLevels(), 1);
        EXPECT_EQ(buffer.getLevelWidths()[0], 40);
        EXPECT_EQ(file->closes, 2);
    }
    EXPECT_EQ(manager.unknownUnregisters, 0);
    for (const auto& [resource, count] : manager.registered) EXPECT_EQ(manager.unregistered[resource], count);
}

TEST(TiledMipBuffer, ResidentTilesAreNotReadAgain) {
    CountingResidencyManager manager;
    CountingFile file({{100, 60}}, 32);
    MipMapTiledArray2D<RGB32Bmp> level(nullptr, nullptr);
    level.index = 0;
    level.loadResource(&manager, 0, static_cast<TiledLevelOwner*>(&file));
    ASSERT_EQ(level.tileCount, 8);
    CTextureTile<RGB32Bmp>* tile = level.tiles[5];
    const int64_t bytes = 32 * 32 * 4;
    EXPECT_EQ(tile->unloadResource(&manager, 0, nullptr), bytes) << "never loaded";
    EXPECT_EQ(tile->loadResource(&manager, 0, &file), bytes);
    EXPECT_EQ(tile->loadResource(&manager, 0, &file), 0);
    EXPECT_EQ(file.tileReads, 1);
    EXPECT_EQ(tile->unloadResource(&manager, 0, nullptr), bytes);
    EXPECT_EQ(tile->pixels, nullptr);
    EXPECT_EQ(tile->loadResource(&manager, 0, &file), bytes);
    EXPECT_EQ(file.tileReads, 2);
    level.unloadResource(&manager, 0, nullptr);
}
