// Records the kernel tests fill by hand: small vector maths, the camera constants of a camera
// looking along a direction, BRDF records of given colours, the frame options of a plain
// progressive render and the light record of a triangle.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "Data/records/frame_constants.h"
#include "platform/math/vector_math.h"

namespace nebx::testing {

using V3 = kxmath::float3;

// Camera constants of a camera at `eye` looking along `forward`, as the camera record
// fills them: perspective with the horizontal field of view in degrees, or orthographic
// with its width when orthoWidth > 0.
inline HLSLCameraData cameraConstants(V3 eye, V3 forward, V3 upHint, float fovDegrees, int32_t width,
                                      int32_t height, float orthoWidth = 0) {
    HLSLCameraData c;
    std::memset(&c, 0, sizeof c);
    const V3 f = normalize(forward), r = normalize(cross(f, upHint)), u = cross(r, f);
    const V3 cols[4] = {r, u, f, eye};
    float* dst[4] = {c.c2w_x, c.c2w_y, c.c2w_z, c.c2w_offs};
    for (int k = 0; k < 4; ++k) {
        dst[k][0] = cols[k].x;
        dst[k][1] = cols[k].y;
        dst[k][2] = cols[k].z;
        dst[k][3] = 1;
    }
    // The inverse of an orthonormal frame is its transpose.
    float* inv[3] = {c.w2c_x, c.w2c_y, c.w2c_z};
    const float* rows[3] = {c.c2w_x, c.c2w_y, c.c2w_z};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) inv[k][j] = rows[j][k];
        inv[k][3] = 1;
    }
    c.w2c_offs[0] = -dot(r, eye);
    c.w2c_offs[1] = -dot(u, eye);
    c.w2c_offs[2] = -dot(f, eye);
    c.w2c_offs[3] = 1;
    c.hfov = fovDegrees * 3.1415927f / 180.0f;
    c.physProp.filmWidth = 2.0f * std::tan(0.5f * c.hfov);
    c.physProp.apertureDist = 1;
    c.physProp.focalLength = 1;
    c.physProp.zoomFactor = 1;
    c.physProp.focusDist = 10;
    c.physProp.biasPower = 1;
    c.precalc = c.physProp.filmWidth / (c.physProp.zoomFactor * c.physProp.apertureDist);
    c.pxWidth = width;
    c.pxHeight = height;
    c.upAxis = 1;
    c.upscaleFactor = 1;
    c.clipNear = 0;
    c.clipFar = 1e27f;
    if (orthoWidth > 0) {
        c.physProp.cameraTypeAndFlags = kCameraOrthographic;
        c.physProp.orthoWidth = orthoWidth;
        c.initialPixelWidth = orthoWidth / float(width);
    } else {
        c.pixelSpreadAngle = std::atan(2.0f * std::tan(0.5f * c.hfov) / float(width));
    }
    return c;
}

// A BRDF record with the defaults and the given diffuse, reflection and emission colours.
inline HLSLBRDFData brdfRecord(V3 diffuse, V3 reflection = {0, 0, 0}, V3 emission = {0, 0, 0}) {
    HLSLBRDFData b;
    b.setDefaults();
    const float d[3] = {diffuse.x, diffuse.y, diffuse.z}, r[3] = {reflection.x, reflection.y, reflection.z},
                e[3] = {emission.x, emission.y, emission.z};
    for (int k = 0; k < 3; ++k) {
        b.diffuse.value[k] = d[k];
        b.reflection.value[k] = r[k];
        b.emission.value[k] = e[k];
    }
    if (reflection.x > 0 || reflection.y > 0 || reflection.z > 0) b.flags |= kBRDFReflection;
    if (emission.x > 0 || emission.y > 0 || emission.z > 0) b.emissionAffectsGI = 1;
    return b;
}

// The frame options of a plain progressive render: every lobe on, emission on, no roulette.
inline FrameConstants defaultFrameConstants() {
    FrameConstants o;
    std::memset(&o, 0, sizeof o);
    o.numTotalBounces = 8;
    o.enableGi = 1;
    o.enableRefl = 1;
    o.enableCoat = 1;
    o.enableRefr = 1;
    o.emissionMult = 1;
    o.enableBump = 1;
    o.enableNormalMaps = 1;
    o.globalBumpMult = 1;
    o.globalNormalMapMult = 1;
    o.enableLights = 1;
    o.envColor[3] = 1;
    o.envIntensity = 1;
    o.bgColor[3] = 1;
    o.bgIntensity = 1;
    return o;
}

}  // namespace nebx::testing
