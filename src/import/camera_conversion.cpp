/*
 * Turns the camera plugins of a scene file into camera states. loadCamera drives it:
 * collectCameras groups the plugins by scene name with the main camera first, and one state is
 * then filled per entry. The order of filling matters, because the view, the simple depth of field
 * and the physical camera write many of the same fields and the later one wins. Values that could
 * show no picture are replaced with a warning once the plugin giving them has been read. Animated
 * parameters are linked to the same fields with the same unit factors as the still values.
 */
#include "src/import/camera_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/import_util.h"
#include "src/import/node_conversion.h"
#include "src/import/scene_settings.h"
#include "src/import/tsscene_loader.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/animated_param.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/anim_destinations.h"
#include "src/scene/camera_lens.h"
#include "src/scene/camera_state.h"
#include "src/scene/scene.h"

namespace nebx {

using TsUtils::ZelkPlugin;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Orthographic is a pair of bits that loadRenderView sets together while clearing both perspective
// bits, so the two groups are not left mixed.
constexpr int32_t kLensOrthographic = 1 | 4;
constexpr int32_t kLensPerspectiveBits = 2 | 8;
constexpr int32_t kLensDepthOfField = 16;
constexpr int32_t kLensBlades = 32;

int32_t readInt(ZelkPlugin* p, const char* name) {
    return getPluginParamInt(p, findPluginParamIndex(p, name));
}
float readFloat(ZelkPlugin* p, const char* name) {
    return getPluginParamFloat(p, findPluginParamIndex(p, name));
}

void setFlag(int32_t& flags, int32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

using import_util::nameOf;

float toDegrees(float radians) { return float(double(radians) * 180.0 / kPi); }

// The render size of the entry, or false when it sets none (width and height -1 for an override
// with a zero dimension).
bool entryResolution(const CameraEntry& entry, const PluginTable* outputs, int32_t& w, int32_t& h) {
    // The camera's own override comes before the output settings. It returns true even for a zero
    // dimension, so the caller stores -1 x -1 rather than leaving the size the state already had.
    if (entry.settings && readInt(entry.settings, "override_resolution") != 0) {
        w = readInt(entry.settings, "override_width");
        h = readInt(entry.settings, "override_height");
        if (w == 0 || h == 0) w = h = -1;
        return true;
    }
    // The output settings with the highest plugin id.
    ZelkPlugin* output = nullptr;
    // On equal ids the plugin met first stays, since only a strictly higher id replaces it.
    if (outputs)
        for (ZelkPlugin* p : *outputs)
            if (p && (!output || p->getPluginID() > output->getPluginID())) output = p;
    if (!output) return false;
    w = readInt(output, "img_width");
    h = readInt(output, "img_height");
    // Only zero counts as no size here; a negative size passes as true and the caller turns it
    // into -1 x -1.
    return w != 0 && h != 0;
}

// Needed because the state may be a copy of the preceding camera or a main camera being reused,
// whose lens would otherwise show through wherever the file has no plugin to set it. The f-number,
// shutter speed, ISO and white balance are not touched; loadPhysical writes those.
void resetLens(CameraState& c) {
    c.lensFlags = 0;
    c.filmWidth = 36;
    c.imageDistance = 10;
    c.focalLength = 5;
    c.zoom = 1;
    c.lensShift = c.horizontalShift = c.horizontalOffset = c.verticalOffset = 0;
    c.aperture = 1;
    c.apertureOverride = 0;
    c.focusDistance = 10;
    c.centerBias = 0;
    c.bladeCount = 5;
    c.bladeRotation = c.bladeRotationRadians = 0;
    c.anisotropy = 0;
    c.orthographicWidth = 1000;
}

// The focal length that shows the view's field of view (radians) at its focus distance. A view
// focused at itself (0) has no thin lens to search: it frames as focused far, where the film sits
// at the focal length (a view has no zoom or shifts).
void frameViewLens(CameraState& c, float fov) {
    // In the second case a film 36 wide and a view of 90 degrees give 36 / (2 * tan(45 degrees)) =
    // 18. The film width and focus distance must already be set, and fov must stay below pi for
    // the tangent to be positive.
    c.focalLength = c.focusDistance > 0.0f ? focalLengthForFov(fov, c.physicalSetup())
                                           : c.filmWidth / (2.0f * std::tan(fov * 0.5f));
}

void loadRenderView(Scene& scene, CameraState& c, ZelkPlugin* view, const Transform& loadTransform,
                    float unitFactor) {
    // Read first because frameViewLens below chooses its formula by this distance.
    c.focusDistance = readFloat(view, "focalDistance");
    const TsUtils::Transform t =
        composeTransforms(toPreciseTransform(loadTransform), readPluginTransform(view, "transform"));
    // Rows 0 to 2 of the frame are the camera's axes and row 3 its position; axis 2, component 1
    // comes from m[7]. adjustOrthographicToScene relies on this layout.
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) c.frame[axis][k] = t.matrix.m[3 * axis + k];
    for (int k = 0; k < 3; ++k) c.frame[3][k] = float(t.offset[k]);

    float fov = readFloat(view, "fov");
    // An angle of about pi or more is replaced, not clamped: 3.2 becomes 75 degrees, while 3.0
    // passes this line and is cut to 2.443, about 140 degrees. The lower limit of about 0.001
    // degrees also catches zero and negative angles, so the tangent in frameViewLens does not
    // divide by zero.
    if (fov > 3.14f) fov = 1.3089969f;  // 75 degrees
    fov = std::clamp(fov, 1.75e-5f, 2.443f);
    c.fov = toDegrees(fov);
    c.explicitFov = 1;
    c.exposureMode = 0;
    // The film is 36 mm in scene units and has to be set before frameViewLens fits the focal
    // length to it.
    c.filmWidth = 36.0f * unitFactor;
    c.zoom = 1;
    frameViewLens(c, fov);

    c.clipping = uint8_t(readInt(view, "clipping") != 0);
    const float near = readFloat(view, "clipping_near");
    float far = readFloat(view, "clipping_far");
    // Very large far distances count as unlimited and become the one value 1e27.
    if (far > 9e16f) far = 1e27f;
    // An empty or reversed range would clip everything, so it opens to the full range instead;
    // near 5 and far 5 give 0 to 1e27.
    if (near >= far) {
        c.clipNear = 0;
        c.clipFar = 1e27f;
    } else {
        c.clipNear = near;
        c.clipFar = std::min(far, 1e27f);
    }

    // Comes after the frame is filled, because the adjustment reads the camera's axis and position
    // from it and moves the position.
    if (readInt(view, "orthographic") != 0) {
        c.lensFlags = (c.lensFlags | kLensOrthographic) & ~kLensPerspectiveBits;
        c.orthographicWidth = readFloat(view, "orthographicWidth");
        if (readInt(view, "ortho_adjust_to_scene") != 0) adjustOrthographicToScene(c, scene.bounds());
    }
}

// The aperture's blades and the bokeh's bias and anisotropy, the blades under the plugin's own
// names; both plugins give the blades' rotation in radians.
void loadBlades(CameraState& c, ZelkPlugin* p, const char* bladesOn, const char* bladeCount,
                const char* bladeRotation) {
    // The rotation is kept in both units, and linkPhysical accordingly animates the two fields
    // separately.
    setFlag(c.lensFlags, kLensBlades, readInt(p, bladesOn) != 0);
    c.bladeCount = readInt(p, bladeCount);
    c.centerBias = readFloat(p, "center_bias");
    c.bladeRotationRadians = readFloat(p, bladeRotation);
    c.bladeRotation = toDegrees(c.bladeRotationRadians);
    c.anisotropy = readFloat(p, "anisotropy");
}

void loadDof(CameraState& c, ZelkPlugin* dof) {
    setFlag(c.lensFlags, kLensDepthOfField, readInt(dof, "on") != 0);
    // The simple settings give the aperture itself, not a lens's focal length over an f-number.
    c.aperture = readFloat(dof, "aperture");
    // Marks the aperture as given directly. loadPhysical clears this again, along with
    // reservedFlag, when the camera has a physical plugin too.
    c.apertureOverride = 1;
    loadBlades(c, dof, "sides_on", "sides_num", "rotation");
    c.focusDistance = readFloat(dof, "focal_dist");
    c.reservedFlag = 1;  // the depth of field comes from the simple settings
    // The focal length was fitted at the view's focus distance, which has just been replaced, so
    // lens and angle have to be brought together again. At 0 or less there is no focus to work
    // with, and the film is framed from the angle, turned back from degrees into radians.
    if (c.focusDistance > 0.0f)
        c.updateFieldOfView();
    else
        frameViewLens(c, c.fov * float(kPi / 180.0));
}

constexpr int32_t kMovieCamera = 1;

// loadPhysical and linkPhysical both ask this, so a shutter speed derived from the angle is not
// then animated from the still shutter's parameter.
bool isMovieCamera(ZelkPlugin* cam) { return readInt(cam, "type") == kMovieCamera; }

// The frames per second a movie camera's shutter turns at: the output's, as the animation
// takes them.
double movieFrameRate(const Scene& scene, const ZelkPluginMap& map) {
    return outputFrameRate(map, sceneImportState(scene).framesScale);
}

void loadPhysical(CameraState& c, ZelkPlugin* cam, float unitFactor, double frameRate) {
    // loadCamera repeats this choice when it picks the parameter to animate; the two must agree,
    // or animation would drive the focus from a different parameter than the still value.
    c.focusDistance = readInt(cam, "specify_focus") != 0 ? readFloat(cam, "focus_distance")
                                                         : readFloat(cam, "target_distance");
    const bool specifyFov = readInt(cam, "specify_fov") != 0;
    c.explicitFov = uint8_t(specifyFov);
    c.filmWidth = readFloat(cam, "film_width") * unitFactor;
    c.zoom = readFloat(cam, "zoom_factor");
    c.lensShift = readFloat(cam, "lens_shift");
    c.horizontalShift = readFloat(cam, "horizontal_shift");
    c.verticalOffset = readFloat(cam, "vertical_offset");
    c.horizontalOffset = readFloat(cam, "horizontal_offset");
    // The field of view follows the lens unless the file gives it.
    if (specifyFov) c.fov = toDegrees(readFloat(cam, "fov"));
    // The file gives millimetres: with a scene scale of 1 the factor is 0.001, and 40 mm becomes
    // 0.04.
    c.focalLength = readFloat(cam, "focal_length") * unitFactor;
    // Called once the focus, film, zoom, shifts and focal length are all in place. The aperture
    // further down uses the focal length as it stands after this call.
    c.updateFieldOfView();
    c.fNumber = readFloat(cam, "f_number");
    c.shutterSpeed = readFloat(cam, "shutter_speed");
    // A movie camera's shutter is open for its angle's share of each frame (its still
    // shutter speed is not used); a closed shutter keeps the speed the file gives.
    if (isMovieCamera(cam)) {
        const double angle = readFloat(cam, "shutter_angle");
        // The speed is the inverse of the exposure time: 24 frames per second at 180 degrees give
        // 24 * 360 / 180 = 48, so 1/48 of a second. An angle of 0 gives infinity or NaN here,
        // which the next line rejects.
        const double speed = frameRate * 360.0 / angle;
        if (angle > 0.0 && std::isfinite(speed)) c.shutterSpeed = float(speed);
    }
    c.iso = readFloat(cam, "ISO");
    setFlag(c.lensFlags, kLensDepthOfField, readInt(cam, "use_dof") != 0);
    loadBlades(c, cam, "blades_enable", "blades_num", "blades_rotation");
    c.reservedFlag = 0;
    // An f-number of 0 has no aperture: the lens keeps the one it had.
    const float aperture = c.focalLength / c.fNumber;
    // A focal length of 0.04 at f/8 gives 0.005. When the test fails, the aperture stays at the 1
    // of resetLens or at the value loadDof gave.
    if (c.fNumber != 0 && std::isfinite(aperture)) c.aperture = aperture;
    c.apertureOverride = 0;
    c.exposureMode = readInt(cam, "exposure");
    // Read only in the mode that uses it; in the others the state keeps the exposure value it
    // already had.
    if (c.exposureMode == 2) c.exposureValue = readFloat(cam, "exposure_value");
    const TsUtils::Color wb = getPluginParamColor(cam, findPluginParamIndex(cam, "white_balance"));
    c.whiteBalance[0] = wb.r, c.whiteBalance[1] = wb.g, c.whiteBalance[2] = wb.b;
}

// Links a camera's animated parameters to the scene's camera destinations.
class CameraAnimLinker {
public:
    CameraAnimLinker(Scene& scene, TssceneLoad& load, CameraState& camera)
        : m_scene(scene), m_load(load), m_camera(camera) {}

    void linkTransform(ZelkPlugin* view) {
        // The animated test comes first, so a camera with nothing animated does not prepare any
        // links.
        if (!isPluginParamAnimated(view, "transform") || !prepare()) return;
        // The same root transform that loadRenderView composes with, so an animated camera is
        // placed in the same space as a still one.
        const TsUtils::Transform parent = toPreciseTransform(m_load.rootTransform);
        link(view, "transform", kAnimTransform, &parent, new AnimDstRenderViewTransform(m_scene, m_camera));
    }
    // The factor must equal the one used for the still value: a film width key of 36 with a factor
    // of 0.001 has to arrive as 0.036, just as loadPhysical stores it.
    void linkFloat(float* member, ZelkPlugin* plugin, const char* name, float factor = 1.0f) {
        if (!isPluginParamAnimated(plugin, name) || !prepare()) return;
        link(plugin, name, kAnimFloat, nullptr,
             new AnimDstCameraFloatParam(m_scene, m_camera, member, factor));
    }

private:
    bool prepare() { return m_scene.animationEnabled() && prepareAnimationLinks(m_scene, m_load, m_links); }
    void link(ZelkPlugin* plugin, const char* name, int32_t kind, const TsUtils::Transform* post,
              AnimDestinationBase* destination) {
        AnimSequence* sequence = m_links.link(plugin, name, kind, post, nullptr, destination);
        // Without a sequence nothing is registered or counted, which keeps cameraCount in step
        // with the links actually made.
        if (!sequence) return;
        m_links.sequences->linkDestination(m_links.destinations->cameras, sequence);
        ++m_links.destinations->cameraCount;
    }

    Scene& m_scene;
    TssceneLoad& m_load;
    CameraState& m_camera;
    AnimationLinks m_links;
};

void linkPhysical(CameraAnimLinker& l, CameraState& c, ZelkPlugin* cam, float unitFactor) {
    l.linkFloat(&c.filmWidth, cam, "film_width", unitFactor);
    l.linkFloat(&c.zoom, cam, "zoom_factor");
    l.linkFloat(&c.lensShift, cam, "lens_shift");
    l.linkFloat(&c.horizontalShift, cam, "horizontal_shift");
    l.linkFloat(&c.verticalOffset, cam, "vertical_offset");
    l.linkFloat(&c.horizontalOffset, cam, "horizontal_offset");
    // The factor is 180 / pi, since the file's angle is in radians and the state's field of view
    // is in degrees.
    l.linkFloat(&c.fov, cam, "fov", 57.2957763671875f);
    l.linkFloat(&c.fNumber, cam, "f_number");
    // A movie camera's speed comes from its frame rate and shutter angle; linking the still
    // parameter would overwrite it during animation.
    if (!isMovieCamera(cam)) l.linkFloat(&c.shutterSpeed, cam, "shutter_speed");
    l.linkFloat(&c.iso, cam, "ISO");
    l.linkFloat(&c.focalLength, cam, "focal_length", unitFactor);
    l.linkFloat(&c.centerBias, cam, "center_bias");
    // One parameter drives two fields, this one in degrees and the next in radians, matching what
    // loadBlades stores.
    l.linkFloat(&c.bladeRotation, cam, "blades_rotation", 57.2957763671875f);
    l.linkFloat(&c.bladeRotationRadians, cam, "blades_rotation");
    l.linkFloat(&c.anisotropy, cam, "anisotropy");
}

// How a warning names a camera: by its name where it has one.
std::string cameraLabel(const char* name) {
    return name && *name ? std::string("Camera '") + name + "'" : std::string("The camera");
}

}  // namespace

// The renderer cannot trace rays from beyond about 1.8e18 on an axis (and in float nothing of
// a scene would show from there).
constexpr float kFarthestCameraOffset = 1e18f;

bool clampFarPosition(CameraState& c, const char* name, const char* file) {
    float* at = c.frame[3];
    if (std::fabs(at[0]) <= kFarthestCameraOffset && std::fabs(at[1]) <= kFarthestCameraOffset &&
        std::fabs(at[2]) <= kFarthestCameraOffset)
        return false;
    // Copied before the clamp overwrites the position in place, because the warning reports both
    // places.
    const double was[3] = {at[0], at[1], at[2]};
    // Each axis is limited by itself, so the direction from the origin can change: (3e18, 5, 0)
    // becomes (1e18, 5, 0).
    for (int k = 0; k < 3; ++k) at[k] = std::clamp(at[k], -kFarthestCameraOffset, kFarthestCameraOffset);
    std::string camera = cameraLabel(name);
    if (file) camera += std::string(" of ") + file;
    logWarning(
        "%s is placed at (%g, %g, %g), farther than the renderer can trace from (%g on an axis); it is "
        "placed at (%g, %g, %g) instead.",
        camera.c_str(), was[0], was[1], was[2], double(kFarthestCameraOffset), double(at[0]), double(at[1]),
        double(at[2]));
    return true;
}

// Takes the file's own numbers as arguments because the state already holds scaled and derived
// ones, and the warning should show what the file says.
bool replaceImpossibleLens(CameraState& c, float focalLength, float filmWidth, float fovDegrees,
                           bool specifyFov, float viewFovDegrees, float unitFactor, const char* name) {
    char what[96] = "";
    // A given angle is judged alone, without looking at the focal length or film width. The tests
    // are written as negated ranges so that NaN fails them too, and an empty text afterwards means
    // that nothing was wrong.
    if (specifyFov) {
        if (!(fovDegrees > 0.0f && fovDegrees < 180.0f))
            std::snprintf(what, sizeof what, "a field of view of %g degrees", double(fovDegrees));
    } else if (!(focalLength > 0.0f && std::isfinite(focalLength))) {
        std::snprintf(what, sizeof what, "a focal length of %g mm", double(focalLength));
    } else if (!(filmWidth > 0.0f && std::isfinite(filmWidth))) {
        std::snprintf(what, sizeof what, "a film width of %g mm", double(filmWidth));
    }
    if (!*what) return false;
    // The view's angle, unless it has none that shows a picture either.
    const float fov = viewFovDegrees >= 1.0f && viewFovDegrees <= kWidestFovDegrees ? viewFovDegrees : 45.0f;
    // The film width goes in before the focal length is solved, so that the focal length fits the
    // new film and not the rejected one.
    c.filmWidth = 36.0f * unitFactor;
    c.fov = fov;
    c.explicitFov = 1;
    c.focalLength = focalLengthForFov(fov * float(kPi / 180.0), c.physicalSetup());
    c.updateFieldOfView();
    // The aperture was derived from the focal length just replaced, so it is worked out again.
    // Without a positive f-number it stays as it was.
    if (c.fNumber > 0.0f) c.aperture = c.focalLength / c.fNumber;
    const std::string camera = cameraLabel(name);
    logWarning(
        "%s has %s, with which it shows no picture of the scene; it renders with a field of view of %g "
        "degrees instead.",
        camera.c_str(), what, double(fov));
    return true;
}

bool dropImpossibleExposure(CameraState& c, const char* name) {
    // Only the physical mode reads these: the exposure-value mode's f-number and shutter cancel.
    if (c.exposureMode != 1) return false;
    char what[96] = "";
    // Rejects zero, negative, infinite and NaN values alike. Of several bad values only the first
    // is named, in the order ISO, f-number, shutter speed.
    const auto positive = [](float v) { return v > 0.0f && std::isfinite(v); };
    if (!positive(c.iso))
        std::snprintf(what, sizeof what, "an ISO of %g", double(c.iso));
    else if (!positive(c.fNumber))
        std::snprintf(what, sizeof what, "an f-number of %g", double(c.fNumber));
    else if (!positive(c.shutterSpeed))
        std::snprintf(what, sizeof what, "a shutter speed of %g", double(c.shutterSpeed));
    if (!*what) return false;
    c.exposureMode = 0;
    const std::string camera = cameraLabel(name);
    logWarning(
        "%s has %s, with which its exposure makes the picture black, negative or far too bright; it "
        "renders without its exposure correction instead.",
        camera.c_str(), what);
    return true;
}

bool warnTooFewBlades(const CameraState& c, const char* name) {
    return warnTooFewBlades((c.lensFlags & kLensBlades) != 0, int(c.bladeCount), name);
}

bool warnTooFewBlades(bool bladesOn, int bladeCount, const char* name) {
    // This only tells: the blade flag and the count stay as they were loaded.
    if (!bladesOn || bladeCount >= 3) return false;
    const std::string camera = cameraLabel(name);
    logWarning(
        "%s has an aperture of %d blades, which shape no polygon (it takes at least 3); its aperture "
        "stays round.",
        camera.c_str(), bladeCount);
    return true;
}

const char* cameraNameOf(ZelkPlugin* plugin) {
    return getPluginParamString(plugin, findPluginParamIndex(plugin, "scene_name"), 0);
}

void collectCameras(TsUtils::Table<CameraEntry>& out, const PluginTable* views, const PluginTable* physical,
                    const PluginTable* dof, const PluginTable* settings) {
    int32_t mainIndex = 0;
    if (views)
        for (ZelkPlugin* view : *views) {
            if (!view) continue;
            const char* name = cameraNameOf(view);
            const bool affectsSettings = readInt(view, "dont_affect_settings") == 0;
            // A nameless view is kept only if it affects the settings, since then it can still be
            // the main camera.
            if (!affectsSettings && !*name) continue;
            CameraEntry e;
            e.view = view;
            e.name = name;
            const int32_t index = out.add(std::move(e));
            // The last view that affects the settings wins; if none does, index 0 leaves the first
            // kept view as the main one.
            if (affectsSettings) mainIndex = index;
        }
    if (out.count() == 0) return;
    auto attach = [&out](const PluginTable* list, ZelkPlugin* CameraEntry::*slot) {
        if (!list) return;
        for (ZelkPlugin* p : *list) {
            if (!p) continue;
            const char* name = cameraNameOf(p);
            // A plugin goes to the first entry of its name only, and a later plugin of that name
            // replaces an earlier one in the same slot. Nameless plugins match a nameless view, as
            // two empty names compare equal.
            for (CameraEntry& e : out)
                if (std::strcmp(e.name.c_str(), name) == 0) {
                    e.*slot = p;
                    break;
                }
        }
    };
    attach(physical, &CameraEntry::physical);
    attach(dof, &CameraEntry::dof);
    attach(settings, &CameraEntry::settings);
    // Swapped last, so the plugins travel with their entry and duplicate names are still matched
    // in file order. With views A, B and C of which A and C affect the settings, the result is C,
    // B, A.
    if (mainIndex != 0) std::swap(out[0], out[mainIndex]);
}

// The height must not be zero, as the aspect divides by it; loadCamera calls this with positive
// sizes only.
bool clampResolution(int32_t& width, int32_t& height) {
    const int32_t w = width, h = height;
    const double a = double(w) / double(h);
    int32_t rw = w, rh = h;
    if (w > 16384 || h > 16384) {
        // The longer side is set to the limit and the other follows: 20000 x 10000 becomes 16384 x
        // 8192. For extreme shapes the range goes before the aspect: 40000 x 100 would need a
        // height of 40 and gets 128.
        if (w > h) {
            rw = 16384;
            rh = std::max(128, int32_t(16384.0 / a));
        } else {
            rw = std::max(128, int32_t(a * 16384.0));
            rh = 16384;
        }
    } else if (w < 128 || h < 128) {
        // Here the shorter side is raised to 128 and the other follows: 100 x 50 becomes 256 x
        // 128.
        if (w < h) {
            rw = 128;
            rh = std::min(16384, int32_t(128.0 / a));
        } else {
            rw = std::min(16384, int32_t(a * 128.0));
            rh = 128;
        }
    }
    width = rw;
    height = rh;
    return rw != w || rh != h;
}

void adjustOrthographicToScene(CameraState& c, const float bounds[6]) {
    double dir[3] = {c.frame[2][0], c.frame[2][1], c.frame[2][2]};
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // An axis without length gives no direction to move in, so the camera stays where it is.
    if (!(len > 0)) return;
    for (double& d : dir) d /= len;
    const bool empty = bounds[0] > bounds[3] || bounds[1] > bounds[4] || bounds[2] > bounds[5];
    double distance = 100000.0;
    if (!empty) {
        // Intersects the ray from the camera along its Z axis with the box, one pair of faces at a
        // time; entry and exit narrow to the stretch inside all three. Starting entry at 0 leaves
        // out what lies behind. From z = 5 looking along +Z, a box from z = 0 to 20 gives -5 and
        // 15, so the camera moves by 15 to z = 20.
        double entry = 0.0, exit = 1e18;
        for (int k = 0; k < 3; ++k) {
            // The clamp keeps the inverse finite for an axis the ray does not move along; an
            // infinite one times a zero distance would be NaN.
            const double inv = std::clamp(1.0 / dir[k], -1e18, 1e18);
            double t0 = (double(bounds[k]) - c.frame[3][k]) * inv;
            double t1 = (double(bounds[k + 3]) - c.frame[3][k]) * inv;
            if (t0 > t1) std::swap(t0, t1);
            entry = std::max(entry, t0);
            exit = std::min(exit, t1);
        }
        // The small factor keeps a ray that just grazes an edge from being lost to rounding. A box
        // wholly behind the camera has a negative exit and also ends here, with the position
        // unchanged.
        if (exit * 1.000001 < entry) return;  // the ray misses the box
        distance = exit;
    }
    for (int k = 0; k < 3; ++k) c.frame[3][k] = float(c.frame[3][k] + dir[k] * distance);
}

void loadCamera(Scene& scene, const ZelkPluginMap& map, TssceneLoad& load, bool newMainScene) {
    logDev("Loading camera.");
    const PluginTable* physical = map.find("CameraPhysical");
    const PluginTable* views = map.find("RenderView");
    const PluginTable* dof = map.find("SettingsCameraDof");
    const PluginTable* settings = map.find("SettingsCamera");
    const PluginTable* outputs = map.find("SettingsOutput");

    // The scale and up axis are copied out now, before the cameras are released or overwritten
    // below.
    const CameraState* active = scene.activeCameraState();
    // A scale of 0.01 makes the factor below 0.1, so a 36 mm film is 3.6 units wide.
    const float sceneScale = active ? active->sceneScale : 1.0f;
    const int32_t upAxisZ = active && active->upAxisZ == 1 ? 1 : 0;
    // Millimetres of the physical camera into scene units.
    const float unitFactor = sceneScale > 0 ? 0.001f / sceneScale : 0.001f;

    TsUtils::Table<CameraEntry> entries(-1);
    collectCameras(entries, views, physical, dof, settings);
    // Sequences of an earlier file may point at the cameras released here.
    dropStaleAnimation(scene);
    if (newMainScene) scene.releaseExtraCameras();

    for (int32_t i = 0; i < entries.count(); ++i) {
        const CameraEntry& entry = entries[i];
        CameraState* c = nullptr;
        if (i == 0) {
            if (!newMainScene) continue;  // an appended file keeps the current camera
            // The main camera's state is reused where there is one, not exchanged for a new one.
            if (scene.cameras().count() == 0) scene.cameras().add(CameraRef(new CameraState));
            c = scene.cameras()[0].get();
        } else {
            c = new CameraState;
            // The table's reference owns the new state; c only borrows it.
            scene.cameras().add(CameraRef(c));
        }
        const int32_t count = scene.cameras().count();
        // The new camera is already counted, so count - 2 is the one before it. In an appended
        // file the first camera added therefore starts from the last one the scene already had.
        if (count >= 2 && c != scene.cameras()[0].get()) {
            *c = *scene.cameras()[count - 2].get();
            c->copiedFromPrevious = 1;
        } else {
            c->copiedFromPrevious = 0;
        }
        // These follow the copy above, which would otherwise overwrite them with the preceding
        // camera's values.
        c->sceneScale = sceneScale;
        c->changed = 1;
        c->upAxisZ = upAxisZ;
        c->name = entry.name;

        int32_t w = -1, h = -1;
        // When no size is given the state's own stays, which for an added camera is that of the
        // camera it was copied from.
        if (entryResolution(entry, outputs, w, h)) {
            if (w > 0 && h > 0) {
                const int32_t ow = w, oh = h;
                if (clampResolution(w, h))
                    logInfo(
                        "Resolution %d x %d of %s is outside the usable resolution range (128-16384). "
                        "Resolution of %d x %d is set instead.",
                        ow, oh, entry.name.c_str(), w, h);
            } else {
                w = h = -1;  // a negative size is no size
            }
            c->outputWidth = w;
            c->outputHeight = h;
        }

        resetLens(*c);
        logDev("Loading RenderView (%s) for camera '%s'.", nameOf(entry.view), entry.name.c_str());
        loadRenderView(scene, *c, entry.view, load.rootTransform, unitFactor);
        // Checked after the view is loaded, because the orthographic adjustment may itself have
        // moved the camera.
        if (clampFarPosition(*c, entry.name.empty() ? nameOf(entry.view) : entry.name.c_str()))
            scene.stats().countChanged();
        CameraAnimLinker linker(scene, load, *c);
        linker.linkTransform(entry.view);
        // Follows whichever plugin set the focus distance last, so that the single link at the end
        // animates the value actually in use.
        ZelkPlugin* focusPlugin = entry.view;
        const char* focusName = "focalDistance";
        if (entry.dof) {
            loadDof(*c, entry.dof);
            focusPlugin = entry.dof;
            focusName = "focal_dist";
        }
        if (entry.physical) {
            logDev("Loading Physical camera (%s) for camera '%s'.", nameOf(entry.physical),
                   entry.name.c_str());
            // Kept because loadPhysical can overwrite the angle, and replaceImpossibleLens needs
            // it to fall back on.
            const float viewFov = c->fov;
            loadPhysical(*c, entry.physical, unitFactor, movieFrameRate(scene, map));
            const char* cameraName = entry.name.empty() ? nameOf(entry.physical) : entry.name.c_str();
            if (replaceImpossibleLens(
                    *c, readFloat(entry.physical, "focal_length"), readFloat(entry.physical, "film_width"),
                    toDegrees(readFloat(entry.physical, "fov")), readInt(entry.physical, "specify_fov") != 0,
                    viewFov, unitFactor, cameraName))
                scene.stats().countChanged();
            if (dropImpossibleExposure(*c, cameraName)) scene.stats().countChanged();
            linkPhysical(linker, *c, entry.physical, unitFactor);
            focusPlugin = entry.physical;
            focusName = readInt(entry.physical, "specify_focus") != 0 ? "focus_distance" : "target_distance";
        }
        // A view alone has no blades to check, as resetLens cleared the flag.
        if (entry.physical || entry.dof) {
            const char* lensName = !entry.name.empty() ? entry.name.c_str()
                                   : entry.physical    ? nameOf(entry.physical)
                                                       : nameOf(entry.dof);
            if (warnTooFewBlades(*c, lensName)) scene.stats().countChanged();
        }
        // Left until the end because the focus distance and focal length may be changed by any of
        // the steps above.
        c->imageDistance = thinLensImageDistance(c->focusDistance, c->focalLength, c->imageDistance);
        linker.linkFloat(&c->focusDistance, focusPlugin, focusName);
    }
}

}  // namespace nebx
