// The kernels of the scene's one-off passes: the importance map of a texture
// (importance_map_kernel.cpp), the queries of what rays see (scene_query_kernels.cpp) and
// the walking camera's collision queries (collision_sampling_kernel.cpp).
#pragma once

#include "platform/softgpu/ray_context.h"
#include "platform/softgpu/raytracing.h"

namespace nebx::kernels {

// rayGenCreateImportanceMap over one launch tile: one stage of the map's build, as the
// control block's createImpMap fields say.
void runImportanceMapTile(softgpu::RayContext& ctx, const softgpu::LaunchTile& tile);

// sp_raygen_bakeLightTexture over one launch tile: one texel of a light's baked texture, as
// the control block's bakeLightTex fields say.
void runBakeLightTextureTile(softgpu::RayContext& ctx, const softgpu::LaunchTile& tile);

// rayGenFindDist over one launch tile: picks, id rectangles and distance probes.
void runFindDistTile(softgpu::RayContext& ctx, const softgpu::LaunchTile& tile);
// collisionSampling over one launch tile: the walking camera's collision queries, as the
// collision block says.
void runCollisionSamplingTile(softgpu::RayContext& ctx, const softgpu::LaunchTile& tile);
// The queries' ray type: what the ray met, or nothing.
void closestHitIntersection(softgpu::RayContext& ctx, void* payload, const void* attributes);
void missIntersection(softgpu::RayContext& ctx, void* payload);

// What an intersection ray reports.
struct IntersectionPayload {
    uint32_t hit;
    float t;
    float normal[3];  // the geometric normal, world space, by the triangle's winding
    int32_t instanceID, materialID, blasID, blasGeomID;
    uint32_t triIdx;
};
static_assert(sizeof(IntersectionPayload) <= 64);

}  // namespace nebx::kernels
