// The path tracer's ray-tracing kernels: the progressive ray-generation kernel, the miss,
// hit-group and callable members of the pipeline, and the payloads they share.
#pragma once

#include <cstdint>

namespace nebx::kernels {

// Ray types and their miss records, as the pipeline lays them out.
inline constexpr uint32_t kRayTypeShadow = 0;
inline constexpr uint32_t kRayTypeForward = 4;
inline constexpr uint32_t kHitGroupsPerGeometry = 9;
// Callable records of the fixed callables, in pipeline order.
inline constexpr uint32_t kCallableGGXDir = 0;
inline constexpr uint32_t kCallableGGXBRDF = 1;
inline constexpr uint32_t kCallableCameraRay = 2;
inline constexpr uint32_t kCallableCameraRayTest = 3;

// Registers the library's kernels under their export names (idempotent).
void registerPathTracingKernels();

// What the forward ray's closest-hit kernel reports.
struct ForwardPayload {
    uint32_t hit;
    uint32_t frontFace;
    float t;
    float position[3];
    float geometricNormal[3];  // world space, facing the ray's origin side as the triangle winds
    float shadingNormal[3];
    float uv[2];
    float triangleArea;  // world space
    int32_t brdfSlot;    // -1: the default surface
    uint32_t materialId;
    int32_t objectID;
    uint32_t instanceID;
};

struct ShadowPayload {
    uint32_t visible;
};

}  // namespace nebx::kernels
