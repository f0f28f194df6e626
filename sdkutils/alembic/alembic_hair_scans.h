// What the mesh, hair, particle and preview voxels share: the per-voxel channels every frame starts
// with (transforms, caller index, preview record, instances), the velocity map channel, the
// hand-over of a channel list to a new MeshVoxel, and moving points and boxes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/alembic/abc_objects.h"
#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/sample_selection.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/transform_math.h"
#include "sdkutils/proxy/mesh_voxel.h"

class AlembicVoxel;
class AlembicMeshFile;
class VectorSampler;
template <class T>
class SamplerPtr;

namespace AlembicScans {

// The channels of a voxel being built. What it still holds when it goes, from a build that
// failed or that a broken sample made throw from the middle of a read, has its data freed;
// finishVoxel and dropChannels leave it empty.
class ChannelList : public TsUtils::Table<TsUtils::MeshChannel> {
public:
    using Table::Table;
    ChannelList(ChannelList&&) = delete;
    ~ChannelList();
};

// A vector-like parameter: three or four components, or an "arrayExtent" of 2 to 4.
bool isVectorParam(const kxabc::PropertyHeader& header);

// Frees, when a voxel's build throws, the data of the channels it holds outside its list; a
// channel whose data the list holds already (added first, then filled) is left to the list.
class LooseChannels {
public:
    LooseChannels(const ChannelList& list, std::initializer_list<TsUtils::MeshChannel*> channels);
    ~LooseChannels();
    LooseChannels(const LooseChannels&) = delete;
    LooseChannels& operator=(const LooseChannels&) = delete;

private:
    const ChannelList& m_list;
    std::vector<TsUtils::MeshChannel*> m_channels;
    int m_exceptions;
};

// Channel 47: the voxel's world transforms at time and time + interval.
bool makeTransformChannel(AlembicVoxel& voxel, TsUtils::MeshChannel& channel, double time, float interval);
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
// Hands each of the eight corners of b (minimum x, y, z, maximum x, y, z) in single precision
// to visit; none of an empty b.
template <class Visit>
void forEachBoxCorner(const double b[6], Visit&& visit) {
    if (b[0] > b[3] || b[1] > b[4] || b[2] > b[5]) return;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {float(b[(corner & 1) ? 3 : 0]), float(b[(corner & 2) ? 4 : 1]),
                            float(b[(corner & 4) ? 5 : 2])};
        visit(p);
    }
}

// Values there, and indices too when the parameter is a compound.
bool paramValid(const kxabc::IFloatGeomParam& p);
// The float parameter of that name, or an invalid one when there is none of that kind.
kxabc::IFloatGeomParam findFloatParam(const kxabc::ICompoundProperty& params, const char* name);
// Whether a time offset is large enough to move points along their velocities.
bool movesAlong(double alpha);

// The points of a curves or points object, read the same way for hair and particles.
// The largest point count a frame takes.
constexpr int32_t kMaxPointCount = 0x7FFFFFFE;
// The radius parameter from the widths (usable: values there and samples; diameters), else
// ".radius" (radii), else "pscale" (diameters when pscaleIsDiameter); halve receives whether
// the values found are diameters. Invalid when none is there.
kxabc::IFloatGeomParam findRadiusParam(const kxabc::IFloatGeomParam& widths,
                                       const kxabc::ICompoundProperty& params, bool pscaleIsDiameter,
                                       bool& halve);
bool radiusUsable(const kxabc::IFloatGeomParam& radius);
// The positions at time; the voxel's pointCount becomes their count, 0 (and false) for none
// or more than kMaxPointCount.
bool readPointPositions(AlembicVoxel& voxel, const kxabc::IP3fArrayProperty& positions, int interpolate,
                        double time, SamplerPtr<VectorSampler>& out);
// One radius per point, times width and halved for diameters; false when the parameter is not
// usable or its count is not the point count.
bool readPointRadii(AlembicVoxel& voxel, const kxabc::IFloatGeomParam& radius, bool halve, float width,
                    int interpolate, double time, float* out);
// The largest radius readPointRadii gives, at least 0; width when it gives none.
float largestPointRadius(AlembicVoxel& voxel, const kxabc::IFloatGeomParam& radius, bool halve, float width,
                         int interpolate, double time);
// Whether the box is computed from the points instead of read from the file: the file's bounds
// flags ask for it (1), or leave it open (no 2) and the stored box would not hold the radii
// (none given, or a width other than 1).
bool computesPointBounds(int32_t boundsFlags, bool radiusUsable, float width);
// The displacement of every point over the interval, the file's velocityScale applied: the
// step to the positions at time + interval when fromNextSample and their count agrees, else
// the velocities times the interval. zeroNonFinite sets a non-finite displacement to zero.
// False without a source whose count is the point count.
bool readPointVelocities(AlembicVoxel& voxel, const kxabc::IP3fArrayProperty& positionsProperty,
                         const kxabc::IV3fArrayProperty& velocities, int interpolate, bool fromNextSample,
                         bool zeroNonFinite, double time, float interval, const VectorSampler& positions,
                         float* out);

// The schema's own bounds at the selection, blended toward its second sample when
// interpolating (without interpolation alpha is a time offset, not a weight: no blend then).
template <class Schema>
kxabc::Box3d selectedBounds(Schema& schema, const SampleSelection& s, bool interpolate) {
    typename Schema::Sample a;
    schema.get(a, s.first);
    kxabc::Box3d b = a.getSelfBounds();
    if (interpolate && movesAlong(s.alpha) && s.first.getRequestedIndex() != s.second.getRequestedIndex()) {
        typename Schema::Sample second;
        schema.get(second, s.second);
        for (int k = 0; k < 6; ++k) b[k] = b[k] * (1.0 - s.alpha) + second.getSelfBounds()[k] * s.alpha;
    }
    return b;
}

inline bool finite3(const float v[3]) {
    return (v[0] - v[0]) == 0.0f && (v[1] - v[1]) == 0.0f && (v[2] - v[2]) == 0.0f;
}

}  // namespace AlembicScans
