// The procedural maps' node kernels on graphs made and serialised by the materials' own code,
// evaluated without a pipeline (every node through the shared evaluator).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/kernels/node_graph_builder_test.h"

namespace nebx::kernels {
namespace {

class ProceduralMap : public ::testing::Test, public testing::NodeGraphBuilder {
protected:
    ShadingNode* channel() { return node("UVWGenChannel", "uvw_coords", kValueVectorTexture); }
    void floats(ShadingNode* n, const char* name, std::vector<float> v) {
        param(n, name)->assignElements(v.data(), int32_t(v.size()));
    }
    void ints(ShadingNode* n, const char* name, std::vector<int32_t> v) {
        param(n, name)->assignElements(v.data(), int32_t(v.size()));
    }
    // A texture list of constant colours.
    void colors(ShadingNode* n, const char* name, std::vector<Vec3> v) {
        std::vector<ShadingTexElement> e(v.size());
        for (size_t k = 0; k < v.size(); ++k) {
            const float c[4] = {v[k].x, v[k].y, v[k].z, 1};
            e[k].link = graph->addAColorConstant(c);
            e[k].isSet = 1;
        }
        param(n, name)->assignElements(e.data(), int32_t(e.size()));
    }
    // A transform parameter: the 3x3 matrix column by column, then the offset.
    void transform(ShadingNode* n, const char* name, std::vector<float> m) {
        float* at = param(n, name)->matrix();
        ASSERT_NE(at, nullptr) << name;
        std::copy(m.begin(), m.end(), at);
    }
    // Tiles of `across` by `up` over the default channel: black tiles in white mortar.
    ShadingNode* blackTiles(float across, float up) {
        ShadingNode* t = node("TexTiles");
        link(t, "uvwgen", channel());
        color(t, "color_mortar", 1, 1, 1);
        color(t, "color_tiles", 0, 0, 0);
        scalar(t, "horizontal_count", across);
        scalar(t, "vertical_count", up);
        return t;
    }
    // A three-colour gradient over the default channel, color2 at `middle`.
    ShadingNode* gradient(Vec3 color1, Vec3 color2, Vec3 color3, float middle) {
        ShadingNode* g = node("TexGradient");
        link(g, "uvwgen", channel());
        color(g, "color1", color1.x, color1.y, color1.z);
        color(g, "color2", color2.x, color2.y, color2.z);
        color(g, "color3", color3.x, color3.y, color3.z);
        scalar(g, "middle", middle);
        return g;
    }
    // Marble over the default channel, four veins to the unit, with turbulence by `amplitude`.
    ShadingNode* marble(Vec3 filler, Vec3 vein, float diffusion, float amplitude) {
        ShadingNode* m = node("TexMarble");
        link(m, "uvwgen", channel());
        color(m, "filler_color_tex", filler.x, filler.y, filler.z);
        color(m, "vein_color_tex", vein.x, vein.y, vein.z);
        color(m, "ripples", 4, 4, 4);
        scalar(m, "vein_width", 0.1f);
        scalar(m, "diffusion", diffusion);
        scalar(m, "contrast", 0.5f);
        scalar(m, "amplitude", amplitude);
        scalar(m, "ratio", 0.707f);
        scalar(m, "depth_max", 20);
        return m;
    }
    // A new graph for the next case.
    void restart() {
        graph = manager.createGraph();
        words = NodeWords();
        finished = false;
    }
    // The map over a grid of size x size points of the unit square.
    std::vector<Vec3> grid(ShadingNode* out, int size) {
        std::vector<Vec3> values;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i) {
                Vec3 c;
                EXPECT_TRUE(evaluate(out, c, (i + 0.5f) / float(size), (j + 0.5f) / float(size)));
                values.push_back(c);
            }
        return values;
    }
};

using testing::expectColor;

// Noise from color1 to color2: finite, within the two colours when clamped, varied over the
// square, finer with a higher frequency, and the same at the same point.
TEST_F(ProceduralMap, NoiseVariesBetweenItsTwoColours) {
    struct Case {
        int32_t type;
        float frequency;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {1, 12}, {2, 4}, {3, 4}};
    std::vector<float> spread;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        restart();
        ShadingNode* uvw = channel();
        ShadingNode* noise = node("TexNoise");
        link(noise, "uvwgen", uvw);
        integer(noise, "noiseType", k.type);
        integer(noise, "octaves", 3);
        scalar(noise, "frequency1", k.frequency);
        scalar(noise, "amplitude_ratio", 0.5f);
        // What the plugin's declared defaults would give.
        scalar(noise, "frequency_ratio", 2);
        scalar(noise, "frequency_mult", 1);
        scalar(noise, "amplitude_mult", 1);
        scalar(noise, "amplitude1", 1);
        scalar(noise, "persistence", 1);
        integer(noise, "clamp", 1);
        float* c1 = param(noise, "color1")->v.f;
        float* c2 = param(noise, "color2")->v.f;
        c1[0] = 0.1f, c1[1] = 0.2f, c1[2] = 0.3f;
        c2[0] = 0.9f, c2[1] = 0.6f, c2[2] = 0.3f;
        const std::vector<Vec3> v = grid(noise, 16);
        float lo = 1e9f, hi = -1e9f, steps = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            ASSERT_TRUE(std::isfinite(v[i].x) && std::isfinite(v[i].y)) << i;
            // Along the line from color1 to color2: blue stays, green follows red.
            EXPECT_NEAR(v[i].z, 0.3f, 1e-5f);
            EXPECT_NEAR((v[i].y - 0.2f) / 0.4f, (v[i].x - 0.1f) / 0.8f, 1e-4f);
            EXPECT_GE(v[i].x, 0.1f - 1e-5f);
            EXPECT_LE(v[i].x, 0.9f + 1e-5f);
            lo = std::min(lo, v[i].x), hi = std::max(hi, v[i].x);
            if (i % 16 != 0) steps += std::fabs(v[i].x - v[i - 1].x);
        }
        EXPECT_GT(hi - lo, 0.2f) << "the noise is not flat";
        spread.push_back(steps);
        Vec3 again;
        ASSERT_TRUE(evaluate(noise, again, 0.5f / 16, 0.5f / 16));
        expectColor(again, v[0], "the same point again", 1e-4f);
    }
    // Neighbouring points differ more at three times the frequency.
    EXPECT_GT(spread[2], 1.5f * spread[1]);
}

// Without a mapping the noise shows nouvw_color; textures of the colours replace them.
TEST_F(ProceduralMap, NoiseColourTexturesAndMissingMapping) {
    ShadingNode* plain = node("TexNoise");
    color(plain, "nouvw_color", 0.25f, 0.5f, 0.75f);
    Vec3 c;
    ASSERT_TRUE(evaluate(plain, c, 0.3f, 0.7f));
    expectColor(c, {0.25f, 0.5f, 0.75f}, "no mapping", 1e-4f);

    restart();
    ShadingNode* uvw = channel();
    ShadingNode* noise = node("TexNoise");
    link(noise, "uvwgen", uvw);
    color(noise, "color1_tex", 0.5f, 0.5f, 0.5f);
    color(noise, "color2_tex", 0.5f, 0.5f, 0.5f);
    scalar(noise, "color1_tex_mult", 2);
    scalar(noise, "color2_tex_mult", 2);
    ASSERT_TRUE(evaluate(noise, c, 0.3f, 0.7f));
    expectColor(c, {1, 1, 1}, "both colours from their textures", 1e-4f);

    // Coordinates past float precision give the middle colour, never NaN.
    restart();
    ShadingNode* far = node("TexNoise");
    link(far, "uvwgen", channel());
    scalar(far, "frequency1", 1e30f);
    scalar(far, "frequency_mult", 1);
    scalar(far, "amplitude1", 1);
    scalar(far, "amplitude_mult", 1);
    scalar(far, "persistence", 1);
    param(far, "color2")->v.f[0] = 1;
    ASSERT_TRUE(evaluate(far, c, 0.3f, 0.7f));
    expectColor(c, {0.5f, 0, 0}, "far away", 1e-4f);
}

// Cellular cells: the centre colour at the feature points, the background at the borders
// (type cells); every threshold band shows over the square, and the cell size scales it.
TEST_F(ProceduralMap, CellularShowsCentresEdgesAndBackground) {
    struct Case {
        int32_t type;
        float spread, low, middle, high;
    };
    const Case cases[] = {{0, 1, 0.3f, 0.5f, 0.7f},
                          {1, 0.5f, 0.2f, 0.5f, 0.8f},
                          {2, 0.5f, 0.3f, 0.6f, 0.8f},
                          {3, 0.5f, 0.3f, 0.5f, 0.7f},
                          {4, 1, 0.5f, 0.65f, 0.8f}};
    for (const Case& k : cases) {
        const int32_t type = k.type;
        SCOPED_TRACE(type);
        restart();
        ShadingNode* uvw = channel();
        ShadingNode* cells = node("TexCellular");
        link(cells, "uvwgen", uvw);
        integer(cells, "type", type);
        scalar(cells, "size", 0.125f);
        scalar(cells, "density", 1);
        scalar(cells, "spread", k.spread);
        scalar(cells, "low", k.low);
        scalar(cells, "middle", k.middle);
        scalar(cells, "high", k.high);
        color(cells, "center_color", 1, 0, 0);
        color(cells, "edge_color", 0, 1, 0);
        color(cells, "bg_color", 0, 0, 1);
        const std::vector<Vec3> v = grid(cells, 32);
        int centre = 0, background = 0;
        for (const Vec3& c : v) {
            ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
            EXPECT_NEAR(c.x + c.y + c.z, 1.0f, 1e-4f);  // a blend of neighbouring bands
            EXPECT_TRUE(c.x < 1e-5f || c.z < 1e-5f) << "centre and background never mix";
            centre += c.x > 0.99f;
            background += c.z > 0.99f;
        }
        EXPECT_GT(centre, 8);
        EXPECT_GT(background, 8);
    }
}

// Cellular distances: the nearest point is no farther than the second, and the gap output
// is their difference; a cell size of 0 is no crash.
TEST_F(ProceduralMap, CellularComponentsAndDegenerateSizes) {
    ShadingNode* uvw = channel();
    ShadingNode* cells = node("TexCellular", "components", kValueVectorTexture);
    link(cells, "uvwgen", uvw);
    scalar(cells, "size", 0.25f);
    for (float u : {0.1f, 0.37f, 0.8f}) {
        Vec3 c;
        ASSERT_TRUE(evaluate(cells, c, u, 0.4f));
        EXPECT_LE(c.x, c.y);
        EXPECT_NEAR(c.z, c.y - c.x, 1e-5f);
    }

    restart();
    ShadingNode* uvw2 = channel();
    ShadingNode* zero = node("TexCellular");
    link(zero, "uvwgen", uvw2);
    scalar(zero, "size", 0);
    color(zero, "bg_color", 0, 0, 1);
    Vec3 c;
    ASSERT_TRUE(evaluate(zero, c, 0.5f, 0.5f));
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
}

// The nearest-point distance changes no faster than the point moves: no feature point is
// missed, however sparse the points are.
TEST_F(ProceduralMap, CellularDistancesAreContinuous) {
    for (float density : {0.05f, 0.25f, 1.0f, 4.0f}) {
        SCOPED_TRACE(density);
        restart();
        ShadingNode* cells = node("TexCellular", "components", kValueVectorTexture);
        link(cells, "uvwgen", channel());
        scalar(cells, "size", 0.1f);
        scalar(cells, "density", density);
        Vec3 last;
        const float step = 0.0005f;  // 0.005 cells
        for (int k = 0; k <= 1000; ++k) {
            Vec3 c;
            ASSERT_TRUE(evaluate(cells, c, 0.013f + step * float(k), 0.37f));
            ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
            if (k > 0) {
                EXPECT_LE(std::fabs(c.x - last.x), 0.005f + 1e-4f) << k;
                EXPECT_LE(std::fabs(c.y - last.y), 0.005f + 1e-4f) << k;
            }
            last = c;
        }
    }
}

// A gradient ramp of three keys at the positions its type gives (u, v): the key colours at
// the keys, blends between them, each segment as its interpolation says.
TEST_F(ProceduralMap, GradientRampPlacesItsKeys) {
    struct Case {
        int32_t type;
        float u, v;
        std::vector<int32_t> interpolation;
        Vec3 want;
    };
    const Vec3 blue{0, 0, 1}, white{1, 1, 1}, red{1, 0, 0};
    const Case cases[] = {
        {4, 0.0f, 0.3f, {1}, blue},
        {4, 0.25f, 0.9f, {1}, {0.5f, 0.5f, 1}},
        {4, 0.5f, 0.1f, {1}, white},
        {4, 0.75f, 0.5f, {1}, {1, 0.5f, 0.5f}},
        {4, 1.0f, 0.5f, {1}, red},
        {4, 0.25f, 0.5f, {0, 0, 0}, blue},               // none: the segment's first key
        {4, 0.25f, 0.5f, {2, 2, 2}, {0.25f, 0.25f, 1}},  // exponential up
        {4, 0.25f, 0.5f, {4, 4, 4}, {0.5f, 0.5f, 1}},    // smooth: the middle stays
        {2, 0.25f, 0.25f, {1}, {0.5f, 0.5f, 1}},         // diagonal
        {8, 0.5f, 0.5f, {1}, blue},                      // radial: the centre
        {8, 0.5f, 0.75f, {1}, white},
        {1, 0.5f, 0.0f, {1}, red},  // box: the edge
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << k.type << " at " << k.u << ", " << k.v);
        restart();
        ShadingNode* uvw = channel();
        ShadingNode* ramp = node("TexGradRamp");
        link(ramp, "uvwgen", uvw);
        integer(ramp, "gradient_type", k.type);
        floats(ramp, "positions", {1, 0, 0.5f});  // sorted by the preparation
        colors(ramp, "colors", {red, blue, white});
        ints(ramp, "interpolation", k.interpolation);
        Vec3 c;
        ASSERT_TRUE(evaluate(ramp, c, k.u, k.v));
        expectColor(c, k.want, "ramp colour", 1e-4f);
    }
}

// Noise moves the ramp's positions: the colours then vary across a linear ramp's lines of
// equal u; types that need more than (u, v) leave their consumers' constants.
TEST_F(ProceduralMap, GradientRampNoiseAndUnsupportedTypes) {
    ShadingNode* uvw = channel();
    ShadingNode* ramp = node("TexGradRamp");
    link(ramp, "uvwgen", uvw);
    integer(ramp, "gradient_type", 4);
    floats(ramp, "positions", {0, 1});
    colors(ramp, "colors", {{0, 0, 0}, {1, 1, 1}});
    scalar(ramp, "noise_amount", 0.5f);
    scalar(ramp, "noise_size", 4);
    float lo = 1, hi = 0;
    for (int j = 0; j < 16; ++j) {
        Vec3 c;
        ASSERT_TRUE(evaluate(ramp, c, 0.5f, (j + 0.5f) / 16));
        lo = std::min(lo, c.x), hi = std::max(hi, c.x);
    }
    EXPECT_GT(hi - lo, 0.05f);

    for (int32_t type : {0, 3, 6}) {
        restart();
        ShadingNode* u2 = channel();
        ShadingNode* other = node("TexGradRamp");
        link(other, "uvwgen", u2);
        integer(other, "gradient_type", type);
        floats(other, "positions", {0, 1});
        colors(other, "colors", {{0, 0, 0}, {1, 1, 1}});
        Vec3 c;
        EXPECT_FALSE(evaluate(other, c, 0.5f, 0.5f)) << type;
    }
}

// A three-colour gradient: color3 at 0, color2 at the middle, color1 at 1, along v (linear)
// or outwards from the centre (radial).
TEST_F(ProceduralMap, GradientBlendsItsThreeColours) {
    struct Case {
        int32_t type;
        float middle, u, v;
        Vec3 want;
    };
    const Case cases[] = {
        {0, 0.5f, 0.3f, 0.0f, {0, 0, 1}},          {0, 0.5f, 0.7f, 0.25f, {0, 0.5f, 0.5f}},
        {0, 0.5f, 0.1f, 0.5f, {0, 1, 0}},          {0, 0.5f, 0.9f, 0.75f, {0.5f, 0.5f, 0}},
        {0, 0.5f, 0.5f, 1.0f, {1, 0, 0}},          {0, 0.25f, 0.5f, 0.25f, {0, 1, 0}},
        {0, 0.25f, 0.5f, 0.625f, {0.5f, 0.5f, 0}}, {1, 0.5f, 0.5f, 0.5f, {0, 0, 1}},
        {1, 0.5f, 0.5f, 0.75f, {0, 1, 0}},         {1, 0.5f, 0.75f, 0.5f, {0, 1, 0}},
        {1, 0.5f, 0.5f, 0.625f, {0, 0.5f, 0.5f}},  {1, 0.5f, 0.0f, 0.0f, {1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << k.type << " middle " << k.middle << " at " << k.u << ", " << k.v);
        restart();
        ShadingNode* g = gradient({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, k.middle);
        integer(g, "type", k.type);
        Vec3 c;
        ASSERT_TRUE(evaluate(g, c, k.u, k.v));
        expectColor(c, k.want, "gradient colour", 1e-4f);
    }
}

// Noise moves a gradient's positions: colours then vary along a line of equal v, stay on the
// gradient's colours, and without noise they do not.
TEST_F(ProceduralMap, GradientNoiseVariesAlongItsLines) {
    for (float amount : {0.0f, 0.3f}) {
        SCOPED_TRACE(amount);
        restart();
        ShadingNode* g = gradient({1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 0.5f);
        scalar(g, "noise_amount", amount);
        scalar(g, "noise_size", 1);
        scalar(g, "noise_high", 1);
        float lo = 1, hi = 0;
        for (int i = 0; i < 32; ++i) {
            Vec3 c;
            ASSERT_TRUE(evaluate(g, c, (i + 0.5f) / 32, 0.5f));
            ASSERT_TRUE(std::isfinite(c.x));
            EXPECT_NEAR(c.y, c.x, 1e-5f);
            lo = std::min(lo, c.x), hi = std::max(hi, c.x);
        }
        if (amount == 0)
            EXPECT_NEAR(hi - lo, 0.0f, 1e-5f);
        else
            EXPECT_GT(hi - lo, 0.1f);
    }
}

// Tiles of a quarter by a half of the square with a mortar of a tenth of a tile: the tile
// colour inside a tile, the mortar at its joints; every other row shifted as the pattern says;
// holes show the mortar.
TEST_F(ProceduralMap, TilesAndTheirMortar) {
    struct Case {
        int32_t pattern, holes;
        float lineShift, u, v;
        bool tile;
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0.125f, 0.25f, true},   // a tile's middle
        {0, 0, 0.5f, 0.25f, 0.25f, false},   // the joint between two tiles of a row
        {0, 0, 0.5f, 0.01f, 0.25f, false},   // within half a gap of the left edge
        {0, 0, 0.5f, 0.02f, 0.25f, true},    // just past it
        {0, 0, 0.5f, 0.125f, 0.01f, false},  // the joint between rows
        {0, 0, 0.5f, 0.125f, 0.75f, false},  // the shifted row's joint
        {0, 0, 0.5f, 0.25f, 0.75f, true},    {0, 0, 0.0f, 0.25f, 0.75f, false},  // no shift
        {5, 0, 0.5f, 0.25f, 0.75f, false},                                       // stack bond
        {1, 0, 0.5f, 0.125f, 0.75f, false},                                      // running bond
        {4, 0, 0.5f, 0.1875f, 0.75f, false},  // half running bond: a quarter tile on
        {3, 0, 0.5f, 0.1875f, 0.75f, false},  // English bond: twice the tiles in every other row
        {3, 0, 0.5f, 0.1875f, 0.25f, true},  {0, 100, 0.5f, 0.125f, 0.25f, false},  // every tile a hole
        {0, 100, 0.5f, 0.25f, 0.75f, false},
    };
    const Vec3 mortar{0.9f, 0.9f, 0.8f}, tile{0.6f, 0.2f, 0.1f};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "pattern " << k.pattern << " holes " << k.holes << " shift "
                                          << k.lineShift << " at " << k.u << ", " << k.v);
        restart();
        ShadingNode* t = node("TexTiles");
        link(t, "uvwgen", channel());
        color(t, "color_mortar", mortar.x, mortar.y, mortar.z);
        color(t, "color_tiles", tile.x, tile.y, tile.z);
        integer(t, "pattern_type", k.pattern);
        scalar(t, "horizontal_count", 4);
        scalar(t, "vertical_count", 2);
        scalar(t, "horizontal_gap", 10);
        scalar(t, "vertical_gap", 10);
        scalar(t, "line_shift", k.lineShift);
        integer(t, "holes", k.holes);
        Vec3 c;
        ASSERT_TRUE(evaluate(t, c, k.u, k.v));
        expectColor(c, k.tile ? tile : mortar, k.tile ? "tile" : "mortar", 1e-5f);
    }

    // Half the tiles holes: some tiles, some holes, the same ones for the same seed.
    std::vector<bool> first;
    for (int run = 0; run < 2; ++run) {
        restart();
        ShadingNode* t = blackTiles(8, 8);
        integer(t, "holes", 50);
        integer(t, "random_seed", 7);
        std::vector<bool> holes;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                Vec3 c;
                ASSERT_TRUE(evaluate(t, c, (i + 0.5f) / 8, (j + 0.5f) / 8));
                holes.push_back(c.x > 0.5f);
            }
        const auto count = std::count(holes.begin(), holes.end(), true);
        EXPECT_GT(count, 10);
        EXPECT_LT(count, 54);
        if (run == 0)
            first = holes;
        else
            EXPECT_EQ(holes, first);
    }
}

// Edge roughness makes the mortar's edges wander: along a line just inside the mortar of a
// tile's left edge some points show the tile, along a line just inside the tile some show
// the mortar; the tiles' middles and the straight edges without it stay as they were.
TEST_F(ProceduralMap, TilesEdgeRoughness) {
    struct Case {
        float roughness, fx;  // fx: across the tile, its gap 0.05 on each side
        int minTiles, maxTiles;
    };
    const Case cases[] = {
        {0, 0.04f, 0, 0}, {0, 0.06f, 64, 64}, {50, 0.04f, 1, 63}, {50, 0.06f, 1, 63}, {50, 0.5f, 64, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "roughness " << k.roughness << " at " << k.fx);
        restart();
        ShadingNode* t = blackTiles(4, 2);
        scalar(t, "horizontal_gap", 10);
        scalar(t, "vertical_gap", 10);
        scalar(t, "line_shift", 0);
        scalar(t, "edge_roughness", k.roughness);
        int tiles = 0;
        for (int j = 0; j < 64; ++j) {
            Vec3 c;
            const float v = (0.2f + 0.6f * float(j) / 63.0f) / 2.0f;
            ASSERT_TRUE(evaluate(t, c, k.fx / 4.0f, v));
            tiles += c.x < 0.5f;
        }
        EXPECT_GE(tiles, k.minTiles);
        EXPECT_LE(tiles, k.maxTiles);
    }
}

// Colour variance gives each tile its own shade of the tile colour, the same all over the
// tile; without it every tile has the tile colour.
TEST_F(ProceduralMap, TilesColourVariancePerTile) {
    ShadingNode* t = node("TexTiles");
    link(t, "uvwgen", channel());
    color(t, "color_mortar", 1, 1, 1);
    color(t, "color_tiles", 0.5f, 0.25f, 0.125f);
    scalar(t, "horizontal_count", 4);
    scalar(t, "vertical_count", 4);
    scalar(t, "color_variance", 1);
    std::vector<float> shades;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            Vec3 a, b;
            ASSERT_TRUE(evaluate(t, a, (i + 0.3f) / 4, (j + 0.4f) / 4));
            ASSERT_TRUE(evaluate(t, b, (i + 0.7f) / 4, (j + 0.6f) / 4));
            expectColor(b, a, "the same tile", 1e-6f);
            EXPECT_NEAR(a.y, 0.5f * a.x, 1e-5f);
            EXPECT_NEAR(a.z, 0.25f * a.x, 1e-5f);
            EXPECT_GE(a.x, 0.25f - 1e-5f);
            EXPECT_LE(a.x, 0.75f + 1e-5f);
            shades.push_back(a.x);
        }
    std::sort(shades.begin(), shades.end());
    EXPECT_GT(shades.back() - shades.front(), 0.1f);
}

// Straight marble veins (no turbulence) four to the unit: the vein colour within the vein
// width of a vein, the filler between, a diffused edge between the two; turbulence bends
// the veins.
TEST_F(ProceduralMap, MarbleVeins) {
    struct Case {
        float amplitude, diffusion, u;
        float veinShare;  // 1 the vein colour, 0 the filler
    };
    const Case cases[] = {
        {0, 0, 0.25f, 1},     {0, 0, 0.26f, 1}, {0, 0, 0.27f, 0},
        {0, 0, 0.125f, 0},    {0, 0, 0.0f, 1},  {0, 0.5f, 0.27f, 0.960256f},  // a smooth step at 0.12
        {0, 0.5f, 0.125f, 0},
    };
    const Vec3 filler{1, 1, 1}, vein{0.4f, 0, 0.2f};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "diffusion " << k.diffusion << " at " << k.u);
        restart();
        ShadingNode* m = marble(filler, vein, k.diffusion, k.amplitude);
        Vec3 c;
        ASSERT_TRUE(evaluate(m, c, k.u, 0.3f));
        expectColor(c, filler + (vein - filler) * k.veinShare, "marble", 1e-3f);
    }

    restart();
    ShadingNode* m = marble({1, 1, 1}, {0, 0, 0}, 0.5f, 1.5f);
    float lo = 1, hi = 0;
    for (int j = 0; j < 64; ++j) {
        Vec3 c;
        ASSERT_TRUE(evaluate(m, c, 0.5f, (j + 0.5f) / 64));
        ASSERT_TRUE(std::isfinite(c.x));
        EXPECT_GE(c.x, -1e-5f);
        EXPECT_LE(c.x, 1 + 1e-5f);
        lo = std::min(lo, c.x), hi = std::max(hi, c.x);
    }
    EXPECT_GT(hi - lo, 0.5f) << "turbulence bends the veins across a line of equal u";
}

// Layers in list order, each later one blended onto the ones before by its mode and alpha.
TEST_F(ProceduralMap, LayersBlendInOrderByTheirModes) {
    struct Case {
        std::vector<int32_t> modes;
        std::vector<float> layers;  // rgba per layer
        Vec3 want;
    };
    const std::vector<float> two{0.2f, 0.4f, 0.6f, 1, 0.5f, 0.5f, 0.1f, 1};
    const Case cases[] = {
        {{1, 1}, two, {0.5f, 0.5f, 0.1f}},
        {{1, 1}, {0.2f, 0.4f, 0.6f, 1, 1, 0, 0, 0.5f}, {0.6f, 0.2f, 0.3f}},  // over, half opaque
        {{1, 0}, two, {0.2f, 0.4f, 0.6f}},                                   // none
        {{1, 4}, two, {0.7f, 0.9f, 0.7f}},                                   // add
        {{1, 5}, two, {-0.3f, -0.1f, 0.5f}},                                 // subtract
        {{1, 6}, two, {0.1f, 0.2f, 0.06f}},                                  // multiply
        {{1, 7}, two, {0.3f, 0.1f, 0.5f}},                                   // difference
        {{1, 8}, two, {0.5f, 0.5f, 0.6f}},                                   // lighten
        {{1, 9}, two, {0.2f, 0.4f, 0.1f}},                                   // darken
        {{1, 6}, {0.2f, 0.4f, 0.6f, 1, 0, 0, 0, 0.5f}, {0.1f, 0.2f, 0.3f}},  // multiply, half
        {{1, 1, 1}, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f}, {0, 0.5f, 0.5f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.modes.back() << " of " << k.modes.size());
        restart();
        ShadingNode* l = node("TexLayered");
        std::vector<ShadingTexElement> e(k.modes.size());
        for (size_t i = 0; i < e.size(); ++i) {
            e[i].link = graph->addAColorConstant(&k.layers[4 * i]);
            e[i].isSet = 1;
        }
        param(l, "textures")->assignElements(e.data(), int32_t(e.size()));
        ints(l, "blend_modes", k.modes);
        Vec3 c;
        ASSERT_TRUE(evaluate(l, c));
        expectColor(c, k.want, "layered colour", 1e-5f);
    }
}

// Falloff from color1 to color2 by the angle between the normal and the view or another
// direction; output 1 is the amount. The normal is turned to the viewer's side.
TEST_F(ProceduralMap, FalloffByTheAngleToTheView) {
    struct Case {
        int32_t type, direction;
        Vec3 normal, view;
        float want;  // the amount of color2
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {1, 0, {0, 0, 1}, {0, 0, 1}, 0},      // perpendicular / parallel: facing the viewer
        {1, 0, {s, 0, s}, {0, 0, 1}, 1 - s},  // at 45 degrees
        {1, 0, {1, 0, 0}, {0, 0, 1}, 1},      // edge on
        {1, 0, {0, 0, -1}, {0, 0, 1}, 0},     // a back face seen from behind
        {0, 0, {0, 0, 1}, {0, 0, 1}, 0},      // towards / away
        {0, 0, {1, 0, 0}, {0, 0, 1}, 0.5f},
        {0, 9, {0, 0, -1}, {0, 0, -1}, 1},    // world Z: facing down, seen from below
        {0, 9, {0, 0, 1}, {0, 0, 1}, 0},      // facing up
        {1, 7, {1, 0, 0}, {s, 0, s}, 0},      // world X
        {1, 3, {0, 1, 0}, {s, s, 0}, 0},      // the explicit direction (0, 2, 0)
        {2, 0, {0, 0, 1}, {0, 0, 1}, 0.04f},  // Fresnel of index 1.5: 4 % head on
        {2, 0, {1, 0, 0}, {0, 0, 1}, 1},      // all at grazing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << k.type << " direction " << k.direction << " normal "
                                          << k.normal.x << ", " << k.normal.y << ", " << k.normal.z);
        for (const char* output : {"", "blend_output"}) {
            restart();
            point = {};
            std::memcpy(point.normal, &k.normal, sizeof(point.normal));
            std::memcpy(point.view, &k.view, sizeof(point.view));
            const bool amount = *output != 0;
            ShadingNode* f = node("TexFalloff", output, amount ? kValueFloatTexture : kValueAColorTexture);
            color(f, "color1", 0.2f, 0.4f, 0.6f);
            color(f, "color2", 1, 0, 0);
            integer(f, "type", k.type);
            integer(f, "direction_type", k.direction);
            scalar(f, "fresnel_ior", 1.5f);
            float* d = param(f, "explicit_dir")->v.f;
            d[0] = 0, d[1] = 2, d[2] = 0;
            Vec3 c;
            if (amount) {
                float t;
                ASSERT_TRUE(evaluateScalar(f, t));
                EXPECT_NEAR(t, k.want, 1e-4f) << "blend_output";
            } else {
                ASSERT_TRUE(evaluate(f, c));
                expectColor(c, Vec3{0.2f, 0.4f, 0.6f} + (Vec3{1, 0, 0} - Vec3{0.2f, 0.4f, 0.6f}) * k.want,
                            "falloff colour", 1e-4f);
            }
        }
    }
}

// The blend input replaces the angle; a point seen along no ray, and the directions the
// shading point cannot give, leave the result unset (its consumers keep their constants).
TEST_F(ProceduralMap, FalloffBlendInputAndDirectionsItCannotTell) {
    point = {};
    point.normal[2] = 1, point.view[2] = 1;
    ShadingNode* f = node("TexFalloff");
    color(f, "color1", 0, 0, 0);
    color(f, "color2", 1, 1, 1);
    integer(f, "type", 1);
    integer(f, "use_blend_input", 1);
    scalar(f, "blend_input", 0.25f);
    Vec3 c;
    ASSERT_TRUE(evaluate(f, c));
    expectColor(c, {0.25f, 0.25f, 0.25f}, "blend input", 1e-5f);

    struct Case {
        int32_t type, direction;
        bool seen;
    };
    for (const Case& k : {Case{1, 0, false}, Case{1, 1, true}, Case{1, 4, true}, Case{1, 10, true},
                          Case{3, 0, true}, Case{4, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << "type " << k.type << " direction " << k.direction);
        restart();
        point = {};
        point.normal[2] = 1;
        if (k.seen) point.view[2] = 1;
        ShadingNode* g = node("TexFalloff");
        color(g, "color1", 0, 0, 0);
        color(g, "color2", 1, 1, 1);
        integer(g, "type", k.type);
        integer(g, "direction_type", k.direction);
        EXPECT_FALSE(evaluate(g, c));
    }
}

// A triplanar map over an input that shows its own mapping coordinates as its colour: each
// axis' projection of the reference-space point, scaled by scale over size, turned so that
// no face is mirrored, rotated by its texture rotation; near-diagonal normals blend the
// projections, linearly or (improved) along a smooth step.
TEST_F(ProceduralMap, TriPlanarProjectsAlongTheAxesOfItsSpace) {
    struct Case {
        const char* what;
        Vec3 position, normal;
        float size, scale, blend;
        int32_t method;
        Vec3 rotation, offset, want;
    };
    const float legacyX = 0.25f / 1.25f, smoothX = 0.15625f / 1.15625f;
    const Case cases[] = {
        {"up", {0.3f, 0.6f, 2}, {0, 0, 1}, 0, 1, 0, 0, {}, {}, {0.3f, 0.6f, 0}},
        {"down", {0.3f, 0.6f, 2}, {0, 0, -1}, 0, 1, 0, 0, {}, {}, {-0.3f, 0.6f, 0}},
        {"+x", {2, 0.3f, 0.6f}, {1, 0, 0}, 0, 1, 0, 0, {}, {}, {0.3f, 0.6f, 0}},
        {"-x", {2, 0.3f, 0.6f}, {-1, 0, 0}, 0, 1, 0, 0, {}, {}, {-0.3f, 0.6f, 0}},
        {"+y", {0.3f, 2, 0.6f}, {0, 1, 0}, 0, 1, 0, 0, {}, {}, {-0.3f, 0.6f, 0}},
        {"-y", {0.3f, 2, 0.6f}, {0, -1, 0}, 0, 1, 0, 0, {}, {}, {0.3f, 0.6f, 0}},
        {"size", {0.3f, 0.6f, 2}, {0, 0, 1}, 2, 1, 0, 0, {}, {}, {0.15f, 0.3f, 0}},
        {"scale and size", {0.3f, 0.6f, 2}, {0, 0, 1}, 2, 4, 0, 0, {}, {}, {0.6f, 1.2f, 0}},
        {"scale alone", {0.3f, 0.6f, 2}, {0, 0, 1}, 0, 4, 0, 0, {}, {}, {1.2f, 2.4f, 0}},
        {"diagonal", {0.2f, 0.4f, 0.8f}, {1, 0, 1}, 0, 1, 0.5f, 0, {}, {}, {0.3f, 0.6f, 0}},
        {"no blend", {0.2f, 0.4f, 0.8f}, {0.6f, 0, 0.8f}, 0, 1, 0, 0, {}, {}, {0.2f, 0.4f, 0}},
        {"legacy blend",
         {0.2f, 0.4f, 0.8f},
         {0.5f, 0, 0.8f},
         0,
         1,
         0.5f,
         0,
         {},
         {},
         {0.4f * legacyX + 0.2f * (1 - legacyX), 0.8f * legacyX + 0.4f * (1 - legacyX), 0}},
        {"improved blend",
         {0.2f, 0.4f, 0.8f},
         {0.5f, 0, 0.8f},
         0,
         1,
         0.5f,
         1,
         {},
         {},
         {0.4f * smoothX + 0.2f * (1 - smoothX), 0.8f * smoothX + 0.4f * (1 - smoothX), 0}},
        {"rotated", {0.3f, 0.6f, 2}, {0, 0, 1}, 0, 1, 0, 0, {0, 0, 90}, {}, {-0.6f, 0.3f, 0}},
        {"offset", {0.3f, 0.6f, 2}, {0, 0, 1}, 0, 1, 0, 0, {}, {0.1f, 0.2f, 0.3f}, {0.2f, 0.4f, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        restart();
        point = {};
        std::memcpy(point.position, &k.position, sizeof(point.position));
        std::memcpy(point.normal, &k.normal, sizeof(point.normal));
        ShadingNode* t = node("TexTriPlanar");
        subTexture(t, "texture_x", "UVWGenChannel");
        scalar(t, "size", k.size);
        scalar(t, "scale", k.scale);
        scalar(t, "blend", k.blend);
        integer(t, "blend_method", k.method);
        std::memcpy(param(t, "texture_rotation")->v.f, &k.rotation, 12);
        color(t, "frame_offset", k.offset.x, k.offset.y, k.offset.z);
        Vec3 c{};
        EXPECT_TRUE(evaluate(t, c, 0.9f, 0.9f));
        expectColor(c, k.want, "projected coordinates", 1e-4f);
    }
}

// Random elements vary a triplanar map per id of the random mode: the offset by up to a
// texture unit, the rotation (the distance from the projection's origin kept), u and v
// swapped or not, the frame's orientation; the same id gives the same map, and a mode whose
// id the point does not carry (particles) none at all.
TEST_F(ProceduralMap, TriPlanarRandomElementsPerId) {
    enum Check { kOffset, kRotation, kSwap, kAny, kNone };
    struct Case {
        const char* what;
        int32_t mode;
        const char* option;
        Check check;
    };
    const Case cases[] = {
        {"offset by object", 1, "random_texture_offset", kOffset},
        {"rotation by instance", 3, "random_texture_rotation", kRotation},
        {"axes by material", 0, "random_axis", kSwap},
        {"frame by object", 5, "random_frame_rotation", kAny},
        {"offset by particle", 2, "random_texture_offset", kNone},
    };
    const Vec3 base{0.3f, 0.6f, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<Vec3> seen;
        for (int32_t id = 1; id <= 8; ++id)
            for (int again = 0; again < 2; ++again) {
                restart();
                point = {};
                point.position[0] = 0.3f, point.position[1] = 0.6f, point.position[2] = 2;
                point.normal[2] = 1;
                point.objectId = id, point.instanceId = uint32_t(id), point.materialId = uint32_t(id);
                ShadingNode* t = node("TexTriPlanar");
                subTexture(t, "texture_x", "UVWGenChannel");
                integer(t, "random_mode", k.mode);
                integer(t, k.option, 1);
                Vec3 c{};
                EXPECT_TRUE(evaluate(t, c));
                if (again) {
                    expectColor(c, seen.back(), "the same id again", 1e-6f);
                    continue;
                }
                seen.push_back(c);
                if (k.check == kOffset) {
                    EXPECT_GE(c.x - base.x, -1e-5f);
                    EXPECT_LT(c.x - base.x, 1.0f);
                    EXPECT_GE(c.y - base.y, -1e-5f);
                    EXPECT_LT(c.y - base.y, 1.0f);
                } else if (k.check == kRotation) {
                    EXPECT_NEAR(length(c), length(base), 1e-4f);
                } else if (k.check == kSwap) {
                    EXPECT_TRUE(std::fabs(c.x - base.x) < 1e-5f || std::fabs(c.x - base.y) < 1e-5f) << c.x;
                    EXPECT_NEAR(c.x + c.y, base.x + base.y, 1e-5f);
                } else if (k.check == kNone) {
                    expectColor(c, base, "no id: no variation", 1e-5f);
                }
            }
        int distinct = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            bool fresh = true;
            for (size_t j = 0; j < i; ++j)
                if (length(seen[i] - seen[j]) < 1e-4f) fresh = false;
            distinct += fresh;
        }
        if (k.check == kNone)
            EXPECT_EQ(distinct, 1);
        else
            EXPECT_GE(distinct, 2);
    }
}

// The reference space: the object's own where the point has one, the space of
// node_ref_transform for ref_space 1 (the world through its inverse, normals through its
// transpose).
TEST_F(ProceduralMap, TriPlanarReferenceSpaces) {
    struct Case {
        const char* what;
        bool object;
        int32_t space;
        Vec3 want;
    };
    const Case cases[] = {
        {"world", false, 0, {0.5f, 3, 0}},       // +x face of the world point (1, 0.5, 3)
        {"object", true, 0, {0.25f, 0.75f, 0}},  // up face of the object point
        {"reference", true, 1, {1, -0.25f, 0}},  // the object's space is not read
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        restart();
        point = {};
        point.position[0] = 1, point.position[1] = 0.5f, point.position[2] = 3;
        point.normal[0] = 1;
        point.objectSpace = k.object;
        point.objectPosition[0] = 0.25f, point.objectPosition[1] = 0.75f, point.objectPosition[2] = -4;
        point.objectNormal[2] = 1;
        ShadingNode* t = node("TexTriPlanar");
        subTexture(t, "texture_x", "UVWGenChannel");
        scalar(t, "scale", 1);
        integer(t, "ref_space", k.space);
        // Twice the size, turned a quarter about x (y to z) and moved by (1, 0, 1): the world
        // point is (0, 1, -0.25) there and the world's +x normal stays +x.
        transform(t, "node_ref_transform", {2, 0, 0, 0, 0, 2, 0, -2, 0, 1, 0, 1});
        Vec3 c{};
        EXPECT_TRUE(evaluate(t, c));
        expectColor(c, k.want, "projected", 1e-4f);
    }
}

// One texture for all axes (texture_mode 0) or one each; a normal along no axis alone mixes
// the axes' textures by their weights; out_intensity is the mean of the colour.
TEST_F(ProceduralMap, TriPlanarTexturesPerAxisAndIntensity) {
    struct Case {
        int32_t mode;
        Vec3 normal;
        float blend;
        Vec3 want;
    };
    const Case cases[] = {
        {1, {1, 0, 0}, 0, {1, 0, 0}}, {1, {0, -1, 0}, 0, {0, 1, 0}},
        {1, {0, 0, 1}, 0, {0, 0, 1}}, {1, {1, 1, 1}, 1, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
        {0, {0, 0, 1}, 0, {1, 0, 0}},  // the one texture on every axis
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " normal " << k.normal.x << ", "
                                          << k.normal.y << ", " << k.normal.z);
        for (const char* output : {"", "out_intensity"}) {
            restart();
            point = {};
            std::memcpy(point.normal, &k.normal, sizeof(point.normal));
            const bool amount = *output != 0;
            ShadingNode* t = node("TexTriPlanar", output, amount ? kValueFloatTexture : kValueAColorTexture);
            integer(t, "texture_mode", k.mode);
            scalar(t, "blend", k.blend);
            const char* names[] = {"texture_x", "texture_y", "texture_z"};
            for (int axis = 0; axis < 3; ++axis) {
                ShadingNode* c = subTexture(t, names[axis], "TexAColor");
                const float v[4] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f,
                                    1};
                param(c, "texture")->link = c->graph->addAColorConstant(v);
            }
            if (amount) {
                float i = -1;
                EXPECT_TRUE(evaluateScalar(t, i));
                EXPECT_NEAR(i, (k.want.x + k.want.y + k.want.z) / 3, 1e-5f);
            } else {
                Vec3 c{};
                EXPECT_TRUE(evaluate(t, c));
                expectColor(c, k.want, "axis textures", 1e-5f);
            }
        }
    }
}

// Object mapping: the point in the object's space (the world's without one) through
// uvw_transform.
TEST_F(ProceduralMap, ObjectMappingReadsTheObjectSpacePoint) {
    struct Case {
        const char* what;
        bool object;
        std::vector<float> transform;
        Vec3 want;
    };
    const std::vector<float> identity{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const Case cases[] = {
        {"object", true, identity, {0.25f, 0.75f, -4}},
        {"world without an object", false, identity, {1, 0.5f, 3}},
        {"transformed", true, {2, 0, 0, 0, 0, 1, 0, -1, 0, 1, 2, 3}, {1.5f, 6, 3.75f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        restart();
        point = {};
        point.position[0] = 1, point.position[1] = 0.5f, point.position[2] = 3;
        point.objectSpace = k.object;
        point.objectPosition[0] = 0.25f, point.objectPosition[1] = 0.75f, point.objectPosition[2] = -4;
        ShadingNode* o = node("UVWGenObject");
        transform(o, "uvw_transform", k.transform);
        Vec3 c{};
        EXPECT_TRUE(evaluate(o, c, 0.1f, 0.2f));
        expectColor(c, k.want, "mapped point", 1e-5f);
    }
}

}  // namespace
}  // namespace nebx::kernels
