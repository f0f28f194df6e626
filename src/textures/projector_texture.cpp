/*
 * Loads the textures that lights project and moves animated projector and environment images to
 * the frame of a given time. Loading a projector texture also records whether its file changes
 * with the frame, and the projector refresh walks that record to load those lights again. The
 * environment refresh only updates a path and a flag, and the light texture refresh only marks the
 * scene.
 */
#include "src/textures/projector_texture.h"

#include <cmath>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/materials/material_seams.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_environment.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/image_sequence.h"

namespace nebx {

void loadProjectorTexture(LightEx& light, TextureRequests* textures, const PathResolver* resolver,
                          ProjectorTextureSlot slot) {
    const int32_t kind = light.kind();
    // For other kinds of light, or without a texture store, the light keeps the texture and index
    // it has.
    if (kind < 3 || kind > 5 || !textures) return;
    const Property* gamma = light.prop(kLightProjectorTexGamma);
    TextureColorSettings settings;
    settings.fullResolutionOnly = 1;
    settings.colorSpace = gamma && gamma->getInt() != 0 ? 2 : 0;
    settings.gamma = 1.0f;
    const Property* path = light.prop(kLightProjectorTexFilepath);
    TsUtils::CharString file = path ? path->value().string() : TsUtils::CharString();
    const bool animated = resolveImageSequenceFrame(resolver, file, light.projectorSequence);
    if (light.scene) {
        // Membership is decided anew on each load, so a light whose file stops being animated
        // drops out of later refreshes.
        if (animated)
            light.scene->lights().animatedProjectorLights().insert(&light);
        else
            light.scene->lights().animatedProjectorLights().erase(&light);
    }
    // The new texture is requested before the held one is released, which matters when both are
    // the same texture.
    TextureRef texture = textures->requestTexture(file.c_str(), resolver, settings, nullptr);
    TextureRef& held = slot(light);
    releaseTextureRef(held);
    held = texture;
    light.projectorTexture = texture.index;
}

int32_t refreshAnimatedProjectors(Scene& scene, double seconds, TextureRequests* textures,
                                  ProjectorSourceLookup lookup, void* user, ProjectorTextureSlot slot) {
    TsUtils::PtrHashSet& animated = scene.lights().animatedProjectorLights();
    if (animated.count() == 0 || !textures) return 0;
    // The request puts the light back into the set it is walked from: take the lights first.
    TsUtils::Table<LightEx*> lights;
    // The set is walked by slot up to its capacity, skipping empty slots.
    for (uint32_t i = 0; i < animated.capacity(); ++i)
        if (animated.occupied(i)) lights.add(static_cast<LightEx*>(const_cast<void*>(animated.keyAt(i))));
    for (LightEx* light : lights) {
        const ProjectorSource source = lookup ? lookup(scene, light->sourceNumber, user) : ProjectorSource();
        // Rounds to the nearest frame: 24 frames per second at 0.98 seconds is 23.52, which gives
        // frame 24.
        light->projectorSequence.currentFrame = int32_t(std::floor(source.framesPerSecond * seconds + 0.5));
        loadProjectorTexture(*light, textures, source.resolver, slot);
    }
    scene.lights().markLightsDirty();
    return lights.count();
}

bool refreshAnimatedEnvironment(Scene& scene, double seconds, ProjectorSourceLookup lookup, void* user) {
    SceneEnvironment& env = scene.lights().environment();
    if (env.sequenceFile.empty()) return false;
    const ProjectorSource source = lookup ? lookup(scene, env.sequenceSource, user) : ProjectorSource();
    env.sequence.currentFrame = int32_t(std::floor(source.framesPerSecond * seconds + 0.5));
    // Works on a copy, because resolving replaces the name and sequenceFile must keep its pattern
    // for later frames.
    TsUtils::CharString file = env.sequenceFile;
    resolveImageSequenceFrame(source.resolver, file, env.sequence);
    const TsUtils::CharString path = source.resolver ? source.resolver->resolvePath(file.c_str()) : file;
    // True is returned only when the resolved path differs, so times within one frame cause no
    // reload.
    if (path == env.imagePath) return false;
    env.imagePath = path;
    env.imagePathChanged = 1;
    return true;
}

bool refreshAnimatedLightTextures(Scene& scene) {
    if (scene.lights().animatedLightTextureMaterials().count() == 0) return false;
    scene.lights().markLightTexturesDirty();
    return true;
}

}  // namespace nebx
