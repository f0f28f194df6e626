// What the hair and particle voxels share: the scans of their parameters at construction
// (channel names, UV names, material paths, string parameters), the per-voxel channels every
// frame starts with (transforms, caller index, preview record, instances), the velocity map
// channel, and the hand-over of a channel list to a new MeshVoxel.
#pragma once

#include <cstdint>

#include "platform/alembic/abc_objects.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/transform_math.h"
#include "sdkutils/proxy/mesh_voxel.h"

class AlembicVoxel;
class AlembicMeshFile;

namespace AlembicScans {

using ChannelList = TsUtils::Table<TsUtils::MeshChannel>;

// Parameter classes, by data type and component count (no interpretation required).
bool isVectorParam(const kxabc::PropertyHeader& header);
bool isUVParam(const kxabc::PropertyHeader& header);
bool isScalarParam(const kxabc::PropertyHeader& header);
bool isStringParam(const kxabc::PropertyHeader& header);

// Vector-like then scalar-like names of the compound, in its order; "velocity" after the
// vector names when the voxel has a velocity channel.
void collectParamNames(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);
// The schema's "uv..." names sorted, then the UV-like parameters of the compound in order.
void collectUVSetNames(AlembicVoxel& voxel, const kxabc::ICompoundProperty& schema,
                       const kxabc::ICompoundProperty& params);
// "shop_materialpath" at time 0.
void readMaterialPaths(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);
// The string parameters with values at time 0, names and values.
void readStringParams(AlembicVoxel& voxel, const kxabc::ICompoundProperty& params);

// A 4-byte channel of the whole voxel holding value.
bool addIntChannel(ChannelList& list, uint16_t id, int32_t value);
// Channel 47 at time and time + interval; 52 (withPreviewRecord and a record set); 50 with
// the caller's index. For a voxel that repeats another: 48 and 58, and true (nothing else
// belongs in its frame); otherwise 49 when it has instances, and false.
bool addVoxelChannels(AlembicVoxel& voxel, AlembicMeshFile& file, ChannelList& list, int32_t index,
                      double time, float interval, bool withPreviewRecord);
// The velocity channel's data (shared, not owned) under the file's number of "velocity".
bool makeVelocityMapChannel(AlembicVoxel& voxel, TsUtils::MeshChannel& out,
                            const TsUtils::MeshChannel& velocity);

// A new MeshVoxel with the list's channels sorted by id; the list is emptied. Null (the
// channels' data freed) when memory runs out.
TsUtils::MeshVoxel* finishVoxel(ChannelList& list, int32_t index, void* meshContext);
// Frees the owned data of the list's channels and empties it.
void dropChannels(ChannelList& list);

// x c0 + y c1 + z c2 + o, in single precision.
void transformPoint(const TsUtils::Transform& t, const float p[3], float out[3]);
void widenBox(TsUtils::MeshBox& box, const float p[3]);
// The eight corners of b moved by t and bounded; the empty box for an empty b.
TsUtils::MeshBox transformBox(const double b[6], const TsUtils::Transform& t);

inline bool finite3(const float v[3]) {
    return (v[0] - v[0]) == 0.0f && (v[1] - v[1]) == 0.0f && (v[2] - v[2]) == 0.0f;
}

}  // namespace AlembicScans
