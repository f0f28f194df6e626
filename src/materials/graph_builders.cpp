// Small networks of auxiliary nodes that compute a material input from several parameters
// of a plugin (a colour times an amount, skin layers, a texture with a value and a
// multiplier, a texture's alpha as a colour) or from a fixed texture slot of a BRDF record.
#include <cmath>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/zelk_plugin.h"
#include "src/materials/graph_builders.h"
#include "src/materials/node_layouts.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

void setInt(ShadingNode* node, const char* name, int32_t value) {
    if (ShadingNodeParam* p = node->findParam(name)) {
        if (p->type == kValueBool)
            p->v.b = value != 0;
        else
            p->v.i = value;
        p->isSet = 1;
    }
}

void setFloats(ShadingNode* node, const char* name, const float* values, int n) {
    if (ShadingNodeParam* p = node->findParam(name)) {
        for (int i = 0; i < n && i < 4; ++i) p->v.f[i] = values[i];
        p->isSet = 1;
    }
}

// A node parameter from a plugin parameter, when the plugin defines one of that name.
void readFrom(ShadingNode* node, const char* name, ZelkPlugin* plugin, const char* pluginName,
              ShadingGraphBuildContext& context) {
    node->readParamByName(name, plugin, pluginName, context);
}

}  // namespace

ShadingNode* buildColorTimesAmount(ShadingGraph& graph, ZelkPlugin* plugin, const char* colour,
                                   const char* amount, ShadingGraphBuildContext& context, int32_t kind) {
    if (!plugin || !colour) return nullptr;
    const char* output = nullptr;
    ZelkPlugin* colourTexture = params::getPlugin(plugin, colour, &output);
    ZelkPlugin* amountTexture = amount ? params::getPlugin(plugin, amount) : nullptr;
    if (!colourTexture && !amountTexture) return nullptr;
    if (kind == 0 && findPluginParamIndex(plugin, colour) >= 0) {
        switch (params::declaredType(plugin, colour)) {
            case TsUtils::ZelkParameterType::Texture:
                kind = kValueAColorTexture;
                break;
            case TsUtils::ZelkParameterType::TextureFloat:
                kind = kValueFloatTexture;
                break;
            case TsUtils::ZelkParameterType::TextureVector:
                kind = kValueVectorTexture;
                break;
            default:
                break;
        }
    }
    // An amount of 1 leaves the colour as it is; a keyed one that is 1 only here does not.
    if (!amount || (!amountTexture && !params::isAnimated(plugin, amount) &&
                    std::fabs(params::getFloat(plugin, amount) - 1.0f) <= 1e-6f))
        return colourTexture ? graph.getOrCreateTextureNode(colourTexture, output, kind, true, context)
                             : nullptr;
    ShadingNode* node = nullptr;
    if (kind == kValueFloatList) {
        node = graph.createNodeByName("TexFloatOp");
        if (!node) return nullptr;
        node->selectOutput("product", kValueFloatTexture);
        readFrom(node, "float_a", plugin, colour, context);
        readFrom(node, "float_b", plugin, amount, context);
        setInt(node, "mode", 0);
    } else {
        node = graph.createNodeByName("TexAColorOp");
        if (!node) return nullptr;
        node->selectOutput("result_a", kValueAColorTexture);
        readFrom(node, "color_a", plugin, colour, context);
        readFrom(node, "mult_a", plugin, amount, context);
        const float white[4] = {1, 1, 1, 1};
        node->linkParam("color_b", graph.addAColorConstant(white));
        const int32_t one = graph.addFloatConstant(1.0f);
        node->linkParam("mult_b", one);
        node->linkParam("result_alpha", one);
    }
    node->isOutput = 1;
    return node;
}

ShadingNode* buildOverallColor(ShadingGraph& graph, ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    ShadingNode* node = graph.createNodeByName("TexAColorOp");
    if (!node) return nullptr;
    node->selectOutput("product", kValueAColorTexture);
    readFrom(node, "color_a", plugin, "overall_color", context);
    readFrom(node, "color_b", plugin, "color", context);
    const int32_t one = graph.addFloatConstant(1.0f);
    for (const char* name : {"mult_a", "mult_b", "result_alpha"}) node->linkParam(name, one);
    node->isOutput = 1;
    return node;
}

ShadingNode* buildSkinColorMix(ShadingGraph& graph, ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    const int32_t one = graph.addFloatConstant(1.0f);
    auto layerSum = [&](const char* ca, const char* ma, const char* cb, const char* mb) {
        ShadingNode* s = graph.createNodeByName("TexAColorOp");
        if (!s) return s;
        s->selectOutput("sum", kValueAColorTexture);
        readFrom(s, "color_a", plugin, ca, context);
        readFrom(s, "mult_a", plugin, ma, context);
        readFrom(s, "color_b", plugin, cb, context);
        readFrom(s, "mult_b", plugin, mb, context);
        s->linkParam("result_alpha", one);
        return s;
    };
    ShadingNode* s1 = layerSum("diffuse_color", "diffuse_amount", "shallow_color", "shallow_amount");
    ShadingNode* s2 = layerSum("medium_color", "medium_amount", "deep_color", "deep_amount");
    if (!s1 || !s2) return nullptr;
    const int32_t quarter = graph.addFloatConstant(0.25f);
    ShadingNode* r = graph.createNodeByName("TexAColorOp");
    if (!r) return nullptr;
    r->selectOutput("sum", kValueAColorTexture);
    r->linkParam("color_a", int32_t(s1->index));
    r->linkParam("mult_a", quarter);
    r->linkParam("color_b", int32_t(s2->index));
    r->linkParam("mult_b", quarter);
    r->linkParam("result_alpha", one);
    r->isOutput = 1;
    return r;
}

ShadingNode* buildSubSurfaceBlend(ShadingGraph& graph, ZelkPlugin* plugin,
                                  ShadingGraphBuildContext& context) {
    const int32_t one = graph.addFloatConstant(1.0f);
    ShadingNode* b = graph.createNodeByName("TexBlend");
    if (!b) return nullptr;
    b->selectOutput("", kValueAColorTexture);
    readFrom(b, "color_a", plugin, "sub_surface_color", context);
    readFrom(b, "color_b", plugin, "diffuse_color", context);
    readFrom(b, "blend_amount", plugin, "diffuse_amount", context);
    setInt(b, "composite", 0);
    ShadingNode* r = graph.createNodeByName("TexAColorOp");
    if (!r) return nullptr;
    r->selectOutput("product", kValueAColorTexture);
    r->linkParam("color_a", int32_t(b->index));
    r->linkParam("mult_a", one);
    readFrom(r, "color_b", plugin, "overall_color", context);
    r->linkParam("mult_b", one);
    r->linkParam("result_alpha", one);
    r->isOutput = 1;
    return r;
}

ShadingNode* buildCombinedTexture(ShadingGraph& graph, ZelkPlugin* plugin, const char* texture,
                                  const char* value, const char* multiplier, bool isFloat,
                                  ShadingGraphBuildContext& context) {
    ShadingNode* r = nullptr;
    const float one = 1.0f;
    if (isFloat) {
        ShadingNode* f = graph.createNodeByName("TexFloatToColor");
        if (!f) return nullptr;
        f->selectOutput("", kValueAColorTexture);
        readFrom(f, "input", plugin, texture, context);
        setInt(f, "invert", 0);
        r = graph.createNodeByName("TexCombineFloat");
        if (!r) return nullptr;
        r->selectOutput("", kValueFloatTexture);
        r->linkParam("texture", int32_t(f->index));
        readFrom(r, "value", plugin, value, context);
        readFrom(r, "texture_multiplier", plugin, multiplier, context);
        setInt(r, "texture_clamp", 0);
    } else {
        r = graph.createNodeByName("TexCombineColor");
        if (!r) return nullptr;
        r->selectOutput("", kValueAColorTexture);
        readFrom(r, "color", plugin, value, context);
        readFrom(r, "texture", plugin, texture, context);
        readFrom(r, "texture_multiplier", plugin, multiplier, context);
        setInt(r, "result_invert", 0);
    }
    setFloats(r, "result_multiplier", &one, 1);
    r->isOutput = 1;
    return r;
}

ShadingNode* buildChannelGenerator(ShadingGraph& graph, const ChannelPlacement& placement) {
    ShadingNode* u = graph.createNodeByName("UVWGenChannel");
    if (!u) return nullptr;
    u->selectOutput("", kValueAColorTexture);
    if (ShadingNodeParam* p = u->findParam("uvw_transform"); p && p->data) {
        float* m = p->matrix();
        const float v[12] = {placement.scaleU,  0, 0, 0, placement.scaleV, 0, 0, 0, 1, placement.offsetU,
                             placement.offsetV, 0};
        for (int i = 0; i < 12; ++i) m[i] = v[i];
        p->isSet = 1;
    }
    if (ShadingNodeParam* p = u->findParam("tex_transform"); p && p->data) {
        float* m = p->matrix();
        const float v[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < 12; ++i) m[i] = v[i];
        p->isSet = 1;
    }
    setInt(u, "wrap_u", placement.wrap ? 1 : 0);
    setInt(u, "wrap_v", placement.wrap ? 1 : 0);
    setInt(u, "wrap_w", 0);
    setInt(u, "crop_u", placement.cropU ? 1 : 0);
    setInt(u, "crop_v", placement.cropV ? 1 : 0);
    setInt(u, "crop_w", 0);
    const float coverage[3] = {1, 1, 1};
    setFloats(u, "coverage", coverage, 3);
    setInt(u, "wrap_mode", 1);
    setInt(u, "is_UVWGenPlanarWorld", 0);
    setInt(u, "uv_set_local_idx", placement.channelEntry);
    return u;
}

ShadingNode* buildBitmapTextureGraph(ShadingGraph& graph, const MaterialTextureSlot& slot, int32_t channel,
                                     bool normalMap) {
    if (slot.textureIndex == -1) return nullptr;
    ShadingNode* u = buildChannelGenerator(graph, {.scaleU = slot.uvScaleU,
                                                   .scaleV = slot.uvScaleV,
                                                   .offsetU = slot.uvOffsetU,
                                                   .offsetV = slot.uvOffsetV,
                                                   .wrap = true,
                                                   .cropU = ((slot.flags >> 7) & 1) != 0,
                                                   .cropV = ((slot.flags >> 8) & 1) != 0,
                                                   .channelEntry = slot.channelEntry});
    ShadingNode* t = graph.createNodeByName("TexBitmap");
    ShadingNode* c = graph.createNodeByName("TexCombineColor");
    if (!u || !t || !c) return nullptr;
    if (normalMap) setInt(u, "bump_flags__", 4);

    const float white[4] = {1, 1, 1, 1};
    t->selectOutput("", kValueAColorTexture);
    t->linkParam("nouvw_color", graph.addAColorConstant(white));
    t->linkParam("uvwgen", int32_t(u->index));
    setInt(t, "bitmap_tex_id", slot.textureIndex);
    setInt(t, "bitmap_color_space", int32_t(slot.flags & 3));
    const float one = 1.0f;
    setFloats(t, "bitmap_inv_gamma", &one, 1);
    setInt(t, "bitmap_maya_compatible", 0);
    setInt(t, "bitmap_force_alpha_to_one", 0);
    setInt(t, "bitmap_filter_type", (slot.flags & kSlotNearest) ? -1 : 1);

    c->selectOutput("", kValueAColorTexture);
    setFloats(c, "color", slot.value, 3);
    c->linkParam("texture", int32_t(t->index));
    setFloats(c, "texture_multiplier", &slot.textureMultiplier, 1);
    setInt(c, "result_invert", (slot.flags >> 3) & 1);
    setFloats(c, "result_multiplier", &slot.resultMultiplier, 1);
    ShadingNode* result = c;
    if (uint32_t(channel) <= 3u) {
        static const char* const kChannels[] = {"red", "green", "blue", "alpha"};
        const int32_t oneLink = graph.addFloatConstant(1.0f);
        const int32_t whiteLink = graph.addAColorConstant(white);
        ShadingNode* e = graph.createNodeByName("TexAColorOp");
        if (!e) return nullptr;
        e->selectOutput(kChannels[channel], kValueFloatTexture);
        e->linkParam("color_a", int32_t(c->index));
        for (const char* name : {"mult_a", "mult_b", "result_alpha"}) e->linkParam(name, oneLink);
        e->linkParam("color_b", whiteLink);
        result = e;
    }
    result->isOutput = 1;
    return result;
}

ShadingNode* buildOpacityFromAlpha(ShadingGraph& graph, ZelkPlugin* plugin, const char* outputName,
                                   ShadingGraphBuildContext& context) {
    const int32_t one = graph.addFloatConstant(1.0f);
    const float whiteValue[4] = {1, 1, 1, 1};
    const int32_t white = graph.addAColorConstant(whiteValue);
    ShadingNode* texture =
        graph.getOrCreateTextureNode(plugin, outputName, kValueAColorTexture, false, context);
    ShadingNode* alpha = graph.createNodeByName("TexAColorOp");
    if (!alpha) return nullptr;
    alpha->selectOutput("alpha", kValueFloatTexture);
    alpha->linkParam("color_a", texture ? int32_t(texture->index) : white);
    alpha->linkParam("mult_a", one);
    alpha->linkParam("mult_b", one);
    alpha->linkParam("result_alpha", one);
    alpha->linkParam("color_b", white);
    ShadingNode* result = graph.createNodeByName("TexFloatToColor");
    if (!result) return nullptr;
    result->selectOutput("", kValueAColorTexture);
    result->linkParam("input", int32_t(alpha->index));
    if (ShadingNodeParam* invert = result->findParam("invert")) {
        invert->v.b = 0;
        invert->isSet = 1;
    }
    result->isOutput = 1;
    return result;
}

}  // namespace nebx
