// The global settings of a tsscene file: units and up axis (SettingsUnitsInfo), the host
// application and versions that wrote it (InfoRenderEngine) and the frame range and rate
// (SettingsOutput), and the progress reports of a load.
#pragma once

#include <cstdint>

#include "platform/zelk/value_types.h"
#include "src/materials/animated_param.h"  // FrameSettings
#include "src/scene/scene.h"

namespace nebx {

class ZelkPluginMap;

// Host codes of the applications that write scene files.
enum HostCode : int32_t {
    kHostNone = 0,
    kHost3dsMax = 1,
    kHostMaya = 2,
    kHostModo = 3,
    kHostSketchup = 4,
    kHostRhinoceros = 5,
    kHostRevit = 6,
    kHostCinema4D = 7,
    kHostHoudini = 8,
    kHostBlender = 9,
    kHostUnreal = 10,
};
// Without regard to case; 0 for an unknown or empty name.
int32_t hostCodeFromName(const char* host);
// 0 for Maya, Modo and Cinema 4D, else 1.
int32_t primaryMapChannel(int32_t hostCode);
// "a.b.c" into three ints; false (out untouched) unless there are exactly three parts.
bool parseVersion(const char* text, int32_t out[3]);
// <= 0 gives 0; 1 to 8 the value minus 2 and from 9 on trunc(log2(value + 0.01) * 0.34), both
// clamped to 1..5.
int32_t subdivisionLevelFromMaxSubdivs(int32_t maxSubdivs);

// Returns the scale ratio of an appended file (1 for a new main scene), the up vector and the
// frames scale; a new main scene takes the units, up axis and frame rate.
void loadUnitsInfo(Scene& scene, const ZelkPluginMap& map, float& scaleRatio, TsUtils::Vector& up,
                   float& framesScale, bool newMainScene);
// The host code of the file; a new main scene also keeps the host and version information.
void loadRenderEngineInfo(Scene& scene, const ZelkPluginMap& map, int32_t& hostCode, bool newMainScene);
// The rate the output's frames run at: its frames_per_second, else the scene's rate (from
// frames_scale, else one frame in seconds_scale), else 24 where neither is a rate.
double outputFrameRate(const ZelkPluginMap& map, double sceneRate);
// The file's frame range and rate into the load's frame settings and the scene's time range.
void loadOutputSettings(Scene& scene, FrameSettings& out, bool loopAnimation, const ZelkPluginMap& map,
                        float framesScale, bool newMainScene);

// Formats the text (at most 1023 characters) and hands it to the load's progress callback.
void reportLoadProgress(const Scene::LoadTempData& ctx, int current, int total, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void reportProgressTo(void (*fn)(void*, const char*, int, int), void* user, int current, int total,
                      const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace nebx
