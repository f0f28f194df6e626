// Builders of material inputs: small networks of auxiliary nodes added to a graph through its
// public interface. Each marks the node it returns as output.
#pragma once

#include <cstdint>

struct MaterialTextureSlot;

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class ShadingGraph;
class ShadingNode;
struct ShadingGraphBuildContext;

// A colour times an amount: null when neither is connected, the colour's node when the
// amount is 1; kind as the result type (0 from the declaration).
ShadingNode* buildColorTimesAmount(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin, const char* colour,
                                   const char* amount, ShadingGraphBuildContext& context, int32_t kind);
ShadingNode* buildOverallColor(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin,
                               ShadingGraphBuildContext& context);
ShadingNode* buildSkinColorMix(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin,
                               ShadingGraphBuildContext& context);
ShadingNode* buildSubSurfaceBlend(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin,
                                  ShadingGraphBuildContext& context);
ShadingNode* buildCombinedTexture(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin, const char* texture,
                                  const char* value, const char* multiplier, bool isFloat,
                                  ShadingGraphBuildContext& context);
// A channel generator's placement: U and V scaled, then moved; wrapped or cropped to the unit
// square; reading a channel-set entry, -1 for the default channel. As made, the default
// channel as it is.
struct ChannelPlacement {
    float scaleU = 1, scaleV = 1, offsetU = 0, offsetV = 0;
    bool wrap = false, cropU = false, cropV = false;
    int32_t channelEntry = -1;
};
// A UVW channel generator of that placement, not an output.
ShadingNode* buildChannelGenerator(ShadingGraph& graph, const ChannelPlacement& placement);
// The bitmap of a BRDF record's texture slot as nodes, one channel of it for 0 to 3;
// null without a texture.
ShadingNode* buildBitmapTextureGraph(ShadingGraph& graph, const MaterialTextureSlot& slot, int32_t channel,
                                     bool normalMap);
// The texture's alpha as a colour (the opacity of a BRDF shown by a texture); without a
// texture node the alpha is white.
ShadingNode* buildOpacityFromAlpha(ShadingGraph& graph, TsUtils::ZelkPlugin* plugin, const char* outputName,
                                   ShadingGraphBuildContext& context);

}  // namespace nebx
