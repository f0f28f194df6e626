// Renders of two-sided materials whose translucency lets light through the thin surface: a
// sheet lit from behind shows the translucency's share of its other side lit from there, in
// closed form for a sheet far larger than the view under a distant or an area light; a
// translucency of 0 renders exactly as the material under it; a white one keeps a white
// furnace white.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "tests/kernels/render_constants_test.h"
#include "tests/kernels/scene_file_render_test.h"

namespace nebx::testing {
namespace {

std::string colourLine(const char* name, V3 c) {
    char text[160];
    std::snprintf(text, sizeof text, "  %s=Color(%.9g, %.9g, %.9g);\n", name, c.x, c.y, c.z);
    return text;
}

class TwoSidedRender : public SceneFileRender {
protected:
    // A Mtl2Sided of these materials with these further parameter lines; its name.
    std::string twoSided(const std::string& front, const std::string& back, const std::string& parameters) {
        const std::string name = "two_sided" + std::to_string(m_count++);
        scene.add("Mtl2Sided " + name + " {\n  front=" + front + ";\n  back=" + back + ";\n" + parameters +
                  "}\n\n");
        return name;
    }
    // A sheet of `material` 100 wide at z = 0, its normal up, seen from below through a narrow
    // orthographic view: nothing lights the side the camera sees.
    void sheetSeenFromBelow(const std::string& material) {
        scene.object(squareMesh({0, 0, 0}, {0, 0, 1}, 50), material, 1);
        scene.camera({0, 0, -3}, {0, 0, 1}, {0, 1, 0}, 40, 0.02f);
    }

private:
    int m_count = 0;
};

// The radiance of a diffuse surface of albedo 1 under a distant light of radiance L straight
// above it, and under a square light of radiance le, half-side 0.5, a unit above it (by the
// form factors of its four quarters, each a rectangle over one corner).
constexpr float kDirect = 2.0f, kSquare = 3.0f;
double directLit() { return kDirect / kPiD; }
double squareLit() {
    const double ax = std::sqrt(1.25);
    const double corner = (0.5 / ax * std::atan(0.5 / ax)) * 2 / (2 * kPiD);
    return kSquare * 4 * corner;
}

// The sheet lit from above, seen from below: the translucency t (per channel, by the front
// material's diffuse colour where the material says so) of its upper side's material lit from
// above. The front (white, or the case's colour) faces up to the light, the back (0.6) down to
// the camera, lit by nothing; a texture of 0.25 is the translucency where it maps.
TEST_F(TwoSidedRender, ASheetLitFromBehindShowsItsTranslucencyOfTheOtherSide) {
    open(8, 8);
    const std::string grey = floatImage("grey", 2, 2, std::vector<float>(16, 0.25f));
    const struct {
        const char* what;
        std::string parameters;
        V3 frontColour, share;
    } kCases[] = {
        {"none", colourLine("translucency", {0, 0, 0}), {1, 1, 1}, {0, 0, 0}},
        {"half", colourLine("translucency", {0.5f, 0.5f, 0.5f}), {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
        {"whole", colourLine("translucency", {1, 1, 1}), {1, 1, 1}, {1, 1, 1}},
        {"coloured", colourLine("translucency", {0.8f, 0.4f, 0.1f}), {1, 1, 1}, {0.8f, 0.4f, 0.1f}},
        {"by the front's diffuse colour",
         colourLine("translucency", {0.8f, 0.8f, 0.8f}) + "  mult_by_front_diffuse=1;\n",
         {0.5f, 0.25f, 1},
         {0.4f, 0.2f, 0.8f}},
        {"not by the front's diffuse colour",
         colourLine("translucency", {0.8f, 0.8f, 0.8f}) + "  mult_by_front_diffuse=0;\n",
         {0.5f, 0.25f, 1},
         {0.8f, 0.8f, 0.8f}},
        {"textured",
         "  translucency_tex=grey;\n  translucency_tex_mult=1;\n",
         {1, 1, 1},
         {0.25f, 0.25f, 0.25f}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool square : {false, true}) {
            SCOPED_TRACE(square ? "square light" : "distant light");
            scene = SceneText();
            scene.add("BitmapBuffer grey_buffer {\n  file=\"" + grey +
                      "\";\n  color_space=0;\n  gamma=1;\n}\nTexBitmap grey {\n  bitmap=grey_buffer;\n}\n\n");
            const float back = 0.6f;
            sheetSeenFromBelow(
                twoSided(scene.diffuse(c.frontColour), scene.diffuse({back, back, back}), c.parameters));
            if (square)
                scene.light("LightRectangle", {0, 0, 1}, kSquare, {1, 1, 1},
                            "  u_size=0.5;\n  v_size=0.5;\n");
            else
                scene.light("LightDirect", {0, 0, 0}, kDirect);
            ASSERT_NO_FATAL_FAILURE(load());
            ASSERT_NO_FATAL_FAILURE(render(square ? 256 : 128));
            const Pixel p = meanBeauty();
            const double lit = square ? squareLit() : directLit();
            const float got[3] = {p.r, p.g, p.b}, share[3] = {c.share.x, c.share.y, c.share.z},
                        front[3] = {c.frontColour.x, c.frontColour.y, c.frontColour.z};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], share[k] * front[k] * lit, 0.05 * lit) << "channel " << k;
        }
    }
}

// Without a translucency the wrapper changes nothing: a cube of it over a floor, lit from
// above and by the environment, renders bit for bit as the cube of its material alone.
TEST_F(TwoSidedRender, NoTranslucencyRendersExactlyAsTheMaterialBelow) {
    open(16, 16);
    std::vector<Pixel> images[2];
    for (int k = 0; k < 2; ++k) {
        scene = SceneText();
        const std::string material = scene.zelk(
            "  diffuse=AColor(0.7, 0.5, 0.3, 1);\n  reflect=AColor(0.3, 0.3, 0.3, 1);\n"
            "  reflect_glossiness=0.7;\n");
        scene.object(cubeMesh(0.5f, false),
                     k == 0 ? material : twoSided(material, material, colourLine("translucency", {0, 0, 0})),
                     1);
        scene.object(squareMesh({0, 0, -0.5f}, {0, 0, 1}, 5), scene.diffuse({0.5f, 0.5f, 0.5f}));
        scene.light("LightSphere", {1, -1, 2}, 4, {1, 1, 1}, "  radius=0.3;\n");
        scene.camera({2.0f, 1.5f, 1.5f}, {-2.0f, -1.5f, -1.5f}, {0, 0, 1}, 40);
        ASSERT_NO_FATAL_FAILURE(load());
        setEnvironment({0.2f, 0.3f, 0.4f});
        ASSERT_NO_FATAL_FAILURE(render(4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) images[k].push_back(beauty(x, y));
    }
    int differ = 0;
    for (size_t i = 0; i < images[0].size(); ++i) {
        const Pixel &a = images[0][i], &b = images[1][i];
        differ += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
    }
    EXPECT_EQ(differ, 0) << "pixels of " << images[0].size();
}

// Whichever side's material a sample shades, the material id is that of the face seen: the
// sheet seen from below shows its back's id, through 0.9 of its front's light, every frame.
TEST_F(TwoSidedRender, TheMaterialIdIsTheFaceSeenWhicheverSideASampleShades) {
    open(8, 8);
    withMaterialIds();
    std::vector<uint32_t> ids[2];
    for (const float t : {0.0f, 0.9f}) {
        scene = SceneText();
        sheetSeenFromBelow(twoSided(scene.diffuse({1, 1, 1}), scene.diffuse({0.6f, 0.6f, 0.6f}),
                                    colourLine("translucency", {t, t, t})));
        scene.light("LightDirect", {0, 0, 0}, kDirect);
        ASSERT_NO_FATAL_FAILURE(load());
        std::vector<uint32_t>& seen = ids[t > 0];
        for (int frame = 0; frame < 8; ++frame) {
            ASSERT_NO_FATAL_FAILURE(render(1));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) seen.push_back(materialVar(x, y, 1));
        }
    }
    ASSERT_EQ(ids[0].size(), ids[1].size());
    int differ = 0;
    for (size_t i = 0; i < ids[0].size(); ++i) differ += ids[0][i] != ids[1][i];
    EXPECT_EQ(differ, 0) << "of " << ids[0].size();
}

// A closed cube whose white walls let half the light through keeps a white furnace white:
// what its walls show of the inside is as bright as what they reflect.
TEST_F(TwoSidedRender, AWhiteFurnaceStaysWhiteThroughAHalfTranslucentCube) {
    open(16, 16);
    for (auto* p : {options().num_total_bounces, options().num_refl_bounces, options().num_refr_bounces})
        p->setValue(Variant(int32_t(15)));
    const std::string white = scene.diffuse({1, 1, 1});
    scene.object(cubeMesh(1, false), twoSided(white, white, colourLine("translucency", {0.5f, 0.5f, 0.5f})),
                 1);
    scene.camera({2.5f, 2.0f, 3.0f}, {-2.5f, -2.0f, -3.0f}, {0, 0, 1}, 40);
    ASSERT_NO_FATAL_FAILURE(load());
    setEnvironment({1, 1, 1});
    ASSERT_NO_FATAL_FAILURE(render(64));
    const double mean = objectMean(1);
    ASSERT_GE(mean, 0) << "no pixel sees the cube";
    EXPECT_NEAR(mean, 1.0, 0.02);
}

}  // namespace
}  // namespace nebx::testing
