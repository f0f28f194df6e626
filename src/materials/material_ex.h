// MaterialEx: the renderer's record of one material slot (of the material list or the BRDF
// list) next to its GPU record: identity, kind, what instances read, textures and graphs.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/geometry_info.h"
#include "src/materials/material_identity.h"
#include "src/materials/material_index.h"
#include "src/materials/material_kind.h"
#include "src/materials/material_seams.h"
#include "src/materials/uvw_graph_cache.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class MaterialManager;
struct AnimationContext;

// The animation state of one texture slot of a BRDF record; registration offsets
// (MaterialEx::addAnimatedInput) are byte offsets into it.
struct MaterialInputAnimState {
    uint8_t slotAnimated = 0;     // 0
    uint8_t inputAnimated = 0;    // 1
    uint8_t folded = 0;           // 2: the value goes through the slot's colour correction
    uint8_t blend = 0;            // 3: blended with colour C by the texture multiplier
    uint8_t meanOfTwo = 0;        // 4: the corrected colour is the mean of A and B
    uint8_t multiplierZero = 0;   // 5
    uint8_t pad[2] = {};
    float colorA[3] = {};         // 8
    float colorB[3] = {};         // 20
    float colorC[3] = {};         // 32
    float textureMultiplier = 1;  // 44
    float resultMultiplier = 1;   // 48
    float brightness = 0;         // 52
    float contrast = 1;           // 56
    float inputColor[3] = {};     // 60
    float inputMultiplier = 1;    // 72
    float uvwTransform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // 76: columns, then offset
    float u = 0, v = 0, w = 1, h = 1;                                // 124..136
};
static_assert(sizeof(MaterialInputAnimState) == 140, "the registration offsets address this layout");

// The image-sequence record of an animated bitmap: the frame it was resolved for, then the
// sequence parameters (animated destinations write them by byte offset 4 to 16), then the
// image-list playback settings.
struct ImageSequenceRecord {
    int32_t currentFrame = 0;
    int32_t frameSequence = 0;
    int32_t frameNumber = 0;
    int32_t frameOffset = 0;
    int32_t listStartFrame = 0;
    float listPlaybackRate = 1.0f;
    int32_t listEndCondition = 0;
};
// The bytes animated destinations may write.
inline constexpr int64_t kSequenceRecordKeyedBytes = 20;
static_assert(sizeof(ImageSequenceRecord) == 28);

inline ImageSequenceParams sequenceParamsOf(const ImageSequenceRecord& r) {
    ImageSequenceParams p;
    p.currentFrame = r.currentFrame;
    p.frameSequence = r.frameSequence != 0;
    p.frameNumber = r.frameNumber;
    p.frameOffset = r.frameOffset;
    p.listStartFrame = r.listStartFrame;
    p.listPlaybackRate = r.listPlaybackRate;
    p.listEndCondition = r.listEndCondition;
    return p;
}

// A bitmap of a texture slot whose file follows the frame: its file as written, the options
// its textures are requested with, and its image-sequence settings.
struct FrameTextureSource {
    int32_t slot = -1;
    TsUtils::CharString file;
    TextureColorSettings settings;
    TextureVariant variant;
    bool hasVariant = false;
    ImageSequenceRecord sequence;
};

// One sub-material of a multi-material: its id, material index and position in the list.
struct MultiEntry {
    int32_t id = 0;
    int32_t material = kNoMaterial;
    int32_t position = 0;
};

class MaterialEx {
public:
    MaterialEx() = default;
    MaterialEx(const MaterialEx&) = delete;
    MaterialEx& operator=(const MaterialEx&) = delete;
    ~MaterialEx();

    // Back to the free state: unless keepIdentity, the identity, ids and counts go too; the
    // owned translucency BRDF is removed when releaseOwnedBRDF.
    void reset(bool releaseOwnedBRDF, ShadingGraphManager* graphs, bool keepIdentity);
    // Pins or unpins the material's textures to follow `used`.
    void updateTextureUsage();

    // ---- Animated inputs (BRDF materials) ----
    // Registers a keyed parameter of the plugin whose value goes to byte offset of the
    // slot's animation state (kinds and offsets in material_anim.h); nothing happens for a
    // parameter with fewer than two keys or a context that records no animation.
    void addAnimatedInput(const AnimationContext* animation, int32_t inputSlot, TsUtils::ZelkPlugin* plugin,
                          const char* name, int64_t offset, int32_t valueType, int32_t kind);
    // Recompute the slot's value, multipliers and input (colour) or its UV placement
    // (transform) in the BRDF record from the animation state; set recordsDirty.
    void refreshInputColor(int32_t inputSlot);
    void refreshInputTransform(int32_t inputSlot);
    // The state of the slot, null before the first registration.
    MaterialInputAnimState* animState(int32_t inputSlot) const;

    MaterialKind kind = 0;
    MaterialIdentity identity;
    int32_t serial = -1;
    bool duplicateName = false;
    MaterialManager* owner = nullptr;
    int32_t sceneId = -1;
    int32_t slotSourceId = -1;
    int32_t index = kNoMaterial;  // the material index of this record; kNoMaterial when free
    // The matte the material renders into: matte index * 4 + channel, -1 none.
    int32_t matteSlot = -1;
    // Instances that reference the material and lights that use it for their texture; a
    // positive count makes the material used.
    int32_t users = 0;
    bool fromTexture = false;
    TsUtils::CharString textureOutput;
    bool used = false;
    ShadingGraph* inputGraph = nullptr;
    ShadingGraph* bumpGraph = nullptr;
    ShadingGraph* normalGraph = nullptr;
    TsUtils::Table<TextureRef> textures;
    TsUtils::Table<TextureRef> frameTextures;
    GeometryInfo geometry;
    bool geometryChanged = false;
    ChannelSet channels;
    TsUtils::Table<MultiEntry> multiEntries;
    int32_t extIdCount = 0;
    TsUtils::Table<uint32_t> extIdWords;
    // A UVW-select material's ids and generators, ordered by the ids' pool index.
    TsUtils::Table<UVWSelectEntry> uvwSelectEntries;
    int32_t translucencyBRDF = kNoMaterial;  // BRDF slot this material owns, or none
    // One state per texture slot once an input is animated; the sequences that drive them
    // belong to the scene's manager, which may go first.
    std::unique_ptr<MaterialInputAnimState[]> animStates;
    AnimSequenceManager::Ref animSequences;
    AnimSequenceManager::Cell* animSequenceList = nullptr;
    TsUtils::Table<FrameTextureSource> frameTextureSources;
};

}  // namespace nebx
