// The projector texture of a 3ds Max light: the file of the frame its image-sequence
// settings show, requested from the texture manager in full resolution.
#pragma once

namespace nebx {

class LightEx;
class PathResolver;
class TextureRequests;

// Requests the texture of "projector_tex_filepath" (sRGB unless "projector_tex_gamma" is 0)
// and keeps it in place of the light's previous one; the light joins or leaves its scene's
// lights with animated projector textures. Lights of other kinds, and a light without a
// texture manager, keep what they have.
void loadProjectorTexture(LightEx& light, TextureRequests* textures, const PathResolver* resolver);

}  // namespace nebx
