// Preparation of texture nodes: curve tables, noise terms, index tables and the hit flags.
#include "src/materials/texture_node_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"
#include "sdkutils/base/comma_locale_test.h"
#include "src/materials/tile_pattern.h"

namespace nebx {
namespace {

// Runs preparation functions on real graph nodes without any GPU device and checks the parameters
// they write back. Each test creates a node by type name, writes its settings, calls the type's
// preparation function and reads the results from the same node, so inputs and outputs share one
// parameter list. Some preparations overwrite their own inputs, which matters when a node is
// prepared twice. The graph belongs to the fixture, so constants added by one node stay visible to
// later nodes of the same test.
class TexturePrepare : public ::testing::Test {
protected:
    // Members are built in declaration order: the device table must exist before the manager that
    // receives it, and the manager before the graph that gets its address.
    TexturePrepare() : manager(nullptr, noDevices), graph(&manager, nullptr) {}
    // Can return null after recording a failure, because EXPECT_NE does not stop the test. Callers
    // therefore assert on the result before they use it.
    ShadingNode* make(const char* type) {
        ShadingNode* n = graph.createNodeByName(type);
        EXPECT_NE(n, nullptr) << type;
        if (n) n->selectOutput("", kValueAColorTexture);
        return n;
    }
    // The name must be a parameter of the node's type. The result refers to the node's own
    // parameter, so assigning through it changes what the next preparation reads.
    static ShadingNodeParam& at(ShadingNode* n, const char* name) {
        ShadingNodeParam* p = n->findParam(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    // Calls through the function pointer of the node's type, so a test also covers which
    // preparation the type is registered with. The flags start at zero on each call, so the
    // returned bits come from this preparation alone and do not build up over repeated calls.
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
    // Two points, (0, 0) and (2, 1), with zero tangents that the types below switch off.
    const float points[12] = {0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0};
    const int32_t types[2] = {0, 0};
    at(n, "points").assignElements(points, 12);
    at(n, "types").assignElements(types, 2);
    at(n, "num_bezier_points").v.i = 10;
    prepare(n);
    const ShadingNodeParam& table = at(n, "precomputed");
    ASSERT_EQ(table.count, 60);  // 3 x 10 samples, times the range of 2
    // The first sample lies at x = 0 and the last, index 59, at x = 2, hence the division by 59
    // and not 60. Sample 7 is expected at 7 / 59, about 0.119.
    for (int i = 0; i < 60; i += 7)
        EXPECT_NEAR(table.floats()[i], float(i) / 59.0f, 1e-4f) << i;  // a straight line: y = x / 2
    EXPECT_FLOAT_EQ(at(n, "minx").v.f[0], 0.0f);
    EXPECT_FLOAT_EQ(at(n, "maxx").v.f[0], 2.0f);
    // 12 floats at 6 per point make 2 points.
    EXPECT_EQ(at(n, "numPoints").v.i, 2);

    // Outside the range the end points hold; tangents bend the segment.
    EXPECT_FLOAT_EQ(evaluateBezierCurve(points, types, -1, 0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(evaluateBezierCurve(points, types, 3, 0, 2, 2), 1.0f);
    // The same end points, but the first one has an out-tangent of (0, 1), and its type is
    // non-zero so that the tangent applies.
    const float bent[12] = {0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0};
    const int32_t withTangents[2] = {1, 0};
    // The straight line gives 0.25 at x = 0.5, so a larger value shows that the tangent lifted the
    // curve.
    EXPECT_GT(evaluateBezierCurve(bent, withTangents, 0.5f, 0, 2, 2), 0.25f);
}

// Nodes whose preparation derives a few numbers from their settings: the settings given, then
// the numbers looked at (exact where no tolerance is given).
TEST_F(TexturePrepare, DerivedNumbersFollowTheSettings) {
    // The component indexes the parameter's float array, so a vector takes one entry for each
    // component that is set or checked. A tolerance of 0 selects the EXPECT_FLOAT_EQ comparison,
    // which still allows a few units in the last place.
    struct Number {
        const char* param;
        float value;
        int component = 0;
        float tolerance = 0;
    };
    // Worked rows: gradient bounds given as 0.8 and 0.2 come back swapped; the direction (0, 3, 4)
    // has length 5 and becomes (0, 0.6, 0.8). The rows with a size of 0 expect finite results, so
    // a plain division by the size would fail them.
    const struct {
        const char* name;
        const char* type;
        std::vector<Number> settings, derived;
    } cases[] = {
        {"gradient noise bounds are ordered and scaled",
         "TexGradient",
         {{"noise_low", 0.8f}, {"noise_high", 0.2f}, {"noise_size", 4.0f}, {"noise_smooth", 0.5f}},
         {{"noise_low", 0.2f},
          {"noise_high", 0.8f},
          {"noise_size_final", 5.0f},
          {"noise_smooth_final", 0.15f}}},
        {"gradient noise of no size",
         "TexGradient",
         {{"noise_low", 0.2f}, {"noise_high", 0.8f}, {"noise_size", 0.0f}, {"noise_smooth", 0.5f}},
         {{"noise_size_final", 0.0f}}},
        {"falloff normalises its explicit direction",
         "TexFalloff",
         {{"explicit_dir", 0.0f}, {"explicit_dir", 3.0f, 1}, {"explicit_dir", 4.0f, 2}},
         {{"explicit_dir_norm", 0.6f, 1}, {"explicit_dir_norm", 0.8f, 2}}},
        // A mix ratio of 0.15 is 0.2 after the remap.
        {"rock threshold and grain of no size",
         "TexRock",
         {{"mix_ratio", 0.15f}, {"grain_size", 0.0f}},
         {{"threshold", 0.22f, 0, 1e-6f}, {"grain_size_mod", 2e-9f}}},
        {"stucco of no size", "TexStucco", {{"size", 0.0f}}, {{"size", 0.0001f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each row keeps the settings and derived values of one row out of the
        // next, which matters for the two gradient rows.
        ShadingNode* n = make(c.type);
        ASSERT_NE(n, nullptr);
        // Values are written as floats, so this table suits float parameters only. Anything a row
        // does not mention keeps the value the node was created with.
        for (const Number& s : c.settings) at(n, s.param).v.f[s.component] = s.value;
        prepare(n);
        for (const Number& d : c.derived) {
            const float got = at(n, d.param).v.f[d.component];
            if (d.tolerance > 0)
                EXPECT_NEAR(got, d.value, d.tolerance) << d.param << "[" << d.component << "]";
            else
                EXPECT_FLOAT_EQ(got, d.value) << d.param << "[" << d.component << "]";
        }
    }
}

TEST_F(TexturePrepare, MultiTexturesReadWhatTheirModePicksBy) {
    ShadingNode* x = make("TexMultiX");
    ASSERT_NE(x, nullptr);
    // Each index is repeated as often as its weight says: weight 2 gives 0, 0, weight 0 leaves
    // index 1 out, and weight 1 gives one 2. The table thus has 2 + 0 + 1 = 3 entries.
    const int32_t probs[3] = {2, 0, 1};
    at(x, "probs_list").assignElements(probs, 3);
    ShadingNodeParam& textures = at(x, "textures_list");
    // Only the number of textures matters here, so the elements are zero bytes, sized by the
    // parameter's own element type.
    std::vector<uint8_t> elements(size_t(3 * ShadingNodeParam::elementSize(textures.type)), 0);
    textures.assignElements(elements.data(), 3);
    at(x, "rnd_by").v.i = 1;
    at(x, "occ_gamma").v.f[0] = 25.0f;
    EXPECT_EQ(prepare(x), 0x2000000u);
    ShadingNodeParam& table = at(x, "texProbList");
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(std::vector<int32_t>(table.ints(), table.ints() + 3), (std::vector<int32_t>{0, 0, 2}));
    // 25 becomes 0.75, the same as 1 - 25 / 100.
    EXPECT_FLOAT_EQ(at(x, "occ_gamma_mod").v.f[0], 0.75f);

    ShadingNode* m = make("TexMulti");
    ASSERT_NE(m, nullptr);
    // Modes 0 and 1 are kept. Modes 4, 7 and 9 are rewritten to mode 12 with one bit set in the
    // random mode (4, 32 and 128), while the returned flags still tell which hit data that source
    // needs.
    const struct {
        int32_t mode, random, newMode, newRandom;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0, 0, 0x1000000},     // face material id
        {1, 0, 1, 0, 0x2000000},     // object id
        {7, 0, 12, 32, 0x1000000},   // composite seed of the face material id
        {9, 0, 12, 128, 0x4000000},  // mesh element
        {4, 0, 12, 4, 0x2000000},    // node name
        {12, 2, 12, 2, 0},           // render id only
    };
    // One node serves all the cases. Preparation replaces both mode parameters in place, so both
    // must be set again each time; otherwise the case after mode 7 would start from mode 12 with
    // random bit 32.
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
    // Weights that add up to 0 cannot be normalised by their sum. The two maps are expected to
    // share the range equally instead, which gives the cumulative values 0.5 and 1.
    const float probs[2] = {0, 0};
    at(n, "probabilities_list").assignElements(probs, 2);
    // The bounds are given in the wrong order on purpose; the smaller one must end up in tint_min.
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
    // Map id mode 1 adds bit 0x10000000 to the 0x8000000 already expected. This call also prepares
    // a node whose tint bounds were put in order by the first call.
    at(n, "map_id_mode").v.i = 1;
    EXPECT_EQ(prepare(n), 0x18000000u);
}

TEST_F(TexturePrepare, CellularProbabilitiesAndReciprocals) {
    ShadingNode* n = make("TexCellular");
    ASSERT_NE(n, nullptr);
    // All three are zero, the input for which a bare reciprocal would be infinite. The expected
    // 1e9 and 10 are the reciprocals of 1e-9 and 0.1.
    for (const char* name : {"density", "size", "spread"}) at(n, name).v.f[0] = 0.0f;
    prepare(n);
    ShadingNodeParam& table = at(n, "probabilities");
    ASSERT_EQ(table.count, 11);
    EXPECT_NEAR(table.floats()[0], std::exp(-0.05f), 1e-6f);
    // The last entry must reach 1, so that a lookup with a number below 1 finds an entry.
    EXPECT_FLOAT_EQ(table.floats()[10], 1.0f);
    EXPECT_FLOAT_EQ(at(n, "size_rcp").v.f[0], 1e9f);
    EXPECT_FLOAT_EQ(at(n, "spread_rcp").v.f[0], 10.0f);
}

TEST_F(TexturePrepare, ColourCorrectionHueAndExposure) {
    ShadingNode* n = make("ColorCorrection");
    ASSERT_NE(n, nullptr);
    // Hues are in degrees. Magenta falls 60 degrees below red and must wrap to 300 instead of
    // staying at -60. Grey has equal channels and so no hue of its own; 0 is expected for it.
    const struct {
        float rgb[3];
        float hue;
    } cases[] = {{{1, 0, 0}, 0}, {{0, 0, 1}, 240}, {{1, 0, 1}, 300}, {{0.5f, 0.5f, 0.5f}, 0}};
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) at(n, "hue_tint").v.f[i] = c.rgb[i];
        prepare(n);
        EXPECT_FLOAT_EQ(at(n, "hue_tint_value").v.f[0], c.hue);
    }
    // In this exposure mode a brightness of 3 gives 2^3 = 8. A contrast of 0 must give an inverse
    // gamma of 0, not infinity, and the pivot of 4 gives 1 / 4.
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
    // Above the limit on purpose: 25 iterations are cut to 19, and the parameter itself is
    // overwritten, so the iteration count and the table length agree.
    at(a, "iterations").v.i = 25;
    at(b, "iterations").v.i = 25;
    prepare(a);
    prepare(b);
    EXPECT_EQ(at(a, "iterations").v.i, 19);
    ShadingNodeParam& va = at(a, "vel");
    ShadingNodeParam& vb = at(b, "vel");
    ASSERT_EQ(va.count, 19);
    ASSERT_EQ(vb.count, 19);
    // The count is in elements of three floats, so 19 elements hold 57 floats. The exact
    // comparison shows that both nodes get the same values; it does not test whether they use the
    // same storage.
    for (int i = 0; i < 3 * 19; ++i) {
        EXPECT_EQ(va.floats()[i], vb.floats()[i]);
        EXPECT_LE(std::fabs(va.floats()[i]), 1.0f);
    }
}

TEST_F(TexturePrepare, EdgesFlagTheHitsTheyNeed) {
    ShadingNode* e = make("TexEdges");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(prepare(e), 0x60000000u);
    // Showing hidden edges removes bit 0x40000000 from the result, and 0x20000000 is needed either
    // way.
    at(e, "show_hidden_edges").v.b = 1;
    EXPECT_EQ(prepare(e), 0x20000000u);
}

namespace {
// Builds a texture input. The link doubles as a label: after a sort or a removal, the tests
// recognise an element by the link it was given.
ShadingTexElement element(int32_t link, bool set = true) {
    ShadingTexElement e;
    e.link = link;
    e.isSet = set ? 1 : 0;
    return e;
}
}  // namespace

TEST_F(TexturePrepare, GradientRampsKeepTheKeysTheyHaveColoursFor) {
    ShadingNode* n = make("TexGradRamp");
    ASSERT_NE(n, nullptr);
    // Three positions but two colours. The surplus key is cut before sorting: 0.8 and 0.2 stay and
    // 0.5 goes. Sorting first would have kept 0.2 and 0.5.
    const float positions[3] = {0.8f, 0.2f, 0.5f};
    const ShadingTexElement colors[2] = {element(-1), element(-2)};
    // A single interpolation value for two keys; the list must be extended to the number of keys,
    // here with 2 for both.
    const int32_t interpolation[1] = {2};
    at(n, "positions").assignElements(positions, 3);
    at(n, "colors").assignElements(colors, 2);
    at(n, "interpolation").assignElements(interpolation, 1);
    at(n, "noise_treshold_low").v.f[0] = 0.9f;
    at(n, "noise_treshold_high").v.f[0] = 0.1f;
    prepare(n);
    ASSERT_EQ(at(n, "positions").count, 2);
    EXPECT_FLOAT_EQ(at(n, "positions").floats()[0], 0.2f);
    EXPECT_FLOAT_EQ(at(n, "positions").floats()[1], 0.8f);
    // Colours move with their positions: -2 was given with 0.2, now the first key.
    EXPECT_EQ(at(n, "colors").elements()[0].link, -2);
    ASSERT_EQ(at(n, "interpolation").count, 2);
    EXPECT_EQ(at(n, "interpolation").ints()[0], 2);
    EXPECT_EQ(at(n, "interpolation").ints()[1], 2);
    EXPECT_FLOAT_EQ(at(n, "noise_treshold_low").v.f[0], 0.1f);
}

TEST_F(TexturePrepare, RampsSortByTheirConstantPositionsUnlessTexturedOrFourCorner) {
    const int32_t c0 = graph.addFloatConstant(0.9f), c1 = graph.addFloatConstant(0.1f);
    // Pass 0 has two constant positions and is sorted. Pass 1 has the same positions but type 7,
    // the four-corner ramp, and keeps its order. Pass 2 has a second position that is no constant,
    // so there is no value to sort by; the order stays and the textured flag is set.
    for (int pass = 0; pass < 3; ++pass) {
        ShadingNode* n = make("TexRamp");
        ASSERT_NE(n, nullptr);
        // Descending positions, 0.9 then 0.1, so a sort visibly swaps the colours.
        const ShadingTexElement positions[2] = {element(c0), element(pass == 2 ? 0 : c1)};
        const ShadingTexElement colors[2] = {element(-11), element(-12)};
        at(n, "positions").assignElements(positions, 2);
        at(n, "colors").assignElements(colors, 2);
        at(n, "type").v.i = pass == 1 ? 7 : 0;
        at(n, "hue_noise_amount").v.f[0] = 0.5f;
        prepare(n);
        const bool sorted = pass == 0;
        EXPECT_EQ(at(n, "colors").elements()[0].link, sorted ? -12 : -11) << pass;
        EXPECT_EQ(at(n, "has_textured_positions").v.b, pass == 2 ? 1 : 0) << pass;
        // The hue noise results do not depend on whether the keys were sorted, so they are
        // expected in all three passes.
        EXPECT_FLOAT_EQ(at(n, "hue_noise_amount_mod").v.f[0], 360.0f);
        EXPECT_EQ(at(n, "do_hsv_noise").v.b, 1);
    }
}

TEST_F(TexturePrepare, RemapSortsTheCurvesBeforeTheFirstTexturedOne) {
    ShadingNode* n = make("TexRemap");
    ASSERT_NE(n, nullptr);
    const int32_t hi = graph.addFloatConstant(0.9f), lo = graph.addFloatConstant(0.1f);
    const ShadingTexElement positions[2] = {element(hi), element(lo)};
    const ShadingTexElement values[2] = {element(-21), element(-22)};
    const int32_t types[2] = {1, 2};
    at(n, "float_positions").assignElements(positions, 2);
    at(n, "float_values").assignElements(values, 2);
    at(n, "float_types").assignElements(types, 2);
    // The first key's position is not a constant. It is also the key that survives the cut to one
    // type, so the curve still counts as textured afterwards.
    const ShadingTexElement textured[2] = {element(3), element(lo)};
    at(n, "color_positions").assignElements(textured, 2);
    at(n, "color_colors").assignElements(values, 2);
    at(n, "color_types").assignElements(types, 1);  // one type: one key remains
    // The same descending constants as the float curve. Only its place after the textured colour
    // curve makes the outcome differ.
    at(n, "red_positions").assignElements(positions, 2);
    at(n, "red_values").assignElements(values, 2);
    at(n, "red_types").assignElements(types, 2);
    prepare(n);
    EXPECT_EQ(at(n, "float_values").elements()[0].link, -22);
    // The types travel with their keys, so the type 2 given with position 0.1 comes first.
    EXPECT_EQ(at(n, "float_types").ints()[0], 2);
    EXPECT_EQ(at(n, "color_positions").count, 1);
    EXPECT_EQ(at(n, "red_values").elements()[0].link, -21);  // after the textured curve: unsorted
    EXPECT_EQ(at(n, "has_textured_positions").v.b, 1);
}

TEST_F(TexturePrepare, LayeredMaxDropsUnsetLayersAndGivesUnsetMasksWhite) {
    ShadingNode* n = make("TexLayeredMax");
    ASSERT_NE(n, nullptr);
    // The middle layer is unset and goes together with its mask 3. Layers 1 and 2 remain, with the
    // masks at their own indices: the unset one and 4.
    const ShadingTexElement layers[3] = {element(1), element(kUnlinked, false), element(2)};
    const ShadingTexElement masks[3] = {element(kUnlinked, false), element(3), element(4)};
    at(n, "textures").assignElements(layers, 3);
    at(n, "masks").assignElements(masks, 3);
    prepare(n);
    ASSERT_EQ(at(n, "textures").count, 2);
    EXPECT_EQ(at(n, "textures").elements()[1].link, 2);
    ASSERT_EQ(at(n, "masks").count, 2);
    const float* white = graph.constantValue(at(n, "masks").elements()[0].link);
    ASSERT_NE(white, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(white[i], 1.0f);
    // The replaced mask gets a usable link but stays marked as unset, so the flag still tells
    // whether a mask was given.
    EXPECT_EQ(at(n, "masks").elements()[0].isSet, 0);
    EXPECT_EQ(at(n, "masks").elements()[1].link, 4);
    // Blend modes and opacities were never assigned, so they are filled up to the remaining layer
    // count with mode 1 and opacity 1.
    ASSERT_EQ(at(n, "blend_modes").count, 2);
    EXPECT_EQ(at(n, "blend_modes").ints()[1], 1);
    ASSERT_EQ(at(n, "opacities").count, 2);
    EXPECT_FLOAT_EQ(at(n, "opacities").floats()[0], 1.0f);

    // Preparing again reuses the white constant.
    const int32_t constants = graph.constants.count();
    // The count was taken after the first preparation, when the white constant already existed. If
    // each run added its own, the graph's constants would grow with every preparation.
    prepare(n);
    prepare(n);
    EXPECT_EQ(graph.constants.count(), constants);

    ShadingNode* o = make("TexLayeredMax");
    ASSERT_NE(o, nullptr);
    const ShadingTexElement two[2] = {element(1), element(2)};
    // One opacity above the range and one NaN. Comparisons with NaN are false, so a simple clamp
    // can let it through depending on how it is written; the expected result is 0.
    const float opacities[2] = {1.5f, std::nanf("")};
    at(o, "textures").assignElements(two, 2);
    at(o, "masks").assignElements(two, 1);  // the second layer has no mask
    at(o, "opacities").assignElements(opacities, 2);
    prepare(o);
    // A mask list that is shorter than the layers is not padded, unlike an unset entry inside the
    // list. Readers of the masks must go by the list's own count.
    EXPECT_EQ(at(o, "masks").count, 1);
    EXPECT_FLOAT_EQ(at(o, "opacities").floats()[0], 1.0f);
    EXPECT_FLOAT_EQ(at(o, "opacities").floats()[1], 0.0f);
}

TEST_F(TexturePrepare, LayeredAndPlusMinusAverageAndMultiIds) {
    ShadingNode* l = make("TexLayered");
    ASSERT_NE(l, nullptr);
    const ShadingTexElement layers[3] = {element(kUnlinked, false), element(5), element(6)};
    // Modes belong to layers by index, so mode 3 leaves with the unset first layer and mode 4
    // stays with layer 5. Layer 6 had no mode and gets 1.
    const int32_t modes[2] = {3, 4};
    at(l, "textures").assignElements(layers, 3);
    at(l, "blend_modes").assignElements(modes, 2);
    prepare(l);
    ASSERT_EQ(at(l, "textures").count, 2);
    EXPECT_EQ(at(l, "blend_modes").ints()[0], 4);
    EXPECT_EQ(at(l, "blend_modes").ints()[1], 1);

    ShadingNode* a = make("TexPlusMinusAverage");
    ASSERT_NE(a, nullptr);
    const ShadingTexElement inputs[2] = {element(kUnlinked, false), element(kUnlinked, false)};
    at(a, "input2D").assignElements(inputs, 2);
    at(a, "input3D").assignElements(inputs, 1);
    prepare(a);
    // Unset inputs are kept here, not dropped as layers are. They are linked to one zero constant,
    // which the 2D and 3D lists share, with the fourth component zero too.
    const int32_t zero = at(a, "input2D").elements()[0].link;
    ASSERT_NE(graph.constantValue(zero), nullptr);
    EXPECT_FLOAT_EQ(graph.constantValue(zero)[3], 0.0f);
    EXPECT_EQ(at(a, "input2D").elements()[1].link, zero);
    EXPECT_EQ(at(a, "input3D").elements()[0].link, zero);
    const int32_t constants = graph.constants.count();
    prepare(a);
    EXPECT_EQ(graph.constants.count(), constants);

    ShadingNode* m = make("TexMulti");
    ASSERT_NE(m, nullptr);
    // Three ids for two textures: 5 has no texture and is cut, then 7 and 2 are sorted and their
    // textures follow, so -32 comes first.
    const int32_t ids[3] = {7, 2, 5};
    const ShadingTexElement textures[2] = {element(-31), element(-32)};
    at(m, "ids_list").assignElements(ids, 3);
    at(m, "textures_list").assignElements(textures, 2);
    prepare(m);
    ASSERT_EQ(at(m, "ids_list").count, 2);
    EXPECT_EQ(at(m, "ids_list").ints()[0], 2);
    EXPECT_EQ(at(m, "textures_list").elements()[0].link, -32);
}

TEST_F(TexturePrepare, TilesCountTheirCellsAndDrawTheSameHolesForTheSameSeed) {
    ShadingNode* t = make("TexTiles");
    ASSERT_NE(t, nullptr);
    at(t, "horizontal_count").v.f[0] = 1000.0f;
    at(t, "row_change").v.f[0] = 1.0f;
    at(t, "vertical_count").v.f[0] = 4.0f;
    // No holes and no random shift, so both tables are expected to stay empty.
    at(t, "holes").v.i = 0;
    at(t, "random_shift").v.f[0] = 0.0f;
    prepare(t);
    EXPECT_EQ(at(t, "max_uindex").v.i, 700);
    EXPECT_EQ(at(t, "max_vindex").v.i, 4);
    EXPECT_EQ(at(t, "holesBitmap").count, 0);
    EXPECT_EQ(at(t, "randomLineShifts").count, 0);

    std::vector<int32_t> first;
    // Two separate nodes with equal settings must get the same bitmap, so the holes may depend on
    // the seed but not on random state left over from an earlier run.
    for (int run = 0; run < 2; ++run) {
        ShadingNode* h = make("TexTiles");
        ASSERT_NE(h, nullptr);
        at(h, "horizontal_count").v.f[0] = 4.0f;
        at(h, "vertical_count").v.f[0] = 4.0f;
        at(h, "holes").v.i = 50;
        at(h, "random_seed").v.i = 9;
        at(h, "random_shift").v.f[0] = 0.5f;
        at(h, "pattern_type").v.i = 4;
        prepare(h);
        ShadingNodeParam& bits = at(h, "holesBitmap");
        // The largest indices are 4 in both directions and inclusive, which makes 5 x 5 cells. At
        // one bit per cell they fit into a single 32-bit integer.
        ASSERT_EQ(bits.count, 1);  // 25 cells
        EXPECT_NE(bits.ints()[0], 0);
        // One shift per row, for rows 0 to 4.
        EXPECT_EQ(at(h, "randomLineShifts").count, 5);
        EXPECT_FLOAT_EQ(at(h, "line_shift").v.f[0], 0.25f);
        std::vector<int32_t> now(bits.ints(), bits.ints() + bits.count);
        if (run == 0)
            first = now;
        else
            EXPECT_EQ(now, first);
    }
}

TEST_F(TexturePrepare, BerconTileRowsFromPresetsAndCustomText) {
    ShadingNode* n = make("TexBerconTile");
    ASSERT_NE(n, nullptr);
    at(n, "tile_style").v.i = 3;
    prepare(n);
    // Copies the values out by the parameter's count, so an unexpected length shows up as an
    // ordinary mismatch of vectors.
    auto floats = [&](const char* name) {
        ShadingNodeParam& q = at(n, name);
        return std::vector<float>(q.floats(), q.floats() + q.count);
    };
    auto ints = [&](const char* name) {
        ShadingNodeParam& q = at(n, name);
        return std::vector<int32_t>(q.ints(), q.ints() + q.count);
    };
    EXPECT_EQ(floats("rows_offset"), (std::vector<float>{0, 0, 0.5f}));
    EXPECT_EQ(floats("rows_totalWidth"), (std::vector<float>{2, 1, 1}));
    EXPECT_EQ(floats("rows_tiles"), (std::vector<float>{1, 1, 1, 1}));
    // Pairs of first and last tile index, both inclusive, into the flat tile list: row 0 has tiles
    // 0 to 1, row 1 has tile 2 and row 2 has tile 3. The total widths 2, 1, 1 agree with that.
    EXPECT_EQ(ints("rows_firstAndLastTileIdx"), (std::vector<int32_t>{0, 1, 2, 2, 3, 3}));
    EXPECT_EQ(at(n, "pat_herring_dir").v.i, 37740);
    EXPECT_EQ(at(n, "pat_herring_xy").count, 32);

    at(n, "tile_style").v.i = 1;
    at(n, "tile_width").v.f[0] = 4.0f;
    prepare(n);
    EXPECT_EQ(floats("rows_offset"), (std::vector<float>{0}));
    EXPECT_EQ(floats("rows_totalWidth"), (std::vector<float>{0}));
    // Without a pattern there is still one row, but its range of 0 to -1 is empty, so a loop from
    // first to last does nothing.
    EXPECT_EQ(ints("rows_firstAndLastTileIdx"), (std::vector<int32_t>{0, -1}));
    EXPECT_TRUE(floats("rows_tiles").empty());
    EXPECT_FLOAT_EQ(at(n, "tileMaxHeight").v.f[0], 2.0f);

    at(n, "tile_style").v.i = 0;
    // Only two numbers, so no tile widths follow, and the offset of 0.5 is not kept.
    n->pattern = TsUtils::CharString("0.5, 2");
    prepare(n);
    EXPECT_EQ(floats("rows_offset"), (std::vector<float>{0}));
    // The entry that is not a number counts as a width of 0: the tiles 3 and 0 add up to a total
    // of 3.
    n->pattern = TsUtils::CharString("0, 1, 3, x / 1, 2");
    prepare(n);
    EXPECT_EQ(floats("rows_offset"), (std::vector<float>{0, 0}));
    EXPECT_EQ(floats("rows_tiles"), (std::vector<float>{1, 3, 0}));
    EXPECT_EQ(floats("rows_totalWidth"), (std::vector<float>{1, 3}));
}

TEST(TilePatterns, PresetsOutsideTheTenAreEmpty) {
    TilePattern p;
    p.setPreset(9);
    EXPECT_EQ(p.rows.size(), 4u);
    EXPECT_FLOAT_EQ(p.total, 4.0f);
    EXPECT_FLOAT_EQ(p.rows[1].offset, -0.25f);
    // Loading into the same object checks that an unknown preset also clears the four rows and the
    // total left by preset 9.
    p.setPreset(10);
    EXPECT_TRUE(p.rows.empty());
    EXPECT_FLOAT_EQ(p.total, 0.0f);
}

TEST(TilePatterns, NumbersReadTheSameUnderACommaLocale) {
    locale_t comma = kestrix::testing::newCommaLocale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    // uselocale changes the calling thread only. Under a decimal comma, locale-dependent parsing
    // would stop at the point and read 0.25 as 0.
    const locale_t previous = uselocale(comma);
    TilePattern running, custom;
    running.setPreset(1);
    custom.load("0.25, 1.5, 0.75, 1.25");
    // The previous locale is restored before the comma locale is freed, since a locale in use must
    // not be freed. Both happen before the assertions, because a failing ASSERT returns at once
    // and would leave the thread in the comma locale.
    uselocale(previous);
    freelocale(comma);
    ASSERT_EQ(running.rows.size(), 2u);
    EXPECT_FLOAT_EQ(running.rows[1].offset, 0.5f);
    ASSERT_EQ(custom.rows.size(), 1u);
    // A row's text holds the offset, then the number that goes into the total, then the tile
    // widths: 0.25, 1.5, and 0.75 + 1.25 = 2.
    EXPECT_FLOAT_EQ(custom.rows[0].offset, 0.25f);
    EXPECT_FLOAT_EQ(custom.total, 1.5f);
    EXPECT_EQ(custom.rows[0].widths, (std::vector<float>{0.75f, 1.25f}));
    EXPECT_FLOAT_EQ(custom.rows[0].widthSum, 2.0f);
}

}  // namespace
}  // namespace nebx
