// The per-geometry constant block (g_constdata) of register space 1 and the element
// strides of the geometry's other views.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nebx {

struct HLSLConstUVSetData {
    int32_t globalUVSetIdx;      // the channel index
    int32_t globalUVSetNameIdx;  // the channel's name index
    int32_t numFloatsPerVertex;  // G x H of that channel
    int32_t padding;
};
static_assert(sizeof(HLSLConstUVSetData) == 16);

struct HLSLConstGeometryData {
    float bboxMin[4];
    float bboxMax[4];
    uint32_t subdivLevel;
    uint32_t numFloatsPerVertex;
    uint32_t hasNormals;
    uint32_t hasDefaultUVs;
    uint32_t numDefaultUVDims;
    uint32_t blasID;
    uint32_t blasGeomID;
    int32_t faceMtlID;
    uint32_t numTris;
    uint32_t numEdgeVisElements;
    uint32_t numUVSets;
    uint32_t subdivFloatsPerVertex;
    HLSLConstUVSetData uvSets[8];
};
static_assert(sizeof(HLSLConstGeometryData) == 208, "the shaders read 208 bytes");
static_assert(offsetof(HLSLConstGeometryData, bboxMax) == 16);
static_assert(offsetof(HLSLConstGeometryData, subdivLevel) == 32);
static_assert(offsetof(HLSLConstGeometryData, hasDefaultUVs) == 44);
static_assert(offsetof(HLSLConstGeometryData, blasID) == 52);
static_assert(offsetof(HLSLConstGeometryData, faceMtlID) == 60);
static_assert(offsetof(HLSLConstGeometryData, numTris) == 64);
static_assert(offsetof(HLSLConstGeometryData, subdivFloatsPerVertex) == 76);
static_assert(offsetof(HLSLConstGeometryData, uvSets) == 80);
// The constant-buffer view of a block covers whole 256-byte units.
inline constexpr uint32_t kConstGeometryDataViewSize = (sizeof(HLSLConstGeometryData) + 255) / 256 * 256;
static_assert(kConstGeometryDataViewSize == 256);

inline constexpr uint32_t kTangentStride = 12;
inline constexpr uint32_t kForestElementStride = 8;

}  // namespace nebx
