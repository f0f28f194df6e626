// Camera rays from the GPU camera constants: the inverse of the projection the camera
// record's constants describe (perspective with zoom, tilt and shift, orthographic,
// spherical and cube panoramas, their stereo forms) and the thin-lens depth of field.
#pragma once

#include <cstdint>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_math.h"

namespace nebx::kernels {

// The parameters of the camera-ray callables: the pixel position (origin top-left, in
// pixels, fractions included) and two lens samples in; the ray out.
struct CameraRayParams {
    float pixel[2];
    float lens[2];
    float origin[3];
    float tMin;
    float direction[3];
    float tMax;
    uint32_t valid;  // 0 when the pixel lies outside the projection (panorama borders)
};

// What every ray of one camera shares (the pinhole's tilts and their scales), worked out
// once per camera instead of once per ray; the rays come out the same to the bit.
struct CameraRaySetup {
    float vertTilt = 0, horTilt = 0;    // below the threshold: none
    float vertScale = 1, horScale = 1;  // sqrt(tilt^2 + 1)
    // A panorama's right, up and forward axes: the camera's, or with the vertical tilt
    // correction the camera's heading stood level.
    Vec3 panoramaAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
CameraRaySetup cameraRaySetup(const HLSLCameraData& camera);

// Fills the ray of params from the camera constants.
void generateCameraRay(const HLSLCameraData& camera, CameraRayParams& params);
// The same, with the camera's setup already made.
void generateCameraRay(const HLSLCameraData& camera, const CameraRaySetup& setup, CameraRayParams& params);

// A pixel filter's sample (px, py) about its pixel's centre (cx, cy), kept in the centre's view
// where the image holds views that do not meet at their edges there: a cube panorama's faces,
// a top/bottom stereo image's eyes. A sample that crossed into another view would see another
// direction altogether, a seam along every edge; it is mirrored back about the centre instead
// (the filter is symmetric).
void keepSampleInPixelsView(const HLSLCameraData& camera, float cx, float cy, float& px, float& py);

// The pixel position (origin top-left, in pixels) a world point projects to: the inverse of
// generateCameraRay's pinhole (zoom and shift, without tilt) and orthographic cameras. False
// for points behind the camera and for the panoramas, which have no motion in pixels here.
bool projectToPixel(const HLSLCameraData& camera, const Vec3& point, float& px, float& py);
// Whether projectToPixel reads the same values, bit for bit, of both cameras: then a point
// projects to the same pixel position through either.
bool sameProjection(const HLSLCameraData& a, const HLSLCameraData& b);

}  // namespace nebx::kernels
