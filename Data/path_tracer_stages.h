// The members of the path tracer's pipeline, one file each: the kernels the export
// registration (path_tracing_kernels.cpp) puts under the pipeline's names.
#pragma once

#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace nebx::kernels {

using softgpu::RayContext;

// The forward ray (path_tracer_closest_hit.cpp, path_tracer_miss.cpp, path_tracer_any_hit.cpp).
void closestHitForward(RayContext& ctx, void* payload, const void* attributes);
// Start loading what closestHitForward reads first, for rays traced together, in two stages:
// the instance record and the geometry's entry, then the vertex rows those name.
void prefetchForwardHit(RayContext& ctx);
void prefetchForwardHitVertices(RayContext& ctx);
void missForward(RayContext& ctx, void* payload);
softgpu::AnyHitResult anyHitForward(RayContext& ctx, void* payload, const void* attributes);

// The shadow ray (path_tracer_shadow.cpp, path_tracer_any_hit.cpp).
void missShadow(RayContext& ctx, void* payload);
void closestHitShadow(RayContext& ctx, void* payload, const void* attributes);
softgpu::AnyHitResult anyHitShadow(RayContext& ctx, void* payload, const void* attributes);

// The fixed callables (path_tracer_callables.cpp).
void callGGXDir(RayContext& ctx, void* params);
void callGGXBRDF(RayContext& ctx, void* params);
void callCameraRay(RayContext& ctx, void* params);
void callCameraRayTest(RayContext& ctx, void* params);
// The environment fog along a ray segment (path_tracer_fog.cpp).
void callGlobalFog(RayContext& ctx, void* params);

// The ray-generation kernel over one launch tile (path_tracer_ray_generation.cpp).
void runPathTracerTile(RayContext& ctx, const softgpu::LaunchTile& tile);

}  // namespace nebx::kernels
