// Renders of small scenes loaded from scene files and rendered by the core's frame loop,
// compared with values known in closed form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Data/compute_kernels.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/validation.h"
#include "platform/softgpu/worker_threads.h"
#include "src/materials/brdf_conversion.h"
#include "src/outputs/output_kinds.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/tamiro_core_internals_test.h"
#include "tests/kernels/render_constants_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

// The mean beauty of a sphere's pixels near the centre of an orthographic view of it and at
// its outline.
struct OutlineMeans {
    double centre = 0, rim = 0;
    int centreCount = 0, rimCount = 0;
};

class RenderTest : public SceneFileRender {
protected:
    // A sphere of 6 x 12 segments (smooth-shaded or flat) of `material` under a white
    // environment, seen from above its equator through an orthographic camera, so that a
    // pixel's distance from the image's centre is its distance from the sphere's axis of view.
    OutlineMeans sphereFurnace(const char* material, bool smooth, int frames, int rings = 6) {
        const int size = 48;
        const float view = 2.4f;
        scene = SceneText();
        TriangleMesh sphere = sphereMesh(1, rings, 2 * rings);
        if (!smooth) sphere.normals.clear();
        scene.object(sphere, scene.zelk(material), 1);
        setEnvironment({1, 1, 1});
        scene.camera({3.0f, -3.6f, 2.4f}, {-3.0f, 3.6f, -2.4f}, {0, 0, 1}, 40, view);
        OutlineMeans m;
        load();
        if (::testing::Test::HasFatalFailure()) return m;
        render(frames);
        if (::testing::Test::HasFatalFailure()) return m;
        const uint32_t id = uint32_t(instanceOfObject(1)) + 1;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if ((surfaceId(x, y) & 0xFFFFFFu) != id) continue;
                const float px = ((float(x) + 0.5f) / float(size) - 0.5f) * view,
                            py = ((float(y) + 0.5f) / float(size) - 0.5f) * view;
                const float r = std::sqrt(px * px + py * py);
                if (r < 0.5f) m.centre += beauty(x, y).r, ++m.centreCount;
                if (r > 0.85f) m.rim += beauty(x, y).r, ++m.rimCount;
            }
        if (m.centreCount) m.centre /= m.centreCount;
        if (m.rimCount) m.rim /= m.rimCount;
        return m;
    }
    // The mean beauty (red) of a cube of a BRDFZelkMtl of these parameter lines under a white
    // environment, over its pixels, seen at 47 to 63 degrees off its faces' normals; -1 when it
    // did not render or no pixel sees it.
    double cubeFurnace(const std::string& material, int frames) {
        scene = SceneText();
        scene.object(cubeMesh(1, false), scene.zelk(material), 1);
        setEnvironment({1, 1, 1});
        scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
        load();
        if (::testing::Test::HasFatalFailure()) return -1;
        render(frames);
        if (::testing::Test::HasFatalFailure()) return -1;
        return objectMean(1);
    }
    void openSphereFurnace() {
        open(48, 48);
        for (auto* p : {options().num_total_bounces, options().num_refl_bounces, options().num_refr_bounces})
            p->setValue(Variant(int32_t(15)));
    }
};

void expectNear(const SceneFileRender::Pixel& p, V3 want, float relative, const char* what) {
    EXPECT_NEAR(p.r, want.x, relative * std::fmax(want.x, 1e-3f)) << what;
    EXPECT_NEAR(p.g, want.y, relative * std::fmax(want.y, 1e-3f)) << what;
    EXPECT_NEAR(p.b, want.z, relative * std::fmax(want.z, 1e-3f)) << what;
}

// A mirror without Fresnel, and clear glass of index 1.5.
const char* const kMirror =
    "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n  reflect_glossiness=1;\n  fresnel=0;\n";
const char* const kGlass =
    "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n  reflect_glossiness=1;\n  fresnel=1;\n"
    "  fresnel_ior_lock=1;\n  refract=AColor(1, 1, 1, 1);\n  refract_glossiness=1;\n  refract_ior=1.5;\n";

// A diffuse wall of albedo a that also emits le, lighting the scene.
std::string glowingWall(SceneText& s, float a, float le) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "  diffuse=AColor(%g, %g, %g, 1);\n  reflect=AColor(0, 0, 0, 1);\n"
                  "  self_illumination=AColor(%g, %g, %g, 1);\n  self_illumination_gi=1;\n",
                  a, a, a, le, le, le);
    return s.zelk(text);
}

// A white diffuse cube under a uniform environment is invisible: every pixel shows the
// environment, whether it sees the cube or the background.
TEST_F(RenderTest, WhiteFurnaceShowsTheEnvironment) {
    open(16, 16);
    withMaterialIds();
    scene.object(cubeMesh(1, false), scene.diffuse({1, 1, 1}), 7);
    const V3 env{0.5f, 0.6f, 0.7f};
    setEnvironment(env);
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    const int32_t cube = instanceOfObject(7);
    ASSERT_GE(cube, 0);
    EXPECT_EQ(surfaceId(8, 8), uint32_t(cube) + 1) << "the centre pixel sees the cube";
    EXPECT_EQ(materialVar(8, 8, 0), 7u) << "object id";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expectNear(beauty(x, y), env, 0.01f, "furnace pixel");
}

// A mirror tilted by 45 degrees sends the centre of the view straight up into an emitter
// and the sides past it into the environment; the first-hit outputs describe the mirror.
TEST_F(RenderTest, MirrorReflectsTheEmitterAboveItAndTheEnvironmentBeside) {
    open(16, 16);
    withMaterialIds();
    const std::string mirror = scene.zelk(kMirror);
    const V3 glow{2, 1, 0.5f};
    scene.object(squareMesh({0, 5, 0}, normalize(V3{0, -1, 1}), 2), mirror, 3);
    scene.object(squareMesh({0, 5, 5}, {0, 0, -1}, 1), scene.emitter(glow), 4);
    const V3 env{0.1f, 0.2f, 0.3f};
    setEnvironment(env);
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectNear(beauty(8, 8), glow, 1e-4f, "centre: the emitter in the mirror");
    expectNear(beauty(0, 8), env, 1e-4f, "left edge: the environment in the mirror");
    expectNear(beauty(15, 8), env, 1e-4f, "right edge: the environment in the mirror");
    const int32_t mirrorId = instanceOfObject(3);
    ASSERT_GE(mirrorId, 0);
    EXPECT_EQ(surfaceId(8, 8), uint32_t(mirrorId) + 1);
    EXPECT_EQ(surfaceId(0, 8), uint32_t(mirrorId) + 1);
    EXPECT_EQ(materialVar(8, 8, 0), 3u);
    // The material id the import derives from the name of the mirror's BRDF.
    EXPECT_EQ(materialVar(8, 8, 1), materialIdHash(SceneText::brdfOf(mirror).c_str(), 0));
    const Pixel a = albedo(8, 8);
    EXPECT_NEAR(a.r, 1, 1e-3f);
    EXPECT_NEAR(a.a, 1, 1e-3f);
    const Pixel nd = normalDepth(8, 8);
    EXPECT_NEAR(nd.g, -std::sqrt(0.5f), 2e-3f);
    EXPECT_NEAR(nd.b, std::sqrt(0.5f), 2e-3f);
    // The depth along the view axis: the centre pixel's ray (x, 1, z) meets z = y - 5.
    const float z = (0.5f * 16 - 8.5f) / 16 * cameraRecord().precalc;
    EXPECT_NEAR(nd.a, 5.0f / (1.0f - z), 5e-3f);
    const Pixel beautyOut = output(8, 8);
    EXPECT_NEAR(beautyOut.r, glow.x, 2e-3f);
    EXPECT_NEAR(beautyOut.a, 1, 1e-3f);
}

// With a solid background override, the tilted mirror's view shows the background where it
// is used for mirrors and refraction, and the environment that lights the scene else; so does
// a view through a pane of clear glass.
struct ViewBackgroundCase {
    bool glass;
    bool useForMirror;
};
class ViewBackgroundTest : public SceneFileRender,
                           public ::testing::WithParamInterface<ViewBackgroundCase> {};

TEST_P(ViewBackgroundTest, AMirrorOrGlassShowsTheBackgroundWhenItIsUsedForThem) {
    const ViewBackgroundCase c = GetParam();
    open(16, 16);
    if (c.glass)
        scene.object(squareMesh({0, 2, 0}, {0, -1, 0}, 3), scene.zelk(kGlass));
    else
        scene.object(squareMesh({0, 5, 0}, normalize(V3{0, -1, 1}), 2), scene.zelk(kMirror));
    const V3 env{0.1f, 0.2f, 0.3f}, bg{0.7f, 0.4f, 0.2f};
    setEnvironment(env);
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    // The scene's environment decides the background: the override is set after the load.
    RendererOptions& o = options();
    o.bg_mode->setValue(Variant(int32_t(1)));
    o.bg_color->setValue(Variant::color(bg.x, bg.y, bg.z));
    o.bg_intensity->setValue(Variant(2.0f));
    o.bg_use_for_refr_and_mirror->setValue(Variant(c.useForMirror));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(c.glass ? 16 : 1));
    const V3 want = c.useForMirror ? bg * 2.0f : env;
    for (int x : {0, 8, 15}) expectNear(beauty(x, 8), want, c.glass ? 0.02f : 1e-4f, "the view's background");
}
INSTANTIATE_TEST_SUITE_P(Views, ViewBackgroundTest,
                         ::testing::Values(ViewBackgroundCase{false, true}, ViewBackgroundCase{false, false},
                                           ViewBackgroundCase{true, true}, ViewBackgroundCase{true, false}));

// Under a black environment and no lights, a diffuse square of albedo a facing the camera
// shows only the ambient light: a x its colour x its intensity (none by default).
class AmbientLightTest : public SceneFileRender, public ::testing::WithParamInterface<float> {};

TEST_P(AmbientLightTest, ADiffuseSurfaceReflectsTheAmbientLight) {
    const float intensity = GetParam();
    open(4, 4);
    scene.object(squareMesh({0, 0, 0}, {0, -1, 0}, 2), scene.diffuse({0.5f, 0.25f, 0.8f}));
    setEnvironment({0, 0, 0});
    options().ambient_color->setValue(Variant::color(0.5f, 1.0f, 2.0f));
    options().ambient_intensity->setValue(Variant(intensity));
    scene.camera({0, -5, 0}, {0, 1, 0}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    const V3 want = V3{0.5f * 0.5f, 0.25f * 1.0f, 0.8f * 2.0f} * intensity;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) expectNear(beauty(x, y), want, 1e-4f, "the ambient light");
}
INSTANTIATE_TEST_SUITE_P(Intensities, AmbientLightTest, ::testing::Values(0.0f, 2.0f));

// Light from an emitting square onto a diffuse floor below its centre: the floor's
// radiance is albedo x Le x the square's form factor, from an emitting material found by
// the bounce rays alone, and from a mesh light that light sampling picks.
class IrradianceTest : public SceneFileRender, public ::testing::WithParamInterface<bool> {};

TEST_P(IrradianceTest, EmittingSquareLightsTheFloorBelowByItsFormFactor) {
    const bool meshLight = GetParam();
    open(8, 8);
    const float albedoValue = 0.8f, le = 3.0f, halfSide = 0.5f, height = 1.0f;
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20),
                 scene.diffuse({albedoValue, albedoValue, albedoValue}));
    const TriangleMesh light = squareMesh({0, 0, height}, {0, 0, -1}, halfSide);
    if (meshLight)
        scene.lightMesh(light, {le, le, le});
    else
        scene.object(light, scene.emitter({le, le, le}));
    options().num_total_bounces->setValue(Variant(int32_t(1)));
    // A narrow orthographic view of the floor's centre from 45 degrees, under the light.
    scene.camera({3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(meshLight ? 256 : 1024));

    // Form factor of a differential area to a parallel rectangle above one corner.
    auto corner = [](double x, double y) {
        const double ax = std::sqrt(1 + x * x), ay = std::sqrt(1 + y * y);
        return (x / ax * std::atan(y / ax) + y / ay * std::atan(x / ay)) / (2 * 3.14159265358979);
    };
    const double formFactor = 4 * corner(halfSide / height, halfSide / height);
    const float want = float(albedoValue * le * formFactor);
    const Pixel m = meanBeauty();
    EXPECT_NEAR(m.r, want, (meshLight ? 0.015f : 0.03f) * want);
    EXPECT_NEAR(m.g, want, (meshLight ? 0.015f : 0.03f) * want);
}

INSTANTIATE_TEST_SUITE_P(LightSampling, IrradianceTest, ::testing::Bool());

// The pixel a point projects to, by the camera record the frame used, is the pixel that
// sees it: small markers placed at the centres of a table of pixels show up in exactly
// those pixels, through a zoomed physical camera with shifts.
TEST_F(RenderTest, CameraRaysLandWhereTheCameraConstantsProject) {
    const int W = 32, H = 24;
    open(W, H);
    char physical[256];
    std::snprintf(physical, sizeof physical,
                  "  specify_fov=1;\n  fov=%.9g;\n  zoom_factor=1.3;\n  horizontal_offset=0.06;\n"
                  "  vertical_offset=-0.04;\n  exposure=0;\n",
                  55.0 * 3.14159265358979 / 180.0);
    scene.camera({1, -2, 0.5f}, {0.2f, 1, 0.1f}, {0, 0, 1}, 55, 0, physical);
    // The camera alone first: the record its frame uses places the markers.
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    const HLSLCameraData c = cameraRecord();
    ASSERT_EQ(c.pxWidth, W);
    ASSERT_EQ(c.pxHeight, H);
    EXPECT_NE(c.physProp.horShift_or_panoCamFovX, 0.0f) << "the shifts reach the record";
    EXPECT_NE(c.physProp.vertShift_or_panoCamFovY, 0.0f);
    EXPECT_NEAR(c.physProp.zoomFactor, 1.3f, 1e-6f);
    const struct {
        int x, y;
    } targets[] = {{0, 0}, {31, 0}, {0, 23}, {31, 23}, {16, 12}, {5, 17}, {22, 3}, {11, 9}};
    const V3 right = {c.c2w_x[0], c.c2w_x[1], c.c2w_x[2]}, up = {c.c2w_y[0], c.c2w_y[1], c.c2w_y[2]},
             fw = {c.c2w_z[0], c.c2w_z[1], c.c2w_z[2]}, eye = {c.c2w_offs[0], c.c2w_offs[1], c.c2w_offs[2]};
    const std::string grey = scene.diffuse({0.5f, 0.5f, 0.5f});
    int n = 0;
    for (const auto& t : targets) {
        const float depth = 10.0f + float(n);
        const float u = (float(t.x) + 0.5f) / W - 0.5f, v = (0.5f * H - (float(t.y) + 0.5f)) / W;
        const float k = c.precalc * depth;
        const V3 p = eye + right * ((u - c.physProp.horShift_or_panoCamFovX) * k) +
                     up * ((v - c.physProp.vertShift_or_panoCamFovY) * k) + fw * depth;
        // A quarter of a pixel across at its depth.
        const float halfSize = 0.125f * k / W;
        scene.object(squareMesh(p, fw * -1.0f, halfSize), grey, ++n);
    }
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(std::memcmp(&c, &static_cast<const HLSLCameraData&>(cameraRecord()), sizeof c), 0)
        << "the same camera after the reload";
    for (int i = 0; i < n; ++i) {
        const int32_t id = instanceOfObject(i + 1);
        ASSERT_GE(id, 0) << "marker " << i;
        const uint32_t want = uint32_t(id) + 1;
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
    open(W, W);
    withMaterialIds();
    std::vector<V3> emission, normal;
    std::vector<float> depth;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float cx = -5.0f + 2.0f * float(i % kSide), cy = -5.0f + 2.0f * float(i / kSide);
        const float z = -0.1f * float(i);
        const V3 n = normalize(V3{0.1f * float(i % 3), -0.1f * float(i % 2), 1});
        TriangleMesh m = squareMesh({cx, cy, z}, n, 0.9f);
        if (i % 2) m.uvs = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const V3 e{float(i + 1) / 36.0f, 1.0f - float(i) / 36.0f, 0.25f + float(i % 4) / 8.0f};
        scene.object(m, scene.emitter(e), i + 1);
        emission.push_back(e);
        normal.push_back(n);
        depth.push_back(10.0f - z);
    }
    scene.camera({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, 40, 12);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    // Every square is an instance of its own.
    std::vector<int32_t> squareOf(emission.size(), -1);
    for (size_t i = 0; i < emission.size(); ++i) {
        const int32_t id = instanceOfObject(int32_t(i) + 1);
        ASSERT_GE(id, 0) << "square " << i;
        if (size_t(id) >= squareOf.size()) squareOf.resize(size_t(id) + 1, -1);
        ASSERT_EQ(squareOf[size_t(id)], -1) << "square " << i;
        squareOf[size_t(id)] = int32_t(i);
    }
    std::vector<bool> seen(emission.size(), false);
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            const int x = 8 * col + 4, y = 8 * row + 4;  // the centre of a square's cell
            const uint32_t sid = surfaceId(x, y);
            ASSERT_GE(sid, 1u) << "pixel " << x << ", " << y << " sees nothing";
            ASSERT_LE(sid, squareOf.size());
            ASSERT_GE(squareOf[sid - 1], 0);
            const size_t i = size_t(squareOf[sid - 1]);
            EXPECT_EQ(materialVar(x, y, 0), uint32_t(i) + 1) << "object id of the reported instance";
            seen[i] = true;
            expectNear(beauty(x, y), emission[i], 1e-5f, "emission of the reported object");
            const Pixel nd = normalDepth(x, y);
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
    open(16, 16);
    const float a = 0.5f, le = 0.25f;
    scene.object(cubeMesh(1, true), glowingWall(scene, a, le));
    RendererOptions& o = options();
    o.num_total_bounces->setValue(Variant(int32_t(6)));
    o.enable_rr_termination->setValue(Variant(true));
    o.rr_min_term_prob->setValue(Variant(0.2f));
    o.rr_max_term_prob->setValue(Variant(0.8f));
    scene.camera({0, 0, 0}, {1, 0.2f, 0.1f}, {0, 0, 1}, 70);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(32));
    float series = 0;
    for (int i = 0; i <= 6; ++i) series += le * std::pow(a, float(i));
    EXPECT_NEAR(meanBeauty().r, series, 0.02f * series);
}

// A clear glass cube under a uniform environment neither gains nor loses light: refraction
// and reflection share what arrives by the Fresnel terms, whatever the view.
TEST_F(RenderTest, GlassFurnaceShowsTheEnvironment) {
    open(12, 12);
    scene.object(cubeMesh(1, false), scene.zelk(kGlass), 1);
    const V3 env{0.4f, 0.4f, 0.4f};
    setEnvironment(env);
    // As deep as the options go: paths caught inside the cube by total reflection.
    for (auto* p : {options().num_total_bounces, options().num_refl_bounces, options().num_refr_bounces})
        p->setValue(Variant(int32_t(15)));
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(24));
    // The glass is see-through: its pixels carry the checker layer's kind above the id.
    EXPECT_EQ(surfaceId(6, 6) & 0xFFFFFFu, uint32_t(instanceOfObject(1)) + 1);
    EXPECT_EQ(surfaceId(6, 6) >> 24, 2u);
    expectNear(meanBeauty(), env, 0.02f, "glass furnace");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expectNear(beauty(x, y), env, 0.15f, "glass furnace pixel");
}

// A glass cube of a diamond's index (2.42, its critical angle 24 degrees) under a uniform
// environment: much of the light that enters it is reflected whole inside before it leaves. That
// light is still on its way through the refraction, so the refraction bounces bound it, not the
// reflection bounces: with few of those and many refraction bounces the cube shows the
// environment (it read 0.85 when its inner reflections counted as a mirror's), and with two
// refraction bounces, in and out, the light caught inside is lost whatever the reflection bounces.
TEST_F(RenderTest, LightCaughtInsideGlassCountsTheRefractionBouncesNotTheReflectionBounces) {
    open(12, 12);
    const struct {
        int32_t reflectionBounces, refractionBounces;
        double low, high;
    } kCases[] = {{1, 15, 0.985, 1.01}, {15, 2, 0.5, 0.8}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.reflectionBounces << " reflection and " << c.refractionBounces
                                          << " refraction bounces");
        std::string glass = kGlass;
        glass.replace(glass.find("refract_ior=1.5"), 15, "refract_ior=2.42");
        options().num_total_bounces->setValue(Variant(int32_t(15)));
        options().num_refl_bounces->setValue(Variant(c.reflectionBounces));
        options().num_refr_bounces->setValue(Variant(c.refractionBounces));
        const double mean = cubeFurnace(glass, 64);
        if (HasFatalFailure()) return;
        EXPECT_GT(mean, c.low);
        EXPECT_LT(mean, c.high);
    }
}

// A white metal cube under a uniform environment, seen at 47 to 63 degrees off its faces'
// normals: a mirror reflects it whole, a slightly rough one loses little (what its microfacets
// shadow: 2 to 4 %), a fully rough one more than half (single scattering only).
TEST_F(RenderTest, AWhiteMetalFurnaceLosesOnlyWhatItsRoughnessShadows) {
    open(12, 12);
    withMaterialIds();
    const struct {
        float roughness;
        float low, high;
    } cases[] = {{0.0f, 0.999f, 1.001f}, {0.3f, 0.95f, 0.99f}, {1.0f, 0.3f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roughness);
        char text[256];
        std::snprintf(text, sizeof text,
                      "  diffuse=AColor(1, 1, 1, 1);\n  reflect=AColor(1, 1, 1, 1);\n  metalness=1;\n"
                      "  reflect_glossiness=%g;\n  fresnel=1;\n",
                      1.0f - c.roughness);
        const double mean = cubeFurnace(text, 256);
        if (HasFatalFailure()) return;
        EXPECT_GE(mean, c.low);
        EXPECT_LE(mean, c.high);
    }
}

// A thin pane of clear glass (index 1.5) before a glowing wall, seen face on under a black
// sky, passes (1 - R) / (1 + R) of the wall's light, R = 0.04 the reflectance of each face:
// about 92 %, the light reflected back and forth between its faces included.
TEST_F(RenderTest, AGlassPanePassesNinetyTwoPercent) {
    open(8, 8);
    const V3 glow{1, 1, 1};
    scene.object(squareMesh({0, 4, 0}, {0, -1, 0}, 10), scene.emitter(glow));
    scene.object(squareMesh({0, 2, 0}, {0, -1, 0}, 4), scene.zelk(kGlass));
    scene.object(squareMesh({0, 2.01f, 0}, {0, 1, 0}, 4), scene.zelk(kGlass));
    for (auto* p : {options().num_total_bounces, options().num_refl_bounces, options().num_refr_bounces})
        p->setValue(Variant(int32_t(15)));
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(64));
    const double R = 0.04;
    expectNear(meanBeauty(), glow * float((1 - R) / (1 + R)), 0.005f, "through the pane");
}

// A single face of thin-walled clear glass (index 1.5) before a small glowing square under a
// black sky, seen through a narrow orthographic view at 0 or 60 degrees to its normal, from its
// front or its back: the light goes on straight to the square, through what a thin pane of two
// faces passes, (1 - R) / (1 + R) for R the face's Fresnel reflectance (about 92 % face on,
// 84 % at 60 degrees). As solid glass the face let 96 % through face on, bent the oblique view
// past the square and reflected it whole from the back.
TEST_F(RenderTest, AThinWalledFacePassesWhatAPaneDoesWithoutBendingTheLight) {
    open(8, 8);
    const V3 glow{1, 1, 1};
    const float ior = 1.5f;
    const struct {
        const char* what;
        float degrees;
        bool back;
    } kCases[] = {
        {"face on", 0, false}, {"at 60 degrees", 60, false}, {"at 60 degrees from the back", 60, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        scene = SceneText();
        scene.object(squareMesh({0, 4, 0}, {0, -1, 0}, 0.25f), scene.emitter(glow));
        // The face at y = 2, its normal turned about z from -y (towards the camera) by the angle.
        const float a = c.degrees * float(kPiD) / 180.0f;
        const V3 along{std::cos(a), std::sin(a), 0}, up{0, 0, 1}, centre{0, 2, 0};
        TriangleMesh face;
        face.quad(centre - along * 2 - up * 2, centre + along * 2 - up * 2, centre + along * 2 + up * 2,
                  centre - along * 2 + up * 2);
        if (c.back) std::reverse(face.corners.begin(), face.corners.end());
        scene.object(face, scene.zelk(std::string(kGlass) + "  refract_thin_walled=1;\n"));
        for (auto* p : {options().num_total_bounces, options().num_refl_bounces, options().num_refr_bounces})
            p->setValue(Variant(int32_t(15)));
        scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 10, 0.1f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(256));
        const double cosI = std::cos(a), cosT = std::sqrt(1 - (1 - cosI * cosI) / (ior * ior));
        const double rs = (cosI - ior * cosT) / (cosI + ior * cosT),
                     rp = (ior * cosI - cosT) / (ior * cosI + cosT);
        const double R = 0.5 * (rs * rs + rp * rp);
        expectNear(meanBeauty(), glow * float((1 - R) / (1 + R)), 0.005f, "through the face");
    }
}

// A mirror and clear glass on a low-poly sphere with smooth shading normals, seen from above
// its equator under a white environment, show the environment out to the outline, as on a
// flat-shaded or a true sphere. About the interpolated normal a reflection near the outline
// can point into the facet it leaves and a refraction back out of it; lost there, they left
// the rim up to a tenth darker.
TEST_F(RenderTest, AMirrorOrGlassOnASmoothShadedMeshKeepsItsLightToTheOutline) {
    const struct {
        const char* what;
        const char* material;
        int frames;
        float tolerance;
    } cases[] = {{"mirror", kMirror, 4, 0.002f}, {"glass", kGlass, 48, 0.015f}};
    openSphereFurnace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OutlineMeans m = sphereFurnace(c.material, true, c.frames);
        if (HasFatalFailure()) return;
        ASSERT_GT(m.centreCount, 50);
        ASSERT_GT(m.rimCount, 150);
        EXPECT_NEAR(m.centre, 1.0, c.tolerance) << "centre";
        EXPECT_NEAR(m.rim, 1.0, c.tolerance) << "rim";
    }
}

// A white metal of glossiness 0.6 to 0.95 on the low-poly sphere under a white environment
// keeps its outline as bright smooth-shaded as flat-shaded: about the interpolated normal part
// of its lobe reaches across the facet's plane, which it folds back over it rather than send
// into the surface (which left the rim 2 to 5 % darker). What differs still is the lobe's own
// loss at the grazing angles the interpolated normals give there, under 1 %: the tolerance. The
// flat-shaded sphere, whose facets fold nothing, renders as it did before the fold.
TEST_F(RenderTest, AGlossyMetalOnASmoothShadedMeshKeepsItsLightToTheOutline) {
    const struct {
        float glossiness;
        double flatCentre, flatRim;
    } cases[] = {{0.6f, 0.9639, 0.9023}, {0.8f, 0.9979, 0.9846}, {0.95f, 0.9991, 0.9998}};
    openSphereFurnace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glossiness);
        char metal[256];
        std::snprintf(metal, sizeof metal,
                      "  diffuse=AColor(1, 1, 1, 1);\n  reflect=AColor(1, 1, 1, 1);\n  metalness=1;\n"
                      "  reflect_glossiness=%g;\n  fresnel=1;\n",
                      c.glossiness);
        const OutlineMeans flat = sphereFurnace(metal, false, 128);
        if (HasFatalFailure()) return;
        const OutlineMeans smooth = sphereFurnace(metal, true, 128);
        if (HasFatalFailure()) return;
        ASSERT_GT(smooth.rimCount, 150);
        EXPECT_NEAR(flat.centre, c.flatCentre, 1e-3) << "flat-shaded centre";
        EXPECT_NEAR(flat.rim, c.flatRim, 1e-3) << "flat-shaded rim";
        EXPECT_NEAR(smooth.centre, flat.centre, 0.01) << "smooth-shaded centre";
        EXPECT_NEAR(smooth.rim, flat.rim, 0.01) << "smooth-shaded rim";
    }
}

// A light's switches and contributions for the diffuse and the specular weigh the lobes its
// light sampling lights, each its own: a diffuse floor takes only the diffuse part, a glossy
// metal only the specular part (its highlight is in view), a floor of both each part by its
// weight. A point light, which only light sampling finds: no other road adds to it.
TEST_F(RenderTest, ALightsDiffuseAndSpecularContributionsWeighTheirOwnLobes) {
    const struct {
        const char* what;
        const char* material;
        bool diffuse, specular;  // the lobes the material has
    } materials[] = {
        {"diffuse", "  diffuse=AColor(0.8, 0.8, 0.8, 1);\n", true, false},
        {"glossy metal",
         "  diffuse=AColor(0.9, 0.9, 0.9, 1);\n  reflect=AColor(1, 1, 1, 1);\n  metalness=1;\n"
         "  reflect_glossiness=0.7;\n  fresnel=1;\n",
         false, true},
        {"diffuse and glossy",
         "  diffuse=AColor(0.5, 0.5, 0.5, 1);\n  reflect=AColor(1, 1, 1, 1);\n  reflect_glossiness=0.7;\n"
         "  fresnel=1;\n",
         true, true},
    };
    open(8, 8);
    // The mean of the view of the floor's highlight with the light's switches and weights.
    auto lit = [&](const char* material, bool affectDiffuse, bool affectSpecular, float diffuseWeight,
                   float specularWeight) {
        scene = SceneText();
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 5), scene.zelk(material));
        char parameters[256];
        std::snprintf(parameters, sizeof parameters,
                      "  affectDiffuse=%d;\n  affectSpecular=%d;\n  diffuse_contribution=%g;\n"
                      "  specular_contribution=%g;\n",
                      int(affectDiffuse), int(affectSpecular), diffuseWeight, specularWeight);
        scene.light("LightOmni", {-1, 0, 1}, 2, {1, 1, 1}, parameters);
        scene.camera({3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 0.05f);
        load();
        if (HasFatalFailure()) return 0.0;
        render(8);
        return double(meanBeauty().r);
    };
    for (const auto& m : materials) {
        SCOPED_TRACE(m.what);
        const double whole = lit(m.material, true, true, 1, 1);
        const double diffuse = lit(m.material, true, false, 1, 1);
        const double specular = lit(m.material, false, true, 1, 1);
        const double weighted = lit(m.material, true, true, 0.5f, 0.25f);
        if (HasFatalFailure()) return;
        ASSERT_GT(whole, 0.05);
        // A lobe the material has gets its share of the light; one it lacks, none.
        EXPECT_EQ(diffuse > 0.01 * whole, m.diffuse) << "diffuse only: " << diffuse;
        EXPECT_EQ(specular > 0.01 * whole, m.specular) << "specular only: " << specular;
        EXPECT_NEAR(diffuse + specular, whole, 1e-4 * whole);
        EXPECT_NEAR(weighted, 0.5 * diffuse + 0.25 * specular, 1e-4 * whole);
    }
}

// Clear glass whose refraction is rough under a clear mirror, on a smooth-shaded sphere of few
// and of many facets in a white furnace, stays close to white. The mirror and the refraction
// share the light by the Fresnel term of the sampled microfacet: by the shading normal's, light
// inside past the critical angle all went to the mirror, which on a sphere keeps its angle, so
// it stayed there until the bounce limit (the rim read 0.55 at glossiness 0.6, 0.85 at 0.8, the
// centre 0.95 at 0.6). What the rim still loses is the single-scattering model's own, over the
// many bounces inside near the outline, and light still inside at the bounce limit.
TEST_F(RenderTest, RoughGlassUnderAClearMirrorStaysCloseToWhiteInAWhiteFurnace) {
    const struct {
        float glossiness;
        int rings;
        double centre, rim;  // the least each may read
    } cases[] = {
        {0.6f, 6, 0.99, 0.84}, {0.6f, 24, 0.99, 0.87}, {0.8f, 6, 0.995, 0.93}, {0.8f, 24, 0.995, 0.95}};
    openSphereFurnace();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "glossiness " << c.glossiness << ", " << c.rings << " rings");
        char glass[320];
        std::snprintf(
            glass, sizeof glass,
            "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n  reflect_glossiness=1;\n"
            "  fresnel=1;\n  fresnel_ior_lock=1;\n  refract=AColor(1, 1, 1, 1);\n"
            "  refract_glossiness=%g;\n  refract_ior=1.5;\n",
            c.glossiness);
        const OutlineMeans m = sphereFurnace(glass, true, 64, c.rings);
        if (HasFatalFailure()) return;
        ASSERT_GT(m.rimCount, 150);
        EXPECT_GT(m.centre, c.centre) << "centre";
        EXPECT_LE(m.centre, 1.005) << "centre";
        EXPECT_GT(m.rim, c.rim) << "rim";
        EXPECT_LE(m.rim, 1.005) << "rim";
    }
}

// A new accumulation forgets every earlier sample.
TEST_F(RenderTest, RestartedAccumulationForgetsEarlierFrames) {
    open(8, 8);
    scene.object(cubeMesh(1, false), scene.diffuse({1, 1, 1}));
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    setEnvironment({2, 2, 2});
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(4));
    expectNear(beauty(4, 4), {2, 2, 2}, 1e-3f, "before the restart");
    setEnvironment({0.25f, 0.25f, 0.25f});
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectNear(beauty(4, 4), {0.25f, 0.25f, 0.25f}, 1e-3f, "after the restart");
    ASSERT_NO_FATAL_FAILURE(render(3));
    expectNear(beauty(4, 4), {0.25f, 0.25f, 0.25f}, 1e-3f, "accumulated after the restart");
    const Pixel out = output(4, 4);
    EXPECT_NEAR(out.r, 0.25f, 1e-3f);
}

// Adaptive sampling: a white plane under a uniform environment shows it in every sample. No
// sample differs, which is also what a dark corner shows before its first path finds a light:
// the blocks refine on past the minimum, to the minimum for blocks without noise, and then
// stop, and the frames after trace nothing; the image is the full-sample one. An edit
// afterwards restarts every pixel.
TEST_F(RenderTest, AFlatEvenlyLitPlaneConvergesAtTheMinimumAndAnEditRestartsEveryPixel) {
    open(24, 16);
    options().noise_threshold->setValue(Variant(0.01f));
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20), scene.diffuse({1, 1, 1}));
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    const int flatMinimum = int(kernels::kAdaptiveFlatMinSamples);
    ASSERT_NO_FATAL_FAILURE(render(flatMinimum - 8));
    EXPECT_FALSE(core->imageConverged()) << "samples that never differ are not yet enough";
    EXPECT_EQ(pixelSamples(3, 3), flatMinimum - 8);
    EXPECT_EQ(noiseLevel(3, 3), 1.0f) << "the overlay shows it refining";
    ASSERT_NO_FATAL_FAILURE(render(40));
    EXPECT_TRUE(core->imageConverged());
    EXPECT_EQ(core->sampleCount(), flatMinimum) << "the frames after traced nothing";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(pixelSamples(x, y), flatMinimum) << x << ", " << y;
            expectNear(beauty(x, y), {0.5f, 0.5f, 0.5f}, 1e-3f, "converged pixel");
            expectNear(output(x, y), {0.5f, 0.5f, 0.5f}, 2e-3f, "converged output");
            EXPECT_EQ(noiseLevel(x, y), 0.0f) << "the overlay shows it dark at " << x << ", " << y;
        }
    setEnvironment({0.25f, 0.25f, 0.25f});
    restart();
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_FALSE(core->imageConverged());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(pixelSamples(x, y), 1) << x << ", " << y;
            expectNear(beauty(x, y), {0.25f, 0.25f, 0.25f}, 1e-3f, "restarted pixel");
            EXPECT_GE(noiseLevel(x, y), 0.01f) << "the overlay shows it light at " << x << ", " << y;
        }
}

// Adaptive sampling: the left half of the view sees the uniform background and stops at the
// minimum for blocks without noise; the right half sees a floor lit by a small emitter, which only paths that hit it
// find, and keeps refining. Below the minimum nothing changes: the sums are the threshold 0
// render's, bit for bit; a change of the threshold restarts the accumulation.
TEST_F(RenderTest, ANoisyRegionKeepsRefiningWhereAQuietOneStops) {
    open(32, 16);
    scene.object(squareMesh({1.2f, 0, 0}, {0, 0, 1}, 1.2f), scene.diffuse({0.8f, 0.8f, 0.8f}));
    scene.object(squareMesh({1.2f, 0, 0.4f}, {0, 0, -1}, 0.1f), scene.emitter({40, 40, 40}));
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    const int minimum = int(kernels::kAdaptiveMinSamples);
    std::vector<float> unconditional;
    for (const float threshold : {0.0f, 0.01f}) {
        options().noise_threshold->setValue(Variant(threshold));
        ASSERT_NO_FATAL_FAILURE(load());
        setEnvironment({0.5f, 0.5f, 0.5f});
        restart();
        ASSERT_NO_FATAL_FAILURE(render(minimum));
        const std::vector<float> sums = accumulated();
        if (threshold == 0.0f) {
            unconditional = sums;
            continue;
        }
        ASSERT_EQ(sums.size(), unconditional.size());
        EXPECT_EQ(std::memcmp(sums.data(), unconditional.data(), sums.size() * 4), 0)
            << "a render of the minimum samples is the unconditional one";
    }
    const int flatMinimum = int(kernels::kAdaptiveFlatMinSamples);
    ASSERT_NO_FATAL_FAILURE(render(flatMinimum + 16 - minimum));
    EXPECT_FALSE(core->imageConverged());
    EXPECT_EQ(core->sampleCount(), flatMinimum + 16);
    int refining = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixelSamples(x, y), flatMinimum) << "background " << x << ", " << y;
            expectNear(beauty(x, y), {0.5f, 0.5f, 0.5f}, 1e-3f, "background");
            EXPECT_EQ(noiseLevel(x, y), 0.0f) << x << ", " << y;
        }
        for (int x = 18; x < w; ++x)
            refining += pixelSamples(x, y) == flatMinimum + 16 && noiseLevel(x, y) >= 0.01f;
    }
    EXPECT_GT(refining, (w - 18) * h / 2) << "most of the lit floor still refines";
    // A new threshold: the marks of the old one are void.
    options().noise_threshold->setValue(Variant(0.02f));
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(core->sampleCount(), 1);
    EXPECT_EQ(pixelSamples(2, 2), 1);
}

// Adaptive sampling over a floor lit from one side by a rectangle light: the blocks stop one
// after another, each with its noise just under the threshold of its own brightness, and a
// stopped block's pixels stand in the rim of darker blocks beside it, whose threshold is lower.
// Judged with those frozen pixels a darker block never stopped (its level stayed at 0.128 from
// 350 samples on): a neighbour that stopped takes no part in its verdict, and the whole image
// converges (near 500 samples).
TEST_F(RenderTest, ABlockBesideOneThatStoppedStillConvergesOnItsOwnNoise) {
    open(32, 16);
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20), scene.diffuse({0.8f, 0.8f, 0.8f}));
    scene.light("LightRectangle", {-1.2f, 0, 0.6f}, 3, {1, 1, 1}, "  u_size=0.6;\n  v_size=0.6;\n");
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    options().noise_threshold->setValue(Variant(0.1f));
    ASSERT_NO_FATAL_FAILURE(load());
    for (int frames = 0; !core->imageConverged() && frames < 1500; frames += 50)
        ASSERT_NO_FATAL_FAILURE(render(50));
    EXPECT_TRUE(core->imageConverged()) << core->sampleCount() << " samples";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(noiseLevel(x, y), 0.0f) << x << ", " << y;
}

// Adaptive sampling of a highlight: a small bright emitter covers a tenth of one pixel in the
// dark, so that pixel's samples are 0 or 100. Its noise against the dark block's mean
// brightness stayed above any threshold (a level near 30 after 100 samples); judged against
// the pixel itself, as the eye sees a highlight, the block stops at a loose threshold.
TEST_F(RenderTest, AHighlightIsJudgedAgainstItsOwnBrightness) {
    open(16, 16);
    const float pixel = 2 * 3 * std::tan(20.0f * 3.14159265f / 180) / 16;
    scene.object(squareMesh({0.5f * pixel, 0.5f * pixel, 0}, {0, 0, 1}, 0.15f * pixel),
                 scene.emitter({100, 100, 100}));
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    options().noise_threshold->setValue(Variant(0.5f));
    ASSERT_NO_FATAL_FAILURE(load());
    for (int frames = 0; !core->imageConverged() && frames < 1000; frames += 50)
        ASSERT_NO_FATAL_FAILURE(render(50));
    EXPECT_TRUE(core->imageConverged()) << core->sampleCount() << " samples";
    EXPECT_GT(beauty(8, 7).r, 1.0f) << "the highlight's pixel, after " << core->sampleCount() << " samples";
}

// Adaptive sampling on two devices after a new deal of rows: the rows a device rendered
// before keep their old moments and marks on it, yet take no part in its verdict, so that the
// flat plane stops at the minimum for blocks without noise on both, and early; the active-pixel overlay the main
// device gathers shows every row converged in both of its output sets.
TEST_F(RenderTest, TwoDevicesStillConvergeAfterANewDealOfRows) {
    open(24, 32, 2);
    options().noise_threshold->setValue(Variant(0.01f));
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20), scene.diffuse({1, 1, 1}));
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    ASSERT_TRUE(internals(core).loadBalancer());
    // The shares the test deals, whatever the frames measure.
    ASSERT_TRUE(internals(core).holdShares());
    ASSERT_NO_FATAL_FAILURE(load());
    // Bands of 8 + 8 rows: device 1 renders rows 8 to 15 and 24 to 31.
    ASSERT_NO_FATAL_FAILURE(render(8));
    ASSERT_EQ(internals(core).loadBalancer()->share(1), 8);
    EXPECT_EQ(pixelSamples(0, 8, 1), 8);
    // Device 1 three times as slow: 12 + 4 rows, device 1 keeps rows 12 to 15 and 28 to 31.
    ASSERT_TRUE(internals(core).holdShares({1000, 3000}));
    ASSERT_EQ(internals(core).loadBalancer()->share(0), 12);
    ASSERT_EQ(internals(core).loadBalancer()->share(1), 4);
    restart();
    ASSERT_NO_FATAL_FAILURE(render(80));
    EXPECT_TRUE(core->imageConverged());
    EXPECT_EQ(core->sampleCount(), int32_t(kernels::kAdaptiveFlatMinSamples)) << "an early finish";
    EXPECT_EQ(pixelSamples(0, 8, 1), 8) << "device 1's old row keeps its samples there";
    for (int y = 0; y < h; ++y) {
        const int device = y % 16 < 12 ? 0 : 1;
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(pixelSamples(x, y, device), int(kernels::kAdaptiveFlatMinSamples)) << x << ", " << y;
            expectNear(beauty(x, y, device), {0.5f, 0.5f, 0.5f}, 1e-3f, "converged pixel");
        }
    }
    // The frames at the limit show the main device's two sets in turn: both dark, every row
    // gathered from the device that rendered it.
    constexpr int kNoiseLevelOutput = 12;
    for (int32_t parity : {0, 1}) {
        const std::vector<uint8_t> levels =
            readBack(internals(core).outputResources().element(0, parity, kNoiseLevelOutput));
        ASSERT_EQ(levels.size(), size_t(4 * w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float level;
                std::memcpy(&level, &levels[4 * size_t(y * w + x)], 4);
                EXPECT_EQ(level, 0.0f) << "set " << parity << " shows " << x << ", " << y << " refining";
            }
    }
}

// A converged block's normal and depth stay as its last sample left them while other blocks
// refine: the pass is kept per frame parity, and an untraced pixel carries it over (without,
// the two parities showed two samples' jittered depths in turn).
TEST_F(RenderTest, AConvergedPixelsNormalAndDepthStayPutWhileOtherBlocksRefine) {
    open(32, 16);
    // Left: a tilted white plane under the uniform environment (every sample 0.5: it converges
    // at the minimum for blocks without noise, its depth varying with the pixel jitter). Right:
    // a noisy lit floor.
    scene.object(squareMesh({-1.2f, 0, 0}, {-0.3f, 0, 1}, 1.2f), scene.diffuse({1, 1, 1}));
    scene.object(squareMesh({1.2f, 0, 0}, {0, 0, 1}, 1.2f), scene.diffuse({0.8f, 0.8f, 0.8f}));
    scene.object(squareMesh({1.2f, 0, 0.4f}, {0, 0, -1}, 0.1f), scene.emitter({40, 40, 40}));
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    options().noise_threshold->setValue(Variant(0.01f));
    ASSERT_NO_FATAL_FAILURE(load());
    setEnvironment({0.5f, 0.5f, 0.5f});
    restart();
    const int flatMinimum = int(kernels::kAdaptiveFlatMinSamples);
    ASSERT_NO_FATAL_FAILURE(render(flatMinimum + 4));
    ASSERT_FALSE(core->imageConverged());
    ASSERT_EQ(pixelSamples(2, 8), flatMinimum);
    Pixel before[8];
    for (int x = 0; x < 8; ++x) before[x] = normalDepth(x, 8);
    for (int f = 0; f < 3; ++f) {
        ASSERT_NO_FATAL_FAILURE(render(1));
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(pixelSamples(x, 8), flatMinimum) << x;
            const Pixel now = normalDepth(x, 8);
            EXPECT_EQ(std::memcmp(&now, &before[x], sizeof(Pixel)), 0)
                << "pixel " << x << " frame " << f << ": depth " << now.a << " was " << before[x].a;
        }
    }
}

// The Object and Material Masks hold what each pixel's centre shows from the first frame of a
// progressive render on: on one device, whose one set of outputs serves both frame parities,
// and on two, which keep a set per parity and write the masks at the first sample alone, so
// that the other parity's set must take them over. Both sets show, frame after frame, the two
// objects and the sky alike (a jittered sample's would move their edges).
class MaskRender : public RenderTest, public ::testing::WithParamInterface<int> {};

TEST_P(MaskRender, TheMasksStayThoseOfTheFirstFrameInBothParities) {
    constexpr int kObjectMaskKind = 20, kMaterialMaskKind = 21;
    open(16, 16, GetParam());
    RenderSettings settings;
    settings.width = w;
    settings.height = h;
    settings.noDenoise = true;
    settings.elementFlags = outputKindBits(kObjectMaskKind) | outputKindBits(kMaterialMaskKind);
    // Two squares of their own object ids and materials over the sky, edges across pixels.
    scene.object(squareMesh({-0.55f, 0.1f, 0}, {0, 0, 1}, 0.4f), scene.diffuse({0.8f, 0.8f, 0.8f}), 3);
    scene.object(squareMesh({0.45f, -0.2f, 0}, {0, 0, 1}, 0.35f), scene.diffuse({0.2f, 0.5f, 0.8f}), 7);
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(core->setRenderSettings(settings));
    restart();
    // The main device gathers a frame's rows of the other device at the next frame: after two,
    // the first frame's set is whole on it.
    ASSERT_NO_FATAL_FAILURE(render(2));
    const int kinds[2] = {kObjectMaskKind, kMaterialMaskKind};
    std::vector<uint8_t> expected[2];
    for (int k = 0; k < 2; ++k) {
        const auto& buffer = internals(core).outputResources().element(0, 0, kinds[k]);
        ASSERT_TRUE(buffer) << "kind " << kinds[k];
        expected[k] = readBack(buffer);
        ASSERT_GE(expected[k].size(), size_t(8 * w * h));
    }
    // Sky and both objects in the Object Mask.
    std::set<std::vector<uint8_t>> colours;
    for (int i = 0; i < w * h; ++i)
        colours.insert({expected[0].begin() + 8 * i, expected[0].begin() + 8 * i + 8});
    ASSERT_EQ(colours.size(), 3u);
    for (int frame = 2; frame < 6; ++frame) {
        ASSERT_NO_FATAL_FAILURE(render(1));
        for (const int32_t parity : {0, 1})
            for (int k = 0; k < 2; ++k) {
                const std::vector<uint8_t> now =
                    readBack(internals(core).outputResources().element(0, parity, kinds[k]));
                ASSERT_GE(now.size(), size_t(8 * w * h));
                int differ = 0;
                for (size_t b = 0; b < size_t(8 * w * h); ++b) differ += now[b] != expected[k][b];
                EXPECT_EQ(differ, 0) << "kind " << kinds[k] << ", set " << parity << " after frame " << frame;
            }
    }
}
INSTANTIATE_TEST_SUITE_P(Devices, MaskRender, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param) + "Devices";
                         });

// With several devices each renders its dealt rows: device 1 of shares 3 and 1 over eight
// rows writes image rows 3 and 7 and no other.
TEST_F(RenderTest, ADeviceWritesOnlyItsDealtRows) {
    open(4, 8, 2);
    scene.object(cubeMesh(1, false), scene.diffuse({1, 1, 1}));
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(renderWithShares({3, 1}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            const float want = y == 3 || y == 7 ? 0.5f : 0.0f;
            EXPECT_NEAR(beauty(x, y, 1).r, want, 1e-4f) << x << ", " << y;
        }
}

// An emitter whose emission does not light the scene is seen, but leaves the floor dark.
TEST_F(RenderTest, EmissionOutsideGlobalIlluminationIsOnlySeenDirectly) {
    open(4, 4);
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20), scene.diffuse({0.8f, 0.8f, 0.8f}));
    scene.object(squareMesh({0, 0, 1}, {0, 0, -1}, 0.5f), scene.emitter({3, 3, 3}, false));
    scene.camera({3, 0, 3}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    EXPECT_EQ(meanBeauty().r, 0.0f) << "the floor under the light";
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 20);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_NEAR(meanBeauty().r, 3.0f, 1e-4f) << "the light itself";
}

// Inside a closed box of walls that both emit Le and reflect a, a path that may scatter k
// times gathers Le (1 + a + ... + a^k) in every pixel: the energy grows with the bounce
// limit by ever smaller steps and never passes Le / (1 - a). Emitting materials are never
// light-sampled, so every path carries exactly that value.
TEST_F(RenderTest, EnergyOfAClosedGlowingBoxFollowsTheBounceSeries) {
    open(8, 8);
    const float a = 0.5f, le = 0.25f;
    scene.object(cubeMesh(1, true), glowingWall(scene, a, le));
    scene.camera({0.2f, -0.3f, 0.1f}, {0.3f, 1, -0.2f}, {0, 0, 1}, 70);
    ASSERT_NO_FATAL_FAILURE(load());
    float previous = 0, previousStep = 0;
    for (int k = 1; k <= 5; ++k) {
        options().num_total_bounces->setValue(Variant(int32_t(k)));
        restart();
        ASSERT_NO_FATAL_FAILURE(render(2));
        float series = 0;
        for (int i = 0; i <= k; ++i) series += le * std::pow(a, float(i));
        const Pixel m = meanBeauty();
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

// Inside a closed box every path bounces on until the roulette ends it, each after its own
// number. The lanes of paths traced side by side take the next pixels as paths
// end, across the tiles of the image, so that the forward rays' trace calls stay full: the
// camera rays' calls carry sixteen, and so do the bounces' but at the workers' last paths
// (about 16.0 rays a call on 2 to 512 workers; eight lanes gave 9.4, lanes that emptied at
// each tile's end 7.3). The lanes empty once a call, and a worker's call renders its share
// of the image: on 64 x 64 each of a hundred workers would render a tile or two, as lanes
// emptied at each tile's end did. So the image grows with the workers, a thousand pixels
// each up to 32 of them, and stays at a pixel a launch index (512 rows), so that a tile
// holds sixteen on any machine; 512 workers would render 64 each.
TEST_F(RenderTest, PathsOfABoxKeepTheirTraceCallsFull) {
    const uint32_t workers = softgpu::workerConcurrency();
    if (workers > 512) GTEST_SKIP() << "on " << workers << " workers each would render fewer than 64 pixels";
    const uint32_t rows = std::clamp(16 * workers, 64u, 512u);
    open(64, rows);
    scene.object(cubeMesh(1, true), glowingWall(scene, 0.5f, 0.25f));
    scene.camera({0.2f, -0.3f, 0.1f}, {0.3f, 1, -0.2f}, {0, 0, 1}, 70);
    options().enable_rr_termination->setValue(Variant(true));
    ASSERT_NO_FATAL_FAILURE(load());
    const softgpu::TracedBatches before = softgpu::tracedBatches();
    ASSERT_NO_FATAL_FAILURE(render(2));
    const softgpu::TracedBatches after = softgpu::tracedBatches();
    const uint64_t calls = after.calls - before.calls, rays = after.rays - before.rays;
    ASSERT_GT(calls, 0u);
    EXPECT_GE(rays, 2u * 64 * rows * 2) << "a camera ray and a bounce at least, each pixel and frame";
    EXPECT_GE(double(rays) / double(calls), 14.5)
        << rays << " rays in " << calls << " calls, " << rows << " rows on " << workers << " workers";
}

// A small square facing down over a floor under a uniform environment of 1, seen from below:
// with one GI bounce it shows its albedo times the floor's radiance (the floor's albedo times
// the environment, the square's shadow on it aside). The floor's own light is whole: its last
// bounce sends no ray out, so its light sampling counts alone.
TEST_F(RenderTest, TheLastGiBounceKeepsItsDirectLightWhole) {
    open(8, 8);
    const float a = 0.8f, b = 0.5f;
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 100), scene.diffuse({b, b, b}));
    scene.object(squareMesh({0, 0, 1}, {0, 0, -1}, 0.05f), scene.diffuse({a, a, a}));
    setEnvironment({1, 1, 1});
    options().num_gi_bounces->setValue(Variant(int32_t(1)));
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.02f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(64));
    EXPECT_NEAR(meanBeauty().r, a * b, 0.03f * a * b);
}

// The same with a rectangle light (radiance L, half size 1, 2 over the floor, facing down) in
// place of the environment: the square sees the floor lit by it, which the floor's light
// sampling at the last GI bounce brings whole. The value in closed form: the square's albedo
// times the mean over its cosine-distributed downward directions of the floor's radiance,
// b / pi times the light's irradiance there (parallel planes: L h^2 / r^4 over the light).
// A light much larger than its height converges to its value too, but slowly: light sampling
// alone draws its area evenly, and the few points near the floor's point carry the most.
TEST_F(RenderTest, TheLastGiBounceKeepsTheDirectLightOfARectangleWhole) {
    open(8, 8);
    const float a = 0.8f, b = 0.5f, L = 2.0f;
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 100), scene.diffuse({b, b, b}));
    scene.object(squareMesh({0, 0, 1}, {0, 0, -1}, 0.05f), scene.diffuse({a, a, a}));
    scene.light("LightRectangle", {0, 0, 2}, L, {1, 1, 1}, "  u_size=1;\n  v_size=1;\n");
    options().num_gi_bounces->setValue(Variant(int32_t(1)));
    scene.camera({0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 40, 0.02f);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(256));
    auto irradiance = [&](double x, double y) {
        constexpr int n = 24;
        const double h = 2, cell = 2.0 / n;
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double dx = -1 + (i + 0.5) * cell - x, dy = -1 + (j + 0.5) * cell - y;
                const double r2 = dx * dx + dy * dy + h * h;
                sum += h * h / (r2 * r2);
            }
        return L * sum * cell * cell;
    };
    // The square's downward directions, cosine-distributed, each to the floor 1 below.
    constexpr int m = 128;
    double mean = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double r = std::sqrt((i + 0.5) / m), phi = 2 * kPiD * (j + 0.5) / m;
            const double t = r / std::sqrt(1 - r * r);  // tan of the angle off the nadir
            mean += b / kPiD * irradiance(t * std::cos(phi), t * std::sin(phi));
        }
    const double want = a * mean / (m * m);
    EXPECT_NEAR(meanBeauty().r, want, 0.03 * want);
}

// A fully see-through square just over a floor under a uniform environment of 1: the camera
// sees the floor through it. With transparent shadows the floor shows its albedo times the
// environment; without them the square shadows the floor whole, for the bounce rays as for
// light sampling, and the floor is black.
TEST_F(RenderTest, AnInvisibleSquareShadowsTheFloorWholeOnlyWithoutTransparentShadows) {
    open(8, 8);
    for (const bool transparent : {true, false}) {
        SCOPED_TRACE(transparent);
        scene = SceneText();
        const float b = 0.5f;
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 100), scene.diffuse({b, b, b}));
        scene.object(squareMesh({0, 0, 0.01f}, {0, 0, 1}, 100),
                     scene.zelk("  diffuse=AColor(0.5, 0.5, 0.5, 1);\n  opacity=0;\n"));
        setEnvironment({1, 1, 1});
        options().num_gi_bounces->setValue(Variant(int32_t(1)));
        options().enable_transp_shadows->setValue(Variant(transparent));
        scene.camera({0, 0, 0.5f}, {0, 0, -1}, {0, 1, 0}, 40, 0.02f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(64));
        if (transparent)
            EXPECT_NEAR(meanBeauty().r, b, 0.03f * b);
        else
            EXPECT_NEAR(meanBeauty().r, 0.0f, 1e-6f);
    }
}

// With GI off a diffuse bounce finds only the lights and the environment: the glowing box's
// walls show their own emission and no light of each other, and a white cube under a uniform
// environment still shows the environment, its direct light whole (the bounce rays' share of
// it too).
TEST_F(RenderTest, WithoutGlobalIlluminationOnlyDirectLightIsGathered) {
    open(8, 8);
    const float a = 0.5f, le = 0.25f;
    scene.object(cubeMesh(1, true), glowingWall(scene, a, le));
    scene.camera({0.2f, -0.3f, 0.1f}, {0.3f, 1, -0.2f}, {0, 0, 1}, 70);
    options().num_total_bounces->setValue(Variant(int32_t(5)));
    options().enable_gi->setValue(Variant(false));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(2));
    EXPECT_NEAR(meanBeauty().r, le, 1e-4f * le) << "the walls' own emission alone";
}

TEST_F(RenderTest, WithoutGlobalIlluminationTheEnvironmentStillLightsWhole) {
    open(16, 16);
    options().enable_gi->setValue(Variant(false));
    scene.object(cubeMesh(1, false), scene.diffuse({1, 1, 1}));
    const V3 env{0.5f, 0.6f, 0.7f};
    setEnvironment(env);
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    expectNear(meanBeauty(), env, 0.01f, "the cube lit by the environment alone");
}

// The minimum reflection glossiness of the options makes a blurred mirror sharp: raised to 1,
// the centre of the view sees the emitter above, as in a perfect mirror.
TEST_F(RenderTest, MinimumReflectionGlossinessSharpensAGlossyMirror) {
    open(16, 16);
    const std::string mirror = scene.zelk(
        "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(1, 1, 1, 1);\n  reflect_glossiness=0.3;\n  fresnel=0;\n");
    const V3 glow{2, 1, 0.5f};
    scene.object(squareMesh({0, 5, 0}, normalize(V3{0, -1, 1}), 2), mirror);
    scene.object(squareMesh({0, 5, 5}, {0, 0, -1}, 1), scene.emitter(glow));
    setEnvironment({0.1f, 0.2f, 0.3f});
    scene.camera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 40);
    options().min_refl_glossiness->setValue(Variant(1.0f));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(1));
    expectNear(beauty(8, 8), glow, 1e-4f, "centre: the emitter in the sharpened mirror");
}

// A floor lit only through a mirror above it, by an emitter hidden from the floor by a black
// square below it: with reflective caustics off no light reaches the floor.
TEST_F(RenderTest, ReflectiveCausticsOffLeaveAFloorLitOnlyThroughAMirrorDark) {
    open(8, 8);
    scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 20), scene.diffuse({0.8f, 0.8f, 0.8f}));
    scene.object(squareMesh({-2, 0, 0.5f}, {0, 0, 1}, 0.5f), scene.emitter({20, 20, 20}));
    scene.object(squareMesh({-2, 0, 0.45f}, {0, 0, -1}, 0.6f), scene.diffuse({0, 0, 0}));
    scene.object(squareMesh({0, 0, 3}, {0, 0, -1}, 20), scene.zelk(kMirror));
    scene.camera({1.5f, 0, 1.5f}, {-1, 0, -1}, {0, 0, 1}, 40, 0.02f);
    options().enable_refl_caustics->setValue(Variant(int32_t(0)));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    EXPECT_EQ(meanBeauty().r, 0.0f) << "without reflective caustics";
    options().enable_refl_caustics->setValue(Variant(int32_t(1)));
    restart();
    ASSERT_NO_FATAL_FAILURE(render(64));
    EXPECT_GT(meanBeauty().r, 0.01f) << "the caustic lights the floor";
}

// A colour below zero in a scene file counts as black: a square of diffuse (-1, 0.5, 0.5), or
// of a negative self-illumination, under a white sky shows no red, not minus the sky's.
TEST_F(RenderTest, ANegativeColourInAFileReflectsAndEmitsNothing) {
    const struct {
        const char* parameters;
        V3 expected;
    } cases[] = {
        {"  diffuse=AColor(-1, 0.5, 0.5, 1);\n", {0, 0.5f, 0.5f}},
        {"  diffuse=AColor(0, 0.5, 0.5, 1);\n  self_illumination=AColor(-4, 0, 0, 1);\n", {0, 0.5f, 0.5f}},
    };
    open(8, 8);
    for (const auto& c : cases) {
        scene = SceneText();
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 4),
                     scene.zelk(std::string("  reflect=AColor(0, 0, 0, 1);\n") + c.parameters));
        setEnvironment({1, 1, 1});
        scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(16));
        expectNear(meanBeauty(), c.expected, 0.02f, c.parameters);
    }
}

// A surface of constant opacity below 1, given as a grey level or a colour, lets that share
// of the rays through to what lies behind it.
TEST_F(RenderTest, AConstantOpacityShowsItsShareOfWhatIsBehind) {
    const struct {
        const char* parameters;
        float opacity;
    } cases[] = {
        {"  opacity=1;\n", 1.0f},
        {"  opacity=0.75;\n", 0.75f},
        {"  opacity=0.5;\n", 0.5f},
        {"  opacity=0.25;\n", 0.25f},
        {"  opacity=0;\n", 0.0f},
        {"  opacity_source=1;\n  opacity_color=AColor(0.2, 0.5, 0.8, 1);\n", 0.5f},
    };
    open(8, 8);
    for (const auto& c : cases) {
        scene = SceneText();
        const std::string red = std::string(
                                    "  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0, 0, 0, 1);\n"
                                    "  self_illumination=AColor(1, 0, 0, 1);\n  self_illumination_gi=0;\n") +
                                c.parameters;
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 4), scene.zelk(red));
        setEnvironment({0, 1, 0});
        scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(32));
        const Pixel m = meanBeauty();
        EXPECT_NEAR(m.r, c.opacity, 0.04f) << c.parameters;
        EXPECT_NEAR(m.g, 1 - c.opacity, 0.04f) << c.parameters;
    }
}

// A procedural opacity map (a checker over the UVs, its corner under the view's centre) cuts
// the surface as a bitmap does: the camera sees through two of the four quarters, given as a
// grey level or a colour, and a direct light shadows the floor under the card only through
// the other two.
TEST_F(RenderTest, AProceduralOpacityMapCutsTheSurfaceAndItsShadow) {
    const char* const inputs[] = {"  opacity=checker;\n", "  opacity_source=1;\n  opacity_color=checker;\n"};
    const auto checkerSquare = [](V3 centre) {
        TriangleMesh square = squareMesh(centre, {0, 0, 1}, 4);
        for (const V3& p : square.positions) square.uvs.push_back({(p.x + 4) / 8, (p.y + 4) / 8, 0});
        return square;
    };
    const std::string checker =
        "UVWGenChannel checker_uvw {\n  uvw_channel=1;\n}\nTexChecker checker {\n  uvwgen=checker_uvw;\n  "
        "white_color=AColor(1, 1, 1, 1);\n  black_color=AColor(0, 0, 0, 1);\n}\n\n";
    // The quarters of an 8 x 8 picture: the mean red of each.
    const auto quarters = [&](float out[4], bool red) {
        for (int q = 0; q < 4; ++q) {
            double sum = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const Pixel p = beauty(4 * (q % 2) + x, 4 * (q / 2) + y);
                    sum += red ? p.r : p.g;
                }
            out[q] = float(sum / 16);
        }
    };
    open(8, 8);
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        // Seen: a red glowing card over a green environment.
        scene = SceneText();
        scene.add(checker);
        scene.object(
            checkerSquare({0, 0, 0}),
            scene.zelk(std::string("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0, 0, 0, 1);\n"
                                   "  self_illumination=AColor(1, 0, 0, 1);\n  self_illumination_gi=0;\n") +
                       input));
        setEnvironment({0, 1, 0});
        scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(8));
        float red[4], green[4];
        quarters(red, true);
        quarters(green, false);
        // Diagonal quarters alike, neighbours opposite: one pair cut, the other solid.
        const int solid = red[0] > red[1] ? 0 : 1, cut = 1 - solid;
        for (const int q : {solid, solid + 3 - 2 * solid}) {
            EXPECT_NEAR(red[q], 1.0f, 0.05f) << "quarter " << q << " solid";
            EXPECT_NEAR(green[q], 0.0f, 0.05f) << "quarter " << q;
        }
        for (const int q : {cut, cut + 3 - 2 * cut}) {
            EXPECT_NEAR(red[q], 0.0f, 0.05f) << "quarter " << q << " cut";
            EXPECT_NEAR(green[q], 1.0f, 0.05f) << "quarter " << q;
        }

        // Shadowed: a white floor under the card, lit straight down, seen from between them.
        scene = SceneText();
        scene.add(checker);
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 100), scene.diffuse({0.8f, 0.8f, 0.8f}));
        // A black card: no light bounces off it into its own shadow.
        scene.object(
            checkerSquare({0, 0, 1}),
            scene.zelk(std::string("  diffuse=AColor(0, 0, 0, 1);\n  reflect=AColor(0, 0, 0, 1);\n") +
                       input));
        scene.light("LightDirect", {0, 0, 0}, 1);
        setEnvironment({0, 0, 0});
        scene.camera({0, 0, 0.5f}, {0, 0, -1}, {0, 1, 0}, 40, 0.4f);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(8));
        float lit[4];
        quarters(lit, true);
        const int bright = lit[0] > lit[1] ? 0 : 1, dark = 1 - bright;
        const float level = lit[bright];
        EXPECT_GT(level, 0.1f) << "the floor through the holes";
        EXPECT_NEAR(lit[bright + 3 - 2 * bright], level, 0.05f * level);
        for (const int q : {dark, dark + 3 - 2 * dark}) EXPECT_LT(lit[q], 0.02f * level) << "quarter " << q;
    }
}

// A cube on a floor under a grey sky and a square light renders the same picture wherever
// the scene lies and whatever its unit: moved 100,000 units off the origin, or with every
// length (the camera's and the light's too) 1,000 times larger or smaller. A ray leaving a
// surface must neither skip the geometry beside it nor meet the surface it leaves.
TEST_F(RenderTest, ASceneRendersAlikeFarFromTheOriginAndInAnyUnit) {
    // Far off, the floats' spacing of about 0.008 moves the corners themselves by up to 1 % of
    // the cube; a scale leaves nothing but rounding.
    const struct {
        V3 shift;
        float scale, tolerance;
    } placements[] = {
        {{0, 0, 0}, 1, 0},
        {{1e5f, -1e5f, 1e5f}, 1, 0.01f},
        {{0, 0, 0}, 1000, 0.001f},
        {{0, 0, 0}, 0.001f, 0.001f},
    };
    const int W = 24, H = 24;
    open(W, H);
    options().num_total_bounces->setValue(Variant(int32_t(2)));
    std::vector<Pixel> reference;
    float referenceMean = 0;
    for (const auto& c : placements) {
        const auto placed = [&](TriangleMesh m) {
            for (V3& p : m.positions) p = p * c.scale + c.shift;
            return m;
        };
        TriangleMesh cube = cubeMesh(0.5f, false);
        for (V3& p : cube.positions) p.z += 0.5f;
        scene = SceneText();
        scene.object(placed(squareMesh({0, 0, 0}, {0, 0, 1}, 4)), scene.diffuse({0.8f, 0.8f, 0.8f}));
        scene.object(placed(cube), scene.diffuse({0.8f, 0.8f, 0.8f}));
        scene.lightMesh(placed(squareMesh({0.5f, -1, 3}, {0, 0, -1}, 0.5f)), {4, 4, 4});
        setEnvironment({0.5f, 0.5f, 0.5f});
        scene.camera(V3{1.6f, -1.4f, 0.9f} * c.scale + c.shift, {-1.6f, 1.4f, -0.7f}, {0, 0, 1}, 50);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(32));
        const Pixel m = meanBeauty();
        if (reference.empty()) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) reference.push_back(beauty(x, y));
            referenceMean = m.r;
            ASSERT_GT(referenceMean, 0.05f);
            continue;
        }
        float apart = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) apart += std::fabs(beauty(x, y).r - reference[size_t(y * W + x)].r);
        apart /= float(W * H);
        EXPECT_NEAR(m.r, referenceMean, c.tolerance * referenceMean)
            << "shift " << c.shift.x << " scale " << c.scale;
        EXPECT_LT(apart, 2 * c.tolerance * referenceMean) << "shift " << c.shift.x << " scale " << c.scale;
    }
}

// A mirroring transform keeps an object's shading normals: a plane whose normals lean towards
// a directional light is as bright mirrored across y (the lean kept) as it is unmirrored, and
// mirrored across x (the lean turned away) as turned half round, which mirrors nothing.
TEST_F(RenderTest, AMirroredObjectKeepsItsShadingNormals) {
    const struct {
        const char* matrix;
        float brightness;  // of the unmirrored plane's
    } cases[] = {
        {"Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))", 1},
        {"Matrix(Vector(1, 0, 0), Vector(0, -1, 0), Vector(0, 0, 1))", 1},
        {"Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))", 0.5f},
        {"Matrix(Vector(-1, 0, 0), Vector(0, -1, 0), Vector(0, 0, 1))", 0.5f},
    };
    open(8, 8);
    options().num_total_bounces->setValue(Variant(int32_t(1)));
    float unmirrored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrix);
        scene = SceneText();
        // Normals leaning 30 degrees towards +x, straight at the light.
        scene.add(
            "GeomStaticMesh leaning {\n"
            "  vertices=ListVector(Vector(-2, -2, 0), Vector(2, -2, 0), Vector(2, 2, 0), Vector(-2, 2, 0));\n"
            "  faces=ListInt(0, 1, 2, 0, 2, 3);\n  normals=ListVector(Vector(0.5, 0, 0.8660254));\n"
            "  faceNormals=ListInt(0, 0, 0, 0, 0, 0);\n}\n");
        scene.add("Node plane {\n  transform=Transform(" + std::string(c.matrix) +
                  ", Vector(0, 0, 0));\n  geometry=leaning;\n  material=" +
                  scene.diffuse({0.8f, 0.8f, 0.8f}) + ";\n}\n");
        const float s = 0.5f, co = 0.8660254f;
        scene.light("LightDirect", {0, 0, 0}, 1, {1, 1, 1}, "", {co, 0, -s}, {0, 1, 0}, {s, 0, co});
        scene.camera({0, 0, 3}, {0, 0, -1}, {0, 1, 0}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        const float m = meanBeauty().r;
        if (unmirrored == 0) {
            unmirrored = m;
            ASSERT_GT(unmirrored, 0.05f);
        }
        EXPECT_NEAR(m / unmirrored, c.brightness, 0.02f);
    }
}

// A floor a million units off the origin beside another object (so that both are traced in
// world space) is lit as evenly as at the origin: every camera ray meets it and no shadow ray
// is lost, though the rays start where the floats are 1/16 apart.
TEST_F(RenderTest, AFloorFarFromTheOriginBesideAnotherObjectIsLitEvenly) {
    const int W = 24, H = 24;
    open(W, H);
    options().num_total_bounces->setValue(Variant(int32_t(1)));
    std::vector<float> reference;
    for (float away : {0.0f, 1e6f}) {
        SCOPED_TRACE(away);
        const V3 shift{away, -away, away};
        const auto placed = [&](TriangleMesh m) {
            for (V3& p : m.positions) p = p + shift;
            return m;
        };
        scene = SceneText();
        scene.object(placed(squareMesh({0, 0, 0}, {0, 0, 1}, 20)), scene.diffuse({0.8f, 0.8f, 0.8f}));
        TriangleMesh cube = cubeMesh(0.5f, false);
        for (V3& p : cube.positions) p.y += 100;  // out of view
        scene.object(placed(cube), scene.diffuse({0.8f, 0.8f, 0.8f}));
        const float s = 0.5f, c = 0.8660254f;
        scene.light("LightDirect", {0, 0, 0}, 1, {1, 1, 1}, "", {c, 0, -s}, {0, 1, 0}, {s, 0, c});
        scene.camera(V3{0, -6, 3} + shift, {0, 1, -0.5f}, {0, 0, 1}, 50);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(8));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float r = beauty(x, y).r;
                if (away == 0)
                    reference.push_back(r);
                else
                    EXPECT_NEAR(r, reference[size_t(y * W + x)], 0.002f) << x << ", " << y;
            }
    }
}

// A large tilted floor through the origin: its hit points near the origin carry the rounding
// of its far corners, which a new ray leaving them must clear.
TEST_F(RenderTest, ALargeTiltedFloorThroughTheOriginShowsNoSpeckles) {
    open(16, 16);
    options().num_total_bounces->setValue(Variant(int32_t(1)));
    TriangleMesh floor;
    const float c = std::cos(0.5f), s = std::sin(0.5f), r = 1000;
    floor.quad({-r, -r * c, -r * s}, {r, -r * c, -r * s}, {r, r * c, r * s}, {-r, r * c, r * s});
    scene.object(floor, scene.diffuse({1, 1, 1}));
    setEnvironment({0.5f, 0.5f, 0.5f});
    scene.camera(V3{0, -s, c} * 0.05f, {0, s, -c}, {0, 1, 0}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NO_FATAL_FAILURE(render(16));
    // A white floor under a uniform sky, with the sky's lower half beneath it: every pixel is
    // the sky's radiance, none darkened by a ray that met the floor it left.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expectNear(beauty(x, y), {0.5f, 0.5f, 0.5f}, 0.01f, "floor pixel");
}

// A mesh subdivided two levels (through a smoothed-mesh wrapper) is its rounded surface, which
// lies inside the cage: every pixel that sees it sees the cage too, some of the cage's edge
// pixels no longer see it, and it keeps the mesh's colour.
TEST_F(RenderTest, ASubdividedMeshIsSeenAsTheMesh) {
    open(16, 16);
    withMaterialIds();
    const V3 red{0.8f, 0.1f, 0.1f};
    std::vector<uint32_t> seen[2];
    std::vector<Pixel> albedos[2];
    for (int subdivided = 0; subdivided < 2; ++subdivided) {
        SCOPED_TRACE(subdivided);
        scene = SceneText();
        const std::string material = scene.diffuse(red);
        if (subdivided) {
            const std::string mesh = scene.mesh(cubeMesh(1, false));
            scene.add(
                "GeomStaticSmoothedMesh smooth {\n  mesh=" + mesh +
                ";\n  use_globals=0;\n  max_subdivs=4;\n}\n\nNode smooth_node {\n  transform="
                "Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, 0));\n"
                "  geometry=smooth;\n  material=" +
                material + ";\n  objectID=7;\n}\n\n");
        } else {
            scene.object(cubeMesh(1, false), material, 7);
        }
        setEnvironment({0.5f, 0.5f, 0.5f});
        scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        ASSERT_NO_FATAL_FAILURE(render(4));
        const int32_t cube = instanceOfObject(7);
        ASSERT_GE(cube, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seen[subdivided].push_back(surfaceId(x, y) == uint32_t(cube) + 1 ? 1u : 0u);
                albedos[subdivided].push_back(albedo(x, y));
            }
    }
    int covered = 0, coveredSmooth = 0;
    for (size_t i = 0; i < seen[0].size(); ++i) {
        covered += int(seen[0][i]);
        coveredSmooth += int(seen[1][i]);
        if (seen[1][i]) EXPECT_EQ(seen[0][i], 1u) << "pixel " << i % 16 << ", " << i / 16;
        if (!seen[1][i]) continue;
        // The cage's faces are patches of their own, rounded apart: a pixel may show the grey
        // background between them, but only as a blend with the mesh's red, equal in r and g.
        const float grey = 0.5f, inR = (albedos[1][i].r - grey) / (red.x - grey),
                    inG = (grey - albedos[1][i].g) / (grey - red.y);
        EXPECT_NEAR(inR, inG, 0.05f) << "pixel " << i;
        EXPECT_GT(inR, 0.2f) << "pixel " << i;
    }
    EXPECT_GT(covered, 40);
    EXPECT_LT(coveredSmooth, covered);
    EXPECT_GT(coveredSmooth, covered / 3);
    // The subdivision's dispatches leave the views they do not read unbound, and say so.
    for (const std::string& m : softgpu::takeValidationMessages())
        if (m.find("points at 0x0,") == std::string::npos) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace nebx::testing
