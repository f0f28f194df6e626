// The tsmesh proxy-mesh file on disk: a header with the offset of the voxel table, the
// voxels' blocks (channel headers, data, checksums), then one voxel table per frame. The
// readers bound every count and size by the bytes the stream holds, so a damaged or cut
// file gives an error, never an allocation the file cannot back.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"

namespace TsUtils {

class PStream;
struct MeshChannel;
struct MeshReadStop;

inline constexpr uint32_t kTsmeshVersion = 4096;
// One voxel record of a frame table: offset, box, flags.
inline constexpr int32_t kTsmeshVoxelRecordSize = 36;
inline constexpr int32_t kTsmeshChannelHeaderSize = 16;
// The largest channel the reader takes; larger ones are refused.
inline constexpr uint64_t kTsmeshMaxChannelBytes = 0x7FFFFFFFull;
// The most channels one voxel may carry (writers give each id at most once or twice).
inline constexpr uint32_t kTsmeshMaxChannels = 0x10000 + 16;

// Reads the header up to the table offset from a stream at 0: "zelk" (legacy) or "tsmesh\0"
// with a version up to 4096.
ErrorCode readHeader(PStream& stream);
// Reads the table offset and moves the stream there.
ErrorCode readTableOffsetAndSeekTo(PStream& stream, uint64_t& offset);
// Reads the channel's data block at the stream's position into its data (allocated when it
// has none), or with skip passes over it. With a stop, the data is read and inflated a MiB at
// a time and the stop asked before each step: a stopped read drops the data and fails with
// kMeshReadStopped.
ErrorCode readChannelData(PStream& stream, MeshChannel& channel, bool skip,
                          const MeshReadStop* stop = nullptr);
// The current header without the table offset.
ErrorCode writeHeader(PStream& stream);

// The bytes left between the stream's position and its end; -1 when the stream cannot say.
int64_t bytesLeft(PStream& stream);

}  // namespace TsUtils
