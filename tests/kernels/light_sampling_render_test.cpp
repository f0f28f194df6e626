// Renders lit by the lights of a scene file, converted by the import and made GPU lights by
// the light update, compared with their values in closed form: area lights by their form
// factors, point-like lights by the inverse square and their cones, distant lights by their
// irradiance; and light sampling on and off converge to the same image.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Data/records/lights.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "tests/kernels/render_constants_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

// Form factor of a differential area to a parallel rectangle above one corner, the
// rectangle's sides x and y over the height.
double cornerFormFactor(double x, double y) {
    const double ax = std::sqrt(1 + x * x), ay = std::sqrt(1 + y * y);
    return (x / ax * std::atan(y / ax) + y / ay * std::atan(x / ay)) / (2 * kPiD);
}

std::string lines(const char* pattern, double a, double b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

class LightRender : public SceneFileRender {
protected:
    // One bounce under a black environment.
    void open(int32_t width = 8, int32_t height = 8) {
        SceneFileRender::open(width, height);
        options().num_total_bounces->setValue(Variant(int32_t(1)));
    }
    // A large diffuse floor at z = 0.
    void floor(float albedo) {
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50), scene.diffuse({albedo, albedo, albedo}));
    }
    // A narrow orthographic view of the floor at (x, y) from 45 degrees, from the +x side.
    void viewFloorAt(float x, float y) { scene.camera({x + 3, y, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f); }
    std::string rectangle(V3 at, float intensity, float halfSize, const std::string& more = "") {
        return scene.light("LightRectangle", at, intensity, {1, 1, 1},
                           lines("  u_size=%.9g;\n  v_size=%.9g;\n", halfSize, halfSize) + more);
    }
    std::string sphere(V3 at, float intensity, float radius, V3 colour = {1, 1, 1},
                       const std::string& more = "") {
        return scene.light("LightSphere", at, intensity, colour,
                           lines("  radius=%.9g;\n  sphere_segments=24;\n", radius) + more);
    }
    // The lights switched off: what remains is what the bounce rays find of emitting
    // materials.
    void withoutLights() {
        options().enable_lights->setValue(Variant(false));
        restart();
    }
    // The floor of that albedo under the view, an emitter of radiance le the size of a square of
    // side 1 at height 1 above it and turned away from it: dark when the emitter is one-sided,
    // lit from its back as by the four corners' form factors when it is double-sided.
    void expectLitFromTheBackOnlyWhenDoubleSided(double albedo, double le, bool doubleSided,
                                                 double relativeTolerance) {
        viewFloorAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(doubleSided ? 128 : 16));
        if (!doubleSided) {
            EXPECT_EQ(meanBeauty().r, 0.0f);
        } else {
            const double want = albedo * le * 4 * cornerFormFactor(0.5, 0.5);
            EXPECT_NEAR(meanBeauty().r, want, relativeTolerance * want);
        }
    }
    // The radiance of the lit floor point from a point light of intensity I at p.
    static double pointLit(double albedo, double I, V3 p, V3 at = {0, 0, 0}) {
        const V3 d = p - at;
        const double d2 = dot(d, d);
        return albedo / kPiD * I * (d.z / std::sqrt(d2)) / d2;
    }
};

// ---- Area lights

class RectangleRender : public LightRender, public ::testing::WithParamInterface<bool> {};

TEST_P(RectangleRender, IrradianceOfADiffusePlaneMatchesTheFormFactor) {
    open();
    options().enable_light_tree->setValue(Variant(GetParam()));
    options().light_tree_num_samples->setValue(Variant(int32_t(1)));
    const float albedo = 0.8f, le = 3.0f, half = 0.5f, height = 1.0f, omni = 4.0f;
    floor(albedo);
    rectangle({0, 0, height}, le, half);
    // A second light, so that the tree has a choice to make.
    const V3 omniAt{-6, 0, 2};
    scene.light("LightOmni", omniAt, omni);
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(GetParam() ? 384 : 192));
    const double want =
        albedo * le * 4 * cornerFormFactor(half / height, half / height) + pointLit(albedo, omni, omniAt);
    const Pixel m = meanBeauty();
    EXPECT_NEAR(m.r, want, 0.02 * want);
    EXPECT_NEAR(m.b, want, 0.02 * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, RectangleRender, ::testing::Bool());

TEST_F(LightRender, ARectangleLightsOnlyBelowItsFrontUnlessDoubleSided) {
    open();
    for (const bool doubleSided : {false, true}) {
        SCOPED_TRACE(doubleSided ? "double-sided" : "one-sided");
        // The same scene again with the light double-sided.
        scene = SceneText();
        floor(0.8f);
        // Turned over: its -Z axis points up, away from the floor.
        scene.light(
            "LightRectangle", {0, 0, 1}, 3, {1, 1, 1},
            std::string("  u_size=0.5;\n  v_size=0.5;\n  doubleSided=") + (doubleSided ? "1" : "0") + ";\n",
            {1, 0, 0}, {0, -1, 0}, {0, 0, -1});
        ASSERT_NO_FATAL_FAILURE(expectLitFromTheBackOnlyWhenDoubleSided(0.8, 3, doubleSided, 0.02));
    }
}

TEST_F(LightRender, ASphereLightFollowsTheInverseSquare) {
    open();
    const float albedo = 0.5f, le = 2.0f, r = 0.25f;
    floor(albedo);
    sphere({0, 0, 1}, le, r);
    sphere({10, 0, 2}, le, r);
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(64));
    // E = pi L sin^2 of the half angle: the floor shows albedo L (r / d)^2 and what the far
    // sphere adds, a point light of intensity L pi r^2 seen from far away.
    const double want = albedo * le * r * r + pointLit(albedo, le * kPiD * r * r, {10, 0, 2});
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

// A self-illuminated square 1 over the floor, turned away from it: the standard material is
// double-sided unless its option says otherwise, and so is its self-illumination, which lights
// the floor from the square's back as a double-sided rectangle light of that radiance does; a
// one-sided square emits only on its front. A light material is one-sided unless it says
// otherwise. A camera behind the square sees its back dark when it is one-sided, at its
// radiance when it is double-sided; its front shows its radiance either way.
TEST_F(LightRender, ASelfIlluminatedSquareLightsFromItsBackOnlyWhenDoubleSided) {
    open();
    const float le = 3.0f;
    const std::string v = lines("%g", le), colour = "AColor(" + v + ", " + v + ", " + v + ", 1)";
    const struct {
        const char* name;
        std::string type, lines, sides;  // the BRDF's type and lines, and its switch of sides
    } materials[] = {
        {"the standard material", "BRDFZelkMtl",
         "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0, 0, 0, 1);\n  self_illumination=" + colour +
             ";\n",
         "option_double_sided"},
        {"a light material", "BRDFLight", "  color=" + colour + ";\n", "doubleSided"},
    };
    for (const auto& m : materials)
        for (const bool doubleSided : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (doubleSided ? ", double-sided" : ", one-sided"));
            scene = SceneText();
            floor(0.8f);
            scene.object(
                squareMesh({0, 0, 1}, {0, 0, 1}, 0.5f),
                scene.material(m.type, m.lines + "  " + m.sides + "=" + (doubleSided ? "1" : "0") + ";\n"));
            ASSERT_NO_FATAL_FAILURE(expectLitFromTheBackOnlyWhenDoubleSided(0.8, le, doubleSided, 0.03));
            for (const bool back : {true, false}) {
                SCOPED_TRACE(back ? "its back, from below" : "its front, from above");
                scene.camera({0, 0, back ? 0.5f : 1.5f}, {0, 0, back ? 1.0f : -1.0f}, {0, 1, 0}, 40, 0.2f);
                ASSERT_NO_FATAL_FAILURE(load());
                ASSERT_NO_FATAL_FAILURE(render(1));
                EXPECT_NEAR(meanBeauty().r, back && !doubleSided ? 0.0f : le, 1e-4f);
            }
        }
}

// ---- Point-like lights

TEST_F(LightRender, APointLightFollowsTheInverseSquare) {
    open();
    const float albedo = 0.5f, I = 2.0f;
    const struct {
        const char* name;
        std::vector<V3> lights;
        double want;
    } cases[] = {
        {"one above and one far off",
         {{0, 0, 1}, {20, 0, 2}},
         pointLit(albedo, I, {0, 0, 1}) + pointLit(albedo, I, {20, 0, 2})},
        {"one twice as high lights a quarter", {{0, 0, 2}}, albedo / kPiD * I / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = SceneText();
        floor(albedo);
        for (const V3& at : c.lights) scene.light("LightOmni", at, I);
        viewFloorAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        EXPECT_NEAR(meanBeauty().r, c.want, 0.005 * c.want);
    }
}

// A square of opacity 0.5 halfway between a point light and the floor lets half its light
// through with transparent shadows, and none without them.
class TransparentShadowRender : public LightRender, public ::testing::WithParamInterface<bool> {};

TEST_P(TransparentShadowRender, AHalfOpaqueSquareCastsAHalfShadowOnlyWithTransparentShadows) {
    const bool transparent = GetParam();
    open();
    const float albedo = 0.5f, I = 2.0f;
    floor(albedo);
    scene.light("LightOmni", {0, 0, 2}, I);
    scene.object(squareMesh({0, 0, 1}, {0, 0, 1}, 0.5f),
                 scene.zelk("  diffuse=AColor(0.5, 0.5, 0.5, 1);\n  opacity=0.5;\n"));
    options().enable_transp_shadows->setValue(Variant(transparent));
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    const double unshadowed = pointLit(albedo, I, {0, 0, 2});
    if (transparent)
        EXPECT_NEAR(meanBeauty().r, 0.5 * unshadowed, 0.1 * unshadowed);
    else
        EXPECT_NEAR(meanBeauty().r, 0.0, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Shadows, TransparentShadowRender, ::testing::Bool());

// A point light's decay is the power of the distance its intensity falls off by, as a spot's.
TEST_F(LightRender, APointLightFallsOffByTheDistanceToItsDecay) {
    open();
    const float albedo = 0.5f, I = 2.0f, height = 3.0f;
    for (const float decay : {0.0f, 1.0f, 2.0f}) {
        SCOPED_TRACE(decay);
        scene = SceneText();
        floor(albedo);
        scene.light("LightOmni", {0, 0, height}, I, {1, 1, 1}, lines("  decay=%.9g;\n", decay));
        viewFloorAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        const double want = albedo / kPiD * I / std::pow(double(height), double(decay));
        EXPECT_NEAR(meanBeauty().r, want, 0.005 * want);
    }
}

TEST_F(LightRender, ASpotsConeEdgeLiesWhereTheRecordPutsIt) {
    const int n = 64;
    open(n, n);
    const float albedo = 0.5f, I = 3.0f, cone = 1.0f, height = 2.0f;
    floor(albedo);
    const std::string spot = scene.light("LightSpot", {0, 0, height}, I, {1, 1, 1},
                                         lines("  coneAngle=%.9g;\n  penumbraAngle=0;\n", cone));
    const float width = 4.0f;
    scene.camera({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, width);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    const LightEx* l = lightObject(spot);
    ASSERT_NE(l, nullptr);
    ASSERT_GE(l->gpuLightIndex, 0);
    const HLSLLightData& record = core->scene()->gpuLights().records[l->gpuLightIndex];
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

// A spot's soft edge: with penumbra p outside the cone's half angle h the light fades from h
// to h + p, inside it from h - |p| to h; linearly in the angle, or smoothly (a smoothstep) in
// its cosine. Sampled along a row of the floor under the spot.
TEST_F(LightRender, ASpotsSoftEdgeRunsOverItsPenumbra) {
    const int n = 64;
    const float albedo = 0.5f, I = 3.0f, cone = 1.0f, height = 2.0f, width = 4.0f;
    const struct {
        int32_t falloffType;
        float penumbra;
    } cases[] = {{0, 0.3f}, {0, -0.3f}, {1, 0.3f}, {1, -0.3f}};
    open(n, n);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "falloff type " << c.falloffType << ", penumbra " << c.penumbra);
        scene = SceneText();
        floor(albedo);
        scene.light("LightSpot", {0, 0, height}, I, {1, 1, 1},
                    lines("  coneAngle=%.9g;\n  penumbraAngle=%.9g;\n", cone, c.penumbra) +
                        lines("  falloffType=%.9g;\n", c.falloffType));
        scene.camera({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, width);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(1));
        const double outer = cone / 2 + std::fmax(c.penumbra, 0.0f), inner = outer - std::fabs(c.penumbra);
        const int row = n / 2;
        const float y = 0.5f / float(n) * width;
        for (int x = n / 2; x < n; ++x) {
            const float at = (float(x) + 0.5f) / float(n) * width - width / 2;
            const double theta = std::atan(std::sqrt(at * at + y * y) / height);
            double f = 0;
            if (c.falloffType == 0) {
                f = std::clamp((outer - theta) / (outer - inner), 0.0, 1.0);
            } else {
                const double t = std::clamp(
                    (std::cos(theta) - std::cos(outer)) / (std::cos(inner) - std::cos(outer)), 0.0, 1.0);
                f = t * t * (3 - 2 * t);
            }
            const double want = f * pointLit(albedo, I, {0, 0, height}, {at, -y, 0});
            EXPECT_NEAR(beauty(x, row).r, want, 2e-3 + 0.01 * want) << "at " << at;
        }
    }
}

// A disc light of radius R and radiance L at height h gives the floor point under its centre
// the irradiance pi L R^2 / (h^2 + R^2).
TEST_F(LightRender, ADiscLightGivesItsIrradianceInClosedForm) {
    open();
    const float albedo = 0.8f, L = 2.0f, R = 0.5f, h = 1.0f;
    floor(albedo);
    scene.light("LightRectangle", {0, 0, h}, L, {1, 1, 1},
                lines("  u_size=%.9g;\n  v_size=%.9g;\n  is_disc=1;\n", R, R));
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(256));
    const double want = albedo * L * R * R / (h * h + R * R);
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

// A light's units: a power (lumens, or watts of 683 lumens each) spreads over pi times the
// emitting area of an area light (a Lambertian emitter sends pi times its radiance per area),
// over pi times the solid angle of a spot's cone, and not at all for a point light, whose
// intensity is its power; a radiance (lm/m^2/sr, W/m^2/sr) is the light's own. All are scaled
// by the scene's photometric scale. The floor under each light shows it.
TEST_F(LightRender, ALightsUnitsSetTheLightThatReachesTheFloor) {
    const float albedo = 0.5f, h = 2.0f, half = 0.5f, r = 0.25f, cone = 1.0f;
    const double rect = albedo * 4 * cornerFormFactor(half / h, half / h);
    const double point = albedo / kPiD / (h * h);
    const double spotMeasure = 2 * kPiD * kPiD * (1 - std::cos(cone / 2));
    const struct {
        const char* name;
        const char* type;
        int32_t units;
        float intensity;
        std::string more;
        double perPhotometric;  // the floor's radiance over the photometric scale
    } cases[] = {
        {"rectangle in lumens", "LightRectangle", 1, 30,
         lines("  u_size=%.9g;\n  v_size=%.9g;\n", half, half), rect * 30 / (kPiD * 4 * half * half)},
        {"rectangle in watts", "LightRectangle", 3, 0.05f,
         lines("  u_size=%.9g;\n  v_size=%.9g;\n", half, half), rect * 0.05 * 683 / (kPiD * 4 * half * half)},
        {"rectangle in lm/m^2/sr", "LightRectangle", 2, 7,
         lines("  u_size=%.9g;\n  v_size=%.9g;\n", half, half), rect * 7},
        {"rectangle in W/m^2/sr", "LightRectangle", 4, 0.01f,
         lines("  u_size=%.9g;\n  v_size=%.9g;\n", half, half), rect * 0.01 * 683},
        {"sphere in lumens", "LightSphere", 1, 40, lines("  radius=%.9g;\n  sphere_segments=24;\n", r),
         albedo * 40 / (4 * kPiD * kPiD * h * h)},
        {"point in lumens", "LightOmni", 1, 5, "", point * 5},
        {"point in watts", "LightOmni", 3, 0.01f, "", point * 0.01 * 683},
        {"spot in lumens", "LightSpot", 1, 20, lines("  coneAngle=%.9g;\n  penumbraAngle=0;\n", cone),
         point * 20 / spotMeasure},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = SceneText();
        floor(albedo);
        scene.light(c.type, {0, 0, h}, c.intensity, {1, 1, 1}, lines("  units=%.9g;\n", c.units) + c.more);
        viewFloorAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(64));
        const double want = c.perPhotometric * core->scene()->gpuLights().photometricScale;
        EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
    }
}

// A spot's power in lumens spreads over pi times the solid angle it lights, its soft edge and
// drop-off counted at the share of the light they give there: the floor under it, seen whole
// from above, takes the same flux whatever its cone, penumbra (outside or inside the cone,
// wider than the cone's half angle too), falloff and drop-off.
TEST_F(LightRender, ASpotInLumensSendsTheSameFluxWhateverItsConeEdgeAndDropOff) {
    const int n = 64;
    const float albedo = 0.5f, lumens = 20.0f, height = 1.0f, width = 3.2f;
    const struct {
        float cone, penumbra;
        int32_t falloffType;
        float dropOff;
    } cases[] = {{1.0f, 0, 0, 0},     {0.4f, 0, 0, 0},      {1.0f, 0.35f, 0, 0}, {1.0f, -0.35f, 0, 0},
                 {1.0f, 0.35f, 1, 0}, {1.0f, -0.35f, 1, 0}, {0.4f, 0.5f, 0, 0},  {0.4f, -0.4f, 0, 0},
                 {1.0f, 0, 0, 4},     {1.0f, 0.35f, 0, 4},  {1.0f, -0.35f, 1, 9}};
    open(n, n);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "cone " << c.cone << ", penumbra " << c.penumbra << ", falloff type " << c.falloffType
                     << ", drop-off " << c.dropOff);
        scene = SceneText();
        floor(albedo);
        scene.light("LightSpot", {0, 0, height}, lumens, {1, 1, 1},
                    lines("  units=1;\n  coneAngle=%.9g;\n  penumbraAngle=%.9g;\n", c.cone, c.penumbra) +
                        lines("  falloffType=%.9g;\n  dropOff=%.9g;\n", c.falloffType, c.dropOff));
        scene.camera({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, width);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        // The floor's radiance is albedo E / pi: its flux is the pixels' mean times pi / albedo
        // over the area seen.
        const double flux = meanBeauty().r * kPiD / albedo * width * width;
        const double want = lumens / kPiD * core->scene()->gpuLights().photometricScale;
        EXPECT_NEAR(flux, want, 0.02 * want);
    }
}

// ---- Distant lights

TEST_F(LightRender, ADirectLightGivesItsRadianceTimesTheCosine) {
    open();
    const float albedo = 0.5f, L = 2.0f;
    floor(albedo);
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    // Towards the light: its Z axis, 0.6 radians off the zenith.
    scene.light("LightDirect", {0, 0, 0}, L, {1, 1, 1}, "", {c, 0, -s}, {0, 1, 0}, {s, 0, c});
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * L * c, 1e-3f);
}

// ---- Shadows of refracting materials

// A thin pane of clear glass (no reflection; index ior, refraction colour c) over the floor:
// two faces 100 wide, at heights `bottom` (facing down) and `top` (facing up, as topNormal:
// tilted, a wedge).
void thinPane(SceneText& scene, float c, float ior, bool affectShadows, const std::string& more = "",
              float top = 0.02f, float bottom = 0.01f, V3 topNormal = {0, 0, 1}) {
    char text[320];
    std::snprintf(
        text, sizeof text,
        "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0, 0, 0, 1);\n  refract=AColor(%g, %g, %g, 1);\n"
        "  refract_ior=%g;\n  refract_affect_shadows=%d;\n",
        c, c, c, ior, affectShadows ? 1 : 0);
    const std::string glass = scene.zelk(text + more);
    scene.object(squareMesh({0, 0, top}, topNormal, 100), glass);
    scene.object(squareMesh({0, 0, bottom}, {0, 0, -1}, 100), glass);
}

// The floor seen from under the pane: a narrow orthographic view straight down.
void viewUnderThePane(SceneText& scene) { scene.camera({0, 0, 0.005f}, {0, 0, -1}, {0, 1, 0}, 40, 0.02f); }

// A direct light straight above a floor under a thin pane: the pane's refraction lets the
// light through, dimmed at each of its two faces by what the face transmits (the refraction
// colour, and at index 1.5 what Fresnel reflection leaves at normal incidence: 1 - 0.04), only
// where the material says so and transparent shadows are on; else the pane shadows the floor.
TEST_F(LightRender, ARefractionThatAffectsShadowsLetsADirectLightThroughDimmed) {
    open();
    const float albedo = 0.5f, L = 2.0f;
    const struct {
        const char* what;
        float colour, ior;
        bool affect, transparentShadows;
        std::string more;
        float share;
    } kCases[] = {
        {"clear", 1.0f, 1.0f, true, true, "", 1.0f},
        {"grey", 0.5f, 1.0f, true, true, "", 0.25f},
        {"grey, index 1.5 with Fresnel reflection", 0.5f, 1.5f, true, true,
         "  reflect=AColor(1, 1, 1, 1);\n  fresnel=1;\n  fresnel_ior_lock=1;\n", 0.25f * 0.96f * 0.96f},
        {"not affecting shadows", 0.5f, 1.0f, false, true, "", 0.0f},
        {"without transparent shadows", 0.5f, 1.0f, true, false, "", 0.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        scene = SceneText();
        floor(albedo);
        thinPane(scene, c.colour, c.ior, c.affect, c.more);
        scene.light("LightDirect", {0, 0, 0}, L);
        viewUnderThePane(scene);
        options().enable_transp_shadows->setValue(Variant(c.transparentShadows));
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(2));
        EXPECT_NEAR(meanBeauty().r, albedo / kPiD * L * c.share, 1e-3f);
    }
}

// The refraction colour of a texture: the shadow rays read it at the hit (a grey of 0.5 on
// every texel, which the refraction colour's constant of 1 would not give).
TEST_F(LightRender, ARefractionTextureDimsTheDirectLightThroughIt) {
    open();
    const float albedo = 0.5f, L = 2.0f;
    floor(albedo);
    const std::string file = floatImage("grey", 2, 2, std::vector<float>(16, 0.5f));
    scene.add("BitmapBuffer grey_buffer {\n  file=\"" + file +
              "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap grey {\n  bitmap=grey_buffer;\n}\n\n");
    thinPane(scene, 1.0f, 1.0f, true, "  refract=grey;\n");
    scene.light("LightDirect", {0, 0, 0}, L);
    viewUnderThePane(scene);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * L * 0.25f, 1e-3f);
}

// A slab half a unit thick whose glass holds a fog of colour 0.5 reached over half a unit: the
// direct light straight down through it keeps half, and under a uniform environment the
// shadow rays through the fog give what the bounce rays through it do without them.
TEST_F(LightRender, TheFogInsideARefractionThatAffectsShadowsDimsTheLightThroughIt) {
    const std::string fog =
        "  fog_color=AColor(0.5, 0.5, 0.5, 1);\n  fog_mult=1;\n  fog_depth=0.5;\n  fog_unit_scale_on=0;\n";
    const float albedo = 0.5f;
    open();
    {
        SCOPED_TRACE("direct light");
        const float L = 2.0f;
        floor(albedo);
        thinPane(scene, 1.0f, 1.0f, true, fog, 0.51f);
        scene.light("LightDirect", {0, 0, 0}, L);
        viewUnderThePane(scene);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(2));
        EXPECT_NEAR(meanBeauty().r, albedo / kPiD * L * 0.5f, 1e-3f);
    }
    float mean[2] = {};
    for (const bool affect : {false, true}) {
        SCOPED_TRACE(affect ? "environment, affects shadows" : "environment");
        options().num_total_bounces->setValue(Variant(int32_t(8)));
        scene = SceneText();
        floor(albedo);
        thinPane(scene, 1.0f, 1.0f, affect, fog, 0.51f);
        setEnvironment({1, 1, 1});
        viewUnderThePane(scene);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(256));
        mean[affect] = meanBeauty().r;
    }
    EXPECT_GT(mean[0], 0.05f);
    EXPECT_LT(mean[0], 0.5f * albedo);
    EXPECT_NEAR(mean[1], mean[0], 0.03f * mean[0]);
}

// The same pane under a uniform environment of 1, followed through every bounce: the light
// that light sampling takes through the pane is not found again by the bounce rays that
// refract through it, so the floor shows its albedo times what the pane's two faces let
// through, once. Not affecting shadows the pane blocks light sampling, and the bounce rays
// alone bring the same light.
TEST_F(LightRender, ARefractionThatAffectsShadowsCountsTheEnvironmentBeyondItOnce) {
    open();
    options().num_total_bounces->setValue(Variant(int32_t(8)));
    const float albedo = 0.5f;
    const struct {
        float colour;
        bool affect;
    } kCases[] = {{1.0f, true}, {0.5f, true}, {0.5f, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "colour " << c.colour << (c.affect ? ", affects shadows" : ""));
        scene = SceneText();
        floor(albedo);
        thinPane(scene, c.colour, 1.0f, c.affect);
        setEnvironment({1, 1, 1});
        viewUnderThePane(scene);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(64));
        const float want = albedo * c.colour * c.colour;
        EXPECT_NEAR(meanBeauty().r, want, 0.03f * want);
    }
}

// A rough pane of glass's index (its refraction glossiness 0.6) that affects shadows, over the
// floor under a uniform environment: past the refraction or the total bounce limit at its second
// face, or with the floor's bounce rays looking for lights only (no GI), the floor shows what it
// does within the limits. Light sampling took its share of the sky through the pane and the
// bounce rays still cross it to bring theirs: they lost it at a rough pane, where the floor then
// showed light sampling's share alone (0.0625 of 0.11).
TEST_F(LightRender, ARoughPaneThatAffectsShadowsLetsTheSkyThroughAsMuchPastTheBounceLimits) {
    open();
    const float albedo = 0.5f, colour = 0.5f;
    const struct {
        const char* what;
        int32_t bounces, refractionBounces;
        bool gi;
    } kCases[] = {
        {"within the limits", 8, 8, true},
        {"one refraction bounce", 8, 1, true},
        {"one bounce", 1, 8, true},
        {"no GI", 8, 8, false},
    };
    double within = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        options().num_total_bounces->setValue(Variant(c.bounces));
        options().num_refr_bounces->setValue(Variant(c.refractionBounces));
        options().enable_gi->setValue(Variant(c.gi));
        scene = SceneText();
        floor(albedo);
        thinPane(scene, colour, 1.5f, true, "  refract_glossiness=0.6;\n");
        setEnvironment({1, 1, 1});
        viewUnderThePane(scene);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(64));
        const double mean = meanBeauty().r;
        if (within == 0) {
            // What the two faces let through, less what the rough faces turn back.
            within = mean;
            EXPECT_GT(within, 0.85 * albedo * colour * colour);
            EXPECT_LT(within, 1.01 * albedo * colour * colour);
        } else {
            EXPECT_NEAR(mean, within, 0.03 * within);
        }
    }
}

// A rectangle light over the pane: light sampling's shadow rays take its light whole through
// the pane, so the bounce rays that refract through it and meet the light count it no more, and
// the floor under the pane shows the light's form factor once.
TEST_F(LightRender, ARectangleLightThroughARefractionThatAffectsShadowsCountsOnce) {
    open();
    options().num_total_bounces->setValue(Variant(int32_t(8)));
    const float albedo = 0.8f, le = 3.0f, half = 0.5f, height = 1.0f;
    floor(albedo);
    thinPane(scene, 1.0f, 1.0f, true);
    rectangle({0, 0, height}, le, half);
    viewUnderThePane(scene);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(192));
    const double want = albedo * le * 4 * cornerFormFactor(half / height, half / height);
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

// An area light that casts no shadows over a pane, low or halfway up, of either kind: light
// sampling takes its light as if the pane were not there, weighed against the bounce rays,
// which through the pane bring only their share of it (weighed with the density light sampling
// has on the floor), so that the floor under the pane shows what it does without the pane, once:
// a rectangle's form factor, a sphere's albedo x L (r / d)^2. One that casts shadows through an
// ordinary pane the bounce rays alone bring. Without GI the floor's bounce rays look for lights
// only, through the pane as without it.
TEST_F(LightRender, AnAreaLightThatCastsNoShadowsLightsTheFloorUnderAPaneAsWithoutIt) {
    open();
    options().num_total_bounces->setValue(Variant(int32_t(8)));
    const float albedo = 0.8f, le = 3.0f, half = 0.5f, radius = 0.25f, height = 1.0f;
    const struct {
        const char* what;
        bool sphere, shadows, affect;
        float bottom;
        int samples;
        bool gi = true;
    } kCases[] = {
        {"rectangle, no shadows, ordinary pane", false, false, false, 0.01f, 192},
        {"rectangle, no shadows, pane that affects shadows", false, false, true, 0.01f, 192},
        {"rectangle, no shadows, ordinary pane halfway up", false, false, false, 0.5f, 192},
        {"rectangle, no shadows, pane that affects shadows halfway up", false, false, true, 0.5f, 192},
        {"rectangle, shadows, ordinary pane", false, true, false, 0.01f, 1024},
        {"sphere, no shadows, ordinary pane halfway up", true, false, false, 0.5f, 192},
        {"sphere, no shadows, pane that affects shadows halfway up", true, false, true, 0.5f, 192},
        {"rectangle, no shadows, ordinary pane, no GI", false, false, false, 0.01f, 192, false},
        {"rectangle, no shadows, pane that affects shadows halfway up, no GI", false, false, true, 0.5f, 192,
         false},
        {"sphere, no shadows, ordinary pane halfway up, no GI", true, false, false, 0.5f, 192, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        options().enable_gi->setValue(Variant(c.gi));
        scene = SceneText();
        floor(albedo);
        thinPane(scene, 1.0f, 1.0f, c.affect, "", c.bottom + 0.01f, c.bottom);
        const std::string more = c.shadows ? "" : "  shadows=0;\n";
        const std::string name = c.sphere ? sphere({0, 0, height}, le, radius, {1, 1, 1}, more)
                                          : rectangle({0, 0, height}, le, half, more);
        viewUnderThePane(scene);
        ASSERT_NO_FATAL_FAILURE(load());
        const LightEx* l = lightObject(name);
        ASSERT_NE(l, nullptr);
        ASSERT_GE(l->gpuLightIndex, 0);
        ASSERT_EQ(core->scene()->gpuLights().records[l->gpuLightIndex].has(kLightFlagShadows), c.shadows);
        ASSERT_NO_FATAL_FAILURE(render(c.samples));
        const double want = c.sphere ? albedo * le * (radius / height) * (radius / height)
                                     : albedo * le * 4 * cornerFormFactor(half / height, half / height);
        EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
    }
}

// A glossy floor that sees the sky and a sun (twenty times the real one's size, its disc wider
// than the floor's lobe is sharp) only through a pane of clear glass that affects shadows (index
// 1, refraction colour 0.8), from under it: the floor's reflection shows them as without the
// pane, dimmed by the pane's two faces (0.8 x 0.8), and as smooth. Light sampling and the
// bounce rays that refract through the pane share what they find there: light sampling alone
// followed the floor's lobe only by chance, and its rare samples in the lobe made sparkles.
// Also at the bounce limits, which the bounce rays carrying their share pass through the pane,
// and without GI, where a diffuse floor's bounce rays look for the sky only.
TEST_F(LightRender, AGlossyFloorReflectsTheSkyAndTheSunThroughAPaneThatAffectsShadowsAsWithoutIt) {
    open(16, 16);
    const float s = std::sqrt(0.5f), colour = 0.8f;
    const struct {
        const char* what;
        bool sun;
        int32_t bounces, refractionBounces;
        bool gi = true;
    } kCases[] = {
        {"the sky", false, 8, 8},
        {"the sky, one bounce", false, 1, 8},
        {"the sky, one refraction bounce", false, 8, 1},
        {"the sun", true, 8, 8},
        {"the sky on a diffuse floor without GI", false, 8, 8, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        options().num_total_bounces->setValue(Variant(c.bounces));
        options().num_refr_bounces->setValue(Variant(c.refractionBounces));
        options().enable_gi->setValue(Variant(c.gi));
        double mean[2] = {}, spread[2] = {};
        for (const bool pane : {false, true}) {
            scene = SceneText();
            scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                         c.gi ? scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n"
                                           "  reflect_glossiness=0.9;\n  fresnel=0;\n")
                              : scene.diffuse({0.5f, 0.5f, 0.5f}));
            if (pane) thinPane(scene, colour, 1.0f, true, "", 1.02f, 1.0f);
            // The sun towards -x, 45 degrees up, where the camera's view of the floor reflects.
            if (c.sun)
                scene.light("SunLight", {0, 0, 0}, 1, {1, 1, 1}, "  size_multiplier=20;\n", {0, 1, 0},
                            {-s, 0, -s}, {-s, 0, s});
            setEnvironment(c.sun ? V3{0, 0, 0} : V3{1, 1, 1});
            scene.camera({0.5f, 0, 0.5f}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
            ASSERT_NO_FATAL_FAILURE(load());
            ASSERT_NO_FATAL_FAILURE(render(256));
            meanAndSpread(mean[pane], spread[pane]);
        }
        ASSERT_GT(mean[0], 0.0);
        EXPECT_NEAR(mean[1], colour * colour * mean[0], 0.02 * mean[1]);
        EXPECT_LT(spread[1], 2 * spread[0] + 0.005)
            << "the pixels' relative spread without the pane: " << spread[0];
    }
}

// Shadow rays go straight through glass that affects shadows, so what the bounce rays that
// refract through it bring of the sun is the sun the way they left the floor, whatever the glass
// bends them by: a glossy floor under a wedge of glass (its top face tilted 15 degrees, index
// 1.5, which turns the rays by more than the sun's radius) reflects the sun as under a pane, the
// two faces' colour (0.8 x 0.8) of it, and as smooth. Weighed the way the rays went, most of the
// reflection was lost and the rays that the wedge turned onto the sun made sparkles.
TEST_F(LightRender, AGlossyFloorReflectsTheSunThroughAWedgeThatAffectsShadowsAsStraightThrough) {
    open(16, 16);
    options().num_total_bounces->setValue(Variant(int32_t(8)));
    const float s = std::sqrt(0.5f), colour = 0.8f, tilt = 15 * float(kPiD) / 180;
    double mean[2] = {}, spread[2] = {};
    for (const bool wedge : {false, true}) {
        SCOPED_TRACE(wedge ? "under the wedge" : "in the open");
        scene = SceneText();
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                     scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n"
                                "  reflect_glossiness=0.9;\n  fresnel=0;\n"));
        // The top face 1.5 high over the floor point the camera sees, 1.23 where the sun's way
        // crosses it (x = -1), leaning towards the sun so that the rays leave it (no total
        // reflection).
        if (wedge) thinPane(scene, colour, 1.5f, true, "", 1.5f, 1.0f, {-std::sin(tilt), 0, std::cos(tilt)});
        scene.light("SunLight", {0, 0, 0}, 1, {1, 1, 1}, "  size_multiplier=20;\n", {0, 1, 0}, {-s, 0, -s},
                    {-s, 0, s});
        scene.camera({0.5f, 0, 0.5f}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(256));
        meanAndSpread(mean[wedge], spread[wedge]);
    }
    ASSERT_GT(mean[0], 0.0);
    EXPECT_NEAR(mean[1], colour * colour * mean[0], 0.03 * mean[1]);
    EXPECT_LT(spread[1], 2 * spread[0] + 0.005) << "the pixels' relative spread in the open: " << spread[0];
}

// The sky a floor sees through a pane that affects shadows is direct light in the render
// elements, as without the pane: the share the bounce rays refracting through the pane bring
// joins light sampling's in Lighting (a diffuse floor) or Specular (a glossy one), none of it
// in GI or Reflection, which take light that bounced off a surface on the way.
TEST_F(LightRender, TheSkyThroughAPaneThatAffectsShadowsIsTheFirstHitsDirectLightInTheElements) {
    open(8, 8);
    options().num_total_bounces->setValue(Variant(int32_t(8)));
    options().enable_gi->setValue(Variant(true));
    const struct {
        const char* what;
        bool glossy;
        int direct;
    } kCases[] = {{"a diffuse floor", false, 0}, {"a glossy floor", true, 3}};
    for (const auto& c : kCases) {
        for (const bool pane : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pane ? " under the pane" : ""));
            scene = SceneText();
            scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50),
                         c.glossy
                             ? scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n"
                                          "  reflect_glossiness=0.9;\n  fresnel=0;\n")
                             : scene.diffuse({0.5f, 0.5f, 0.5f}));
            if (pane) thinPane(scene, 0.8f, 1.0f, true, "", 1.02f, 1.0f);
            setEnvironment({1, 1, 1});
            scene.camera({0.5f, 0, 0.5f}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
            ASSERT_NO_FATAL_FAILURE(load());
            ASSERT_NO_FATAL_FAILURE(bindLightElements());
            ASSERT_NO_FATAL_FAILURE(render(64));
            const double beauty = meanBeauty().r;
            ASSERT_GT(beauty, 0.1);
            for (int k = 0; k < kLightElementKinds; ++k) {
                const double mean = elementMean(kLightingElementKind + k);
                if (k == c.direct)
                    EXPECT_NEAR(mean, beauty, 0.01 * beauty) << "element " << k << " holds the light";
                else
                    EXPECT_NEAR(mean, 0.0, 0.01 * beauty) << "element " << k;
            }
        }
    }
}

// ---- Light meshes and the light list

TEST_F(LightRender, ALightMeshQuadBrightensTheGroundInFrontOfIt) {
    open();
    floor(0.8f);
    // A square standing at x = 0, facing +x, lit on its front only.
    const std::string quad = scene.lightMesh(squareMesh({0, 0, 0.6f}, {1, 0, 0}, 0.5f), {1, 1, 1}, 0, 4);
    scene.camera({4, 0, 3}, normalize(V3{-3, 0, -3}), {0, 0, 1}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    // The light pass put the quad's two triangles in the world.
    const SceneGpuLights& gpu = core->scene()->gpuLights();
    ASSERT_EQ(gpu.triangleCount, 2);
    ASSERT_EQ(gpu.devices.count(), 1);
    const softgpu::Ref<softgpu::Resource> triangles = gpu.devices[0].triangles.resource;
    ASSERT_TRUE(triangles);
    const std::vector<uint8_t> bytes = readBack(triangles);
    ASSERT_GE(bytes.size(), 2 * sizeof(HLSLTriangleLight));
    HLSLTriangleLight t[2];
    std::memcpy(t, bytes.data(), sizeof t);
    const LightEx* l = lightObject(quad);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(t[0].instanceID, l->gpuLightIndex);
    EXPECT_NEAR(t[0].area + t[1].area, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(t[0].emission[0], 4.0f);
    ASSERT_NO_FATAL_FAILURE(render(256));
    EXPECT_GT(meanBeauty().r, 0.05f) << "the ground in front of the quad";
}

// An emitting material is not in the light list: the bounce rays that find it count it
// whole, also while light sampling is on for the lights beside it (a weight against light
// sampling would lose part of its light).
TEST_F(LightRender, AnEmitterOutsideTheLightListIsCountedWholeBesideSampledLights) {
    open();
    floor(0.8f);
    scene.object(squareMesh({0, 0, 0.8f}, {0, 0, -1}, 0.5f), scene.emitter({3, 3, 3}));
    sphere({-2, 0, 0.5f}, 1, 0.25f, {0, 0, 1});
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_EQ(core->scene()->gpuLights().triangleCount, 0) << "the glowing square is no light mesh";
    ASSERT_NO_FATAL_FAILURE(render(512));
    const Pixel with = meanBeauty();
    EXPECT_GT(with.r, 0.1f) << "the floor under the glowing square";
    // The blue sphere adds no red.
    withoutLights();
    ASSERT_NO_FATAL_FAILURE(render(512));
    const Pixel without = meanBeauty();
    EXPECT_NEAR(with.r, without.r, 0.04f * without.r);
}

class ManyLightsRender : public LightRender, public ::testing::WithParamInterface<bool> {};

// Twenty point lights: without the tree 16 of them are picked per point, with it two by the
// tree; both give the sum of their light.
TEST_P(ManyLightsRender, EveryPlanAddsUpEveryLight) {
    open();
    options().enable_light_tree->setValue(Variant(GetParam()));
    options().light_tree_num_samples->setValue(Variant(int32_t(2)));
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
        scene.light("LightOmni", {x, y, z}, I);
        want += pointLit(albedo, I, {x, y, z});
    }
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(256));
    EXPECT_NEAR(meanBeauty().r, want, 0.03 * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, ManyLightsRender, ::testing::Bool());

// A hundred lamps at one spot (a lamp duplicated in place, a host's light copied a hundred times):
// the tree splits coincident lights one off at a time, so it is as deep as there are lights, and
// a walk cut short at a fixed depth never reached the deepest and counted their light as never
// picked: the floor lost a third of its light.
TEST_F(LightRender, ATreeOfAHundredCoincidentLampsReachesEveryLamp) {
    open();
    options().enable_light_tree->setValue(Variant(true));
    options().light_tree_num_samples->setValue(Variant(int32_t(2)));
    const float albedo = 0.5f;
    floor(albedo);
    const V3 at{0.3f, -0.2f, 2.0f};
    double want = 0;
    for (int i = 0; i < 100; ++i) {
        scene.light("LightOmni", at, 0.05f);
        want += pointLit(albedo, 0.05f, at);
    }
    viewFloorAt(0, 0);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(128));
    EXPECT_NEAR(meanBeauty().r, want, 0.05 * want);
}

// Point lights seen from the floor's lit point at the origin with one tree sample per point:
// a bright street lamp among 63 dim ones on a grid 3 m up, near the point or at the grid's
// corner, a lone lamp 1 m above the point with 255 as bright far down the street, and a lamp
// beside the point under a 2 x 2 m rectangle light 1 m up, whose sphere holds the point. Each
// lamp that lights the point most draws most of its samples, so the floor is smooth after a
// few; picked by distance alone, the bright lamp came in few samples and speckled the floor,
// and the far lamps drawing samples by their number would starve the near one. Weighed as
// though the rectangle's light came from no distance at all, the lamp drew one sample in a
// thousand.
TEST_F(LightRender, TheTreeGivesItsSamplesToTheLightsThatLightThePoint) {
    struct Lamp {
        V3 at;
        float intensity;
    };
    auto grid = [](int bright) {
        std::vector<Lamp> lamps;
        for (int i = 0; i < 64; ++i)
            lamps.push_back({{float(i % 8) - 3.5f, float(i / 8) - 3.5f, 3.0f}, i == bright ? 50.0f : 0.01f});
        return lamps;
    };
    std::vector<Lamp> street{{{0, 0, 1}, 1.0f}};
    for (int i = 0; i < 255; ++i)
        street.push_back({{float(i % 2) * 12 - 6, 30.0f + float(i / 2), 5.0f}, 1.0f});
    struct Case {
        const char* name;
        std::vector<Lamp> lamps;
        float rectangle = 0;  // the radiance of the rectangle light; none at 0
        int32_t samples = 16;
    };
    open();
    options().enable_light_tree->setValue(Variant(true));
    options().light_tree_num_samples->setValue(Variant(int32_t(1)));
    // Off the view's line to the point; the point lies 0.5 m in from its +x side.
    const V3 rectAt{-0.5f, 0, 1};
    const float rectHalf = 1.0f;
    for (const Case& c : {Case{"bright near", grid(27)}, Case{"bright at the corner", grid(0)},
                          Case{"near among far ones", street},
                          Case{"beside an area light", {{{0, 0.3f, 0.3f}, 1.0f}}, 0.25f, 64}}) {
        SCOPED_TRACE(c.name);
        scene = SceneText();
        const float albedo = 0.5f;
        floor(albedo);
        double want = 0;
        for (const Lamp& l : c.lamps) {
            scene.light("LightOmni", l.at, l.intensity);
            want += pointLit(albedo, l.intensity, l.at);
        }
        if (c.rectangle > 0) {
            rectangle(rectAt, c.rectangle, rectHalf);
            // The four parts of the face round the point's foot, each seen from its corner.
            const double plusX = rectHalf + rectAt.x, minusX = rectHalf - rectAt.x;
            want += albedo * c.rectangle * 2 *
                    (cornerFormFactor(plusX, rectHalf) + cornerFormFactor(minusX, rectHalf));
        }
        viewFloorAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(c.samples));
        double sum = 0, sum2 = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = beauty(x, y).r;
                sum += v;
                sum2 += v * v;
            }
        const double n = double(w) * double(h), mean = sum / n;
        const double spread = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
        EXPECT_NEAR(mean, want, 0.05 * want);
        // A tenth: the light picked less than nine times in ten (the old walk's one in two to
        // one in sixty) spreads the 16 samples' means by more; the lamp beside the rectangle,
        // which gives the point most of its light, is rightly picked some seven times in ten,
        // which 64 samples smooth.
        EXPECT_LT(spread, 0.1 * want) << "the pixels' spread about their mean " << mean;
    }
}

// A floor lit by a 4 x 4 grid of spots 2 m up facing down, with as many 2.5 m up facing the sky,
// seen at the point under the grid's middle with one tree sample per point. The tree knows that
// the upward spots cannot light it: its samples go to the spots below them (twelve of which
// reach the point), and the floor is as bright as with the tree off and far smoother than with a
// walk by distance alone, which spent every second sample on the spots above.
TEST_F(LightRender, TheTreeSpendsNoSamplesOnLightsFacingAway) {
    open();
    options().light_tree_num_samples->setValue(Variant(int32_t(1)));
    const float albedo = 0.5f, I = 4.0f, cone = 1.5f;
    const std::string spot = lines("  coneAngle=%.9g;\n  penumbraAngle=0;\n", cone);
    double want = 0;
    floor(albedo);
    for (int i = 0; i < 16; ++i) {
        const float x = float(i % 4) - 1.5f, y = float(i / 4) - 1.5f;
        scene.light("LightSpot", {x, y, 2.0f}, I, {1, 1, 1}, spot);
        scene.light("LightSpot", {x, y, 2.5f}, I, {1, 1, 1}, spot, {1, 0, 0}, {0, -1, 0}, {0, 0, -1});
        if (std::atan(std::sqrt(x * x + y * y) / 2.0f) < cone / 2) want += pointLit(albedo, I, {x, y, 2.0f});
    }
    viewFloorAt(0, 0);
    double mean[2], spread[2];
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "the tree" : "no tree");
        options().enable_light_tree->setValue(Variant(tree));
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(32));
        meanAndSpread(mean[tree], spread[tree]);
        EXPECT_NEAR(mean[tree], want, 0.03 * want);
    }
    EXPECT_NEAR(mean[1], mean[0], 0.03 * want);
    std::printf("spread of the pixels about their mean: %.4f without the tree, %.4f with it\n", spread[0],
                spread[1]);
    // 0.065 of the mean (without the tree, 16 of the 32 spots a point: 0.057); by distance
    // alone 0.18.
    EXPECT_LT(spread[1], 0.11) << "the pixels' spread about their mean";
}

// A room's worth of lights that face every way over a floor and a wall, under a glass ball with
// fog inside and in a fog of the scene's: spots facing down, up, sideways and one whose cone is a
// hemisphere; one-sided rectangles facing down, away, edge-on to the floor's middle, one of a
// mirrored frame and one scaled; a double-sided one and a sphere. The tree picks each point's
// samples by which way the lights face and the point's surface faces, and weighs the bounce rays
// that find a light by the same chance: the image comes out as without the tree, region by region.
TEST_F(LightRender, TheTreeConvergesToTheImageWithoutIt) {
    open(16, 16);
    options().num_total_bounces->setValue(Variant(int32_t(4)));
    options().light_tree_num_samples->setValue(Variant(int32_t(2)));
    floor(0.5f);
    scene.object(squareMesh({-2.5f, 0, 0}, {1, 0, 0}, 3), scene.diffuse({0.6f, 0.6f, 0.6f}));
    TriangleMesh ball = sphereMesh(0.45f, 16, 24);
    for (V3& p : ball.positions) p = p + V3{0.6f, 0.4f, 0.5f};
    scene.object(ball, scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0.2, 0.2, 0.2, 1);\n"
                                  "  refract=AColor(1, 1, 1, 1);\n  refract_ior=1.5;\n"
                                  "  refract_affect_shadows=1;\n  fog_color=AColor(0.6, 0.8, 0.9, 1);\n"
                                  "  fog_mult=1;\n  fog_depth=0.5;\n  fog_unit_scale_on=0;\n"));
    const std::string spot = lines("  coneAngle=%.9g;\n  penumbraAngle=%.9g;\n", 1.2, 0.2);
    const V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    scene.light("LightSpot", {-1, 1, 2}, 3, {1, 0.9f, 0.8f}, spot);
    scene.light("LightSpot", {0, -1, 1.5f}, 3, {1, 1, 1}, spot, x, y * -1.0f, z * -1.0f);
    scene.light("LightSpot", {1, -1.5f, 0.8f}, 3, {0.8f, 0.9f, 1}, spot, {0, 0, 1}, y, {1, 0, 0});
    scene.light("LightSpot", {-1, -1, 1.2f}, 1, {1, 1, 1}, lines("  coneAngle=%.9g;\n", 3.14159265));
    const std::string square = "  u_size=0.25;\n  v_size=0.25;\n";
    scene.light("LightRectangle", {1, 1, 1.5f}, 2, {1, 1, 1}, square);
    scene.light("LightRectangle", {-1, 0, 1.5f}, 2, {1, 1, 1}, square, x, y * -1.0f, z * -1.0f);
    scene.light("LightRectangle", {0, 1.5f, 0.5f}, 2, {1, 1, 1}, square, x, z, y * -1.0f);
    scene.light("LightRectangle", {1.5f, 0, 1}, 2, {1, 1, 1}, square, x * -1.0f, y, z);
    scene.light("LightRectangle", {0.5f, -0.5f, 1.8f}, 1, {1, 1, 1}, square, x * 2.0f, y, z * 0.5f);
    scene.light("LightRectangle", {-2, 1, 1}, 1, {1, 1, 1}, square + "  doubleSided=1;\n", y, z, x);
    sphere({0.2f, 0.8f, 1.2f}, 2, 0.15f);
    scene.camera({4, 0, 3}, {-0.8f, 0, -0.6f}, {0, 0, 1}, 60);
    std::vector<Pixel> image[2];
    for (const bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "the tree" : "no tree");
        options().enable_light_tree->setValue(Variant(tree));
        ASSERT_NO_FATAL_FAILURE(load());
        RendererOptions& o = options();
        o.scatter_fog_enable->setValue(Variant(true));
        o.scatter_fog_distance_meters->setValue(Variant(20.0f));
        o.scatter_fog_transparency->setValue(Variant::color(0.5f, 0.5f, 0.5f));
        o.scatter_fog_height_meters->setValue(Variant(1e5f));
        o.scatter_fog_color->setValue(Variant::color(0.8f, 0.8f, 0.8f));
        o.scatter_fog_emission->setValue(Variant::color(0, 0, 0));
        restart();
        ASSERT_NO_FATAL_FAILURE(render(768));
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) image[tree].push_back(beauty(px, py));
    }
    // The means of 4 x 4 regions, and the whole image's.
    double all[2] = {0, 0};
    for (int ry = 0; ry < h; ry += 4)
        for (int rx = 0; rx < w; rx += 4) {
            double mean[2] = {0, 0};
            for (int k = 0; k < 2; ++k)
                for (int py = ry; py < ry + 4; ++py)
                    for (int px = rx; px < rx + 4; ++px) {
                        const Pixel& q = image[k][size_t(py * w + px)];
                        mean[k] += (q.r + q.g + q.b) / 48.0;
                    }
            all[0] += mean[0], all[1] += mean[1];
            EXPECT_GT(mean[0], 0.0) << "region " << rx << ", " << ry;
            // Within 5 % here at 768 samples; the dimmest regions are the noisiest.
            EXPECT_NEAR(mean[1], mean[0], 0.08 * mean[0]) << "region " << rx << ", " << ry;
        }
    EXPECT_NEAR(all[1], all[0], 0.02 * all[0]);
}

}  // namespace
}  // namespace nebx::testing
