// BRDF plugins into HLSLBRDFData records: the working context of one conversion, with the
// building blocks the material wrappers use too, and the texture-slot fill.
//
// Inputs become constants and texture slots: a slot keeps one bitmap of the network its
// parameter connects to. Shading graphs for whole networks are not built for BRDF plugins
// yet, so their inputs keep the constant their parameters give; only the BRDFs made from a
// texture (texture_material.cpp) read their inputs from a graph.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Data/hlsl_shared_base.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class MaterialEx;
class MaterialManager;
class ShadingNode;
struct AnimationContext;
struct MaterialLoadContext;

// A BRDF plugin offers the BRDF interface, not the material one, and is no BRDFLayered.
bool isPlainBRDF(TsUtils::ZelkPlugin* plugin);
// Names in a warning the parts of a material the kernels do not draw ("translucency",
// plural for "sheen and translucency") and what the material shows instead.
void warnNotRendered(TsUtils::ZelkPlugin* plugin, const char* parts, bool plural, const char* shows);
// The layer a BRDFLayered renders as: its last (the base). The layers above it are not drawn,
// so a warning names them; nullptr for a plugin without layers.
TsUtils::ZelkPlugin* renderedLayerOf(TsUtils::ZelkPlugin* layered);
// 24-bit id of a material from its plugin name and its source.
uint32_t materialIdHash(const char* name, int32_t sourceId);

// How a texture slot is sampled; updated by the fill.
struct TextureSampling {
    int32_t filterType = -1;
    float filterBlur = 1.0f;
    bool linearNormalMap = false;
    int32_t blueToZ = 0;
    bool shadow = false;
    // The bitmap's colour multiplier or offset is not neutral, or a colour operation above it
    // changes it: the slot has no room for them, and the input graph samples the bitmap instead.
    bool colorModified = false;
    // The bitmap is placed, or cropped without tiling: the slot cannot place it, and the
    // input graph samples the bitmap instead.
    bool placementModified = false;
    // The bitmap's generator is chosen by a UVW-select material above the BRDF: the slot
    // cannot follow the choice, and the input graph samples the bitmap instead.
    bool uvwSelected = false;
    // The walk met a plugin that gives no texture (a BRDF, a map nothing evaluates) and kept
    // the material's own value in the slot.
    bool noTexture = false;
    // The maps the walk read through on the way to the slot's bitmap (the first few): where no
    // graph is built, the slot is what draws them.
    TsUtils::ZelkPlugin* walkedMaps[4] = {};
    int32_t walkedMapCount = 0;

    void addWalkedMap(TsUtils::ZelkPlugin* map) {
        if (walkedMapCount < 4) walkedMaps[walkedMapCount++] = map;
    }
    // The slot's bitmap has settings the slot does not apply: the input graph samples it.
    bool bitmapNeedsGraph() const { return colorModified || placementModified || uvwSelected; }
};

// The colour correction of a constant colour t into the slot's value (blended with the
// value by the texture multiplier when blend is set).
void foldColor(MaterialTextureSlot& slot, const float t[3], bool blend);
// Puts a colour space (0 linear, 1 gamma, 2 sRGB, 3 automatic) with its gamma on top of the
// slot's transfer: what is not linear or automatic becomes one power.
void applyColorSpace(MaterialTextureSlot& slot, int32_t space, float gamma);

// The BRDF input a texture slot stands for: the input whose first slot it is; null for the
// slots of none.
BRDFInputValue* brdfInputOfSlot(HLSLBRDFData& record, int32_t slot);

// One BRDF input and the texture slots that describe it.
struct BRDFInputBinding {
    BRDFInputValue* input = nullptr;
    ShadingNode* result = nullptr;
    int32_t firstSlot = -1;
    int32_t secondSlot = -1;
    bool bitmapNeedsGraph = false;  // a slot's bitmap has settings the slot does not apply
    bool noTexture = false;         // a slot's walk met a plugin that gives no texture
    TextureSampling sampling;       // how the binding's slots were filled
    const char* amount = nullptr;   // the parameter that scales a single input, if any
};

enum BRDFBinding : int {
    kBindDiffuse = 0,
    kBindEmission,
    kBindReflection,
    kBindGlossiness,
    kBindReflectionIOR,
    kBindMetalness,
    kBindCoatColor,
    kBindCoatAmount,
    kBindCoatGlossiness,
    kBindCoatIOR,
    kBindRefraction,
    kBindRefractionGlossiness,
    kBindRefractionIOR,
    kBindingCount,
};

class BRDFConversionContext {
public:
    // Allocates the slot when it is kNoMaterial and binds the record's inputs.
    void init(MaterialManager* manager, const MaterialLoadContext& context, const AnimationContext* animation,
              int32_t& slot, TsUtils::ZelkPlugin* plugin);
    // An input from a (texture, value, multiplier) triple, or from one parameter (value and
    // multiplier null) times an optional amount parameter.
    void convertInput(int binding, const char* texture, const char* value, const char* multiplier,
                      const char* amount, bool shadow);
    // One parameter times an optional amount; returns the graph node that computes it, or
    // null when it became a constant.
    ShadingNode* convertSingleInput(int binding, const char* name, const char* amount);
    // The constant that the walk of slot `slotNumber` folded the network connected to `name`
    // into; false when `name` is not connected or the slot samples a texture.
    bool foldedConstant(int32_t slotNumber, const char* name, float out[3]);
    // Fills the binding's first slot from the names and its second from the amount.
    void fillTextureSlots(int binding, const char* texture, const char* value, const char* multiplier,
                          const char* amount, bool shadow);
    // Writes the graph results into the inputs when the material has an input graph.
    void finish();
    // Registers the keyed parameters of a constant input (its value, and its factor when
    // amount is given); value and factor are what the input was made of.
    void registerAnimatedInput(int binding, const char* name, const char* amount, bool isFloat,
                               const float value[3], float factor);

    // The binding's node from build(graph, context) in the material's input graph (made on
    // first use) when one of the names is connected to a texture that is no constant and the
    // binding's texture slots hold no bitmap, or one with settings the slots do not apply;
    // else null.
    template <class Build>
    ShadingNode* computedByGraph(int binding, std::initializer_list<const char*> names, Build build);
    // The node from build(graph, context) in the material's input graph (made on first use)
    // when one of the names is connected to a texture that is no constant; else null.
    template <class Build>
    ShadingNode* builtInGraph(std::initializer_list<const char*> names, Build build);

    HLSLBRDFData& record() const;
    MaterialEx* material() const;

    MaterialManager* manager = nullptr;
    const MaterialLoadContext* context = nullptr;
    const AnimationContext* animation = nullptr;
    int32_t* slot = nullptr;
    TsUtils::ZelkPlugin* plugin = nullptr;
    BRDFInputBinding bindings[kBindingCount];
    // The input-graph node that samples the opacity slot's bitmap, where the slot cannot.
    ShadingNode* opacityResult = nullptr;
};

// Fills a texture slot of the BRDF slot (slotNumber 0-18), or the scratch slot (slotNumber
// -1), from three names (texture, value, multiplier) or from one parameter. A bitmap found
// in the network is requested from the manager's textures; the BRDF material keeps the
// reference.
void fillTextureSlot(MaterialManager* manager, int32_t brdfSlot, const MaterialLoadContext& context,
                     const AnimationContext* animation, int32_t slotNumber, MaterialTextureSlot* scratch,
                     TsUtils::ZelkPlugin* plugin, const char* first, const char* second, const char* third,
                     TextureSampling* sampling);

// A slot with the defaults of a colour slot (float when isFloat): value 0.
MaterialTextureSlot defaultTextureSlot(bool isFloat);

}  // namespace nebx
