// Renders of lit scenes set up on the scene's structures directly, for what no scene file
// and no option reaches: lights whose GPU records take what stand-in light sources give (an
// IES profile baked into a texture, the sky's sun term) so that the light reaching the floor
// has a closed form, a dome light (a scene file's dome is its environment), and the frame's
// light sampling switched off while the light records stay (the renderer's switch takes the
// lights away), so that bounce rays alone find them.
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/lights/gpu_light_sources.h"
#include "src/scene/tlas_wrapper.h"
#include "tests/kernels/path_trace_harness_test.h"
#include "tests/kernels/render_constants_test.h"

namespace nebx::testing {
namespace {

class LightSourceRender : public DarkPathTraceHarness {
protected:
    void TearDown() override {
        setGpuLightSources(nullptr);
        DarkPathTraceHarness::TearDown();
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
    // A sun 0.5 radians from the zenith towards +x, its disc scaled by `size`.
    LightEx& tiltedSun(float size) {
        LightEx& sun = light(kLightSun, {0, 0, 0});
        LightScene::set(sun, "size_multiplier", Variant(size));
        LightScene::place(sun, {sunCos, 0, -sunSin}, {0, 1, 0}, {sunSin, 0, sunCos}, {0, 0, 0});
        return sun;
    }
    const float sunCos = std::cos(0.5f), sunSin = std::sin(0.5f);
    // An IES light of the test's profiles (see TestProfiles), its intensity the profile's alone;
    // with `shaped` its shape its settings' and its shadows soft.
    static void profiled(LightEx& ies, bool shaped = false) {
        ies.iesProfile = RefCountedID(nullptr, 0, 1);  // a profile of no manager
        LightScene::set(ies, "ies_intensity_mode", Variant(int32_t(0)));
        if (!shaped) return;
        LightScene::set(ies, "ies_override_file_shape", Variant(true));
        LightScene::set(ies, "soft_shadows", Variant(true));
    }
    // The radiance of the lit floor point from a point light of intensity I at p.
    static double pointLit(double albedo, double I, V3 p, V3 at = {0, 0, 0}) {
        const V3 d = p - at;
        const double d2 = dot(d, d);
        return albedo / kPiD * I * (d.z / std::sqrt(d2)) / d2;
    }
};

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

TEST_F(LightSourceRender, AnIesProfileScalesTheLightByItsCandelaRatio) {
    const TestProfiles profiles;
    setGpuLightSources(&profiles);
    const float albedo = 0.5f;
    floor(albedo);
    LightEx& ies = light(kLightIes, {0, 0, 1});
    profiled(ies);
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

// The sky's sun term for the test: every sun has the same.
struct TestSun : GpuLightSources {
    void sunTerms(Scene&, LightEx& light, GpuSunTerms& out) const override {
        sunTermsFromGeometry(light, out);
        for (float& v : out.sunTerm) v = 50.0f;
    }
};

TEST_F(LightSourceRender, ASunLightsTheFloorByItsDisc) {
    const TestSun sky;
    setGpuLightSources(&sky);
    const float albedo = 0.5f;
    floor(albedo);
    LightEx& sun = tiltedSun(20.0f);
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(64);
    const HLSLLightData& r = lights().scene->gpuLights().records[sun.gpuLightIndex];
    const double cosDisc = r.params[lightParam(132)];
    const double irradiance = 100.0 * 2 * kPiD * (1 - cosDisc) * sunCos;
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * irradiance, 0.02 * albedo / kPiD * irradiance);
}

// A sky's sun term as the sky gives it: the radiance of a disc whose light stays the same
// whatever its size.
struct SunOfSteadyLight : GpuLightSources {
    void sunTerms(Scene&, LightEx& light, GpuSunTerms& out) const override {
        sunTermsFromGeometry(light, out);
        for (float& v : out.sunTerm) v = float(1.0 / out.oneMinusCos);
    }
};

// However small the sun, it lights the floor with its full light: the float cosine of a small
// disc's radius rounds to 1, which left a sun a hundredth of the sun's size no light, and one
// a tenth of its size a tenth too bright.
class SmallSun : public LightSourceRender, public ::testing::WithParamInterface<float> {};

TEST_P(SmallSun, LightsTheFloorAsALargeOne) {
    const SunOfSteadyLight sky;
    setGpuLightSources(&sky);
    const float albedo = 0.5f;
    floor(albedo);
    tiltedSun(GetParam());
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(16);
    // Twice the term over the disc's solid angle, 2 pi (1 - cos), whose product is 4 pi.
    const double irradiance = 4 * kPiD * sunCos;
    EXPECT_NEAR(meanBeauty().r, albedo / kPiD * irradiance, 0.02 * albedo / kPiD * irradiance);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallSun, ::testing::Values(1.0f, 0.3f, 0.1f, 0.01f, 0.001f, 0.0f));

// The camera sees the sun's disc in the sky as a mirror shows it, unless the sun is invisible.
class SunDiscSeen : public LightSourceRender, public ::testing::WithParamInterface<bool> {};

TEST_P(SunDiscSeen, TheCameraSeesTheSunsDiscUnlessItIsInvisible) {
    const bool invisible = GetParam();
    const TestSun sky;
    setGpuLightSources(&sky);
    LightEx& sun = tiltedSun(20.0f);
    LightScene::set(sun, "invisible", Variant(invisible));
    // Parallel rays from above the floor straight at the sun's centre.
    floor(0.5f);
    camera = cameraConstants({0, 0, 1}, {sunSin, 0, sunCos}, {0, 1, 0}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    render(4);
    if (invisible) {
        EXPECT_EQ(meanBeauty().r, 0.0f) << "an invisible sun lights the scene but is not seen";
        return;
    }
    const HLSLLightData& r = lights().scene->gpuLights().records[sun.gpuLightIndex];
    ASSERT_GT(r.radiance[0], 0.0f);
    EXPECT_NEAR(meanBeauty().r, r.radiance[0], 1e-3 * r.radiance[0]);
    EXPECT_NEAR(meanBeauty().b, r.radiance[2], 1e-3 * r.radiance[2]);
}

INSTANTIATE_TEST_SUITE_P(Visibility, SunDiscSeen, ::testing::Bool());

// A sun's disc softens the shadows whether or not the camera sees it: an invisible sun lit
// the scene from its centre alone, and its shadows were hard whatever its size.
class SunPenumbra : public LightSourceRender, public ::testing::WithParamInterface<bool> {};

TEST_P(SunPenumbra, CrossesTheEdgeOfAShadowGradually) {
    const TestSun sky;
    setGpuLightSources(&sky);
    const float albedo = 0.5f;
    floor(albedo);
    // A roof over x < 0 one unit up: the shadow of its edge runs along y at x = -tan(0.5),
    // its penumbra about 0.24 wide on the floor.
    addObject("roof", squareMesh({-25, 0, 1}, {0, 0, -1}, 25), addBRDF(brdfRecord({0, 0, 0})));
    LightEx& sun = tiltedSun(20.0f);
    LightScene::set(sun, "invisible", Variant(GetParam()));
    // Straight down from under the roof onto 0.32 of floor across the edge, a column a hundredth.
    const float edge = -std::tan(0.5f);
    camera = cameraConstants({edge, 0, 0.5f}, {0, 0, -1}, {0, 1, 0}, 40, 32, 16, 0.32f);
    prepare(32, 16);
    render(64);
    const HLSLLightData& r = lights().scene->gpuLights().records[sun.gpuLightIndex];
    const double lit = albedo / kPiD * 100.0 * 2 * kPiD * (1 - r.params[lightParam(132)]) * sunCos;
    auto column = [&](int x) {
        double sum = 0;
        for (int y = 0; y < 16; ++y) sum += beauty(x, y).r;
        return sum / 16 / lit;
    };
    // 4.5 hundredths either side of the edge and beside it: a hard shadow is all light or none.
    for (int x : {11, 15, 16, 20}) {
        EXPECT_GT(column(x), 0.05) << x;
        EXPECT_LT(column(x), 0.95) << x;
    }
    EXPECT_NEAR(column(15) + column(16), 1.0, 0.08);
    EXPECT_NEAR(column(11) + column(20), 1.0, 0.08);
}

INSTANTIATE_TEST_SUITE_P(Visibility, SunPenumbra, ::testing::Bool());

// ---- Shadow shapes of point-like lights

// A black roof one unit over the floor on the side of `along` below 0, its edge under a light
// three units up at the origin's column, and a strip of floor across the edge seen straight
// down from under the roof, 96 columns of 0.0125 along `along` (X or Y) and 8 rows.
class ShadowShapeRender : public LightSourceRender {
protected:
    static constexpr int kColumns = 96, kRows = 8;
    static constexpr float kSpan = 1.2f, kRoof = 1.0f, kHeight = 3.0f, kAlbedo = 0.5f;

    void roofAndStrip(V3 along) {
        floor(kAlbedo);
        addObject("roof", squareMesh(V3{0, 0, kRoof} - along * 25.0f, {0, 0, -1}, 25),
                  addBRDF(brdfRecord({0, 0, 0})));
        const V3 up = along.x > 0.5f ? V3{0, 1, 0} : V3{-1, 0, 0};
        camera = cameraConstants({0, 0, 0.5f}, {0, 0, -1}, up, 40, kColumns, kRows, kSpan);
    }
    // Where column x looks along the strip.
    static double at(int x) { return (x + 0.5) / kColumns * kSpan - kSpan / 2; }
    // The share of its unshadowed light that column x of the strip along `along` gets, its rows
    // averaged: the light at the origin's column sends intensity I (its record's radiance, the
    // inverse square) from its centre.
    double visible(int x, V3 along, double I) const {
        double sum = 0;
        for (int y = 0; y < kRows; ++y) {
            const double across = (kRows / 2 - y - 0.5) * kSpan / kColumns;
            const V3 p = along * float(at(x)) + V3{-along.y, along.x, 0} * float(across);
            sum += beauty(x, y).r / pointLit(kAlbedo, I, {0, 0, kHeight}, p);
        }
        return sum / kRows;
    }
    // The edge's penumbra on the floor from a light of half-size `half` across it: the shape's
    // points that the roof hides from floor point s lie beyond -s (H - h) / h.
    static double spread(double half) { return half * kRoof / (kHeight - kRoof); }
};

// The share of a round light's disc of radius 1 beyond -t: the light a floor point at t
// penumbra half-widths past the shadow's edge sees.
double roundShareSeen(double t) {
    if (t <= -1) return 0;
    if (t >= 1) return 1;
    return 0.5 + (t * std::sqrt(1 - t * t) + std::asin(t)) / kPiD;
}
// The same of a box seen along one of its axes: its faces across that axis, of that share of
// its area, lie at its two ends, the others spread evenly between them.
double boxShareSeen(double t, double endShare) {
    if (t <= -1) return 0;
    if (t >= 1) return 1;
    return (1 - endShare) * 0.5 * (t + 1) + 0.5 * endShare;
}

struct ShadowShapeCase {
    const char* what;
    int32_t type;
    std::vector<std::pair<const char*, Variant>> properties;
    V3 along;              // the strip's axis
    bool turned;           // the light turned a quarter about Z: its X axis along the world's Y
    double half;           // the shape's half-size along the strip, 0 when the record gives it
    double endShare = -1;  // a box's faces across the strip; -1 for a round shape
};

void PrintTo(const ShadowShapeCase& c, std::ostream* os) { *os << c.what; }

class ShadowShapes : public ShadowShapeRender, public ::testing::WithParamInterface<ShadowShapeCase> {};

// A light with a shadow shape lights a point from across its shape: the shadow of the roof's
// edge fades over the penumbra its size and the heights give, as a light of that shape seen
// from the floor shows it, along each of its own axes; the strip's light on the whole stays
// that of a point light of the light's intensity.
TEST_P(ShadowShapes, SoftenTheShadowsEdgeAsTheGeometrySays) {
    const ShadowShapeCase& c = GetParam();
    const TestProfiles profiles;
    setGpuLightSources(&profiles);
    roofAndStrip(c.along);
    LightEx& l = light(c.type, {0, 0, kHeight}, 2.0f);
    if (c.turned) LightScene::place(l, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, kHeight});
    if (c.type == kLightIes) profiled(l, true);
    LightScene::set(l, "soft_shadows", Variant(true));
    for (const auto& [name, value] : c.properties) LightScene::set(l, name, value);
    prepare(kColumns, kRows);
    if (c.type == kLightIes) setTexture(2, 1, std::vector<float>(8, float(1 / kPiD)));  // 1 all round
    render(160);
    const HLSLLightData& r = lights().scene->gpuLights().records[l.gpuLightIndex];
    ASSERT_TRUE(r.has(kLightFlagSoftShadows));
    const double I = r.radiance[0];
    // An IES light's half-size along the strip is the record's, its sizes in scene units.
    const double half = c.half > 0 ? c.half
                                   : std::fabs(r.ies.extents[c.along.x > 0.5f ? 0 : 1]) *
                                         (kIesShapeKind.get(r.flags) == 0 ? 0.5 : 1.0);
    ASSERT_GT(half, 0.05);
    const double w = spread(half);
    double seen = 0, want = 0;
    for (int x = 0; x < kColumns; ++x) {
        const double t = at(x) / w, v = visible(x, c.along, I);
        const double expected = c.endShare < 0 ? roundShareSeen(t) : boxShareSeen(t, c.endShare);
        EXPECT_NEAR(v, expected, 0.06) << "at " << at(x);
        seen += v;
        want += at(x) > 0 ? 1 : 0;
    }
    // The penumbra moves light from the lit side to the shadowed one and keeps its sum.
    EXPECT_NEAR(seen, want, 0.02 * want);
}

// Sizes are half-sizes and radii; a box of 0.4 by 0.1 by 0.05 has faces of shares 8/13 (across
// Z), 4/13 (across Y) and 1/13 (across X).
const std::vector<std::pair<const char*, Variant>> kBox = {{"shadowShape", Variant(int32_t(0))},
                                                           {"shadowRadius0", Variant(0.4f)},
                                                           {"shadowRadius1", Variant(0.1f)},
                                                           {"shadowRadius2", Variant(0.05f)},
                                                           {"decay_type", Variant(int32_t(2))}};

INSTANTIATE_TEST_SUITE_P(
    Lights, ShadowShapes,
    ::testing::Values(
        ShadowShapeCase{
            "point of radius 0.2", kLightOmni, {{"shadowRadius", Variant(0.2f)}}, {1, 0, 0}, false, 0.2},
        ShadowShapeCase{
            "point of radius 0.4", kLightOmni, {{"shadowRadius", Variant(0.4f)}}, {1, 0, 0}, false, 0.4},
        ShadowShapeCase{"spot of radius 0.4",
                        kLightSpot,
                        {{"shadowRadius", Variant(0.4f)}, {"coneAngle", Variant(2.5f)}},
                        {1, 0, 0},
                        false,
                        0.4},
        ShadowShapeCase{"Max point's box along its X", kLightMaxOmni, kBox, {1, 0, 0}, false, 0.4, 1.0 / 13},
        ShadowShapeCase{"Max point's box along its Y", kLightMaxOmni, kBox, {0, 1, 0}, false, 0.1, 4.0 / 13},
        ShadowShapeCase{"Max point's box turned: its Y along the world's X",
                        kLightMaxOmni,
                        kBox,
                        {1, 0, 0},
                        true,
                        0.1,
                        4.0 / 13},
        ShadowShapeCase{"Max spot's sphere",
                        kLightMaxSpot,
                        {{"shadowShape", Variant(int32_t(1))},
                         {"shadowRadius0", Variant(0.3f)},
                         {"decay_type", Variant(int32_t(2))},
                         {"fallsize_spot", Variant(2.5f)},
                         {"hotspot_spot", Variant(2.5f)}},
                        {1, 0, 0},
                        false,
                        0.3},
        ShadowShapeCase{"IES sphere",
                        kLightIes,
                        {{"ies_light_shape", Variant(int32_t(3))}, {"ies_light_diameter", Variant(0.006f)}},
                        {1, 0, 0},
                        false,
                        0},
        ShadowShapeCase{"IES rectangle along its width",
                        kLightIes,
                        {{"ies_light_shape", Variant(int32_t(1))},
                         {"ies_light_width", Variant(0.006f)},
                         {"ies_light_length", Variant(0.002f)}},
                        {1, 0, 0},
                        false,
                        0,
                        0},
        ShadowShapeCase{"IES rectangle along its length",
                        kLightIes,
                        {{"ies_light_shape", Variant(int32_t(1))},
                         {"ies_light_width", Variant(0.002f)},
                         {"ies_light_length", Variant(0.006f)}},
                        {0, 1, 0},
                        false,
                        0,
                        0}),
    [](const ::testing::TestParamInfo<ShadowShapeCase>& info) { return std::to_string(info.index); });

// An IES light's profile, three times as bright within 60 degrees of the nadir, lights the floor
// one unit under it in a pool whose edge lies at tan 60 degrees from its centre: sharp when its
// intensity comes from its centre, blurred by its size when "soft illumination" takes it from
// the point drawn on its sphere (0.3 across, 2 from that edge: some 0.6 either way on the floor).
TEST_F(LightSourceRender, SoftIlluminationBlursAnIesPoolsEdgeBySize) {
    const TestProfiles profiles;
    setGpuLightSources(&profiles);
    const float albedo = 0.5f;
    const int columns = 96, rows = 4;
    const double edge = std::tan(kPiD / 3), span = 1.2;
    floor(albedo);
    LightEx& ies = light(kLightIes, {0, 0, 1});
    profiled(ies, true);
    LightScene::set(ies, "ies_light_shape", Variant(int32_t(3)));
    LightScene::set(ies, "ies_light_diameter", Variant(0.006f));
    camera = cameraConstants({float(edge), 0, 0.5f}, {0, 0, -1}, {0, 1, 0}, 40, columns, rows, float(span));
    const uint32_t texels = 256;
    std::vector<float> profile(texels * 4, 0.0f);
    for (uint32_t i = 0; i < texels; ++i)
        profile[4 * i] = float(((i + 0.5) / texels * kPiD < kPiD / 3 ? 3.0 : 1.0) / kPiD);
    for (const bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "soft illumination" : "illumination from the centre");
        LightScene::set(ies, "soft_illumination", Variant(soft));
        prepare(columns, rows);
        setTexture(texels, 1, profile);
        render(96);
        const HLSLLightData& r = lights().scene->gpuLights().records[ies.gpuLightIndex];
        ASSERT_EQ(r.has(kLightFlagSoftIllumination), soft);
        ASSERT_NEAR(r.ies.extents[0], 0.3, 0.01);
        // The light over what the centre's unit profile would give, the column's rows averaged.
        auto ratio = [&](int x) {
            const double along = edge + (x + 0.5) / columns * span - span / 2;
            double sum = 0;
            for (int y = 0; y < rows; ++y) sum += beauty(x, y).r;
            return sum / rows / pointLit(albedo, r.radiance[0], {0, 0, 1}, {float(along), 0, 0});
        };
        for (int x = 0; x < columns; ++x) {
            const double from = (x + 0.5) / columns * span - span / 2;  // past the edge
            if (!soft && std::fabs(from) > 0.08) EXPECT_NEAR(ratio(x), from < 0 ? 3.0 : 1.0, 0.1) << from;
            if (soft && std::fabs(from) < 0.15) {
                EXPECT_GT(ratio(x), 1.3) << from;
                EXPECT_LT(ratio(x), 2.7) << from;
            }
        }
    }
}

// A shadow shape of no size is none: a spot that asks for soft shadows of radius 0 renders as
// one that does not, bit for bit, its shadow's edge as sharp as the pixels show it.
TEST_F(ShadowShapeRender, AShapeOfNoSizeLeavesTheShadowSharp) {
    roofAndStrip({1, 0, 0});
    LightEx& l = light(kLightSpot, {0, 0, kHeight}, 2.0f);
    LightScene::set(l, "coneAngle", Variant(2.5f));
    LightScene::set(l, "shadowRadius", Variant(0.0f));
    std::vector<float> images[2];
    for (const bool soft : {false, true}) {
        LightScene::set(l, "soft_shadows", Variant(soft));
        prepare(kColumns, kRows);
        render(8);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) images[soft].push_back(beauty(x, y).r);
    }
    EXPECT_EQ(images[0], images[1]);
    const double I = lights().scene->gpuLights().records[l.gpuLightIndex].radiance[0];
    for (int x = 0; x < kColumns; ++x) {
        if (std::fabs(at(x)) < kSpan / kColumns) continue;  // the column the edge crosses
        EXPECT_NEAR(visible(x, {1, 0, 0}, I), at(x) > 0 ? 1.0 : 0.0, 1e-3) << "at " << at(x);
    }
}

// Of the lights only suns' discs lie in the sky the camera sees: a dome light lights the floor,
// but a camera ray into the empty sky sees the environment (black here).
TEST_F(LightSourceRender, TheCameraSeesTheEnvironmentAndNotADomeLight) {
    light(kLightDome, {0, 0, 0});
    floor(0.5f);
    camera = cameraConstants({0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    render(4);
    EXPECT_EQ(meanBeauty().r, 0.0f);
    EXPECT_EQ(meanBeauty().g, 0.0f);
    viewFloorAt(0, 0);
    prepare(8, 8);
    render(4);
    EXPECT_GT(meanBeauty().r, 0.1f) << "the dome still lights what the camera sees";
}

// ---- Light sampling against bounce rays alone

TEST_F(LightSourceRender, ALightMeshQuadIsFoundAlikeByLightSamplingAndBounceRays) {
    floor(0.8f);
    // A square standing at x = 0, facing +x, lit on its front only.
    LightEx& quad = lightMesh("quad", squareMesh({0, 0, 0.6f}, {1, 0, 0}, 0.5f));
    LightScene::set(quad, "intensity", Variant(4.0f));
    camera = cameraConstants({4, 0, 3}, normalize(V3{-3, 0, -3}), {0, 0, 1}, 40, 8, 8, 0.05f);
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

TEST_F(LightSourceRender, ConvergedImagesWithAndWithoutLightSamplingAgree) {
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
    camera = cameraConstants({4, 0, 2.5f}, normalize(V3{-4, 0, -2}), {0, 0, 1}, 50, 12, 12);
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

// ---- Distant lights through refracting surfaces

// A distant light over a clear pane (index 1, no reflection), its two faces 100 wide at heights
// 0.01 (facing down) and 0.02 (facing up), over a floor seen from under the pane: the floor
// shows what it does without the pane, in closed form. A sun at the zenith with a wide disc (of
// sine s) gives albedo x L s^2, a dome albedo x L. Where the pane's refraction affects shadows,
// light sampling takes a light that casts shadows whole through the pane, and the bounce rays
// through it count that light no more; elsewhere the pane stops the shadow rays, and the bounce
// rays through it bring that light whole. A light that casts none light sampling weighs against
// the bounce rays as without the pane, either pane, and the bounce rays through the pane bring
// the rest. Without GI the floor's bounce rays look for lights only, through the pane too, as
// without it: a light that casts shadows behind an ordinary pane then lights nothing.
struct PaneCase {
    const char* what;
    int32_t type;
    bool shadows;
    bool affectsShadows = true;  // the pane's refraction
    bool gi = true;
};

class DistantLightThroughAPane : public LightSourceRender, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(DistantLightThroughAPane, LightsTheFloorAsWithoutThePane) {
    const PaneCase& c = GetParam();
    const TestSun sky;
    setGpuLightSources(&sky);
    frame.numTotalBounces = 4;
    frame.enableTranspShadows = 1;
    frame.enableGi = c.gi ? 1 : 0;
    const float albedo = 0.5f;
    floor(albedo);
    HLSLBRDFData glass = brdfRecord({0, 0, 0});
    glass.flags |= kBRDFRefraction | (c.affectsShadows ? kBRDFRefractAffectShadows : 0u);
    for (float& v : glass.refractionColor.value) v = 1;
    glass.refractionIOR.value[0] = 1;
    // The shadow rays' any-hit kernel runs on the pane, as on a scene's instances of its material.
    materialWordBits = kMaterialForceNonOpaque;
    const int32_t pane = addBRDF(glass);
    addObject("pane top", squareMesh({0, 0, 0.02f}, {0, 0, 1}, 100), pane);
    addObject("pane bottom", squareMesh({0, 0, 0.01f}, {0, 0, -1}, 100), pane);
    LightEx& l = light(c.type, {0, 0, 0});
    LightScene::set(l, "shadows", Variant(c.shadows));
    if (c.type == kLightSun) LightScene::set(l, "size_multiplier", Variant(170.0f));
    camera = cameraConstants({0, 0, 0.005f}, {0, 0, -1}, {0, 1, 0}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    render(256);
    const HLSLLightData& r = lights().scene->gpuLights().records[l.gpuLightIndex];
    ASSERT_EQ(r.has(kLightFlagShadows), c.shadows);
    double want = albedo * r.radiance[0];
    if (c.type == kLightSun) {
        const double cosDisc = r.sun.cosRadius;
        ASSERT_LT(cosDisc, 0.7);
        want *= 1 - cosDisc * cosDisc;
    }
    if (!c.gi && c.shadows && !c.affectsShadows)
        EXPECT_EQ(meanBeauty().r, 0.0f);
    else
        EXPECT_NEAR(meanBeauty().r, want, 0.03 * want);
}

INSTANTIATE_TEST_SUITE_P(
    Shadows, DistantLightThroughAPane,
    ::testing::Values(PaneCase{"ShadowlessSun", kLightSun, false},
                      PaneCase{"ShadowlessDome", kLightDome, false}, PaneCase{"Sun", kLightSun, true},
                      PaneCase{"Dome", kLightDome, true},
                      PaneCase{"ShadowlessSunOrdinaryPane", kLightSun, false, false},
                      PaneCase{"ShadowlessDomeOrdinaryPane", kLightDome, false, false},
                      PaneCase{"SunOrdinaryPane", kLightSun, true, false},
                      PaneCase{"DomeOrdinaryPane", kLightDome, true, false},
                      PaneCase{"ShadowlessSunNoGi", kLightSun, false, true, false},
                      PaneCase{"ShadowlessDomeNoGi", kLightDome, false, true, false},
                      PaneCase{"SunNoGi", kLightSun, true, true, false},
                      PaneCase{"ShadowlessSunOrdinaryPaneNoGi", kLightSun, false, false, false},
                      PaneCase{"ShadowlessDomeOrdinaryPaneNoGi", kLightDome, false, false, false},
                      PaneCase{"SunOrdinaryPaneNoGi", kLightSun, true, false, false}),
    [](const ::testing::TestParamInfo<PaneCase>& info) { return info.param.what; });

// A light mesh that casts no shadows, a square 1 wide facing down at height 1, over the pane
// above halfway up, ordinary: light sampling takes the square's light whole as if the pane were
// not there, and the bounce rays through the pane bring only their share, weighed with light
// sampling's density on the floor, so that the floor shows the square's form factor once.
TEST_F(LightSourceRender, ALightMeshThatCastsNoShadowsLightsTheFloorUnderAPaneAsWithoutIt) {
    frame.numTotalBounces = 4;
    frame.enableTranspShadows = 1;
    const float albedo = 0.8f, le = 3.0f;
    floor(albedo);
    HLSLBRDFData glass = brdfRecord({0, 0, 0});
    glass.flags |= kBRDFRefraction;
    for (float& v : glass.refractionColor.value) v = 1;
    glass.refractionIOR.value[0] = 1;
    const int32_t pane = addBRDF(glass);
    addObject("pane top", squareMesh({0, 0, 0.51f}, {0, 0, 1}, 100), pane);
    addObject("pane bottom", squareMesh({0, 0, 0.5f}, {0, 0, -1}, 100), pane);
    LightEx& quad = lightMesh("quad", squareMesh({0, 0, 1}, {0, 0, -1}, 0.5f));
    LightScene::set(quad, "intensity", Variant(le));
    LightScene::set(quad, "shadows", Variant(false));
    camera = cameraConstants({0, 0, 0.005f}, {0, 0, -1}, {0, 1, 0}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    ASSERT_FALSE(lights().scene->gpuLights().records[quad.gpuLightIndex].has(kLightFlagShadows));
    render(256);
    // The form factor of a point under a corner of a parallel square of side 1/2 at height 1,
    // four times.
    const double x = 0.5, a = std::sqrt(1 + x * x);
    const double want = albedo * le * 4 * (2 * x / a * std::atan(x / a)) / (2 * kPiD);
    EXPECT_NEAR(meanBeauty().r, want, 0.02 * want);
}

// A light mesh that casts no shadows, a square standing upright at x = -0.05 facing -x, beyond a
// thick glass slab tilted 60 degrees towards -x, seen on the floor at the origin, behind the
// light's plane: light sampling there finds only the light's back, and the bounce rays that the
// slab shifts across the plane and that meet its front bring it whole, as with light sampling
// off. (Their direction leaves the origin away from the light's plane: the light sampling that
// the bounce rays weigh against could not have given it.)
TEST_F(LightSourceRender,
       ALightThatCastsNoShadowsBehindAThickTiltedSlabCountsWholeWhereLightSamplingCannotReachIt) {
    frame.numTotalBounces = 4;
    frame.enableTranspShadows = 1;
    floor(0.8f);
    HLSLBRDFData glass = brdfRecord({0, 0, 0});
    glass.flags |= kBRDFRefraction;
    for (float& v : glass.refractionColor.value) v = 1;
    glass.refractionIOR.value[0] = 1.5f;
    const int32_t slab = addBRDF(glass);
    const V3 n = normalize(V3{-std::sqrt(3.0f), 0, 1}), centre{0, 0, 0.35f};
    addObject("slab top", squareMesh(centre + n * 0.15f, n, 0.3f), slab);
    addObject("slab bottom", squareMesh(centre - n * 0.15f, n * -1.0f, 0.3f), slab);
    LightEx& quad = lightMesh("quad", squareMesh({-0.05f, 0, 1}, {-1, 0, 0}, 0.3f));
    LightScene::set(quad, "intensity", Variant(3.0f));
    LightScene::set(quad, "shadows", Variant(false));
    camera = cameraConstants({0, 0, 0.005f}, {0, 0, -1}, {0, 1, 0}, 40, 8, 8, 0.02f);
    prepare(8, 8);
    ASSERT_FALSE(lights().scene->gpuLights().records[quad.gpuLightIndex].has(kLightFlagShadows));
    render(1024);
    const Pixel sampled = meanBeauty();
    frame.enableLights = 0;
    render(1024);
    const Pixel bounced = meanBeauty();
    ASSERT_GT(bounced.r, 0.01f) << "the slab brings the light to the floor";
    EXPECT_NEAR(sampled.r, bounced.r, 0.03f * bounced.r);
}

}  // namespace
}  // namespace nebx::testing
