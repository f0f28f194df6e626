// One entry of the render queue, shared by the render setup dialog, its queue item widget and
// the vectors used while entries are built; and the dialog's constant tables.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "src/animation/camera_config.h"
#include "src/app/task_info.h"

namespace kestrix {

struct RenderTaskUiData {
    bool enabled = false;
    float fps = 0.0f;
    int32_t videoPreset = 0;  // 0 High, 1 Medium, 2 Low
    QPointer<nebx::CameraConfig> camera;  // still images; clears when the camera goes
    int32_t cameraType = 0;
    float orthoWidth = 0.0f;
    float fovX = 0.0f;
    float fovY = 0.0f;
    float eyeDistMM = 0.0f;
    bool rotFocus = false;
    bool topBottom = false;
    int32_t outputTypes = 0;  // 1 image, 2 MP4, 4 MKV
    QString sceneState;       // a state name, "NONE" or "CURRENT"
    std::shared_ptr<OfflineRenderTaskInfo> task;
    QString name;
    QPixmap thumbnail;
};
using RenderTaskPointer = std::shared_ptr<RenderTaskUiData>;

enum RenderOutputBits : int32_t { kOutputImage = 1, kOutputMp4 = 2, kOutputMkv = 4 };

struct RenderSetupChoice {
    int32_t value;
    const char* text;
    const char* icon;
};
// Camera types 0 to 5; 2 and 4 stereo, 3 and 4 spherical, 0 and 5 flat.
inline constexpr RenderSetupChoice kRenderCameraTypes[] = {
    {0, "Perspective", ":/res/icons/camera_perspective_icon.svg"},
    {1, "Cube 6x1", ":/res/icons/camera_cube_icon.svg"},
    {2, "Stereo Cube 6x1", ":/res/icons/camera_stereo_cube_icon.svg"},
    {3, "Spherical", ":/res/icons/camera_spherical_icon.svg"},
    {4, "Stereo Spherical", ":/res/icons/camera_stereo_spherical_icon.svg"},
    {5, "Orthographic", ":/res/icons/objects.svg"},
};
inline constexpr RenderSetupChoice kRenderOutputTypes[] = {
    {1, "Image", ":/res/icons/picture_icon.svg"},
    {3, "Image + MP4", ":/res/icons/image_movie_icon.svg"},
    {5, "Image + MKV", ":/res/icons/image_movie_icon.svg"},
    {2, "MP4", ":/res/icons/movie_icon.svg"},
    {4, "MKV", ":/res/icons/movie_icon.svg"},
};
inline constexpr RenderSetupChoice kRenderVideoQualities[] = {
    {0, "High", ":/res/icons/quality_high_icon.svg"},
    {1, "Medium", ":/res/icons/quality_medium_icon.svg"},
    {2, "Low", ":/res/icons/quality_low_icon.svg"},
};
inline constexpr const char* kQualityPresetIcons[] = {
    ":/res/icons/quality_low_icon.svg", ":/res/icons/quality_medium_icon.svg", ":/res/icons/quality_high_icon.svg",
    ":/res/icons/quality_ultra_icon.svg", ":/res/icons/render_settings.svg"};
// The size remembered per camera type at first.
inline constexpr int kInitialTypeSizes[6][2] = {{1280, 720}, {4320, 720}, {8640, 720},
                                                 {1440, 720}, {2880, 720}, {1280, 720}};

inline bool isFlatCameraType(int t) { return t == 0 || t == 5; }
inline bool isStereoCameraType(int t) { return t == 2 || t == 4; }
inline bool isSphericalCameraType(int t) { return t == 3 || t == 4; }

// The first texts of the choices, compared by exact text.
inline constexpr const char* kCurrentCameraText = "<current camera>";
inline constexpr const char* kCameraSceneStateText = "<camera scene state>";
inline constexpr const char* kGroupSceneStateText = "<group scene state>";
inline constexpr const char* kCurrentSceneStateText = "<current scene state>";

}  // namespace kestrix
