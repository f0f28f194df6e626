// Raw Embree beside the software GPU, for the benchmarks that trace the renderer's own rays
// again without it: a scene of triangles, and whether Embree finds what the renderer found.
#pragma once

#include <embree3/rtcore.h>

#include <cstddef>
#include <cstdint>

#include "platform/softgpu/acceleration_structure.h"

namespace kxbench {

// Embree's build quality for the software GPU's, so that a reference tree is built as the
// renderer's was, and its name (low, medium, high).
RTCBuildQuality embreeQuality(softgpu::BuildQuality quality);
const char* qualityName(softgpu::BuildQuality quality);

// A committed triangle geometry of the vertices (x, y, z each) and faces (three indices each).
RTCGeometry embreeTriangles(RTCDevice device, const float* vertices, size_t vertexCount, const int32_t* faces,
                            size_t faceCount);

// A ray as the renderer traced it and what its traversal found.
struct TracedRay {
    const float* origin;
    const float* direction;
    float tMin, tMax;
    bool shadow;  // any hit ends the search
    bool hit;     // a hit, or for a shadow ray an occluder
    float t;      // the distance of a forward ray's hit
};

// Whether Embree's traversal of the scene agrees: the same outcome, and a forward hit at the
// same distance within a thousandth.
bool embreeAgrees(RTCScene scene, const TracedRay& ray);

// The widest occlusion packet embreeShadowPacketDisagreements traces.
inline constexpr size_t kShadowPacket = 8;

// Up to kShadowPacket shadow rays as one Embree occlusion packet: how many of them Embree's
// outcome differs on.
uint32_t embreeShadowPacketDisagreements(RTCScene scene, const TracedRay* rays, size_t count);

}  // namespace kxbench
