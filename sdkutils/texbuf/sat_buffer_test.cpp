#include "sdkutils/texbuf/sat_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdkutils/texbuf/texel_checks_test.h"
#include "sdkutils/texbuf/texture_lookup.h"
#include "sdkutils/texbuf/transfer_curve.h"

namespace TsUtils {
namespace {

using kxtest::expectColor;

// A float buffer of w x h colours given row by row, top row first.
std::unique_ptr<SATBmpFloatBuf<AColorBmp>> floatBuffer(const std::vector<AColor>& pixels, int32_t w,
                                                       bool table = true) {
    auto b = std::make_unique<SATBmpFloatBuf<AColorBmp>>(nullptr, 0);
    EXPECT_TRUE(b->loadPixels(pixels.data(), w, int32_t(pixels.size()) / w, 0).isOk());
    if (table) b->initMipLevels(1);
    return b;
}

TEST(SATBuffer, TableHoldsTheMeansFromTheTopLeftCorner) {
    auto b = floatBuffer({{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}, 2);
    ASSERT_TRUE(b->hasTable());
    const double means[2][2] = {{1.0, 1.5}, {2.0, 2.5}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_DOUBLE_EQ(b->areaSum(x, y, false, false).r / ((x + 1) * (y + 1)), means[y][x]) << x << y;
    // A whole-image box at the centre is the image mean; size 0 is one texel.
    AColor c;
    const float centre[2] = {0.5f, 0.5f}, whole[2] = {1, 1}, none[2] = {0, 0};
    expectColor(b->getTrilinearColor(c, centre, whole, 0), {2.5f, 0, 0, 1}, 1e-6f, "whole image");
    const float topLeft[2] = {0.25f, 0.75f};
    expectColor(b->getTrilinearColor(c, topLeft, none, 0), {1, 0, 0, 1}, 1e-6f, "one texel");
    const float bottomRight[2] = {0.75f, 0.25f};
    expectColor(b->getTrilinearColor(c, bottomRight, none, 0), {4, 0, 0, 1}, 1e-6f, "one texel");
}

TEST(SATBuffer, AreaNeedsTheTableNearestAndBilinearDoNot) {
    auto b = floatBuffer({{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}, 2, false);
    AColor c;
    const float uv[2] = {0.25f, 0.75f}, size[2] = {0.5f, 0.5f};
    EXPECT_TRUE(isNoData(b->getTrilinearColor(c, uv, size, 0)));
    expectColor(b->getNearestColor(c, uv, 0), {1, 0, 0, 1}, 0, "nearest");
    // The exact centre of a texel is that texel; outside without wrap the zero colour, with
    // wrap the point a period away.
    expectColor(b->sampleBaseLevel(c, uv, 0), {1, 0, 0, 1}, 1e-6f, "bilinear centre");
    const float outside[2] = {1.5f, 0.5f}, inside[2] = {0.5f, 0.5f};
    expectColor(b->sampleBaseLevel(c, outside, 0), {0, 0, 0, 0}, 0, "outside");
    AColor in;
    b->sampleBaseLevel(in, inside, 1);
    expectColor(b->sampleBaseLevel(c, outside, 1), in, 1e-6f, "wrapped");
    expectColor(in, {2.5f, 0, 0, 1}, 1e-6f, "four texels");
    SATBmpFloatBuf<AColorBmp> empty(nullptr, 0);
    EXPECT_TRUE(isNoData(empty.sampleBaseLevel(c, uv, 0)));
    EXPECT_TRUE(isNoData(empty.getNearestColor(c, uv, 0)));
    empty.initMipLevels(1);
    EXPECT_FALSE(empty.hasTable());
    b->freeLevels();
    EXPECT_EQ(b->getWidth(), 0);
    EXPECT_TRUE(isNoData(b->getNearestColor(c, uv, 0)));
}

// The mean over the box by coverage of every texel, the image repeated on tiling axes and
// zero beyond the others.
AColor bruteForceMean(const std::vector<AColor>& px, int32_t w, int32_t h, double cx, double cy, double sx,
                      double sy, bool wu, bool wv) {
    double sum[4] = {0, 0, 0, 0};
    const double x0 = w * (cx - sx / 2), x1 = w * (cx + sx / 2);
    const double y0 = h * (cy - sy / 2), y1 = h * (cy + sy / 2);
    for (int32_t j = int32_t(std::floor(y0)); j < int32_t(std::ceil(y1)); ++j) {
        if (!wv && (j < 0 || j >= h)) continue;
        const double cover = std::fmin(y1, j + 1.0) - std::fmax(y0, double(j));
        for (int32_t i = int32_t(std::floor(x0)); i < int32_t(std::ceil(x1)); ++i) {
            if (!wu && (i < 0 || i >= w)) continue;
            const double weight = cover * (std::fmin(x1, i + 1.0) - std::fmax(x0, double(i)));
            const AColor& c = px[size_t(((j % h + h) % h) * w + (i % w + w) % w)];
            sum[0] += weight * c.r, sum[1] += weight * c.g, sum[2] += weight * c.b, sum[3] += weight * c.a;
        }
    }
    const double area = (x1 - x0) * (y1 - y0);
    return {float(sum[0] / area), float(sum[1] / area), float(sum[2] / area), float(sum[3] / area)};
}

TEST(SATBuffer, AreaLookUpsMatchBruteForceForEveryWrapMode) {
    const int32_t w = 7, h = 5;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<AColor> px(size_t(w * h));
    for (AColor& c : px) c = {value(rng), value(rng), value(rng), value(rng)};
    auto b = floatBuffer(px, w);
    std::uniform_real_distribution<float> coord(0.0f, 1.0f), size(0.0f, 1.0f);
    for (int n = 0; n < 400; ++n) {
        const int32_t wrap = n % 4;
        const float uv[2] = {coord(rng), coord(rng)};
        const float widths[2] = {size(rng), size(rng)};
        AColor got;
        b->getTrilinearColor(got, uv, widths, wrap);
        const double cx = uv[0], cy = 1.0 - double(uv[1]);
        const double sx = std::fmin(std::fmax(double(widths[0]), 1.0 / w), 1.0);
        const double sy = std::fmin(std::fmax(double(widths[1]), 1.0 / h), 1.0);
        const AColor want =
            bruteForceMean(px, w, h, cx - (wrap ? std::floor(cx) : 0.0), cy - (wrap ? std::floor(cy) : 0.0),
                           sx, sy, wrapsU(wrap), wrapsV(wrap));
        expectColor(got, want, 2e-5f,
                    "uv " + std::to_string(uv[0]) + "," + std::to_string(uv[1]) + " size " +
                        std::to_string(widths[0]) + "," + std::to_string(widths[1]) + " wrap " +
                        std::to_string(wrap));
    }
    // Outside the image without wrap: the zero colour; a NaN never indexes.
    AColor c;
    const float outside[2] = {1.5f, 0.5f}, nan[2] = {std::nanf(""), 0.5f}, one[2] = {0.2f, 0.2f};
    expectColor(b->getTrilinearColor(c, outside, one, 0), {0, 0, 0, 0}, 0, "outside");
    expectColor(b->getTrilinearColor(c, nan, one, 1), {0, 0, 0, 0}, 0, "NaN");
    expectColor(b->getTrilinearColor(c, nan, one, 0), {0, 0, 0, 0}, 0, "NaN");
}

TEST(SATBuffer, PixelsFromMemory) {
    SATBmpFloatBuf<RGB32Bmp> rgb(nullptr, 0);
    EXPECT_EQ(rgb.loadPixels(nullptr, 2, 2, 0).getCode(), 3);
    PixelSource noColor;
    EXPECT_EQ(rgb.loadPixels(&noColor, 2, 2, 2).getCode(), 3);
    EXPECT_EQ(rgb.getWidth(), 0) << "a refusal changes nothing";
    // Packed words 0xAARRGGBB.
    const uint32_t words[2] = {0x80FF0000u, 0xFF00FF00u};
    ASSERT_TRUE(rgb.loadPixels(words, 2, 1, 0).isOk());
    AColor c;
    const float left[2] = {0.25f, 0.5f}, right[2] = {0.75f, 0.5f};
    expectColor(rgb.getNearestColor(c, left, 0), {1, 0, 0, 128 / 255.0f}, 1e-6f, "packed left");
    expectColor(rgb.getNearestColor(c, right, 0), {0, 1, 0, 1}, 1e-6f, "packed right");
    // Colour elements r g b x with one alpha for all, then one a pixel.
    const uint8_t elements[8] = {10, 20, 30, 99, 40, 50, 60, 99};
    const uint8_t alphas[2] = {100, 200};
    PixelSource source{elements, alphas};
    ASSERT_TRUE(rgb.loadPixels(&source, 2, 1, 1).isOk());
    expectColor(rgb.getNearestColor(c, right, 0), {40 / 255.0f, 50 / 255.0f, 60 / 255.0f, 100 / 255.0f},
                1e-6f, "one alpha");
    ASSERT_TRUE(rgb.loadPixels(&source, 2, 1, 2).isOk());
    expectColor(rgb.getNearestColor(c, right, 0), {40 / 255.0f, 50 / 255.0f, 60 / 255.0f, 200 / 255.0f},
                1e-6f, "own alpha");
    source.alpha = nullptr;
    ASSERT_TRUE(rgb.loadPixels(&source, 2, 1, 2).isOk());
    EXPECT_FLOAT_EQ(rgb.getNearestColor(c, left, 0).a, 1.0f) << "opaque without alphas";
    // Shared-exponent elements come blue first; the type has no alpha.
    SATBmpFloatBuf<RGBE32Bmp<0>> rgbe(nullptr, 0);
    const uint8_t bgre[4] = {64, 128, 255, 129};
    const float alpha = 0.25f;
    PixelSource hdr{bgre, &alpha};
    ASSERT_TRUE(rgbe.loadPixels(&hdr, 1, 1, 1).isOk());
    expectColor(rgbe.getNearestColor(c, left, 0), readBGRE32(bgre), 1e-3f, "bgre");
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    // Float elements r g b with float alphas.
    SATBmpFloatBuf<AColorBmp> fp(nullptr, 0);
    const float rgbf[3] = {0.5f, 2.0f, -1.0f}, af = 0.75f;
    PixelSource floats{rgbf, &af};
    ASSERT_TRUE(fp.loadPixels(&floats, 1, 1, 2).isOk());
    expectColor(fp.getNearestColor(c, left, 0), {0.5f, 2.0f, -1.0f, 0.75f}, 0, "floats");
    AColor lo, hi;
    fp.getMinMax(lo, hi);
    expectColor(lo, {0.5f, 2.0f, -1.0f, 0.75f}, 0, "range");
}

TEST(SATBuffer, TransferCurveOnReadOrBakedAtLoad) {
    std::unique_ptr<TransferCurve> srgb(makeTransferCurve({TransferSpec::kSRGB, 1.0f}));
    ASSERT_NE(srgb, nullptr);
    AColor want = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    srgb->apply(want);
    // 8-bit: stored as in the file, the curve on every read and in the table.
    SATBmpFloatBuf<RGB32Bmp> rgb(srgb.get(), 1);
    const uint32_t grey = 0xFF808080u;
    ASSERT_TRUE(rgb.loadPixels(&grey, 1, 1, 0).isOk());
    rgb.initMipLevels(1);
    AColor c;
    const float uv[2] = {0.5f, 0.5f}, one[2] = {1, 1};
    expectColor(rgb.getNearestColor(c, uv, 0), want, 1e-4f, "8-bit nearest");
    expectColor(rgb.getTrilinearColor(c, uv, one, 0), want, 1e-4f, "8-bit area");
    // Float: the curve is baked in at load, and stays off for reads.
    SATBmpFloatBuf<AColorBmp> fp(srgb.get(), 0);
    const AColor half = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
    ASSERT_TRUE(fp.loadPixels(&half, 1, 1, 0).isOk());
    expectColor(fp.getNearestColor(c, uv, 0), want, 1e-4f, "float nearest");
    AColor lo, hi;
    fp.getMinMax(lo, hi);
    expectColor(hi, want, 1e-4f, "range with the curve");
}

TEST(SATBuffer, AlphaFromLuminanceOnlyForOpaqueImages) {
    SATBmpFloatBuf<RGB32Bmp> rgb(nullptr, 0);
    const uint32_t almost[2] = {0xFE102030u, 0xFFFFFFFFu};
    ASSERT_TRUE(rgb.loadPixels(almost, 2, 1, 0).isOk());
    rgb.alphaFromLuminance();
    AColor c;
    const float left[2] = {0.25f, 0.5f};
    EXPECT_FLOAT_EQ(rgb.getNearestColor(c, left, 0).a, 254 / 255.0f) << "one alpha of 254 changes nothing";
    const uint32_t opaque[1] = {0xFF64C832u};  // r 100, g 200, b 50
    ASSERT_TRUE(rgb.loadPixels(opaque, 1, 1, 0).isOk());
    rgb.alphaFromLuminance();
    const float k = 256.0f / 255.0f;
    const float grey = std::floor(0.3f * k * 100 + 0.59f * k * 200 + 0.11f * k * 50);
    expectColor(rgb.getNearestColor(c, left, 0), {100 / 255.0f, 200 / 255.0f, 50 / 255.0f, grey / 255.0f},
                1e-6f, "8-bit grey alpha");
    SATBmpFloatBuf<AColorBmp> fp(nullptr, 0);
    const AColor colour = {0.5f, 0.25f, 1.0f, 1.0f};
    ASSERT_TRUE(fp.loadPixels(&colour, 1, 1, 0).isOk());
    fp.alphaFromLuminance();
    EXPECT_FLOAT_EQ(fp.getNearestColor(c, left, 0).a, 0.3f * 0.5f + 0.59f * 0.25f + 0.11f * 1.0f);
}

TEST(SATBuffer, TypesNamesFlagsAndResolution) {
    struct Case {
        int32_t format, colourFile;
        const char* name;
        int32_t flags;
    } cases[] = {{0, 1, "SATBmpFloatBuf<RBG32Bmp>", 4},
                 {0, 0, "SATBmpFloatBuf<RBG32Bmp>", 0},
                 {2, 0, "SATBmpFloatBuf<RGBE32Bmp>", 1},
                 {1, 1, "SATBmpFloatBuf<AColorBmp>", 5},
                 {6, 0, "SATBmpFloatBuf<AColorBmp>", 1}};
    for (const Case& c : cases) {
        std::unique_ptr<BmpFloatBuf> b(createSATBuffer(c.format, c.colourFile, nullptr, nullptr));
        ASSERT_NE(b, nullptr);
        char text[64] = {};
        EXPECT_EQ(b->getTypeName(text, sizeof text), text);
        EXPECT_STREQ(text, c.name);
        EXPECT_EQ(b->getPixelFormatFlags(), c.flags) << c.name;
        EXPECT_EQ(b->loadFile("/nowhere.png", nullptr, nullptr, nullptr, 0).getCode(), 5)
            << "no reader, no file";
        EXPECT_FALSE(b->isTiled());
        EXPECT_EQ(b->makeOptimizedCopy(1), nullptr);
    }
    SATBmpFloatBuf<AColorBmp> b(nullptr, 0);
    ASSERT_TRUE(b.setResolution(3, 2).isOk());
    EXPECT_EQ(b.getWidth(), 3);
    AColor c;
    const float uv[2] = {0.5f, 0.5f};
    expectColor(b.getNearestColor(c, uv, 0), {0, 0, 0, 0}, 0, "zero image");
    const AColor red = {1, 0, 0, 1};
    ASSERT_TRUE(b.loadPixels(&red, 1, 1, 0).isOk());
    b.initMipLevels(1);
    ASSERT_TRUE(b.setResolution(1, 1).isOk());
    EXPECT_TRUE(b.hasTable()) << "the same size keeps everything";
    ASSERT_TRUE(b.setResolution(2, 2).isOk());
    EXPECT_FALSE(b.hasTable());
}

}  // namespace
}  // namespace TsUtils
