// The camera record: filled from the scene camera (CameraState::fillCameraData); two
// copies, current and previous frame, sit in HLSLPerFrameData.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// Camera types (low four bits of cameraTypeAndFlags) and flag bits.
inline constexpr int32_t kCameraTypeMask = 0xF;
inline constexpr int32_t kCameraPerspective = 0;
inline constexpr int32_t kCameraCube6x1 = 1;
inline constexpr int32_t kCameraStereoCube6x1 = 2;
inline constexpr int32_t kCameraSpherical = 3;
inline constexpr int32_t kCameraStereoSpherical = 4;
inline constexpr int32_t kCameraOrthographic = 5;
inline constexpr int32_t kCameraDepthOfField = 0x10;
inline constexpr int32_t kCameraPolygonalAperture = 0x20;
inline constexpr int32_t kCameraVerticalTiltCorrection = 0x40;
// Stereo forms: the left eye's view above the right eye's instead of beside it, and both
// views turned in so that they meet at the focus distance instead of running parallel.
inline constexpr int32_t kCameraStereoTopBottom = 0x80;
inline constexpr int32_t kCameraStereoFocusRotation = 0x100;
inline constexpr int32_t kCameraPerPixelOffsets = 0x200;

struct HLSLPhysicalCameraData {
    int32_t cameraTypeAndFlags;
    float filmWidth;
    float apertureDist;  // lens to film
    float focalLength;
    float zoomFactor;
    float vertTilt_or_eyeDistance;
    float horTilt;
    float horShift_or_panoCamFovX;
    float vertShift_or_panoCamFovY;
    float apertureSize;
    float focusDist;
    float centerBias;
    float biasPower;
    int32_t numSides;
    float sidesRotationDeg;
    float sidesRotationRad;
    float aniso;
    float orthoWidth;
};
static_assert(sizeof(HLSLPhysicalCameraData) == 72);

struct HLSLCameraData {
    float c2w_x[4], c2w_y[4], c2w_z[4], c2w_offs[4];  // right, up, forward, position
    float w2c_x[4], w2c_y[4], w2c_z[4], w2c_offs[4];
    float precalc;  // filmWidth / (zoomFactor x apertureDist)
    float hfov;     // radians
    int32_t pxWidth;
    int32_t pxHeight;
    int32_t upAxis;  // 1: world up is z
    float upscaleFactor;
    float clipNear;
    float clipFar;
    float pixelSpreadAngle;
    float initialPixelWidth;
    float reserved[2];
    HLSLPhysicalCameraData physProp;
};
static_assert(sizeof(HLSLCameraData) == 248);
static_assert(offsetof(HLSLCameraData, w2c_x) == 64);
static_assert(offsetof(HLSLCameraData, precalc) == 128);
static_assert(offsetof(HLSLCameraData, pixelSpreadAngle) == 160);
static_assert(offsetof(HLSLCameraData, physProp) == 176);

}  // namespace nebx
