// The type-independent parts of the look-ups: coordinate mappings, index lists, kernels and
// the elliptical set-up, against values worked out by hand.
#include "sdkutils/texbuf/texture_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sdkutils/texbuf/ewa_accumulate.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/texel_checks_test.h"

namespace TsUtils {
namespace {

using kxtest::kNaN;
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TextureLookup, CropWindowUVWithoutWindows) {
    const PixelWindow whole{0, 0, 8, 4};
    struct Case {
        float u, v;
        int32_t wrap;
        int32_t inside;
        double u2, v2;
    } cases[] = {
        {0.25f, 0.75f, 0, 1, 0.25, 0.25},  // v flipped
        {1.0f, 0.0f, 0, 1, 1.0, 1.0},      // both ends included
        {1.5f, 0.5f, 0, 0, 1.5, 0.5},     {-0.25f, 0.5f, 0, 0, -0.25, 0.5},
        {1.25f, -0.5f, 1, 1, 0.25, 0.5},  // fractional parts
        {-0.25f, 2.0f, 3, 1, 0.75, 0.0},  // any wrap wraps both axes here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v << " wrap " << c.wrap);
        const float uv[2] = {c.u, c.v};
        double u = -9, v = -9;
        EXPECT_EQ(mapCropWindowUV(whole, whole, 0, uv, &u, &v, c.wrap), c.inside);
        EXPECT_DOUBLE_EQ(u, c.u2);
        EXPECT_DOUBLE_EQ(v, c.v2);
    }
    // A NaN is outside, except with wrap and no crop window, where it passes on.
    const float nan[2] = {kNaN, 0.5f};
    double u, v;
    EXPECT_EQ(mapCropWindowUV(whole, whole, 0, nan, &u, &v, 0), 0);
    EXPECT_EQ(mapCropWindowUV(whole, whole, 0, nan, &u, &v, 1), 1);
    EXPECT_TRUE(std::isnan(u));
    EXPECT_EQ(mapCropWindowUV(whole, {0, 0, 8, 2}, 1, nan, &u, &v, 1), 0);
}

TEST(TextureLookup, CropWindowsMapThroughTheDataWindow) {
    // A display of 100 x 50 whose stored pixels are the 40 x 20 at (10, 5).
    const PixelWindow display{0, 0, 100, 50}, data{10, 5, 40, 20};
    const float uv[2] = {0.3f, 0.6f};  // display pixel (30, 20)
    double u, v, x, y;
    EXPECT_EQ(mapCropWindowUV(display, data, 1, uv, &u, &v, 0), 1);
    EXPECT_NEAR(u, 20.0 / 40, 1e-6);
    EXPECT_NEAR(v, 15.0 / 20, 1e-6);
    EXPECT_EQ(mapCropWindowPixel(display, data, 1, uv, &x, &y, 0), 1);
    EXPECT_NEAR(x, 20.0, 1e-4);
    EXPECT_NEAR(y, 15.0, 1e-4);
    // Inside the display, outside the data: outside, with tiling too.
    const float corner[2] = {0.05f, 0.95f};
    EXPECT_EQ(mapCropWindowUV(display, data, 1, corner, &u, &v, 0), 0);
    EXPECT_EQ(mapCropWindowPixel(display, data, 1, corner, &x, &y, 1), 0);
    // Tiling wraps in display pixels first: u 1.3 is u 0.3.
    const float beyond[2] = {1.3f, 0.6f};
    EXPECT_EQ(mapCropWindowPixel(display, data, 1, beyond, &x, &y, 1), 1);
    EXPECT_NEAR(x, 20.0, 1e-4);
}

TEST(TextureLookup, CropWindowPixelWithoutWindows) {
    const PixelWindow whole{0, 0, 4, 2};
    double x, y;
    const float inside[2] = {0.99f, 0.4f};
    EXPECT_EQ(mapCropWindowPixel(whole, whole, 0, inside, &x, &y, 0), 1);
    EXPECT_NEAR(x, 3.96, 1e-6);
    EXPECT_NEAR(y, 1.2, 1e-6);
    const float edge[2] = {1.0f, 0.5f};  // a = W is not inside
    EXPECT_EQ(mapCropWindowPixel(whole, whole, 0, edge, &x, &y, 0), 0);
    const float wrapped[2] = {-0.25f, 1.0f};
    EXPECT_EQ(mapCropWindowPixel(whole, whole, 0, wrapped, &x, &y, 1), 1);
    EXPECT_NEAR(x, 3.0, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
}

TEST(TextureLookup, AxisIndexLists) {
    struct Case {
        int32_t start, size, count;
        bool wrap;
        std::vector<int32_t> indices;
    } cases[] = {
        {-1, 8, 2, true, {7, 0}},        {-1, 8, 3, true, {7, 0, 1}},     {-1, 8, 4, true, {7, 0, 1, 2}},
        {-1, 8, 2, false, {0, 0}},       {-1, 8, 3, false, {0, 0, 1}},    {-1, 8, 4, false, {0, 0, 1, 2}},
        {-2, 8, 4, false, {0, 0, 0, 1}}, {7, 8, 4, false, {7, 7, 7, 7}},  {7, 8, 3, true, {7, 0, 1}},
        {0, 1, 4, true, {0, 0, 0, 0}},   {-1, 1, 4, false, {0, 0, 0, 0}}, {1, 2, 4, true, {1, 0, 1, 0}},
        {-1000, 7, 3, true, {1, 2, 3}},  // -1000 mod 7 = 1
        {12, 8, 2, false, {7, 7}},       // past the end: the last index
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " of " << c.size << (c.wrap ? " wrapped" : " clamped"));
        int32_t out[4];
        axisIndices(c.start, c.size, c.count, c.wrap, out);
        EXPECT_EQ(std::vector<int32_t>(out, out + c.count), c.indices);
    }
    EXPECT_EQ(wrapOrClamp(-1, 5, true), 4);
    EXPECT_EQ(wrapOrClamp(-1, 5, false), 0);
    EXPECT_EQ(wrapOrClamp(5, 5, false), 4);
    EXPECT_EQ(wrapOrClamp(12, 5, true), 2);
}

TEST(TextureLookup, TexelCoordinatesNeverConvertUndefinedValues) {
    struct Case {
        double x;
        int32_t index;
        float fraction;
    } cases[] = {
        {2.25, 2, 0.25f},        {-0.5, -1, 0.5f},          {-3.0, -3, 0.0f},
        {std::nan(""), 0, 0.0f}, {1e300, 1000000000, 0.0f}, {-kInf, -1000000000, 0.0f},
    };
    for (const Case& c : cases) {
        int32_t i = 7;
        float f = 7;
        splitTexelCoordinate(c.x, &i, &f);
        EXPECT_EQ(i, c.index) << c.x;
        EXPECT_EQ(f, c.fraction) << c.x;
    }
}

// A neighbourhood whose texel (r, c) is value(r, c) in every channel.
template <int N, class F>
std::vector<AColor> block(F value) {
    std::vector<AColor> t;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const float v = value(r, c);
            t.push_back({v, v, v, v});
        }
    return t;
}

TEST(TextureLookup, InterpolationKernels) {
    const auto distinct4 = block<4>([](int r, int c) { return float(10 * r + c); });
    // Bicubic at whole texels reproduces the texel (weights 0, 1, 0, 0).
    EXPECT_FLOAT_EQ(interpolateTexels(1, distinct4.data(), 0.0f, 0.0f).r, 11.0f);
    // ... and reproduces a linear ramp anywhere.
    EXPECT_NEAR(interpolateTexels(1, distinct4.data(), 0.3f, 0.6f).g, 11.0f + 0.3f + 6.0f, 1e-4);
    // Against the cubic convolution kernel with a = -0.5 written out directly.
    auto keys = [](float d) {
        d = std::fabs(d);
        return d <= 1  ? 1.5f * d * d * d - 2.5f * d * d + 1
               : d < 2 ? -0.5f * d * d * d + 2.5f * d * d - 4 * d + 2
                       : 0;
    };
    const auto bumpy = block<4>([](int r, int c) { return float((r * 7 + c * 3) % 5); });
    const float fx = 0.35f, fy = 0.8f;
    float expected = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            expected += keys(float(c - 1) - fx) * keys(float(r - 1) - fy) * bumpy[r * 4 + c].r;
    EXPECT_NEAR(interpolateTexels(1, bumpy.data(), fx, fy).r, expected, 1e-5);

    // Biquadratic at a texel centre: 0.75 of it and 0.125 of each neighbour per axis.
    const auto centre = block<3>([](int r, int c) { return r == 1 && c == 1 ? 1.0f : 0.0f; });
    EXPECT_FLOAT_EQ(interpolateTexels(2, centre.data(), 0.0f, 0.0f).r, 0.75f * 0.75f);
    const auto left = block<3>([](int r, int c) { return r == 1 && c == 0 ? 1.0f : 0.0f; });
    EXPECT_FLOAT_EQ(interpolateTexels(2, left.data(), 0.0f, 0.0f).r, 0.125f * 0.75f);
    // Halfway between two columns it averages them (the block then starts at the left one).
    const auto columns = block<3>([](int, int c) { return float(c); });
    EXPECT_FLOAT_EQ(interpolateTexels(2, columns.data(), 0.5f, 0.0f).r, 0.5f);

    // Bilinear.
    const auto corners = block<2>([](int r, int c) { return float(1 + r * 2 + c); });  // 1 2 / 3 4
    EXPECT_FLOAT_EQ(interpolateTexels(0, corners.data(), 0.25f, 0.5f).r,
                    0.75f * 0.5f * 1 + 0.25f * 0.5f * 2 + 0.75f * 0.5f * 3 + 0.25f * 0.5f * 4);
    EXPECT_FLOAT_EQ(interpolateTexels(7, corners.data(), 0.0f, 0.0f).r, 1.0f) << "other kinds are bilinear";
}

// The buffer interface as the elliptical set-up sees it: a chain of square levels.
class Chain {
public:
    explicit Chain(int32_t size) : buffer(nullptr, nullptr, 0) {
        EXPECT_TRUE(buffer.setResolution(size, size).isOk());
        buffer.initMipLevels(1);
        fp.buffer = &buffer;
        fp.radius = buffer.gaussRadius;
    }
    MipMapBmpBuf<MonoFPBmp> buffer;
    EwaFootprint fp;
};

TEST(TextureLookup, EllipticalLevelChoice) {
    Chain chain(64);  // levels 64 .. 1: 7 levels
    const float uv[2] = {0.5f, 0.5f};
    const float zero[2] = {0, 0};
    ASSERT_EQ(ewaSelectLevel(uv, zero, zero, chain.fp), 1);
    EXPECT_EQ(chain.fp.lod, 0.0f) << "minor 0.01 gives a negative level, clamped";

    // A circle of 4 texels radius: level 2.
    const float a[2] = {4.0f / 64, 0}, b[2] = {0, 4.0f / 64};
    ASSERT_EQ(ewaSelectLevel(uv, a, b, chain.fp), 1);
    EXPECT_NEAR(chain.fp.lod, 2.0f, 1e-5);

    // 64 x 1 texels with at most 16: the level of 64 / 16 = 4, not of 1.
    const float longA[2] = {1.0f, 0}, shortB[2] = {0, 1.0f / 64};
    ASSERT_EQ(ewaSelectLevel(uv, longA, shortB, chain.fp), 1);
    EXPECT_NEAR(chain.fp.lod, 2.0f, 1e-5);

    // Huge footprints stop at the last level.
    const float huge[2] = {1000, 0}, huge2[2] = {0, 1000};
    ASSERT_EQ(ewaSelectLevel(uv, huge, huge2, chain.fp), 1);
    EXPECT_EQ(chain.fp.lod, 6.0f);

    // Unmeasurable footprints.
    const float inf[2] = {kInf, 0}, nan[2] = {kNaN, 0};
    EXPECT_EQ(ewaSelectLevel(uv, inf, b, chain.fp), 0);
    EXPECT_EQ(ewaSelectLevel(uv, nan, b, chain.fp), 0);
}

TEST(TextureLookup, EllipticalLevelSetUp) {
    Chain chain(64);
    const float R = chain.fp.radius;
    ASSERT_NEAR(R, 2.1460f, 1e-4) << "the default sharpness 2";
    const float zero[2] = {0, 0};
    const float uv[2] = {0.5f, 0.25f};
    chain.fp.level = 0;
    ASSERT_EQ(ewaSetupLevel(uv, zero, zero, chain.fp), 1);
    // The unit circle: A = C = 1, B = 0, F = 1.
    EXPECT_FLOAT_EQ(chain.fp.coefUU, 3000.0f / (R * R));
    EXPECT_FLOAT_EQ(chain.fp.coefVV, 3000.0f / (R * R));
    EXPECT_EQ(chain.fp.coefUV, 0.0f);
    EXPECT_FLOAT_EQ(chain.fp.cutoff, 3000.0f / (R * R));
    EXPECT_FLOAT_EQ(chain.fp.centreU, 31.5f);
    EXPECT_FLOAT_EQ(chain.fp.centreV, 15.5f);
    EXPECT_EQ(chain.fp.uMin, int32_t(std::floor(31.5f - R)));
    EXPECT_EQ(chain.fp.uMax, int32_t(std::ceil(31.5f + R)));
    EXPECT_EQ(chain.fp.vMin, int32_t(std::floor(15.5f - R)));
    EXPECT_EQ(chain.fp.levelWidth, 64);

    // Near the left edge the start wraps: uMin -3 on 64 texels starts at 61.
    const float left[2] = {0.5f / 64, 0.5f};
    ASSERT_EQ(ewaSetupLevel(left, zero, zero, chain.fp), 1);
    EXPECT_EQ(chain.fp.uMin, -3);
    EXPECT_EQ(chain.fp.uStart, 61);

    // Levels of two texels or fewer a side are never set up.
    chain.fp.level = 5;  // 2 x 2
    chain.fp.uMin = 99;
    EXPECT_EQ(ewaSetupLevel(uv, zero, zero, chain.fp), 0);
    EXPECT_EQ(chain.fp.uMin, 99) << "nothing changed";
    chain.fp.level = 4;  // 4 x 4
    EXPECT_EQ(ewaSetupLevel(uv, zero, zero, chain.fp), 1);
}

// One row of three texels, at form values 0, 2999.5 and 11998 of a table that ends at 3000.
TEST(TextureLookup, EllipticalSumTableEntries) {
    std::vector<float> table(kGaussTableSize, 0.0f);
    table[0] = 1.0f;
    table[kGaussTableSize - 1] = 1.0f;
    EwaFootprint fp;
    fp.gaussTable = table.data();
    fp.radius = 1.0f;
    fp.cutoff = 3000.0f;  // the bound of the form is radius^2 cutoff
    fp.coefUU = 2999.5f;
    fp.uMin = 0;
    fp.uMax = 2;
    fp.levelWidth = fp.levelHeight = 8;
    struct Row {
        float colours[3] = {0.0f, 1.0f, 100.0f};  // the last lies beyond the bound
        void startRow(int32_t) {}
        void texel(int32_t column, AColor& c) { c = {colours[column], 0, 0, 1}; }
        void nextColumn(bool) {}
        void nextRow(bool) {}
    } row;
    // Entry 0 for the centre, the last entry for 2999.5, nothing beyond: half and half.
    const AColor c = ellipseWeightedSum(fp, row);
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    // A table of zeros: no weight at all is the zero colour.
    std::fill(table.begin(), table.end(), 0.0f);
    const AColor none = ellipseWeightedSum(fp, row);
    EXPECT_EQ(none.r, 0.0f);
    EXPECT_EQ(none.a, 0.0f);
}

}  // namespace
}  // namespace TsUtils
