// What the material code uses of parts of the renderer that are built elsewhere: the load's
// animation context, the asset path resolver, the live-link session, the texture manager's
// pin counts and the shading graphs. Each is the least the material code calls.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/scene_types/image_sequence_params.h"
#include "src/scene_types/path_resolver.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

// The load's context for registering animated parameters; handed through untouched.
struct AnimationContext;

class ShadingGraph;
class ShadingGraphManager;

// The live-link session of a live-linked source: where converted plugins are recorded.
class LiveLinkSession {
public:
    virtual ~LiveLinkSession() = default;
    // Stores the material index in the plugin's change record.
    virtual void recordMaterial(TsUtils::ZelkPlugin* plugin, int32_t materialIndex) = 0;
    // Registers the plugin under a record kind and number, so that a change of the plugin
    // can be traced back to what it built (8: a UVW generator's graph pair); and forgets the
    // number again. Sessions without a plugin registry ignore both.
    virtual void recordPlugin(TsUtils::ZelkPlugin* /*plugin*/, int32_t /*kind*/, int32_t /*number*/) {}
    virtual void forgetRecord(int32_t /*kind*/, int32_t /*number*/) {}
};

// The record kind of a UVW generator's cached graphs.
inline constexpr int32_t kLiveLinkUVWGraphs = 8;

inline void recordLiveLinkMaterial(LiveLinkSession* session, TsUtils::ZelkPlugin* plugin,
                                   int32_t materialIndex) {
    if (session) session->recordMaterial(plugin, materialIndex);
}

// The texture manager's per-texture pin counts: a texture pinned by a used material stays
// loaded. The manager's load threads read them, so they change atomically.
class TexturePins {
public:
    virtual ~TexturePins() = default;
    virtual bool hasTexture(int32_t index) const = 0;
    // Adds delta atomically; returns the new count.
    virtual int32_t addPins(int32_t index, int32_t delta) = 0;
    // Raises the manager's changed flag (atomic exchange to 1).
    virtual void markPinsChanged() = 0;
    // Drops one reference of the texture, and one pin when pinned.
    virtual void releaseTexture(int32_t index, bool pinned) = 0;
    // One more reference of the texture, and one more pin when pinned.
    virtual void addReference(int32_t index, bool pinned) = 0;
};

// The colour and mip settings a requester gives with a texture.
struct TextureColorSettings {
    uint8_t fullResolutionOnly = 0;  // level 0 only, always uploaded whole
    int32_t colorSpace = 0;          // 0 linear, 1 gamma corrected, 2 sRGB, 3 auto
    float gamma = 1.0f;
};

// Request options that make the same file a texture of its own.
struct TextureVariant {
    uint8_t forLinearNormalMapInTangentSpace = 0;
    uint32_t blue2Z = 0;
};

// What the requesting conversion tells about a texture made from a RawBitmapBuffer plugin.
struct TextureConversionContext {
    uint32_t carriedValue = 0;
    uint32_t comparedValue = 0;
    void* liveLinkOwner = nullptr;  // the live-link record of the conversion, null for none
};

struct TextureRef;

// The texture manager as the materials and the scene reach it. The request operations hand
// out pinned references; until a manager loads files they answer with no texture.
class TextureRequests : public TexturePins {
public:
    // The texture of a file, queued for loading when new; empty for a null or empty path.
    virtual TextureRef requestTexture(const char* path, const PathResolver* resolver,
                                      const TextureColorSettings& settings,
                                      const TextureVariant* variant) = 0;
    // The texture of a RawBitmapBuffer plugin; empty for a null plugin.
    virtual TextureRef requestTextureFromPlugin(TsUtils::ZelkPlugin* plugin,
                                                const TextureConversionContext& context,
                                                const TextureColorSettings& settings) = 0;
    // Replaces a bitmap's file name by the file of the frame the sequence settings show;
    // true when the file changes with the frame. The file naming of image sequences belongs
    // to the texture code; a manager that does not know it keeps names as written.
    virtual bool resolveSequenceFrame(const PathResolver* /*resolver*/, TsUtils::CharString& /*fileName*/,
                                      const ImageSequenceParams& /*params*/) const {
        return false;
    }
};

// A texture reference a material holds (one reference of the texture manager): the
// texture index and whether it pins the texture.
struct TextureRef {
    TexturePins* manager = nullptr;
    int32_t index = -1;
    uint8_t pinned = 0;
};
// A second reference of the same texture, as pinned as the first.
inline TextureRef copyTextureRef(const TextureRef& ref) {
    if (ref.manager && ref.index >= 0) ref.manager->addReference(ref.index, ref.pinned != 0);
    return ref;
}
// Gives the reference back to its manager; it then names no texture.
inline void releaseTextureRef(TextureRef& ref) {
    if (ref.manager && ref.index >= 0) ref.manager->releaseTexture(ref.index, ref.pinned != 0);
    ref = TextureRef();
}

// The calls a material makes on the shading graphs it holds (see shading_graph.h).
// A new graph of the manager, or a standalone one without a manager.
ShadingGraph* createShadingGraph(ShadingGraphManager* manager);
void destroyShadingGraph(ShadingGraphManager* manager, ShadingGraph*& graph);
// Destroys the graph held there and holds a new one in its place.
ShadingGraph* recreateShadingGraph(ShadingGraphManager* manager, ShadingGraph*& graph);
// The graph's first word in the shading-graph buffer; -1 for none.
int32_t shadingGraphOffset(const ShadingGraph* graph);
// The flags the graph's preparation reported.
uint32_t shadingGraphFlags(const ShadingGraph* graph);
bool shadingGraphHasAnimatedBitmaps(const ShadingGraph* graph);
void setShadingGraphTexturesInUse(ShadingGraph* graph, bool used);

}  // namespace nebx
