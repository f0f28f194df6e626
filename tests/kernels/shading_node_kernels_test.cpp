// Shading-graph node evaluation on node words written by the materials' own serialiser.
#include "Data/shading_node_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/kernels/node_graph_builder_test.h"
#include "Data/records/registers.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/shader_registry.h"
#include "src/gpu/ray_tracing_pipeline.h"
#include "src/materials/node_layouts.h"

namespace nebx::kernels {
namespace {

using nebx::testing::NodeGraphBuilder;

static_assert(kFirstNodeCallable == kFixedCallableCount, "node callables follow the fixed ones");

TEST(NodeOutputWidths, MatchTheNodeLayouts) {
    const auto layouts = nodeTypeLayouts();
    ASSERT_EQ(layouts.size(), size_t(kNodeTypeCount));
    for (const NodeTypeLayout& t : layouts) {
        bool uniform = true;
        for (int32_t k = 1; k < t.outputCount; ++k) uniform &= t.outputs[k].width == t.outputs[0].width;
        EXPECT_EQ(int(kNodeOutputWidths[t.index]), uniform ? t.outputs[0].width : 0) << t.name;
    }
    EXPECT_STREQ(layouts[kNodeTexBitmap].name, "TexBitmap");
    EXPECT_STREQ(layouts[kNodeColorCorrection].name, "ColorCorrection");
    EXPECT_STREQ(layouts[kNodeTexMix].name, "TexMix");
    EXPECT_STREQ(layouts[kNodeTexChecker].name, "TexChecker");
    EXPECT_STREQ(layouts[kNodeCommonTexture].name, "CommonTexture");
    EXPECT_STREQ(layouts[kNodeTexColorConstant].name, "TexColorConstant");
}

// The node types the kernels evaluate, from the list their dispatch is made of.
struct EvaluatedType {
    const char* name;
    uint32_t index;
};
constexpr EvaluatedType kEvaluatedTypes[] = {
#define NEBX_EVALUATED_TYPE(name, index) {#name, index},
    NEBX_EVALUATED_NODE_TYPES(NEBX_EVALUATED_TYPE)
#undef NEBX_EVALUATED_TYPE
};

// Each type of the list is the materials' type of its name, so that the load's warnings and the
// kernels' dispatch speak of the same maps.
TEST(NodeTypesEvaluated, AreTheMaterialsTypesOfTheirNames) {
    const auto layouts = nodeTypeLayouts();
    for (const EvaluatedType& t : kEvaluatedTypes) {
        ASSERT_LT(t.index, layouts.size()) << t.name;
        EXPECT_STREQ(layouts[t.index].name, t.name) << t.index;
        EXPECT_TRUE(nodeTypeEvaluated(t.index)) << t.name;
    }
}

// Every node type of the materials, made with its defaults and serialised as a material is, runs
// through the shared evaluator at a point seen along its normal: a type nodeTypeEvaluated() names
// gives its result, and any other leaves it unset, so that what it feeds keeps its constant. A
// type the load would warn of that the kernels compute, or one it would not warn of that draws a
// constant, fails here.
TEST(NodeTypesEvaluated, EveryTypeGivesAResultExactlyWhenNamedEvaluated) {
    int evaluated = 0;
    for (const NodeTypeLayout& t : nodeTypeLayouts()) {
        nebx::testing::NodeGraphBuilder b;
        b.point.normal[2] = b.point.view[2] = 1;
        ShadingNode* n = b.node(t.name);
        ASSERT_NE(n, nullptr) << t.name;
        // What a type's defaults lack for any result: a layer, the coordinates placed, a map to
        // project.
        if (t.index == kNodeTexLayered) {
            ShadingTexElement layer;
            const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
            layer.link = b.graph->addAColorConstant(grey);
            layer.isSet = 1;
            b.param(n, "textures")->assignElements(&layer, 1);
        } else if (t.index == kNodeMappedTexture) {
            b.link(n, "uvwgen", b.node("UVWGenChannel"));
        } else if (t.index == kNodeTexTriPlanar) {
            b.subTexture(n, "texture_x", "TexAColor");
        }
        const auto e = b.run(n, 0.25f, 0.25f);
        const bool given = e->isValid(uint32_t(n->slot));
        EXPECT_EQ(given, nodeTypeEvaluated(uint32_t(t.index))) << t.name << " (" << t.index << ")";
        evaluated += given;
    }
    EXPECT_EQ(evaluated, int(std::size(kEvaluatedTypes)));
}

// Node types with kernels of their own resolve to them; the others to the shared evaluator.
TEST(NodeKernels, OwnKernelsAndTheSharedEvaluatorAreRegistered) {
    registerShadingNodeKernels();
    const softgpu::ShaderEntry* shared = softgpu::findShader("call_sharedNodeEvaluator");
    ASSERT_NE(shared, nullptr);
    for (const char* own : {"call_zelk_TexBitmap", "call_zelk_UVWGenChannel", "call_zelk_ColorCorrection",
                            "call_zelk_TexChecker", "call_zelk_TexMix", "call_internal_CommonTexture"}) {
        const softgpu::ShaderEntry* e = softgpu::findShader(own);
        ASSERT_NE(e, nullptr) << own;
        EXPECT_EQ(e->kind, softgpu::ShaderKind::Callable) << own;
        EXPECT_NE(e->function, shared->function) << own;
    }
    for (const char* other :
         {"call_zelk_TexSmoke", "call_internal_MappedTexture", "call_zelk_UVWGenSelect"}) {
        const softgpu::ShaderEntry* e = softgpu::findShader(other);
        ASSERT_NE(e, nullptr) << other;
        EXPECT_EQ(e->function, shared->function) << other;
    }
}

// A graph made and serialised as the material code makes it, evaluated without a
// pipeline (every node through the shared evaluator).
class NodeGraph : public ::testing::Test, public nebx::testing::NodeGraphBuilder {
protected:
    // A checker of pale grey and (0.1, 0.2, 0.3) over the default channel at twice the tiling:
    // u and v scaled by 2 through the transform, wrapped.
    ShadingNode* doubledChecker() {
        ShadingNode* uvw = node("UVWGenChannel", "uvw_coords", kValueVectorTexture);
        float* m = uvw->findParam("uvw_transform")->matrix();
        m[0] = 2, m[4] = 2;
        integer(uvw, "wrap_u", 1);
        integer(uvw, "wrap_v", 1);
        ShadingNode* checker = node("TexChecker");
        link(checker, "uvwgen", uvw);
        color(checker, "white_color", 0.9f, 0.9f, 0.9f);
        color(checker, "black_color", 0.1f, 0.2f, 0.3f);
        scalar(checker, "contrast", 1);
        return checker;
    }
};

using nebx::testing::expectColor;

TEST_F(NodeGraph, CombineColorBlendsByTextureAlphaAndMultiplier) {
    ShadingNode* n = node("TexCombineColor");
    ShadingNodeParam* base = n->findParam("color");
    base->v.f[0] = 0.2f, base->v.f[1] = 0.4f, base->v.f[2] = 0.6f;
    color(n, "texture", 1.0f, 0.5f, 0.0f, 0.5f);
    scalar(n, "texture_multiplier", 0.8f);
    scalar(n, "result_multiplier", 2.0f);
    Vec3 c;
    ASSERT_TRUE(evaluate(n, c));
    // keep = 1 - 0.5 x 0.8 = 0.6; (0.6 base + 0.8 texture) x 2.
    expectColor(c, {2 * (0.12f + 0.8f), 2 * (0.24f + 0.4f), 2 * (0.36f + 0.0f)}, "combine");
}

TEST_F(NodeGraph, ColorCorrectionAppliesBrightnessContrastAndRewiring) {
    ShadingNode* src = constantColor(0.3f, 0.4f, 0.5f, 0.25f);
    ShadingNode* cc = node("ColorCorrection");
    link(cc, "texture_map", src);
    integer(cc, "rewire_red", 0);
    integer(cc, "rewire_green", 1);
    integer(cc, "rewire_blue", 2);
    integer(cc, "rewire_alpha", 7);  // inverted alpha
    scalar(cc, "brightness", 0.1f);
    scalar(cc, "contrast", 2.0f);
    Vec3 c;
    float alpha = 0;
    ASSERT_TRUE(evaluate(cc, c, 0, 0, &alpha));
    expectColor(c, {(0.3f - 0.5f) * 2 + 0.6f, (0.4f - 0.5f) * 2 + 0.6f, (0.5f - 0.5f) * 2 + 0.6f},
                "corrected");
    EXPECT_NEAR(alpha, 0.75f, 1e-6f);
}

TEST_F(NodeGraph, ColorCorrectionSaturationZeroGivesGrey) {
    ShadingNode* cc = node("ColorCorrection");
    ShadingNodeParam* s = cc->findParam("source_color");
    s->v.f[0] = 0.8f, s->v.f[1] = 0.2f, s->v.f[2] = 0.4f, s->v.f[3] = 1;
    for (const char* w : {"rewire_red", "rewire_green", "rewire_blue", "rewire_alpha"})
        integer(cc, w, int32_t(w[7] == 'r' ? 0 : w[7] == 'g' ? 1 : w[7] == 'b' ? 2 : 3));
    scalar(cc, "saturation", -1.0f);
    scalar(cc, "contrast", 1.0f);
    Vec3 c;
    ASSERT_TRUE(evaluate(cc, c));
    expectColor(c, {0.5f, 0.5f, 0.5f}, "HSL lightness of (0.8, 0.2, 0.4)");
}

TEST_F(NodeGraph, MixFollowsTheMixMapOrTheAmount) {
    ShadingNode* map = constantColor(0.25f, 0.25f, 0.25f, 1);
    ShadingNode* mix = node("TexMix");
    color(mix, "color1", 1, 0, 0);
    color(mix, "color2", 0, 0, 1);
    link(mix, "mix_map", map);
    scalar(mix, "mix_amount", 0.9f);  // the map wins
    Vec3 c;
    ASSERT_TRUE(evaluate(mix, c));
    expectColor(c, {0.75f, 0, 0.25f}, "mixed by the map");
}

TEST_F(NodeGraph, CheckerAlternatesOverTheMappedChannel) {
    ShadingNode* checker = doubledChecker();
    struct Case {
        float u, v;
        Vec3 want;
    };
    // (u, v) x 2, wrapped: floor(2u') + floor(2v') even -> white.
    const Case cases[] = {{0.1f, 0.1f, {0.9f, 0.9f, 0.9f}},
                          {0.3f, 0.1f, {0.1f, 0.2f, 0.3f}},
                          {0.3f, 0.3f, {0.9f, 0.9f, 0.9f}},
                          {0.6f, 0.1f, {0.9f, 0.9f, 0.9f}},
                          {0.6f, 0.8f, {0.1f, 0.2f, 0.3f}}};
    for (const Case& k : cases) {
        Vec3 c;
        ASSERT_TRUE(evaluate(checker, c, k.u, k.v));
        expectColor(c, k.want, "checker cell");
    }
}

// The doubled checker beside a mix of two colour corrections, both outputs of one graph; with
// lead, the checker is the graph's leading output.
class LeadingOutput : public NodeGraph, public ::testing::WithParamInterface<bool> {
protected:
    ShadingNode* mix = nullptr;
    ShadingNode* checkerBesideMix(bool lead) {
        ShadingNode* checker = doubledChecker();
        mix = node("TexMix");
        for (const char* input : {"color1", "color2"}) {
            ShadingNode* cc = node("ColorCorrection");
            link(cc, "texture_map", constantColor(0.3f, 0.3f, 0.3f, 1));
            scalar(cc, "brightness", input[5] == '1' ? 0.1f : 0.2f);
            scalar(cc, "contrast", 1.0f);
            link(mix, input, cc);
        }
        link(mix, "mix_map", constantColor(0.25f, 0.25f, 0.25f, 1));
        mix->isOutput = 1;
        if (lead) graph->leadingOutput = checker;
        finish(checker);
        return checker;
    }
};

// The leading output's records run alone, up to the end the header that opens the graph gives,
// and give what the whole graph gives; the other output's nodes do not run. A graph without a
// leading output has no header, and runs whole.
TEST_P(LeadingOutput, RunsOnlyTheRecordsOfTheOutputItLeads) {
    const bool lead = GetParam();
    ShadingNode* checker = checkerBesideMix(lead);
    const int32_t records = graph->order.count();
    ASSERT_EQ(records, 8);  // the generator, the checker; the mix, its corrections and constants
    EXPECT_EQ(graph->leadingRecords, lead ? 2 : 0);
    EXPECT_EQ(data()[graph->startWord + 1] == 2, lead) << "the header";
    for (const auto& [u, v] : std::initializer_list<std::pair<float, float>>{{0.1f, 0.1f}, {0.3f, 0.1f}}) {
        const auto whole = run(checker, u, v);
        const auto leading = run(checker, u, v, true);
        EXPECT_EQ(whole->recordsRun, uint32_t(records));
        EXPECT_EQ(leading->recordsRun, lead ? 2u : uint32_t(records));
        Vec3 a, b;
        ASSERT_TRUE(graphResult(*whole, checker->slot, false, a));
        ASSERT_TRUE(graphResult(*leading, checker->slot, false, b));
        expectColor(b, a, "the leading records' checker");
        expectColor(a, u < 0.25f ? Vec3{0.9f, 0.9f, 0.9f} : Vec3{0.1f, 0.2f, 0.3f}, "checker cell");
        // The whole graph gives the other output too: three quarters brightened by 0.1, one by 0.2.
        Vec3 mixed;
        ASSERT_TRUE(graphResult(*whole, mix->slot, false, mixed));
        expectColor(mixed, {0.425f, 0.425f, 0.425f}, "the mix");
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, LeadingOutput, ::testing::Bool());

// A placed texture shows its image (w x h = 0.5 x 0.5 at u = v = 0) once in each tile, moved
// there by the tile's jitter offsets: the centre of the moved image reads its centre. Beyond
// the image a bitmap reads no coordinates, and a texture without a tile setting no result.
TEST_F(NodeGraph, APlacedTextureMovesByItsTilesJitter) {
    ShadingNode* uvw = node("UVWGenChannel");
    ShadingNode* placed = node("MappedTexture");
    link(placed, "uvwgen", uvw);
    integer(placed, "placement_type", 2);
    scalar(placed, "w", 0.5f);
    scalar(placed, "h", 0.5f);
    scalar(placed, "jitter", 1.0f);
    finish(placed);
    const ShadingNodeParam* cache = placed->findParam("jitter_cache");
    ASSERT_EQ(cache->count, 128);
    // Cell (i, m) of the 8 x 8 table, m by v, from -4 to 3 either way and repeating.
    const auto offsets = [&](int i, int m) {
        const int k = 2 * (8 * (((m % 8) + 12) % 8) + ((i % 8) + 12) % 8);
        return std::pair<float, float>{cache->floats()[k], cache->floats()[k + 1]};
    };
    EXPECT_NE(offsets(0, 0), offsets(1, 0));
    for (const auto& [i, m] :
         std::initializer_list<std::pair<int, int>>{{0, 0}, {1, 0}, {-1, 2}, {7, 0}, {3, -5}}) {
        SCOPED_TRACE(::testing::Message() << "tile " << i << ", " << m);
        const auto [du, dv] = offsets(i, m);
        Vec3 c;
        ASSERT_TRUE(evaluate(placed, c, float(i) + du + 0.25f, float(m) + 0.75f - dv));
        EXPECT_NEAR(c.x, 0.5f, 1e-5f);
        EXPECT_NEAR(c.y, 0.5f, 1e-5f);
    }
    EXPECT_EQ(offsets(7, 0), offsets(-1, 0));
    // Beside the image of tile (0, 0), inside the tile: on the side with room.
    const auto [du, dv] = offsets(0, 0);
    Vec3 c;
    EXPECT_FALSE(evaluate(placed, c, du > 0.25f ? du - 0.01f : du + 0.51f, 0.75f - dv));
}

TEST_F(NodeGraph, ABitmapThatDoesNotTileReadsNoCoordinatesBeyondItsSquare) {
    ShadingNode* uvw = node("UVWGenChannel");
    ShadingNode* placed = node("MappedTexture");
    link(placed, "uvwgen", uvw);
    integer(placed, "tile", 0);
    Vec3 c;
    ASSERT_TRUE(evaluate(placed, c, 0.25f, 0.75f));
    EXPECT_NEAR(c.x, 0.25f, 1e-6f);
    EXPECT_NEAR(c.y, 0.75f, 1e-6f);
    for (const auto& [u, v] :
         std::initializer_list<std::pair<float, float>>{{1.25f, 0.5f}, {0.5f, -0.25f}, {-3.0f, 7.0f}}) {
        ASSERT_TRUE(evaluate(placed, c, u, v));
        EXPECT_TRUE(std::isnan(c.x) && std::isnan(c.y)) << u << ", " << v;
    }
}

// The u and v copies of a bump graph read their generator one step on (here both at once);
// a generator outside bump graphs reads the point itself (the checker above).
TEST_F(NodeGraph, BumpCopiesOfAChannelReadOneStepOn) {
    ShadingNode* uvw = node("UVWGenChannel");
    integer(uvw, "bump_flags__", 3);
    scalar(uvw, "bump_sampling_offset__", kBumpSampleStep);
    Vec3 c;
    ASSERT_TRUE(evaluate(uvw, c, 0.25f, 0.5f));
    expectColor(c, {0.25f + kBumpSampleStep, 0.5f + kBumpSampleStep, 0}, "bump copy");
}

// A selection node takes the generator graph that the material's table names for its id
// (the plain table, or the normal-map one), else the default channel; its own transform
// applies to either.
TEST_F(NodeGraph, UVWSelectionRunsTheGeneratorItsMaterialNames) {
    // Two generator graphs ahead of the main graph in the same words: u on by 0.5, u on by 0.25.
    int32_t starts[2];
    for (int k = 0; k < 2; ++k) {
        ShadingGraph* gen = manager.createGraph();
        ShadingNode* channel = gen->createNodeByName("UVWGenChannel");
        ASSERT_NE(channel, nullptr);
        channel->selectOutput("", kValueAColorTexture);
        channel->findParam("uvw_transform")->matrix()[9] = k == 0 ? 0.5f : 0.25f;
        channel->isOutput = 1;
        gen->finalize("generator", true);
        ASSERT_TRUE(gen->serialize(words, false, nullptr, false));
        starts[k] = gen->startWord;
    }
    ShadingNode* select = node("UVWGenSelect");
    integer(select, "uvwgen_id_int", 7);
    param(select, "uvw_transform")->matrix()[10] = 0.125f;  // v on by 0.125
    finish(select);
    ASSERT_GE(select->slot, 0);
    // materials_extra_data: a dense table {7 -> plain}, a sparse one {7 -> normal-map}, one
    // naming only id 8.
    const std::vector<int32_t> tables = {1, 7, starts[0], -1, 7, starts[1], 1, 8, starts[0]};
    softgpu::BindingSlot slot{};
    slot.cls = softgpu::RegisterClass::Srv;
    slot.source = softgpu::BindingSlot::RootDescriptor;
    slot.baseRegister = kRegMaterialWords.index;
    slot.count = 1;
    slot.address = reinterpret_cast<uint64_t>(tables.data());
    slot.size = tables.size() * sizeof(int32_t);
    softgpu::Bindings bindings;
    bindings.add(slot);
    softgpu::RayDispatch dispatch;
    dispatch.bindings = &bindings;
    const struct {
        const char* name;
        int32_t plain, normalMap;
        uint32_t variant;
        float u;
    } cases[] = {
        {"no table", -1, -1, 0, 0.3f},
        {"plain table", 0, 3, 0, 0.8f},
        {"normal-map table", 0, 3, 1, 0.55f},
        {"no entry for the id", 6, 6, 0, 0.3f},
    };
    for (const auto& c : cases) {
        softgpu::RayContext ctx(dispatch);
        auto e = std::make_unique<GraphEvaluation>();
        e->words = data();
        e->wordCount = count();
        e->point.uvw[0] = 0.3f;
        e->point.uvw[1] = 0.6f;
        e->point.uvwTables[0] = c.plain;
        e->point.uvwTables[1] = c.normalMap;
        e->uvwVariant = c.variant;
        ASSERT_TRUE(evaluateGraph(ctx, *e, uint32_t(graph->startWord), 0)) << c.name;
        Vec3 uvw;
        ASSERT_TRUE(graphResult(*e, select->slot, false, uvw)) << c.name;
        expectColor(uvw, {c.u, 0.6f + 0.125f, 0}, c.name);
    }
}

// A generator naming another mapping channel reads that channel's UVW where the hit has
// it (its entry of the BRDF's channel set), else the default channel.
TEST_F(NodeGraph, ChannelGeneratorsReadTheChannelTheyName) {
    ShadingNode* uvw = node("UVWGenChannel");
    integer(uvw, "uv_set_local_idx", 1);
    finish(uvw);
    const struct {
        const char* name;
        uint32_t mask;
        Vec3 want;
    } cases[] = {
        {"the named channel", 0b10, {0.75f, 0.125f, 0.5f}},
        {"no such channel at the hit", 0b01, {0.3f, 0.6f, 0}},
    };
    for (const auto& c : cases) {
        auto e = std::make_unique<GraphEvaluation>();
        e->words = data();
        e->wordCount = count();
        e->point.uvw[0] = 0.3f;
        e->point.uvw[1] = 0.6f;
        e->point.channelMask = c.mask;
        const float rows[2][3] = {{0.9f, 0.9f, 0.9f}, {0.75f, 0.125f, 0.5f}};
        std::memcpy(e->point.channels, rows, sizeof rows);
        softgpu::Bindings none;
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &none;
        softgpu::RayContext ctx(dispatch);
        ASSERT_TRUE(evaluateGraph(ctx, *e, uint32_t(graph->startWord), 0)) << c.name;
        Vec3 got;
        ASSERT_TRUE(graphResult(*e, uvw->slot, false, got)) << c.name;
        expectColor(got, c.want, c.name);
    }
}

TEST_F(NodeGraph, CommonTextureInvertsAndScales) {
    ShadingNode* src = constantColor(0.2f, 0.4f, 0.6f, 1);
    ShadingNode* common = node("CommonTexture");
    link(common, "input__", src);
    integer(common, "invert", 1);
    color(common, "color_mult", 2, 2, 2, 1);
    color(common, "color_offset", 0.1f, 0.1f, 0.1f, 0);
    Vec3 c;
    ASSERT_TRUE(evaluate(common, c));
    expectColor(c, {0.8f * 2 + 0.1f, 0.6f * 2 + 0.1f, 0.4f * 2 + 0.1f}, "inverted, scaled, offset");
}

// Float nodes: an operation table of TexFloatOp's outputs, then back to a colour.
TEST_F(NodeGraph, FloatOperationsByOutput) {
    struct Case {
        const char* output;
        float want;
    };
    const Case cases[] = {{"product", 6}, {"ratio", 1.5f}, {"sum", 5},       {"difference", 1},
                          {"max", 3},     {"min", 2},      {"average", 2.5f}};
    for (const Case& c : cases) {
        NodeGraphBuilder g;
        ShadingNode* op = g.node("TexFloatOp", c.output, kValueFloatTexture);
        g.scalar(op, "float_a", 3);
        g.scalar(op, "float_b", 2);
        ShadingNode* col = g.node("TexFloatToColor");
        g.link(col, "input", op);
        g.finish(col);
        auto e = std::make_unique<GraphEvaluation>();
        e->words = g.data();
        e->wordCount = g.count();
        softgpu::Bindings none;
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &none;
        softgpu::RayContext ctx(dispatch);
        ASSERT_TRUE(evaluateGraph(ctx, *e, uint32_t(g.graph->startWord), 0));
        Vec3 v;
        ASSERT_TRUE(graphResult(*e, col->slot, false, v)) << c.output;
        expectColor(v, {c.want, c.want, c.want}, c.output);
    }
}

// The colour operation's outputs over A = (0.4, -0.5, 2) x 2 and B = (0.5, 0.5, 0): a division
// by 0 and a negative to a fractional power give 0, never a NaN. Without result_alpha the
// alpha is A's for A, B's for B and their product for an operation of both.
TEST(ColorOperationNode, EveryOutputByTheKernel) {
    const float sqrtHalf = std::sqrt(0.8f);
    struct Case {
        const char* output;
        Vec3 want;
        float alpha;  // -1: a single-number output
    };
    const Case cases[] = {
        {"", {0.8f, -1.0f, 4.0f}, 0.8f},
        {"product", {0.4f, -0.5f, 0.0f}, 0.4f},
        {"division", {1.6f, -2.0f, 0.0f}, 0.4f},
        {"minimum", {0.5f, -1.0f, 0.0f}, 0.4f},
        {"maximum", {0.8f, 0.5f, 4.0f}, 0.4f},
        {"sum", {1.3f, -0.5f, 4.0f}, 0.4f},
        {"difference", {0.3f, -1.5f, 4.0f}, 0.4f},
        {"result_a", {0.8f, -1.0f, 4.0f}, 0.8f},
        {"result_b", {0.5f, 0.5f, 0.0f}, 0.5f},
        {"power", {sqrtHalf, 0.0f, 1.0f}, 0.4f},
        {"red", {0.8f, 0.8f, 0.8f}, -1},
        {"green", {-1.0f, -1.0f, -1.0f}, -1},
        {"blue", {4.0f, 4.0f, 4.0f}, -1},
        {"alpha", {0.8f, 0.8f, 0.8f}, -1},
        {"intensity", {3.8f / 3, 3.8f / 3, 3.8f / 3}, -1},
    };
    for (const bool givenAlpha : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.output) + (givenAlpha ? " with result_alpha" : ""));
            NodeGraphBuilder g;
            const bool single = c.alpha < 0;
            ShadingNode* op =
                g.node("TexAColorOp", c.output, single ? kValueFloatTexture : kValueAColorTexture);
            g.color(op, "color_a", 0.4f, -0.5f, 2.0f, 0.8f);
            g.color(op, "color_b", 0.5f, 0.5f, 0.0f, 0.5f);
            g.scalar(op, "mult_a", 2);
            g.scalar(op, "mult_b", 1);
            if (givenAlpha) g.scalar(op, "result_alpha", 0.3f);
            if (single) {
                float v = 0;
                ASSERT_TRUE(g.evaluateScalar(op, v));
                EXPECT_NEAR(v, c.want.x, 1e-5f);
                continue;
            }
            Vec3 v;
            float alpha = 0;
            ASSERT_TRUE(g.evaluate(op, v, 0, 0, &alpha));
            expectColor(v, c.want, c.output);
            EXPECT_NEAR(alpha, givenAlpha ? 0.3f : c.alpha, 1e-5f);
        }
    }
}

TEST_F(NodeGraph, ClampAndLuminance) {
    ShadingNode* src = constantColor(-0.5f, 0.5f, 2.0f, 1);
    ShadingNode* clamp = node("TexClamp");
    link(clamp, "texture", src);
    color(clamp, "min_color", 0, 0, 0, 0);
    color(clamp, "max_color", 1, 1, 1, 1);
    ShadingNode* lum = node("TexLuminance", "", kValueFloatTexture);
    link(lum, "input", clamp);
    ShadingNode* col = node("TexFloatToColor");
    link(col, "input", lum);
    integer(col, "invert", 1);
    Vec3 c;
    ASSERT_TRUE(evaluate(col, c));
    const float l = 0.7152f * 0.5f + 0.0722f * 1.0f;
    expectColor(c, {1 - l, 1 - l, 1 - l}, "inverted luminance of the clamped colour");
}

// A type without an evaluation leaves its result unset, and so does every node that
// reads it: the input they feed keeps its constant.
TEST_F(NodeGraph, NodesWithoutEvaluationLeaveTheirConsumersUnset) {
    ShadingNode* noise = node("TexSmoke");
    ShadingNode* inv = node("TexInvert");
    link(inv, "texture", noise);
    Vec3 c;
    EXPECT_FALSE(evaluate(inv, c));
}

TEST_F(NodeGraph, BrokenWordsEndTheWalk) {
    ShadingNode* n = node("TexColorConstant");
    color(n, "color", 1, 1, 1);
    Vec3 c;
    ASSERT_TRUE(evaluate(n, c));
    // The same words cut before the end word, and a record claiming more words than exist.
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<uint32_t> w(words.items.begin(), words.items.begin() + words.count);
        if (variant == 0)
            w.pop_back();
        else
            w[size_t(graph->startWord) + 1] = 100000;
        auto e = std::make_unique<GraphEvaluation>();
        e->words = w.data();
        e->wordCount = uint32_t(w.size());
        softgpu::Bindings none;
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &none;
        softgpu::RayContext ctx(dispatch);
        EXPECT_FALSE(evaluateGraph(ctx, *e, uint32_t(graph->startWord), 0)) << variant;
    }
}

}  // namespace
}  // namespace nebx::kernels
