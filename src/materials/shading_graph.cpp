#include "src/materials/shading_graph.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/zelk/parameter_list.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "Data/records/shading_graph_nodes.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/plugin_params.h"
#include "src/materials/shading_graph_anim.h"
#include "src/materials/texture_input_fallback.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

// ---- ShadingNodeParam ----

int32_t ShadingNodeParam::elementSize(int32_t type) {
    switch (type) {
        case kValueIntList:
        case kValueFloatList:
            return 4;
        case kValueColorList:
        case kValueVectorList:
            return 12;
        case kValueFloatTextureList:
        case kValueAColorTextureList:
            return int32_t(sizeof(ShadingTexElement));
        default:
            return 0;
    }
}

void ShadingNodeParam::init(int32_t valueType) {
    release();
    type = valueType;
    count = 0;
    isSet = 0;
    isAnimated = 0;
    v = {};
    link = kUnlinked;
    subGraph = nullptr;
    if (type == kValueAColor) v.f[3] = 1.0f;
    if (type == kValueMatrix || type == kValueTransform) {
        auto* m = static_cast<float*>(std::calloc(12, sizeof(float)));
        m[0] = m[4] = m[8] = 1.0f;
        data = m;
    }
}

void ShadingNodeParam::release() {
    std::free(data);
    data = nullptr;
    count = 0;
    type = 0;
}

void ShadingNodeParam::assignElements(const void* source, int32_t n) {
    const int32_t size = elementSize(type);
    if (n < 0) n = 0;
    void* block = n > 0 && size > 0 ? std::malloc(size_t(n) * size_t(size)) : nullptr;
    if (block) std::memcpy(block, source, size_t(n) * size_t(size));
    std::free(data);
    data = block;
    count = block ? n : 0;
}

bool ShadingNodeParam::isConstant() const {
    if (isTexture()) return link < 0;
    if (isTextureList()) {
        for (int32_t i = 0; i < count; ++i)
            if (elements()[i].link >= 0) return false;
        return true;
    }
    return true;
}

// ---- ShadingNode ----

ShadingNode::ShadingNode(ShadingGraph* graph, const ShadingNodeType* type, uint32_t index)
    : graph(graph), type(type), index(index) {
    paramCount = type ? type->paramCount : 0;
    params = paramCount > 0 ? new ShadingNodeParam[paramCount] : nullptr;
    for (int32_t i = 0; i < paramCount; ++i) params[i].init(type->params[i].valueType);
}

ShadingNode::~ShadingNode() { delete[] params; }

int32_t ShadingNode::findParamIndex(const char* name) const {
    if (!name || !type) return -1;
    for (int32_t i = 0; i < type->paramCount; ++i)
        if (std::strcmp(type->params[i].name, name) == 0) return i;
    return -1;
}

ShadingNodeParam* ShadingNode::findParam(const char* name) {
    const int32_t i = findParamIndex(name);
    return i >= 0 ? &params[i] : nullptr;
}

void ShadingNode::linkParam(const char* name, int32_t link) {
    if (ShadingNodeParam* p = findParam(name)) {
        p->link = link;
        p->isSet = 1;
    }
}

void ShadingNode::selectOutput(const char* name, int32_t resultType) {
    if (!type || type->outputCount <= 0) return;
    const NodeOutputDesc* chosen = &type->outputs[0];
    if (name && *name) {
        for (int32_t i = 0; i < type->outputCount; ++i)
            if (std::strcmp(type->outputs[i].name, name) == 0) {
                chosen = &type->outputs[i];
                break;
            }
    } else {
        for (int32_t i = 0; i < type->outputCount; ++i)
            if (!*type->outputs[i].name && type->outputs[i].resultType == resultType) {
                chosen = &type->outputs[i];
                break;
            }
    }
    outputId = chosen->outputId;
    outputWidth = chosen->width;
    if (std::strcmp(type->name, "TexSampler") == 0 && std::strcmp(chosen->name, "frame_time") == 0)
        usesFrameTime = 1;
}

// ---- ShadingGraph ----

ShadingGraph::ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent)
    : manager(manager), parent(parent), m_animDestinations(std::make_unique<ShadingGraphAnimDstPool>()) {}

ShadingGraph::~ShadingGraph() {
    // The sequences go first: their destinations point into the nodes and go back to the
    // pool. A manager that went first took its sequences (and their destinations) with it.
    AnimSequenceManager::releaseDestinations(sequenceManager, sequences);
    m_animDestinations->clear();
    for (ShadingNode* node : nodes) delete node;
    for (SubGraphEntry& entry : subGraphs) delete entry.graph;
    for (TextureRef& ref : textureRefs) releaseTextureRef(ref);
    for (TextureRef& ref : sequenceTextureRefs) releaseTextureRef(ref);
}

ShadingNode* ShadingGraph::createNode(const ShadingNodeType* type) {
    if (!type) return nullptr;
    auto* node = new ShadingNode(this, type, uint32_t(nodes.count()));
    node->fromTexture = fromTexture;
    nodes.add(node);
    if (type->onCreate) type->onCreate(this, node->params);
    return node;
}

ShadingNode* ShadingGraph::createNodeByName(const char* typeName) {
    if (!typeName || !*typeName) return nullptr;
    const ShadingNodeType* type = manager ? manager->findNodeType(typeName) : nullptr;
    if (type) return createNode(type);
    for (const TsUtils::CharString& known : unsupported)
        if (std::strcmp(known.c_str(), typeName) == 0) return nullptr;
    unsupported.add(TsUtils::CharString(typeName));
    return nullptr;
}

namespace {
int32_t appendConstant(TsUtils::Table<ShadingGraph::Constant>& table, const float* value, int32_t n) {
    ShadingGraph::Constant c{};
    std::memcpy(c.w, value, size_t(n) * sizeof(float));
    table.add(c);
    return -table.count();
}
}  // namespace

int32_t ShadingGraph::addFloatConstant(float value) { return appendConstant(constants, &value, 1); }
int32_t ShadingGraph::addVectorConstant(const float value[3]) { return appendConstant(constants, value, 3); }
int32_t ShadingGraph::addAColorConstant(const float value[4]) { return appendConstant(constants, value, 4); }

const float* ShadingGraph::constantValue(int32_t link) const {
    if (link >= 0 || link == int32_t(0x80000000u)) return nullptr;
    const int32_t k = -link - 1;
    return k < constants.count() ? reinterpret_cast<const float*>(constants[k].w) : nullptr;
}

void ShadingGraph::dropLastNode(ShadingNode* node) {
    if (!node || nodes.count() == 0 || nodes[nodes.count() - 1] != node) return;
    nodes.setCount(nodes.count() - 1);
    delete node;
}

void ShadingGraph::markChanged() {
    for (ShadingGraph* g = this; g; g = g->parent) g->changed = 1;
    if (manager) manager->graphsChanged = 1;
}

void ShadingGraph::addAnimSequence(AnimSequenceManager* sequencesOwner, AnimSequence* sequence) {
    if (!sequence || !sequencesOwner) return;
    sequencesOwner->linkDestination(sequences, sequence);
    sequenceManager = sequencesOwner->ref();
}

void ShadingGraph::takeTextureRefs(TsUtils::Table<TextureRef>& out) {
    // Moving a reference keeps its count: the graph's copy goes as the caller's arrives.
    for (TextureRef& ref : textureRefs) out.add(ref);
    textureRefs.setCount(0);
    for (TextureRef& ref : sequenceTextureRefs) out.add(ref);
    sequenceTextureRefs.setCount(0);
    for (SubGraphEntry& entry : subGraphs) entry.graph->takeTextureRefs(out);
}

void ShadingGraph::setTexturesInUse(bool state) {
    const uint8_t s = state ? 1 : 0;
    auto apply = [s](TsUtils::Table<TextureRef>& refs) {
        for (TextureRef& ref : refs) {
            if (ref.pinned == s) continue;
            if (ref.manager && ref.index >= 0 && ref.manager->hasTexture(ref.index)) {
                const int32_t after = ref.manager->addPins(ref.index, s ? 1 : -1);
                const int32_t before = after - (s ? 1 : -1);
                if (before == 0 || after == 0) ref.manager->markPinsChanged();
            }
            ref.pinned = s;
        }
    };
    apply(textureRefs);
    apply(sequenceTextureRefs);
    for (SubGraphEntry& entry : subGraphs) entry.graph->setTexturesInUse(state);
    texturesInUse = s;
}

bool ShadingGraph::updateImageSequences(const PathResolver* resolver, int32_t frame,
                                        TextureRequests* textures) {
    TsUtils::Table<TextureRef> previous;
    for (TextureRef& ref : sequenceTextureRefs) previous.add(ref);
    sequenceTextureRefs.setCount(0);
    bool changedHere = false;
    for (ShadingNode* node : nodes)
        if (node && node->updateImageSequence(resolver, frame, textures)) changedHere = true;
    for (TextureRef& ref : previous) releaseTextureRef(ref);
    // The new references take the graph's in-use state.
    for (TextureRef& ref : sequenceTextureRefs) {
        if (ref.pinned == texturesInUse) continue;
        if (ref.manager && ref.index >= 0 && ref.manager->hasTexture(ref.index)) {
            const int32_t delta = texturesInUse ? 1 : -1;
            const int32_t after = ref.manager->addPins(ref.index, delta);
            if (after == 0 || after - delta == 0) ref.manager->markPinsChanged();
        }
        ref.pinned = texturesInUse;
    }
    if (changedHere) markChanged();
    bool changed = changedHere;
    for (SubGraphEntry& entry : subGraphs)
        if (entry.graph && entry.graph->updateImageSequences(resolver, frame, textures)) changed = true;
    return changed;
}

// ---- Building ----

namespace {

// The number of floats of a list parameter at time 0 (a single value counts as one); 0 when
// the plugin does not set it.
int32_t floatListLength(ZelkPlugin* plugin, const char* name) {
    TsUtils::ZelkPluginParameter* value = pluginParamValue(plugin, findPluginParamIndex(plugin, name));
    if (!value) return 0;
    const int32_t shared = value->getFloatList(0.0).count();
    if (shared > 0) return shared;
    const int32_t n = value->getCount(0.0);
    return n < 0 ? 1 : n;
}

void appendBumpSuffix(std::string& key, const ShadingGraphBuildContext& context) {
    if (context.bumpMode == 1) key += ":bumpU";
    if (context.bumpMode == 2) key += ":bumpV";
    if (context.normalMap) key += ":normalMap";
}

bool isOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// The outermost graph of a graph tree.
ShadingGraph* rootOf(ShadingGraph* graph) {
    while (graph->parent) graph = graph->parent;
    return graph;
}

void linkParam(ShadingNode* node, const char* name, int32_t link) {
    if (ShadingNodeParam* p = node ? node->findParam(name) : nullptr) {
        p->link = link;
        p->isSet = 1;
    }
}

void setBoolParam(ShadingNode* node, const char* name, bool value) {
    if (ShadingNodeParam* p = node->findParam(name)) {
        p->v.b = value ? 1 : 0;
        p->isSet = 1;
    }
}

// Marks a generator of a bump graph's u or v copy to read one step on, and one of a normal
// map's graph as such.
void markBumpCopy(ShadingNode* n, const ShadingGraphBuildContext& context) {
    if (context.bumpMode == 0 && !context.normalMap) return;
    if (!isOneOf(n->type->name, {"UVWGenChannel", "TexTriPlanar", "UVWGenRandomizer", "UVWGenBercon",
                                 "UVWGenMayaPlace2dTexture", "UVWGenSelect", "UVWGenObject"}))
        return;
    const int32_t bits =
        (context.bumpMode == 1 ? 1 : 0) | (context.bumpMode == 2 ? 2 : 0) | (context.normalMap ? 4 : 0);
    if (ShadingNodeParam* p = n->findParam("bump_flags__")) p->v.i = bits;
    if (isOneOf(n->type->name, {"UVWGenChannel", "UVWGenBercon"}))
        if (ShadingNodeParam* p = n->findParam("bump_sampling_offset__")) p->v.f[0] = 0.0009765625f;
}

// The generator of the bitmaps without one of their own: the default channel, unplaced, one
// for the graph and each bump copy. No plugin name holds a space, so the key is no plugin's.
ShadingNode* defaultGenerator(ShadingGraph& graph, const ShadingGraphBuildContext& context) {
    std::string key = "default generator";
    appendBumpSuffix(key, context);
    const uint32_t i = graph.nodesByName.find(key.c_str());
    if (i < graph.nodesByName.capacity()) return graph.nodesByName.valueAt(i);
    ShadingNode* u = buildChannelGenerator(graph, ChannelPlacement());
    if (!u) return nullptr;
    markBumpCopy(u, context);
    graph.nodesByName.insert(key.c_str(), u);
    return u;
}

// Names a map the kernels do not draw as it is set, once in the scene's load: what is not
// drawn and what shows instead, in the material the map is read for when it is known.
void warnMapNotDrawn(ShadingGraphManager* manager, ZelkPlugin* map, int32_t scene, ZelkPlugin* material,
                     const char* parts, bool plural, const std::string& shows) {
    if (manager && !manager->firstMapWarning(scene, map)) return;
    std::string text = shows;
    if (material && material->getPluginName())
        text =
            std::string("in ") + params::typeName(material) + " " + material->getPluginName() + " " + shows;
    warnNotRendered(map, parts, plural, text.c_str());
}

void warnMapNotDrawn(ShadingGraphManager* manager, ZelkPlugin* map, const ShadingGraphBuildContext& context,
                     const char* parts, bool plural, const std::string& shows) {
    const int32_t scene = context.loadContext ? context.loadContext->sceneId : -1;
    warnMapNotDrawn(manager, map, scene, context.material, parts, plural, shows);
}

const char* patternOf(ZelkPlugin* map) {
    return std::strncmp(params::typeName(map), "UVWGen", 6) == 0 ? "mapping" : "pattern";
}

// What a map without a node type of its own is drawn as: the fallback table's input.
std::string fallbackDrawn(const TextureInputFallback& f) {
    if (!f.firstInput) return "what it feeds keeps its own value";
    if (f.secondInput)
        return std::string("it is drawn as the mean of its ") + f.firstInput + " and " + f.secondInput;
    if (f.elementIndex >= 0) return std::string("it is drawn as the first of its ") + f.firstInput;
    return std::string("it is drawn as its ") + f.firstInput;
}

// A colour correction's advanced lightness and hue tint, which the kernels do not apply, named
// wherever it is read.
void warnCorrectionNotDrawn(ShadingGraphManager* manager, ZelkPlugin* plugin, int32_t scene,
                            ZelkPlugin* material) {
    const bool advanced = params::getInt(plugin, "lightness_mode") != 0;
    const bool tinted = params::getFloat(plugin, "tint_strength") != 0.0f;
    if (!advanced && !tinted) return;
    warnMapNotDrawn(manager, plugin, scene, material,
                    advanced && tinted ? "advanced lightness and hue tint"
                    : advanced         ? "advanced lightness"
                                       : "hue tint",
                    advanced && tinted,
                    advanced && tinted ? "it is drawn without them"
                    : advanced         ? "it is drawn without its lightness"
                                       : "it is drawn untinted");
}

// A map whose node the kernels do not evaluate, or evaluate in part, is named in a warning.
// A pass-through passes its input on unchanged, except the dirt, which stands in its
// unoccluded colour.
void warnUnevaluatedNode(ShadingGraph* graph, ShadingNode* n, ZelkPlugin* plugin,
                         const ShadingGraphBuildContext& context) {
    const ShadingNodeType* type = n->type;
    const char* typeName = type->name;
    if (std::strcmp(typeName, "ColorCorrection") == 0) {
        warnCorrectionNotDrawn(graph->manager, plugin,
                               context.loadContext ? context.loadContext->sceneId : -1, context.material);
        return;
    }
    if (nodeTypeEvaluated(uint32_t(type->index))) return;
    if (std::strcmp(typeName, "TexDirt") == 0)
        return warnMapNotDrawn(graph->manager, plugin, context, "pattern", false,
                               fallbackDrawn(findTextureInputFallback(typeName)));
    int32_t through = -1;
    if (type->isPassThrough && type->isPassThrough(graph, n, n->params, n->outputId, &through)) return;
    warnMapNotDrawn(graph->manager, plugin, context, patternOf(plugin), false,
                    "what it feeds shows its constant colour");
}

}  // namespace

void warnSlotDrawnMap(ShadingGraphManager* manager, ZelkPlugin* map, int32_t sceneId, ZelkPlugin* material) {
    if (!manager || !map) return;
    const char* typeName = params::typeName(map);
    if (std::strcmp(typeName, "ColorCorrection") == 0) {
        warnCorrectionNotDrawn(manager, map, sceneId, material);
        return;
    }
    const TextureInputFallback f = findTextureInputFallback(typeName);
    if (!f.firstInput) return;
    // A type the kernels evaluate has its own rule; one whose pass-through depends on its
    // settings cannot be told from here, and is named when a graph is built for it.
    if (const ShadingNodeType* type = manager->findNodeType(typeName)) {
        if (nodeTypeEvaluated(uint32_t(type->index))) return;
        if (type->isPassThrough && std::strcmp(typeName, "TexDirt") != 0) return;
    }
    warnMapNotDrawn(manager, map, sceneId, material, patternOf(map), false, fallbackDrawn(f));
}

ShadingGraph* ShadingGraph::findSubGraph(const char* key) const {
    const uint32_t i = subGraphIndex.find(key);
    return i < subGraphIndex.capacity() ? subGraphs[subGraphIndex.valueAt(i)].graph : nullptr;
}

ShadingGraph* ShadingGraph::addSubGraph(const char* key) {
    auto* graph = new ShadingGraph(manager, this);
    SubGraphEntry entry;
    entry.key = TsUtils::CharString(key);
    entry.graph = graph;
    subGraphIndex.insert(key, subGraphs.count());
    subGraphs.add(std::move(entry));
    return graph;
}

ShadingNode* ShadingGraph::getOrCreateTextureNode(ZelkPlugin* plugin, const char* outputName,
                                                  int32_t resultType, bool isOutput,
                                                  ShadingGraphBuildContext& context) {
    if (!plugin) return nullptr;
    const char* pluginName = plugin->getPluginName() ? plugin->getPluginName() : "";
    std::string key = std::string(pluginName) + ":" + (outputName ? outputName : "");
    appendBumpSuffix(key, context);
    {
        const uint32_t i = nodesByName.find(key.c_str());
        if (i < nodesByName.capacity()) {
            ShadingNode* found = nodesByName.valueAt(i);
            if (isOutput) found->isOutput = 1;
            return found;
        }
    }

    // A texture that is reached again while its own inputs are read closes a loop.
    TsUtils::Table<ZelkPlugin*>& building = rootOf(this)->m_building;
    for (ZelkPlugin* p : building)
        if (p == plugin) {
            ::logWarning("Texture %s is connected to itself through its inputs; the loop is cut there.",
                         pluginName);
            return nullptr;
        }
    building.add(plugin);
    struct Pop {
        TsUtils::Table<ZelkPlugin*>& stack;
        ~Pop() { stack.setCount(stack.count() - 1); }
    } pop{building};

    const char* typeName = params::typeName(plugin);
    ShadingNode* result = nullptr;
    bool special = false;
    if (std::strcmp(typeName, "UVWGenPlanarWorld") == 0) {
        if (ShadingNode* n = createNodeByName("UVWGenChannel")) {
            n->selectOutput("", resultType);
            n->readFromPlugin(plugin, context);
            setBoolParam(n, "is_UVWGenPlanarWorld", true);
            result = n;
            special = true;
        }
    } else if (std::strcmp(typeName, "TexBezierCurveColor") == 0) {
        result = buildBezierCurveColor(plugin, context);
        special = result != nullptr;
    }

    if (!special) {
        if (ShadingNode* n = createNodeByName(typeName)) {
            n->readFromPlugin(plugin, context);
            markBumpCopy(n, context);
            // A bitmap without a generator of its own reads the default channel as it is, as
            // its texture slot does: unlinked, it would read no coordinates at all.
            ShadingNode* generator = nullptr;
            if (std::strcmp(typeName, "TexBitmap") == 0 && !params::isConnected(plugin, "uvwgen"))
                generator = defaultGenerator(*this, context);
            if (generator) linkParam(n, "uvwgen", int32_t(generator->index));
            if (std::strcmp(typeName, "TexTriPlanar") == 0) context.triplanarSeen = 1;
            if (std::strcmp(typeName, "UVWGenSelect") == 0 && context.normalMap) {
                const int32_t uvw = findPluginParamIndex(plugin, "uvw_transform");
                const Transform transform = getPluginParamTransform(plugin, uvw);
                float t[9];
                std::memcpy(t, &transform.m, sizeof(t));
                static const float kFlipped[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
                bool flipped = pluginParamDeclaration(plugin, uvw) != nullptr;
                for (int i = 0; flipped && i < 9; ++i)
                    if (std::fabs(t[i] - kFlipped[i]) > 1e-6f) flipped = false;
                context.uvwSelectFlipped = flipped ? 1 : 0;
            }
            result = n;

            const ShadingNodeType* type = n->type;
            if (type->mappedTextureWrapper) {
                if (ShadingNode* m = createNodeByName("MappedTexture")) {
                    if (type->mappedTextureParamMap) {
                        for (int32_t k = 0; k < m->paramCount; ++k)
                            if (type->mappedTextureParamMap[k] >= 0)
                                m->readParam(k, plugin, type->mappedTextureParamMap[k], context);
                        if (generator) linkParam(m, "uvwgen", int32_t(generator->index));
                        m->selectOutput("", kValueAColorTexture);
                        int32_t through = -1;
                        if (m->type->isPassThrough &&
                            m->type->isPassThrough(this, m, m->params, m->outputId, &through)) {
                            dropLastNode(m);
                        } else if (ShadingNodeParam* uvw = n->findParam("uvwgen")) {
                            uvw->link = int32_t(m->index);
                        }
                    }
                }
            }
            const ShadingNodeType* common = manager ? manager->findNodeType("CommonTexture") : nullptr;
            if (type->commonTextureWrapper && common) {
                bool skip = false;
                if (outputName && *outputName) {
                    skip = true;
                    for (int32_t i = 0; i < common->outputCount; ++i)
                        if (std::strcmp(common->outputs[i].name, outputName) == 0) skip = false;
                }
                if (!skip) {
                    ShadingNode* c = createNode(common);
                    if (type->commonTextureParamMap) {
                        for (int32_t k = 0; k < c->paramCount; ++k)
                            if (type->commonTextureParamMap[k] >= 0)
                                c->readParam(k, plugin, type->commonTextureParamMap[k], context);
                        c->selectOutput(outputName, resultType);
                        c->wrapsBitmap = std::strcmp(type->name, "TexBitmap") == 0 ? 1 : 0;
                        int32_t through = -1;
                        if (c->type->isPassThrough &&
                            c->type->isPassThrough(this, c, c->params, c->outputId, &through)) {
                            dropLastNode(c);
                        } else {
                            n->selectOutput("", kValueAColorTexture);
                            linkParam(c, "input__", int32_t(n->index));
                            const ShadingNodeParam* uvw = n->findParam("uvwgen");
                            if (type->mappedTextureWrapper && uvw) {
                                linkParam(c, "uvwgen__", uvw->link);
                            } else {
                                const float zero[4] = {0, 0, 0, 0};
                                linkParam(c, "uvwgen__", addAColorConstant(zero));
                            }
                            result = c;
                        }
                    }
                }
            }
            result->selectOutput(outputName, resultType);
            warnUnevaluatedNode(this, n, plugin, context);
        } else {
            warnMapNotDrawn(manager, plugin, context, patternOf(plugin), false,
                            fallbackDrawn(findTextureInputFallback(typeName)));
            result = buildFallbackNode(plugin, resultType, isOutput, context);
            if (!result) return nullptr;
        }
    }
    if (!result) return nullptr;
    if (isOutput) result->isOutput = 1;
    nodesByName.insert(key.c_str(), result);
    return result;
}

ShadingNode* ShadingGraph::addPluginTexture(ZelkPlugin* plugin, const char* paramName,
                                            ShadingGraphBuildContext& context) {
    if (!plugin || !paramName) return nullptr;
    const char* output = nullptr;
    ZelkPlugin* texture = getPluginParamPluginByName(plugin, paramName, &output);
    if (!texture) return nullptr;
    if (output && !*output) output = nullptr;
    const bool isFloat = params::declaredType(plugin, paramName) == TsUtils::ZelkParameterType::TextureFloat;
    return getOrCreateTextureNode(texture, output, isFloat ? kValueFloatTexture : kValueAColorTexture, true,
                                  context);
}

ShadingNode* ShadingGraph::buildBezierCurveColor(ZelkPlugin* plugin, ShadingGraphBuildContext& context) {
    ShadingNode* r = createNodeByName("Float3ToAColor");
    if (!r) return nullptr;
    r->selectOutput("", kValueAColorTexture);
    const int32_t one = addFloatConstant(1.0f);
    const float whiteValue[4] = {1, 1, 1, 1};
    const int32_t white = addAColorConstant(whiteValue);

    struct Channel {
        const char* output;
        const char* target;
        const char* names[5];
    };
    static const Channel kChannels[3] = {
        {"red",
         "float1",
         {"points_r", "types_r", "num_bezier_points_r", "use_end_tangents_r", "out_of_range_type_r"}},
        {"green",
         "float2",
         {"points_g", "types_g", "num_bezier_points_g", "use_end_tangents_g", "out_of_range_type_g"}},
        {"blue",
         "float3",
         {"points_b", "types_b", "num_bezier_points_b", "use_end_tangents_b", "out_of_range_type_b"}},
    };
    static const char* const kCurveParams[5] = {"points", "types", "num_bezier_points", "use_end_tangents",
                                                "out_of_range_type"};
    auto colorOp = [&](const char* output) {
        ShadingNode* e = createNodeByName("TexAColorOp");
        if (!e) return e;
        e->selectOutput(output, kValueFloatTexture);
        e->readParamByName("color_a", plugin, "input_color", context);
        linkParam(e, "mult_a", one);
        linkParam(e, "mult_b", one);
        linkParam(e, "result_alpha", one);
        linkParam(e, "color_b", white);
        return e;
    };
    for (const Channel& channel : kChannels) {
        ShadingNode* e = colorOp(channel.output);
        const Channel* chosen = &channel;
        if (floatListLength(plugin, channel.names[0]) < 6) chosen = &kChannels[0];
        ShadingNode* k = createNodeByName("TexBezierCurve");
        if (k) {
            k->selectOutput("", kValueFloatTexture);
            if (e) linkParam(k, "input_float", int32_t(e->index));
            for (int i = 0; i < 5; ++i)
                k->readParamByName(kCurveParams[i], plugin, chosen->names[i], context);
            linkParam(r, channel.target, int32_t(k->index));
        }
    }
    if (ShadingNode* a = colorOp("alpha")) linkParam(r, "alpha", int32_t(a->index));
    setBoolParam(r, "invert", false);
    return r;
}

ShadingNode* ShadingGraph::buildFallbackNode(ZelkPlugin* plugin, int32_t resultType, bool isOutput,
                                             ShadingGraphBuildContext& context) {
    const TextureInputFallback fallback = findTextureInputFallback(params::typeName(plugin));
    const TextureInputFallback* entry = &fallback;
    if (!entry->firstInput) return nullptr;

    auto floatNode = [&](float value) {
        ShadingNode* n = createNodeByName("TexFloat");
        if (n) {
            n->selectOutput("", kValueFloatTexture);
            linkParam(n, "input", addFloatConstant(value));
        }
        return n;
    };
    auto acolorNode = [&](const float value[4]) {
        ShadingNode* n = createNodeByName("TexAColor");
        if (n) {
            n->selectOutput("", kValueAColorTexture);
            linkParam(n, "texture", addAColorConstant(value));
        }
        return n;
    };
    auto vectorNode = [&](const float value[3]) {
        ShadingNode* n = createNodeByName("TexVectorOp");
        if (n) {
            n->selectOutput("result_a", kValueVectorTexture);
            const int32_t v = addVectorConstant(value);
            linkParam(n, "vector_a", v);
            linkParam(n, "vector_b", v);
            const int32_t one = addFloatConstant(1.0f);
            linkParam(n, "mult_a", one);
            linkParam(n, "mult_b", one);
        }
        return n;
    };

    if (entry->secondInput) {
        if (resultType == kValueFloatTexture)
            return floatNode(0.5f * (params::getFloat(plugin, entry->firstInput) +
                                     params::getFloat(plugin, entry->secondInput)));
        const TsUtils::AColor a = params::getAColor(plugin, entry->firstInput);
        const TsUtils::AColor b = params::getAColor(plugin, entry->secondInput);
        const float mean[4] = {0.5f * (a.r + b.r), 0.5f * (a.g + b.g), 0.5f * (a.b + b.b),
                               0.5f * (a.a + b.a)};
        if (resultType == kValueAColorTexture) return acolorNode(mean);
        const float zero[3] = {0, 0, 0};
        return vectorNode(zero);
    }

    const int32_t element = entry->elementIndex >= 0 ? entry->elementIndex : 0;
    ZelkPlugin* found = nullptr;
    const char* output = nullptr;
    if (entry->elementIndex < 0) {
        found = params::getPlugin(plugin, entry->firstInput, &output);
    } else {
        TsUtils::Table<ZelkPlugin*> list{-1};
        params::collectPluginList(plugin, entry->firstInput, list);
        if (element < list.count()) found = list[element];
        if (!found && entry->defaultInput) found = params::getPlugin(plugin, entry->defaultInput, &output);
    }
    if (found) return getOrCreateTextureNode(found, output, resultType, isOutput, context);

    const char* source =
        entry->elementIndex >= 0 && entry->defaultInput ? entry->defaultInput : entry->firstInput;
    const int32_t sourceIndex = findPluginParamIndex(plugin, source);
    const TsUtils::AColor c = getPluginParamAColor(plugin, sourceIndex, element);
    const float value[4] = {c.r, c.g, c.b, c.a};
    if (resultType == kValueFloatTexture) return floatNode(getPluginParamFloat(plugin, sourceIndex, element));
    if (resultType == kValueAColorTexture) return acolorNode(value);
    return vectorNode(value);
}

ShadingGraph* ShadingGraph::getParamSubGraph(ZelkPlugin* plugin, int32_t pluginParamIndex, int32_t paramType,
                                             ShadingGraphBuildContext& context) {
    const char* output = nullptr;
    if (ZelkPlugin* connected = getPluginParamPlugin(plugin, pluginParamIndex, &output))
        return getTextureSubGraph(connected, output, paramType, context);

    std::string key = std::string(plugin->getPluginName() ? plugin->getPluginName() : "") + ":" +
                      std::to_string(pluginParamIndex);
    appendBumpSuffix(key, context);
    if (ShadingGraph* found = findSubGraph(key.c_str())) return found;
    ShadingGraph* sub = addSubGraph(key.c_str());
    const char* nodeType = paramType == kValueAColorTexture  ? "TexAColor"
                           : paramType == kValueFloatTexture ? "TexFloat"
                                                             : nullptr;
    if (nodeType) {
        if (ShadingNode* n = sub->createNodeByName(nodeType)) {
            n->selectOutput("", paramType);
            n->readParamByIndex(paramType == kValueAColorTexture ? "texture" : "input", plugin,
                                pluginParamIndex, context);
            n->isOutput = 1;
        }
    }
    if (sub->hasImageSequence) hasImageSequence = 1;
    return sub;
}

ShadingGraph* ShadingGraph::getTextureSubGraph(ZelkPlugin* plugin, const char* outputName, int32_t resultType,
                                               ShadingGraphBuildContext& context) {
    if (!plugin) return nullptr;
    std::string key = std::string(plugin->getPluginName() ? plugin->getPluginName() : "") + ":" +
                      (outputName ? outputName : "");
    appendBumpSuffix(key, context);
    if (ShadingGraph* found = findSubGraph(key.c_str())) return found;
    ShadingGraph* sub = addSubGraph(key.c_str());
    sub->getOrCreateTextureNode(plugin, outputName, resultType, true, context);
    if (sub->hasImageSequence) hasImageSequence = 1;
    return sub;
}

}  // namespace nebx
