// Renders through the environment's scattering fog, compared with the fraction of what lies
// behind that the fog's distance and transparency give in closed form.
#include <cmath>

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

}  // namespace
}  // namespace nebx::testing
