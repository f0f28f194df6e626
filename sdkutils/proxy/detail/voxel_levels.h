// What the tsmesh voxel reader hands the view-dependent decoder (voxel_levels.cpp) between
// its two passes.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"

namespace TsUtils {

class MeshVoxel;
class PStream;

// Where each channel's data block starts: by id (the first channel of an id).
using ChannelPositionMap = IntHashMap<int64_t>;

// The number of view-dependent levels a positions channel's flags announce.
inline int32_t viewLevelCount(uint32_t positionFlags) { return int32_t(positionFlags >> 26); }

// Builds the voxel's mesh channels from its levels, adds its output to total, allocates the
// voxel's block of total bytes and advances offset past the output. The block exists on
// return whatever the result.
ErrorCode decodeViewLevels(MeshVoxel& voxel, PStream& stream, const int32_t* loadLevel,
                           const float* detailScale, const uint8_t* viewSwitch,
                           const ChannelPositionMap& positions, uint64_t& total, uint64_t& offset);

// Bytes rounded up to a multiple of 8.
inline uint64_t roundUp8(uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); }

}  // namespace TsUtils
