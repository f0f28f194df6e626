// Material files (tsmat) into scene materials: the file's assets become plugins of a private
// plugin manager, with the parameters the file gives them, and the driver's material-only
// conversion turns them into materials exactly like materials written in a tsscene file.
// They come from "MtlTsmat" plugins (one material of one file) and from the asset import
// (a whole file). Problems within a file are logged; a file that does not read is returned
// for the caller to tell.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"

namespace TsUtils {
class PluginManager;
class ZelkPlugin;
class ZelkScene;
namespace TsMatParser {
class DataContainer;
}
}  // namespace TsUtils

namespace nebx {

class DefParamOwner;
class Scene;
struct TssceneLoad;

// What the asset import asks of a material file.
struct TsmatAssetOptions {
    uint8_t materialAsset = 0;
    uint8_t triplanar = 0;
    uint8_t realWorldScale = 0;
    float triplanarSizeCm = 0.0f;
    float extra = 0.0f;
};

// The material index of the material a "MtlTsmat" plugin names ("mtlname", the first
// material of the file without one), converting the file ("filename", resolved through the
// load's asset) once per file and material; 0x7FFFFFFF with a warning when there is none.
int32_t loadTsmatMaterialPlugin(Scene& scene, TsUtils::ZelkPlugin* mtlTsmat, TssceneLoad& load);

// Converts the materials of the file text (zero-terminated) under the load's asset, the load
// named name; options (may be null) ask for triplanar wrapping. The converted materials are
// appended to the load's materials. The error of a text that does not read as a material file
// (nothing converted), for the caller to tell.
TsUtils::ErrorCode loadTsmatPlugins(Scene& scene, TssceneLoad& load, const char* name, const char* text,
                                    const TsmatAssetOptions* options);

// The plugins of the file text in plugins (created through scene), their parameters owned by
// owner; sourcePath (may be null) is the file relative file paths are joined to. The
// parser's error, empty on success.
TsUtils::ErrorCode createTsmatPlugins(DefParamOwner& owner, const char* text, TsUtils::ZelkScene& scene,
                                      const char* sourcePath);

// Wraps every texture the material reaches without passing through another texture in a new
// "TexTriPlanar" plugin of the given projection size; always 1.
int wrapTopLevelTexturesInTexTriPlanar(TsUtils::ZelkScene& scene, DefParamOwner& owner,
                                       TsUtils::ZelkPlugin* material, float size);
// " [Triplanar]" after the first two non-empty entries of the material's "scene_name".
void appendTriplanarToSceneName(TsUtils::ZelkPlugin* material, DefParamOwner& owner);

}  // namespace nebx
