// The small buffers the query passes write and the CPU reads back, and the element sizes of
// other fixed slots of the scene heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

// s_colData: one collision query of the walking camera. The kind says which query runs
// and how many launches it takes:
//  0 move cast (32 x 1): rayCount rays along dir from points evenly spaced from head to
//    bottom, each launch leaving the nearest distance of its rays;
//  1 ground probe (32 x 2): row 0 up, row 1 down, from points of a disc of the body radius
//    about head (the eye here), the distances from that disc;
//  2 capsule sweep (35 x 32): row k holds the level k/31 of the way from head to bottom.
//    Columns 0 to 31 fan horizontally about up (column 0 along dir), each reading what it
//    meets as that surface's plane (the distance straight across to it, and that
//    direction); column 32 along dir; all from that level's axis point; columns 33 (up, minus the head offset) and 34 (down,
//    plus the head offset) from disc point k about the eye at the step's end
//    (head + dir x step - up x head offset), so that both read from the top of the head.
//  3 move cast, then the ground probe where it ends (32 x 3): every launch casts the
//    rayCount rays from head to bottom along dir itself, takes the nearest distance f
//    (limited to 0 ... stepLength), and probes as kind 1 about head + dir x f; row 2's first
//    record holds f. One dispatch in place of two dependent ones.
// No hit reads 1e27.
struct HLSLCollisionData {
    float head[4];
    float bottom[4];
    float dir[4];
    float up[4];
    float down[4];
    float stepLength, radius, height, headOffset;
    uint32_t kind, rayCount, pad0, pad1;
};
static_assert(sizeof(HLSLCollisionData) == 112);
inline constexpr uint32_t kCollisionMoveCast = 0, kCollisionGroundProbe = 1, kCollisionCapsuleSweep = 2,
                          kCollisionCastThenProbe = 3;
inline constexpr uint32_t kCollisionFanColumns = 32, kCollisionSweepColumns = 35, kCollisionSweepRows = 32;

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

// s_texInfos: the record of one texture slot.
struct HLSLTextureInfo {
    uint32_t flags;
    uint32_t width;
    uint32_t height;
    uint32_t minSide;
    int32_t residentFirstMip;
};
static_assert(sizeof(HLSLTextureInfo) == 20, "the shaders read 20-byte records");

// Bits 0 and 1 of a texture's flags: its channel layout, 0 one value, 1 value and alpha, 2
// colour without alpha or a two-channel normal map (x and y), 3 colour with alpha.
inline constexpr uint32_t kTextureLayoutBits = 3;
inline constexpr uint32_t kTextureLayoutColour = 2;
// Bit 3: the file's colours are integer-coded, and so sRGB to the automatic transfer.
inline constexpr uint32_t kTextureSrgbFile = 8;

// A texture that holds a set of UV tiles (UDIM and the like) side by side: columns x rows
// cells of one tile each, cell (0, 0) showing tile (firstU, firstV). Flag bit 4 marks it;
// the grid sits in bits 8 to 29 of the flags.
inline constexpr uint32_t kTextureTileGrid = 16;
inline constexpr uint32_t kMaxTileGridColumns = 16;
inline constexpr uint32_t kMaxTileGridRows = 128;
struct TileGrid {
    uint32_t columns = 1, rows = 1, firstU = 0, firstV = 0;
};
constexpr uint32_t packTileGrid(const TileGrid& g) {
    return kTextureTileGrid | ((g.columns - 1) & 15u) << 8 | ((g.rows - 1) & 127u) << 12 |
           (g.firstU & 15u) << 19 | (g.firstV & 127u) << 23;
}
constexpr TileGrid unpackTileGrid(uint32_t flags) {
    return {((flags >> 8) & 15u) + 1, ((flags >> 12) & 127u) + 1, (flags >> 19) & 15u, (flags >> 23) & 127u};
}
static_assert(unpackTileGrid(packTileGrid({4, 3, 2, 99})).rows == 3 &&
              unpackTileGrid(packTileGrid({16, 128, 15, 127})).firstV == 127);

// Fixed-slot element sizes.
inline constexpr uint32_t kAccumulationElementBytes = 16;  // s_aaSum, s_aaSqrDiff
inline constexpr uint32_t kTextureInfoBytes = 20;          // s_texInfos
inline constexpr uint32_t kLutEntryBytes = 12;             // s_lutData
inline constexpr uint32_t kAutoExposureCount = 256;        // s_autoExposure floats

}  // namespace nebx
