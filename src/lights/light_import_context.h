// What the light and environment import take from the load that runs them: the load's
// placement (import transform, frame, up axis and mirror), where the structures it makes are
// built, the texture manager, the animation the light parameters link to, and the steps that
// belong to the import's own conversions (the object-path rule, the mesh of a mesh light,
// the light-texture materials). The tsscene loader fills one per light and per environment.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/material_seams.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class AnimatedParamList;
class BLASWrapper;
class LightEx;
class PathResolver;
struct FrameSettings;

// What a light holds of the managers above the scene: the sequences that drive its
// parameters, listed in its scene's animation, and the projector texture it asked for.
struct LightLinks {
    ~LightLinks();
    std::weak_ptr<AnimSequenceManager> sequences;
    AnimSequenceManager::Cell* destinations = nullptr;
    TextureRef projector;
};
// The light's record, made on first use.
LightLinks& linksOf(LightEx& light);
// The projector reference of the light's record: the slot its projector texture is kept in.
TextureRef& projectorTextureOf(LightEx& light);

// The animation context of a light's conversion. Nothing is linked while the load comes from
// the live link or the scene is not animated (no sequence manager).
struct LightAnimBinding {
    std::shared_ptr<AnimSequenceManager> sequences;
    AnimatedParamList* params = nullptr;
    const FrameSettings* settings = nullptr;
    bool liveLink = false;

    bool records() const { return sequences && params && settings && !liveLink; }
    // Makes the named parameter's sequence drive the destination and lists it under the
    // light; false, with the destination released, when the parameter has no keys. post
    // (may be null) is applied after transform values.
    bool link(LightEx& light, TsUtils::ZelkPlugin* plugin, const char* name, int32_t kind,
              const Transform* post, AnimDestinationBase* destination) const;
};

class LightImportContext {
public:
    virtual ~LightImportContext() = default;

    // The plugin's object name and the object it goes under; the default is the plugin's
    // name at the top.
    virtual void objectPlacement(TsUtils::ZelkPlugin* plugin, TsUtils::CharString& name, int32_t& parent);
    // A mesh light's own mesh in the top-level structure: an instance of it with the light's
    // emissive material at the plugin's place, and its object in the tree (objectIndex, or
    // -1). existing is the light's instance, which gets the mesh again. Returns the instance
    // and its mesh, or -1 with the reason in error (empty when none is known).
    virtual int32_t placeMeshLight(TsUtils::ZelkPlugin* plugin, int32_t existing, int32_t& objectIndex,
                                   BLASWrapper*& mesh, TsUtils::CharString& error);
    // The built-in material that evaluates the texture connected to the plugin's parameter
    // (0x7FFFFFFF for none), and whether a material is animated.
    virtual int32_t lightTextureMaterial(TsUtils::ZelkPlugin* plugin, const char* name);
    virtual bool isAnimatedMaterial(int32_t material);

    // Applied after every light's own transform: the load's units, up axis and mirror.
    Transform importTransform;
    // The load's scene bounds (min xyz, max xyz), grown by the lights without an instance;
    // null when nothing collects them.
    float* bounds = nullptr;
    int32_t currentFrame = 0;
    double time = 0;
    bool liveLink = false;
    bool upAxisY = false;
    // Transforms of the environment's sun are read relative to the mirror in x.
    bool mirrorX = false;
    bool createDefaultSun = false;
    bool assetImport = false;
    int32_t sourceNumber = -1;
    int32_t hostKind = 0;  // 1 "3ds Max", 2 "Maya", ...
    const PathResolver* resolver = nullptr;
    TextureRequests* textures = nullptr;
    // The structures the load made, which it builds at its end; null: none are made.
    TsUtils::Table<BLASWrapper*>* blases = nullptr;
    LightAnimBinding animation;
};

}  // namespace nebx
