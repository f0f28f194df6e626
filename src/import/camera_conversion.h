// The cameras of a tsscene: RenderView (placement, field of view, clipping, orthographic
// projection) grouped by scene name with the CameraPhysical, SettingsCameraDof and
// SettingsCamera that belong to it, turned into the scene's camera states.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/import/zelk_plugin_map.h"
#include "src/scene/camera_lens.h"  // thinLensImageDistance

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class CameraState;
class Scene;
struct TssceneLoad;

// One camera of a file: its view and the plugins attached to it by name.
struct CameraEntry {
    TsUtils::ZelkPlugin* view = nullptr;
    TsUtils::ZelkPlugin* physical = nullptr;
    TsUtils::ZelkPlugin* dof = nullptr;
    TsUtils::ZelkPlugin* settings = nullptr;
    TsUtils::CharString name;
};

// String 0 of the plugin's "scene_name" ("" when none).
const char* cameraNameOf(TsUtils::ZelkPlugin* plugin);

// Groups the plugins into entries, one per kept view; entry 0 is the main camera. Views that
// do not affect the settings and have no name are dropped.
void collectCameras(TsUtils::Table<CameraEntry>& out, const PluginTable* views, const PluginTable* physical,
                    const PluginTable* dof, const PluginTable* settings);

// Clamps a render size into 128..16384 keeping its aspect; true when it changed.
bool clampResolution(int32_t& width, int32_t& height);

// Moves an orthographic camera's position back along its own Z axis until it leaves the
// scene's box (by 100000 when the box is empty).
void adjustOrthographicToScene(CameraState& camera, const float bounds[6]);

// A camera placed farther than the renderer can trace rays from is brought back to that
// distance on each axis, with a warning that names it (and the file that placed it, when given),
// instead of rendering nothing but the environment; true when it was moved.
bool clampFarPosition(CameraState& camera, const char* name, const char* file = nullptr);
// A physical camera whose focal length or film width (in the file's millimetres) is not
// positive, or whose given field of view is not between 0 and 180 degrees, shows nothing of
// the scene (a focal length of 0 traces every ray along the view): it is told of in a warning
// naming the camera and renders with its view's field of view instead. True when replaced.
bool replaceImpossibleLens(CameraState& camera, float focalLength, float filmWidth, float fovDegrees,
                           bool specifyFov, float viewFovDegrees, float unitFactor, const char* name);
// A physical camera exposing by its ISO, f-number and shutter speed with one of them not
// positive would render black, negative or thousands of times too bright: it is told of in a
// warning naming the camera and renders without its exposure correction. True when dropped.
bool dropImpossibleExposure(CameraState& camera, const char* name);
// Blades shape the aperture as a polygon of at least three sides: a camera asking for blades with
// fewer keeps a round aperture, which a warning naming it says. True when told. The second form
// serves cameras that are not yet a CameraState (those of a settings file).
bool warnTooFewBlades(const CameraState& camera, const char* name);
bool warnTooFewBlades(bool bladesOn, int bladeCount, const char* name);

// Converts every camera of the load: a new main scene replaces its cameras, an appended file
// only adds the cameras after its first.
void loadCamera(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load, bool newMainScene);

}  // namespace nebx
