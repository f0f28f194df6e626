// Renders of small scenes through the whole ray-tracing pipeline, compared with values
// known in closed form.
#include <cmath>

#include "tests/kernels/path_trace_harness_test.h"

namespace nebx::testing {
namespace {

using RenderTest = PathTraceHarness;

void expectNear(const PathTraceHarness::Pixel& p, V3 want, float relative, const char* what) {
    EXPECT_NEAR(p.r, want.x, relative * std::fmax(want.x, 1e-3f)) << what;
    EXPECT_NEAR(p.g, want.y, relative * std::fmax(want.y, 1e-3f)) << what;
    EXPECT_NEAR(p.b, want.z, relative * std::fmax(want.z, 1e-3f)) << what;
}

// A white diffuse cube under a uniform environment is invisible: every pixel shows the
// environment, whether it sees the cube or the background.
TEST_F(RenderTest, WhiteFurnaceShowsTheEnvironment) {
    const int32_t white = addBRDF(brdfRecord({1, 1, 1}));
    addObject("cube", cubeMesh(1, false), white, 7);
    const V3 env{0.5f, 0.6f, 0.7f};
    frame.envColor[0] = env.x;
    frame.envColor[1] = env.y;
    frame.envColor[2] = env.z;
    camera = cameraConstants({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40, 16, 16);
    prepare(16, 16);
    render(16);
    EXPECT_EQ(surfaceId(8, 8), 1u) << "the centre pixel sees the cube";
    EXPECT_EQ(materialVar(8, 8, 0), 7u) << "object id";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expectNear(beauty(x, y), env, 0.01f, "furnace pixel");
}

// A mirror tilted by 45 degrees sends the centre of the view straight up into an emitter
// and the sides past it into the environment; the first-hit outputs describe the mirror.
TEST_F(RenderTest, MirrorReflectsTheEmitterAboveItAndTheEnvironmentBeside) {
    HLSLBRDFData mirror = brdfRecord({0, 0, 0}, {1, 1, 1});
    mirror.materialId = 42;
    const int32_t mirrorSlot = addBRDF(mirror);
    const V3 glow{2, 1, 0.5f};
    const int32_t light = addBRDF(brdfRecord({0, 0, 0}, {0, 0, 0}, glow));
    const int32_t mirrorId = addObject("mirror", squareMesh({0, 5, 0}, unit({0, -1, 1}), 2), mirrorSlot, 3);
    addObject("emitter", squareMesh({0, 5, 5}, {0, 0, -1}, 1), light, 4);
    const V3 env{0.1f, 0.2f, 0.3f};
    frame.envColor[0] = env.x;
    frame.envColor[1] = env.y;
    frame.envColor[2] = env.z;
    camera = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 16, 16);
    prepare(16, 16);
    render(1);
    expectNear(beauty(8, 8), glow, 1e-4f, "centre: the emitter in the mirror");
    expectNear(beauty(0, 8), env, 1e-4f, "left edge: the environment in the mirror");
    expectNear(beauty(15, 8), env, 1e-4f, "right edge: the environment in the mirror");
    EXPECT_EQ(surfaceId(8, 8), uint32_t(mirrorId) + 1);
    EXPECT_EQ(surfaceId(0, 8), uint32_t(mirrorId) + 1);
    EXPECT_EQ(materialVar(8, 8, 0), 3u);
    EXPECT_EQ(materialVar(8, 8, 1), 42u);
    const Pixel a = halfPixel(albedo, 8, 8);
    EXPECT_NEAR(a.r, 1, 1e-3f);
    EXPECT_NEAR(a.a, 1, 1e-3f);
    const Pixel nd = halfPixel(normalDepth, 8, 8);
    EXPECT_NEAR(nd.g, -std::sqrt(0.5f), 2e-3f);
    EXPECT_NEAR(nd.b, std::sqrt(0.5f), 2e-3f);
    // The depth along the view axis: the centre pixel's ray (x, 1, z) meets z = y - 5.
    const float z = (0.5f * 16 - 8.5f) / 16 * camera.precalc;
    EXPECT_NEAR(nd.a, 5.0f / (1.0f - z), 5e-3f);
    const Pixel beautyOut = halfPixel(output, 8, 8);
    EXPECT_NEAR(beautyOut.r, glow.x, 2e-3f);
    EXPECT_NEAR(beautyOut.a, 1, 1e-3f);
}

// Light from an emitting square onto a diffuse floor below its centre: the floor's
// radiance is albedo x Le x the square's form factor, from an emitting material found by
// the bounce rays alone, and from a light mesh that light sampling picks.
class IrradianceTest : public PathTraceHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(IrradianceTest, EmittingSquareLightsTheFloorBelowByItsFormFactor) {
    listLights = GetParam();
    const float albedoValue = 0.8f, le = 3.0f, halfSide = 0.5f, height = 1.0f;
    const int32_t floorSlot = addBRDF(brdfRecord({albedoValue, albedoValue, albedoValue}));
    const int32_t lightSlot = addBRDF(brdfRecord({0, 0, 0}, {0, 0, 0}, {le, le, le}));
    addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 20), floorSlot);
    addObject("light", squareMesh({0, 0, height}, {0, 0, -1}, halfSide), lightSlot);
    frame.numTotalBounces = 1;
    // A narrow orthographic view of the floor's centre from 45 degrees, under the light.
    camera = cameraConstants({3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    render(listLights ? 256 : 1024);

    // Form factor of a differential area to a parallel rectangle above one corner.
    auto corner = [](double x, double y) {
        const double ax = std::sqrt(1 + x * x), ay = std::sqrt(1 + y * y);
        return (x / ax * std::atan(y / ax) + y / ay * std::atan(x / ay)) / (2 * 3.14159265358979);
    };
    const double formFactor = 4 * corner(halfSide / height, halfSide / height);
    const float want = float(albedoValue * le * formFactor);
    const Pixel m = meanBeauty();
    EXPECT_NEAR(m.r, want, (listLights ? 0.015f : 0.03f) * want);
    EXPECT_NEAR(m.g, want, (listLights ? 0.015f : 0.03f) * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, IrradianceTest, ::testing::Bool());

// The pixel a point projects to, by the camera constants, is the pixel that sees it: small
// markers placed at the centres of a table of pixels show up in exactly those pixels.
TEST_F(RenderTest, CameraRaysLandWhereTheCameraConstantsProject) {
    const int32_t grey = addBRDF(brdfRecord({0.5f, 0.5f, 0.5f}));
    const int W = 32, H = 24;
    HLSLCameraData c = cameraConstants({1, -2, 0.5f}, {0.2f, 1, 0.1f}, {0, 0, 1}, 55, W, H);
    c.physProp.zoomFactor = 1.3f;
    c.precalc = c.physProp.filmWidth / (c.physProp.zoomFactor * c.physProp.apertureDist);
    c.physProp.horShift_or_panoCamFovX = 0.06f;
    c.physProp.vertShift_or_panoCamFovY = -0.04f;
    const struct {
        int x, y;
    } targets[] = {{0, 0}, {31, 0}, {0, 23}, {31, 23}, {16, 12}, {5, 17}, {22, 3}, {11, 9}};
    const V3 right = {c.c2w_x[0], c.c2w_x[1], c.c2w_x[2]}, up = {c.c2w_y[0], c.c2w_y[1], c.c2w_y[2]},
             fw = {c.c2w_z[0], c.c2w_z[1], c.c2w_z[2]}, eye = {c.c2w_offs[0], c.c2w_offs[1], c.c2w_offs[2]};
    std::vector<int32_t> ids;
    int n = 0;
    for (const auto& t : targets) {
        const float depth = 10.0f + float(n++);
        const float u = (float(t.x) + 0.5f) / W - 0.5f, v = (0.5f * H - (float(t.y) + 0.5f)) / W;
        const float k = c.precalc * depth;
        const V3 p = eye + right * ((u - c.physProp.horShift_or_panoCamFovX) * k) +
                     up * ((v - c.physProp.vertShift_or_panoCamFovY) * k) + fw * depth;
        // A quarter of a pixel across at its depth.
        const float halfSize = 0.125f * k / W;
        ids.push_back(addObject("marker", squareMesh(p, fw * -1.0f, halfSize), grey));
    }
    camera = c;
    prepare(W, H);
    render(1);
    for (size_t i = 0; i < ids.size(); ++i) {
        const uint32_t want = uint32_t(ids[i]) + 1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = targets[i].x + dx, y = targets[i].y + dy;
                if (x < 0 || y < 0 || x >= W || y >= H) continue;
                if (dx == 0 && dy == 0) {
                    EXPECT_EQ(surfaceId(x, y), want) << "marker " << i << " at " << x << ", " << y;
                } else {
                    EXPECT_NE(surfaceId(x, y), want) << "marker " << i << " also at " << x << ", " << y;
                }
            }
    }
}

// Many objects seen in one frame, every other one mapped (so their vertex rows differ in
// width): each pixel shows the emission, depth and normal of the object it reports, so no
// hit was shaded with the geometry of another object's record.
TEST_F(RenderTest, EachHitIsShadedWithItsOwnGeometry) {
    const int kSide = 6, W = 48;
    std::vector<V3> emission, normal;
    std::vector<float> depth;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float cx = -5.0f + 2.0f * float(i % kSide), cy = -5.0f + 2.0f * float(i / kSide);
        const float z = -0.1f * float(i);
        const V3 n = unit({0.1f * float(i % 3), -0.1f * float(i % 2), 1});
        TriangleMesh m = squareMesh({cx, cy, z}, n, 0.9f);
        if (i % 2) m.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const V3 e{float(i + 1) / 36.0f, 1.0f - float(i) / 36.0f, 0.25f + float(i % 4) / 8.0f};
        const int32_t id = addObject("square", m, addBRDF(brdfRecord({0, 0, 0}, {0, 0, 0}, e)));
        ASSERT_EQ(id, i);
        emission.push_back(e);
        normal.push_back(n);
        depth.push_back(10.0f - z);
    }
    listLights = false;
    camera = cameraConstants({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, W, W, 12);
    prepare(W, W);
    render(1);
    std::vector<bool> seen(emission.size(), false);
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            const int x = 8 * col + 4, y = 8 * row + 4;  // the centre of a square's cell
            const uint32_t sid = surfaceId(x, y);
            ASSERT_GE(sid, 1u) << "pixel " << x << ", " << y << " sees nothing";
            ASSERT_LE(sid, emission.size());
            const size_t i = sid - 1;
            seen[i] = true;
            expectNear(beauty(x, y), emission[i], 1e-5f, "emission of the reported object");
            const Pixel nd = halfPixel(normalDepth, x, y);
            // Off the centre by an eighth of a unit on a tilted square; neighbours lie 0.1 apart.
            EXPECT_NEAR(nd.a, depth[i], 0.045f) << "depth of object " << i;
            EXPECT_NEAR(nd.r, normal[i].x, 0.01f) << "normal of object " << i;
            EXPECT_NEAR(nd.g, normal[i].y, 0.01f) << "normal of object " << i;
            EXPECT_NEAR(nd.b, normal[i].z, 0.01f) << "normal of object " << i;
        }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "object " << i << " is never seen";
}

// Russian roulette ends paths early without changing what they converge to.
TEST_F(RenderTest, RussianRouletteKeepsTheExpectedEnergy) {
    const float a = 0.5f, le = 0.25f;
    listLights = false;
    addObject("box", cubeMesh(1, true), addBRDF(brdfRecord({a, a, a}, {0, 0, 0}, {le, le, le})));
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
    frame.numTotalBounces = 6;
    frame.enableRrTermination = 1;
    frame.rrMinTermProb = 0.2f;
    frame.rrMaxTermProb = 0.8f;
    camera = cameraConstants({0, 0, 0}, {1, 0.2f, 0.1f}, {0, 0, 1}, 70, 16, 16);
    prepare(16, 16);
    render(32);
    float series = 0;
    for (int i = 0; i <= 6; ++i) series += le * std::pow(a, float(i));
    EXPECT_NEAR(meanBeauty().r, series, 0.02f * series);
}

// A clear glass cube under a uniform environment neither gains nor loses light: refraction
// and reflection share what arrives by the Fresnel terms, whatever the view.
TEST_F(RenderTest, GlassFurnaceShowsTheEnvironment) {
    HLSLBRDFData glass = brdfRecord({0, 0, 0}, {1, 1, 1});
    glass.flags |= kBRDFFresnel | kBRDFRefraction;
    for (float& v : glass.refractionColor.value) v = 1;
    glass.refractionIOR.value[0] = 1.5f;
    addObject("glass", cubeMesh(1, false), addBRDF(glass));
    const V3 env{0.4f, 0.4f, 0.4f};
    frame.envColor[0] = env.x;
    frame.envColor[1] = env.y;
    frame.envColor[2] = env.z;
    frame.numTotalBounces = 40;
    camera = cameraConstants({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40, 12, 12);
    prepare(12, 12);
    render(24);
    EXPECT_EQ(surfaceId(6, 6), 1u);
    expectNear(meanBeauty(), env, 0.02f, "glass furnace");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expectNear(beauty(x, y), env, 0.15f, "glass furnace pixel");
}

// A new accumulation (frame counter 0) forgets every earlier sample.
TEST_F(RenderTest, RestartedAccumulationForgetsEarlierFrames) {
    addObject("cube", cubeMesh(1, false), addBRDF(brdfRecord({1, 1, 1})));
    camera = cameraConstants({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40, 8, 8);
    prepare(8, 8);
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 2;
    render(4);
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0.25f;
    render(1);
    expectNear(beauty(4, 4), {0.25f, 0.25f, 0.25f}, 1e-3f, "after the restart");
    render(3, 1);
    expectNear(beauty(4, 4), {0.25f, 0.25f, 0.25f}, 1e-3f, "accumulated after the restart");
    const Pixel out = halfPixel(output, 4, 4);
    EXPECT_NEAR(out.r, 0.25f, 1e-3f);
}

// With several devices each renders its dealt rows: device 1 of shares 3 and 1 over eight
// rows writes image rows 3 and 7 and no other.
TEST_F(RenderTest, ADeviceWritesOnlyItsDealtRows) {
    addObject("cube", cubeMesh(1, false), addBRDF(brdfRecord({1, 1, 1})));
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0.5f;
    camera = cameraConstants({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40, 4, 8);
    prepare(4, 8);
    rows.rowGroupSize = 4;
    rows.rowStrideOffset = 3;
    rows.rowStride = 1;
    rows.rowTotalForDevice = 2;
    render(1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            const float want = y == 3 || y == 7 ? 0.5f : 0.0f;
            EXPECT_NEAR(beauty(x, y).r, want, 1e-4f) << x << ", " << y;
        }
}

// An emitter whose emission does not light the scene is seen, but leaves the floor dark.
TEST_F(RenderTest, EmissionOutsideGlobalIlluminationIsOnlySeenDirectly) {
    HLSLBRDFData glow = brdfRecord({0, 0, 0}, {0, 0, 0}, {3, 3, 3});
    glow.emissionAffectsGI = 0;
    addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 20), addBRDF(brdfRecord({0.8f, 0.8f, 0.8f})));
    addObject("light", squareMesh({0, 0, 1}, {0, 0, -1}, 0.5f), addBRDF(glow));
    camera = cameraConstants({3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 4, 4, 0.02f);
    prepare(4, 4);
    render(16);
    EXPECT_EQ(meanBeauty().r, 0.0f) << "the floor under the light";
    camera = cameraConstants({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 20, 4, 4);
    render(1);
    EXPECT_NEAR(meanBeauty().r, 3.0f, 1e-4f) << "the light itself";
}

// Inside a closed box of walls that both emit Le and reflect a, a path that may scatter k
// times gathers Le (1 + a + ... + a^k) in every pixel: the energy grows with the bounce
// limit by ever smaller steps and never passes Le / (1 - a). Emitting materials are never
// light-sampled, so every path carries exactly that value.
TEST_F(RenderTest, EnergyOfAClosedGlowingBoxFollowsTheBounceSeries) {
    const float a = 0.5f, le = 0.25f;
    const int32_t wall = addBRDF(brdfRecord({a, a, a}, {0, 0, 0}, {le, le, le}));
    addObject("box", cubeMesh(1, true), wall);
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
    camera = cameraConstants({0.2f, -0.3f, 0.1f}, {0.3f, 1, -0.2f}, {0, 0, 1}, 70, 8, 8);
    prepare(8, 8);
    float previous = 0, previousStep = 0;
    for (int k = 1; k <= 5; ++k) {
        frame.numTotalBounces = k;
        render(2);
        float series = 0;
        for (int i = 0; i <= k; ++i) series += le * std::pow(a, float(i));
        const PathTraceHarness::Pixel m = meanBeauty();
        EXPECT_NEAR(m.r, series, 1e-4f * series) << "bounces " << k;
        // Each further bounce adds a smaller amount than the one before.
        const float step = m.r - previous;
        EXPECT_GT(step, 0.0f) << "bounces " << k;
        if (k > 1) {
            EXPECT_LT(step, previousStep) << "bounces " << k;
        }
        EXPECT_LT(m.r, le / (1 - a));
        previous = m.r;
        previousStep = step;
    }
}

}  // namespace
}  // namespace nebx::testing
