// The subdivision kernel's root constants and the neighbour words it reads.
#pragma once

#include <cstdint>

namespace nebx {

// The subdivision kernel (64 x 1 x 1 threads, one triangle per thread) reads these nine
// values as root constants; its buffers (kSubdivisionRegisters, Data/records/registers.h)
// all hold 4-byte elements.
struct SubdivisionConstants {
    uint32_t origTriangleCount;
    uint32_t baseLevel;
    uint32_t isFinalLevel;
    uint32_t isNormalsPass;
    uint32_t vertsPerTriangleInput;
    uint32_t vertsPerTriangleOutput;
    uint32_t numFloatsPerBaseVertex;
    uint32_t numFloatsPerOutputVertex;
    uint32_t uvOffsetInBaseMesh;
};
static_assert(sizeof(SubdivisionConstants) == 36, "nine root constants");
inline constexpr uint32_t kSubdivisionThreadsPerGroup = 64;

// The neighbour word of a triangle edge: the neighbouring triangle in bits 0-28, a UV
// seam in bit 29, the neighbour's edge in bits 30-31; all ones on an open edge.
inline constexpr uint32_t kNeighborWordFaceMask = 0x1FFFFFFFu;
inline constexpr uint32_t kNeighborWordSeam = 0x20000000u;

}  // namespace nebx
