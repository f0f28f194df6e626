// The projector texture of a 3ds Max light: the file of the frame its image-sequence
// settings show, requested from the texture manager in full resolution.
#pragma once

#include <cstdint>

namespace nebx {

class LightEx;
class PathResolver;
class Scene;
class TextureRequests;
struct TextureRef;

// Where a light keeps its own reference of its projector texture: the record the light
// import gives it, which gives the reference back when the light goes.
using ProjectorTextureSlot = TextureRef& (*)(LightEx& light);

// Requests the texture of "projector_tex_filepath" (sRGB unless "projector_tex_gamma" is 0)
// and keeps it in the light's slot in place of its previous one; the light joins or leaves its
// scene's lights with animated projector textures. Lights of other kinds, and a light without
// a texture manager, keep what they have.
void loadProjectorTexture(LightEx& light, TextureRequests* textures, const PathResolver* resolver,
                          ProjectorTextureSlot slot);

// What a projector's refresh takes of the file its light came from.
struct ProjectorSource {
    double framesPerSecond = 24.0;
    const PathResolver* resolver = nullptr;
};
// The source of a light's source number; user is handed through.
using ProjectorSourceLookup = ProjectorSource (*)(Scene& scene, int32_t sourceNumber, void* user);

// The animation step of the lights whose projector is an image sequence: each shows the frame
// floor(f * seconds + 0.5), f the frame rate of its file, and asks for that frame's texture;
// the scene's lights are then changed. Returns how many lights were brought to the time.
int32_t refreshAnimatedProjectors(Scene& scene, double seconds, TextureRequests* textures,
                                  ProjectorSourceLookup lookup, void* user, ProjectorTextureSlot slot);

// The animation step of an environment image that is an image sequence: it shows the frame
// floor(f * seconds + 0.5) of its file's rate f, and a new frame's file becomes the
// environment's image path, marked as changed. True when the path changed.
bool refreshAnimatedEnvironment(Scene& scene, double seconds, ProjectorSourceLookup lookup, void* user);

// The animation step of the animated light-texture materials: their light textures are
// baked again for the new time. True when there are any.
bool refreshAnimatedLightTextures(Scene& scene);

}  // namespace nebx
