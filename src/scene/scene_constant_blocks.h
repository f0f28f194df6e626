// The names and sizes of the scene's per-frame buffers, from the shared record layouts.
#pragma once

#include <cstdint>

#include "Data/records/constant_blocks.h"
#include "Data/records/lights.h"
#include "Data/records/query_results.h"
#include "Data/records/resampling.h"
#include "src/scene/scene_resources.h"

namespace nebx {

// Names and sizes of one per-frame block, which has a CPU-side and a GPU-side buffer. The buffer's
// size and the view's size are kept apart because they are set independently.
struct ConstantBlockLayout {
    const char* cpuName;
    const char* gpuName;
    uint32_t bufferBytes;
    uint32_t viewBytes;  // what the constant-buffer view covers
};

// An entry's position is its block index, so the order matters. One entry too many fails to
// compile, but one too few leaves a last entry with null names and zero sizes. The literal view
// sizes are multiples of 256, as Direct3D 12 requires of constant-buffer views: 768 is three such
// units.
inline constexpr ConstantBlockLayout kConstantBlockLayouts[kConstantBlockCount] = {
    {"Image Options CPU", "Image Options GPU", kImageOptionsSize.bufferBytes, 256},
    {"Options CPU", "Options GPU", kOptionsSize.bufferBytes, 768},
    {"Per Frame Data CPU", "Per Frame Data GPU", kPerFrameDataSize.bufferBytes, 768},
    {"Control Data CPU", "Control Data GPU", kControlDataSize.bufferBytes, 256},
    {"Collision Data CPU", "Collision Data GPU", kCollisionDataSize.bufferBytes, 256},
    {"Gizmo Globals CPU", "Gizmo Globals GPU", kGizmoGlobalsSize.bufferBytes, 256},
    {"Debug Data CPU", "Debug Data GPU", kDebugDataSize.bufferBytes, 256},
    {"TexDirt Data CPU", "TexDirt Data GPU", kTexDirtDataSize.bufferBytes, 256},
    {"RTXDI Per Frame Data CPU", "RTXDI Per Frame Data GPU", kRtxdiParametersSize.bufferBytes,
     kRtxdiParametersSize.shaderBytes},
};

inline constexpr int32_t kOutputPairCount = 24;
// Element sizes come from sizeof on the shared records, so they follow a layout change by
// themselves. Being 64-bit, they keep a product with a 32-bit count from wrapping at 4 GiB.
inline constexpr uint64_t kRtxdiReservoirBytes = sizeof(RTXDI_PackedReservoir);
inline constexpr uint64_t kRtxdiPresamplingBytes = sizeof(RTXDI_PresampledLight);
inline constexpr uint64_t kLightHashCellBytes = sizeof(HLSLLightHashCell);
inline constexpr uint64_t kClosestHitResultBytes = sizeof(HLSLFindClosestHitResult);
// A number of results, not bytes; multiply it by kClosestHitResultBytes for a buffer size.
inline constexpr uint64_t kClosestHitResultCount = kFindClosestHitResultCount;
inline constexpr uint64_t kCollisionResultBytes = sizeof(HLSLCollisionResult);

}  // namespace nebx
