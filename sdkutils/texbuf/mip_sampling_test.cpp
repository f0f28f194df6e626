// Sampling one level, texel access by coordinate and the footprint look-ups of the in-memory
// buffers, against reference values the tests compute from the levels' texels themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texture_lookup.h"
#include "sdkutils/texbuf/transfer_curve.h"
#include "sdkutils/texbuf/texel_checks_test.h"

namespace TsUtils {
namespace {

using kxtest::kNaN;

using Pattern = std::function<AColor(int32_t x, int32_t y)>;

// A buffer of pixel type T holding the pattern, its levels set up.
template <class T>
std::unique_ptr<MipMapBmpBuf<T>> image(int32_t w, int32_t h, const Pattern& f,
                                       TransferCurve* curve = nullptr) {
    auto b = std::make_unique<MipMapBmpBuf<T>>(nullptr, curve, 0);
    EXPECT_TRUE(b->setResolution(w, h).isOk());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->setPixel(x, y, f(x, y));
    b->setTransferCurve(curve);
    b->initMipLevels(1);
    return b;
}

Pattern randomPattern(uint32_t seed, float lo = 0.0f, float hi = 1.0f) {
    return [seed, lo, hi](int32_t x, int32_t y) {
        std::mt19937 r(seed * 7919u + uint32_t(y) * 104729u + uint32_t(x));
        std::uniform_real_distribution<float> d(lo, hi);
        return AColor{d(r), d(r), d(r), d(r)};
    };
}

AColor add(const AColor& a, const AColor& b, float w) {
    return {a.r + w * b.r, a.g + w * b.g, a.b + w * b.b, a.a + w * b.a};
}
AColor mix(const AColor& a, const AColor& b, double t) {
    return {float(a.r + t * (b.r - a.r)), float(a.g + t * (b.g - a.g)), float(a.b + t * (b.b - a.b)),
            float(a.a + t * (b.a - a.a))};
}

#define EXPECT_COLOR_NEAR(actual, expected, tolerance) \
    do {                                               \
        const AColor a_ = (actual), e_ = (expected);   \
        EXPECT_NEAR(a_.r, e_.r, tolerance);            \
        EXPECT_NEAR(a_.g, e_.g, tolerance);            \
        EXPECT_NEAR(a_.b, e_.b, tolerance);            \
        EXPECT_NEAR(a_.a, e_.a, tolerance);            \
    } while (0)

// ---- References, from the levels' texels ------------------------------------------------

struct Reference {
    MipMapBufferBase& b;

    AColor texel(int32_t x, int32_t y, int32_t level, bool wrapU, bool wrapV) const {
        const int32_t w = b.getLevelWidths()[level], h = b.getLevelHeights()[level];
        x = wrapU ? ((x % w) + w) % w : std::clamp(x, 0, w - 1);
        y = wrapV ? ((y % h) + h) % h : std::clamp(y, 0, h - 1);
        AColor c;
        return b.getLevelTexel(c, x, y, level);
    }
    // Texel centres at (i + 1/2) / size; each axis wraps or repeats its edge texel.
    AColor bilinear(double u, double v, int32_t level, bool wrapU, bool wrapV) const {
        const double x = u * b.getLevelWidths()[level] - 0.5, y = v * b.getLevelHeights()[level] - 0.5;
        const int32_t i = int32_t(std::floor(x)), j = int32_t(std::floor(y));
        const double fx = x - i, fy = y - j;
        const AColor top = mix(texel(i, j, level, wrapU, wrapV), texel(i + 1, j, level, wrapU, wrapV), fx);
        const AColor bottom =
            mix(texel(i, j + 1, level, wrapU, wrapV), texel(i + 1, j + 1, level, wrapU, wrapV), fx);
        return mix(top, bottom, fy);
    }
    // A clamped axis half a texel outside the level reads its edge texel alone.
    static double edge(double x, int32_t size, bool wrap) {
        if (wrap) return x;
        if (std::floor(x) == -1) return 0;
        if (std::floor(x) == size) return size - 1;
        return x;
    }
    // A separable kernel over the texels within its support.
    AColor separable(double u, double v, int32_t level, bool wrapU, bool wrapV,
                     const std::function<double(double)>& k, int32_t support) const {
        const int32_t w = b.getLevelWidths()[level], h = b.getLevelHeights()[level];
        const double x = edge(u * w - 0.5, w, wrapU), y = edge(v * h - 0.5, h, wrapV);
        AColor sum = kZeroColor;
        for (int32_t j = int32_t(std::floor(y)) - support; j <= int32_t(std::floor(y)) + support + 1; ++j)
            for (int32_t i = int32_t(std::floor(x)) - support; i <= int32_t(std::floor(x)) + support + 1; ++i)
                sum = add(sum, texel(i, j, level, wrapU, wrapV), float(k(x - i) * k(y - j)));
        return sum;
    }
};

double keysCubic(double d) {
    d = std::fabs(d);
    if (d <= 1) return 1.5 * d * d * d - 2.5 * d * d + 1;
    if (d < 2) return -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2;
    return 0;
}
// The quadratic B-spline, centred.
double quadraticSpline(double d) {
    d = std::fabs(d);
    if (d <= 0.5) return 0.75 - d * d;
    if (d < 1.5) return 0.5 * (1.5 - d) * (1.5 - d);
    return 0;
}

AColor sample(MipMapBufferBase& b, float u, float v, int32_t level, int32_t wrap) {
    const float uv[2] = {u, v};
    AColor c;
    return b.sampleLevel(c, uv, level, wrap);
}

// ---- Sampling one level -----------------------------------------------------------------

template <class T>
void checkBilinear(TransferCurve* curve, float tolerance) {
    auto b = image<T>(37, 21, randomPattern(3), curve);
    Reference ref{*b};
    std::mt19937 r(11);
    std::uniform_real_distribution<float> d(-0.2f, 1.2f);
    for (int32_t wrap = 0; wrap <= 3; ++wrap)
        for (int32_t level = 0; level < 3; ++level)
            for (int i = 0; i < 60; ++i) {
                float u = d(r), v = d(r);
                if (wrap == 0) u = std::clamp(u, 0.0f, 1.0f), v = std::clamp(v, 0.0f, 1.0f);
                SCOPED_TRACE(::testing::Message()
                             << "wrap " << wrap << " level " << level << " at " << u << ", " << v);
                double mu = u - std::floor(u), mv = (1.0f - v) - std::floor(1.0f - v);
                if (!wrap) mu = u, mv = 1.0f - v;
                EXPECT_COLOR_NEAR(sample(*b, u, v, level, wrap),
                                  ref.bilinear(mu, mv, level, wrapsU(wrap), wrapsV(wrap)), tolerance);
            }
}

TEST(MipSampling, BilinearMatchesTheReferenceForEveryKindOfTexel) {
    checkBilinear<AColorBmp>(nullptr, 1e-5f);
    checkBilinear<HalfBmp>(nullptr, 1e-5f);
    checkBilinear<RGBE32Bmp<0>>(nullptr, 1e-5f);
    checkBilinear<RGB32Bmp>(nullptr, 1e-5f);
    checkBilinear<MonoU8Bmp>(nullptr, 1e-5f);
    checkBilinear<RGB64Bmp>(nullptr, 1e-5f);
    checkBilinear<RGB24BmpSigned>(nullptr, 1e-5f);
    // Through a transfer: the table path of the 8-bit types, the per-texel curve of the others.
    TransferCurve srgb(TransferSpec{TransferSpec::kSRGB, 1.0f}, 0);
    checkBilinear<RGB32Bmp>(&srgb, 1e-5f);
    checkBilinear<HalfBmp>(&srgb, 1e-5f);
    checkBilinear<RGB32BmpSigned>(&srgb, 1e-5f);
}

TEST(MipSampling, BilinearAtTheEdges) {
    // Columns 0 .. 3 hold 0, 10, 20, 30; rows are alike.
    auto b = image<AColorBmp>(4, 2, [](int32_t x, int32_t) { return AColor{10.0f * x, 0, 0, 1}; });
    EXPECT_FLOAT_EQ(sample(*b, 0.0f, 0.5f, 0, 0).r, 0.0f) << "u' = 0: column 0 alone";
    EXPECT_FLOAT_EQ(sample(*b, 1.0f, 0.5f, 0, 0).r, 30.0f) << "u' = 1: the last column alone";
    EXPECT_FLOAT_EQ(sample(*b, 0.0f, 0.5f, 0, 1).r, 15.0f) << "wrapped: columns 3 and 0 half and half";
    EXPECT_FLOAT_EQ(sample(*b, 0.0f, 0.5f, 0, 2).r, 15.0f) << "wrap 2 tiles u";
    EXPECT_FLOAT_EQ(sample(*b, 0.0f, 0.5f, 0, 3).r, 0.0f) << "wrap 3 clamps u";

    // Rows 0 and 1 hold 0 and 1. v = 0.1 lies 0.3 texels below row 1's centre: clamped, row 1
    // alone; tiled, 0.3 of row 0 comes in from across the edge.
    auto rows = image<AColorBmp>(2, 2, [](int32_t, int32_t y) { return AColor{float(y), 0, 0, 1}; });
    EXPECT_NEAR(sample(*rows, 0.5f, 0.1f, 0, 2).r, 1.0f, 1e-6f) << "wrap 2 clamps v";
    EXPECT_NEAR(sample(*rows, 0.5f, 0.1f, 0, 3).r, 0.7f, 1e-6f) << "wrap 3 tiles v";
    // v = 0 is v' = 1, which the mapping wraps to 0 (row 0's outer half) as soon as any wrap is set.
    EXPECT_FLOAT_EQ(sample(*rows, 0.5f, 0.0f, 0, 2).r, 0.0f);
    EXPECT_FLOAT_EQ(sample(*rows, 0.5f, 0.0f, 0, 3).r, 0.5f);
    EXPECT_FLOAT_EQ(sample(*rows, 0.5f, 1.0f, 0, 0).r, 0.0f);

    // Outside without wrap: the zero colour.
    const AColor outside = sample(*b, 1.5f, 0.5f, 0, 0);
    EXPECT_EQ(outside.a, 0.0f);
    // An 8-bit texel of all ones reads as one.
    auto white = image<RGB32Bmp>(2, 2, [](int32_t, int32_t) { return AColor{1, 1, 1, 1}; });
    EXPECT_COLOR_NEAR(sample(*white, 0.3f, 0.6f, 0, 0), (AColor{1, 1, 1, 1}), 0.0f);
}

TEST(MipSampling, BicubicAndBiquadraticMatchTheirKernels) {
    auto b = image<AColorBmp>(23, 17, randomPattern(5));
    Reference ref{*b};
    std::mt19937 r(17);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    struct Kind {
        int32_t interpolation;
        std::function<double(double)> kernel;
        int32_t support;
    } kinds[] = {{1, keysCubic, 2}, {2, quadraticSpline, 2}};
    for (const Kind& k : kinds) {
        b->setInterpolation(k.interpolation);
        for (int32_t wrap : {0, 1}) {
            for (int i = 0; i < 80; ++i) {
                const float u = d(r), v = d(r);
                SCOPED_TRACE(::testing::Message()
                             << "kind " << k.interpolation << " wrap " << wrap << " at " << u << ", " << v);
                EXPECT_COLOR_NEAR(sample(*b, u, v, 1, wrap),
                                  ref.separable(u, 1.0f - v, 1, wrap, wrap, k.kernel, k.support), 2e-5f);
            }
        }
    }
}

TEST(MipSampling, IntegerResultsAreClampedAndFloatOvershootIsKept) {
    // A hard edge between columns 1 and 2: bicubic overshoots on both sides of it.
    const Pattern edge = [](int32_t x, int32_t) {
        const float v = x < 2 ? 0.0f : 1.0f;
        return AColor{v, v, v, 1};
    };
    const Pattern signedEdge = [](int32_t x, int32_t) {
        const float v = x < 2 ? -1.0f : 1.0f;
        return AColor{v, v, v, 1};
    };
    auto f = image<AColorBmp>(4, 4, edge);
    auto u8 = image<RGB24Bmp>(4, 4, edge);
    auto s8 = image<RGB24BmpSigned>(4, 4, signedEdge);
    float lowest = 1, highest = 0;
    for (auto* b : {static_cast<MipMapBufferBase*>(f.get()), static_cast<MipMapBufferBase*>(u8.get()),
                    static_cast<MipMapBufferBase*>(s8.get())})
        b->setInterpolation(1);
    for (int i = 0; i <= 40; ++i) {
        const float u = i / 40.0f;
        const float cf = sample(*f, u, 0.5f, 0, 0).r, c8 = sample(*u8, u, 0.5f, 0, 0).r;
        const float cs = sample(*s8, u, 0.5f, 0, 0).r;
        lowest = std::min(lowest, cf);
        highest = std::max(highest, cf);
        EXPECT_GE(c8, 0.0f);
        EXPECT_LE(c8, 1.0f);
        EXPECT_GE(cs, -1.0f);
        EXPECT_LE(cs, 1.0f);
        EXPECT_NEAR(c8, std::clamp(cf, 0.0f, 1.0f), 1e-5f) << u;
    }
    EXPECT_LT(lowest, -0.01f);
    EXPECT_GT(highest, 1.01f);
}

TEST(MipSampling, TheLevelIsClampedIntoTheChain) {
    // Every level has its own constant: level k reads k + 1 (levels built from a constant
    // would all be alike, so they are written directly).
    auto b = image<AColorBmp>(16, 16, [](int32_t, int32_t) { return AColor{1, 1, 1, 1}; });
    for (int32_t k = 1; k < b->getNumLevels(); ++k) {
        AColor c;
        b->getLevelTexel(c, 0, 0, k);  // builds it
        for (int32_t y = 0; y < b->getLevelHeights()[k]; ++y)
            for (int32_t x = 0; x < b->getLevelWidths()[k]; ++x)
                b->level(k)->setPixel(x, y, {float(k + 1), 0, 0, 1});
    }
    ASSERT_EQ(b->getNumLevels(), 5);
    EXPECT_EQ(sample(*b, 0.3f, 0.3f, -3, 0).r, 1.0f);
    EXPECT_EQ(sample(*b, 0.3f, 0.3f, 99, 0).r, 5.0f);
    b->minLevel = 2;
    EXPECT_EQ(sample(*b, 0.3f, 0.3f, 0, 0).r, 3.0f);
    EXPECT_EQ(sample(*b, 0.3f, 0.3f, 1, 0).r, 3.0f);
    const float uv[2] = {0.3f, 0.3f};
    AColor c;
    EXPECT_EQ(b->sampleBaseLevel(c, uv, 0).r, 3.0f);
    EXPECT_EQ(b->getColor(c, uv).r, 3.0f);
    EXPECT_EQ(sample(*b, 0.3f, 0.3f, 3, 0).r, 4.0f);
}

// One subprocess per value: the variable is read once per process, on the first sample.
TEST(MipSampling, TheEnvironmentOverridesTheInterpolation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto kindSeen = [](const char* value, int32_t interpolation) {
        if (value)
            ::setenv("ZELK_TEX_FILTERING", value, 1);
        else
            ::unsetenv("ZELK_TEX_FILTERING");
        auto b = image<AColorBmp>(9, 9, randomPattern(9));
        b->setInterpolation(interpolation);
        Reference ref{*b};
        const AColor got = sample(*b, 0.37f, 0.61f, 0, 0);
        const double u = 0.37f, v = 1.0f - 0.61f;
        const AColor kinds[3] = {ref.bilinear(u, v, 0, false, false),
                                 ref.separable(u, v, 0, false, false, keysCubic, 2),
                                 ref.separable(u, v, 0, false, false, quadraticSpline, 2)};
        for (int32_t k = 0; k < 3; ++k)
            if (std::fabs(got.r - kinds[k].r) < 1e-5f && std::fabs(got.g - kinds[k].g) < 1e-5f) return k;
        return -1;
    };
    EXPECT_EXIT(::_exit(kindSeen("2", 0) == 2 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(::_exit(kindSeen("1", 2) == 1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(::_exit(kindSeen("0", 1) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << "bilinear even for bicubic";
    EXPECT_EXIT(::_exit(kindSeen("cubic", 2) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(::_exit(kindSeen(nullptr, 1) == 1 && kindSeen(nullptr, 2) == 2 ? 0 : 1),
                ::testing::ExitedWithCode(0), "")
        << "unset: each buffer's own";
}

// ---- Texel access by coordinate -----------------------------------------------------------

TEST(MipSampling, NearestTexelByCoordinate) {
    // Texel (x, y) holds 10 y + x.
    auto b = image<AColorBmp>(4, 2, [](int32_t x, int32_t y) { return AColor{float(10 * y + x), 0, 0, 1}; });
    struct Case {
        float u, v;
        int32_t wrap;
        float expected;  // -1: the zero colour
    } cases[] = {
        {0.0f, 1.0f, 0, 0},   {0.99f, 1.0f, 0, 3}, {1.0f, 0.9f, 0, -1},  {0.5f, 0.6f, 0, 2},
        {0.5f, 0.4f, 0, 12},  {0.5f, 0.0f, 0, -1}, {-0.1f, 0.5f, 0, -1}, {1.25f, 0.9f, 1, 1},
        {-0.25f, 0.9f, 1, 3}, {0.25f, 0.0f, 1, 1}, {1.25f, 0.9f, 2, 1},  {1.25f, 0.9f, 3, 1},
        {kNaN, 0.9f, 1, 0},  // NaN with tiling reads a texel inside: column 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v << " wrap " << c.wrap);
        const float uv[2] = {c.u, c.v};
        AColor out;
        b->getNearestColor(out, uv, c.wrap);
        if (c.expected < 0) {
            EXPECT_EQ(out.r, 0.0f);
            EXPECT_EQ(out.a, 0.0f);
        } else {
            EXPECT_EQ(out.r, c.expected);
            EXPECT_EQ(out.a, 1.0f);
        }
    }
    // The scale divides every component; the zero colour stays zero.
    b->scale = 2.0f;
    const float uv[2] = {0.99f, 0.4f};
    AColor out;
    b->getNearestColor(out, uv, 0);
    EXPECT_EQ(out.r, 6.5f);
    EXPECT_EQ(out.a, 0.5f);

    // With a crop window, a point of the display outside the data gives zero, tiling or not.
    b->scale = 1.0f;
    b->setPixelWindows({2, 0, 4, 2}, {0, 0, 8, 2});
    const float left[2] = {0.1f, 0.5f}, inside[2] = {0.3f, 0.9f};
    EXPECT_EQ(b->getNearestColor(out, left, 1).a, 0.0f);
    EXPECT_EQ(b->getNearestColor(out, inside, 1).r, 0.0f + 0.0f) << "display x 2.4: data column 0";
    EXPECT_EQ(out.a, 1.0f);

    // No image: the no-data colour.
    MipMapBmpBuf<RGB32Bmp> empty(nullptr, nullptr, 0);
    EXPECT_EQ(empty.getNearestColor(out, uv, 0).a, kNoDataColor.a);
    EXPECT_EQ(empty.sampleBaseLevel(out, uv, 0).a, kNoDataColor.a);
}

// ---- Footprint look-ups --------------------------------------------------------------------

AColor trilinear(MipMapBufferBase& b, float u, float v, float wu, float wv, int32_t wrap = 0) {
    const float uv[2] = {u, v}, widths[2] = {wu, wv};
    AColor c;
    return b.getTrilinearColor(c, uv, widths, wrap);
}

TEST(MipSampling, TrilinearLevelChoiceAndBlend) {
    auto b = image<AColorBmp>(64, 32, randomPattern(21));
    Reference ref{*b};
    const float u = 0.41f, v = 0.27f;
    const double mu = u, mv = 1.0f - v;
    const float texelU = 1.0f / 64, texelV = 1.0f / 32;
    // One texel: d = 1, L = -0.5, level 0 alone.
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, texelU, texelV), ref.bilinear(mu, mv, 0, false, false), 1e-5f);
    // d = 2 sqrt 2: L = 1 exactly, level 1 with weight 0 for level 2.
    const float s = 2.0f * std::sqrt(2.0f);
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, s * texelU, s * texelV), ref.bilinear(mu, mv, 1, false, false),
                      1e-4f);
    // d = 4: L = 1.5, levels 1 and 2 half and half.
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, 4 * texelU, 4 * texelV),
                      mix(ref.bilinear(mu, mv, 1, false, false), ref.bilinear(mu, mv, 2, false, false), 0.5),
                      1e-5f);
    // d = 8 x 2: L = log2(sqrt(128)) - 0.5 = 3, and anisotropic widths count by their mean.
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, 8 * texelU, 16 * texelV), ref.bilinear(mu, mv, 3, false, false),
                      1e-4f);
    // Beyond the chain: the last level.
    const int32_t last = b->getNumLevels() - 1;
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, 1000, 1000), ref.bilinear(mu, mv, last, false, false), 1e-6f);
    // Zero or NaN widths: level 0.
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, 0, 0), ref.bilinear(mu, mv, 0, false, false), 1e-6f);
    EXPECT_COLOR_NEAR(trilinear(*b, u, v, kNaN, 1), ref.bilinear(mu, mv, 0, false, false), 1e-6f);
    // Outside without wrap.
    EXPECT_EQ(trilinear(*b, 1.5f, v, texelU, texelV).a, 0.0f);

    // Fewer than two levels: no data.
    auto single = std::make_unique<MipMapBmpBuf<AColorBmp>>(nullptr, nullptr, 0);
    ASSERT_TRUE(single->setResolution(8, 8).isOk());
    EXPECT_EQ(trilinear(*single, u, v, texelU, texelV).a, kNoDataColor.a);
}

AColor filtered(MipMapBufferBase& b, int32_t mode, float u, float v, const float dA[2], const float dB[2],
                int32_t wrap = 0) {
    b.setFilterMode(mode);
    const float uv[2] = {u, v};
    AColor c;
    return b.getFilteredColor(c, uv, dA, dB, wrap);
}

TEST(MipSampling, FilterModesAndTheirDegenerateFootprints) {
    auto b = image<AColorBmp>(64, 64, randomPattern(33));
    Reference ref{*b};
    const float u = 0.3f, v = 0.6f;
    const double mu = u, mv = 1.0f - v;
    const float zero[2] = {0, 0};
    AColor coarsest;
    b->getLevelTexel(coarsest, 0, 0, b->getNumLevels() - 1);

    // Zero derivatives: the box samples level 0, the ellipse mode level 0, the line the
    // coarsest texel (its ellipse cannot be measured).
    const AColor level0 = ref.bilinear(mu, mv, 0, false, false);
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_BOX, u, v, zero, zero), level0, 1e-6f);
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_ELLIPSE, u, v, zero, zero), level0, 1e-6f);
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_LINE, u, v, zero, zero), coarsest, 0.0f);

    // The box: widths of the bounding box of the origin and both vectors, blur ignored.
    b->setFilterParams({3.0f, 2.0f, 16.0f, 0});
    const float a[2] = {3.0f / 64, -1.0f / 64}, c[2] = {-1.0f / 64, 2.0f / 64};
    const AColor box = trilinear(*b, u, v, 4.0f / 64, 3.0f / 64);
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_BOX, u, v, a, c), box, 0.0f);
    EXPECT_COLOR_NEAR(filtered(*b, 7, u, v, a, c), box, 0.0f);  // any other mode is the box

    // The ellipse mode: a ratio of 64 with at most 16 doubles the minor axis.
    b->setFilterParams({1.0f, 2.0f, 16.0f, 0});
    const float longA[2] = {64.0f / 64, 0}, shortB[2] = {0, 1.0f / 64};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_ELLIPSE, u, v, longA, shortB),
                      trilinear(*b, u, v, 2.0f / 64, 2.0f / 64), 1e-6f);
    // ... no v component at all: level 0.
    const float flatA[2] = {4.0f / 64, 0}, flatB[2] = {2.0f / 64, 0};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_ELLIPSE, u, v, flatA, flatB), level0, 1e-6f);
    // ... a circle of radius 4: level log2(4) - 0.5.
    const float circleA[2] = {4.0f / 64, 0}, circleB[2] = {0, 4.0f / 64};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_ELLIPSE, u, v, circleA, circleB),
                      mix(ref.bilinear(mu, mv, 1, false, false), ref.bilinear(mu, mv, 2, false, false), 0.5),
                      1e-5f);
    // Parallel vectors have no area: the coarsest texel.
    const float parallel[2] = {2.0f / 64, 2.0f / 64};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_ELLIPSE, u, v, parallel, parallel), coarsest, 0.0f);
}

// The probe line, written out: probes k t apart along the major axis, weighted e^(-a (k t)^2 /
// major^2), each blending levels floor(L) and floor(L) + 1 of L = log2(minor).
AColor probeLine(MipMapBufferBase& b, float u, float v, double major, double minor, double angle,
                 int32_t probes, float sharpness) {
    const double L = std::log2(minor);
    const int32_t i0 = int32_t(std::floor(L));
    const double t = 2 * (major - minor) / (probes - 1);
    AColor sum = kZeroColor;
    double total = 0;
    for (int32_t k = -probes / 2; k <= probes / 2; ++k) {
        const double w = std::exp(-sharpness * (k * t) * (k * t) / (major * major));
        const float pu = float(u + k * t * std::cos(angle) / b.getWidth());
        const float pv = float(v + k * t * std::sin(angle) / b.getHeight());
        sum = add(sum, mix(sample(b, pu, pv, i0, 0), sample(b, pu, pv, i0 + 1, 0), L - i0), float(w));
        total += w;
    }
    return {float(sum.r / total), float(sum.g / total), float(sum.b / total), float(sum.a / total)};
}

TEST(MipSampling, ProbesAlongTheMajorAxis) {
    auto b = image<AColorBmp>(128, 128, randomPattern(41));
    const float u = 0.45f, v = 0.55f;
    // A circle: one probe, the box of the vectors.
    const float circleA[2] = {3.0f / 128, 0}, circleB[2] = {0, 3.0f / 128};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_LINE, u, v, circleA, circleB),
                      trilinear(*b, u, v, 3.0f / 128, 3.0f / 128), 1e-6f);
    // Along u: the major axis lies along u (angle 0 here, whatever the sign).
    struct Case {
        float major, minor;
        int32_t probes;
    } cases[] = {{5.0f, 4.0f, 2}, {8.0f, 4.0f, 3}, {24.0f, 3.0f, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << " x " << c.minor);
        const float a[2] = {c.major / 128, 0}, bb[2] = {0, c.minor / 128};
        const AColor expected = probeLine(*b, u, v, c.major, c.minor, 0.0, c.probes, 2.0f);
        EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_LINE, u, v, a, bb), expected, 2e-4f);
    }
    // Along v, rotated: the same probes in the other direction.
    const float a[2] = {0, 8.0f / 128}, bb[2] = {4.0f / 128, 0};
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_LINE, u, v, a, bb), probeLine(*b, u, v, 8, 4, M_PI / 2, 3, 2.0f),
                      2e-4f);
    // Beyond the chain: the coarsest texel.
    const float hugeA[2] = {500, 0}, hugeB[2] = {0, 500};
    AColor coarsest;
    b->getLevelTexel(coarsest, 0, 0, b->getNumLevels() - 1);
    EXPECT_COLOR_NEAR(filtered(*b, MIPFILTER_LINE, u, v, hugeA, hugeB), coarsest, 0.0f);
}

// The elliptical weighted average written out from its definition: the footprint in the
// level's texels (one texel added to each axis), every texel of the level within the ellipse
// enlarged by the table's radius weighted e^(-sharpness d^2), d^2 the footprint's normalised
// distance, the level repeating across its edges.
AColor ellipseReference(MipMapBufferBase& b, double u, double v, const float dA[2], const float dB[2],
                        int32_t level) {
    const MipFilterParams& p = b.filterParams;
    const double w = b.getLevelWidths()[level], h = b.getLevelHeights()[level];
    const double ux = w * dA[0] * p.blur, vx = h * dA[1] * p.blur, uy = w * dB[0] * p.blur,
                 vy = h * dB[1] * p.blur;
    const double A = vx * vx + vy * vy + 1, C = ux * ux + uy * uy + 1, B = -2 * (vx * ux + vy * uy);
    const double F = A * C - B * B / 4;
    const double R = b.gaussRadius;
    const double cu = w * u - 0.5, cv = h * v - 0.5;
    AColor sum = kZeroColor;
    double total = 0;
    const int32_t reachU = int32_t(std::ceil(std::sqrt(C) * R)) + 1,
                  reachV = int32_t(std::ceil(std::sqrt(A) * R)) + 1;
    for (int32_t y = int32_t(std::floor(cv)) - reachV; y <= int32_t(std::ceil(cv)) + reachV; ++y)
        for (int32_t x = int32_t(std::floor(cu)) - reachU; x <= int32_t(std::ceil(cu)) + reachU; ++x) {
            const double du = x - cu, dv = y - cv;
            const double d2 = (A * du * du + B * du * dv + C * dv * dv) / F;
            if (d2 >= R * R) continue;
            const double weight = std::exp(-p.sharpness * d2);
            AColor t;
            const int32_t iw = int32_t(w), ih = int32_t(h);
            b.getLevelTexel(t, ((x % iw) + iw) % iw, ((y % ih) + ih) % ih, level);
            sum = add(sum, t, float(weight));
            total += weight;
        }
    return {float(sum.r / total), float(sum.g / total), float(sum.b / total), float(sum.a / total)};
}

// The level of detail: log2 of the minor axis in level-0 texels (of major / anisotropy for a
// thin footprint), within the chain.
double ellipseLod(MipMapBufferBase& b, const float dA[2], const float dB[2]) {
    const double ax = b.getWidth() * double(dA[0]), ay = b.getHeight() * double(dA[1]);
    const double bx = b.getWidth() * double(dB[0]), by = b.getHeight() * double(dB[1]);
    // Semi-axes from the singular values of the matrix with columns a and b.
    const double s1 = ax * ax + ay * ay + bx * bx + by * by, det = std::fabs(ax * by - ay * bx);
    const double major = std::sqrt((s1 + std::sqrt(std::max(0.0, s1 * s1 - 4 * det * det))) / 2);
    const double minor = std::max(0.01, det / major);
    const double axis =
        major / minor > b.filterParams.maxAnisotropy ? major / b.filterParams.maxAnisotropy : minor;
    return std::clamp(std::log2(axis), 0.0, double(b.getNumLevels() - 1));
}

TEST(MipSampling, EllipticalAverageMatchesItsDefinition) {
    auto b = image<AColorBmp>(64, 64, randomPattern(51));
    b->setFilterMode(MIPFILTER_EWA);
    struct Case {
        float u, v;
        float dA[2], dB[2];
    } cases[] = {
        {0.5f, 0.5f, {0.5f / 64, 0}, {0, 0.5f / 64}},                     // smaller than a texel: level 0
        {0.31f, 0.72f, {3.0f / 64, 0}, {0, 3.0f / 64}},                   // between levels 1 and 2
        {0.63f, 0.18f, {6.0f / 64, 2.0f / 64}, {-1.0f / 64, 2.5f / 64}},  // rotated and thin
        {0.01f, 0.98f, {2.0f / 64, 0}, {0, 2.0f / 64}},                   // over the corner: wraps
        {0.4f, 0.4f, {40.0f / 64, 0}, {0, 1.0f / 64}},                    // above the anisotropy limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v);
        const double mu = c.u, mv = 1.0f - c.v;
        const float a[2] = {c.dA[0], -c.dA[1]}, bb[2] = {c.dB[0], -c.dB[1]};
        const double lod = ellipseLod(*b, a, bb);
        const int32_t L = int32_t(lod);
        AColor expected = ellipseReference(*b, mu, mv, a, bb, L);
        if (lod > L) expected = mix(expected, ellipseReference(*b, mu, mv, a, bb, L + 1), lod - L);
        const float uv[2] = {c.u, c.v};
        AColor got;
        b->getFilteredColor(got, uv, c.dA, c.dB, 0);
        EXPECT_COLOR_NEAR(got, expected, 4e-3f);

        // One level only.
        b->setFilterParams({1.0f, 2.0f, 16.0f, 1});
        b->getFilteredColor(got, uv, c.dA, c.dB, 0);
        EXPECT_COLOR_NEAR(got, ellipseReference(*b, mu, mv, a, bb, L), 4e-3f);
        b->setFilterParams({1.0f, 2.0f, 16.0f, 0});
    }
}

TEST(MipSampling, EllipticalEdgeCases) {
    // The left column is bright: a footprint at the right edge reaches it across the edge.
    auto b = image<AColorBmp>(32, 32, [](int32_t x, int32_t) {
        return AColor{x == 0 ? 1.0f : 0.0f, 0, 0, 1};
    });
    b->setFilterMode(MIPFILTER_EWA);
    const float dA[2] = {1.5f / 32, 0}, dB[2] = {0, 1.5f / 32};
    const float right[2] = {31.5f / 32, 0.5f};
    AColor c;
    b->getFilteredColor(c, right, dA, dB, 0);
    EXPECT_GT(c.r, 0.05f);
    EXPECT_NEAR(c.a, 1.0f, 1e-5f);
    // Outside without wrap: zero.
    const float outside[2] = {1.5f, 0.5f};
    EXPECT_EQ(b->getFilteredColor(c, outside, dA, dB, 0).a, 0.0f);
    // A footprint that cannot be measured (infinite or NaN derivatives): the coarsest texel.
    AColor coarsest;
    b->getLevelTexel(coarsest, 0, 0, b->getNumLevels() - 1);
    const float huge[2] = {1e30f, 0}, huge2[2] = {0, 1e30f}, nan[2] = {NAN, 0};
    EXPECT_COLOR_NEAR(b->getFilteredColor(c, right, huge, huge2, 0), coarsest, 0.0f);
    EXPECT_COLOR_NEAR(b->getFilteredColor(c, right, nan, dB, 0), coarsest, 0.0f);

    // A falloff so steep that every weight of the table underflows away from the centre: a
    // point between texel centres finds no weight at all, which is the zero colour, not NaN.
    b->setFilterParams({1.0f, 1e6f, 16.0f, 0});
    const float between[2] = {16.0f / 32, 16.0f / 32};
    const float tiny[2] = {0.01f / 32, 0}, tiny2[2] = {0, 0.01f / 32};
    b->getFilteredColor(c, between, tiny, tiny2, 0);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.a, 0.0f);
}

TEST(MipSampling, TheWeightTableFollowsTheSharpness) {
    auto b = image<AColorBmp>(16, 16, randomPattern(61));
    b->setFilterMode(MIPFILTER_EWA);
    const float uv[2] = {0.5f, 0.5f}, dA[2] = {1.0f / 16, 0}, dB[2] = {0, 1.0f / 16};
    AColor c;
    b->getFilteredColor(c, uv, dA, dB, 0);
    const float radius = b->gaussRadius;
    // Only the blur: the table stays.
    b->setFilterParams({2.0f, 2.0f, 16.0f, 0});
    EXPECT_EQ(b->gaussTableReady, 1);
    b->getFilteredColor(c, uv, dA, dB, 0);
    EXPECT_EQ(b->gaussRadius, radius);
    // A new sharpness: rebuilt on the next elliptical look-up, with its radius.
    b->setFilterParams({2.0f, 8.0f, 16.0f, 0});
    EXPECT_EQ(b->gaussTableReady, 0);
    b->getFilteredColor(c, uv, dA, dB, 0);
    EXPECT_EQ(b->gaussTableReady, 1);
    EXPECT_NEAR(b->gaussRadius, std::sqrt(9.2103405f / 8.0f), 1e-5f);
    EXPECT_EQ(b->gaussTable.count(), 3000);
    EXPECT_FLOAT_EQ(b->gaussTable[2999], std::exp(-8.0f * b->gaussRadius * b->gaussRadius * 2999 / 3000));
}

// ---- A level that cannot be had ---------------------------------------------------------------

TEST(MipSampling, LevelsThatCannotBeBuiltAreNeverRead) {
    auto b = image<AColorBmp>(32, 32, randomPattern(71));
    failLevelAllocations(0, 1000);  // no level beyond the top one can be built
    const float uv[2] = {0.4f, 0.6f}, dA[2] = {3.0f / 32, 0}, dB[2] = {0, 3.0f / 32};
    AColor c;
    EXPECT_EQ(b->sampleLevel(c, uv, 2, 0).a, kNoDataColor.a);
    b->setInterpolation(1);
    EXPECT_EQ(b->sampleLevel(c, uv, 2, 0).a, kNoDataColor.a);
    b->setInterpolation(0);
    const float widths[2] = {4.0f / 32, 4.0f / 32};
    EXPECT_EQ(b->getTrilinearColor(c, uv, widths, 0).a, kNoDataColor.a);
    b->setFilterMode(MIPFILTER_EWA);
    EXPECT_EQ(b->getFilteredColor(c, uv, dA, dB, 0).a, kNoDataColor.a);
    // Level 0 is there.
    EXPECT_GE(b->sampleLevel(c, uv, 0, 0).a, 0.0f);
    failLevelAllocations(0, 0);
    // Once memory is back the levels are built and read.
    EXPECT_GE(b->getFilteredColor(c, uv, dA, dB, 0).a, 0.0f);
    EXPECT_GE(b->getTrilinearColor(c, uv, widths, 0).a, 0.0f);
}

}  // namespace
}  // namespace TsUtils
