// The flat block through which the camera panel, undo, the 3D mouse, scene states and the live
// link edit the view: a copy of the active camera's lens, exposure and clipping, of the
// viewport navigation settings and of the gizmo settings. TamiroCore::getCameraParams fills
// it, callers change fields in place (lens lengths in millimetres), setCameraParams writes it
// back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data/records/frame_params.h"

namespace nebx {

class CameraState;

// The viewport navigation's settings and state (walk and fly through the scene).
struct NavigationSettings {
    float moveSpeed = 1.0f;
    uint8_t collisions = 0;
    float eyeHeight = 1.7f;
    float stepHeightRatio = 0.3f;
    float heightTolerance = 0.1f;
    float gravity = 9.81f;
};

// 42 slots of 32 bits, then the gizmo settings and the editing byte.
struct CameraParams {
    float metersScale;        // 0: meters per scene unit of the camera
    float fieldOfView;        // 1
    float orthographicWidth;  // 2
    int32_t useFieldOfView;   // 3
    uint8_t cameraEnabled;    // 4: gates the whole camera part of set
    uint8_t pad4[3];
    float filmGateMm;             // 5: input
    float filmGate;               // 6: scene units
    float focalLengthMm;          // 7: input
    float focalLength;            // 8: scene units
    float zoom;                   // 9
    float verticalTilt;           // 10
    float horizontalTilt;         // 11
    int32_t verticalTiltCorrect;  // 12: camera flag bit 6
    float horizontalShift;        // 13
    float verticalShift;          // 14
    int32_t depthOfField;         // 15: camera flag bit 4
    int32_t apertureOverride;     // 16
    float apertureMm;             // 17: input, used with the override
    float aperture;               // 18: scene units
    float focusDistance;          // 19
    float fNumber;                // 20
    float iso;                    // 21
    float shutterSpeed;           // 22
    float centerBias;             // 23
    int32_t polygonalAperture;    // 24: camera flag bit 5
    int32_t apertureSides;        // 25
    float apertureRotation;       // 26
    float anisotropy;             // 27
    int32_t exposureMode;         // 28
    float exposureValue;          // 29
    float whiteBalance[3];        // 30 .. 32
    int32_t clipping;             // 33
    float clipNear;               // 34
    float clipFar;                // 35
    float moveSpeed;              // 36
    uint8_t collisions;           // 37
    uint8_t pad37[3];
    float eyeHeight;        // 38
    float stepHeightRatio;  // 39
    float heightTolerance;  // 40
    float gravity;          // 41
    GizmoParams gizmo;
    uint8_t editing;  // 1 between get and set

    // The focal length in millimetres whatever drives the lens: the stored one, or for a
    // camera driven by its field of view the one the lens model solves for (the stored one
    // where the model is undefined).
    float getFocalLength(float metersScale) const;
    // The aperture in force (scene units) in millimetres, the length the aperture's input
    // follows without the override: the inverse of set's conversion, in double precision.
    double apertureInForceMm() const;
};
static_assert(offsetof(CameraParams, moveSpeed) == 36 * 4 && offsetof(CameraParams, gizmo) == 42 * 4);

// Camera flag bits beside the type (bits 0 to 3).
inline constexpr int32_t kCameraDepthOfFieldBit = 1 << 4;
inline constexpr int32_t kCameraPolygonalApertureBit = 1 << 5;
inline constexpr int32_t kCameraTiltCorrectionBit = 1 << 6;
inline constexpr float kNoFarClip = 1e27f;

// The smallest f-number, meters scale and dolly factor the camera constants divide by: a
// zero there would turn them infinite.
inline constexpr float kMinFNumber = 0.01f;
inline constexpr float kMinMetersScale = 1e-6f;
inline constexpr float kMinDollyFactor = 1e-3f;
// The lowest shutter speed the exposure takes (the shutter is open 1/speed seconds), as the
// camera panel's: a speed of 0 or less would make the exposure infinite or negative.
inline constexpr float kMinShutterSpeed = 0.001f;
// value, or minimum when value is below it or not a number.
float atLeast(float value, float minimum);

// Copies the camera fields that get refreshes; the millimetre inputs stay as they are.
void readCameraParams(const CameraState& camera, CameraParams& params);
// The camera part of set (slot 4 set): true when an exposure field changed.
bool writeCameraParams(const CameraParams& params, CameraState& camera);
void readNavigationParams(const NavigationSettings& navigation, CameraParams& params);
// True when collisions, eye height or height tolerance changed (the navigation must react).
bool writeNavigationParams(const CameraParams& params, NavigationSettings& navigation);
// The gizmo settings into the block, keeping the block's three snap switches and steps.
void readGizmoParams(const GizmoParams& gizmo, CameraParams& params);

}  // namespace nebx
