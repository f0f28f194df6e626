/*
 * Chooses the image a light projects, requests it as a texture and swaps it in for the light's
 * previous one, keeping the scene's set of animated projector lights in step.
 */
#include "src/lights/projector_texture.h"

#include "src/lights/image_sequence.h"
#include "src/lights/light_import_context.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"

namespace nebx {

void loadProjectorTexture(LightEx& light, TextureRequests* textures, const PathResolver* resolver) {
    const int32_t kind = light.kind();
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
        // The set holds plain pointers to lights. Erasing on each still image removes a light
        // whose sequence was switched off.
        if (animated)
            light.scene->lights().animatedProjectorLights().insert(&light);
        else
            light.scene->lights().animatedProjectorLights().erase(&light);
    }
    TextureRef texture = textures->requestTexture(file.c_str(), resolver, settings, nullptr);
    LightLinks& links = linksOf(light);
    // The old reference goes only after the new request, so an unchanged file never drops to zero
    // references in between.
    releaseTextureRef(links.projector);
    links.projector = texture;
    light.projectorTexture = texture.index;
}

}  // namespace nebx
