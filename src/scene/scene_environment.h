// What a load decided for the scene's environment: the environment options it asks the
// renderer for (an image texture or colour, or the sky of the environment sun), the
// colour correction of that sky, the scene's global light level and the cloud settings of
// its sun. The import fills it; whoever owns the renderer options applies it.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/scene_types/image_sequence_params.h"

namespace nebx {

// The colour correction of the physical sky and sun: the reset values leave them as baked.
struct PhysicalSkyColorCorrection {
    float hueTint[3] = {0, 0, 0};
    float tintStrength = 0;
    float hueShift = 0;
    float saturation = 0;
    float brightness = 0;
    float contrast = 1;
};

// The cloud options a sun carries, in the order of the options they go to; each only when
// the sun's plugin has the parameter.
enum SunCloudSetting : int32_t {
    kCloudEnable,
    kCloudShadowEnable,
    kCloudDensity,
    kCloudVariety,
    kCloudCirrusAmount,
    kCloudOffsetX,
    kCloudOffsetY,
    kCloudStart,
    kCloudRange,
    kCloudPhaseX,
    kCloudPhaseY,
    kCloudSettingCount,
};

struct SunCloudSettings {
    uint8_t present[kCloudSettingCount] = {};
    float values[kCloudSettingCount] = {};  // flags as 0 or 1
};

struct SceneEnvironment {
    uint8_t imported = 0;  // a load decided the options below
    int32_t mode = 1;      // 1 the texture (or the colour without one), 2 the sky of the sun
    TsUtils::CharString imagePath;
    // How the image's bitmap codes its colours: 0 linear, 1 a power (imagePower), 2 sRGB,
    // 3 sRGB for a file of integer-coded colours and linear otherwise.
    int32_t imageTransfer = 0;
    float imagePower = 1;
    float color[3] = {0, 0, 0};
    float intensity = 1;
    uint8_t clampToOne = 0;
    float rotation = 0;  // a fraction of a full turn
    uint8_t flipHorizontal = 0;
    // What the camera sees where it sees no surface: 0 the environment itself, 1 the solid
    // background colour (times its intensity), which lights nothing.
    int32_t backgroundMode = 0;
    float backgroundColor[3] = {0, 0, 0};
    float backgroundIntensity = 1;
    // An image sequence as the environment: the bitmap's file as the scene names it (empty
    // for a still image), its sequence settings and the file it came from; the animation
    // step moves imagePath to the frame and sets imagePathChanged for the renderer options.
    TsUtils::CharString sequenceFile;
    ImageSequenceParams sequence;
    int32_t sequenceSource = -1;
    uint8_t imagePathChanged = 0;
    PhysicalSkyColorCorrection skyCorrection;
    // The scene's global light level: a scalar of at least 1 and a colour whose largest
    // component is at most 1.
    float lightLevel = 1;
    float lightLevelColor[3] = {1, 1, 1};
    SunCloudSettings clouds;
};

}  // namespace nebx
