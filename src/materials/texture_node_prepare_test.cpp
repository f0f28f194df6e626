// Preparation of texture nodes: curve tables, noise terms, index tables and the hit flags.
#include "src/materials/texture_node_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx {
namespace {

class TexturePrepare : public ::testing::Test {
protected:
    TexturePrepare() : manager(nullptr, noDevices), graph(&manager, nullptr) {}
    ShadingNode* make(const char* type) {
        ShadingNode* n = graph.createNodeByName(type);
        EXPECT_NE(n, nullptr) << type;
        if (n) n->selectOutput("", kValueAColorTexture);
        return n;
    }
    static ShadingNodeParam& at(ShadingNode* n, const char* name) {
        ShadingNodeParam* p = n->findParam(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    uint32_t prepare(ShadingNode* n) {
        uint32_t flags = 0;
        n->type->prepare(&graph, n, n->params, n->outputId, &flags);
        return flags;
    }
    TsUtils::Table<Device*> noDevices;
    ShadingGraphManager manager;
    ShadingGraph graph;
};

TEST_F(TexturePrepare, BezierCurvesAreSampledOverTheirRange) {
    ShadingNode* n = make("TexBezierCurve");
    ASSERT_NE(n, nullptr);
    const float points[12] = {0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0};
    const int32_t types[2] = {0, 0};
    at(n, "points").assignElements(points, 12);
    at(n, "types").assignElements(types, 2);
    at(n, "num_bezier_points").v.i = 10;
    prepare(n);
    const ShadingNodeParam& table = at(n, "precomputed");
    ASSERT_EQ(table.count, 60);  // 3 x 10 samples, times the range of 2
    for (int i = 0; i < 60; i += 7)
        EXPECT_NEAR(table.floats()[i], float(i) / 59.0f, 1e-4f) << i;  // a straight line: y = x / 2
    EXPECT_FLOAT_EQ(at(n, "minx").v.f[0], 0.0f);
    EXPECT_FLOAT_EQ(at(n, "maxx").v.f[0], 2.0f);
    EXPECT_EQ(at(n, "numPoints").v.i, 2);

    // Outside the range the end points hold; tangents bend the segment.
    EXPECT_FLOAT_EQ(evaluateBezierCurve(points, types, -1, 0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(evaluateBezierCurve(points, types, 3, 0, 2, 2), 1.0f);
    const float bent[12] = {0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0};
    const int32_t withTangents[2] = {1, 0};
    EXPECT_GT(evaluateBezierCurve(bent, withTangents, 0.5f, 0, 2, 2), 0.25f);
}

TEST_F(TexturePrepare, GradientNoiseBoundsAndScales) {
    ShadingNode* n = make("TexGradient");
    ASSERT_NE(n, nullptr);
    at(n, "noise_low").v.f[0] = 0.8f;
    at(n, "noise_high").v.f[0] = 0.2f;
    at(n, "noise_size").v.f[0] = 4.0f;
    at(n, "noise_smooth").v.f[0] = 0.5f;
    prepare(n);
    EXPECT_FLOAT_EQ(at(n, "noise_low").v.f[0], 0.2f);
    EXPECT_FLOAT_EQ(at(n, "noise_high").v.f[0], 0.8f);
    EXPECT_FLOAT_EQ(at(n, "noise_size_final").v.f[0], 5.0f);
    EXPECT_FLOAT_EQ(at(n, "noise_smooth_final").v.f[0], 0.15f);
    at(n, "noise_size").v.f[0] = 0.0f;
    prepare(n);
    EXPECT_FLOAT_EQ(at(n, "noise_size_final").v.f[0], 0.0f);
}

TEST_F(TexturePrepare, MultiTexturesReadWhatTheirModePicksBy) {
    ShadingNode* x = make("TexMultiX");
    ASSERT_NE(x, nullptr);
    const int32_t probs[3] = {2, 0, 1};
    at(x, "probs_list").assignElements(probs, 3);
    ShadingNodeParam& textures = at(x, "textures_list");
    std::vector<uint8_t> elements(size_t(3 * ShadingNodeParam::elementSize(textures.type)), 0);
    textures.assignElements(elements.data(), 3);
    at(x, "rnd_by").v.i = 1;
    at(x, "occ_gamma").v.f[0] = 25.0f;
    EXPECT_EQ(prepare(x), 0x2000000u);
    ShadingNodeParam& table = at(x, "texProbList");
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(std::vector<int32_t>(table.ints(), table.ints() + 3), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_FLOAT_EQ(at(x, "occ_gamma_mod").v.f[0], 0.75f);

    ShadingNode* m = make("TexMulti");
    ASSERT_NE(m, nullptr);
    const struct {
        int32_t mode, random, newMode, newRandom;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0, 0, 0x1000000},            // face material id
        {1, 0, 1, 0, 0x2000000},            // object id
        {7, 0, 12, 32, 0x1000000},          // composite seed of the face material id
        {9, 0, 12, 128, 0x4000000},         // mesh element
        {4, 0, 12, 4, 0x2000000},           // node name
        {12, 2, 12, 2, 0},                  // render id only
    };
    for (const auto& c : cases) {
        at(m, "mode").v.i = c.mode;
        at(m, "random_mode").v.i = c.random;
        EXPECT_EQ(prepare(m), c.flags) << c.mode;
        EXPECT_EQ(at(m, "mode").v.i, c.newMode) << c.mode;
        EXPECT_EQ(at(m, "random_mode").v.i, c.newRandom) << c.mode;
    }
}

TEST_F(TexturePrepare, ForestColourTablesOfZeroProbabilities) {
    ShadingNode* n = make("TexForestColor");
    ASSERT_NE(n, nullptr);
    ShadingNodeParam& maps = at(n, "maps_list");
    std::vector<uint8_t> elements(size_t(2 * ShadingNodeParam::elementSize(maps.type)), 0);
    maps.assignElements(elements.data(), 2);
    const float probs[2] = {0, 0};
    at(n, "probabilities_list").assignElements(probs, 2);
    at(n, "tint_min").v.f[0] = 0.9f;
    at(n, "tint_max").v.f[0] = 0.1f;
    EXPECT_EQ(prepare(n), 0x8000000u);
    ShadingNodeParam& cdf = at(n, "cdf");
    ShadingNodeParam& g = at(n, "g");
    ASSERT_EQ(cdf.count, 2);
    EXPECT_FLOAT_EQ(cdf.floats()[0], 0.5f);
    EXPECT_FLOAT_EQ(cdf.floats()[1], 1.0f);
    ASSERT_EQ(g.count, 2);
    EXPECT_EQ(g.ints()[0], 0);
    EXPECT_EQ(g.ints()[1], 0);
    EXPECT_FLOAT_EQ(at(n, "tint_min").v.f[0], 0.1f);
    at(n, "map_id_mode").v.i = 1;
    EXPECT_EQ(prepare(n), 0x18000000u);
}

TEST_F(TexturePrepare, CellularProbabilitiesAndReciprocals) {
    ShadingNode* n = make("TexCellular");
    ASSERT_NE(n, nullptr);
    at(n, "density").v.f[0] = 0.0f;
    at(n, "size").v.f[0] = 0.0f;
    at(n, "spread").v.f[0] = 0.0f;
    prepare(n);
    ShadingNodeParam& table = at(n, "probabilities");
    ASSERT_EQ(table.count, 11);
    EXPECT_NEAR(table.floats()[0], std::exp(-0.05f), 1e-6f);
    EXPECT_FLOAT_EQ(table.floats()[10], 1.0f);
    EXPECT_FLOAT_EQ(at(n, "size_rcp").v.f[0], 1e9f);
    EXPECT_FLOAT_EQ(at(n, "spread_rcp").v.f[0], 10.0f);
}

TEST_F(TexturePrepare, ColourCorrectionHueAndExposure) {
    ShadingNode* n = make("ColorCorrection");
    ASSERT_NE(n, nullptr);
    const struct {
        float rgb[3];
        float hue;
    } cases[] = {{{1, 0, 0}, 0}, {{0, 0, 1}, 240}, {{1, 0, 1}, 300}, {{0.5f, 0.5f, 0.5f}, 0}};
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) at(n, "hue_tint").v.f[i] = c.rgb[i];
        prepare(n);
        EXPECT_FLOAT_EQ(at(n, "hue_tint_value").v.f[0], c.hue);
    }
    at(n, "adv_exposure_mode").v.i = 1;
    at(n, "adv_brightness").v.f[0] = 3.0f;
    at(n, "adv_contrast").v.f[0] = 0.0f;
    at(n, "adv_base").v.f[0] = 4.0f;
    prepare(n);
    EXPECT_FLOAT_EQ(at(n, "precomputed_base").v.f[0], 8.0f);
    EXPECT_FLOAT_EQ(at(n, "inv_gamma").v.f[0], 0.0f);
    EXPECT_FLOAT_EQ(at(n, "inv_pivot").v.f[0], 0.25f);
}

TEST_F(TexturePrepare, SmokeTablesAreClampedAndShared) {
    ShadingNode* a = make("TexSmoke");
    ShadingNode* b = make("TexSmoke");
    ASSERT_TRUE(a && b);
    at(a, "iterations").v.i = 25;
    at(b, "iterations").v.i = 25;
    prepare(a);
    prepare(b);
    EXPECT_EQ(at(a, "iterations").v.i, 19);
    ShadingNodeParam& va = at(a, "vel");
    ShadingNodeParam& vb = at(b, "vel");
    ASSERT_EQ(va.count, 19);
    ASSERT_EQ(vb.count, 19);
    for (int i = 0; i < 3 * 19; ++i) {
        EXPECT_EQ(va.floats()[i], vb.floats()[i]);
        EXPECT_LE(std::fabs(va.floats()[i]), 1.0f);
    }
}

TEST_F(TexturePrepare, EdgesAndRockAndZeroSizes) {
    ShadingNode* e = make("TexEdges");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(prepare(e), 0x60000000u);
    at(e, "show_hidden_edges").v.b = 1;
    EXPECT_EQ(prepare(e), 0x20000000u);

    ShadingNode* r = make("TexRock");
    ASSERT_NE(r, nullptr);
    at(r, "mix_ratio").v.f[0] = 0.15f;  // 0.2 after the remap
    at(r, "grain_size").v.f[0] = 0.0f;
    prepare(r);
    EXPECT_NEAR(at(r, "threshold").v.f[0], 0.22f, 1e-6f);
    EXPECT_FLOAT_EQ(at(r, "grain_size_mod").v.f[0], 2e-9f);

    ShadingNode* s = make("TexStucco");
    ASSERT_NE(s, nullptr);
    at(s, "size").v.f[0] = 0.0f;
    prepare(s);
    EXPECT_FLOAT_EQ(at(s, "size").v.f[0], 0.0001f);
}

}  // namespace
}  // namespace nebx
