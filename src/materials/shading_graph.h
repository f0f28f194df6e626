// Shading graphs: small acyclic networks of typed nodes, one per texture plugin plus helper
// nodes, evaluated per shading point on the GPU. A node's parameters are constants kept in the
// node, links to other nodes' results (by node index), links to the graph's constant table
// (negative links) or sub-graphs the node calls. Graphs are built from texture plugins, then
// finalised once (bypass, order, result slots), then serialised into the node data words.
#pragma once

#include <cstdint>
#include <memory>

#include "Data/records/brdf.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/material_key.h"
#include "src/materials/material_seams.h"
#include "src/materials/shading_node_types.h"
#include "src/scene_types/image_sequence_params.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

struct AnimationContext;
struct ChannelSet;
struct MaterialLoadContext;
class ShadingGraphManager;
class ShadingGraphAnimDstPool;

// Link values of texture parameters.
constexpr int32_t kUnlinked = 0x7fffffff;
// Bypass table entry of a node that is evaluated itself.
constexpr uint32_t kNotBypassed = 0x80000000u;
constexpr int32_t kLocalResultSlots = 1024;

// The node data words. The storage never shrinks and moving the count back keeps the words
// past it, so an incremental pass can step over records it does not rewrite.
struct NodeWords {
    TsUtils::Table<uint32_t> items{-1};
    int32_t count = 0;

    // Appends n zero words; returns the index of the first.
    int32_t grow(int32_t n);
    // Moves the count; words up to it that were written before keep their values.
    void setCount(int32_t c);
    uint32_t operator[](int32_t i) const { return items[i]; }
};

// An element of a texture list.
struct ShadingTexElement {
    ShadingGraph* subGraph = nullptr;
    int32_t link = kUnlinked;
    uint8_t isSet = 0;
};

// The value of one node parameter. Plain values live inline; matrices, transforms and lists
// in an owned block.
struct ShadingNodeParam {
    int32_t type = 0;
    int32_t count = 0;
    uint8_t isSet = 0;
    uint8_t isAnimated = 0;
    union {
        int32_t i;
        float f[4];
        uint8_t b;
    } v{};
    int32_t link = kUnlinked;
    ShadingGraph* subGraph = nullptr;
    void* data = nullptr;  // owned: 9 or 12 floats, or count list elements

    ShadingNodeParam() = default;
    ShadingNodeParam(const ShadingNodeParam&) = delete;
    ShadingNodeParam& operator=(const ShadingNodeParam&) = delete;
    ~ShadingNodeParam() { release(); }

    // Sets the default of the value type.
    void init(int32_t valueType);
    // Frees the owned block and clears the type.
    void release();

    float* matrix() { return static_cast<float*>(data); }  // 9 (or 12 with the offset) floats
    const float* matrix() const { return static_cast<const float*>(data); }
    int32_t* ints() { return static_cast<int32_t*>(data); }
    float* floats() { return static_cast<float*>(data); }
    const float* floats() const { return static_cast<const float*>(data); }
    ShadingTexElement* elements() { return static_cast<ShadingTexElement*>(data); }
    const ShadingTexElement* elements() const { return static_cast<const ShadingTexElement*>(data); }

    bool isTexture() const { return type >= 9 && type <= 11; }
    bool isTextureList() const { return type == 16 || type == 17; }
    bool isList() const { return type >= 12 && type <= 17; }
    // Bytes of one list element of the type (0 for other types).
    static int32_t elementSize(int32_t type);
    // Replaces the list's elements by a copy of n elements.
    void assignElements(const void* source, int32_t n);

    // The value comes from no node: a texture whose link is negative (every element's, for
    // a texture list); any other value.
    bool isConstant() const;
    bool isStatic() const { return isConstant() && !isAnimated; }
};

class ShadingNode {
public:
    ShadingNode(ShadingGraph* graph, const ShadingNodeType* type, uint32_t index);
    ~ShadingNode();
    ShadingNode(const ShadingNode&) = delete;
    ShadingNode& operator=(const ShadingNode&) = delete;

    ShadingNodeParam* findParam(const char* name);
    int32_t findParamIndex(const char* name) const;
    // Links the named parameter (when the node has it) to a node's result or a constant.
    void linkParam(const char* name, int32_t link);
    // Picks the output by name, or with an empty name the first unnamed one of the result type.
    void selectOutput(const char* name, int32_t resultType);

    void readFromPlugin(TsUtils::ZelkPlugin* plugin, struct ShadingGraphBuildContext& context);
    // A bitmap with an image sequence moves to the frame's file: its texture reference joins
    // the graph's sequence list; true when its texture index changed.
    bool updateImageSequence(const PathResolver* resolver, int32_t frame, TextureRequests* textures);
    void readParam(int32_t paramIndex, TsUtils::ZelkPlugin* plugin, int32_t pluginParamIndex,
                   struct ShadingGraphBuildContext& context);
    bool readParamByIndex(const char* name, TsUtils::ZelkPlugin* plugin, int32_t pluginParamIndex,
                          struct ShadingGraphBuildContext& context);
    bool readParamByName(const char* name, TsUtils::ZelkPlugin* plugin, const char* pluginParamName,
                         struct ShadingGraphBuildContext& context);

    // Appends the node's record to the words and keeps its end.
    void serialize(NodeWords& words);

    ShadingGraph* graph;
    const ShadingNodeType* type;
    uint32_t index;
    ShadingNodeParam* params = nullptr;
    int32_t paramCount = 0;
    uint8_t isOutput = 0;
    int32_t slot = -1;
    int32_t outputId = -1;
    int32_t outputWidth = -1;
    int32_t recordEnd = -1;
    uint8_t wrapsBitmap = 0;
    uint8_t fromTexture = 0;
    uint8_t usesFrameTime = 0;
    uint8_t changed = 0;
    TsUtils::CharString pattern;   // TexBerconTile's "pattern"
    TsUtils::CharString fileName;  // a bitmap's file, as its animation sets it
    InternedString uvwgenId;       // UVWGenSelect's interned "uvwgen_id"
    // A bitmap's texture requests: its colour settings and normal-map variant, and the
    // image sequence it follows (the frame and the buffer's sequence parameters).
    TextureColorSettings textureSettings;
    TextureVariant normalMapOptions;
    uint8_t imageSequence = 0;
    ImageSequenceParams sequence;

private:
    void readBitmap(TsUtils::ZelkPlugin* plugin, struct ShadingGraphBuildContext& context);
};

// What every building call carries.
struct ShadingGraphBuildContext {
    const MaterialLoadContext* loadContext = nullptr;
    const AnimationContext* animation = nullptr;
    int32_t bumpMode = 0;  // 0 none, 1 bumpU, 2 bumpV
    uint8_t normalMap = 0;
    // A bump or normal graph reads its bitmaps for slope and direction, which a nearest texel
    // (a flat step) does not have: they are filtered whatever their buffers ask.
    uint8_t filteredBitmaps = 0;
    uint8_t triplanarSeen = 0;
    uint8_t uvwSelectFlipped = 0;
    StringPool* names = nullptr;
    ChannelSet* channels = nullptr;
    int32_t openParams = 0;
    TextureRequests* textures = nullptr;  // where bitmaps get their textures; null for none
    // The material whose inputs the graph computes, named by the warnings of its maps; may be null.
    TsUtils::ZelkPlugin* material = nullptr;
};

class ShadingGraph {
public:
    ShadingGraph(ShadingGraphManager* manager, ShadingGraph* parent);
    ~ShadingGraph();
    ShadingGraph(const ShadingGraph&) = delete;
    ShadingGraph& operator=(const ShadingGraph&) = delete;

    ShadingNode* createNode(const ShadingNodeType* type);
    ShadingNode* createNodeByName(const char* typeName);
    int32_t addFloatConstant(float value);
    int32_t addVectorConstant(const float value[3]);
    int32_t addAColorConstant(const float value[4]);
    // The node evaluating the plugin's output; null when nothing can be built.
    ShadingNode* getOrCreateTextureNode(TsUtils::ZelkPlugin* plugin, const char* outputName,
                                        int32_t resultType, bool isOutput, ShadingGraphBuildContext& context);
    // The texture connected to the plugin's parameter as an output of the graph (a float
    // result for a float-texture parameter, else a colour); null when no texture is.
    ShadingNode* addPluginTexture(TsUtils::ZelkPlugin* plugin, const char* paramName,
                                  ShadingGraphBuildContext& context);
    ShadingGraph* getParamSubGraph(TsUtils::ZelkPlugin* plugin, int32_t pluginParamIndex, int32_t paramType,
                                   ShadingGraphBuildContext& context);
    ShadingGraph* getTextureSubGraph(TsUtils::ZelkPlugin* plugin, const char* outputName, int32_t resultType,
                                     ShadingGraphBuildContext& context);
    void dropLastNode(ShadingNode* node);
    void markChanged();
    void addAnimSequence(AnimSequenceManager* sequences, AnimSequence* sequence);
    void takeTextureRefs(TsUtils::Table<TextureRef>& out);
    void setTexturesInUse(bool state);
    // Moves the image-sequence bitmaps of the graph and its sub-graphs to the frame; the new
    // frame's textures are referenced before the previous frame's are released. True when a
    // texture index changed (the graph is then marked changed).
    bool updateImageSequences(const PathResolver* resolver, int32_t frame, TextureRequests* textures);

    void finalize(const char* name, bool isSubGraph);
    // Appends the graph's block; false when the graph is not serialised.
    bool serialize(NodeWords& words, bool onlyChanged, uint8_t* fullRewrite, bool verbose);

    // A constant record.
    struct Constant {
        uint32_t w[4];
    };
    const float* constantValue(int32_t link) const;
    float* constantValue(int32_t link) {
        return const_cast<float*>(static_cast<const ShadingGraph*>(this)->constantValue(link));
    }
    // The destinations of the graph's animated parameters.
    ShadingGraphAnimDstPool& animDestinations() { return *m_animDestinations; }

    ShadingGraphManager* manager;
    ShadingGraph* parent;
    uint8_t changed = 0;
    AnimSequenceManager::Cell* sequences = nullptr;
    AnimSequenceManager::Ref sequenceManager;  // null once the manager is gone
    TsUtils::CharString name;
    TsUtils::Table<ShadingNode*> nodes{-1};
    TsUtils::StringHashMap<ShadingNode*> nodesByName{16, 0.8f, 0.25f};
    // Sub-graphs by key, in the order they were made.
    struct SubGraphEntry {
        TsUtils::CharString key;
        ShadingGraph* graph = nullptr;
    };
    TsUtils::Table<SubGraphEntry> subGraphs{-1};
    TsUtils::StringHashMap<int32_t> subGraphIndex{16, 0.8f, 0.25f};
    TsUtils::Table<int32_t> order{-1};
    TsUtils::Table<uint32_t> bypass{-1};
    uint8_t fromTexture = 0;
    int32_t ownerIndex = 0x7fffffff;
    uint8_t cycle = 0;
    int32_t totalSlots = 0;
    int32_t slotsUsed = 0;
    uint8_t cannotFit = 0;
    uint32_t prepareFlags = 0;
    uint8_t finalized = 0;
    uint8_t isSubGraph = 0;
    int32_t startWord = -1;
    int32_t endWord = -1;
    uint8_t singleResultAtSlot0 = 0;
    // The output whose nodes lead the order (null for none): finalize emits the nodes it depends
    // on first, and the block then opens with a header of two words, the words from the block's
    // start to the end of those records and 2, so that a caller that needs only this output (a
    // candidate hit's opacity) runs that leading range and stops. leadingRecords counts them.
    ShadingNode* leadingOutput = nullptr;
    int32_t leadingRecords = 0;
    uint8_t containsUvwSelect = 0;
    uint8_t hasImageSequence = 0;
    uint8_t timeDependent = 0;
    TsUtils::Table<TsUtils::CharString> unsupported{-1};
    TsUtils::Table<TextureRef> textureRefs{-1};
    TsUtils::Table<TextureRef> sequenceTextureRefs{-1};
    uint8_t texturesInUse = 0;
    TsUtils::Table<Constant> constants{-1};

private:
    int32_t leadingNode() const;
    ShadingNode* buildFallbackNode(TsUtils::ZelkPlugin* plugin, int32_t resultType, bool isOutput,
                                   ShadingGraphBuildContext& context);
    ShadingNode* buildBezierCurveColor(TsUtils::ZelkPlugin* plugin, ShadingGraphBuildContext& context);
    ShadingGraph* findSubGraph(const char* key) const;
    ShadingGraph* addSubGraph(const char* key);

    // Plugins whose node is being built, so that a texture network that leads back to one of
    // them ends instead of recursing without end.
    TsUtils::Table<TsUtils::ZelkPlugin*> m_building{-1};
    std::unique_ptr<ShadingGraphAnimDstPool> m_animDestinations;
};

// Names, once in the scene's load, a map that a texture slot read through alone although the
// kernels do not compute it (the slot draws it as its fallback input, or a colour correction
// without its advanced lightness or tint), in the material when given; other maps are not named.
void warnSlotDrawnMap(ShadingGraphManager* manager, TsUtils::ZelkPlugin* map, int32_t sceneId,
                      TsUtils::ZelkPlugin* material);

}  // namespace nebx
