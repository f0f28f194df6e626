#include "sdkutils/texbuf/tiled_array2d.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "sdkutils/base/message_log_test.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/texbuf/array2d.h"
#include "sdkutils/texbuf/half_float.h"
#include "sdkutils/texbuf/residency_manager.h"
#include "sdkutils/texbuf/texel_transfer.h"
#include "sdkutils/texbuf/texture_tile_pool.h"

using namespace TsUtils;

namespace {

class RecordingManager : public ResidencyManager {
public:
    void registerResource(int32_t thread, Resource* r, void* owner) override {
        registered.push_back(r);
        owners.push_back(owner);
        lastThread = thread;
    }
    void unregisterResource(int32_t thread, Resource* r) override {
        unregistered.push_back(r);
        lastThread = thread;
    }
    void acquireResource(int32_t, Resource*) override {}
    void releaseResource(int32_t, Resource*, int32_t) override {}
    void beginThreadAccess(int32_t) override {}
    void endThreadAccess(int32_t) override {}
    std::vector<Resource*> registered, unregistered;
    std::vector<void*> owners;
    int32_t lastThread = -9;
};

class CountingPool : public TextureTilePool {
public:
    void* allocTile(int64_t bytes) override {
        if (empty) return nullptr;
        void* p = std::malloc(size_t(bytes));
        sizes[p] = bytes;
        ++allocs;
        return p;
    }
    void freeTile(void* block, int64_t bytes) override {
        EXPECT_EQ(sizes.at(block), bytes);
        sizes.erase(block);
        std::free(block);
        ++frees;
    }
    std::map<void*, int64_t> sizes;
    int allocs = 0, frees = 0;
    bool empty = false;  // no memory left
};

using Log = kxtest::MessageLog;

// A file of 150 x 100 with tiles of 64 x 64 and two levels; texel (x, y) of level l is
// (x, y, l, 1), and tile (1, 1) cannot be read.
class Owner : public TiledLevelOwner {
public:
    void getTileSize(int32_t* w, int32_t* h) override { *w = 64, *h = 64; }
    bool getLevelSize(int32_t level, int32_t* w, int32_t* h) override {
        if (level < 0 || level > 1) return false;
        *w = level ? 75 : 150;
        *h = level ? 50 : 100;
        return true;
    }
    void setLevelSize(int32_t level, int32_t w, int32_t h) override { sizes[level] = {w, h}; }
    ErrorCode loadTile(int32_t tx, int32_t ty, int32_t level, ImgBuffer* sink) override {
        ++reads;
        if (tx == 1 && ty == 1) return makeError("loader", 2, "broken tile");
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                sink->setPixel(tx * 64 + x, ty * 64 + y,
                               AColor{float(tx * 64 + x), float(ty * 64 + y), float(level), 1});
        return ErrorCode();
    }
    const char* getFileName() override { return "big.exr"; }
    ProgressCallback* getLogger() override { return &log; }
    std::map<int32_t, std::pair<int32_t, int32_t>> sizes;
    int reads = 0;
    Log log;
};

}  // namespace

TEST(TiledArray2D, ConstructionAndAddressing) {
    CountingPool pool;
    TexelTransfer transfer;
    MipMapTiledArray2D<AColorBmp> level(&pool, &transfer);
    EXPECT_EQ(level.tileCount, 0);
    EXPECT_EQ(level.tiles, nullptr);
    EXPECT_EQ(level.flags, 0);
    EXPECT_TRUE(level.isEmpty());
    EXPECT_TRUE(level.isReloadable());
    EXPECT_EQ(level.allocate(), 1);
    EXPECT_EQ(level.getMemoryUsage(), 0);
    EXPECT_EQ(level.reservedOperation(), 0);
    Array2D<AColorBmp> memory;
    EXPECT_FALSE(memory.isReloadable());
    ResidencyRecord record;
    level.setResidency(&record);
    EXPECT_EQ(level.flags, 1);
    EXPECT_EQ(level.getResidency(), &record);
    level.setResidency(nullptr);
    EXPECT_EQ(level.flags, 0);

    Owner owner;
    RecordingManager manager;
    level.index = 0;
    level.loadResource(&manager, 3, &owner);
    ASSERT_EQ(level.tileCount, 6);
    EXPECT_EQ(level.tilesPerRow, 3);
    EXPECT_EQ(level.tilesPerColumn, 2);
    for (int i = 0; i < 6; ++i) level.tiles[i]->loadResource(&manager, 3, &owner);
    // (64, 0) is the first texel of tile 1; (63, 64) texel 63 of the first row of tile 3.
    EXPECT_EQ(level.getPixelPtr(64, 0), level.tiles[1]->pixels);
    EXPECT_EQ(level.getPixelPtr(63, 64), level.tiles[3]->pixels + 63);
    EXPECT_EQ(level.getPixelPtr(149, 99), level.tiles[5]->pixels + 35 * 64 + 21);
    EXPECT_EQ(level.getPixelPtr(149, 99)->r, 149.0f);
    EXPECT_TRUE(level.tiles[0]->isReloadable());
    EXPECT_EQ(level.tiles[4]->parent, static_cast<ManagedResource*>(&level));
    EXPECT_EQ(level.tiles[4]->index, 4);
    EXPECT_EQ(level.tiles[4]->tileIndex, 4);

    // freeTiles keeps the grid and the range; only the counts go.
    level.freeTiles();
    EXPECT_EQ(pool.frees, 6);
    EXPECT_EQ(level.tileCount, 0);
    EXPECT_EQ(level.tilePixelCount, 0);
    EXPECT_EQ(level.tileWidth, 64);
    EXPECT_EQ(level.tilesPerRow, 3);
    level.freeTiles();
    EXPECT_EQ(level.tileCount, 0);
}

TEST(TiledArray2D, LoadingAndUnloadingThroughTheManager) {
    CountingPool pool;
    TexelTransfer transfer;
    Owner owner;
    RecordingManager manager;
    MipMapTiledArray2D<HalfBmp> level(&pool, &transfer);
    level.index = 1;
    const int64_t taken = level.loadResource(&manager, 2, &owner);
    EXPECT_EQ(level.width, 75);
    EXPECT_EQ(level.height, 50);
    EXPECT_EQ(level.tileLevel, 1);
    ASSERT_EQ(level.tileCount, 2);
    EXPECT_EQ(taken, 2 * int64_t(sizeof(CTextureTile<HalfBmp>) + sizeof(void*)));
    EXPECT_EQ(manager.registered.size(), 2u);
    EXPECT_EQ(manager.owners[0], &owner);
    EXPECT_EQ(manager.lastThread, 2);
    EXPECT_EQ(owner.sizes.at(1), std::make_pair(75, 50));
    AColor lo, hi;
    level.getMinMax(&lo, &hi);
    EXPECT_EQ(lo.r, 1e18f);
    EXPECT_EQ(hi.a, -1e18f);
    // A texel without a resident tile stores nothing.
    level.setPixel(3, 3, AColor{1, 1, 1, 1});
    level.getMinMax(&lo, &hi);
    EXPECT_EQ(lo.r, 1e18f);

    // Tiles take their blocks from the pool; edge tiles keep the full size.
    EXPECT_EQ(level.tiles[1]->loadResource(&manager, 2, &owner), 64 * 64 * int64_t(sizeof(HalfBmp)));
    EXPECT_EQ(pool.allocs, 1);
    EXPECT_EQ(level.tiles[1]->pixels[10].r, floatToHalf(74.0f));
    EXPECT_EQ(level.tiles[1]->unloadResource(&manager, 2, &owner), 64 * 64 * int64_t(sizeof(HalfBmp)));
    EXPECT_EQ(level.tiles[1]->pixels, nullptr);
    EXPECT_EQ(pool.frees, 1);
    level.tiles[0]->loadResource(&manager, 2, &owner);

    // A level number the file does not have repeats level 0: its size and its tiles.
    MipMapTiledArray2D<HalfBmp> beyond(nullptr, &transfer);
    beyond.index = 7;
    beyond.loadResource(&manager, 0, &owner);
    EXPECT_EQ(beyond.width, 150);
    EXPECT_EQ(beyond.tileCount, 6);
    EXPECT_EQ(beyond.tileLevel, 0);
    beyond.tiles[0]->loadResource(&manager, 0, &owner);  // the general allocator
    ASSERT_NE(beyond.tiles[0]->pixels, nullptr);
    EXPECT_EQ(beyond.tiles[0]->pixels[65].r, floatToHalf(1.0f));
    EXPECT_EQ(beyond.tiles[0]->pixels[65].b, floatToHalf(0.0f)) << "read from level 0";
    EXPECT_TRUE(owner.log.lines.empty());

    // Unloading unregisters every tile and frees them with their blocks.
    const size_t before = manager.unregistered.size();
    EXPECT_EQ(level.unloadResource(&manager, -1, &owner),
              2 * int64_t(sizeof(CTextureTile<HalfBmp>) + sizeof(void*)));
    EXPECT_EQ(manager.unregistered.size(), before + 2);
    EXPECT_EQ(manager.lastThread, -1);
    EXPECT_TRUE(level.isEmpty());
    EXPECT_EQ(pool.frees, 2);
    EXPECT_TRUE(pool.sizes.empty());
}

TEST(TiledArray2D, FailedTilesAreZeroAndCurvesAreBaked) {
    CountingPool pool;
    TransferCurve curve(TransferSpec{TransferSpec::kGamma, 2.0f}, 1);
    TexelTransfer transfer;
    transfer.attach<AColorBmp>(&curve);
    Owner owner;
    RecordingManager manager;
    MipMapTiledArray2D<AColorBmp> level(&pool, &transfer);
    level.index = 0;
    level.loadResource(&manager, 0, &owner);
    ASSERT_EQ(level.tileCount, 6);
    level.tiles[4]->loadResource(&manager, 0, &owner);  // tile (1, 1)
    ASSERT_NE(level.tiles[4]->pixels, nullptr);
    EXPECT_EQ(level.tiles[4]->pixels[0].r, 0.0f);
    EXPECT_EQ(level.tiles[4]->pixels[0].a, 0.0f);
    ASSERT_EQ(owner.log.lines.size(), 1u);
    EXPECT_EQ(owner.log.lines[0],
              "Error loading texture tile (1, 1) from level 0, file \"big.exr\": broken tile");
    EXPECT_EQ(owner.log.aborts, 1) << "a tile that cannot be read stops the render";

    level.tiles[0]->loadResource(&manager, 0, &owner);
    AColor expected = {3, 2, 0, 1};
    curve.apply(expected);
    ASSERT_NE(expected.r, 3.0f);
    const AColorBmp& texel = level.tiles[0]->pixels[2 * 64 + 3];
    EXPECT_FLOAT_EQ(texel.r, expected.r);
    EXPECT_FLOAT_EQ(texel.g, expected.g);
    EXPECT_FLOAT_EQ(texel.a, 1.0f);
    level.unloadResource(&manager, -1, &owner);
    EXPECT_TRUE(pool.sizes.empty());
}

TEST(TiledArray2D, TilesWithoutATexelBlockStayUnloadedAndAreReported) {
    CountingPool pool;
    TexelTransfer transfer;
    Owner owner;
    RecordingManager manager;
    MipMapTiledArray2D<RGB32Bmp> level(&pool, &transfer);
    level.index = 0;
    level.loadResource(&manager, 0, &owner);
    ASSERT_EQ(level.tileCount, 6);
    pool.empty = true;
    EXPECT_EQ(level.tiles[2]->loadResource(&manager, 0, &owner), 0);
    EXPECT_EQ(level.tiles[2]->pixels, nullptr) << "not resident";
    EXPECT_EQ(owner.reads, 0) << "nothing to read into";
    ASSERT_EQ(owner.log.lines.size(), 1u);
    EXPECT_EQ(owner.log.lines[0],
              "Error loading texture tile (2, 0) from level 0, file \"big.exr\": cannot allocate memory");
    EXPECT_EQ(owner.log.aborts, 1);
    // Once memory is there again the tile loads.
    pool.empty = false;
    EXPECT_EQ(level.tiles[2]->loadResource(&manager, 0, &owner), 64 * 64 * 4);
    EXPECT_NE(level.tiles[2]->pixels, nullptr);
    EXPECT_EQ(owner.reads, 1);
    level.unloadResource(&manager, -1, &owner);
    EXPECT_TRUE(pool.sizes.empty());
}
