// Renders through the environment's scattering fog, compared with the fraction of what lies
// behind that the fog's distance and transparency give in closed form.
#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

class FogRender : public SceneFileRender {
protected:
    // A homogeneous fog of no colour or emission through the options (set after the load,
    // which takes the fog from the file): its transparency over the fog distance, up to its
    // height above the ground.
    void setFog(float distance, V3 transparency, float height = 1e5f) {
        RendererOptions& o = options();
        o.scatter_fog_enable->setValue(Variant(true));
        o.scatter_fog_distance_meters->setValue(Variant(distance));
        o.scatter_fog_transparency->setValue(Variant::color(transparency.x, transparency.y, transparency.z));
        o.scatter_fog_height_meters->setValue(Variant(height));
        o.scatter_fog_color->setValue(Variant::color(0, 0, 0));
        o.scatter_fog_emission->setValue(Variant::color(0, 0, 0));
        restart();
    }
    // The ground fog of the scene fog's texture mode, of that distance and height and a sharp
    // top.
    void groundFog(float distance, float height) {
        RendererOptions& o = options();
        o.scatter_fog_tex_mode->setValue(Variant(int32_t(2)));
        o.scatter_fog_tex_enable_ground_fog->setValue(Variant(true));
        o.scatter_fog_tex_ground_fog_distance->setValue(Variant(distance));
        o.scatter_fog_tex_ground_fog_height->setValue(Variant(height));
        o.scatter_fog_tex_ground_fog_transition->setValue(Variant(0.0f));
        restart();
    }
    void set(Property* p, const Variant& v) {
        p->setValue(v);
        restart();
    }
    // An emitter that shows only where it is seen, a square facing the camera at distance
    // `at` along +y; the camera looks along +y, orthographically, from the origin.
    void emitterAhead(float at, V3 glow) {
        open(4, 4);
        scene.object(squareMesh({0, at, 0}, {0, -1, 0}, 4), scene.emitter(glow, false));
        scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 0.05f);
    }
    // A floor of albedo 0.5 at height 0 under a distant light of 2 straight above, seen
    // straight down from `eye` in a 4 x 4 orthographic view of width 2, one bounce; returns
    // the floor's light, the albedo over pi times the light's.
    float litFloorFromAbove(float eye) {
        open(4, 4);
        const float albedo = 0.5f, L = 2.0f;
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50), scene.diffuse({albedo, albedo, albedo}));
        scene.light("LightDirect", {0, 0, 0}, L, {1, 1, 1}, "", {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        scene.camera({0, 0, eye}, {0, 0, -1}, {0, 1, 0}, 40, 2.0f);
        options().num_total_bounces->setValue(Variant(int32_t(1)));
        return albedo / float(M_PI) * L;
    }
    void expectEverywhere(V3 want, float tolerance, const char* what) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Pixel p = beauty(x, y);
                EXPECT_NEAR(p.r, want.x, tolerance) << what << " at " << x << ", " << y;
                EXPECT_NEAR(p.g, want.y, tolerance) << what << " at " << x << ", " << y;
                EXPECT_NEAR(p.b, want.z, tolerance) << what << " at " << x << ", " << y;
            }
    }
};

// Behind 3 units of a fog that keeps 0.5, 0.25 and 0.8 of the light over 2 units, the
// emitter keeps 0.5^1.5, 0.25^1.5 and 0.8^1.5 of its light; the fog of no colour adds none.
TEST_F(FogRender, ARayThroughHomogeneousFogKeepsTheFractionItsDistanceAndTransparencyGive) {
    const V3 glow{2, 3, 4};
    emitterAhead(3, glow);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(2, {0.5f, 0.25f, 0.8f});
    ASSERT_NO_FATAL_FAILURE(render(4));
    expectEverywhere(
        {glow.x * std::pow(0.5f, 1.5f), glow.y * std::pow(0.25f, 1.5f), glow.z * std::pow(0.8f, 1.5f)}, 1e-4f,
        "the emitter through the fog");
}

// The fog switched off leaves the emitter as it is, whatever its other settings.
TEST_F(FogRender, FogSwitchedOffChangesNothing) {
    const V3 glow{2, 3, 4};
    emitterAhead(3, glow);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(2, {0.5f, 0.25f, 0.8f});
    set(options().scatter_fog_enable, Variant(false));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere(glow, 0, "no fog");
}

// Looking straight up through a fog layer of height 1.5 at a sky of 0.5: the sky keeps
// T^(1.5 / d), and the fog's emission fills the rest.
TEST_F(FogRender, TheSkyShowsThroughAFogLayerOfItsHeightWithTheFogsEmission) {
    open(4, 4);
    scene.object(squareMesh({0, 0, -10}, {0, 0, 1}, 1), scene.diffuse({0, 0, 0}));
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {0.5f, 0.5f, 0.5f}, 1.5f);
    const V3 emission{0.2f, 0.1f, 0};
    set(options().scatter_fog_emission, Variant::color(emission.x, emission.y, emission.z));
    ASSERT_NO_FATAL_FAILURE(render(2));
    const float keep = std::pow(0.5f, 1.5f);
    expectEverywhere(V3{0.5f, 0.5f, 0.5f} * keep + emission * (1 - keep), 1e-4f, "the sky through the layer");
}

// An endless fog under a uniform sky, nothing in the way: the view shows only the fog, its
// colour times the sky (less the fog's light beyond the cut-off, under 0.001 of it).
TEST_F(FogRender, EndlessFogShowsItsColourTimesTheLightReachingIt) {
    open(4, 4);
    scene.object(squareMesh({0, -1000, 0}, {0, 1, 0}, 1), scene.diffuse({0, 0, 0}));
    setEnvironment({0.5f, 1.0f, 2.0f});
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(2, {0.5f, 0.5f, 0.5f});
    set(options().scatter_fog_color, Variant::color(0.8f, 0.6f, 0.4f));
    ASSERT_NO_FATAL_FAILURE(render(2));
    expectEverywhere({0.4f, 0.6f, 0.8f}, 0.001f, "endless fog");
}

// Light below the cut-off is dropped: a ray that keeps less than it sees nothing behind, one
// that keeps more sees what is there. (The options take cut-offs from 0.001 up.)
TEST_F(FogRender, TransmittanceBelowTheCutOffSeesNothingBehind) {
    emitterAhead(3, {100, 100, 100});
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(0.5f, {0.25f, 0.25f, 0.25f});  // 0.25^6 = 0.00024 under the cut-off of 0.001
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere({0, 0, 0}, 0, "below the cut-off");
    setFog(0.75f, {0.25f, 0.25f, 0.25f});  // 0.25^4 = 0.0039 above it
    ASSERT_NO_FATAL_FAILURE(render(1));
    const float keep = 100 * std::pow(0.25f, 4.0f);
    expectEverywhere({keep, keep, keep}, 1e-4f, "above the cut-off");
    set(options().scatter_fog_raymarch_cutoff, Variant(0.005f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere({0, 0, 0}, 0, "below a higher cut-off");
}

// The fog starts at its start distance from the camera, and its opacity stops at the maximum.
TEST_F(FogRender, StartDistanceAndMaximumOpacityLimitTheFog) {
    const V3 glow{1, 1, 1};
    emitterAhead(3, glow);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {0.5f, 0.5f, 0.5f});
    set(options().scatter_fog_start_meters, Variant(2.0f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere({0.5f, 0.5f, 0.5f}, 1e-4f, "one unit of fog");
    set(options().scatter_fog_start_meters, Variant(0.0f));
    set(options().scatter_fog_max_opacity, Variant(0.6f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere({0.4f, 0.4f, 0.4f}, 1e-4f, "opacity held at 0.6");
}

// A fog that dims secondary rays dims the light a lit floor receives; one that does not
// leaves the floor's light alone and dims only the view of it.
TEST_F(FogRender, SecondaryRaysAreDimmedOnlyWhenTheFogAffectsThem) {
    open(4, 4);
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50), scene.diffuse({1, 1, 1}));
    setEnvironment({1, 1, 1});
    options().num_total_bounces->setValue(Variant(int32_t(1)));
    scene.camera({0, 0, 1}, {0, 0, -1}, {0, 1, 0}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {0.5f, 0.5f, 0.5f}, 0.5f);
    ASSERT_NO_FATAL_FAILURE(render(64));
    // Without: the floor's radiance is 1 under the sky, seen through 0.5 units of fog.
    const float view = std::pow(0.5f, 0.5f);
    EXPECT_NEAR(meanBeauty().r, view, 0.02f);
    set(options().scatter_fog_affect_sec_rays, Variant(true));
    ASSERT_NO_FATAL_FAILURE(render(64));
    EXPECT_LT(meanBeauty().r, 0.9f * view) << "the sky's light crosses the layer to the floor";
}

// A mirror 1 unit ahead, tilted by 45 degrees, shows an emitter 2 units above it: the view
// crosses 3 units of fog, and the fog's emission fills what it takes, though the fog does
// not affect secondary rays (the mirror's ray carries the view, not bounced light).
TEST_F(FogRender, AMirrorShowsTheFogAlongTheWholeWayOfTheView) {
    open(4, 4);
    const V3 glow{2, 3, 4};
    scene.object(squareMesh({0, 1, 0}, normalize(V3{0, -1, 1}), 2),
                 scene.zelk("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n"
                            "  reflect_glossiness=1;\n  fresnel=0;\n"));
    scene.object(squareMesh({0, 1, 2}, {0, 0, -1}, 4), scene.emitter(glow));
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {0.5f, 0.5f, 0.5f});
    const V3 emission{0.2f, 0.1f, 0};
    set(options().scatter_fog_emission, Variant::color(emission.x, emission.y, emission.z));
    ASSERT_FALSE(options().scatter_fog_affect_sec_rays->getBool());
    ASSERT_NO_FATAL_FAILURE(render(1));
    const float keep = 0.125f;
    expectEverywhere(glow * keep + emission * (1 - keep), 1e-4f, "the emitter in the mirror");
}

// A direct light from straight above, under a black sky, lights the fog in front of a black
// wall 3 units ahead: the fog sends its colour times the light's irradiance over 4 pi (its
// even phase) along the view, times what 3 units of it take, 1 - 0.5^1.5.
TEST_F(FogRender, ADirectLightLightsTheFog) {
    open(4, 4);
    const float E = 10;
    scene.object(squareMesh({0, 3, 0}, {0, -1, 0}, 4), scene.diffuse({0, 0, 0}));
    scene.light("LightDirect", {0, 0, 0}, E, {1, 1, 1}, "", {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    setEnvironment({0, 0, 0});
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 0.05f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(2, {0.5f, 0.5f, 0.5f});
    const V3 colour{1, 0.5f, 0.25f};
    set(options().scatter_fog_color, Variant::color(colour.x, colour.y, colour.z));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const float lit = E / (4 * float(M_PI)) * (1 - std::pow(0.5f, 1.5f));
    expectEverywhere(colour * lit, 1e-3f, "the lit fog");
    // Scattering only infinite lights keeps a distant one; switching the lights off drops it.
    set(options().scatter_fog_only_inf_direct_lights, Variant(true));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere(colour * lit, 1e-3f, "the lit fog, infinite lights only");
    set(options().enable_lights, Variant(false));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere({0, 0, 0}, 0, "no lights");
}

// ---- The built-in smoke and the ground fog

class FogSmokeRender : public FogRender {
protected:
    // A square orthographic view of `width` along +y, `pixels` across, at a white emitter
    // `at` units ahead, through a fog of no colour that keeps 0.5 over that distance, the
    // built-in smoke of that size in it, no ground fog.
    void smokeAhead(float width, float size, float at = 2, int pixels = 16) {
        open(pixels, pixels);
        scene.object(squareMesh({0, at, 0}, {0, -1, 0}, 4 * width), scene.emitter({1, 1, 1}, false));
        scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, width);
        ASSERT_NO_FATAL_FAILURE(load());
        setFog(at, {0.5f, 0.5f, 0.5f});
        RendererOptions& o = options();
        o.scatter_fog_tex_mode->setValue(Variant(int32_t(1)));
        o.scatter_fog_tex_enable_ground_fog->setValue(Variant(false));
        o.scatter_fog_tex_size_meters->setValue(Variant(size));
        restart();
    }
    // The fog's optical depth before each pixel, ln(1 / what reaches it of the emitter).
    std::vector<float> depths() {
        std::vector<float> d;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) d.push_back(-std::log(std::max(beauty(x, y).r, 1e-6f)));
        return d;
    }
    static float mean(const std::vector<float>& v) {
        float sum = 0;
        for (float x : v) sum += x;
        return sum / float(v.size());
    }
    // The mean difference between horizontal neighbours: the detail of the image.
    float detail(const std::vector<float>& d) const {
        float sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w; ++x) sum += std::fabs(d[size_t(y * w + x)] - d[size_t(y * w + x - 1)]);
        return sum / float(h * (w - 1));
    }
};

// The smoke thins the fog in patches: every pixel sees at most the plain fog's depth, their
// mean well below it and spread across the view; the same settings give the same image.
TEST_F(FogSmokeRender, BuiltInSmokeBreaksTheFogIntoPatchesOfThinnerFog) {
    ASSERT_NO_FATAL_FAILURE(smokeAhead(8, 0.5f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> d = depths();
    const float plain = std::log(2.0f);  // the fog keeps 0.5 of the emitter
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    EXPECT_LE(*hi, plain + 1e-4f) << "the smoke's density is at most 1";
    EXPECT_LT(mean(d), 0.8f * plain) << "the smoke thins the fog";
    EXPECT_GT(*hi - *lo, 0.3f * plain) << "the smoke varies across the view";
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> again = depths();
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(again[i], d[i], 1e-5f) << "pixel " << i;
}

// More octaves add finer detail to the smoke at the same size: neighbouring pixels of a view
// 16 pixels to the smoke's size differ more, through a fog too shallow to smooth the detail.
TEST_F(FogSmokeRender, MoreSmokeIterationsAddFinerDetail) {
    ASSERT_NO_FATAL_FAILURE(smokeAhead(8, 2.0f, 0.25f, 64));
    set(options().scatter_fog_tex_num_iterations, Variant(int32_t(1)));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> one = depths();
    set(options().scatter_fog_tex_num_iterations, Variant(int32_t(5)));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> five = depths();
    EXPECT_GT(detail(five), 1.4f * detail(one));
}

// A larger exponent thins the smoke: no pixel sees more fog than before, and their mean
// much less.
TEST_F(FogSmokeRender, ALargerSmokeExponentThinsTheSmoke) {
    ASSERT_NO_FATAL_FAILURE(smokeAhead(8, 0.5f));
    set(options().scatter_fog_tex_exponent, Variant(1.0f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> soft = depths();
    set(options().scatter_fog_tex_exponent, Variant(3.0f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> thin = depths();
    for (size_t i = 0; i < soft.size(); ++i) EXPECT_LE(thin[i], soft[i] + 1e-4f) << "pixel " << i;
    EXPECT_LT(mean(thin), 0.7f * mean(soft));
}

// Beyond the last step the rest of the ray takes the smoke's mean density, not that of one
// point of it: a view that the steps hardly enter is even, and thinner than the plain fog.
TEST_F(FogSmokeRender, TheRestOfARayBeyondTheStepsTakesTheSmokesMeanDensity) {
    ASSERT_NO_FATAL_FAILURE(smokeAhead(8, 0.5f));
    set(options().scatter_fog_raymarch_step_size_meters, Variant(0.001f));
    set(options().scatter_fog_raymarch_max_steps, Variant(int32_t(1)));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const std::vector<float> d = depths();
    const float plain = std::log(2.0f);
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    EXPECT_LT(*hi - *lo, 0.02f * plain) << "no speckle of single points";
    EXPECT_LT(mean(d), 0.8f * plain) << "the smoke's mean thins the fog";
}

struct GroundFogCase {
    const char* what;
    int32_t mode;  // the texture mode
    float height, transition;
    float transparency;  // of the fog's own density over 2 units: 1 for none
    bool lit;            // a black wall and the fog coloured under a light from above; else an emitter
};

void PrintTo(const GroundFogCase& c, std::ostream* os) { *os << c.what; }

class GroundFogRender : public FogRender, public ::testing::WithParamInterface<GroundFogCase> {};

// Level rays 3 units along +y through a fog that keeps T over 2 units, at heights -0.375 to
// 1.375 in rows of 0.25, at a white emitter or a black wall, the fog coloured then under a
// distant light from straight above. The ground fog, of distance 1, keeps 0.375 over a unit
// below its height, a smoothly falling share of that over its transition above, the same
// with the smoke (which varies only the fog's own density, none here): what passes is
// T^1.5 times 0.375^(3 share), the fog's light fills what it takes.
TEST_P(GroundFogRender, TheGroundFogFillsTheRowsBelowItsHeight) {
    const GroundFogCase& c = GetParam();
    open(8, 8);
    const float E = 10;
    const V3 colour{1, 0.5f, 0.25f};
    if (c.lit) {
        scene.object(squareMesh({0, 3, 0.5f}, {0, -1, 0}, 4), scene.diffuse({0, 0, 0}));
        scene.light("LightDirect", {0, 0, 0}, E, {1, 1, 1}, "", {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    } else {
        scene.object(squareMesh({0, 3, 0.5f}, {0, -1, 0}, 4), scene.emitter({1, 1, 1}, false));
    }
    scene.camera({0, 0, 0.5f}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(2, {c.transparency, c.transparency, c.transparency});
    RendererOptions& o = options();
    if (c.lit) o.scatter_fog_color->setValue(Variant::color(colour.x, colour.y, colour.z));
    o.scatter_fog_tex_mode->setValue(Variant(c.mode));
    o.scatter_fog_tex_enable_ground_fog->setValue(Variant(true));
    o.scatter_fog_tex_ground_fog_distance->setValue(Variant(1.0f));
    o.scatter_fog_tex_ground_fog_height->setValue(Variant(c.height));
    o.scatter_fog_tex_ground_fog_transition->setValue(Variant(c.transition));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    const V3 light = c.lit ? colour * (E / (4 * float(M_PI))) : V3{0, 0, 0};
    for (int y = 0; y < h; ++y) {
        const float z = 1.375f - 0.25f * float(y);
        float share = 0;
        if (c.mode != 0) {
            const float x = c.transition > 0 ? std::clamp((z - c.height) / c.transition, 0.0f, 1.0f)
                                             : (z <= c.height ? 0.0f : 1.0f);
            share = 1 - x * x * (3 - 2 * x);
        }
        const float keep = std::pow(c.transparency, 1.5f) * std::pow(0.375f, 3 * share);
        const V3 want = (c.lit ? V3{0, 0, 0} : V3{1, 1, 1}) * keep + light * (1 - keep);
        for (int x = 0; x < w; ++x) {
            const Pixel p = beauty(x, y);
            EXPECT_NEAR(p.r, want.x, 1e-3f) << c.what << " at height " << z;
            EXPECT_NEAR(p.g, want.y, 1e-3f) << c.what << " at height " << z;
            EXPECT_NEAR(p.b, want.z, 1e-3f) << c.what << " at height " << z;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, GroundFogRender,
                         ::testing::Values(GroundFogCase{"sharp_top", 2, 0.5f, 0, 0.5f, false},
                                           GroundFogCase{"higher_top", 2, 1.0f, 0, 0.5f, false},
                                           GroundFogCase{"transition", 2, 0.5f, 0.5f, 0.5f, false},
                                           GroundFogCase{"with_smoke_lit", 1, 0.25f, 0.5f, 1, true},
                                           GroundFogCase{"plain_fog_has_none", 0, 0.5f, 0, 0.5f, false}),
                         [](const ::testing::TestParamInfo<GroundFogCase>& info) {
                             return std::string(info.param.what);
                         });

// A floor under a direct light straight above, seen from above through a ground fog of
// height 0.5 and distance 1 in a fog of no density: the view keeps 0.375^0.5 of the floor's
// light K, and a fog that dims secondary rays dims the light on its way down as much again.
TEST_F(FogRender, TheGroundFogDimsTheLightReachingTheFloor) {
    const float K = litFloorFromAbove(2);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {1, 1, 1});
    groundFog(1, 0.5f);
    ASSERT_NO_FATAL_FAILURE(render(1));
    const float view = std::pow(0.375f, 0.5f);
    expectEverywhere(V3{K, K, K} * view, 1e-4f, "the floor through the layer");
    set(options().scatter_fog_affect_sec_rays, Variant(true));
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectEverywhere(V3{K, K, K} * (view * view), 1e-4f, "the floor's light through the layer too");
}

// A black floor seen at 45 degrees from 30 units up, through a ground fog of height 0.5 and
// distance 1 in a fog of no density of its own, white, under a distant light of E straight
// above: the steps end high above the layer, which the rest of the ray crosses. The layer
// keeps 0.375^(0.5 sqrt 2) of the floor and is lit as it lies: fully in the open, not at all
// in the shadow of a roof over it that the view passes beside.
struct DistantLayerCase {
    const char* what;
    bool roof;
};

void PrintTo(const DistantLayerCase& c, std::ostream* os) { *os << c.what; }

class DistantGroundFogRender : public FogRender, public ::testing::WithParamInterface<DistantLayerCase> {};

TEST_P(DistantGroundFogRender, TheRestOfARayLightsTheGroundFogWhereTheLayerLies) {
    const DistantLayerCase& c = GetParam();
    open(4, 4);
    const float E = 10;
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 100), scene.diffuse({0, 0, 0}));
    if (c.roof) scene.object(squareMesh({0, 0, 10}, {0, 0, -1}, 8), scene.diffuse({0, 0, 0}));
    scene.light("LightDirect", {0, 0, 0}, E, {1, 1, 1}, "", {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    setEnvironment({0, 0, 0});
    const float r = std::sqrt(0.5f);
    scene.camera({-30, 0, 30}, {r, 0, -r}, {r, 0, r}, 40, 2.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    setFog(1, {1, 1, 1});
    options().scatter_fog_color->setValue(Variant::color(1, 1, 1));
    groundFog(1, 0.5f);
    ASSERT_NO_FATAL_FAILURE(render(16));
    const float lit = c.roof ? 0.0f : E / (4 * float(M_PI)) * (1 - std::pow(0.375f, 0.5f / r));
    expectEverywhere(V3{lit, lit, lit}, 0.01f, c.what);
}

INSTANTIATE_TEST_SUITE_P(Layers, DistantGroundFogRender,
                         ::testing::Values(DistantLayerCase{"open", false},
                                           DistantLayerCase{"under_a_roof", true}),
                         [](const ::testing::TestParamInfo<DistantLayerCase>& info) {
                             return std::string(info.param.what);
                         });

// ---- A fog of the scene file whose inputs are textures

// Grey texels of distinct values (1 + x + 4 y) / 16, and coloured ones.
V3 greyTexel(int x, int y) {
    const float d = float(1 + x + 4 * y) / 16.0f;
    return {d, d, d};
}
V3 colourTexel(int x, int y) { return {0.2f + 0.2f * float(x), 0.2f + 0.2f * float(y), 0.5f}; }

struct FogTextureCase {
    const char* what;
    const char* input;  // the fog's parameter the texture feeds
    V3 (*texel)(int x, int y);
    bool emitterAhead;  // a white emitter 3 units ahead; else nothing ahead (an endless fog)
    V3 sky;
    // The pixel that sees texel t.
    std::function<V3(V3 t)> expected;
    float tolerance;
};

void PrintTo(const FogTextureCase& c, std::ostream* os) { *os << c.what; }

class FogTextureRender : public FogRender, public ::testing::WithParamInterface<FogTextureCase> {
protected:
    // The file's fog (distance 1, transparency 0.5, no colour or emission, up to `height`)
    // whose `input` is a 4 x 4 picture of these texels, top row first, through a
    // UVWGenChannel of that uvw_transform over the world's coordinates.
    void texturedFog(const char* input, V3 (*texel)(int x, int y), const std::string& uvwTransform,
                     float height = 100) {
        std::vector<float> rgba;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const V3 t = texel(x, y);
                rgba.insert(rgba.end(), {t.x, t.y, t.z, 1.0f});
            }
        const std::string file = floatImage("fog_texels", 4, 4, rgba);
        scene.add("UVWGenChannel fog_uvw {\n  uvw_transform=" + uvwTransform +
                  ";\n}\n"
                  "BitmapBuffer fog_buffer {\n  file=\"" +
                  file +
                  "\";\n  color_space=0;\n  gamma=1;\n}\n"
                  "TexBitmap fog_tex {\n  bitmap=fog_buffer;\n  uvwgen=fog_uvw;\n}\n"
                  "EnvironmentFog fog {\n  color=Color(0, 0, 0);\n  emission=Color(0, 0, 0);\n  distance=1;\n"
                  "  transparency=Color(0.5, 0.5, 0.5);\n  use_height=1;\n  height=" +
                  std::to_string(height) +
                  ";\n  step_size=0.25;\n  max_steps=64;\n  cutoff_threshold=0.001;\n  affect_gi=0;\n  " +
                  input +
                  "=fog_tex;\n}\n"
                  "SettingsEnvironment environment {\n  environment_volume=List(fog);\n}\n");
    }
};

// Through 3 units of fog (distance 1, transparency 0.5 unless textured) to a white emitter,
// or through an endless fog with nothing behind it: each pixel of a 4 x 4 view sees the
// texel of the fog's texture that lies on its ray, the texture laid over the world's x and
// z so that its texel stays the same along the ray.
TEST_P(FogTextureRender, EachPixelSeesTheFogItsTexelGives) {
    const FogTextureCase& c = GetParam();
    open(4, 4);
    // u = (x + 1) / 2 and v = (z + 1) / 2: pixel (x, y) of the orthographic view of width 2
    // sees texel (x, y).
    texturedFog(
        c.input, c.texel,
        "Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0, 0.5), Vector(0, 0.5, 0)), Vector(0.5, 0.5, 0))");
    if (c.emitterAhead)
        scene.object(squareMesh({0, 3, 0}, {0, -1, 0}, 4), scene.emitter({1, 1, 1}, false));
    else
        scene.object(squareMesh({0, -1000, 0}, {0, 1, 0}, 1), scene.diffuse({0, 0, 0}));
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 2.0f);
    setEnvironment(c.sky);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_EQ(options().scatter_fog_tex_mode->getInt(), 2) << "the file's fog is textured";
    // One frame: its rays leave the pixel centres, each on its texel's centre.
    ASSERT_NO_FATAL_FAILURE(render(1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const V3 want = c.expected(c.texel(x, y));
            const Pixel p = beauty(x, y);
            EXPECT_NEAR(p.r, want.x, c.tolerance) << c.what << " at " << x << ", " << y;
            EXPECT_NEAR(p.g, want.y, c.tolerance) << c.what << " at " << x << ", " << y;
            EXPECT_NEAR(p.b, want.z, c.tolerance) << c.what << " at " << x << ", " << y;
        }
}

V3 pow3(V3 t) { return {t.x * t.x * t.x, t.y * t.y * t.y, t.z * t.z * t.z}; }

// A floor under a direct light straight above, seen from inside a fog layer of height 1
// whose density a texture gives over the floor's x and y (so that it stays the same along
// the vertical rays): the view keeps 0.5^(d / 2) of the floor's light K, and a fog that
// dims secondary rays dims the light on its way down by 0.5^d more. So the floor seen with
// the light dimmed is the one seen without, cubed, over K squared.
TEST_F(FogTextureRender, LightReachingTheFloorCrossesTheFogItsTexelGives) {
    const float K = litFloorFromAbove(0.5f);
    texturedFog(
        "density_tex", greyTexel,
        "Transform(Matrix(Vector(0.5, 0, 0), Vector(0, 0.5, 0), Vector(0, 0, 1)), Vector(0.5, 0.5, 0))",
        1.0f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    std::vector<float> seen;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) seen.push_back(beauty(x, y).r);
    set(options().scatter_fog_affect_sec_rays, Variant(true));
    ASSERT_NO_FATAL_FAILURE(render(1));
    float lowest = 1, highest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = seen[size_t(y * w + x)];
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            EXPECT_NEAR(beauty(x, y).r, v * v * v / (K * K), 1e-4f) << "at " << x << ", " << y;
        }
    // Densities from 1/16 to 1 under the pixels: the view keeps 0.5^(1/32) to 0.5^(1/2).
    EXPECT_NEAR(highest, K * std::pow(0.5f, 1.0f / 32), 1e-4f);
    EXPECT_NEAR(lowest, K * std::pow(0.5f, 0.5f), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FogTextureRender,
    ::testing::Values(
        // The density scales the extinction: the emitter keeps 0.5^(3 d).
        FogTextureCase{"density",
                       "density_tex",
                       greyTexel,
                       true,
                       {0, 0, 0},
                       [](V3 t) {
                           const float k = std::pow(0.5f, 3 * t.x);
                           return V3{k, k, k};
                       },
                       1e-4f},
        // The transparency replaces the fog's: the emitter keeps T^3.
        FogTextureCase{"transparency", "transparency_tex", colourTexel, true, {0, 0, 0}, pow3, 1e-4f},
        // The emission fills what the fog takes of the emitter, 1 - 0.5^3.
        FogTextureCase{"emission",
                       "emission_tex",
                       colourTexel,
                       true,
                       {0, 0, 0},
                       [](V3 t) {
                           return V3{0.125f, 0.125f, 0.125f} + t * 0.875f;
                       },
                       1e-4f},
        // The colour times the sky's light, where an endless fog hides everything else.
        FogTextureCase{"colour",
                       "color_tex",
                       colourTexel,
                       false,
                       {0.5f, 1.0f, 2.0f},
                       [](V3 t) {
                           return V3{t.x * 0.5f, t.y * 1.0f, t.z * 2.0f};
                       },
                       0.002f}),
    [](const ::testing::TestParamInfo<FogTextureCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace nebx::testing
