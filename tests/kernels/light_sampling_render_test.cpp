// Renders lit by the renderer's GPU lights, built from light objects by the light update,
// compared with their values in closed form: area lights by their form factors, point-like
// lights by the inverse square and their cones or profiles, distant lights by their
// irradiance; and light sampling on and off converge to the same image.
#include <cmath>
#include <vector>

#include "src/lights/gpu_light_sources.h"
#include "tests/kernels/path_trace_harness_test.h"

namespace nebx::testing {
namespace {

constexpr double kPiD = 3.14159265358979;

// Form factor of a differential area to a parallel rectangle above one corner, the
// rectangle's sides x and y over the height.
double cornerFormFactor(double x, double y) {
    const double ax = std::sqrt(1 + x * x), ay = std::sqrt(1 + y * y);
    return (x / ax * std::atan(y / ax) + y / ay * std::atan(x / ay)) / (2 * kPiD);
}

class LightRender : public PathTraceHarness {
protected:
    void SetUp() override {
        PathTraceHarness::SetUp();
        frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0;
        frame.numTotalBounces = 1;
    }
    void TearDown() override {
        setGpuLightSources(nullptr);
        PathTraceHarness::TearDown();
    }
    // A large diffuse floor at z = 0.
    void floor(float albedo) {
        addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                  addBRDF(brdfRecord({albedo, albedo, albedo})));
    }
    // A narrow orthographic view of the floor at (x, y) from 45 degrees, from the +x side.
    void viewFloorAt(float x, float y, int pixels = 8) {
        camera = cameraConstants({x + 3, y, 3}, {-1, 0, -1}, {0, 0, 1}, 40, pixels, pixels, 0.02f);
    }
    LightEx& light(int32_t type, V3 position, float intensity = 1, V3 colour = {1, 1, 1}) {
        LightEx& l = addLight(type);
        LightScene::place(l, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position);
        LightScene::set(l, "intensity", Variant(intensity));
        LightScene::set(l, "color", Variant::color(colour.x, colour.y, colour.z));
        return l;
    }
    // The radiance of the lit floor point from a point light of intensity I at p.
    static double pointLit(double albedo, double I, V3 p, V3 at = {0, 0, 0}) {
        const V3 d = p - at;
        const double d2 = dot3(d, d);
        return albedo / kPiD * I * (d.z / std::sqrt(d2)) / d2;
    }
};

// ---- Area lights

class RectangleRender : public LightRender, public ::testing::WithParamInterface<bool> {};

TEST_P(RectangleRender, IrradianceOfADiffusePlaneMatchesTheFormFactor) {
    frame.enableLightTree = GetParam() ? 1 : 0;
    frame.lightTreeNumSamples = 1;
    const float albedo = 0.8f, le = 3.0f, half = 0.5f, height = 1.0f, omni = 4.0f;
    floor(albedo);
    LightEx& rect = light(kLightRectangle, {0, 0, height}, le);
    LightScene::set(rect, "u_size", Variant(half));
    LightScene::set(rect, "v_size", Variant(half));
    // A second light, so that the tree has a choice to make.
    const V3 omniAt{-6, 0, 2};
    light(kLightOmni, omniAt, omni);
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(GetParam() ? 384 : 192);
    const double want =
        albedo * le * 4 * cornerFormFactor(half / height, half / height) + pointLit(albedo, omni, omniAt);
    const Pixel m = meanBeauty();
    EXPECT_NEAR(m.r, want, 0.02 * want);
    EXPECT_NEAR(m.b, want, 0.02 * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, RectangleRender, ::testing::Bool());

TEST_F(LightRender, ARectangleLightsOnlyBelowItsFrontUnlessDoubleSided) {
    floor(0.8f);
    // Turned over: its -Z axis points up, away from the floor.
    LightEx& rect = light(kLightRectangle, {0, 0, 1}, 3);
    LightScene::place(rect, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1});
    LightScene::set(rect, "u_size", Variant(0.5f));
    LightScene::set(rect, "v_size", Variant(0.5f));
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(16);
    EXPECT_EQ(meanBeauty().r, 0.0f);
    LightScene::set(rect, "doubleSided", Variant(true));
    buildLights();
    bindLights();
    render(128);
    const double want = 0.8 * 3 * 4 * cornerFormFactor(0.5, 0.5);
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

TEST_F(LightRender, ASphereLightFollowsTheInverseSquare) {
    const float albedo = 0.5f, le = 2.0f, r = 0.25f;
    floor(albedo);
    LightEx& sphere = light(kLightSphere, {0, 0, 1}, le);
    LightScene::set(sphere, "radius", Variant(r));
    LightEx& far = light(kLightSphere, {10, 0, 2}, le);
    LightScene::set(far, "radius", Variant(r));
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(64);
    // E = pi L sin^2 of the half angle: the floor shows albedo L (r / d)^2 and what the far
    // sphere adds, a point light of intensity L pi r^2 seen from far away.
    const double want = albedo * le * r * r + pointLit(albedo, le * kPiD * r * r, {10, 0, 2});
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

// ---- Point-like lights

TEST_F(LightRender, APointLightFollowsTheInverseSquare) {
    const float albedo = 0.5f, I = 2.0f;
    floor(albedo);
    light(kLightOmni, {0, 0, 1}, I);
    light(kLightOmni, {20, 0, 2}, I);
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(4);
    const double want = pointLit(albedo, I, {0, 0, 1}) + pointLit(albedo, I, {20, 0, 2});
    EXPECT_NEAR(meanBeauty().r, want, 0.005 * want);
}

TEST_F(LightRender, APointLightTwiceAsHighLightsAQuarter) {
    const float albedo = 0.5f, I = 2.0f;
    floor(albedo);
    light(kLightOmni, {0, 0, 2}, I);
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(4);
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * I / 4, 0.005 * albedo / kPiD * I / 4);
}

TEST_F(LightRender, ASpotsConeEdgeLiesWhereTheRecordPutsIt) {
    const float albedo = 0.5f, I = 3.0f, cone = 1.0f, height = 2.0f;
    floor(albedo);
    LightEx& spot = light(kLightSpot, {0, 0, height}, I);
    LightScene::set(spot, "coneAngle", Variant(cone));
    LightScene::set(spot, "penumbraAngle", Variant(0.0f));
    const int n = 64;
    const float width = 4.0f;
    camera = cameraConstants({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, n, n, width);
    prepare(n, n);
    render(1);
    const HLSLLightData& record = lights().scene->gpuLights().records[spot.gpuLightIndex];
    const float edge = height * std::tan(record.params[lightParam(140)]);
    EXPECT_NEAR(edge, height * std::tan(cone / 2), 1e-5f);
    const int row = n / 2;
    for (int x = 0; x < n; ++x) {
        const float at = (float(x) + 0.5f) / float(n) * width - width / 2;
        const float r = std::sqrt(at * at + std::pow(0.5f / float(n) * width, 2.0f));
        const float v = beauty(x, row).r;
        if (r < 0.97f * edge) {
            EXPECT_GT(v, 0.0f) << "inside the cone at " << at;
        } else if (r > 1.03f * edge) {
            EXPECT_EQ(v, 0.0f) << "outside the cone at " << at;
        }
    }
    EXPECT_NEAR(beauty(n / 2, row).r,
                pointLit(albedo, I, {0, 0, height}, {0.5f / n * width, -0.5f / n * width, 0}), 2e-3f);
}

// A source of IES profiles for the test: every profile is loaded, one-dimensional, and baked
// into texture 0.
struct TestProfiles : GpuLightSources {
    bool iesProfile(const LightEx& light, GpuIesProfile& out) const override {
        out = GpuIesProfile{};
        if (!light.iesProfile.valid()) return false;
        out.loaded = true;
        out.oneDimensional = true;
        out.textureIndex = 0;
        return true;
    }
};

TEST_F(LightRender, AnIesProfileScalesTheLightByItsCandelaRatio) {
    const TestProfiles profiles;
    setGpuLightSources(&profiles);
    const float albedo = 0.5f;
    floor(albedo);
    LightEx& ies = light(kLightIes, {0, 0, 1});
    ies.iesProfile = RefCountedID(nullptr, 0, 1);  // a profile of no manager
    LightScene::set(ies, "ies_intensity_mode", Variant(int32_t(0)));
    viewFloorAt(0, 0);
    prepare(8, 8);
    // Three times the intensity within 60 degrees of the nadir, one beyond; texels hold
    // intensity over pi.
    const uint32_t columns = 256;
    std::vector<float> texels(columns * 4, 0.0f);
    for (uint32_t i = 0; i < columns; ++i) {
        const double theta = (i + 0.5) / columns * kPiD;
        texels[4 * i] = float((theta < kPiD / 3 ? 3.0 : 1.0) / kPiD);
    }
    setTexture(columns, 1, texels);
    render(4);
    const HLSLLightData& r = lights().scene->gpuLights().records[ies.gpuLightIndex];
    EXPECT_EQ(r.paramInt(lightParam(132)), 0);
    // Without an intensity factor: colour x photometric scale / meters scale^2.
    const double radiance = r.radiance[0];
    EXPECT_NEAR(radiance, 0.001 / (0.01 * 0.01), 1e-3);
    const double want = pointLit(albedo, 3 * radiance, {0, 0, 1});
    EXPECT_NEAR(meanBeauty().r, want, 0.01 * want);
}

// ---- Distant lights

TEST_F(LightRender, ADirectLightGivesItsRadianceTimesTheCosine) {
    const float albedo = 0.5f, L = 2.0f;
    floor(albedo);
    LightEx& sun = light(kLightDirect, {0, 0, 0}, L);
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    // Towards the light: its Z axis, 0.6 radians off the zenith.
    LightScene::place(sun, {c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0});
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(2);
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * L * c, 1e-3f);
}

// The sky's sun term for the test: every sun has the same.
struct TestSun : GpuLightSources {
    void sunTerms(Scene&, LightEx& light, GpuSunTerms& out) const override {
        sunTermsFromGeometry(light, out);
        for (float& v : out.sunTerm) v = 50.0f;
    }
};

TEST_F(LightRender, ASunLightsTheFloorByItsDisc) {
    const TestSun sky;
    setGpuLightSources(&sky);
    const float albedo = 0.5f;
    floor(albedo);
    LightEx& sun = light(kLightSun, {0, 0, 0});
    LightScene::set(sun, "size_multiplier", Variant(20.0f));
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    LightScene::place(sun, {c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0});
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(64);
    const HLSLLightData& r = lights().scene->gpuLights().records[sun.gpuLightIndex];
    const double cosDisc = r.params[lightParam(132)];
    const double irradiance = 100.0 * 2 * kPiD * (1 - cosDisc) * c;
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * irradiance, 0.02 * albedo / kPiD * irradiance);
}

// ---- Light meshes and the light list

TEST_F(LightRender, ALightMeshQuadBrightensTheGroundInFrontOfIt) {
    floor(0.8f);
    // A square standing at x = 0, facing +x, lit on its front only.
    LightEx& quad = lightMesh("quad", squareMesh({0, 0, 0.6f}, {1, 0, 0}, 0.5f));
    LightScene::set(quad, "intensity", Variant(4.0f));
    camera = cameraConstants({4, 0, 3}, unit({-3, 0, -3}), {0, 0, 1}, 40, 8, 8, 0.05f);
    prepare(8, 8);
    // The light pass put the quad's two triangles in the world.
    const HLSLTriangleLight* t = triangleLights();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(triangleLightCount, 2);
    EXPECT_EQ(t[0].instanceID, quad.gpuLightIndex);
    EXPECT_NEAR(t[0].area + t[1].area, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(t[0].emission[0], 4.0f);
    render(256);
    const float sampled = meanBeauty().r;
    EXPECT_GT(sampled, 0.05f) << "the ground in front of the quad";
    // Without light sampling the bounce rays alone find the quad: the same light.
    frame.enableLights = 0;
    render(2048);
    EXPECT_NEAR(meanBeauty().r, sampled, 0.04f * sampled);
}

TEST_F(LightRender, ConvergedImagesWithAndWithoutLightSamplingAgree) {
    frame.numTotalBounces = 3;
    frame.envColor[0] = frame.envColor[1] = frame.envColor[2] = 0.1f;
    floor(0.6f);
    addObject("wall", squareMesh({-2, 0, 1}, {1, 0, 0}, 2), addBRDF(brdfRecord({0.5f, 0.7f, 0.3f})));
    LightEx& rect = light(kLightRectangle, {0, 0, 1.5f}, 2);
    LightScene::set(rect, "u_size", Variant(0.4f));
    LightScene::set(rect, "v_size", Variant(0.3f));
    LightEx& sphere = light(kLightSphere, {1, 1, 0.5f}, 3, {1, 0.5f, 0.25f});
    LightScene::set(sphere, "radius", Variant(0.2f));
    LightEx& quad = lightMesh("quad", squareMesh({0, -1.5f, 0.5f}, {0, 1, 0}, 0.4f));
    LightScene::set(quad, "color", Variant::color(0.5f, 1, 2));
    camera = cameraConstants({4, 0, 2.5f}, unit({-4, 0, -2}), {0, 0, 1}, 50, 12, 12);
    prepare(12, 12);
    render(256);
    const Pixel with = meanBeauty();
    frame.enableLights = 0;
    render(2048);
    const Pixel without = meanBeauty();
    EXPECT_NEAR(with.r, without.r, 0.03f * without.r);
    EXPECT_NEAR(with.g, without.g, 0.03f * without.g);
    EXPECT_NEAR(with.b, without.b, 0.03f * without.b);
}

// An emitting material is not in the light list: the bounce rays that find it count it
// whole, also while light sampling is on for the lights beside it (a weight against light
// sampling would lose part of its light).
TEST_F(LightRender, AnEmitterOutsideTheLightListIsCountedWholeBesideSampledLights) {
    floor(0.8f);
    addObject("glow", squareMesh({0, 0, 0.8f}, {0, 0, -1}, 0.5f),
              addBRDF(brdfRecord({0, 0, 0}, {0, 0, 0}, {3, 3, 3})));
    light(kLightSphere, {-2, 0, 0.5f}, 1, {0, 0, 1});
    viewFloorAt(0, 0);
    prepare(8, 8);
    ASSERT_EQ(triangleLightCount, 0) << "the glowing square is no light mesh";
    render(512);
    const Pixel with = meanBeauty();
    EXPECT_GT(with.r, 0.1f) << "the floor under the glowing square";
    frame.enableLights = 0;
    render(512);
    const Pixel without = meanBeauty();
    EXPECT_NEAR(with.r, without.r, 0.04f * without.r);
}

class ManyLightsRender : public LightRender, public ::testing::WithParamInterface<bool> {};

// Twenty point lights: without the tree 16 of them are picked per point, with it two by the
// tree; both give the sum of their light.
TEST_P(ManyLightsRender, EveryPlanAddsUpEveryLight) {
    frame.enableLightTree = GetParam() ? 1 : 0;
    frame.lightTreeNumSamples = 2;
    const float albedo = 0.5f;
    floor(albedo);
    double want = 0;
    uint32_t h = 12345;
    for (int i = 0; i < 20; ++i) {
        h = h * 1664525u + 1013904223u;
        const float x = float(h % 1000) / 100.0f - 5.0f;
        h = h * 1664525u + 1013904223u;
        const float y = float(h % 1000) / 100.0f - 5.0f;
        h = h * 1664525u + 1013904223u;
        const float z = 0.5f + float(h % 1000) / 250.0f;
        const float I = 0.5f + float(i % 3);
        light(kLightOmni, {x, y, z}, I);
        want += pointLit(albedo, I, {x, y, z});
    }
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(256);
    EXPECT_NEAR(meanBeauty().r, want, 0.03 * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, ManyLightsRender, ::testing::Bool());

}  // namespace
}  // namespace nebx::testing
