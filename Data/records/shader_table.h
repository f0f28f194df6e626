// The layout of the path tracer's shader table as the pipeline builds it and the kernels
// index it: ray types with their miss and hit-group records, and the callable records.
#pragma once

#include <cstdint>

namespace nebx {

// Ray types and their miss records.
inline constexpr uint32_t kRayTypeShadow = 0;
inline constexpr uint32_t kRayTypeIntersection = 1;  // the queries' rays
inline constexpr uint32_t kRayTypeForward = 4;
inline constexpr uint32_t kHitGroupsPerGeometry = 9;
// Callable records of the fixed callables, in pipeline order.
inline constexpr uint32_t kCallableGGXDir = 0;
inline constexpr uint32_t kCallableGGXBRDF = 1;
inline constexpr uint32_t kCallableCameraRay = 2;
inline constexpr uint32_t kCallableCameraRayTest = 3;
inline constexpr uint32_t kCallableGlobalFog = 4;
// The fixed callables (the last "call_empty"), then node type i at 6 + i.
inline constexpr uint32_t kFirstNodeCallable = 6;

}  // namespace nebx
