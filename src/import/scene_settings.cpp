/*
 * Moves a parsed file's units, host information, frame range and rate from its plugins into the
 * scene, the import state and the load's frame settings. With newMainScene the loaders overwrite
 * the scene's state; without it they mainly return values to the caller, though output settings
 * may still widen the stored time range and switch animation on. The frames scale found by
 * loadUnitsInfo is the scene rate that loadOutputSettings expects. A main load must come before
 * any append, because it stores the rangeRate by which later files' ranges are converted.
 */
#include "src/import/scene_settings.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/text_escape.h"
#include "platform/zelk/plugin_parameter.h"
#include "sdkutils/log/log.h"
#include "src/import/import_state.h"
#include "src/import/zelk_plugin_map.h"
#include "src/plugin_params/plugin_param_access.h"
#include "src/scene/camera_state.h"

namespace nebx {

using TsUtils::Vector;
using TsUtils::ZelkPlugin;

namespace {

int32_t indexOf(ZelkPlugin* p, const char* name) { return findPluginParamIndex(p, name); }
float floatParam(ZelkPlugin* p, const char* name) { return getPluginParamFloat(p, indexOf(p, name)); }
const char* stringParam(ZelkPlugin* p, const char* name) { return getPluginParamString(p, indexOf(p, name)); }
// The file sets the parameter (a declared parameter it does not set only has its default).
bool isSet(ZelkPlugin* p, const char* name) { return pluginParamValue(p, indexOf(p, name)) != nullptr; }

}  // namespace

// The whole name is compared, so an edition suffix needs its own entry, as "Sketchup Pro" has
// beside "Sketchup". A null name is turned away before the comparison.
int32_t hostCodeFromName(const char* host) {
    static const struct {
        const char* name;
        int32_t code;
    } kHosts[] = {
        {"3ds Max", kHost3dsMax},        {"Maya", kHostMaya},          {"Modo", kHostModo},
        {"Sketchup Pro", kHostSketchup}, {"Sketchup", kHostSketchup},  {"Rhinoceros", kHostRhinoceros},
        {"Revit", kHostRevit},           {"Cinema 4D", kHostCinema4D}, {"Houdini", kHostHoudini},
        {"Blender", kHostBlender},       {"Unreal", kHostUnreal}};
    if (!host) return kHostNone;
    for (const auto& h : kHosts)
        if (kxos::asciiCaseCompare(host, h.name) == 0) return h.code;
    return kHostNone;
}

int32_t primaryMapChannel(int32_t hostCode) {
    return hostCode == kHostMaya || hostCode == kHostModo || hostCode == kHostCinema4D ? 0 : 1;
}

// Splits at the dots first and converts only when the count is right, so a failed call writes
// nothing. Parts go through atoi: "6.10.02" gives 6, 10, 2, and an empty part gives 0.
bool parseVersion(const char* text, int32_t out[3]) {
    if (!text) return false;
    std::string parts[3];
    int32_t n = 0;
    for (const char* c = text;; ++c) {
        if (*c == '.' || *c == 0) {
            ++n;
            if (*c == 0) break;
            // A dot after the third part would start a fourth; returning here also keeps parts[n]
            // within its three elements.
            if (n >= 3) return false;
            continue;
        }
        parts[n] += *c;
    }
    if (n != 3) return false;
    for (int i = 0; i < 3; ++i) out[i] = std::atoi(parts[i].c_str());
    return true;
}

// The cast truncates before the clamp. 4 gives 2, 8 gives 6 and is cut to 5, 1 gives -1 and is
// raised to 1; 256 gives about 8 * 0.34 = 2.72, so 2.
int32_t subdivisionLevelFromMaxSubdivs(int32_t maxSubdivs) {
    if (maxSubdivs <= 0) return 0;
    const int32_t level =
        maxSubdivs <= 8 ? maxSubdivs - 2 : int32_t(std::log2(double(maxSubdivs) + 0.01) * 0.34);
    return level < 1 ? 1 : level > 5 ? 5 : level;
}

void loadUnitsInfo(Scene& scene, const ZelkPluginMap& map, float& scaleRatio, Vector& up, float& framesScale,
                   bool newMainScene) {
    logDev("Loading SettingsUnitsInfo");
    SceneImportState& state = sceneImportState(scene);
    CameraState* camera = scene.activeCameraState();
    const float cameraScale = camera ? camera->sceneScale : 1.0f;
    // Starts from the values in force, so a file without units keeps them and its ratio comes out
    // as 1.
    float m = cameraScale;
    up = camera && camera->upAxisZ == 0 ? Vector{0, 1, 0} : Vector{0, 0, 1};
    double F = state.framesScale;
    float photometric = state.photometricScale;
    int32_t colourSpace = state.rgbColorSpace;
    if (ZelkPlugin* units = map.first("SettingsUnitsInfo")) {
        m = floatParam(units, "meters_scale");
        photometric = floatParam(units, "photometric_scale");
        colourSpace = getPluginParamInt(units, indexOf(units, "rgb_color_space"));
        const float s = floatParam(units, "seconds_scale");
        const float f = floatParam(units, "frames_scale");
        F = f;
        // Near zero, frames_scale gives way to the length of one frame: seconds_scale 0.04 makes
        // 25, and 24 stands in when that is no length either. A negative frames_scale passes
        // through here and is replaced by 24 in loadOutputSettings.
        if (std::fabs(f) < 1e-6f) F = s > 1e-6f ? 1.0 / double(s) : 24.0;
        up = getPluginParamVector(units, indexOf(units, "scene_upDir"));
    }
    framesScale = float(F);
    scaleRatio = 1.0f;
    if (!newMainScene) {
        // A file in metres (1.0) appended to a scene at 0.01 gives 100. The return below leaves
        // the camera and the import state to the main scene.
        scaleRatio = cameraScale != 0.0f ? m / cameraScale : 1.0f;
        return;
    }
    state.photometricScale = photometric;
    state.rgbColorSpace = colourSpace;
    if (camera) {
        // The comparison is exact and the camera knows two up axes, so any other vector selects Z.
        // The caller still gets the file's own vector in up.
        if (up == Vector{0, 0, 1}) {
            camera->upAxisZ = 1;
        } else if (up == Vector{0, 1, 0}) {
            camera->upAxisZ = 0;
        } else {
            camera->upAxisZ = 1;
            logWarning("SettingsUnitsInfo: Unrecognized scene up direction, using Z axis !");
        }
        camera->changed = 1;
        camera->sceneScale = m;
    }
    state.framesScale = F;
}

void loadRenderEngineInfo(Scene& scene, const ZelkPluginMap& map, int32_t& hostCode, bool newMainScene) {
    hostCode = kHostNone;
    if (newMainScene) {
        scene.stats().hostId = kHostNone;
        // A main scene without the information has none: not that of the scene before it.
        SceneImportState& state = sceneImportState(scene);
        state.hostName = state.hostVersion = TsUtils::CharString();
        // These zeros also stand for a version that parseVersion rejects below, since it leaves
        // its array untouched.
        for (int i = 0; i < 3; ++i) state.rendererVersion[i] = state.exporterVersion[i] = 0;
        state.buildNumber = 0;
        state.notCpuEngine = 0;
    }
    ZelkPlugin* info = map.first("InfoRenderEngine");
    if (!info) return;
    const char* host = stringParam(info, "host");
    hostCode = hostCodeFromName(host);
    if (!newMainScene) return;
    SceneImportState& state = sceneImportState(scene);
    scene.stats().hostId = hostCode;
    parseVersion(stringParam(info, "exporter_version"), state.exporterVersion);
    parseVersion(stringParam(info, "version"), state.rendererVersion);
    const char* build = stringParam(info, "build");
    if (*build) state.buildNumber = std::atoi(build);
    state.hostName = std::string(host).substr(0, 127).c_str();
    state.hostVersion = std::string(stringParam(info, "host_version")).substr(0, 63).c_str();
    // Only the exact text "cpu" gives 0; any other engine name, an empty one included, gives 1.
    state.notCpuEngine = std::strcmp(stringParam(info, "engine_type"), "cpu") != 0 ? 1 : 0;
}

// The result is greater than zero in every case, which loadOutputSettings needs because it divides
// by it.
double outputFrameRate(const ZelkPluginMap& map, double sceneRate) {
    if (ZelkPlugin* output = map.first("SettingsOutput")) {
        const double r = floatParam(output, "frames_per_second");
        if (r > 0.0) return r;
    }
    return sceneRate > 0.0 ? sceneRate : 24.0;
}

// g and h hold the range in the scene's frames (rate F), start and end the same range in output
// frames (rate r). Scene frames 0 to 24 at F = 24 with r = 12 become output frames 0 to 12, each
// 1/12 second long, with a key factor of 0.5.
void loadOutputSettings(Scene& scene, FrameSettings& out, bool loopAnimation, const ZelkPluginMap& map,
                        float framesScale, bool newMainScene) {
    logDev("Loading SettingsOutput");
    SceneImportState& state = sceneImportState(scene);
    ZelkPlugin* output = map.first("SettingsOutput");
    // A rate of 0 or less from the file would make every time infinite: the scene's frame
    // rate stands in, 24 when that is no rate either.
    const double F = framesScale > 0.0f ? double(framesScale) : 24.0;
    if (!output) {
        out.animated = 0;
        if (newMainScene) {
            state.startTime = state.endTime = 0.0;
            // Its frames are counted at its own rate: an appended file's range and loop are
            // scaled to that, not to the output rate of a scene loaded before it.
            state.rangeRate = F;
            scene.animationState().setAnimationEnabled(0);
            scene.animationState().setCurrentTime(0.0);
            // Sequences count their frames at the scene's own rate, not one a previous scene
            // left behind.
            scene.animationState().setFramesPerSecond(float(F));
        }
        return;
    }
    const double r = outputFrameRate(map, F);
    const bool hasStart = isSet(output, "anim_start"), hasEnd = isSet(output, "anim_end");
    double g = hasStart ? getPluginParamFloat(output, indexOf(output, "anim_start")) : 0.0;
    // A start alone gives a range of one frame, an end alone a range from 0.
    double h = hasEnd ? getPluginParamFloat(output, indexOf(output, "anim_end")) : g;
    const bool explicitRange = hasStart || hasEnd;
    int64_t total = 0;
    const int32_t framesIndex = indexOf(output, "frames");
    TsUtils::ZelkPluginParameter* frames = pluginParamValue(output, framesIndex);
    const int32_t n = frames ? std::abs(frames->getCount(0.0)) : 0;
    if (n > 0 && !explicitRange) {
        // An inverted range, so that the first entry of the list sets both ends.
        g = 3.4028235e38;
        h = -3.4028235e38;
    }
    for (int32_t i = 0; i < n; ++i) {
        double o, t;
        // An entry is either a nested list, read as first and last frame, or a plain number for
        // one frame: List(List(10, 20), 30) spans 10 to 30. The nested list is closed before the
        // next entry is read from the outer one.
        if (frames->beginList(i, 0.0)) {
            const int32_t c = frames->getCount(0.0);
            if (c >= 2) {
                o = frames->getFloat(0, 0.0);
                t = frames->getFloat(1, 0.0);
            } else {
                o = t = frames->getFloat(0, 0.0);
            }
            frames->endList();
        } else {
            frames->endList();
            o = t = frames->getFloat(i, 0.0);
        }
        // Both ends count, so 10 to 20 is 11 frames. The sum is taken with an explicit range too,
        // since it helps decide below whether the file is animated.
        total += int64_t(t - o) + 1;
        if (!explicitRange) {
            if (o < g) g = o;
            if (t > h) h = t;
        }
    }
    if (n == 0 && !explicitRange) g = h = 0.0;
    out.secondsPerFrame = 1.0 / r;
    out.keyTimeFactor = r / F;
    const double start = g * r / F, end = h * r / F;
    if (newMainScene) {
        state.startTime = start;
        state.endTime = end;
        state.rangeRate = r;
    } else if (!scene.liveLinkActive()) {
        // Widened in the main file's output frames.
        const double toMain = state.rangeRate / r;
        // An append can only extend the range: 0 to 40 added to 5 to 10 gives 0 to 40. With a live
        // link the stored range stays as it is.
        if (start * toMain < state.startTime) state.startTime = start * toMain;
        if (end * toMain > state.endTime) state.endTime = end * toMain;
    }
    if (loopAnimation) {
        // The range is in this file's output frames; the loop counts the main scene's frames
        // (a range from frame 1001 loops from the main scene's frame 1001, not 1001 seconds).
        const double toMain = !newMainScene && state.rangeRate > 0.0 ? state.rangeRate / r : 1.0;
        out.animationOverride = 1;
        out.speed = 1.0f;
        out.animationType = 0;
        out.offset = 0.0f;
        out.start = int32_t(std::floor(start * toMain + 0.5));
        out.length = int32_t(std::floor(end * toMain + 0.5)) - out.start + 1;
    }
    // Keys are followed over the range the timeline and a sequence play (anim_start to anim_end,
    // else the frames list's span), as keyed meshes are: the frames list only names the frames
    // a host asked to render.
    out.animated = total > 1 || std::round(end) > std::round(start) ? 1 : 0;
    if (newMainScene) {
        // Scene time is in seconds: the first output frame at the output rate. The animation
        // frames (keyed geometry, per-frame data) follow the output rate.
        scene.animationState().setAnimationEnabled(out.animated);
        scene.animationState().setCurrentTime(g / r);
        scene.animationState().setFramesPerSecond(float(r));
    } else {
        // A still file appended to an animated scene must not stop it, so the flag is only ever
        // added.
        scene.animationState().setAnimationEnabled(scene.animationEnabled() | out.animated);
    }
}

// Shared by both variadic functions, which own va_start and va_end. Without a callback nothing is
// formatted. The text sits in a local buffer, so a callback has to copy what it wants to keep.
static void reportProgressV(void (*fn)(void*, const char*, int, int), void* user, int current, int total,
                            const char* format, va_list args) {
    if (!fn) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    fn(user, text, current, total);
}

void reportProgressTo(void (*fn)(void*, const char*, int, int), void* user, int current, int total,
                      const char* format, ...) {
    va_list args;
    va_start(args, format);
    reportProgressV(fn, user, current, total, format, args);
    va_end(args);
}

void reportLoadProgress(const Scene::LoadTempData& ctx, int current, int total, const char* format, ...) {
    va_list args;
    va_start(args, format);
    reportProgressV(ctx.progress, ctx.progressUser, current, total, format, args);
    va_end(args);
}

}  // namespace nebx
