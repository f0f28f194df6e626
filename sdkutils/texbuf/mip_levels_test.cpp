/*
 * Checks the sizes of mip chains, the filters that build one level from the next finer one, how
 * each pixel type packs the result, and when levels come into being. The usual path is
 * setResolution, then writing pixels, then initMipLevels, which only sets up the chain; the first
 * getLevelTexel on a level builds it and the finer ones it depends on. Helpers wrap that path for
 * float pictures and for raw codes. The later tests cover tiled buffers, failed allocations and
 * many threads asking for levels at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/mip_buffer_fakes_test.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/mip_taps.h"

namespace TsUtils {
namespace {

// A float image whose texel (x, y) is f(x, y) in every channel.
template <class F>
std::unique_ptr<MipMapBmpBuf<AColorBmp>> floatImage(int32_t w, int32_t h, F f) {
    // Float texels and no curve, so filtered values can be compared with plain arithmetic, free of
    // rounding to codes.
    auto b = std::make_unique<MipMapBmpBuf<AColorBmp>>(nullptr, nullptr, 0);
    EXPECT_TRUE(b->setResolution(w, h).isOk());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = f(x, y);
            b->setPixel(x, y, {v, v, v, v});
        }
    // Called after the pixels are written. It builds nothing yet, which lets a caller arm an
    // allocation failure or start threads before the first build.
    b->initMipLevels(1);
    return b;
}

// Reading is what builds the level. Red alone is enough, as floatImage gives every channel the
// same value.
float levelValue(MipMapBufferBase& b, int32_t x, int32_t y, int32_t level) {
    AColor c;
    b.getLevelTexel(c, x, y, level);
    return c.r;
}

TEST(MipLevels, LevelChains) {
    // Sides halve rounding up and stop at 1, so 75 is followed by 38 and 1 x 5 shrinks in one
    // direction. A 1 x 1 image is the exception to stopping at 1 x 1: it still gets a second level
    // of the same size.
    struct Case {
        int32_t w, h;
        std::vector<std::pair<int32_t, int32_t>> sizes;
    } cases[] = {
        {1, 1, {{1, 1}, {1, 1}}},
        {2, 2, {{2, 2}, {1, 1}}},
        {1000,
         300,
         {{1000, 300},
          {500, 150},
          {250, 75},
          {125, 38},
          {63, 19},
          {32, 10},
          {16, 5},
          {8, 3},
          {4, 2},
          {2, 1},
          {1, 1}}},
        {1, 5, {{1, 5}, {1, 3}, {1, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        MipMapBmpBuf<RGB32Bmp> b(nullptr, nullptr, 0);
        ASSERT_TRUE(b.setResolution(c.w, c.h).isOk());
        EXPECT_EQ(b.getNumLevels(), 1);
        b.initMipLevels(0);
        EXPECT_EQ(b.getNumLevels(), 1);
        b.initMipLevels(1);
        ASSERT_EQ(b.getNumLevels(), int32_t(c.sizes.size()));
        for (size_t k = 0; k < c.sizes.size(); ++k) {
            EXPECT_EQ(b.getLevelWidths()[k], c.sizes[k].first);
            EXPECT_EQ(b.getLevelHeights()[k], c.sizes[k].second);
            EXPECT_EQ(b.getLevelPixelCounts()[k], c.sizes[k].first * c.sizes[k].second);
            // Setting up the chain marks the top level alone as ready; the others wait for a first
            // read.
            EXPECT_EQ(b.isLevelReady(int32_t(k)), k == 0);
        }
        EXPECT_EQ(b.levels[0], b.baseLevel);
        // Once set up, a second call changes nothing.
        const int32_t* widths = b.getLevelWidths();
        b.initMipLevels(1);
        // Comparing the pointer, not just the values, shows that the tables were not allocated
        // again, so pointers handed out earlier stay good.
        EXPECT_EQ(b.getLevelWidths(), widths);
        // Back to the top level alone.
        b.resetToBaseLevel();
        EXPECT_EQ(b.getNumLevels(), 1);
        EXPECT_EQ(b.getLevelWidths()[0], c.w);
        EXPECT_TRUE(b.isLevelReady(0));
    }
}

TEST(MipLevels, TiledChainsAndTheFinestLevelAllowed) {
    // The minimum level is the first whose size fits the limit: with 1000, the levels of 4096,
    // 2048 and 1024 are too large and 512 is level 3. A limit of 100 fits none, so the last level
    // is taken; 0 means no limit and gives -1.
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> file;
        int32_t maxResolution;
        int32_t levels;
        int32_t minLevel;
    } cases[] = {
        {{{300, 200}}, 0, 2, -1},
        {{{4096, 4096}, {2048, 2048}, {1024, 1024}, {512, 512}}, 1000, 4, 3},
        {{{4096, 4096}, {2048, 2048}, {1024, 1024}, {512, 512}}, 100, 4, 3},
        {{{4096, 4096}, {2048, 2048}, {1024, 1024}, {512, 512}}, 2048, 4, 1},
        {{{4096, 4096}, {2048, 2048}, {1024, 1024}, {512, 512}}, 0, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxResolution);
        // Declared before the buffer, so it is destroyed after the buffer that points to it.
        CountingResidencyManager manager;
        BufferCreateParams params;
        params.resourceManager = &manager;
        params.maxResolution = c.maxResolution;
        MipMapEXRBuf<HalfBmp> b(params, new FakeTiledFile(c.file, 64));
        // The argument 0, which leaves an in-memory buffer with one level, still gives a tiled
        // buffer its full chain.
        b.initMipLevels(0);
        ASSERT_EQ(b.getNumLevels(), c.levels);
        EXPECT_EQ(b.minLevel, c.minLevel);
        for (int32_t k = 0; k < c.levels; ++k) {
            // A file with a single size yields two levels of that size, so indices past the file's
            // list are compared with its first entry.
            const auto size = c.file[size_t(k) < c.file.size() ? size_t(k) : 0];
            EXPECT_EQ(b.getLevelWidths()[k], size.first);
            EXPECT_EQ(b.getLevelHeights()[k], size.second);
            // Even level 0 is not ready, as its texels come from the file on demand; that is also
            // why the memory count below is 0.
            EXPECT_FALSE(b.isLevelReady(k));
            EXPECT_EQ(manager.registered.count(b.level(k)), 1u);
            EXPECT_EQ(b.level(k)->index, k);
        }
        EXPECT_EQ(b.gaussTableReady, 1);
        EXPECT_EQ(b.getMemoryUsage(), 0);
    }
}

TEST(MipLevels, OddTapsAlongOneAxis) {
    // Weights are the share of source texels a destination texel covers. From 5 to 3, x = 1 covers
    // 5/3 to 10/3: a third of texel 1, all of 2 and a third of 3, which over a width of 5/3 makes
    // 0.2, 0.6, 0.2. From 3 to 2, x = 0 covers 0 to 1.5, giving 2/3 and 1/3.
    struct Case {
        int32_t src, dst, x;
        std::vector<std::pair<int32_t, double>> taps;  // those with weight above 0
    } cases[] = {
        {3, 2, 0, {{0, 2.0 / 3}, {1, 1.0 / 3}}},
        {3, 2, 1, {{1, 1.0 / 3}, {2, 2.0 / 3}}},
        {5, 3, 0, {{0, 0.6}, {1, 0.4}}},
        {5, 3, 1, {{1, 0.2}, {2, 0.6}, {3, 0.2}}},
        {5, 3, 2, {{3, 0.4}, {4, 0.6}}},
        {4, 2, 1, {{2, 0.5}, {3, 0.5}}},
        {1, 1, 0, {{0, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.src << "->" << c.dst << " x " << c.x);
        const OddTaps t = oddTaps(c.x, c.src, c.dst);
        std::vector<std::pair<int32_t, double>> got;
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            // Checked for taps of zero weight as well, so an index can be used without a range
            // check whatever its weight.
            EXPECT_GE(t.index[k], 0);
            EXPECT_LT(t.index[k], c.src);
            sum += t.weight[k];
            // The small threshold keeps rounding residue from counting as a tap of its own.
            if (t.weight[k] > 1e-12) got.push_back({t.index[k], t.weight[k]});
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        ASSERT_EQ(got.size(), c.taps.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.taps[i].first);
            EXPECT_NEAR(got[i].second, c.taps[i].second, 1e-12);
        }
    }
    EXPECT_EQ(rowBand(0, 8, 1).end, 0);  // more bands than rows: the rest are empty
    EXPECT_EQ(rowBand(7, 8, 1).begin, 0);
    // With 8 bands for one row, the last band is the one that gets it.
    EXPECT_EQ(rowBand(7, 8, 1).end, 1);
}

TEST(MipLevels, FiltersOfEvenAndOddSides) {
    // 2 x 2: the plain average.
    auto even = floatImage(2, 2, [](int x, int y) { return float(1 + x + 2 * y); });
    // The four texels are 1, 2, 3 and 4.
    EXPECT_FLOAT_EQ(levelValue(*even, 0, 0, 1), 2.5f);
    // A row of 3: weights 2/3 and 1/3.
    auto three = floatImage(3, 1, [](int x, int) { return float(x * x + 1); });  // 1, 2, 5
    // The height goes from 1 to 1, which is no halving, so a single row takes the odd path. The
    // expected values are 4/3 here and 4 for the next texel.
    EXPECT_NEAR(levelValue(*three, 0, 0, 1), 2.0 / 3 * 1 + 1.0 / 3 * 2, 1e-6);
    EXPECT_NEAR(levelValue(*three, 1, 0, 1), 1.0 / 3 * 2 + 2.0 / 3 * 5, 1e-6);
    // A row of 5: (0.6, 0.4), (0.2, 0.6, 0.2), (0.4, 0.6).
    auto five = floatImage(5, 1, [](int x, int) { return float(1 << x); });  // 1 2 4 8 16
    // The three results come to 1.4, 4.4 and 12.8. Powers of two make each source texel's share
    // visible, so swapped weights could not cancel out.
    EXPECT_NEAR(levelValue(*five, 0, 0, 1), 0.6 * 1 + 0.4 * 2, 1e-5);
    EXPECT_NEAR(levelValue(*five, 1, 0, 1), 0.2 * 2 + 0.6 * 4 + 0.2 * 8, 1e-5);
    EXPECT_NEAR(levelValue(*five, 2, 0, 1), 0.4 * 8 + 0.6 * 16, 1e-5);
    // 3 x 3 in both directions, then its 2 x 2 level evenly to 1 x 1.
    auto square = floatImage(3, 3, [](int x, int y) { return float(x + 10 * y); });
    // Indexed by destination, then source; the same table serves rows and columns since both go
    // from 3 to 2.
    const double w[2][3] = {{2.0 / 3, 1.0 / 3, 0}, {0, 1.0 / 3, 2.0 / 3}};
    float l1[2][2];
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            double expect = 0;
            for (int sx = 0; sx < 3; ++sx)
                for (int sy = 0; sy < 3; ++sy) expect += w[dx][sx] * w[dy][sy] * (sx + 10 * sy);
            // Kept as read, because level 2 is filtered from the stored level 1 and not from the
            // top level.
            l1[dy][dx] = levelValue(*square, dx, dy, 1);
            EXPECT_NEAR(l1[dy][dx], expect, 1e-5);
        }
    EXPECT_NEAR(levelValue(*square, 0, 0, 2), (l1[0][0] + l1[0][1] + l1[1][0] + l1[1][1]) / 4, 1e-5);
    // 4 x 3: odd because of the height; across, halves.
    auto wide = floatImage(4, 3, [](int x, int y) { return float(x + 10 * y); });
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            double expect = 0;
            // The width halves exactly, so columns 2dx and 2dx + 1 weigh 0.5 each even though the
            // odd filter is used.
            for (int sx = 2 * dx; sx < 2 * dx + 2; ++sx)
                for (int sy = 0; sy < 3; ++sy) expect += 0.5 * w[dy][sy] * (sx + 10 * sy);
            EXPECT_NEAR(levelValue(*wide, dx, dy, 1), expect, 1e-5);
        }
}

// Raw codes through one level of a 1 x 1 (or 2 x 2) image of a pixel type.
template <class T>
T firstTexelOfLevel(const std::vector<T>& texels, int32_t side, int32_t level,
                    TransferCurve* curve = nullptr) {
    MipMapBmpBuf<T> b(nullptr, curve, 0);
    EXPECT_TRUE(b.setResolution(side, side).isOk());
    // Writes the stored type directly, row by row, so the test chooses exact codes instead of
    // colours that get packed.
    for (int32_t i = 0; i < side * side; ++i) *b.base()->getPixelPtr(i % side, i / side) = texels[size_t(i)];
    b.initMipLevels(1);
    AColor c;
    // Has to come before the level is touched below, because this read is what gives it storage.
    b.getLevelTexel(c, 0, 0, level);
    EXPECT_TRUE(b.isLevelReady(level));
    // Returned by value, as the buffer and its levels end with this function.
    return *b.level(level)->getPixelPtr(0, 0);
}

// Puts alpha in the top byte and blue in the lowest: rgb32(255, 128, 0, 0) is 0xFF800000.
uint32_t rgb32(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// For a 1 x 1 image, level 1 is the single texel with weight 1. It therefore shows one decode and
// one encode with no averaging, and any change in the code comes from packing.
TEST(MipLevels, PackingOfEachPixelType) {
    // Unsigned 8-bit codes keep their value; a 0/255 block averages to 128.
    EXPECT_EQ(firstTexelOfLevel<RGB32Bmp>({{rgb32(255, 255, 0, 7)}}, 1, 1).v, rgb32(255, 255, 0, 7));
    EXPECT_EQ(firstTexelOfLevel<RGB32Bmp>(std::vector<RGB32Bmp>(4, {0xFFFFFFFFu}), 2, 1).v, 0xFFFFFFFFu);
    // The mean of 0 and 255 is 127.5, stored as 128 in every byte.
    EXPECT_EQ(firstTexelOfLevel<RGB32Bmp>({{0}, {0xFFFFFFFFu}, {0xFFFFFFFFu}, {0}}, 2, 1).v, 0x80808080u);
    // Linear filtering through an sRGB curve: code 188, not 128.
    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    const RGB24Bmp black = {0, 0, 0}, white = {255, 255, 255};
    const RGB24Bmp mixed = firstTexelOfLevel<RGB24Bmp>({black, white, white, black}, 2, 1, srgb.get());
    // The mean in linear light is 0.5, which sRGB encodes as about 0.735; times 255 that is 187.5,
    // stored as 188.
    EXPECT_EQ(mixed.r, 188);
    EXPECT_EQ(mixed.g, 188);
    EXPECT_EQ(mixed.b, 188);
    EXPECT_EQ(firstTexelOfLevel<RGB24Bmp>({black, white, white, black}, 2, 1).r, 128);
    // Signed: negative codes come back one lower, except the lowest.
    auto s32 = [](int8_t a, int8_t r, int8_t g, int8_t b) {
        // The casts to uint8_t matter: widening a negative int8_t directly would set all the upper
        // bits and overwrite the neighbouring channels.
        return RGB32BmpSigned{rgb32(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b))};
    };
    EXPECT_EQ(firstTexelOfLevel<RGB32BmpSigned>({s32(127, -1, -127, 5)}, 1, 1).v, s32(127, -2, -127, 5).v);
    EXPECT_EQ(firstTexelOfLevel<MonoS8Bmp>({{-1}}, 1, 1).v, -2);
    // 16-bit: 65534 comes back one higher, 65535 and 65407 stay.
    const RGB64Bmp wide = firstTexelOfLevel<RGB64Bmp>({{65534, 65535, 65407, 0}}, 1, 1);
    EXPECT_EQ(wide.r, 65535);
    EXPECT_EQ(wide.g, 65535);
    EXPECT_EQ(wide.b, 65407);
    EXPECT_EQ(wide.a, 0);
    // Shared exponent: a colour below 1e-32 packs to four zero bytes.
    const RGBE32Bmp<0> tiny = firstTexelOfLevel<RGBE32Bmp<0>>({{1, 1, 1, 1}}, 1, 1);
    EXPECT_EQ(tiny.r | tiny.g | tiny.b | tiny.e, 0);
    const RGBE32Bmp<1> kept = firstTexelOfLevel<RGBE32Bmp<1>>({{128, 64, 32, 129}}, 1, 1);
    // Mantissa 128 with exponent 129 is exactly 1.0, far above the cut-off, so the same bytes come
    // back.
    EXPECT_EQ(kept.r, 128);
    EXPECT_EQ(kept.e, 129);
    // Mono and half types keep what passes through unchanged.
    EXPECT_EQ(firstTexelOfLevel<MonoU8Bmp>({{200}}, 1, 1).v, 200);
    EXPECT_EQ(firstTexelOfLevel<MonoHalfBmp>({{floatToHalf(0.75f)}}, 1, 1).v, floatToHalf(0.75f));
    EXPECT_FLOAT_EQ(firstTexelOfLevel<MonoFPBmpMaya>({{0.3f}}, 1, 1).v, 0.3f);
}

// White goes through four rounds of decoding and encoding from 16 x 16 to 1 x 1, so even a loss of
// one code per level would show.
TEST(MipLevels, CodesSurviveEveryLevel) {
    MipMapBmpBuf<RGB32Bmp> b(nullptr, nullptr, 0);
    ASSERT_TRUE(b.setResolution(16, 16).isOk());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) b.setPixel(x, y, {1.0f, 1.0f, 1.0f, 1.0f});
    b.initMipLevels(1);
    AColor c;
    // Reading the coarsest level builds the finer ones too, so the loop below can look at stored
    // codes directly.
    b.getLevelTexel(c, 0, 0, b.getNumLevels() - 1);
    for (int32_t k = 0; k < b.getNumLevels(); ++k) EXPECT_EQ(b.level(k)->getPixelPtr(0, 0)->v, 0xFFFFFFFFu);
}

TEST(MipLevels, GaussTable) {
    Table<float> table(100);
    float radius = 0;
    MipMapBufferBase::buildGaussTable(table, radius, 2.0f);
    // Equals sqrt(ln(10000) / 2), the distance where e^(-2 r * r) has fallen to 1e-4. The entries
    // step evenly in the squared distance, so entry 1 is e^(-9.21034 / 3000) = 0.9969346 and the
    // last lies just above 1e-4.
    EXPECT_NEAR(radius, 2.145966f, 1e-6);
    ASSERT_EQ(table.count(), 3000);
    EXPECT_EQ(table.capacity(), 3100);
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_NEAR(table[1], 0.9969346f, 1e-7);
    EXPECT_NEAR(table[2999], 1.003074e-4f, 1e-9);
    MipMapBufferBase::buildGaussTable(table, radius, 20.0f);
    // The same formula would give about 0.68 for 20, but the radius does not go below 1. The last
    // entry is then close to e^-20.
    EXPECT_EQ(radius, 1.0f);
    EXPECT_NEAR(table[2999], 2.07e-9f, 0.01e-9);
    MipMapBufferBase::buildGaussTable(table, radius, -1.0f);
    EXPECT_EQ(radius, 1.0f);
}

TEST(MipLevels, LevelAccess) {
    // With a curve, level texels are converted and top-level pixels are not.
    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    MipMapBmpBuf<RGB32Bmp> b(nullptr, srgb.get(), 0);
    ASSERT_TRUE(b.setResolution(512, 256).isOk());
    *b.base()->getPixelPtr(3, 2) = {rgb32(255, 128, 0, 0)};
    AColor c;
    b.getLevelTexel(c, 3, 2, 0);
    // For an 8-bit code the converted value comes straight out of the table, so exact equality is
    // right here.
    EXPECT_EQ(c.r, b.transfer.transferTable[128]);
    EXPECT_EQ(b.getPixel(3, 2).r, 128 * kFactorU8);
    EXPECT_NEAR(b.getPixel(3, 2).r, 0.50196081f, 1e-7);
    // Outside the levels: the zero colour.
    for (int32_t level : {-1, 1}) {
        // Level -1 is below the range and level 1 does not exist before the chain is set up;
        // neither may index the tables.
        b.getLevelTexel(c, 0, 0, level);
        EXPECT_EQ(c.a, 0.0f) << level;
    }
    // 512 * 256 texels of 4 bytes. The figure is the same after initMipLevels, which reserves no
    // texel storage.
    EXPECT_EQ(b.getMemoryUsage(), 524288);
    b.initMipLevels(1);
    EXPECT_EQ(b.getMemoryUsage(), 524288);
    // One read at the far end builds the whole chain, after which the count covers every level.
    b.getLevelTexel(c, 0, 0, b.getNumLevels() - 1);
    int64_t expect = 0;
    for (int32_t k = 0; k < b.getNumLevels(); ++k) expect += int64_t(b.getLevelPixelCounts()[k]) * 4;
    EXPECT_EQ(b.getMemoryUsage(), expect);
    b.getLevelTexel(c, 0, 0, b.getNumLevels());
    EXPECT_EQ(c.r + c.g + c.b + c.a, 0.0f);
    // Without an image.
    MipMapBmpBuf<RGB32Bmp> empty(nullptr, nullptr, 0);
    EXPECT_EQ(empty.getPixel(0, 0).a, 0.0f);
    AColor lo, hi;
    empty.getMinMax(lo, hi);
    // With no image the range is zero at both ends, not left unset.
    EXPECT_EQ(hi.r, 0.0f);
}

TEST(MipLevels, MinMaxCarryTheCurve) {
    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    MipMapBmpBuf<AColorBmp> b(nullptr, srgb.get(), 0);
    ASSERT_TRUE(b.setResolution(2, 1).isOk());
    b.setPixel(0, 0, {0.5f, 0.5f, 0.5f, 1.0f});
    b.setPixel(1, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    AColor lo, hi;
    b.getMinMax(lo, hi);
    AColor expect = {0.5f, 0.5f, 0.5f, 1.0f};
    // The expected minimum comes from the curve itself, so the test does not depend on its
    // formula. The maximum, 1.0, is mapped to itself.
    srgb->apply(expect);
    EXPECT_EQ(lo.r, expect.r);
    EXPECT_EQ(hi.r, 1.0f);
    // A tiled buffer before its top level exists answers the file's range.
    BufferCreateParams params;
    MipMapTIFBuf<RGB32Bmp> t(params, new FakeTiledFile({{8, 8}}, 4), 0);
    t.getMinMax(lo, hi);
    EXPECT_EQ(lo.r, 0.25f);
    EXPECT_EQ(hi.r, 0.75f);
    EXPECT_EQ(t.getPixel(0, 0).a, 0.0f);
}

TEST(MipLevels, TiledTexelsThroughTheResidencyProtocol) {
    CountingResidencyManager manager;
    BufferCreateParams params;
    params.resourceManager = &manager;
    MipMapTIFBuf<MonoFPBmp> b(params, new FakeTiledFile({{8, 8}, {4, 4}}, 4), 0);
    b.initMipLevels(0);
    AColor c;
    b.getLevelTexel(c, 5, 6, 0);
    // The first read makes two acquires, each matched by a release; a missing release would leave
    // the level or tile held.
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_EQ(manager.acquires, 2);  // the level, then its tile
    EXPECT_EQ(manager.releases, 2);
    EXPECT_EQ(manager.begins, 0);  // no thread manager: no bracket, index -1
    EXPECT_EQ(manager.threadsSeen, std::set<int32_t>{-1});
    // Resident now: read without acquiring.
    b.getLevelTexel(c, 4, 4, 0);
    // With tiles of side 4, (4, 4) lies in the same tile as (5, 6), so nothing new has to be
    // brought in.
    EXPECT_EQ(manager.acquires, 2);
    // Tracking with every use acquiring.
    manager.useTracking = 1;
    manager.alwaysAcquire = 1;
    b.getLevelTexel(c, 4, 4, 0);
    // Forced acquiring takes the level and the tile again, which adds two to both counts.
    EXPECT_EQ(manager.acquires, 4);
    EXPECT_EQ(manager.releases, 4);
    manager.alwaysAcquire = 0;
    manager.useClock = 77;
    b.getLevelTexel(c, 4, 4, 0);
    EXPECT_EQ(manager.acquires, 4);
    // With tracking on but acquiring not forced, a resident level is just stamped with the current
    // clock, so the manager can tell it is in use.
    EXPECT_EQ(manager.records[b.level(0)].lastUse, 77u);
    b.getLevelTexel(c, 0, 0, 2);
    // The file has levels 0 and 1, so level 2 lies outside the chain.
    EXPECT_EQ(c.r, 0.0f);
}

TEST(MipLevels, AnUnbuiltLevelIsAbsentAndIsBuiltLater) {
    // The chain is 8, 4, 2, 1, so reading level 3 needs three allocations in a row.
    auto b = floatImage(8, 8, [](int x, int y) { return float(x + y); });
    // Level 1 gets its storage, level 2 does not.
    failLevelAllocations(1, 1);
    AColor c;
    b->getLevelTexel(c, 0, 0, 3);
    failLevelAllocations(0, 0);
    EXPECT_TRUE(b->isLevelReady(1));
    EXPECT_FALSE(b->isLevelReady(2));
    EXPECT_FALSE(b->isLevelReady(3));
    EXPECT_EQ(b->levels[2], nullptr);  // not kept half-made
    EXPECT_EQ(b->levels[3], nullptr);
    // A level in the chain that could not be built answers the no-data colour, which callers can
    // tell from the zero colour given for positions outside.
    EXPECT_EQ(c.a, kNoDataColor.a);
    EXPECT_EQ(b->levelBuildCount(), 1);
    // The top level's 64 texels and level 1's 16, at 16 bytes each.
    EXPECT_EQ(b->getMemoryUsage(), (64 + 16) * 16);
    // The nearest level there is, for look-ups that can use another.
    failLevelAllocations(0, 1);
    // Armed again because the call retries level 2 first; it fails and the answer falls back to
    // level 1.
    EXPECT_EQ(b->builtLevelAtMost(3), 1);
    failLevelAllocations(0, 0);
    // Once memory is there again the rest is built.
    b->getLevelTexel(c, 0, 0, 3);
    EXPECT_TRUE(b->isLevelReady(3));
    // Levels 2 and 3 add to the earlier count of 1, so level 1 was reused and not built twice.
    EXPECT_EQ(b->levelBuildCount(), 3);
    // The mean of x + y over 8 x 8 is 3.5 + 3.5.
    EXPECT_FLOAT_EQ(c.r, 7.0f);
    EXPECT_EQ(b->builtLevelAtMost(9), 3);
    // A top level that cannot be had leaves an empty buffer with code 4.
    failLevelAllocations(0, 1);
    MipMapBmpBuf<RGB32Bmp> none(nullptr, nullptr, 0);
    ErrorCode e = none.setResolution(4, 4);
    failLevelAllocations(0, 0);
    EXPECT_EQ(e.getCode(), 4);
    EXPECT_EQ(none.getNumLevels(), 0);
    EXPECT_EQ(none.builtLevelAtMost(0), -1);
}

// Many threads want one level at once: it is built once and they all see all of it.
TEST(MipLevels, SixteenThreadsBuildALevelOnce) {
    // An irregular pattern, so a texel from the wrong place or an unfinished row is unlikely to
    // match by chance.
    auto f = [](int x, int y) { return float((x * 7 + y * 13) % 29); };
    auto reference = floatImage(64, 48, f);
    const int32_t level = 3;
    AColor c;
    // Built before any thread starts, so the threads merely read the reference and compete for the
    // other image alone.
    reference->getLevelTexel(c, 0, 0, level);
    auto b = floatImage(64, 48, f);
    std::mutex m;
    std::condition_variable go;
    bool start = false;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            {
                std::unique_lock<std::mutex> lk(m);
                // The predicate covers both a spurious wake-up and a thread that gets here after
                // the notification.
                go.wait(lk, [&] { return start; });
            }
            const int32_t w = b->getLevelWidths()[level], h = b->getLevelHeights()[level];
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (levelValue(*b, x, y, level) != levelValue(*reference, x, y, level)) ++mismatches;
        });
    {
        // The flag changes under the mutex; otherwise a thread could test it, miss the
        // notification and wait for ever.
        std::lock_guard<std::mutex> lk(m);
        start = true;
    }
    go.notify_all();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Levels 1, 2 and 3 were built once each despite sixteen requests, and nothing beyond the
    // requested level was built.
    EXPECT_EQ(b->levelBuildCount(), level);
    EXPECT_FALSE(b->isLevelReady(level + 1));
}

TEST(MipLevels, MoreBandsThanRows) {
    // With a single band there could be no more bands than rows, and the case would not arise.
    if (getNumThreads() < 2) GTEST_SKIP() << "one processor to run on";
    auto b = floatImage(64, 2, [](int x, int y) { return float(x + 100 * y); });
    // Level 1 has one row. Its texel x averages columns 2x and 2x + 1, giving 2x + 0.5, and rows 0
    // and 100, giving 50.
    for (int32_t x = 0; x < 32; ++x) EXPECT_FLOAT_EQ(levelValue(*b, x, 0, 1), float(2 * x) + 0.5f + 50.0f);
    EXPECT_FLOAT_EQ(levelValue(*b, 0, 0, 6), 31.5f + 50.0f);
}

// Render threads are often the workers of the very manager the buffer builds its levels on.
TEST(MipLevels, BuildingFromTheBuffersOwnWorkers) {
    std::unique_ptr<WinThreadManager> own(newThreadManager());
    auto b = std::make_unique<MipMapBmpBuf<RGB24Bmp>>(own.get(), nullptr, 0);
    ASSERT_TRUE(b->setResolution(96, 80).isOk());
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 96; ++x) b->setPixel(x, y, {x / 96.0f, y / 80.0f, 0.5f, 1.0f});
    b->initMipLevels(1);
    struct Readers : MultiThreadedFor {
        void processIndex(int index, int*, int, int) override {
            AColor c;
            // Spreads the readers over levels 1 to the last, so builds of different depth are
            // requested at the same time.
            buffer->getLevelTexel(c, 0, 0, 1 + index % (buffer->getNumLevels() - 1));
            if (c.a == kNoDataColor.a) ++missing;
        }
        MipMapBmpBuf<RGB24Bmp>* buffer = nullptr;
        std::atomic<int> missing{0};
    } job;
    job.buffer = b.get();
    const int n = getNumThreads();
    // At least one reader for every level, however few the threads.
    const int readers = std::max(4 * n, b->getNumLevels() - 1);
    EXPECT_EQ(MultiThreadedFor::run(&job, own.get(), readers, n, nullptr, 1), 0);
    EXPECT_EQ(job.missing.load(), 0);
    EXPECT_EQ(b->levelBuildCount(), b->getNumLevels() - 1);
    // The buffer goes before the manager it was built on.
    b.reset();
}

}  // namespace
}  // namespace TsUtils
