// Golden tests of the composite's pixel math on tiny images: the tone curves, the colour
// corrections, the look-up tables, the HDR scale and the debug split screen. Expected values
// are worked out by hand from the curves' definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Data/post_process_kernels.h"
#include "Data/records/post_process.h"
#include "platform/softgpu/kernel_math.h"
#include "platform/softgpu/texel_format.h"
#include "src/gpu/test_fixture_test.h"
#include "src/passes/pixel_kernels_test.h"
#include "src/passes/render_pass_helper.h"

using namespace nebx;
using softgpu::float4;
using softgpu::ResourceFlags;
using softgpu::ResourceStates;

namespace {

using nebx::testing::Half4;

struct Lut {
    float r, g, b;
};

// The inverse of the sRGB curve.
float linear(float v) { return v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
// The display encoding of SDR output.
float display(float c) {
    return 0.66200268f * std::sqrt(c) + 0.68412209f * std::pow(c, 0.25f) - 0.32358360f * std::pow(c, 0.125f) -
           0.02254115f * c;
}

// Constants that leave a colour as it is: no exposure change, a burn of 1, HDR output at
// 80 nits for 1.0, which is the identity.
CompositeConstants identity(int32_t w, int32_t h) {
    CompositeConstants k{};
    k.hilightBurn = 1.0f;
    k.exposureAndWB[0] = k.exposureAndWB[1] = k.exposureAndWB[2] = 1.0f;
    k.renderWidth = w;
    k.renderHeight = h;
    k.filmicGamma = 1.0f;
    k.hableYScale = 1.0f;
    k.contrastSlope = 1.0f;
    k.hdrOn = 1;
    k.hdrWhiteLevel = 80.0f;
    k.hdrLuminanceClamp = 100000.0f;
    return k;
}

// The settings k with a table of `side` entries an axis (a cube when threeD) applied at the
// amount; the cube-side inverse the kernel scales by is side - 1.
CompositeConstants withTable(CompositeConstants k, int32_t side, float amount, bool threeD = false) {
    k.shouldApplyLUT = 1;
    k.lutAmount = amount;
    k.lutIs3D = threeD ? 1 : 0;
    k.lutSideSize = side;
    k.lutCubeSideInv[0] = k.lutCubeSideInv[1] = k.lutCubeSideInv[2] = float(side - 1);
    return k;
}

// The identity settings on a row of w pixels with the first filmic curve (Hable) of these strengths.
CompositeConstants hable(int32_t w, float shoulder, float linear, float angle, float toe) {
    CompositeConstants k = identity(w, 1);
    k.filmicType = 1;
    k.hableShoStr = shoulder;
    k.hableLinStr = linear;
    k.hableLinAngle = angle;
    k.hableToeStr = toe;
    return k;
}

}  // namespace

class CompositeKernel : public nebx::testing::PixelKernelTest {
protected:
    // The composite of a row of colours (one pixel each, beauty alpha 0.5) into a half-float
    // target. Slots not given are missing inputs.
    std::vector<float4> composite(const std::vector<float4>& colours, const CompositeConstants& k,
                                  const std::vector<Lut>& lut = {},
                                  std::vector<std::pair<int, TrackedResource*>> extra = {}) {
        const uint32_t w = uint32_t(colours.size()), h = 1;
        // Missing textures are empty records, missing buffers records without memory.
        placeholder = TrackedResource::placeholder(w, h, 8);
        std::vector<TrackedResource*> inputs(24, &placeholder);
        for (int slot : {3, 4, 5, 10, 11, 12}) inputs[size_t(slot)] = &missing;
        inputs[0] = texture(w, h, 4, colours);
        std::vector<Half4> beauty(w);
        for (Half4& b : beauty)
            for (int c = 0; c < 4; ++c) b.v[c] = softgpu::floatToHalfBits(c == 3 ? 0.5f : 0.0f);
        inputs[1] = buffer(w, h, beauty);
        if (!lut.empty()) inputs[23] = buffer(uint32_t(lut.size()), 1, lut);
        for (auto& [slot, r] : extra) inputs[size_t(slot)] = r;

        return draw(kernels::kCompositePS, inputs, k, {0, 0x15}, w, h);
    }
    static float4 grey(float v) { return {v, v, v, 1.0f}; }

    TrackedResource missing, placeholder;
};

#define EXPECT_RGB(a, r, g, b, tol)          \
    do {                                     \
        const float4 a_ = (a);               \
        EXPECT_NEAR(a_.x, (r), (tol)) << #a; \
        EXPECT_NEAR(a_.y, (g), (tol)) << #a; \
        EXPECT_NEAR(a_.z, (b), (tol)) << #a; \
    } while (0)

TEST_F(CompositeKernel, TheIdentitySettingsLeaveTheColourAndTakeTheBeautysAlpha) {
    const std::vector<float4> out = composite({{0.25f, 0.5f, 2.0f, 1.0f}}, identity(1, 1));
    EXPECT_RGB(out[0], 0.25f, 0.5f, 2.0f, 2e-3f);
    EXPECT_NEAR(out[0].w, 0.5f, 1e-3f);
}

// Hable with shoulder 0.15 (A = 0.2), linear 0.15, angle 0.1 and toe 0.2 at white point 11.2:
// h(x) = (x (0.2 x + 0.015) + 0.004) / (x (0.2 x + 0.15) + 0.06) - 0.06666666, white scale
// 1 / h(22.4) = 1 / 0.903653 = 1.106620, and c becomes h(2c) x 1.106620: 0.5 -> 0.517322,
// 2 -> 0.861978, the white point 11.2 -> 1. With gamma 2.2 first, 0.5 -> 0.217638 -> 0.254595.
TEST_F(CompositeKernel, HableMapsTheWhitePointToOne) {
    CompositeConstants k = hable(4, 0.15f, 0.15f, 0.1f, 0.2f);
    k.hableYScale = 1.1066196f;
    std::vector<float4> out = composite({grey(0.5f), grey(2.0f), grey(11.2f), grey(0.0f)}, k);
    EXPECT_NEAR(out[0].x, 0.517322f, 2e-3f);
    EXPECT_NEAR(out[1].y, 0.861978f, 2e-3f);
    EXPECT_NEAR(out[2].z, 1.0f, 2e-3f);
    EXPECT_NEAR(out[3].x, 0.0f, 1e-4f) << "black stays black (h(0) is 0, clamped at 0)";
    k.filmicGamma = 2.2f;
    out = composite({grey(0.5f)}, k);
    EXPECT_NEAR(out[0].x, 0.254595f, 2e-3f);
}

// With linear strength 1 and the least toe 0.001 the denominator 0.2 X^2 + X + 0.0003 is 0
// near X = -0.0003: a colour a little below 0 (X = -0.001 gives (-0.00008) / (-0.0007)) must
// still come out black, not grey.
TEST_F(CompositeKernel, HableTakesAColourBelowZeroAsBlack) {
    const CompositeConstants k = hable(2, 0.15f, 1.0f, 0.1f, 0.001f);
    const std::vector<float4> out = composite({grey(-0.0005f), grey(-0.002f)}, k);
    EXPECT_RGB(out[0], 0.0f, 0.0f, 0.0f, 1e-4f);
    EXPECT_RGB(out[1], 0.0f, 0.0f, 0.0f, 1e-4f);
}

// Type 2: c (2.51 c + 0.03) / (c (2.43 c + 0.59) + 0.14): 0.1 -> 0.125840, 0.5 -> 0.642500 /
// 1.0425 = 0.616307, 2 -> 10.1 / 11.04 = 0.914855; with gamma 0.5 first, 0.25 -> 0.5 -> 0.616307.
TEST_F(CompositeKernel, TheSecondFilmicCurve) {
    CompositeConstants k = identity(3, 1);
    k.filmicType = 2;
    std::vector<float4> out = composite({grey(0.1f), grey(0.5f), grey(2.0f)}, k);
    EXPECT_NEAR(out[0].x, 0.125840f, 1e-3f);
    EXPECT_NEAR(out[1].x, 0.616307f, 2e-3f);
    EXPECT_NEAR(out[2].x, 0.914855f, 2e-3f);
    k.filmicGamma = 0.5f;
    out = composite({grey(0.25f)}, k);
    EXPECT_NEAR(out[0].x, 0.616307f, 2e-3f);
}

// Without a filmic curve, c (1 + k c) / (1 + c) with k = burn squared.
TEST_F(CompositeKernel, HighlightBurn) {
    struct Case {
        float burn, c, expected;
    };
    for (const Case& t : {Case{1.0f, 0.5f, 0.5f}, Case{1.0f, 3.0f, 3.0f}, Case{2.0f, 0.5f, 1.0f},
                          Case{2.0f, 2.0f, 6.0f}, Case{0.0f, 0.5f, 1.0f / 3.0f}, Case{0.5f, 1.0f, 0.625f}}) {
        CompositeConstants k = identity(1, 1);
        k.hilightBurn = t.burn;
        EXPECT_NEAR(composite({grey(t.c)}, k)[0].x, t.expected, 3e-3f * std::max(1.0f, t.expected))
            << "burn " << t.burn << ", c " << t.c;
    }
}

// Light an exposure or a gamma takes past the float range shows white on a display, whatever
// the tone curve (they square their input: infinity over infinity showed it black), and black
// light stays black.
TEST_F(CompositeKernel, LightPastTheFloatRangeShowsWhite) {
    const float largest = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        float multiplier, stops, burn, gamma;
        int32_t filmic;
        float colour;
    };
    for (const Case& t :
         {Case{"burn 1", largest, 20, 1, 1, 0, 0.5f}, Case{"burn 0", largest, 20, 0, 1, 0, 0.5f},
          Case{"burn 0.5", largest, 20, 0.5f, 1, 0, 0.5f},
          Case{"first filmic curve", largest, 20, 1, 1, 1, 0.5f},
          Case{"second filmic curve", largest, 20, 1, 1, 2, 0.5f},
          Case{"gamma 10 of a bright light", 1, 0, 1, 10, 1, 8000.0f},
          Case{"gamma 10, second curve", 1, 0, 1, 10, 2, 8000.0f}}) {
        CompositeConstants k = hable(2, 0.15f, 0.15f, 0.1f, 0.2f);
        k.hdrOn = 0;
        k.hableYScale = 1.1066196f;
        k.filmicType = t.filmic;
        k.filmicGamma = t.gamma;
        k.hilightBurn = t.burn;
        for (int i = 0; i < 3; ++i) k.exposureAndWB[i] = t.multiplier;
        k.exposureAndWB[3] = t.stops;
        SCOPED_TRACE(t.name);
        const std::vector<float4> out = composite({grey(t.colour), grey(0.0f)}, k);
        EXPECT_RGB(out[0], 1.0f, 1.0f, 1.0f, 2e-3f);
        EXPECT_RGB(out[1], 0.0f, 0.0f, 0.0f, 2e-3f);
    }
}

// (0.8, 0.2, 0.2) is hue 0, saturation 0.6, lightness 0.5.
TEST_F(CompositeKernel, HueSaturationAndLightness) {
    struct Case {
        float h, s, l;
        float r, g, b;
    };
    for (const Case& t : {Case{120, 0, 0, 0.2f, 0.8f, 0.2f},         // to green
                          Case{-30, 0, 0, 0.8f, 0.2f, 0.5f},         // wrapped to 330 degrees
                          Case{0, -1, 0, 0.5f, 0.5f, 0.5f},          // no saturation: grey of its lightness
                          Case{0, 0, 0.2f, 0.88f, 0.52f, 0.52f}}) {  // l 0.7, a = 0.6 x 0.3
        CompositeConstants k = identity(1, 1);
        k.hslCorrection[0] = t.h;
        k.hslCorrection[1] = t.s;
        k.hslCorrection[2] = t.l;
        SCOPED_TRACE(::testing::Message() << t.h << " " << t.s << " " << t.l);
        EXPECT_RGB(composite({{0.8f, 0.2f, 0.2f, 1}}, k)[0], t.r, t.g, t.b, 2e-3f);
    }
    // HDR output: a colour above 1 is corrected at its scale. (2, 0.5, 0.5) without
    // saturation is the grey of (max + min) / 2 = 1.25.
    CompositeConstants k = identity(1, 1);
    k.hslCorrection[1] = -1.0f;
    EXPECT_RGB(composite({{2.0f, 0.5f, 0.5f, 1}}, k)[0], 1.25f, 1.25f, 1.25f, 3e-3f);
    // SDR output saturates first: (1, 0.5, 0.5) gives the grey 0.75, then the display encoding.
    k.hdrOn = 0;
    EXPECT_RGB(composite({{2.0f, 0.5f, 0.5f, 1}}, k)[0], display(0.75f), display(0.75f), display(0.75f),
               3e-3f);
}

// l = saturate(mean); weights shadows 1 - l, midtones 1 - (2l - 1)^2, highlights l; the offset
// is 0.2 x the weighted sum, and the channel sum is kept.
TEST_F(CompositeKernel, ColourBalanceKeepsTheChannelSum) {
    CompositeConstants k = identity(1, 1);
    k.colorBalanceOn = 1;
    k.balanceShadows[0] = 0.5f;
    // Grey 0.3: shadows weight 0.7, red offset 0.07: (0.37, 0.3, 0.3) scaled by 0.9 / 0.97.
    EXPECT_RGB(composite({grey(0.3f)}, k)[0], 0.343299f, 0.278351f, 0.278351f, 2e-3f);
    // Highlights only: grey 0.8 gets 0.2 x 0.5 x 0.8 = 0.08 more blue: (0.8, 0.8, 0.88) x 2.4 / 2.48.
    k = identity(1, 1);
    k.colorBalanceOn = 1;
    k.balanceHighlights[2] = 0.5f;
    EXPECT_RGB(composite({grey(0.8f)}, k)[0], 0.774194f, 0.774194f, 0.851613f, 2e-3f);
    // "All" in every weight: grey 0.1 with all red -2: offset -0.4 x 1.36 = -0.544, red clamps
    // at 0 and the sum 0.3 is shared by green and blue.
    k = identity(1, 1);
    k.colorBalanceOn = 1;
    k.balanceAll[0] = -2.0f;
    EXPECT_RGB(composite({grey(0.1f)}, k)[0], 0.0f, 0.15f, 0.15f, 2e-3f);
}

// With HDR output the table works on sRGB-encoded values and the result is decoded again.
// Three entries over [0, 1] (cube-side inverse 2): each channel from its own component.
TEST_F(CompositeKernel, AOneDimensionalTableInterpolatesEachChannelAlone) {
    CompositeConstants k = withTable(identity(2, 1), 3, 1.0f);
    const std::vector<Lut> lut = {{0.0f, 0.9f, 0.9f}, {0.4f, 0.6f, 0.2f}, {0.8f, 0.3f, 1.0f}};
    // Encoded (0.25, 0.5, 0.75): p = (0.5, 1, 1.5), i = (0, 1, 1), f = (0.5, 0, 0.5):
    // red 0 + 0.4 x 0.5 = 0.2, green entry 1's 0.6, blue 0.2 + 0.8 x 0.5 = 0.6.
    // Encoded 1 (p = 2 at the top): i = 1, f = 1, the last entry.
    const std::vector<float4> in = {{linear(0.25f), linear(0.5f), linear(0.75f), 1}, grey(1.0f)};
    std::vector<float4> out = composite(in, k, lut);
    EXPECT_RGB(out[0], linear(0.2f), linear(0.6f), linear(0.6f), 2e-3f);
    EXPECT_RGB(out[1], linear(0.8f), linear(0.3f), linear(1.0f), 2e-3f);
    // Half the amount: halfway between the encoded colour and the table's.
    k.lutAmount = 0.5f;
    out = composite(in, k, lut);
    EXPECT_RGB(out[0], linear(0.225f), linear(0.55f), linear(0.675f), 2e-3f);
    // SDR: the display-encoded colour goes into the table and the result is written as it is.
    k.hdrOn = 0;
    k.lutAmount = 1.0f;
    out = composite({grey(0.0f)}, k, lut);
    EXPECT_RGB(out[0], 0.0f, 0.9f, 0.9f, 2e-3f);
}

// Near black the display encoding is close to 0, never below: a table applied in part blends
// from there, so a very dark pixel at half the amount is half the table's colour.
TEST_F(CompositeKernel, AVeryDarkColourBlendsWithTheTableFromZero) {
    CompositeConstants k = withTable(identity(1, 1), 2, 0.5f);
    k.hdrOn = 0;
    const std::vector<Lut> lut = {{1.0f, 0.6f, 0.2f}, {1.0f, 1.0f, 1.0f}};
    for (const float c : {0.0f, 1e-6f, 5e-6f, 1e-4f, 5e-4f}) {
        SCOPED_TRACE(c);
        EXPECT_RGB(composite({grey(c)}, k, lut)[0], 0.5f, 0.3f, 0.1f, 4e-3f);
    }
}

// A 2 x 2 x 2 table holding at (ir, ig, ib), index ir + 2 ig + 4 ib, the entry (ig, ib, ir):
// its trilinear blend rotates the channels, which only the right index order gives.
TEST_F(CompositeKernel, AThreeDimensionalTableBlendsItsEightEntries) {
    CompositeConstants k = withTable(identity(1, 1), 2, 1.0f, true);
    std::vector<Lut> lut(8);
    for (int ib = 0; ib < 2; ++ib)
        for (int ig = 0; ig < 2; ++ig)
            for (int ir = 0; ir < 2; ++ir)
                lut[size_t(ir + 2 * ig + 4 * ib)] = {float(ig), float(ib), float(ir)};
    const float4 in{linear(0.5f), linear(0.25f), linear(0.8f), 1};
    EXPECT_RGB(composite({in}, k, lut)[0], linear(0.25f), linear(0.8f), linear(0.5f), 2e-3f);
    // The product ir ig ib in red: the weight of the far corner, fr fg fb = 0.1.
    for (int i = 0; i < 8; ++i) lut[size_t(i)] = {i == 7 ? 1.0f : 0.0f, 0.0f, 0.0f};
    EXPECT_NEAR(composite({in}, k, lut)[0].x, linear(0.5f * 0.25f * 0.8f), 1e-3f);
    // A domain minimum shifts the lookup: red p = (0.5 - 0.25) x 1 = 0.25 in the rotating table.
    for (int ib = 0; ib < 2; ++ib)
        for (int ig = 0; ig < 2; ++ig)
            for (int ir = 0; ir < 2; ++ir)
                lut[size_t(ir + 2 * ig + 4 * ib)] = {float(ig), float(ib), float(ir)};
    k.lutDomainMin[0] = 0.25f;
    EXPECT_NEAR(composite({in}, k, lut)[0].z, linear(0.25f), 2e-3f);
}

// 1.0 is 80 nits: c x white level x 0.0125, at most the clamp x 0.0125.
TEST_F(CompositeKernel, TheHdrScaleAndItsClamp) {
    struct Case {
        float c, white, clamp, expected;
    };
    for (const Case& t : {Case{0.5f, 200, 1000, 1.25f}, Case{0.5f, 200, 80, 1.0f}, Case{2.0f, 80, 80, 1.0f},
                          Case{0.25f, 160, 400, 0.5f}}) {
        CompositeConstants k = identity(1, 1);
        k.hdrWhiteLevel = t.white;
        k.hdrLuminanceClamp = t.clamp;
        SCOPED_TRACE(::testing::Message() << t.c << " " << t.white << " " << t.clamp);
        EXPECT_RGB(composite({grey(t.c)}, k)[0], t.expected, t.expected, t.expected, 3e-3f);
    }
}

// Views 3 and 7 on either side of the line at 0.5: the history count x 0.01 on the left, the
// depth on the right, both grey values (display-encoded without HDR), alpha 1.
TEST_F(CompositeKernel, TheDebugSplitScreenShowsOneViewOnEachSideOfTheLine) {
    constexpr uint32_t W = 4;
    TrackedResource* counter = texture(W, 1, 4, std::vector<float4>(W, {50, 0, 0, 0}));
    std::vector<Half4> normDepth(W);
    for (Half4& p : normDepth)
        for (int c = 0; c < 4; ++c) p.v[c] = softgpu::floatToHalfBits(c == 3 ? 0.25f : 0.0f);
    TrackedResource* depth = buffer(W, 1, normDepth);
    const std::vector<float4> colours(W, grey(0.125f));
    CompositeConstants k = identity(int32_t(W), 1);
    k.hdrOn = 0;
    k.debugTextureId = 3;
    k.debugTextureIdB = 7;
    k.debugTexCmpLine = 0.5f;
    std::vector<float4> out = composite(colours, k, {}, {{4, counter}, {6, depth}});
    for (uint32_t x = 0; x < W; ++x) {
        const float v = x < W / 2 ? display(0.5f) : display(0.25f);
        SCOPED_TRACE(x);
        EXPECT_RGB(out[x], v, v, v, 3e-3f);
        EXPECT_NEAR(out[x].w, 1.0f, 1e-3f);
    }
    // With HDR output the values are written as they are.
    k.hdrOn = 1;
    out = composite(colours, k, {}, {{4, counter}, {6, depth}});
    EXPECT_NEAR(out[0].x, 0.5f, 2e-3f);
    EXPECT_NEAR(out[3].x, 0.25f, 2e-3f);
    // One view on both sides when the two ids are equal; an id of 27 or more shows the image.
    k.debugTextureIdB = 3;
    out = composite(colours, k, {}, {{4, counter}, {6, depth}});
    EXPECT_NEAR(out[3].x, 0.5f, 2e-3f);
    k.debugTextureId = k.debugTextureIdB = 27;
    out = composite(colours, k, {}, {{4, counter}, {6, depth}});
    EXPECT_NEAR(out[3].x, 0.125f, 1e-3f);
    EXPECT_NEAR(out[3].w, 0.5f, 1e-3f) << "the beauty's alpha";
}

// A silhouette pixel a quarter covered by a surface of colour O before a background S is
// 0.25 O + 0.75 S in the render. The image of a straight-alpha file gives it O (the uncovered
// pixels beside it tell S, black when the background is hidden); the displayed image keeps
// the mix, and pixels wholly covered or uncovered are left as they are.
TEST_F(CompositeKernel, StraightAlphaGivesAPartlyCoveredPixelTheSurfacesOwnColour) {
    constexpr uint32_t W = 4;
    const float4 O{0.8f, 0.1f, 0.1f, 1.0f};
    for (const float4& S : {float4{0.2f, 0.4f, 0.9f, 0.0f}, float4{0.0f, 0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << "background " << S.x << " " << S.y << " " << S.z);
        const float a = 0.25f;
        const float4 edge{a * O.x + (1 - a) * S.x, a * O.y + (1 - a) * S.y, a * O.z + (1 - a) * S.z, a};
        const std::vector<float4> colours = {S, S, edge, O};
        std::vector<Half4> beauty(W);
        for (uint32_t x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) beauty[x].v[c] = softgpu::floatToHalfBits(colours[x][c]);
        TrackedResource* render = buffer(W, 1, beauty);
        CompositeConstants k = identity(int32_t(W), 1);
        std::vector<float4> out = composite(colours, k, {}, {{1, render}});
        // The displayed image keeps the mix.
        EXPECT_RGB(out[2], edge.x, edge.y, edge.z, 3e-3f);
        k.straightAlpha = 1;
        out = composite(colours, k, {}, {{1, render}});
        EXPECT_RGB(out[0], S.x, S.y, S.z, 3e-3f);
        EXPECT_NEAR(out[0].w, 0.0f, 1e-3f);
        EXPECT_RGB(out[2], O.x, O.y, O.z, 1e-2f);
        EXPECT_NEAR(out[2].w, a, 1e-3f);
        EXPECT_RGB(out[3], O.x, O.y, O.z, 3e-3f);
        EXPECT_NEAR(out[3].w, 1.0f, 1e-3f);
    }
    // A denoised silhouette's pixel can hold less of the background than its alpha says: half
    // covered, but 0.9 O + 0.1 S. Taking out half of S would empty its green and blue; the
    // share on the line from the covered pixel beside it to the background is taken out.
    {
        const float4 S{0.2f, 0.4f, 0.9f, 0.0f};
        const float4 edge{0.9f * O.x + 0.1f * S.x, 0.9f * O.y + 0.1f * S.y, 0.9f * O.z + 0.1f * S.z, 0.5f};
        const std::vector<float4> colours = {S, S, edge, O};
        std::vector<Half4> beauty(W);
        for (uint32_t x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) beauty[x].v[c] = softgpu::floatToHalfBits(colours[x][c]);
        CompositeConstants k = identity(int32_t(W), 1);
        k.straightAlpha = 1;
        const std::vector<float4> out = composite(colours, k, {}, {{1, buffer(W, 1, beauty)}});
        EXPECT_RGB(out[2], O.x, O.y, O.z, 1e-2f);
        EXPECT_NEAR(out[2].w, 0.5f, 1e-3f);
    }
    // Without an uncovered pixel near, the background is not known: the pixel keeps its colour.
    const float4 half{0.4f, 0.3f, 0.2f, 0.5f};
    std::vector<Half4> beauty(1);
    for (int c = 0; c < 4; ++c) beauty[0].v[c] = softgpu::floatToHalfBits(half[c]);
    CompositeConstants k = identity(1, 1);
    k.straightAlpha = 1;
    const std::vector<float4> out = composite({half}, k, {}, {{1, buffer(1, 1, beauty)}});
    EXPECT_RGB(out[0], half.x, half.y, half.z, 3e-3f);
}

// An output twice the render's width: the pixels beside a silhouette's are read from the image
// at their own places, so that the denoised pixel of the case above still comes out O.
TEST_F(CompositeKernel, StraightAlphaReadsTheSurroundingsOfALargerOutputAtTheirPlaces) {
    constexpr uint32_t W = 4, wide = 2 * W;
    const float4 O{0.8f, 0.1f, 0.1f, 1.0f}, S{0.2f, 0.4f, 0.9f, 0.0f};
    const float4 edge{0.9f * O.x + 0.1f * S.x, 0.9f * O.y + 0.1f * S.y, 0.9f * O.z + 0.1f * S.z, 0.5f};
    const std::vector<float4> render = {S, S, edge, O};
    std::vector<float4> image(wide);
    for (uint32_t x = 0; x < wide; ++x) image[x] = render[x / 2];
    std::vector<Half4> beauty(W);
    for (uint32_t x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c) beauty[x].v[c] = softgpu::floatToHalfBits(render[x][c]);
    placeholder = TrackedResource::placeholder(W, 1, 8);
    std::vector<TrackedResource*> inputs(24, &placeholder);
    for (int slot : {3, 4, 5, 10, 11, 12}) inputs[size_t(slot)] = &missing;
    inputs[0] = texture(wide, 1, 4, image);
    inputs[1] = buffer(W, 1, beauty);
    CompositeConstants k = identity(int32_t(W), 1);
    k.straightAlpha = 1;
    const std::vector<float4> out = draw(kernels::kCompositePS, inputs, k, {0, 0x15}, wide, 1);
    ASSERT_EQ(out.size(), size_t(wide));
    for (uint32_t x : {4u, 5u}) {
        SCOPED_TRACE(x);
        EXPECT_RGB(out[x], O.x, O.y, O.z, 1e-2f);
        EXPECT_NEAR(out[x].w, 0.5f, 1e-3f);
    }
}
