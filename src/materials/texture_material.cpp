// BRDF materials that show a texture: the textured mesh and rectangle lights emit their
// texture, and its alpha is their diffuse colour (what shadow rays see through).
#include "platform/zelk/zelk_plugin.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/node_layouts.h"
#include "src/materials/shading_graph.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

ShadingNode* ShadingGraph::buildOpacityFromAlpha(ZelkPlugin* plugin, const char* outputName,
                                                 ShadingGraphBuildContext& context) {
    const int32_t one = addFloatConstant(1.0f);
    const float whiteValue[4] = {1, 1, 1, 1};
    const int32_t white = addAColorConstant(whiteValue);
    ShadingNode* texture = getOrCreateTextureNode(plugin, outputName, kValueAColorTexture, false, context);
    ShadingNode* alpha = createNodeByName("TexAColorOp");
    if (!alpha) return nullptr;
    alpha->selectOutput("alpha", kValueFloatTexture);
    alpha->linkParam("color_a", texture ? int32_t(texture->index) : white);
    alpha->linkParam("mult_a", one);
    alpha->linkParam("mult_b", one);
    alpha->linkParam("result_alpha", one);
    alpha->linkParam("color_b", white);
    ShadingNode* result = createNodeByName("TexFloatToColor");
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

int32_t MaterialManager::loadTextureMaterial(ZelkPlugin* plugin, const char* name,
                                             const MaterialLoadContext& context,
                                             const AnimationContext* animation) {
    if (!plugin || !name || !*name || findPluginParamIndex(plugin, name) < 0) return kNoMaterial;
    const char* output = nullptr;
    ZelkPlugin* texture = getPluginParamPluginByName(plugin, name, &output);
    if (!texture) return kNoMaterial;
    // Lights that show one texture share its material.
    const MaterialKey key = makeKey(texture, context);
    const uint32_t found = keyToIndex.find(key);
    if (found != keyToIndex.capacity()) return indexToBRDFSlot(keyToIndex.valueAt(found));
    recordsDirty = true;
    int32_t slot = kNoMaterial;
    buildTextureBRDF(slot, texture, output, context, animation);
    // A failure is not remembered: the next light asks again.
    if (slot == kNoMaterial) return kNoMaterial;
    mapKey(key, brdfSlotToIndex(slot));
    MaterialEx* material = brdfMaterials[slot];
    material->fromTexture = true;
    material->textureOutput = TsUtils::CharString(output ? output : "");
    recordLiveLinkMaterial(context.liveLink, texture, brdfSlotToIndex(slot));
    return slot;
}

void MaterialManager::buildTextureBRDF(int32_t& slot, ZelkPlugin* texture, const char* output,
                                       const MaterialLoadContext& context,
                                       const AnimationContext* animation) {
    if (output && !*output) output = nullptr;
    BRDFConversionContext conversion;
    conversion.init(this, context, animation, slot, texture);
    if (slot == kNoMaterial) return;
    MaterialEx* material = conversion.material();
    if (!material->inputGraph)
        material->inputGraph =
            shadingGraphManager ? shadingGraphManager->createGraph() : new ShadingGraph(nullptr, nullptr);
    ShadingGraph* graph = material->inputGraph;
    graph->fromTexture = 1;
    graph->ownerIndex = slot;
    ShadingGraphBuildContext build;
    build.loadContext = &context;
    build.animation = animation;
    build.names = &ownNames;
    build.channels = &material->channels;
    build.textures = textureManager;
    conversion.bindings[kBindEmission].result =
        graph->getOrCreateTextureNode(texture, output, kValueAColorTexture, true, build);
    conversion.bindings[kBindDiffuse].result = graph->buildOpacityFromAlpha(texture, output, build);
    conversion.finish();
    if (!context.liveLink && shadingGraphHasAnimatedBitmaps(material->inputGraph))
        animatedBRDFs.insert(static_cast<uint32_t>(slot));
}

bool MaterialManager::hasAnimatedTextures(int32_t slot) const {
    return slot >= 0 && slot != kNoMaterial &&
           animatedBRDFs.find(static_cast<uint32_t>(slot)) != animatedBRDFs.capacity();
}

}  // namespace nebx
