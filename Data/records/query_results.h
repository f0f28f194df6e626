// The small buffers the query passes write and the CPU reads back, and the element sizes of
// other fixed slots of the scene heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// s_colResult: 1184 records.
struct HLSLCollisionResult {
    float dir[3];
    float dist;
};
static_assert(sizeof(HLSLCollisionResult) == 16);
inline constexpr uint32_t kCollisionResultCount = 1184;

// s_findClosestHitResult: 32 records.
struct HLSLFindClosestHitResult {
    float rayOrigin[3];
    float rayDir[3];
    float normal[3];
    float closestHitDistance;
    int32_t instanceID, materialID, blasID, blasGeomID;
    uint32_t triIdx;
};
static_assert(sizeof(HLSLFindClosestHitResult) == 60);
static_assert(offsetof(HLSLFindClosestHitResult, instanceID) == 40);
static_assert(offsetof(HLSLFindClosestHitResult, triIdx) == 56);
inline constexpr uint32_t kFindClosestHitResultCount = 32;

// s_impMapInfoResult.
struct HLSLImportanceMapInfo {
    float averageIntensity;
};
static_assert(sizeof(HLSLImportanceMapInfo) == 4);

// Fixed-slot element sizes.
inline constexpr uint32_t kAccumulationElementBytes = 16;  // s_aaSum, s_aaSqrDiff
inline constexpr uint32_t kTextureInfoBytes = 20;          // s_texInfos
inline constexpr uint32_t kLutEntryBytes = 12;             // s_lutData
inline constexpr uint32_t kAutoExposureCount = 256;        // s_autoExposure floats

}  // namespace nebx
