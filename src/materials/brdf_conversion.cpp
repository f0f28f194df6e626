/*
 * Turns a BRDF plugin and the plugins it links to into one record of shading inputs for the
 * kernels, plus a material holding its input graph and animation state. loadBRDF() answers from
 * the key table or calls convertBRDF(), which follows bump, layered and single-BRDF wrappers until
 * it meets a leaf type. convertLeaf() then names that type's parameters, and the conversion
 * context fills their texture slots, decides whether a graph node is needed and stores a constant
 * as fallback. These steps share the manager's brdfRecords and brdfMaterials, addressed through
 * one slot number. The order matters: init() before any input, texture slots before constants, and
 * finish() last, because it turns the collected nodes into result slots.
 */
#include "src/materials/brdf_conversion.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/lookup3.h"
#include "sdkutils/log/log.h"
#include "src/materials/animated_param.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_anim.h"
#include "src/materials/material_manager.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph.h"

namespace nebx {

using TsUtils::ZelkParameterType;
using TsUtils::ZelkPlugin;

// True for a plugin that offers the BRDF interface without the material interface and is not a
// BRDFLayered. A null plugin gives false, so callers need no check of their own.
bool isPlainBRDF(ZelkPlugin* plugin) {
    return plugin && plugin->newInterface(TsUtils::kBrdfInterfaceID) != nullptr &&
           plugin->newInterface(TsUtils::kMaterialInterfaceID) == nullptr &&
           std::strcmp(params::typeName(plugin), "BRDFLayered") != 0;
}

// Builds one sentence from its pieces: with parts "dispersion", plural false and shows "it
// refracts every colour alike", the log reads "its dispersion is not rendered; it refracts every
// colour alike". The caller picks plural to agree with parts.
void warnNotRendered(ZelkPlugin* plugin, const char* parts, bool plural, const char* shows) {
    logWarning("%s %s: its %s %s not rendered; %s.", params::typeName(plugin), plugin->getPluginName(), parts,
               plural ? "are" : "is", shows);
}

// Picks the last entry of "brdfs" and names the skipped ones in a warning. For layers A, B, C the
// text is "layers above C (A, B)" and C is returned. An empty list gives null, which ends the walk
// in convertBRDF(); so does a last entry that is null.
ZelkPlugin* renderedLayerOf(ZelkPlugin* layered) {
    TsUtils::Table<ZelkPlugin*> layers;
    params::collectPluginList(layered, "brdfs", layers);
    const int count = layers.count();
    if (count == 0) return nullptr;
    // List entries may be null, so the name lookup must not dereference them; they are reported as
    // "(none)".
    auto name = [](ZelkPlugin* p) { return p ? p->getPluginName() : "(none)"; };
    if (count > 1) {
        std::string parts = count > 2 ? "layers above " : "layer above ";
        parts += name(layers[count - 1]);
        for (int i = 0; i + 1 < count; ++i) parts += (i ? ", " : " (") + std::string(name(layers[i]));
        warnNotRendered(layered, (parts + ")").c_str(), count > 2, "it shows as that last layer alone");
    }
    return layers[count - 1];
}

// Mixes a name and a source id into a 24-bit material id. The id is shifted as an unsigned number,
// so its top 8 bits drop out: source id 1 gives the word 0x111. Different materials can share an
// id, since the mask keeps just 24 bits of the mixed hashes.
uint32_t materialIdHash(const char* name, int32_t sourceId) {
    const char* text = name ? name : "";
    const uint32_t h1 = TsUtils::hashlittle(text, std::strlen(text), 0);
    const uint32_t word = (static_cast<uint32_t>(sourceId) << 8) + 0x11u;
    const uint32_t h2 = TsUtils::hashlittle(&word, 4, 0);
    return (h1 ^ h2) & 0xFFFFFFu;
}

// ---- The conversion context --------------------------------------------------------------

HLSLBRDFData& BRDFConversionContext::record() const { return manager->brdfRecords[*slot]; }

// Like record(), this looks the entry up through *slot at each call, so it follows the caller's
// slot number and has a meaning only once that slot is allocated.
MaterialEx* BRDFConversionContext::material() const { return manager->brdfMaterials[*slot]; }

// Prepares the context for one leaf plugin. It keeps the addresses of brdfSlot and loadContext,
// not copies, so both must outlive the context. The whole object is reset first, which leaves no
// nodes or sampling results from an earlier use.
void BRDFConversionContext::init(MaterialManager* owner, const MaterialLoadContext& loadContext,
                                 const AnimationContext* animationContext, int32_t& brdfSlot,
                                 ZelkPlugin* converted) {
    *this = BRDFConversionContext();
    manager = owner;
    context = &loadContext;
    animation = animationContext;
    slot = &brdfSlot;
    plugin = converted;
    // Comes last, and record() and material() may be used from here on: both index the manager's
    // tables with *slot.
    manager->allocateBRDFSlot(brdfSlot, loadContext.sceneId, loadContext.sourceId);
}

namespace {

// Ties one input of the record to the texture slots that feed it. The first slot takes the colour
// or value, the second its amount; -1 means the input has no slot for an amount.
struct BindingLayout {
    BRDFInputValue HLSLBRDFData::*input;
    int32_t firstSlot;
    int32_t secondSlot;
};

// Indexed by the kBind constants, so the rows must stay in their order. A row number is not a slot
// number: reflection is row 2 but owns slots 4 and 5. Slots 0, 1, 4, 13 and 15 also appear as
// plain numbers in LeafConverter, so a renumbering here has to be carried over there.
const BindingLayout kBindings[kBindingCount] = {
    {&HLSLBRDFData::diffuse, 0, 1},           {&HLSLBRDFData::emission, 2, 3},
    {&HLSLBRDFData::reflection, 4, 5},        {&HLSLBRDFData::reflectionGlossiness, 6, -1},
    {&HLSLBRDFData::reflectionIOR, 7, -1},    {&HLSLBRDFData::metalness, 8, -1},
    {&HLSLBRDFData::coatColor, 9, -1},        {&HLSLBRDFData::coatAmount, 10, -1},
    {&HLSLBRDFData::coatGlossiness, 11, -1},  {&HLSLBRDFData::coatIOR, 12, -1},
    {&HLSLBRDFData::refractionColor, 13, -1}, {&HLSLBRDFData::refractionGlossiness, 14, -1},
    {&HLSLBRDFData::refractionIOR, 15, -1},
};

}  // namespace

// The reverse of the table above, matching first slots alone. Slot 6 gives reflectionGlossiness,
// while slot 5, the amount of the reflection, gives null, as does a number outside the table.
BRDFInputValue* brdfInputOfSlot(HLSLBRDFData& record, int32_t slot) {
    for (const BindingLayout& b : kBindings)
        if (b.firstSlot == slot) return &(record.*b.input);
    return nullptr;
}

namespace {

void setValue(BRDFInputValue& input, float r, float g, float b) {
    input.value[0] = r;
    input.value[1] = g;
    input.value[2] = b;
}

}  // namespace

// Reports whether the slot's walk reduced a connected parameter to a constant, and copies that
// constant to out. The slot must have been filled beforehand. On false, out is left untouched, so
// callers keep the value they read from the parameter.
bool BRDFConversionContext::foldedConstant(int32_t slotNumber, const char* name, float out[3]) {
    // A walk that ended on a constant leaves the slot without a texture and its multiplier 0;
    // a bitmap, or a type the walk does not know, leaves the parameter's own value in charge.
    if (!name || slotNumber < 0 || !params::isConnected(plugin, name)) return false;
    // The multiplier is compared with exactly 0 because it serves as a marker here, not as a
    // computed quantity.
    const MaterialTextureSlot& s = record().slots[slotNumber];
    if (s.textureIndex >= 0 || s.textureMultiplier != 0.0f) return false;
    for (int i = 0; i < 3; ++i) out[i] = s.value[i];
    return true;
}

// Fills the slots of one input and keeps what the walk reported. This has to precede
// computedByGraph() and foldedConstant(), which read these results. Colour and amount share one
// TextureSampling, so the flags stored in bindings are those standing after the second fill.
void BRDFConversionContext::fillTextureSlots(int binding, const char* texture, const char* value,
                                             const char* multiplier, const char* amount, bool shadow) {
    TextureSampling sampling;
    sampling.shadow = shadow;
    const BindingLayout& layout = kBindings[binding];
    fillTextureSlot(manager, *slot, *context, animation, layout.firstSlot, nullptr, plugin, texture, value,
                    multiplier, &sampling);
    // Inputs such as metalness have no second slot; for them an amount would act on the constant
    // and the graph alone.
    if (layout.secondSlot >= 0 && amount)
        fillTextureSlot(manager, *slot, *context, animation, layout.secondSlot, nullptr, plugin, amount,
                        nullptr, nullptr, &sampling);
    bindings[binding].bitmapNeedsGraph = sampling.bitmapNeedsGraph();
    bindings[binding].noTexture = sampling.noTexture;
    // Kept whole because computedByGraph() may later need the list of maps the walk read through,
    // to warn about them.
    bindings[binding].sampling = sampling;
}

// Converts one input in either of two forms. With value and multiplier given, a texture is blended
// over a plain value; with one of them null, name and optional amount go through
// convertSingleInput(). Both forms fill the slots first, then ask for a graph node, then work out
// the constant.
void BRDFConversionContext::convertInput(int binding, const char* texture, const char* value,
                                         const char* multiplier, const char* amount, bool shadow) {
    fillTextureSlots(binding, texture, value, multiplier, amount, shadow);
    if (!value || !multiplier) {
        bindings[binding].result = convertSingleInput(binding, texture, amount);
        return;
    }
    // The constant of the parameters at time 0; a network that the texture slot cannot
    // sample gets its node in the input graph as well, and the constant holds wherever the
    // graph gives no result.
    bindings[binding].result =
        computedByGraph(binding, {texture}, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
            const bool floatSlot = (record().slots[kBindings[binding].firstSlot].flags & kSlotFloat) != 0;
            return buildCombinedTexture(g, plugin, texture, value, multiplier, floatSlot, b);
        });
    // kSlotFloat of the first slot decides whether the parameters are read as floats or colours. A
    // float is spread over the three channels, and the alpha stays at 1, as a float carries none.
    BRDFInputValue& input = record().*kBindings[binding].input;
    const bool floatSlot = (record().slots[kBindings[binding].firstSlot].flags & kSlotFloat) != 0;
    float t[3], v[3], a = 1.0f;
    if (floatSlot) {
        t[0] = t[1] = t[2] = params::getFloat(plugin, texture);
        v[0] = v[1] = v[2] = params::getFloat(plugin, value);
    } else {
        const TsUtils::AColor ta = params::getAColor(plugin, texture);
        const TsUtils::Color vc = params::getColor(plugin, value);
        t[0] = ta.r, t[1] = ta.g, t[2] = ta.b, a = ta.a;
        v[0] = vc.r, v[1] = vc.g, v[2] = vc.b;
    }
    // Three cases follow, in order of precedence: a network folded to a constant, an unfolded
    // texture blended over the value, and the value alone.
    const float m = params::getFloat(plugin, multiplier);
    float folded[3];
    if (foldedConstant(kBindings[binding].firstSlot, texture, folded)) {
        // A connected network reads as no colour of its own: the slot's fold of it is the constant.
        for (int i = 0; i < 3; ++i) input.value[i] = folded[floatSlot ? 0 : i];
    } else if (params::isValid(plugin, texture) && !(m < 1e-12f)) {
        // The texture covers the value by its alpha times the multiplier, and adds its own colour
        // times the multiplier. With value 0.8, texture 0.4, alpha 1 and multiplier 0.25 the
        // result is 0.75 * 0.8 + 0.4 * 0.25 = 0.7. With alpha 0 the value keeps its full weight.
        // Negative texture channels count as 0.
        const float w = 1.0f - std::min(std::max(a, 0.0f), 1.0f) * m;
        for (int i = 0; i < 3; ++i) input.value[i] = w * v[i] + std::max(t[i], 0.0f) * m;
    } else {
        // Reached when the texture parameter is not valid or its multiplier is below 1e-12, so
        // nothing is mixed into the value.
        for (int i = 0; i < 3; ++i) input.value[i] = v[i];
        // The input is the value itself: a keyed value keys the input.
        registerAnimatedInput(binding, value, nullptr, floatSlot, v, 1.0f);
    }
}

// Registers the parameters behind an input so that their keys can drive it, and stores the
// starting colour and factor. value is the colour before multiplication by factor; the two are
// kept apart in the state, since colour and amount may be keyed independently. Without a material
// or an animation context nothing is registered.
void BRDFConversionContext::registerAnimatedInput(int binding, const char* name, const char* amount,
                                                  bool isFloat, const float value[3], float factor) {
    MaterialEx* m = material();
    if (!m || !animation) return;
    const int32_t slotNumber = kBindings[binding].firstSlot;
    m->addAnimatedInput(animation, slotNumber, plugin, name, 60, isFloat ? kAnimFloat : kAnimColor,
                        kAnimInputValue);
    if (amount) m->addAnimatedInput(animation, slotNumber, plugin, amount, 72, kAnimFloat, kAnimInputValue);
    MaterialInputAnimState* state = m->animState(slotNumber);
    if (!state || !state->inputAnimated) return;
    // A float may arrive as (v, 0, 0) from convertSingleInput(), so its first channel is spread
    // over all three here.
    for (int i = 0; i < 3; ++i) state->inputColor[i] = isFloat ? value[0] : value[i];
    state->inputMultiplier = factor;
}

// Computes an input that is a parameter times an optional amount, and returns its graph node or
// null. The input's texture slots must already be filled. A colour (0.5, 0.2, 0) with amount 2 is
// stored as (1, 0.4, 0); the stored constant stays in use where no node is returned.
ShadingNode* BRDFConversionContext::convertSingleInput(int binding, const char* name, const char* amount) {
    // The constant, and for a network that the texture slots cannot sample its node in the
    // input graph.
    bindings[binding].amount = amount;
    // computedByGraph() reads the amount's name from bindings, so it has to be stored before this
    // call. A null amount in the list is harmless: mapped() treats a null name as not mapped.
    ShadingNode* node =
        computedByGraph(binding, {name, amount}, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
            return buildColorTimesAmount(g, plugin, name, amount, b, 0);
        });
    BRDFInputValue& input = record().*kBindings[binding].input;
    const ZelkParameterType type = params::declaredType(plugin, name);
    float value[3];
    if (type == ZelkParameterType::Float || type == ZelkParameterType::TextureFloat) {
        value[0] = params::getFloat(plugin, name);
        // A float uses the first channel alone here, unlike the blended form in convertInput(),
        // which repeats it in all three.
        value[1] = value[2] = 0.0f;
    } else {
        const TsUtils::Color c = params::getColor(plugin, name);
        value[0] = c.r, value[1] = c.g, value[2] = c.b;
    }
    float factor = amount ? params::getFloat(plugin, amount) : 1.0f;
    const bool isFloatInput = type == ZelkParameterType::Float || type == ZelkParameterType::TextureFloat;
    float folded[3];
    // A connected constant texture replaces the parameter's own value. The same is done for the
    // amount below, in its own slot, so colour and amount can each be folded without the other.
    if (foldedConstant(kBindings[binding].firstSlot, name, folded)) {
        value[0] = folded[0];
        value[1] = isFloatInput ? 0.0f : folded[1];
        value[2] = isFloatInput ? 0.0f : folded[2];
    }
    if (amount && kBindings[binding].secondSlot >= 0 &&
        foldedConstant(kBindings[binding].secondSlot, amount, folded))
        factor = folded[0];
    setValue(input, value[0] * factor, value[1] * factor, value[2] * factor);
    registerAnimatedInput(binding, name, amount, isFloatInput, value, factor);
    // The kernels take a textured input from its first slot alone: an amount that is no map
    // scales that slot's sample as it scales the constant (a light material's multiplier
    // over its bitmap).
    MaterialTextureSlot& first = record().slots[kBindings[binding].firstSlot];
    const int32_t second = kBindings[binding].secondSlot;
    const bool amountMapped = second >= 0 && record().slots[second].textureIndex >= 0;
    // Applies when a bitmap sits in the first slot and the amount has none in the second. A bitmap
    // under a constant multiplier of 30 has its slot's resultMultiplier raised from 1 to 30.
    // Mapped amounts are left out, as the graph multiplies them in and they would count twice.
    if (amount && first.textureIndex >= 0 && !amountMapped) {
        first.resultMultiplier *= factor;
        MaterialEx* m = material();
        MaterialInputAnimState* state = m ? m->animState(kBindings[binding].firstSlot) : nullptr;
        // The animation state has a resultMultiplier of its own, which must be scaled alike or a
        // keyed slot would lose the amount.
        if (state && state->slotAnimated) state->resultMultiplier *= factor;
    }
    return node;
}

namespace {

// A constant texture whose own inputs are constants: the slot's folded value is exact.
bool constantTexture(ZelkPlugin* texture) {
    // No texture at all counts as constant, so mapped() is false for a connection that yields no
    // plugin and no graph is built for it.
    if (!texture) return true;
    const char* type = params::typeName(texture);
    static const char* const kConstants[] = {"TexAColor", "TexFloat", "TexFloatConstant", "TexColorConstant"};
    bool constant = false;
    for (const char* c : kConstants) constant = constant || std::strcmp(type, c) == 0;
    if (!constant) return false;
    // A constant type with something connected to one of these inputs may vary after all: a
    // TexAColor whose "color" is driven by a noise map is not constant.
    for (const char* input : {"texture", "color", "alpha", "input"})
        if (params::isConnected(texture, input)) return false;
    return true;
}

// The parameter is connected to a map whose value varies over the surface.
bool mapped(ZelkPlugin* plugin, const char* name) {
    return name && params::isConnected(plugin, name) && !constantTexture(params::getPlugin(plugin, name));
}

// No graph is built for the slot's bitmap: the slot draws the maps its walk read through.
void warnSlotDrawnMaps(const BRDFConversionContext& c, const TextureSampling& sampling) {
    if (!c.manager || !c.context) return;
    for (int32_t i = 0; i < sampling.walkedMapCount; ++i)
        warnSlotDrawnMap(c.manager->shadingGraphManager, sampling.walkedMaps[i], c.context->sceneId,
                         c.plugin);
}

}  // namespace

// Chooses between the texture slot and the input graph for one input. Null means the slot or the
// constant serves; otherwise the result is the node that build made. The definition must stay in
// the same source file as its callers, because each passes its own lambda type and the template is
// instantiated here.
template <class Build>
ShadingNode* BRDFConversionContext::computedByGraph(int binding, std::initializer_list<const char*> names,
                                                    Build build) {
    // Bitmap networks are sampled through their texture slots and constant textures are
    // folded into them; only networks that the slots would reduce to a constant although
    // they vary (procedural maps), and bitmaps whose colour the slots would leave unmodified,
    // are evaluated by the graph. Where the graph gives no result the slot's sample stands.
    const BindingLayout& layout = kBindings[binding];
    const HLSLBRDFData& r = record();
    // A colour the graph cannot sample reads as a transparent black its blend leaves out; a
    // float has no such value, and would read as an opaque constant. The input keeps the
    // material's own value, which its slot holds and the slot's walk warned of.
    if (bindings[binding].noTexture && (r.slots[layout.firstSlot].flags & kSlotFloat)) return nullptr;
    // The kernels read a textured input from its first slot alone: an amount that is a map (a
    // light material's mapped multiplier, a bitmap or procedural) is multiplied in by the graph,
    // and so is a keyed one, which the slot would keep at its value here.
    const char* amount = bindings[binding].amount;
    // The slot suffices when four things hold: it has a texture, the bitmap needs no graph, and
    // the amount is neither mapped nor keyed. A light with a plain bitmap and a constant
    // multiplier stops here; give the multiplier keys and the same light goes on to the graph.
    if (!bindings[binding].bitmapNeedsGraph && !mapped(plugin, amount) &&
        !(amount && params::isAnimated(plugin, amount)) && r.slots[layout.firstSlot].textureIndex >= 0) {
        warnSlotDrawnMaps(*this, bindings[binding].sampling);
        return nullptr;
    }
    return builtInGraph(names, build);
}

// Runs build on the material's input graph if at least one of the named parameters is connected to
// a varying map, and returns null otherwise. Opacity calls it directly, since it has no row in
// kBindings and makes its own choice between slot and graph.
template <class Build>
ShadingNode* BRDFConversionContext::builtInGraph(std::initializer_list<const char*> names, Build build) {
    bool varies = false;
    for (const char* n : names) varies = varies || mapped(plugin, n);
    if (!varies || !manager) return nullptr;
    MaterialEx* m = material();
    if (!m) return nullptr;
    // One graph serves all inputs of the material, so it is created by the first input that needs
    // it and reused by the rest. If build adds no nodes, finish() finds the graph empty and drops
    // it.
    if (!m->inputGraph) m->inputGraph = createShadingGraph(manager->shadingGraphManager);
    ShadingGraphBuildContext context;
    context.loadContext = this->context;
    context.animation = animation;
    context.names = &manager->ownNames;
    context.channels = &m->channels;
    context.textures = manager->textureManager;
    context.material = plugin;
    return build(*m->inputGraph, context);
}

// Closes the conversion and must run after the last input, since nodes added later would not be
// part of the finalized graph. A material without a graph returns early, and its inputs keep the
// resultSlot they already had.
void BRDFConversionContext::finish() {
    // With an input graph every input reads the local result slot of its node, -1 for a
    // constant; a graph that cannot run is dropped and the inputs keep their constants.
    MaterialEx* m = material();
    ShadingGraph* graph = m->inputGraph;
    if (!graph) return;
    const char* name = plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
    // Candidate hits read only the opacity: its nodes come first, for them to run alone.
    graph->leadingOutput = opacityResult;
    // The cycle and cannotFit flags and the slot numbers of the nodes are read after this call,
    // not before it.
    graph->finalize(name, false);
    if (graph->cycle || graph->cannotFit || graph->nodes.count() == 0) {
        destroyShadingGraph(manager->shadingGraphManager, m->inputGraph);
        return;
    }
    // Each input gets the slot of its own node: if diffuse has a node in slot 3 and the others
    // have none, diffuse reads 3 and the others -1.
    for (int i = 0; i < kBindingCount; ++i)
        (record().*kBindings[i].input).resultSlot = bindings[i].result ? bindings[i].result->slot : -1;
    // Every local result slot fits the flag bits that name it.
    static_assert(kLocalResultSlots < (1 << (32 - kSlotGraphResultShift)) - 1);
    // Opacity is no BRDFInputValue with a resultSlot, so its result slot is packed into the flags
    // of its texture slot instead.
    if (opacityResult) setSlotGraphResult(record().slots[kOpacitySlot], opacityResult->slot);
}

// ---- Leaf conversions --------------------------------------------------------------------

namespace {

// Holds the parameter names and fixed settings of the leaf types, and leaves the work on slots,
// graph and constants to the context it borrows. It has no state of its own, so it lives no longer
// than one convertLeaf() call.
struct LeafConverter {
    BRDFConversionContext& c;

    HLSLBRDFData& r() { return c.record(); }
    // A texture blended over a plain value by a multiplier, the form with three parameters per
    // input.
    void triple(int binding, const char* texture, const char* value, const char* multiplier,
                bool shadow = false) {
        c.convertInput(binding, texture, value, multiplier, nullptr, shadow);
    }
    // One parameter with an optional amount. The null value and multiplier passed on are what send
    // convertInput() down its single-parameter path.
    void single(int binding, const char* name, const char* amount = nullptr, bool shadow = false) {
        c.convertInput(binding, name, nullptr, nullptr, amount, shadow);
    }
    // The reflection of a layered skin or subsurface leaf: its colour by amount, glossiness, IOR.
    void specularLayer(const char* colour, const char* amount, const char* glossiness, const char* ior) {
        single(kBindReflection, colour, amount);
        single(kBindGlossiness, glossiness);
        // The IOR of these leaves goes to refractionIOR, whereas alSurface() puts its own into
        // reflectionIOR.
        single(kBindRefractionIOR, ior);
    }
    bool flag(const char* name) { return params::getBool(c.plugin, name); }
    float number(const char* name) { return params::getFloat(c.plugin, name); }
    TsUtils::Color colour(const char* name) { return params::getColor(c.plugin, name); }
    bool black(const char* name) {
        const TsUtils::Color k = colour(name);
        return k.r == 0 && k.g == 0 && k.b == 0;
    }

    // The diffuse input and the value of its first slot, from a constant.
    void diffuseConstant(float red, float green, float blue) {
        setValue(r().diffuse, red, green, blue);
        // No texture walk has filled slot 0 on this path, so the slot is written by hand to agree
        // with the input.
        float* v = r().slots[0].value;
        v[0] = red, v[1] = green, v[2] = blue;
    }

    // Shared by the Blinn, Cook-Torrance, GGX, Phong and Ward leaves, which use the same parameter
    // names and differ in the type number passed in.
    void reflective(uint32_t brdfType) {
        r().flags |= 0x301;
        r().brdfType = static_cast<int32_t>(brdfType);
        triple(kBindReflection, "color_tex", "color", "color_tex_mult");
        triple(kBindGlossiness, "reflectionGlossiness_tex", "reflectionGlossiness",
               "reflectionGlossiness_tex_mult");
    }

    // Converts both car paint types. The second takes type 4, coat model 2, a tail and a coat IOR;
    // the first takes type 2 and coat model 1, reads "coat_strength" instead of "coat_amount", and
    // leaves the coat IOR at the record's default.
    void carPaint(bool second) {
        r().flags |= 0x100301;
        r().flags |= kBRDFCoat;
        r().brdfType = second ? 4 : 2;
        if (second) r().gtrTail = number("base_glossiness_tail");
        single(kBindDiffuse, "base_color");
        // The base reflection is expressed through the metalness input below, so the reflection
        // colour is set to black, both in the input and in its slot 4.
        setValue(r().reflection, 0, 0, 0);
        float* v = r().slots[4].value;
        v[0] = v[1] = v[2] = 0.0f;
        single(kBindMetalness, "base_reflection");
        single(kBindGlossiness, "base_glossiness");
        r().coatModel = second ? 2 : 1;
        single(kBindCoatColor, "coat_color");
        single(kBindCoatAmount, second ? "coat_amount" : "coat_strength");
        single(kBindCoatGlossiness, "coat_glossiness");
        if (second) single(kBindCoatIOR, "coat_ior");
    }

    void glass() {
        r().flags |= kBRDFRefraction;
        r().flags |= flag("affect_shadows") ? 0x380 : 0x300;
        // Needs both bits of 0x84, so it must follow the two lines that set the flags. Of the
        // values chosen above, 0x380 contains bit 0x80 and 0x300 does not, which ties the shadow
        // sampling to "affect_shadows".
        const bool shadow = (r().flags & 0x84) == 0x84;
        triple(kBindRefraction, "color_tex", "color", "color_tex_mult", shadow);
        // A connected "ior_tex" replaces "ior" outright; the two are not blended.
        single(kBindRefractionIOR, params::isConnected(c.plugin, "ior_tex") ? "ior_tex" : "ior", nullptr,
               shadow);
        undrawnDispersion();
    }

    // The kernels trace one refraction direction for all wavelengths.
    void undrawnDispersion() {
        if (!flag("dispersion_on")) return;
        warnNotRendered(c.plugin, "dispersion", false, "it refracts every colour alike");
    }

    bool connected(std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (params::isConnected(c.plugin, n)) return true;
        return false;
    }
    // The diffuse input from a builder's network in the input graph, its slot 0 from first.
    template <class Build>
    void diffuseNetwork(const char* first, const char* second, Build build) {
        // Slots 0 and 1 can hold just one or two colours of the network, while the node computes
        // the whole mix. The slots are filled all the same, to stand in where the graph gives no
        // result.
        TextureSampling sampling;
        fillTextureSlot(c.manager, *c.slot, *c.context, c.animation, 0, nullptr, c.plugin, first, nullptr,
                        nullptr, &sampling);
        if (second)
            fillTextureSlot(c.manager, *c.slot, *c.context, c.animation, 1, nullptr, c.plugin, second,
                            nullptr, nullptr, &sampling);
        MaterialEx* m = c.material();
        // Unlike builtInGraph(), there is no test here for a varying map: the callers have seen a
        // connection, and that is enough to build the network, even from constant textures.
        if (!m->inputGraph) m->inputGraph = createShadingGraph(c.manager->shadingGraphManager);
        ShadingGraphBuildContext context;
        context.loadContext = c.context;
        context.animation = c.animation;
        context.names = &c.manager->ownNames;
        context.channels = &m->channels;
        context.textures = c.manager->textureManager;
        context.material = c.plugin;
        c.bindings[kBindDiffuse].result = build(*m->inputGraph, context);
    }

    // The diffuse is "color" times "overall_color", channel by channel: 0.5 and 0.5 give 0.25.
    // With a connection on either, the graph does the product instead.
    void scatterVolume() {
        if (connected({"overall_color", "color"})) {
            diffuseNetwork("color", nullptr, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
                return buildOverallColor(g, c.plugin, b);
            });
            return;
        }
        const TsUtils::Color a = colour("color"), b = colour("overall_color");
        diffuseConstant(a.r * b.r, a.g * b.g, a.b * b.b);
    }

    // Averages four layers, each its colour times its amount. Reds of 0.8, 0.4, 0.4 and 0 at
    // amount 1 sum to 1.6 and give 0.4. A connection on one of the eight parameters moves the
    // whole mix to the graph.
    void skinDiffuse() {
        if (connected({"diffuse_color", "diffuse_amount", "shallow_color", "shallow_amount", "medium_color",
                       "medium_amount", "deep_color", "deep_amount"})) {
            diffuseNetwork("shallow_color", "shallow_amount",
                           [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
                               return buildSkinColorMix(g, c.plugin, b);
                           });
            return;
        }
        float sum[3] = {0, 0, 0};
        for (const char* layer : {"diffuse", "shallow", "medium", "deep"}) {
            // The longest name built here, "shallow_amount", takes 15 bytes with its terminator. A
            // longer layer name would be cut off by snprintf at 31 characters and miss its
            // parameter.
            char colourName[32], amountName[32];
            std::snprintf(colourName, sizeof colourName, "%s_color", layer);
            std::snprintf(amountName, sizeof amountName, "%s_amount", layer);
            const TsUtils::Color k = colour(colourName);
            const float amount = number(amountName);
            sum[0] += k.r * amount, sum[1] += k.g * amount, sum[2] += k.b * amount;
        }
        // The sum is divided by the number of layers, not by the amounts: a single white layer at
        // amount 1 with the others at 0 gives 0.25, not white.
        diffuseConstant(0.25f * sum[0], 0.25f * sum[1], 0.25f * sum[2]);
    }

    // Blends "sub_surface_color" towards "diffuse_color" by "diffuse_amount" and tints the result
    // with "overall_color". Without connections this is a constant; with one it is a graph
    // network, or the plain single-input path when the blend reduces to one colour.
    void subSurfaceDiffuse() {
        if (connected({"overall_color", "diffuse_color", "diffuse_amount", "sub_surface_color"})) {
            const TsUtils::Color o = colour("overall_color");
            const bool plainOverall = !params::isConnected(c.plugin, "overall_color") &&
                                      std::fabs(o.r - 1) + std::fabs(o.g - 1) + std::fabs(o.b - 1) < 1e-6f;
            const bool noDiffuse = !params::isConnected(c.plugin, "diffuse_amount") &&
                                   std::fabs(number("diffuse_amount")) < 1e-6f;
            // With a white tint and a diffuse amount of 0 the blend is "sub_surface_color" itself,
            // so it is converted like an ordinary colour. A bitmap there can then be sampled by
            // its slot without a graph.
            if (plainOverall && noDiffuse) {
                // As any colour input: a bitmap the slot cannot sample as set up is the graph's.
                c.fillTextureSlots(kBindDiffuse, "sub_surface_color", nullptr, nullptr, nullptr, false);
                // convertSingleInput() returns its node without recording it, which convertInput()
                // would otherwise do. Dropping this assignment would leave the diffuse without its
                // graph result in finish().
                c.bindings[kBindDiffuse].result =
                    c.convertSingleInput(kBindDiffuse, "sub_surface_color", nullptr);
                return;
            }
            diffuseNetwork("sub_surface_color", nullptr, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
                return buildSubSurfaceBlend(g, c.plugin, b);
            });
            return;
        }
        // For an amount of 0.25, a subsurface value of 0.8, a diffuse of 0.4 and a tint of 0.5
        // this gives (0.6 + 0.1) * 0.5 = 0.35.
        const float a = number("diffuse_amount");
        const TsUtils::Color s = colour("sub_surface_color"), d = colour("diffuse_color"),
                             o = colour("overall_color");
        diffuseConstant((s.r * (1 - a) + d.r * a) * o.r, (s.g * (1 - a) + d.g * a) * o.g,
                        (s.b * (1 - a) + d.b * a) * o.b);
    }

    void alSurface() {
        r().flags |= 0xB09;
        r().brdfType = params::getInt(c.plugin, "reflect1_distribution") != 0 ? 4 : 3;
        r().gtrTail = 2.0f;
        single(kBindDiffuse, "diffuse", "diffuse_strength");
        single(kBindReflection, "reflect1", "reflect1_strength");
        single(kBindGlossiness, "reflect1_roughness");
        // This IOR is fixed, not read from a parameter, so the input and slot 15 are both set by
        // hand to the same 1.6.
        setValue(r().refractionIOR, 1.6f, 0, 0);
        r().slots[15].value[0] = 1.6f;
        single(kBindReflectionIOR, "reflect1_ior");
    }

    // Order matters here. The switches are read first because shadow sampling and the Fresnel lock
    // depend on them; refraction is settled next because fog and dispersion need its final state;
    // then the remaining inputs follow, some of them sampled for shadows.
    void zelkMtl() {
        r().emissionAffectsGI = flag("self_illumination_gi") ? 1 : 0;
        r().flags |= kBRDFReflection;
        static const struct {
            const char* name;
            uint32_t bit;
        } kSwitches[] = {
            {"fresnel", kBRDFFresnel},
            {"fresnel_ior_lock", kBRDFFresnelIORLock},
            {"reflect_affect_alpha", kBRDFReflectAffectAlpha},
            {"refract_affect_alpha", kBRDFRefractAffectAlpha},
            {"refract_affect_shadows", kBRDFRefractAffectShadows},
            {"option_double_sided", kBRDFDoubleSided},
            {"option_reflect_on_back", kBRDFReflectOnBack},
            {"option_glossy_fresnel", kBRDFGlossyFresnel},
            {"option_use_roughness", kBRDFUseRoughness},
            {"coat_bump_lock", kBRDFCoatBumpLock},
            {"refract_thin_walled", kBRDFThinWalled},
        };
        for (const auto& s : kSwitches)
            if (flag(s.name)) r().flags |= s.bit;
        // For a context version of 6 or more the bit is set even if "option_glossy_fresnel" is
        // off; up to version 5 the option decides.
        if (c.context->version > 5) r().flags |= kBRDFGlossyFresnel;
        r().brdfType = params::getInt(c.plugin, "brdf_type");
        r().gtrTail = number("gtr_gamma");
        r().flags |= kBRDFCoat;
        r().coatModel = 2;

        bool shadow = false;
        const TsUtils::Color refract = colour("refract");
        // A connected map counts as refraction whatever its present value. An unconnected colour
        // needs a mean above 1e-6, so black leaves the material without refraction.
        if (params::isConnected(c.plugin, "refract") ||
            (refract.r + refract.g + refract.b) * 0.33333334f > 1e-6f) {
            r().flags |= kBRDFRefraction;
            shadow = (r().flags & kBRDFRefractAffectShadows) != 0;
            single(kBindRefraction, "refract", nullptr, shadow);
            const MaterialTextureSlot& s = r().slots[13];
            const float largest = std::max({s.value[0], s.value[1], s.value[2]});
            // A second test, on the filled slot: without a texture, a largest channel below 0.1 is
            // too weak to refract. A grey of 0.05 with a resultMultiplier of 1 passes the first
            // test but fails here, and loses its double-sided flag too.
            if (s.textureIndex == -1 && largest * s.resultMultiplier < 0.1f) {
                r().flags &= ~(kBRDFRefraction | kBRDFDoubleSided);
                shadow = false;
            }
        } else {
            r().flags &= ~kBRDFRefraction;
            shadow = false;
        }

        // Tested on the flag rather than the colour, so a refraction dropped just above brings
        // neither fog nor a dispersion warning.
        if (r().flags & kBRDFRefraction) {
            fog();
            // A thin wall bends no light apart.
            if (!flag("refract_thin_walled")) undrawnDispersion();
        }

        single(kBindDiffuse, "diffuse");
        single(kBindEmission, "self_illumination");
        single(kBindReflection, "reflect", nullptr, shadow);
        single(kBindGlossiness, "reflect_glossiness");
        single(kBindRefractionGlossiness, "refract_glossiness");
        // Under the Fresnel lock "fresnel_ior" is not read, and the reflection IOR input stays at
        // the record's default.
        if (!(r().flags & kBRDFFresnelIORLock)) single(kBindReflectionIOR, "fresnel_ior", nullptr, shadow);
        single(kBindMetalness, "metalness");
        single(kBindCoatColor, "coat_color");
        single(kBindCoatAmount, "coat_amount");
        single(kBindCoatGlossiness, "coat_glossiness");
        single(kBindCoatIOR, "coat_ior");
        single(kBindRefractionIOR, "refract_ior", nullptr, shadow);

        opacity();
        // Bump and normal maps are not converted yet: the record keeps their defaults.
        undrawnZelkParts();
    }

    // The sheen and the translucency have no lobe in the kernels.
    void undrawnZelkParts() {
        // A connected sheen colour counts as set even when its own value is black, since the map
        // supplies the colour.
        const TsUtils::Color sheen = colour("sheen_color");
        const bool sheenSet =
            params::isConnected(c.plugin, "sheen_color") || sheen.r > 0 || sheen.g > 0 || sheen.b > 0;
        const bool translucent = params::getInt(c.plugin, "translucency") != 0;
        if (!sheenSet && !translucent) return;
        warnNotRendered(c.plugin,
                        sheenSet && translucent ? "sheen and translucency"
                        : sheenSet              ? "sheen"
                                                : "translucency",
                        sheenSet && translucent, "the rest of the material is drawn as set");
    }

    void fog() {
        // A thin wall has no inside for the fog to fill.
        if (flag("refract_thin_walled")) return;
        float colourValue[3];
        if (params::isValid(c.plugin, "fog_color_tex")) {
            // The fog has no texture slot in the record. Its network is walked into a scratch
            // slot, with -1 as slot number, and just the constant found there is used.
            MaterialTextureSlot scratch = defaultTextureSlot(false);
            fillTextureSlot(c.manager, *c.slot, *c.context, c.animation, -1, &scratch, c.plugin,
                            "fog_color_tex", nullptr, nullptr, nullptr);
            std::copy(scratch.value, scratch.value + 3, colourValue);
        } else {
            const TsUtils::Color f = colour("fog_color");
            colourValue[0] = f.r, colourValue[1] = f.g, colourValue[2] = f.b;
        }
        // Channels are clamped to 0..1 before the test, so (1.2, 1, 1) counts as white. White fog
        // absorbs nothing, and the fog fields are left as they were.
        bool white = true;
        for (float& v : colourValue) {
            v = std::min(std::max(v, 0.0f), 1.0f);
            white = white && v == 1.0f;
        }
        if (white) return;
        r().fogOn = 1;
        std::copy(colourValue, colourValue + 3, r().fogColor);
        float multiplier = number("fog_mult");
        // The depth scales the distance over which the colour is reached: the inverse of the
        // multiplier. A map on it keeps the plain multiplier.
        const float depth = params::isConnected(c.plugin, "fog_depth") ? 1.0f : number("fog_depth");
        // A multiplier of 2 at depth 4 becomes 0.5. A depth of 0 or less skips the division and
        // keeps the plain multiplier.
        if (depth > 0.0f) multiplier /= depth;
        // The scene's unit scale is applied times 100, so a scale of 0.01 leaves the multiplier
        // unchanged.
        if (flag("fog_unit_scale_on"))
            multiplier *= c.manager->getSceneUnitScale(c.context->sceneId) * 100.0f;
        r().fogMultiplier = multiplier;
        const float bias = number("fog_bias");
        // Turns a signed bias into a positive exponent: 1 gives 0.5, 0 gives 1, and -1 gives 2.
        // The two formulas meet at 1, so there is no jump where the sign changes.
        r().fogBiasExponent = bias > 0.0f ? 1.0f / (1.0f + bias) : 1.0f - bias;
    }

    // Fills the opacity slot and encodes the case in its textureIndex: 0 or more is a bitmap, -1
    // an opaque constant, -2 a constant of practically zero, -3 a value the candidate hits must
    // read. convertBRDF() later flags the geometry for opacity on anything but -1, so each early
    // return here settles that flag as well.
    void opacity() {
        const bool coloured = params::getInt(c.plugin, "opacity_source") == 1;
        const char* name = coloured ? "opacity_color" : "opacity";
        MaterialTextureSlot& slot = r().slots[kOpacitySlot];
        // "opacity" is read as a float and "opacity_color" as a colour, so the slot's type flag is
        // set to the chosen one before the slot is filled.
        slot.flags = coloured ? (slot.flags & ~kSlotFloat) : (slot.flags | kSlotFloat);
        TextureSampling sampling;
        sampling.shadow = true;
        fillTextureSlot(c.manager, *c.slot, *c.context, c.animation, kOpacitySlot, nullptr, c.plugin, name,
                        nullptr, nullptr, &sampling);
        MaterialTextureSlot& filled = r().slots[kOpacitySlot];
        // As a colour input's: a bitmap the slot cannot place is sampled by the input graph,
        // which the candidate hits then evaluate; the slot stays for where it gives no result.
        if (filled.textureIndex >= 0 && sampling.bitmapNeedsGraph())
            c.opacityResult = c.builtInGraph({name}, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
                return buildColorTimesAmount(g, c.plugin, name, nullptr, b, 0);
            });
        else if (filled.textureIndex >= 0)
            warnSlotDrawnMaps(c, sampling);
        if (filled.textureIndex != -1) return;
        if (params::isConnected(c.plugin, name)) {
            // A procedural map (no bitmap for the slot) is computed by the input graph alone;
            // the slot becomes an opaque constant, which marks the material as not opaque to
            // the any-hit kernels and stands in where the graph gives no result.
            c.opacityResult = c.builtInGraph({name}, [&](ShadingGraph& g, ShadingGraphBuildContext& b) {
                return buildColorTimesAmount(g, c.plugin, name, nullptr, b, 0);
            });
            if (c.opacityResult) {
                filled.textureIndex = -3;
                filled.value[0] = filled.value[1] = filled.value[2] = 1.0f;
                filled.resultMultiplier = 1.0f;
            }
            return;
        }
        // A keyed opacity is read from the slot's constant at every frame, whatever its first one.
        if (isKeyedParam(c.plugin, name)) {
            filled.textureIndex = -3;
            return;
        }
        const float level = coloured ? filled.value[0] + filled.value[1] + filled.value[2] : filled.value[0];
        // For a coloured opacity the level is the sum of the channels, so all of them must be near
        // 0 for the surface to count as invisible.
        if (level < 1e-6f) {
            filled.textureIndex = -2;
            return;
        }
        // A constant below full opacity must still let light through: the candidate hits then
        // read the slot's constant as they would a map.
        const float grey = (coloured ? level / 3.0f : level) * filled.resultMultiplier;
        // A colour of (0.6, 0.6, 0.6) has level 1.8 and grey 0.6, so it gets -3. A grey of 1 or
        // more keeps -1, which lets rays treat the surface as opaque.
        if (grey < 1.0f) filled.textureIndex = -3;
    }
};

// The ways a leaf can be converted, fewer than the plugin types since several types share one.
// None marks a type that is no leaf. A new value needs an entry in leafOf() and a case in
// convertLeaf().
enum class Leaf {
    None,
    Blinn,
    GGX,
    Phong,
    Ward,
    Mirror,
    CarPaint,
    CarPaint2,
    Diffuse,
    Glass,
    Light,
    LightMesh,
    ScatterVolume,
    Skin,
    SSS2,
    SSS2Complex,
    Flakes,
    PointParticle,
    AlSurface,
    ZelkMtl,
};

// Matches the type name exactly, including case. A name that is not in the table gives None, which
// convertBRDF() reports as unsupported.
Leaf leafOf(const char* type) {
    static const struct {
        const char* type;
        Leaf leaf;
    } kLeaves[] = {
        {"BRDFBlinn", Leaf::Blinn},
        {"BRDFCookTorrance", Leaf::Blinn},
        {"BRDFGGX", Leaf::GGX},
        {"BRDFPhong", Leaf::Phong},
        {"BRDFWard", Leaf::Ward},
        {"BRDFMirror", Leaf::Mirror},
        {"BRDFCarPaint", Leaf::CarPaint},
        {"BRDFCarPaint2", Leaf::CarPaint2},
        {"BRDFDiffuse", Leaf::Diffuse},
        {"BRDFDiffuse_forSSS", Leaf::Diffuse},
        {"BRDFSSS", Leaf::Diffuse},
        {"BRDFGlass", Leaf::Glass},
        {"BRDFGlassGlossy", Leaf::Glass},
        {"BRDFLight", Leaf::Light},
        {"LightMesh", Leaf::LightMesh},
        {"BRDFScatterVolume", Leaf::ScatterVolume},
        {"BRDFSkinComplex", Leaf::Skin},
        {"BRDFSSS2", Leaf::SSS2},
        {"BRDFSSS2Complex", Leaf::SSS2Complex},
        {"BRDFStochasticFlakes", Leaf::Flakes},
        {"BSDFPointParticle", Leaf::PointParticle},
        {"BRDFAlSurface", Leaf::AlSurface},
        {"BRDFZelkMtl", Leaf::ZelkMtl},
        {"BRDFToonMtl", Leaf::ZelkMtl},
    };
    for (const auto& entry : kLeaves)
        if (std::strcmp(entry.type, type) == 0) return entry.leaf;
    return Leaf::None;
}

// Light scattered beneath the surface is not traced: such a leaf is its colours' diffuse.
bool scattersBeneath(Leaf leaf, ZelkPlugin* plugin) {
    // BRDFSSS shares Leaf::Diffuse with types that have no scattering, so it has to be told apart
    // by its type name.
    return leaf == Leaf::ScatterVolume || leaf == Leaf::Skin || leaf == Leaf::SSS2 ||
           leaf == Leaf::SSS2Complex ||
           (leaf == Leaf::Diffuse && std::strcmp(params::typeName(plugin), "BRDFSSS") == 0);
}

// Sets the flags and model of one leaf, has its inputs converted and closes with finish(). What a
// case does not set keeps the value the record already had.
void convertLeaf(Leaf leaf, BRDFConversionContext& c) {
    LeafConverter l{c};
    HLSLBRDFData& r = c.record();
    if (scattersBeneath(leaf, c.plugin))
        warnNotRendered(c.plugin, "scattering beneath the surface", false,
                        "it shows as a diffuse surface of its colours, lit only where the light falls");
    switch (leaf) {
        case Leaf::Blinn:
            l.reflective(1);
            break;
        case Leaf::GGX:
            l.reflective(4);
            r.gtrTail = l.number("gtr_gamma");
            break;
        case Leaf::Phong:
            l.reflective(0);
            break;
        case Leaf::Ward:
            l.reflective(2);
            break;
        case Leaf::Mirror:
            r.flags |= 0x301;
            // Same type number as Blinn, but no glossiness is converted: a mirror leaves that
            // input at the record's default.
            r.brdfType = 1;
            l.triple(kBindReflection, "color_tex", "color", "color_tex_mult");
            break;
        case Leaf::CarPaint:
        case Leaf::CarPaint2:
            l.carPaint(leaf == Leaf::CarPaint2);
            break;
        case Leaf::Diffuse:
            r.flags |= 0x300;
            l.triple(kBindDiffuse, "color_tex", "color", "color_tex_mult");
            break;
        case Leaf::Glass:
            l.glass();
            break;
        case Leaf::Light:
            // One-sided unless it says otherwise: its back is dark to every ray.
            r.flags |= kBRDFReflectOnBack | (l.flag("doubleSided") ? kBRDFDoubleSided : 0u);
            l.single(kBindEmission, "color", "colorMultiplier");
            c.record().emissionAffectsGI = l.flag("affect_gi") ? 1 : 0;
            if (params::isConnected(c.plugin, "transparency") || !l.black("transparency"))
                warnNotRendered(c.plugin, "transparency", false, "it is drawn opaque");
            // Emission is exposed as the rest of the picture: a material asking otherwise is told.
            if (l.flag("compensateExposure"))
                logWarning(
                    "Light material '%s' asks to compensate the camera's exposure, which the renderer "
                    "does not do: it glows at its colour under the camera's exposure.",
                    c.plugin && c.plugin->getPluginName() ? c.plugin->getPluginName() : "");
            break;
        case Leaf::LightMesh:
            r.flags |= 0x300;
            r.emissionAffectsGI = 1;
            // A disabled mesh light still gets its material and flags, but its emission input is
            // left untouched.
            if (l.flag("enabled")) l.single(kBindEmission, "color", "intensity");
            break;
        case Leaf::ScatterVolume:
            r.flags |= 0x300;
            l.scatterVolume();
            break;
        case Leaf::Skin:
            r.flags |= 0x319;
            l.skinDiffuse();
            l.specularLayer("primary_reflecton_color", "primary_reflection_amount",
                            "primary_reflection_glossiness", "primary_reflection_fresnel_ior");
            break;
        case Leaf::SSS2:
            r.flags |= 0x300;
            l.single(kBindDiffuse, "diffuse_reflectance");
            break;
        case Leaf::SSS2Complex:
            r.flags |= 0x319;
            l.subSurfaceDiffuse();
            l.specularLayer("specular_color", "specular_amount", "specular_glossiness", "ior");
            break;
        case Leaf::Flakes:
            r.flags |= 0x301;
            r.brdfType = 4;
            l.single(kBindReflection, "reflect_filter");
            l.single(kBindGlossiness, "hilight_glossiness");
            break;
        case Leaf::PointParticle:
            r.flags |= 0x300;
            l.single(kBindDiffuse, "diffuse_color");
            break;
        case Leaf::AlSurface:
            l.alSurface();
            break;
        case Leaf::ZelkMtl:
            l.zelkMtl();
            // This material carries its bump parameters itself, with no BRDFBump around it, so the
            // conversion is given the leaf plugin and a mode of its own. It writes to the same
            // slot.
            c.manager->brdfs().convertBump(*c.slot, c.plugin, BRDFConverter::kBumpModeZelkMtl, *c.context,
                                           c.animation);
            break;
        case Leaf::None:
            break;
    }
    c.finish();
}

}  // namespace

// ---- The walk ----------------------------------------------------------------------------

void BRDFConverter::convertBRDF(int32_t& slot, ZelkPlugin* plugin, const MaterialLoadContext& context,
                                const AnimationContext* animation) {
    // Remembered to tell a slot allocated during this walk from one the caller already owned:
    // after a cycle just the former is freed.
    const int32_t slotAtEntry = slot;
    const char* given = plugin ? plugin->getPluginName() : "";
    // Ends as the type of the last plugin visited and later decides the material's kind. For
    // MtlSingleBRDF over BRDFBump over BRDFGGX it is "BRDFGGX".
    const char* lastType = "";
    TsUtils::Table<ZelkPlugin*> visited;
    bool cycle = false;
    ZelkPlugin* current = plugin;
    while (current) {
        // Plugins are compared by address, so two that share a name are not mistaken for a cycle.
        // Without this test, a wrapper that leads back to itself would loop forever.
        if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
            logWarning("Cyclic reference to plug-in %s, while loading BRDF %s.", current->getPluginName(),
                       given);
            cycle = true;
            break;
        }
        visited.add(current);
        const char* type = params::typeName(current);
        lastType = type;
        if (std::strcmp(type, "BRDFBump") == 0) {
            // The bump fields first, then the base BRDF into the same slot.
            convertBump(slot, current, kBumpModeBRDFBump, context, animation);
            // A missing base ends the loop without a warning, as does a missing link in the other
            // two wrappers.
            current = params::getPlugin(current, "base_brdf");
        } else if (std::strcmp(type, "BRDFLayered") == 0) {
            current = renderedLayerOf(current);
        } else if (std::strcmp(type, "MtlSingleBRDF") == 0) {
            current = params::getPlugin(current, "brdf");
        } else if (const Leaf leaf = leafOf(type); leaf != Leaf::None) {
            // A fresh context for the one leaf of the walk. It works on the caller's slot
            // variable, so the leaf joins whatever a bump wrapper has already put there.
            BRDFConversionContext c;
            c.init(&m_manager, context, animation, slot, current);
            convertLeaf(leaf, c);
            break;
        } else {
            logWarning("Unsupported or unexpected plug-in type %s (plug-in %s), while loading BRDF %s.", type,
                       current->getPluginName(), given);
            break;
        }
    }
    if (cycle && slotAtEntry == kNoMaterial && slot != kNoMaterial) {
        // What the loop converted before it closed is dropped: the plugin has no material.
        m_manager.freeSlot(brdfSlotToIndex(slot));
        slot = kNoMaterial;
    }
    // From here on the slot is used as an index, so a walk that produced no material has to leave
    // first.
    if (slot == kNoMaterial) return;

    // Fetched after the walk, when the slot number is final and the leaf has collected its
    // channels and graphs.
    MaterialEx* material = m_manager.brdfMaterials[slot];
    HLSLBRDFData& record = m_manager.brdfRecords[slot];
    material->kind = materialKindOfType(lastType);
    record.channelCount = material->channels.count;
    record.namedChannelBits = 0;
    // Copies the material's channels to the record and to the geometry. Bit i of namedChannelBits
    // marks an entry of kind 1: kinds 1, 0, 1 give binary 101, or 5.
    for (int32_t i = 0; i < material->channels.count; ++i) {
        const ChannelEntry& entry = material->channels.entries[i];
        if (entry.kind == 1) record.namedChannelBits |= 1u << i;
        record.channelValues[i] = entry.value;
        material->geometry.insertChannel(entry);
    }
    // A refraction that affects shadows is read by the shadow rays' any-hit kernel, as opacity is:
    // its instances are not opaque to rays.
    if (record.slots[kOpacitySlot].textureIndex != -1 || refractionAffectsShadows(record.flags))
        material->geometry.flags |= kGeometryOpacity;
    if (record.flags & kBRDFRefraction) material->geometry.flags |= kGeometryRefraction;
    // Gathered after finish() has dealt with graphs that cannot run, and given to record and
    // geometry alike so that both agree on what the graphs need.
    const uint32_t graphFlags = shadingGraphFlags(material->inputGraph) |
                                shadingGraphFlags(material->bumpGraph) |
                                shadingGraphFlags(material->normalGraph);
    record.flags |= graphFlags;
    material->geometry.flags |= graphFlags;
    // Uses the name of the plugin the walk started from, not of the leaf it reached, so two
    // wrappers around one BRDF are hashed by their own names.
    record.materialId = materialIdHash(given, context.sourceId);
    // Outside live link, a material whose textures change by frame, in its slots or in one of its
    // three graphs, is listed by slot in m_animated.
    if (!context.liveLink &&
        (material->frameTextureSources.count() > 0 || shadingGraphHasAnimatedBitmaps(material->inputGraph) ||
         shadingGraphHasAnimatedBitmaps(material->bumpGraph) ||
         shadingGraphHasAnimatedBitmaps(material->normalGraph)))
        m_animated.insert(static_cast<uint32_t>(slot));
}

// Returns the BRDF slot for a plugin, converting it on first use. Plugin and context together make
// the key, so the same plugin may be converted again under another context. A null plugin gives
// kNoMaterial before a key is made.
int32_t BRDFConverter::loadBRDF(ZelkPlugin* plugin, const MaterialLoadContext& context,
                                const AnimationContext* animation) {
    if (!plugin) return kNoMaterial;
    const MaterialKey key = m_manager.makeKey(plugin, context);
    const uint32_t found = m_manager.keyToIndex.find(key);
    // find() answers with the table's capacity when the key is absent, so another value is a
    // position holding a finished conversion.
    if (found != m_manager.keyToIndex.capacity()) return indexToBRDFSlot(m_manager.keyToIndex.valueAt(found));
    m_manager.recordsDirty = true;
    int32_t slot = kNoMaterial;
    convertBRDF(slot, plugin, context, animation);
    if (context.liveLink) {
        // Under live link a failed conversion returns before its key is mapped, so the next load
        // tries again. Otherwise the key is mapped even when the slot is kNoMaterial.
        if (slot == kNoMaterial) return kNoMaterial;
        recordLiveLinkMaterial(context.liveLink, plugin, brdfSlotToIndex(slot));
    }
    m_manager.mapKey(key, brdfSlotToIndex(slot));
    return slot;
}

}  // namespace nebx
