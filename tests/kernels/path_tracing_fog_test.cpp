// Renders through the environment's scattering fog, compared with the fraction of what lies
// behind that the fog's distance and transparency give in closed form.
#include <cmath>

#include "tests/kernels/path_trace_harness_test.h"

namespace nebx::testing {
namespace {

class FogRender : public PathTraceHarness {
protected:
    // A homogeneous fog as the option rows write it: the density per fog distance (1 for a
    // transparency of 0.375) and the extinction per scene unit, density over distance.
    void setFog(float distance, V3 transparency, float height = 1e5f) {
        frame.scatterFogEnable = 1;
        const float t[3] = {transparency.x, transparency.y, transparency.z};
        for (int c = 0; c < 3; ++c) {
            const float density = std::log(t[c]) / std::log(0.375f);
            frame.scatterFogDensity[c] = density;
            frame.scatterFogExtinction[c] = density / distance;
        }
        frame.scatterFogDensity[3] = frame.scatterFogExtinction[3] = 1;
        frame.scatterFogColor[3] = frame.scatterFogEmission[3] = 1;
        frame.scatterFogHeight = height;
        frame.scatterFogLightBoost = 1;
        frame.scatterFogMaxOpacity = 1;
        frame.scatterFogRaymarchStepSize = 0.3f;
        frame.scatterFogRaymarchMaxSteps = 80;
        frame.scatterFogRaymarchCutoff = 0.001f;
    }
    void setEnvironment(V3 c) {
        frame.envColor[0] = c.x;
        frame.envColor[1] = c.y;
        frame.envColor[2] = c.z;
    }
    // An emitter that shows only where it is seen, a square facing the camera at distance
    // `at` along +y; the camera looks along +y, orthographically, from the origin.
    void emitterAhead(float at, V3 glow) {
        HLSLBRDFData b = brdfRecord({0, 0, 0}, {0, 0, 0}, glow);
        b.emissionAffectsGI = 0;
        addObject("wall", squareMesh({0, at, 0}, {0, -1, 0}, 4), addBRDF(b));
        camera = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 4, 4, 0.05f);
    }
    void expectEverywhere(V3 want, float tolerance, const char* what) const {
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
    setFog(2, {0.5f, 0.25f, 0.8f});
    prepare(4, 4);
    render(4);
    expectEverywhere(
        {glow.x * std::pow(0.5f, 1.5f), glow.y * std::pow(0.25f, 1.5f), glow.z * std::pow(0.8f, 1.5f)}, 1e-4f,
        "the emitter through the fog");
}

// The fog switched off leaves the emitter as it is, whatever its other settings.
TEST_F(FogRender, FogSwitchedOffChangesNothing) {
    const V3 glow{2, 3, 4};
    emitterAhead(3, glow);
    setFog(2, {0.5f, 0.25f, 0.8f});
    frame.scatterFogEnable = 0;
    prepare(4, 4);
    render(1);
    expectEverywhere(glow, 0, "no fog");
}

// Looking straight up through a fog layer of height 1.5 at a sky of 0.5: the sky keeps
// T^(1.5 / d), and the fog's emission fills the rest.
TEST_F(FogRender, TheSkyShowsThroughAFogLayerOfItsHeightWithTheFogsEmission) {
    addObject("below", squareMesh({0, 0, -10}, {0, 0, 1}, 1), addBRDF(brdfRecord({0, 0, 0})));
    setEnvironment({0.5f, 0.5f, 0.5f});
    camera = cameraConstants({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 40, 4, 4, 0.05f);
    setFog(1, {0.5f, 0.5f, 0.5f}, 1.5f);
    const V3 emission{0.2f, 0.1f, 0};
    frame.scatterFogEmission[0] = emission.x;
    frame.scatterFogEmission[1] = emission.y;
    frame.scatterFogEmission[2] = emission.z;
    prepare(4, 4);
    render(2);
    const float keep = std::pow(0.5f, 1.5f);
    expectEverywhere(V3{0.5f, 0.5f, 0.5f} * keep + emission * (1 - keep), 1e-4f, "the sky through the layer");
}

// An endless fog under a uniform sky, nothing in the way: the view shows only the fog, its
// colour times the sky (less the fog's light beyond the cut-off, under 0.001 of it).
TEST_F(FogRender, EndlessFogShowsItsColourTimesTheLightReachingIt) {
    addObject("far", squareMesh({0, -1000, 0}, {0, 1, 0}, 1), addBRDF(brdfRecord({0, 0, 0})));
    setEnvironment({0.5f, 1.0f, 2.0f});
    camera = cameraConstants({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40, 4, 4, 0.05f);
    setFog(2, {0.5f, 0.5f, 0.5f});
    frame.scatterFogColor[0] = 0.8f;
    frame.scatterFogColor[1] = 0.6f;
    frame.scatterFogColor[2] = 0.4f;
    prepare(4, 4);
    render(2);
    expectEverywhere({0.4f, 0.6f, 0.8f}, 0.001f, "endless fog");
}

// Light below the cut-off is dropped: a ray that keeps less than it sees nothing behind.
TEST_F(FogRender, TransmittanceBelowTheCutOffSeesNothingBehind) {
    emitterAhead(3, {100, 100, 100});
    setFog(0.5f, {0.25f, 0.25f, 0.25f});  // 0.25^6 = 0.00024
    prepare(4, 4);
    render(1);
    expectEverywhere({0, 0, 0}, 0, "below the cut-off");
    frame.scatterFogRaymarchCutoff = 0.0001f;
    render(1);
    const float keep = 100 * std::pow(0.25f, 6.0f);
    expectEverywhere({keep, keep, keep}, 1e-4f, "above the cut-off");
}

// The fog starts at its start distance from the camera, and its opacity stops at the maximum.
TEST_F(FogRender, StartDistanceAndMaximumOpacityLimitTheFog) {
    const V3 glow{1, 1, 1};
    emitterAhead(3, glow);
    setFog(1, {0.5f, 0.5f, 0.5f});
    frame.scatterFogStart = 2;
    prepare(4, 4);
    render(1);
    expectEverywhere({0.5f, 0.5f, 0.5f}, 1e-4f, "one unit of fog");
    frame.scatterFogStart = 0;
    frame.scatterFogMaxOpacity = 0.6f;
    render(1);
    expectEverywhere({0.4f, 0.4f, 0.4f}, 1e-4f, "opacity held at 0.6");
}

// A fog that dims secondary rays dims the light a lit floor receives; one that does not
// leaves the floor's light alone and dims only the view of it.
TEST_F(FogRender, SecondaryRaysAreDimmedOnlyWhenTheFogAffectsThem) {
    addObject("floor", squareMesh({0, 0, 0}, {0, 0, 1}, 50), addBRDF(brdfRecord({1, 1, 1})));
    setEnvironment({1, 1, 1});
    frame.numTotalBounces = 1;
    camera = cameraConstants({0, 0, 1}, {0, 0, -1}, {0, 1, 0}, 40, 4, 4, 0.05f);
    setFog(1, {0.5f, 0.5f, 0.5f}, 0.5f);
    prepare(4, 4);
    render(64);
    // Without: the floor's radiance is 1 under the sky, seen through 0.5 units of fog.
    const float view = std::pow(0.5f, 0.5f);
    EXPECT_NEAR(meanBeauty().r, view, 0.02f);
    frame.scatterFogAffectSecRays = 1;
    render(64);
    EXPECT_LT(meanBeauty().r, 0.9f * view) << "the sky's light crosses the layer to the floor";
}

}  // namespace
}  // namespace nebx::testing
