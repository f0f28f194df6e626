#include "sdkutils/texbuf/array2d.h"

#include <gtest/gtest.h>

using namespace TsUtils;

namespace {

struct BlockLayout {
    int allocated;
    int32_t blockShift, numBlocks;
};

// How a w x h array of P splits into row blocks.
template <class P>
BlockLayout blockLayoutOf(int32_t w, int32_t h) {
    Array2D<P> a;
    a.setSize(w, h);
    const int allocated = a.allocate();
    return {allocated, a.blockShift, a.numBlocks};
}

}  // namespace

TEST(Array2D, RowBlocks) {
    Array2D<RGB32Bmp> big;
    big.setSize(1000, 1000);
    ASSERT_EQ(big.allocate(), 1);
    EXPECT_EQ(big.blockShift, 9);
    EXPECT_EQ(big.numBlocks, 2);
    // The second block starts at row 512 and holds the remaining 488 rows.
    EXPECT_EQ(big.getPixelPtr(0, 512), big.blocks[1]);
    EXPECT_EQ(big.getPixelPtr(999, 999), big.blocks[1] + 487999);
    EXPECT_EQ(big.getPixelPtr(5, 3), big.blocks[0] + 3005);
    EXPECT_EQ(big.getMemoryUsage(), 4000000);

    Array2D<RGB32Bmp> small;
    small.setSize(16, 16);
    ASSERT_EQ(small.allocate(), 1);
    EXPECT_EQ(small.numBlocks, 1);
    EXPECT_EQ(small.getPixelPtr(15, 15)->v, 0u);  // zero-filled

    const struct {
        const char* what;
        BlockLayout layout;
        int32_t blockShift, numBlocks;
    } cases[] = {
        {"wide rows", blockLayoutOf<MonoU8Bmp>(2000000, 3), 0, 3},
        {"a row per block", blockLayoutOf<RGB32Bmp>(262144, 2), 0, 2},
        {"3-byte pixels, which aim for 0x55555 per block", blockLayoutOf<RGB24Bmp>(262144, 2), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.layout.allocated, 1);
        EXPECT_EQ(c.layout.blockShift, c.blockShift);
        EXPECT_EQ(c.layout.numBlocks, c.numBlocks);
    }
}

TEST(Array2D, EmptyLevelsAndTheirRange) {
    Array2D<AColorBmp> fresh;
    EXPECT_TRUE(fresh.isEmpty());
    AColor lo, hi;
    fresh.getMinMax(&lo, &hi);
    EXPECT_EQ(lo.r, 0.0f);
    EXPECT_EQ(hi.a, 0.0f);
    for (auto size : {std::pair{0, 10}, std::pair{10, 0}, std::pair{0, 0}}) {
        Array2D<AColorBmp> e;
        e.setSize(size.first, size.second);
        EXPECT_EQ(e.allocate(), 1);
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(e.getMemoryUsage(), 0);
    }
    Array2D<AColorBmp> one;
    one.setSize(2, 2);
    ASSERT_EQ(one.allocate(), 1);
    one.getMinMax(&lo, &hi);
    EXPECT_EQ(lo.g, 1e18f);
    EXPECT_EQ(hi.b, -1e18f);
    one.freeStorage();
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(one.numBlocks, 0);
}

TEST(Array2D, SizesThatCannotBeIndexedAreRefused) {
    struct Case {
        int32_t w, h;
    } cases[] = {{65536, 65536}, {70000, 70000}, {-1, 10}, {10, -1}, {0x7fffffff, 2}};
    for (const Case& c : cases) {
        Array2D<MonoU8Bmp> a;
        a.setSize(c.w, c.h);
        EXPECT_EQ(a.allocate(), 0) << c.w << "x" << c.h;
        EXPECT_TRUE(a.isEmpty());
    }
}

TEST(Array2D, PixelsAreConvertedAndWidenTheRange) {
    Array2D<RGB32Bmp> a;
    a.setSize(2, 1);
    ASSERT_EQ(a.allocate(), 1);
    a.setPixelPacked(1, 0, 0x80FF0000u);
    AColor c = fromPixel(*a.getPixelPtr(1, 0));
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_NEAR(c.a, 0.50196f, 1e-5f);
    AColor lo, hi;
    a.getMinMax(&lo, &hi);
    EXPECT_FLOAT_EQ(lo.r, 1.0f);
    EXPECT_NEAR(hi.a, 0.50196f, 1e-5f);

    // Single-channel levels keep the range of the colours written, not of the mean stored.
    Array2D<MonoFPBmp> m;
    m.setSize(1, 1);
    ASSERT_EQ(m.allocate(), 1);
    m.setPixel(0, 0, {0.0f, 3.0f, 0.0f, 0.5f});
    EXPECT_FLOAT_EQ(m.getPixelPtr(0, 0)->v, 1.0f);
    m.getMinMax(&lo, &hi);
    EXPECT_EQ(hi.g, 3.0f);
    EXPECT_EQ(hi.r, 0.0f);
}

TEST(Array2D, ResourceAnswersOfAnInMemoryLevel) {
    Array2D<RGB24Bmp> a;
    EXPECT_FALSE(a.isReloadable());
    EXPECT_EQ(a.loadResource(nullptr, 0, nullptr), 0);
    EXPECT_EQ(a.getResidency(), nullptr);
    auto* record = reinterpret_cast<ResidencyRecord*>(&a);
    a.setResidency(record);
    EXPECT_EQ(a.flags & 1, 1);
    EXPECT_EQ(a.getResidency(), record);
    a.setResidency(nullptr);
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(a.reservedOperation(), 0);
}
