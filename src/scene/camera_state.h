// One camera of the scene: its frame, lens, exposure and render size, with the scene's
// unit scale and up axis; and the counted handle by which the scene's list holds it.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "src/scene/camera_lens.h"

namespace nebx {

struct HLSLCameraData;

// Rows of a 3x3 matrix and a translation.
struct CameraTransform {
    float basis[3][3];
    float translation[3];
};

class CameraState {
public:
    CameraState();
    // Plain data and a shared name: the default copy takes every field.
    CameraState(const CameraState& other) = default;
    CameraState& operator=(const CameraState& other) = default;
    ~CameraState() = default;

    // Keeps field of view and focal length consistent: with explicitFov the focal length
    // follows the field of view (returned); otherwise the field of view follows the lens,
    // at most kWidestFovDegrees, and the angle in radians is returned.
    float updateFieldOfView();
    // After the animation changed the lens's lengths: the image distance the rays are traced
    // through, and a physical lens's aperture from its f-number, as the load derives them.
    void updateLensDistances();
    // Turns the camera to look at target from eye, keeping the frame's position.
    void lookAt(const float target[3]);
    // Stands the camera where the default view of a scene without a camera is, looking at the
    // middle of its bounds (min x, y, z, max x, y, z): on the diagonal above and in front of them,
    // back far enough that a sphere around them fills no more than the view's narrower angle
    // (fov horizontal, in degrees, on an image up to 16:9 wide). The front faces +Z in a Y-up
    // scene (glTF's rule, which most Y-up files follow) and -Y in a Z-up one, the same side
    // turned up into Z. Empty bounds keep the fixed place (0, 5, 5) looking at the origin (Y-up;
    // Z-up turns it to (0, -5, 5)).
    void frameBounds(const float bounds[6], float fovDegrees);
    PhysicalCameraSetup physicalSetup() const;
    // The GPU camera constants of this camera; refreshes the cached frame first when the
    // camera changed (clearing `changed`).
    void fillCameraData(HLSLCameraData& out);
    // A world point in viewport pixels (origin top left, y down, both in pixels of the width)
    // as the traced image shows it, from the cached frame the last fillCameraData left (never
    // refreshed here). pixel and onScreen are always written: (0, 0) and 0 unless computed.
    // The orthographic form (camera type 5) is true inside the view volume only; the
    // perspective form for every point in front of the camera, onScreen telling the rest.
    bool projectOrthographic(const float point[3], float pixel[2], uint8_t& onScreen) const;
    bool projectPerspective(const float point[3], float pixel[2], uint8_t& onScreen) const;

    // ---- Turning for the viewport navigation (degrees). The frame's rows 0 to 2 are the
    // basis (right, up, backward); the frame always carries the roll in force.
    bool rollInForce() const;
    // The identity when the roll is not in force; multiplying a basis from the left with it
    // takes the roll out.
    void rollMatrix(float out[3][3]) const;
    // The pitch stays 0.1 degrees away from straight up and straight down, so the camera
    // never flips over. The translation is kept.
    void rotate(float yawChange, float pitchChange);
    // The frame only turns when the roll in force changes.
    void roll(float change);
    // Turns about the orbit point, which keeps its place in the camera's frame.
    void orbit(float yawChange, float pitchChange);
    // The basis without roll, turned about its right axis by the elevation of the forward
    // direction; the camera is not changed.
    CameraTransform levelledTransform() const;

    uint8_t changed = 1;
    int32_t reserved0 = 0;
    float sceneScale = 0.01f;
    uint8_t copiedFromPrevious = 1;
    int32_t renderWidth = 640, renderHeight = 480;
    int32_t outputWidth = -1, outputHeight = -1;
    // X axis, Y axis, Z axis, position; the camera looks along -Z.
    float frame[4][3];
    float fov = 60;  // horizontal, degrees
    uint8_t explicitFov = 1;
    int64_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t upAxisZ = 1;
    float renderScale = 1.0f;
    float reservedFloat = 30.0f;
    uint8_t clipping = 0;
    float clipNear = 0, clipFar = 1e27f;
    int32_t lensFlags = 0;
    float filmWidth = 36;
    float imageDistance = 10;
    float focalLength = 5;
    float zoom = 1;
    float lensShift = 0, horizontalShift = 0, horizontalOffset = 0, verticalOffset = 0;
    float aperture = 1;
    float focusDistance = 10;
    float centerBias = 0;
    float reservedFloat2 = 0;
    int32_t bladeCount = 5;
    float bladeRotation = 0;  // degrees
    float bladeRotationRadians = 0, anisotropy = 0;
    float orthographicWidth = 1000;
    float fNumber = 8;
    float shutterSpeed = 300;
    float iso = 200;
    int32_t exposureMode = 0;
    float exposureValue = 8;
    uint8_t reservedFlag = 0;
    float whiteBalance[3] = {1, 1, 1};
    float panoramaFovX = 0, panoramaFovY = 0;  // radians, spherical cameras
    float eyeDistance = 0;                     // stereo cameras
    // The stereo cameras' kCameraStereoTopBottom and kCameraStereoFocusRotation bits.
    int32_t stereoLayout = 0;
    // The cached frame: position, normalised right, up and forward (-Z), 1/width and its
    // negation. lookAt turns from eye; fillCameraData refreshes them from the frame.
    float eye[3] = {0, 0, 0};
    float right[3] = {0, 0, 0}, up[3] = {0, 0, 0}, forward[3] = {0, 0, 0};
    float inverseWidth = 0, negatedInverseWidth = 0;
    TsUtils::CharString name;
    // Navigation: the roll in degrees, in force when threshold <= |roll| <= 360 - threshold,
    // and the point the camera orbits about.
    float rollAngle = 0, rollThreshold = 0;
    float orbitPoint[3] = {0, 0, 0};
    // Set by the camera panel's writes; the aperture size comes from its own millimetres
    // instead of focal length over f-number while apertureOverride is set.
    uint8_t enabled = 1;
    uint8_t apertureOverride = 0;
    // The exposure's effective f-number is fNumber (q + 1) / q for a lens ratio q (0: none),
    // and the exposure is divided by the exposure scale (0: none).
    float lensRatio = 0;
    float exposureScale = 1;
};

// The current camera's 256-byte block of the per-frame data: its GPU constants, the
// bytes past them left as they were.
void writeCameraBlock(CameraState& camera, uint8_t block[256]);

// A counted handle: copies share the camera; the last reset frees it and its name.
class CameraRef {
public:
    CameraRef() = default;
    // Takes a new camera (count 1).
    explicit CameraRef(CameraState* camera);
    CameraRef(const CameraRef& other);
    CameraRef(CameraRef&& other) noexcept;
    CameraRef& operator=(const CameraRef& other);
    CameraRef& operator=(CameraRef&& other) noexcept;
    ~CameraRef() { reset(); }

    void reset();
    CameraState* get() const { return m_camera; }
    CameraState* operator->() const { return m_camera; }
    int32_t useCount() const { return m_count ? *m_count : 0; }
    explicit operator bool() const { return m_camera != nullptr; }

private:
    CameraState* m_camera = nullptr;
    int32_t* m_count = nullptr;
};

}  // namespace nebx
