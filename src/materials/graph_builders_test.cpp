// The builders of material inputs: what nodes and constants they add and what they return.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sdkutils/base/plugin_manager.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_ex.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_fixture_test.h"
#include "src/materials/node_layouts.h"
#include "src/materials/shading_graph.h"
#include "src/materials/texture_requests_fake_test.h"

namespace nebx {
namespace {

class GraphBuilders : public testing::GraphSceneTest {
protected:
    void SetUp() override {
        GraphSceneTest::SetUp();
        setUpGraph("graph_builders.tsscene");
    }
    static const char* outputName(const ShadingNode* n) {
        for (int32_t i = 0; i < n->type->outputCount; ++i)
            if (n->type->outputs[i].outputId == n->outputId) return n->type->outputs[i].name;
        return "?";
    }
    int outputs() const {
        int k = 0;
        for (ShadingNode* n : graph->nodes) k += n->isOutput;
        return k;
    }
};

TEST_F(GraphBuilders, AColourTimesAnAmount) {
    EXPECT_EQ(buildColorTimesAmount(*graph, plugin("unconnected"), "texture", "texture_multiplier", build, 0),
              nullptr);
    EXPECT_EQ(graph->nodes.count(), 0);
    EXPECT_EQ(graph->constants.count(), 0);

    ShadingNode* same =
        buildColorTimesAmount(*graph, plugin("almost_one"), "texture", "texture_multiplier", build, 0);
    ASSERT_NE(same, nullptr);
    EXPECT_STREQ(same->type->name, "TexAColor");
    EXPECT_TRUE(same->isOutput);

    ShadingNode* op =
        buildColorTimesAmount(*graph, plugin("scaled"), "texture", "texture_multiplier", build, 0);
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->type->name, "TexAColorOp");
    EXPECT_STREQ(outputName(op), "result_a");
    EXPECT_FLOAT_EQ(op->findParam("mult_a")->v.f[0], 0.9f);
    EXPECT_EQ(op->findParam("color_a")->link, int32_t(same->index));

    ShadingNode* f = buildColorTimesAmount(*graph, plugin("scaled"), "texture", "texture_multiplier", build,
                                           kValueFloatList);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->type->name, "TexFloatOp");
}

TEST_F(GraphBuilders, BitmapSlotsAndTheirChannels) {
    MaterialTextureSlot slot = defaultTextureSlot(false);
    EXPECT_EQ(buildBitmapTextureGraph(*graph, slot, 2, false), nullptr);
    slot.textureIndex = 6;
    slot.uvScaleU = 2;
    ShadingNode* combine = buildBitmapTextureGraph(*graph, slot, -1, false);
    ASSERT_NE(combine, nullptr);
    EXPECT_STREQ(combine->type->name, "TexCombineColor");
    ShadingNode* blue = buildBitmapTextureGraph(*graph, slot, 2, true);
    ASSERT_NE(blue, nullptr);
    EXPECT_STREQ(blue->type->name, "TexAColorOp");
    EXPECT_STREQ(outputName(blue), "blue");
    ShadingNode* source = graph->nodes[blue->findParam("color_a")->link];
    EXPECT_STREQ(source->type->name, "TexCombineColor");
    ShadingNode* bitmap = graph->nodes[source->findParam("texture")->link];
    EXPECT_EQ(bitmap->findParam("bitmap_tex_id")->v.i, 6);
    ShadingNode* uvw = graph->nodes[bitmap->findParam("uvwgen")->link];
    EXPECT_FLOAT_EQ(uvw->findParam("uvw_transform")->matrix()[0], 2.0f);
    EXPECT_EQ(uvw->findParam("bump_flags__")->v.i, 4);
    EXPECT_EQ(outputs(), 2);  // each call marks its result only
}

TEST_F(GraphBuilders, SkinLayersSumToAQuarter) {
    ShadingNode* r = buildSkinColorMix(*graph, plugin("skin"), build);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(outputName(r), "sum");
    EXPECT_EQ(graph->nodes.count(), 4);  // two layer sums, the result, and the shallow colour's texture
    EXPECT_EQ(outputs(), 1);
    EXPECT_FLOAT_EQ(graph->constantValue(r->findParam("mult_a")->link)[0], 0.25f);
}

TEST_F(GraphBuilders, ConnectedSkinAndSubsurfaceColoursAreComputedByTheInputGraph) {
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    const struct {
        const char* name;
        bool graph;
    } cases[] = {{"skin", true}, {"blended_sss", true}, {"textured_sss", false}, {"plain_volume", false}};
    for (const auto& c : cases) {
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial) << c.name;
        EXPECT_EQ(m.brdfMaterials[slot]->inputGraph != nullptr, c.graph) << c.name;
        EXPECT_EQ(m.brdfRecords[slot].diffuse.resultSlot >= 0, c.graph) << c.name;
    }
    const int32_t volume = m.brdfs().loadBRDF(plugin("plain_volume"), context, nullptr);
    EXPECT_FLOAT_EQ(m.brdfRecords[volume].diffuse.value[0], 0.5f);
    EXPECT_FLOAT_EQ(m.brdfRecords[volume].diffuse.value[1], 0.25f);
    EXPECT_FLOAT_EQ(m.brdfRecords[volume].diffuse.value[2], 0.0f);
}

// Inputs fed by procedural maps, which the texture slots cannot sample, are computed by the
// input graph: the input reads its node's result, and its constant stays for where the
// graph gives none. Inputs without a network, or with a constant texture, keep no graph.
TEST_F(GraphBuilders, ProceduralMapsFeedTheirInputsThroughTheInputGraph) {
    loadScene("../../../src/materials/testdata/procedural_inputs.tsscene");
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    const struct {
        const char* name;
        BRDFInputValue HLSLBRDFData::*input;
        bool graph;
        const char* nodeType;  // the map's node in the graph
    } cases[] = {
        {"noise_diffuse", &HLSLBRDFData::diffuse, true, "TexNoise"},
        {"cells_zelk", &HLSLBRDFData::diffuse, true, "TexCellular"},
        {"checker_reflect", &HLSLBRDFData::reflection, true, "TexChecker"},
        {"mixed_diffuse", &HLSLBRDFData::diffuse, true, "TexMix"},
        {"plain_diffuse", &HLSLBRDFData::diffuse, false, nullptr},
        {"constant_zelk", &HLSLBRDFData::diffuse, false, nullptr},  // folded into the slot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
        const HLSLBRDFData& r = m.brdfRecords[slot];
        EXPECT_EQ(g != nullptr, c.graph);
        EXPECT_EQ((r.*c.input).resultSlot >= 0, c.graph);
        EXPECT_EQ(r.slots[0].textureIndex, -1);
        if (!g) continue;
        EXPECT_TRUE(g->finalized);
        bool found = false;
        for (ShadingNode* n : g->nodes) found = found || std::strcmp(n->type->name, c.nodeType) == 0;
        EXPECT_TRUE(found) << c.nodeType;
        // The glossiness stays a constant of its own.
        EXPECT_EQ(r.reflectionGlossiness.resultSlot, -1);
    }
    const int32_t plain = m.brdfs().loadBRDF(plugin("plain_diffuse"), context, nullptr);
    EXPECT_FLOAT_EQ(m.brdfRecords[plain].diffuse.value[1], 0.4f);
}

// Where the graph gives no result (a map it does not evaluate) an input connected to a map or
// a constant texture keeps the map's own constant, as its slot folds it (the mean of two
// colours, the first colour, the triple's blend by its multiplier), not a black or the
// parameter's default.
TEST_F(GraphBuilders, ConnectedInputsKeepTheConstantsOfTheirMaps) {
    loadScene("../../../src/materials/testdata/procedural_inputs.tsscene");
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    const struct {
        const char* name;
        float want[3];
    } cases[] = {
        {"smoke_diffuse", {0.6f, 0.3f, 0.1f}},
        {"dirt_diffuse", {0.9f, 0.6f, 0.3f}},
        {"smoke_half_diffuse", {0.35f, 0.2f, 0.1f}},
        {"smoke_zelk", {0.6f, 0.3f, 0.1f}},
        {"dirt_zelk", {0.9f, 0.6f, 0.3f}},
        {"constant_zelk", {1, 0, 0}},
        {"constant_diffuse", {1, 0, 0}},
        {"noise_diffuse", {0.5f, 0.5f, 0.5f}},
        {"plain_diffuse", {0.2f, 0.4f, 0.6f}},
        {"brdf_tex_diffuse", {0.8f, 0.1f, 0.1f}},  // no texture at all: the own colour
        {"sky_tex_diffuse", {0.1f, 0.8f, 0.1f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const HLSLBRDFData& r = m.brdfRecords[slot];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.diffuse.value[i], c.want[i], 1e-5f) << i;
    }
}

// A BRDF or a map nothing evaluates gives the input graph no node: its texture input reads as
// nothing (a transparent black) so that the blend keeps the colour, not as an opaque black.
TEST_F(GraphBuilders, ATextureInputWithoutANodeLeavesTheColourInCharge) {
    loadScene("../../../src/materials/testdata/procedural_inputs.tsscene");
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    for (const char* name : {"brdf_tex_diffuse", "sky_tex_diffuse"}) {
        SCOPED_TRACE(name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
        ASSERT_NE(g, nullptr);
        const ShadingNodeParam* texture = nullptr;
        for (ShadingNode* n : g->nodes)
            if (std::strcmp(n->type->name, "TexCombineColor") == 0) texture = n->findParam("texture");
        ASSERT_NE(texture, nullptr);
        const float* c = g->constantValue(texture->link);
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], 0.0f) << i;
    }
    EXPECT_EQ(
        warnings.count("color_tex of brdf_tex_diffuse is connected to plain_diffuse, a BRDFDiffuse, which "
                       "gives no texture here; it is left out."),
        1);
}

// A float input connected to a BRDF or to a map nothing evaluates has no transparent value a
// blend would leave out: the input graph computes nothing for it (it read an opaque -1) and the
// input keeps the material's own value, with the slot's warning naming the slot, the material
// and what the slot is connected to.
TEST_F(GraphBuilders, AFloatInputWithoutATextureKeepsTheMaterialsOwnValue) {
    loadScene("../../../src/materials/testdata/procedural_inputs.tsscene");
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    const struct {
        const char* name;
        BRDFInputValue HLSLBRDFData::*input;
        float want;
        const char* warning;
    } cases[] = {
        {"brdf_gloss_ggx", &HLSLBRDFData::reflectionGlossiness, 0.7f,
         "reflectionGlossiness_tex of brdf_gloss_ggx is connected to plain_diffuse, a BRDFDiffuse"},
        {"sky_gloss_ggx", &HLSLBRDFData::reflectionGlossiness, 0.3f,
         "reflectionGlossiness_tex of sky_gloss_ggx is connected to sky, a TexSky"},
        {"brdf_gloss_zelk", &HLSLBRDFData::reflectionGlossiness, 1.0f,  // its own default
         "reflect_glossiness of brdf_gloss_zelk is connected to plain_diffuse, a BRDFDiffuse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const HLSLBRDFData& r = m.brdfRecords[slot];
        EXPECT_EQ((r.*c.input).resultSlot, -1);
        EXPECT_EQ(m.brdfMaterials[slot]->inputGraph, nullptr);
        EXPECT_NEAR((r.*c.input).value[0], c.want, 1e-6f);
        EXPECT_EQ(warnings.count(std::string(c.warning) +
                                 ", which gives no texture here; the material's own value is used instead."),
                  1);
    }
    // The opacity, a float of its own, is opaque as its default has it, and is warned of the same way.
    const int32_t zelk = m.brdfs().loadBRDF(plugin("brdf_gloss_zelk"), context, nullptr);  // the one loaded
    EXPECT_NEAR(m.brdfRecords[zelk].slots[kOpacitySlot].value[0], 1.0f, 1e-6f);
    EXPECT_EQ(
        warnings.count("opacity of brdf_gloss_zelk is connected to sky, a TexSky, which gives no texture "
                       "here; the material's own value is used instead."),
        1);
    EXPECT_EQ(warnings.count("Unsupported"), 0);
}

// A bitmap whose file is empty is no texture, as a file that cannot be read is none: the
// input shows the material's own colour rather than black, and a warning names the bitmap.
TEST_F(GraphBuilders, ABitmapWithoutAFileLeavesTheMaterialItsOwnColour) {
    testing::RecordingTextures textures;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    const int32_t slot = m.brdfs().loadBRDF(plugin("no_file_diffuse"), context, nullptr);
    ASSERT_NE(slot, kNoMaterial);
    const HLSLBRDFData& r = m.brdfRecords[slot];
    EXPECT_EQ(r.slots[0].textureIndex, -1);
    const float want[3] = {0.2f, 0.4f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.diffuse.value[i], want[i], 1e-6f) << i;
        EXPECT_NEAR(r.slots[0].value[i], want[i], 1e-6f) << i;
    }
    EXPECT_TRUE(textures.requests.empty());
    EXPECT_EQ(warnings.count("color_tex of no_file_diffuse is connected to no_file_tex, a bitmap without a "
                             "file; the material's own value is used instead."),
              1);
}

TEST_F(GraphBuilders, BumpAndNormalMapsGetTheirGraphs) {
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    const int32_t bumped = m.brdfs().loadBRDF(plugin("bumped"), context, nullptr);
    ASSERT_NE(bumped, kNoMaterial);
    ASSERT_NE(m.brdfMaterials[bumped]->bumpGraph, nullptr);
    const int32_t* slots = m.brdfRecords[bumped].bumpResultSlots;
    for (int i = 0; i < 3; ++i) EXPECT_GE(slots[i], 0) << i;
    EXPECT_NE(slots[0], slots[1]);  // the offsets are nodes of their own
    EXPECT_EQ(m.brdfMaterials[bumped]->normalGraph, nullptr);

    const int32_t mapped = m.brdfs().loadBRDF(plugin("normal_mapped"), context, nullptr);
    ASSERT_NE(mapped, kNoMaterial);
    ASSERT_NE(m.brdfMaterials[mapped]->normalGraph, nullptr);
    EXPECT_GE(m.brdfRecords[mapped].normalResultSlot, 0);
}

// A bitmap without a generator of its own reads the default channel as it is, as its texture
// slot does, in every graph it joins: a colour one, and the bump and normal-map ones, whose
// generators mark their copies.
TEST_F(GraphBuilders, ABitmapWithoutAGeneratorReadsTheDefaultChannel) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    enum Graph { kInput, kBump, kNormal };
    const struct {
        const char* brdf;
        Graph graph;
        std::vector<int32_t> bumpFlags;  // of the bitmaps' generators, in order
    } cases[] = {
        {"wood_mult", kInput, {0}},
        {"wood_bumped", kBump, {0, 1, 2}},
        {"wood_normal_mapped", kNormal, {4}},
    };
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brdf);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.brdf), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const MaterialEx* material = m.brdfMaterials[slot];
        ShadingGraph* g = c.graph == kInput  ? material->inputGraph
                          : c.graph == kBump ? material->bumpGraph
                                             : material->normalGraph;
        ASSERT_NE(g, nullptr);
        std::vector<int32_t> flags;
        for (ShadingNode* n : g->nodes) {
            if (std::strcmp(n->type->name, "TexBitmap") != 0) continue;
            const int32_t link = n->findParam("uvwgen")->link;
            ASSERT_TRUE(link >= 0 && link < g->nodes.count()) << "the bitmap reads no coordinates";
            ShadingNode* u = g->nodes[link];
            ASSERT_STREQ(u->type->name, "UVWGenChannel");
            EXPECT_EQ(u->findParam("uv_set_local_idx")->v.i, -1);
            const float* t = u->findParam("uvw_transform")->matrix();
            for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(t[i], identity[i]) << i;
            // The bitmap's own tiling decides what lies outside the unit square.
            for (const char* name : {"wrap_u", "wrap_v", "crop_u", "crop_v"})
                EXPECT_EQ(u->findParam(name)->v.i, 0) << name;
            const int32_t bits = u->findParam("bump_flags__")->v.i;
            // A marked copy reads its step on; the plain one the point itself.
            EXPECT_FLOAT_EQ(u->findParam("bump_sampling_offset__")->v.f[0], bits ? 0.0009765625f : 0.0f);
            flags.push_back(bits);
        }
        EXPECT_EQ(flags, c.bumpFlags);
    }
}

// A bitmap's own colour multiplier and offset, which a texture slot has no room for, make the
// input graph sample the bitmap, as it does inside a procedural map; the slot keeps the bitmap
// for where the graph gives no result. Neutral ones (whatever their alpha) leave the slot alone.
TEST_F(GraphBuilders, ABitmapsColourMultiplierAndOffsetAreAppliedByTheInputGraph) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    const struct {
        const char* name;
        bool graph;
    } cases[] = {
        {"wood_plain", false}, {"wood_neutral", false}, {"wood_mult", true}, {"wood_offset", true},
        {"wood_linked", true}, {"sss_plain", false},    {"sss_mult", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const HLSLBRDFData& r = m.brdfRecords[slot];
        EXPECT_EQ(r.slots[0].textureIndex, 3);
        EXPECT_EQ(r.diffuse.resultSlot >= 0, c.graph);
        ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
        ASSERT_EQ(g != nullptr, c.graph);
        if (!g) continue;
        bool common = false, bitmap = false;
        for (ShadingNode* n : g->nodes) {
            common = common || std::strcmp(n->type->name, "CommonTexture") == 0;
            if (std::strcmp(n->type->name, "TexBitmap") == 0)
                bitmap = n->findParam("bitmap_tex_id")->v.i == 3;
        }
        EXPECT_TRUE(common);
        EXPECT_TRUE(bitmap);
    }
}

// Which generator a bitmap read through a UVW selection uses is known only at the hit, from
// the UVW-select material above the BRDF: the input graph samples the bitmap through a
// selection node of its id, and the slot kept for where the graph gives no result reads the
// default channel the way round a plain bitmap does, not mirrored in V.
TEST_F(GraphBuilders, ABitmapThroughAUVWSelectionIsSampledByTheInputGraph) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    const int32_t plain = m.brdfs().loadBRDF(plugin("wood_plain"), context, nullptr);
    ASSERT_NE(plain, kNoMaterial);
    const MaterialTextureSlot& own = m.brdfRecords[plain].slots[0];
    // A diffuse colour, and a subsurface colour that nothing else blends with.
    for (const char* name : {"wood_select", "sss_select"}) {
        SCOPED_TRACE(name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const HLSLBRDFData& r = m.brdfRecords[slot];
        EXPECT_EQ(r.slots[0].textureIndex, 3);
        EXPECT_FLOAT_EQ(r.slots[0].uvScaleU, own.uvScaleU);
        EXPECT_FLOAT_EQ(r.slots[0].uvScaleV, own.uvScaleV);
        EXPECT_FLOAT_EQ(r.slots[0].uvOffsetV, own.uvOffsetV);
        EXPECT_EQ(r.slots[0].channelEntry, -1);
        EXPECT_GE(r.diffuse.resultSlot, 0);
        ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(g->containsUvwSelect);
        ShadingNode* bitmap = nullptr;
        for (ShadingNode* n : g->nodes)
            if (std::strcmp(n->type->name, "TexBitmap") == 0) bitmap = n;
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->findParam("bitmap_tex_id")->v.i, 3);
        // The bitmap's coordinates come from the selection node (through the mapping wrapper
        // the graph puts in between), with the id interned in the manager's own pool.
        ShadingNode* uvw = bitmap;
        for (int hops = 0; hops < 3 && uvw && std::strcmp(uvw->type->name, "UVWGenSelect") != 0; ++hops) {
            ShadingNodeParam* p = uvw->findParam("uvwgen");
            uvw = p && p->link >= 0 && p->link < g->nodes.count() ? g->nodes[p->link] : nullptr;
        }
        ASSERT_NE(uvw, nullptr);
        ASSERT_STREQ(uvw->type->name, "UVWGenSelect");
        EXPECT_EQ(uvw->findParam("uvwgen_id_int")->v.i, m.ownNames.acquire("pick").index());
        // Its own transform is the identity: the generator's UVs reach the look-up unmirrored.
        const float* t = uvw->findParam("uvw_transform")->matrix();
        for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(t[k], k % 4 == 0 && k < 9 ? 1.0f : 0.0f) << k;
    }
}

// An opacity map its slot cannot place (turned, or through a UVW selection) is sampled by the
// input graph, whose node the opacity slot's flags name besides its own bits; a plain one is
// the slot's alone, without a graph.
TEST_F(GraphBuilders, AnOpacityMapItsSlotCannotPlaceIsSampledByTheInputGraph) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    for (const char* name : {"cut_plain", "cut_turned", "cut_select"}) {
        SCOPED_TRACE(name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        const MaterialTextureSlot& o = m.brdfRecords[slot].slots[kOpacitySlot];
        EXPECT_EQ(o.textureIndex, 3);
        EXPECT_NE(o.flags & kSlotFloat, 0u);
        ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
        if (std::strcmp(name, "cut_plain") == 0) {
            EXPECT_EQ(slotGraphResult(o), -1);
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        const int32_t result = slotGraphResult(o);
        ASSERT_GE(result, 0);
        bool named = false;
        for (ShadingNode* n : g->nodes) named = named || n->slot == result;
        EXPECT_TRUE(named) << "result slot " << result;
    }
}

// A graph that only the opacity reads is the candidate hits' alone: the hits that shade the
// record keep its inputs fixed, as without a graph, unless an input reads the graph too.
TEST_F(GraphBuilders, AGraphOnlyTheOpacityReadsLeavesTheInputsFixed) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    const struct {
        const char* name;
        bool shaded;
    } kCases[] = {{"cut_turned", false}, {"cut_select", false}, {"cut_shaded", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int32_t slot = m.brdfs().loadBRDF(plugin(c.name), context, nullptr);
        ASSERT_NE(slot, kNoMaterial);
        ASSERT_NE(m.brdfMaterials[slot]->inputGraph, nullptr);
        HLSLBRDFData r = m.brdfRecords[slot];
        EXPECT_GE(slotGraphResult(r.slots[kOpacitySlot]), 0);
        r.inputGraphOffset = 0;  // as the upload places the graph
        markShadedInputs(r);
        EXPECT_EQ(r.flags & kBRDFShadedInputs, c.shaded ? kBRDFShadedInputs : 0u);
    }
}

// Beside other maps in the same input graph, the opacity's nodes lead it: the graph's block
// opens with a header (its size 2) whose first word ends the leading records at the opacity's
// own, and those records are the nodes the opacity reads and no other, so that a candidate hit
// can run them alone.
TEST_F(GraphBuilders, TheOpacityNodesLeadAnInputGraphWithOtherMaps) {
    testing::RecordingTextures textures;
    textures.indices["wood.png"] = 3;
    MaterialManager m(noDevices, &names, &textures, graphs.get());
    const int32_t slot = m.brdfs().loadBRDF(plugin("cut_beside_maps"), context, nullptr);
    ASSERT_NE(slot, kNoMaterial);
    ShadingGraph* g = m.brdfMaterials[slot]->inputGraph;
    ASSERT_NE(g, nullptr);
    const int32_t result = slotGraphResult(m.brdfRecords[slot].slots[kOpacitySlot]);
    ASSERT_GE(result, 0);
    NodeWords words;
    ASSERT_TRUE(g->serialize(words, false, nullptr, false));
    const int32_t start = g->startWord;
    ASSERT_EQ(words[start + 1], 2u) << "no header opens the graph";
    const int32_t end = start + int32_t(words[start]);
    // The nodes in the order of their records; the leading ones end by the header's word.
    std::vector<uint8_t> leading(size_t(g->nodes.count()), 0);
    int32_t leadingCount = 0, at = start + 2;
    const ShadingNode* last = nullptr;
    for (int32_t i : g->order) {
        const ShadingNode* n = g->nodes[i];
        ASSERT_EQ(n->recordEnd - int32_t(words[at + 1]), at) << n->type->name;
        if (n->recordEnd <= end) leading[size_t(i)] = 1, ++leadingCount, last = n;
        at = n->recordEnd;
    }
    ASSERT_NE(last, nullptr);
    // The node itself, not its slot: the bitmap's result takes the slot of the generator it
    // reads, so a slot would not tell a range that ends one record short.
    EXPECT_EQ(last, g->leadingOutput) << "the last leading record is not the opacity's: " << last->type->name;
    EXPECT_EQ(last->recordEnd, end) << "the header ends the leading records inside one";
    EXPECT_EQ(last->slot, result);
    EXPECT_LT(leadingCount, g->order.count());
    // Every link of a leading node is to a leading node; none is of the other maps' types.
    for (int32_t i = 0; i < g->nodes.count(); ++i) {
        if (!leading[size_t(i)]) continue;
        const ShadingNode* n = g->nodes[i];
        SCOPED_TRACE(n->type->name);
        for (const char* other : {"TexNoise", "TexChecker", "UVWGenSelect"})
            EXPECT_STRNE(n->type->name, other);
        for (int32_t p = 0; p < n->paramCount; ++p) {
            const ShadingNodeParam& v = n->params[p];
            if (v.isTexture() && v.link >= 0 && v.link < g->nodes.count()) {
                EXPECT_TRUE(leading[size_t(v.link)]) << g->nodes[v.link]->type->name;
            }
        }
    }
}

TEST_F(GraphBuilders, ImportedMaterialsSampleTheirBitmapSlots) {
    MaterialManager m(noDevices, &names, nullptr, graphs.get());
    HLSLBRDFData* record = nullptr;
    const int32_t index = m.brdfs().createImportedMaterial("wood", context, record);
    ASSERT_LT(index, 0);
    ASSERT_NE(record, nullptr);
    const int32_t slot = ~index;
    EXPECT_EQ(m.brdfMaterials[slot]->kind, kMaterialKindGeneric);
    EXPECT_STREQ(m.brdfMaterials[slot]->identity.name.c_str(), "wood");
    record->slots[0].value[0] = 0.25f;
    record->slots[0].textureIndex = 6;
    record->slots[kNormalMapSlot].textureIndex = 7;
    record->slots[2].value[1] = 0.5f;
    const TsUtils::Table<TextureRef> none;
    m.recordsDirty = false;
    m.brdfs().finishImportedMaterial(index, none);
    const HLSLBRDFData& r = m.brdfRecords[slot];
    EXPECT_TRUE(m.recordsDirty);
    EXPECT_FLOAT_EQ(r.diffuse.value[0], 0.25f);
    EXPECT_FLOAT_EQ(r.emission.value[1], 0.5f);
    EXPECT_GE(r.diffuse.resultSlot, 0);
    EXPECT_EQ(r.reflection.resultSlot, -1);  // no bitmap: its constant applies
    EXPECT_GE(r.normalResultSlot, 0);
    ASSERT_NE(m.brdfMaterials[slot]->inputGraph, nullptr);

    // Nothing happens for indices that are no BRDF material.
    m.recordsDirty = false;
    m.brdfs().finishImportedMaterial(0, none);
    m.brdfs().finishImportedMaterial(kNoMaterial, none);
    m.brdfs().finishImportedMaterial(~1000, none);
    EXPECT_FALSE(m.recordsDirty);
}

}  // namespace
}  // namespace nebx
