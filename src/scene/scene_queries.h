// What the GPU queries of the scene hand back (scene_queries.cpp): picks, id rectangles and
// distance probes answered with one rayGenFindDist dispatch on device 0.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace nebx {

class SceneObjectTree;

// One pixel's hit; the defaults stand for "nothing".
struct HitRecord {
    int32_t instanceId = -1;
    int32_t materialId = 2147483647;
    float distance = 3.4028235e38f;
    float rayDirection[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    int32_t structureId = 0, geometryId = 0;
    uint32_t triangleIndex = 0;
};
static_assert(sizeof(HitRecord) == 48);

// Flags of Scene::findClosestHits.
inline constexpr uint32_t kFindHitIdsOnly = 1;
// Full records are read for at most this many pixels.
inline constexpr int32_t kMostFullHitRecords = 32;

}  // namespace nebx
