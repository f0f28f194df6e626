// World points to viewport pixels from the GPU camera constants, as the traced image shows
// them (zoom, tilt, shift, orthographic width): what the gizmo kernels place vertices with
// and the gizmo renderer decides visibility by. The camera record's own projections compute
// the same from its cached frame; these constants hold that frame.
#pragma once

#include <cmath>
#include <cstdint>

#include "Data/records/camera.h"

namespace nebx {

// Pixel coordinates (origin top left, y down, in pixels of the width) and whether they lie on
// the image. Orthographic cameras (type 5): true inside the view volume only; others: true
// for every point in front of the camera. pixel and onScreen are always written.
inline bool projectToPixel(const HLSLCameraData& c, const float p[3], float pixel[2], uint8_t& onScreen) {
    pixel[0] = pixel[1] = 0;
    onScreen = 0;
    const HLSLPhysicalCameraData& f = c.physProp;
    float x = p[0] * c.w2c_x[0] + p[1] * c.w2c_y[0] + p[2] * c.w2c_z[0] + c.w2c_offs[0];
    float y = p[0] * c.w2c_x[1] + p[1] * c.w2c_y[1] + p[2] * c.w2c_z[1] + c.w2c_offs[1];
    float depth = p[0] * c.w2c_x[2] + p[1] * c.w2c_y[2] + p[2] * c.w2c_z[2] + c.w2c_offs[2];
    const float w = float(c.pxWidth), h = float(c.pxHeight);
    auto finish = [&](float u, float v) {
        pixel[0] = (u + 0.5f) * w;
        pixel[1] = 0.5f * h - w * v;
        onScreen = pixel[0] >= 0 && pixel[0] <= w - 1 && pixel[1] >= 0 && pixel[1] <= h - 1 ? 1 : 0;
    };
    if ((f.cameraTypeAndFlags & kCameraTypeMask) == kCameraOrthographic) {
        const float u = x / f.orthoWidth, v = y / f.orthoWidth;
        finish(u, v);
        return u >= -0.5f && u <= 0.5f && v >= -0.5f * h / w && v <= 0.5f * h / w && depth >= 1e-6f;
    }
    const float d[3] = {p[0] - c.c2w_offs[0], p[1] - c.c2w_offs[1], p[2] - c.c2w_offs[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0) || (d[0] * c.c2w_z[0] + d[1] * c.c2w_z[1] + d[2] * c.c2w_z[2]) / length <= 0.001f)
        return false;
    if (depth < 1e-6f) return false;
    float t = f.vertTilt_or_eyeDistance;
    if (f.cameraTypeAndFlags & kCameraVerticalTiltCorrection) {
        const float* U = c.c2w_y;
        const float q = c.upAxis ? U[0] * U[0] + U[1] * U[1] : U[0] * U[0] + U[2] * U[2];
        if (!(q < 1.0f)) return false;
        t = ((c.upAxis ? c.c2w_z[2] : c.c2w_z[1]) > 0 ? 1.0f : -1.0f) * std::sqrt(q) / std::sqrt(1.0f - q);
    }
    if (std::fabs(t) > 0.0009f) {
        depth -= y * t;
        y *= std::sqrt(t * t + 1);
    }
    const float s = f.horTilt;
    if (std::fabs(s) > 0.0009f) {
        depth -= x * s;
        x *= std::sqrt(s * s + 1);
    }
    const float k = c.precalc * depth;
    if (!(k > 0) || !std::isfinite(k)) return false;
    finish(x / k + f.horShift_or_panoCamFovX, y / k + f.vertShift_or_panoCamFovY);
    return true;
}

}  // namespace nebx
