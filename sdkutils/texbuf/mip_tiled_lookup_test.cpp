// The look-ups of the tiled buffers: which levels and tiles a block read holds and when it
// lets them go, the hold rule, and look-ups that answer exactly as the in-memory buffer
// holding the same levels does.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {
namespace {

using Events = std::vector<std::pair<char, Resource*>>;

// A tiled AColor buffer over a pattern file; the buffer goes before its manager.
struct TiledImage {
    // Members are destroyed in reverse order of declaration, so moving this below buffer would
    // leave the buffer's destructor with a dead manager.
    CountingResidencyManager manager;
    // Handed to the buffer's constructor; this pointer is kept so that a test can read the file's
    // tileReads count while the buffer lives.
    PatternTiledFile* file;
    std::unique_ptr<MipMapTIFBuf<AColorBmp>> buffer;

    // Takes one (width, height) pair per level, top level first, the side of the square tiles, and
    // the function that gives the colour of texel (x, y) of level k.
    TiledImage(std::vector<std::pair<int32_t, int32_t>> sizes, int32_t tile, PatternTiledFile::Texel texel) {
        // The pair is copied, not bound by reference, because sizes is moved from on the next line
        // and w and h are needed after that.
        const auto [w, h] = sizes[0];
        file = new PatternTiledFile(std::move(sizes), tile, std::move(texel));
        BufferCreateParams params;
        params.resourceManager = &manager;
        buffer = std::make_unique<MipMapTIFBuf<AColorBmp>>(params, file, 0);
        // The chain is empty until the size is set and the levels are initialised; level() has
        // nothing to return before that.
        buffer->setSize(w, h);
        buffer->initMipLevels(1);
    }
    MipMapTiledArray2D<AColorBmp>* level(int32_t k = 0) { return buffer->level(k); }
    // The tile at a grid position of a loaded level.
    Resource* tile(int32_t column, int32_t row, int32_t k = 0) {
        // Tiles lie row by row: 200 x 150 texels in tiles of 64 make 4 tiles per row, so tile (1,
        // 2) is entry 2 * 4 + 1 = 9. The table must be loaded first, by loadLevel or by an earlier
        // read.
        return level(k)->tiles[row * level(k)->tilesPerRow + column];
    }
    // Loads the level's tile table without logging it.
    void loadLevel(int32_t k = 0) {
        // Acquiring is what loads the table; it stays in place after the release, so tile() works
        // from here on.
        manager.acquireResource(-1, level(k));
        manager.releaseResource(-1, level(k), 0);
        manager.clearLog();
    }
};

// Texel (x, y) of level k reads (x, y, k, 1).
AColor coordinates(int32_t x, int32_t y, int32_t k) { return {float(x), float(y), float(k), 1}; }

// Needs a buffer made with coordinates(): each colour then names the texel it came from, and a
// swapped row or column shows up as a wrong number. Small whole numbers are exact in a float, so
// plain equality will do.
template <int N>
void expectBlock(const AColor* out, const int32_t* xs, const int32_t* ys, int32_t k) {
    for (int iy = 0; iy < N; ++iy)
        for (int ix = 0; ix < N; ++ix) {
            const AColor& c = out[iy * N + ix];
            EXPECT_EQ(c.r, float(xs[ix])) << ix << ", " << iy;
            EXPECT_EQ(c.g, float(ys[iy])) << ix << ", " << iy;
            EXPECT_EQ(c.b, float(k));
        }
}

// Every acquire of the log comes before every release, and each resource is released as often
// as it was acquired.
void expectAllHeldUntilTheEnd(const CountingResidencyManager& m) {
    // Finds the last acquire and the first release by position. In the log b a a r r e they are 2
    // and 3, which passes; b a r a r e gives 3 and 2, which fails. Without a release, firstRelease
    // stays at the log's size and the balance check below has to catch it.
    size_t lastAcquire = 0, firstRelease = m.events.size();
    for (size_t i = 0; i < m.events.size(); ++i) {
        if (m.events[i].first == 'a') lastAcquire = i;
        if (m.events[i].first == 'r' && firstRelease == m.events.size()) firstRelease = i;
    }
    EXPECT_LT(lastAcquire, firstRelease);
    // Bracket events carry a null resource and have no hold count to check.
    for (const auto& [op, r] : m.events)
        if (r) {
            EXPECT_EQ(m.held(r), 0);
        }
}

// Columns 10 and 11 and rows 20 and 21 are consecutive and start no later than 64 - 2 in tile (0,
// 0), so the read takes the single-tile path of row copies.
TEST(TiledFetch, ABlockInsideOneTileHoldsTheLevelAndThatTile) {
    TiledImage t({{200, 150}}, 64, coordinates);
    t.manager.keepAcquiring = true;  // every read goes through the manager
    const int32_t xs[2] = {10, 11}, ys[2] = {20, 21};
    AColor out[4];
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 3, out);
    expectBlock<2>(out, xs, ys, 0);
    // Asked for only after the read, since the level's tile table is loaded by the acquire inside
    // that read.
    Resource* tile = t.tile(0, 0);
    // The releases mirror the acquires because the holds are scoped: the tile's ends inside the
    // block copy, then the level's, then the thread bracket.
    const Events expected = {{'b', nullptr}, {'a', t.level()}, {'a', tile},
                             {'r', tile},    {'r', t.level()}, {'e', nullptr}};
    EXPECT_EQ(t.manager.events, expected);
    EXPECT_EQ(t.manager.threadsSeen, std::set<int32_t>{3});
}

TEST(TiledFetch, BlocksAcrossTilesHoldEachTileOnceUntilTheBlockIsCopied) {
    TiledImage t({{200, 150}}, 64, coordinates);
    t.manager.keepAcquiring = true;
    t.loadLevel();
    const int32_t w = 200;
    struct Case {
        const char* what;
        int size;  // of the block's side: 2 or 4
        int32_t xs[4], ys[4];
        std::vector<std::pair<int32_t, int32_t>> tiles;  // in the order first touched
    };
    // With tiles of 64, column 63 is in tile column 0 and column 64 in 1; column 199 is in 3 and
    // row 149 in tile row 2. The block is walked row by row, so the corner case touches both tiles
    // of the upper row before those of the lower. Wrapped or repeated indices are not consecutive
    // and leave the single-tile path even when one tile holds the block.
    const Case cases[] = {
        {"columns 63 and 64", 2, {63, 64}, {20, 21}, {{0, 0}, {1, 0}}},
        {"wrapped columns", 2, {w - 1, 0}, {5, 6}, {{3, 0}, {0, 0}}},
        {"a repeated row", 2, {70, 71}, {149, 149}, {{1, 2}}},
        {"a tile corner", 4, {62, 63, 64, 65}, {62, 63, 64, 65}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"clamped at the right edge", 4, {w - 2, w - 1, w - 1, w - 1}, {10, 11, 12, 13}, {{3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts and events add up over reads, so each case has to start from an empty log.
        t.manager.clearLog();
        AColor out[16];
        if (c.size == 2) {
            t.buffer->fetchTiledTexels2x2(c.xs, c.ys, 0, 1, out);
            expectBlock<2>(out, c.xs, c.ys, 0);
        } else {
            t.buffer->fetchTiledTexels4x4(c.xs, c.ys, 0, 1, out);
            expectBlock<4>(out, c.xs, c.ys, 0);
        }
        Events acquires;
        for (const auto& e : t.manager.events)
            if (e.first == 'a') acquires.push_back(e);
        // The level comes first because its tile table is needed to find the tiles.
        Events expected = {{'a', t.level()}};
        for (const auto& [col, row] : c.tiles) expected.push_back({'a', t.tile(col, row)});
        EXPECT_EQ(acquires, expected);
        // The tile corner, for example, costs 1 + 4 = 5 acquires for 16 texels: a tile met again
        // later in the walk is found among the earlier ones, not acquired anew.
        EXPECT_EQ(t.manager.acquires, 1 + int(c.tiles.size()));
        for (const auto& [col, row] : c.tiles) EXPECT_EQ(t.manager.acquiresOf(t.tile(col, row)), 1);
        expectAllHeldUntilTheEnd(t.manager);
        // The level goes last, just before the bracket closes.
        ASSERT_GE(t.manager.events.size(), 2u);
        // The last event is the end of thread 1's bracket. The size check above keeps the unsigned
        // subtraction from wrapping around.
        EXPECT_EQ(t.manager.events[t.manager.events.size() - 2],
                  (std::pair<char, Resource*>{'r', t.level()}));
    }
}

TEST(TiledFetch, TilesSmallerThanTheBlock) {
    // Tiles of 2 x 2: a 3 x 3 block from (1, 1) spans four tiles.
    TiledImage t({{9, 7}}, 2, coordinates);
    t.manager.keepAcquiring = true;
    t.loadLevel();
    // Columns 1, 2, 3 fall in tile columns 0, 1, 1 at offsets 1, 0, 1, and the rows likewise. A
    // tile side below 3 rules out the single-tile path whatever the indices are.
    const int32_t xs[3] = {1, 2, 3}, ys[3] = {1, 2, 3};
    AColor out[9];
    t.buffer->fetchTiledTexels3x3(xs, ys, 0, -1, out);
    expectBlock<3>(out, xs, ys, 0);
    // One for the level and four for the tiles.
    EXPECT_EQ(t.manager.acquires, 5);
    for (auto [col, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(t.manager.acquiresOf(t.tile(col, row)), 1);
    expectAllHeldUntilTheEnd(t.manager);
    // Thread -1: no bracket, and the manager is told -1.
    EXPECT_EQ(t.manager.begins + t.manager.ends, 0);
    EXPECT_EQ(t.manager.threadsSeen, std::set<int32_t>{-1});
}

TEST(TiledFetch, ResidentResourcesAreReadAsTheyStand) {
    TiledImage t({{200, 150}}, 64, coordinates);
    const int32_t xs[2] = {10, 11}, ys[2] = {20, 21};
    AColor out[4];
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);  // loads both, which stay resident
    Resource* tile = t.tile(0, 0);
    // References, not copies: the states written below must reach the manager, and the stamps it
    // is given must show here.
    ResidencyRecord& levelRecord = t.manager.records[t.level()];
    ResidencyRecord& tileRecord = t.manager.records[tile];
    ASSERT_EQ(tileRecord.state, 501);

    // Not tracked: no call but the bracket, no stamp.
    t.manager.clearLog();
    // Thread 2 has an index, so the bracket is still opened although neither resource needs an
    // acquire.
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);
    EXPECT_EQ(t.manager.acquires + t.manager.releases, 0);
    EXPECT_EQ(t.manager.begins, 1);
    EXPECT_EQ(tileRecord.lastUse, 0u);
    expectBlock<2>(out, xs, ys, 0);

    // Tracked: stamped with the clock, still no acquire.
    t.manager.useTracking = 1;
    t.manager.useClock = 7;
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);
    // The log is not cleared between these steps, so the count covers both reads since the last
    // clearLog.
    EXPECT_EQ(t.manager.acquires, 0);
    EXPECT_EQ(levelRecord.lastUse, 7u);
    EXPECT_EQ(tileRecord.lastUse, 7u);

    // Tracked and asked for every use: acquired and released, not stamped.
    t.manager.alwaysAcquire = 1;
    t.manager.useClock = 9;
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);
    EXPECT_EQ(t.manager.acquiresOf(t.level()), 1);
    EXPECT_EQ(t.manager.acquiresOf(tile), 1);
    EXPECT_EQ(t.manager.held(tile), 0);
    // Still 7 although the clock says 9, which shows that an acquired resource does not get the
    // stamp of the path without an acquire.
    EXPECT_EQ(tileRecord.lastUse, 7u);

    // The state boundary: 500 is acquired, 501 is not.
    t.manager.alwaysAcquire = 0;
    t.manager.useTracking = 0;
    t.manager.clearLog();
    tileRecord.state = 500;
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);
    EXPECT_EQ(t.manager.acquiresOf(tile), 1);
    EXPECT_EQ(t.manager.acquiresOf(t.level()), 0);
    tileRecord.state = 501;
    t.buffer->fetchTiledTexels2x2(xs, ys, 0, 2, out);
    // The count spans both reads: the one at state 500 made the single acquire and the one at 501
    // added none.
    EXPECT_EQ(t.manager.acquiresOf(tile), 1);
}

TEST(TiledLookup, TheEllipticalSumHoldsEachTileItReadsAndReleasesThemBeforeTheLevel) {
    TiledImage t({{128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, 16,
                 [](int32_t x, int32_t y, int32_t k) {
                     // Red changes from texel to texel, while green and alpha are constant. A
                     // weighted mean whose weights are divided out must return 0.5 and 1 for them,
                     // whatever the ellipse covers.
                     return AColor{float((x + y + k) % 5) / 4, 0.5f, 0, 1};
                 });
    t.manager.keepAcquiring = true;
    t.buffer->setFilterMode(MIPFILTER_EWA);
    // On the 128-texel level the ellipse's axes are (6, 1) and (-1, 3) texels and its centre is
    // 1.28 texels from the left edge, so it reaches over that edge. Wrap mode 1, passed below,
    // brings those columns back in on the right.
    const float uv[2] = {0.01f, 0.5f}, dA[2] = {6.0f / 128, 1.0f / 128}, dB[2] = {-1.0f / 128, 3.0f / 128};
    AColor c;
    t.buffer->getFilteredColor(c, uv, dA, dB, 1);
    EXPECT_NEAR(c.g, 0.5f, 1e-5f);
    EXPECT_NEAR(c.a, 1.0f, 1e-5f);
    // Balanced, and no tile of a level is still held when its level goes.
    std::map<Resource*, int> holds;
    int levelReleases = 0;
    // Replays the log with a running hold count per resource, so the state at the moment of each
    // level release can be checked, not just the final balance.
    for (const auto& [op, r] : t.manager.events) {
        if (op == 'a') ++holds[r];
        if (op != 'r') continue;
        --holds[r];
        // Tiles have their level as parent and levels have none, so only level releases go on to
        // the check of their tiles.
        if (r->parent) continue;
        ++levelReleases;
        for (const auto& [other, n] : holds)
            if (other->parent == r) {
                EXPECT_EQ(n, 0);
            }
    }
    for (const auto& [r, n] : holds) EXPECT_EQ(n, 0);
    EXPECT_EQ(levelReleases, 2) << "two levels blended";
    // The footprint reaches across the left edge: tiles of the last tile column were read.
    bool wrapped = false;
    // A tile's index is row * tilesPerRow + column, so the remainder is its column: with 8 tiles
    // per row, index 15 gives 7, the last one. The parent's index is the level number.
    for (const auto& [op, r] : t.manager.events)
        wrapped = wrapped || (op == 'a' && r->parent &&
                              r->index % t.level(r->parent->index)->tilesPerRow ==
                                  t.level(r->parent->index)->tilesPerRow - 1);
    EXPECT_TRUE(wrapped);

    // Resident now: the same look-up calls the manager no more.
    t.manager.keepAcquiring = false;
    // State 501 lets the hold rule read a resource as it stands once keepAcquiring is off.
    for (auto& [r, record] : t.manager.records) record.state = 501;
    t.manager.clearLog();
    AColor again;
    t.buffer->getFilteredColor(again, uv, dA, dB, 1);
    // Not even a bracket is logged: the buffer has no thread manager, so the look-up runs with
    // thread index -1.
    EXPECT_TRUE(t.manager.events.empty());
    EXPECT_EQ(again.r, c.r);

    // A level outside the chain: the no-data colour, and not a call either.
    EwaFootprint fp;
    // The first level past the end, then -1 below, test both sides of the range check. The rest of
    // the footprint is left unset, as the look-up returns before reading it.
    fp.level = t.buffer->getNumLevels();
    EXPECT_EQ(t.buffer->accumulateEllipse(again, fp).a, kNoDataColor.a);
    fp.level = -1;
    EXPECT_EQ(t.buffer->accumulateEllipse(again, fp).a, kNoDataColor.a);
    EXPECT_TRUE(t.manager.events.empty());
}

TEST(TiledLookup, ABufferWithoutLevelsAnswersNoDataWithoutAskingTheManager) {
    CountingResidencyManager manager;
    BufferCreateParams params;
    params.resourceManager = &manager;
    // Neither setSize nor initMipLevels is called, which leaves the chain empty although the file
    // has a level.
    MipMapTIFBuf<AColorBmp> buffer(params, new FakeTiledFile({{16, 16}}, 8), 0);
    ASSERT_EQ(buffer.getNumLevels(), 0);
    const float uv[2] = {0.5f, 0.5f}, dA[2] = {0.1f, 0}, dB[2] = {0, 0.1f}, widths[2] = {0.1f, 0.1f};
    AColor c;
    EXPECT_EQ(buffer.sampleLevel(c, uv, 0, 0).a, kNoDataColor.a);
    EXPECT_EQ(buffer.sampleBaseLevel(c, uv, 1).a, kNoDataColor.a);
    EXPECT_EQ(buffer.getTrilinearColor(c, uv, widths, 0).a, kNoDataColor.a);
    for (int32_t mode : {MIPFILTER_BOX, MIPFILTER_EWA, MIPFILTER_LINE, MIPFILTER_ELLIPSE}) {
        buffer.setFilterMode(mode);
        // At most 0 accepts both the zero colour and the no-data colour, since the modes need not
        // agree on which they return. The NaN check catches a mean divided by a total weight of
        // zero.
        EXPECT_LE(buffer.getFilteredColor(c, uv, dA, dB, 0).a, 0.0f) << mode;
        EXPECT_FALSE(std::isnan(c.r)) << mode;
    }
    buffer.setFilterMode(MIPFILTER_EWA);
    EXPECT_EQ(buffer.getFilteredColor(c, uv, dA, dB, 0).a, kNoDataColor.a);
    // The nearest look-up differs from the others here: a missing level reads as a zero texel, not
    // as no data.
    EXPECT_EQ(buffer.getNearestColor(c, uv, 0).a, 0.0f);
    EXPECT_TRUE(manager.events.empty());
}

TEST(TiledLookup, NearestTexelOfTheTopLevel) {
    TiledImage t({{40, 30}}, 16, coordinates);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rows count down from v = 1: v = 0.01 gives 0.99 * 30 = 29.7, row 29, and u = 0.99 gives
    // 39.6, column 39. Wrapped, u = 1.2 becomes 0.2 * 40 = 8; unwrapped it is outside and reads as
    // zero. A NaN coordinate ends up at texel 0.
    struct Case {
        float u, v;
        int32_t wrap;
        float x, y;  // -1: the zero colour
    } cases[] = {
        {0.0f, 1.0f, 0, 0, 0},   {0.99f, 0.01f, 0, 39, 29}, {0.5f, 0.5f, 0, 20, 15},
        {1.2f, 0.5f, 0, -1, -1}, {1.2f, 0.5f, 1, 8, 15},    {nan, 0.5f, 1, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v << " wrap " << c.wrap);
        const float uv[2] = {c.u, c.v};
        AColor out;
        t.buffer->getNearestColor(out, uv, c.wrap);
        if (c.x < 0) {
            EXPECT_EQ(out.a, 0.0f);
        } else {
            EXPECT_EQ(out.r, c.x);
            EXPECT_EQ(out.g, c.y);
            EXPECT_EQ(out.a, 1.0f);
        }
    }
}

// ---- The same levels, in memory and tiled ---------------------------------------------------

TEST(TiledLookup, EveryLookUpAnswersAsTheInMemoryBufferDoes) {
    MipMapBmpBuf<AColorBmp> memory(nullptr, nullptr, 0);
    ASSERT_TRUE(memory.setResolution(100, 70).isOk());
    // A fixed seed makes a failing look-up come back on the next run.
    std::mt19937 r(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 100; ++x) memory.setPixel(x, y, {unit(r), unit(r), unit(r), unit(r)});
    memory.initMipLevels(1);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t k = 0; k < memory.getNumLevels(); ++k) {
        AColor c;
        memory.getLevelTexel(c, 0, 0, k);  // builds it
        sizes.push_back({memory.getLevelWidths()[k], memory.getLevelHeights()[k]});
    }
    // The tiled file takes its texels from the in-memory buffer, so both hold the same levels and
    // a difference can only come from the look-ups. The buffer is captured by reference and must
    // outlive the tiled image, hence its earlier declaration.
    TiledImage t(sizes, 16, [&memory](int32_t x, int32_t y, int32_t k) {
        AColor c;
        return memory.getLevelTexel(c, x, y, k);
    });
    MipMapBufferBase& tiled = *t.buffer;
    ASSERT_EQ(tiled.getNumLevels(), memory.getNumLevels());

    auto expectSame = [](const AColor& a, const AColor& b) {
        EXPECT_NEAR(a.r, b.r, 1e-6f);
        EXPECT_NEAR(a.g, b.g, 1e-6f);
        EXPECT_NEAR(a.b, b.b, 1e-6f);
        EXPECT_NEAR(a.a, b.a, 1e-6f);
    };
    // Positions run 0.3 past both edges to exercise wrapping, and a derivative of 0.06 spans 6 of
    // the 100 columns or 4.2 of the 70 rows.
    std::uniform_real_distribution<float> coordinate(-0.3f, 1.3f), derivative(-0.06f, 0.06f);
    for (int i = 0; i < 150; ++i) {
        const int32_t wrap = i % 4;
        float uv[2] = {coordinate(r), coordinate(r)};
        // Without wrapping, a position outside the image has no texel to compare, so it is folded
        // back: -0.3 and 1.3 both become about 0.3.
        if (wrap == 0) uv[0] = std::fmod(std::fabs(uv[0]), 1.0f), uv[1] = std::fmod(std::fabs(uv[1]), 1.0f);
        const float dA[2] = {derivative(r), derivative(r)}, dB[2] = {derivative(r), derivative(r)};
        // Per axis, the sum of both derivatives' sizes, which bounds how far the footprint extends
        // in u and in v.
        const float widths[2] = {std::fabs(dA[0]) + std::fabs(dB[0]), std::fabs(dA[1]) + std::fabs(dB[1])};
        SCOPED_TRACE(::testing::Message() << "at " << uv[0] << ", " << uv[1] << " wrap " << wrap);
        // Two results are needed because the look-ups return references to them, and both are
        // alive when they are compared.
        AColor a, b;
        expectSame(tiled.getNearestColor(a, uv, wrap), memory.getNearestColor(b, uv, wrap));
        for (int32_t kind = 0; kind < 3; ++kind) {
            tiled.setInterpolation(kind);
            memory.setInterpolation(kind);
            // Level i % 5 and wrap i % 4 have no common factor, so 20 rounds go through each
            // pairing of the two.
            expectSame(tiled.sampleLevel(a, uv, i % 5, wrap), memory.sampleLevel(b, uv, i % 5, wrap));
        }
        // Both buffers still have interpolation kind 2 here, left by the loop above.
        expectSame(tiled.getTrilinearColor(a, uv, widths, wrap),
                   memory.getTrilinearColor(b, uv, widths, wrap));
        for (int32_t mode : {MIPFILTER_BOX, MIPFILTER_EWA, MIPFILTER_LINE, MIPFILTER_ELLIPSE}) {
            tiled.setFilterMode(mode);
            memory.setFilterMode(mode);
            expectSame(tiled.getFilteredColor(a, uv, dA, dB, wrap),
                       memory.getFilteredColor(b, uv, dA, dB, wrap));
        }
    }
    // The tiles were read once each at most: every one stays resident after its first load.
    int tiles = 0;
    // Rounds up to whole tiles: the 100 x 70 level takes 7 * 5 = 35 of them, and a 1 x 1 level
    // still takes one.
    for (const auto& [w, h] : sizes) tiles += ((w + 15) / 16) * ((h + 15) / 16);
    EXPECT_LE(t.file->tileReads, tiles);
    // Guards against a pass in which the tiled buffer never read its file.
    EXPECT_GT(t.file->tileReads, 0);
}

}  // namespace
}  // namespace TsUtils
