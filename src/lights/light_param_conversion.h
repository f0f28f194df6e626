// The conversion steps that the light import, the environment import and the default sun
// share: the typed copy of one plugin parameter into one light property (with its animation),
// the parameters of area lights, light textures, the projector maps and extra parameters of
// the 3ds Max lights, and the sun with its clouds.
#pragma once

#include <cstdint>

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class LightEx;
class LightImportContext;
class Property;
class Scene;
struct LightAnimBinding;

// The longest texture chain a light or the environment follows; a longer one, or one that
// comes back to a texture it passed, is an unsupported texture.
constexpr int32_t kLightTextureChainLimit = 64;

// Reads the parameter (the property's own name when name is null) at time 0 as the property's
// type and assigns it through the property's change handler; a parameter with keys drives the
// property from then on. False, the property left alone, when the plugin lacks the parameter.
bool copyPluginParamToProperty(const LightAnimBinding& binding, LightEx& light, Property* property,
                               TsUtils::ZelkPlugin* plugin, const char* name = nullptr);
// The same for the light property of that name (copy X from parameter).
bool copyLightParam(const LightAnimBinding& binding, LightEx& light, const char* property,
                    TsUtils::ZelkPlugin* plugin, const char* parameter = nullptr);

// A size or an angle outside what the light editor takes (a negative radius or cone), or a
// sun's haze, gases or size outside theirs, is held at the nearer end, with a warning naming
// the light, the parameter and the value used.
void holdWithinRange(LightEx& light);

// Rectangle, sphere and mesh lights: "invisible", "affectReflections", "noDecay",
// "doubleSided" and whether the light is a simple portal.
void convertLightPortalParams(LightEx& light, TsUtils::ZelkPlugin* plugin, const LightAnimBinding& binding);
// The light texture of the parameter: a constant colour folds into "color", a texture
// becomes the light's light-texture material.
void convertLightTexture(Scene& scene, LightEx& light, TsUtils::ZelkPlugin* plugin, const char* name,
                         const LightAnimBinding& binding, LightImportContext& context);
// The 3ds Max lights' projector map: the bitmap file with its gamma and the multipliers of
// the textures on the way to it.
void convertProjectorMap(LightEx& light, TsUtils::ZelkPlugin* plugin, const LightAnimBinding& binding,
                         LightImportContext& context);
void convertMaxLightParams(LightEx& light, TsUtils::ZelkPlugin* plugin, const LightAnimBinding& binding,
                           LightImportContext& context);
void convertMaxSpotDirectParams(LightEx& light, TsUtils::ZelkPlugin* plugin, const LightAnimBinding& binding);
// The sun and sky parameters, the up vector and the sky visibility; the sun's cloud
// parameters go to the scene's environment.
void convertSunParams(Scene& scene, LightEx& light, TsUtils::ZelkPlugin* plugin,
                      const LightAnimBinding& binding);

}  // namespace nebx
