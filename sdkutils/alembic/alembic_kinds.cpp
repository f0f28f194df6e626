/*
 * Turns the points of hair and particles into radius, velocity and id channels and into
 * world-space boxes. A concrete kind supplies the schema, the sample selection, the default width
 * and the velocity reading, and the shared code here calls back into those. findPointParams has to
 * run before radii are read or a box is asked for, because it sets the radius parameter they use.
 * A box request goes from the cache to either the points or the schema's stored bounds, then
 * through adjustBox and back into the cache.
 */
#include "sdkutils/alembic/alembic_kinds.h"

#include <algorithm>
#include <vector>

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"

using TsUtils::CharString;
using TsUtils::MeshBox;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

AlembicObjectVoxel::AlembicObjectVoxel(AlembicFileSettings* file, const kxabc::IObject& object, uint32_t kind)
    : AlembicVoxel(file), m_object(object), m_kind(kind) {}

// An object without a kind of its own has no extent, so the default empty box is both cached and
// returned.
TsUtils::MeshBox AlembicObjectVoxel::getBBox(double time, float interval) {
    if (const TsUtils::MeshBox* box = findBox(time, interval)) return *box;
    const TsUtils::MeshBox box;
    insertBox(time, interval, box);
    return box;
}

// The mesh carries only its index and context, and it passes to the caller.
MeshVoxel* AlembicObjectVoxel::getMeshVoxel(int32_t index, double, float) {
    MeshVoxel* voxel = new MeshVoxel();
    voxel->voxelIndex = index;
    voxel->setMeshContext(file->meshContext);
    return voxel;
}

CharString AlembicObjectVoxel::getName() { return CharString(std::string_view(m_object.getName())); }
CharString AlembicObjectVoxel::getFullName() { return CharString(std::string_view(m_object.getFullName())); }

bool AlembicPointsVoxel::radiusUsable() const { return AlembicScans::radiusUsable(m_radius); }

void AlembicPointsVoxel::findPointParams(const kxabc::IFloatGeomParam& widths, bool pscaleIsDiameter) {
    const kxabc::ICompoundProperty params = schema().getArbGeomParams();
    m_radius = AlembicScans::findRadiusParam(widths, params, pscaleIsDiameter, m_halveRadius);
    velocityChannel = schema().getVelocitiesProperty().valid() ? 1 : 0;
    collectParamNames(*this, params);
}

bool AlembicPointsVoxel::readPositions(double time, SamplerPtr<VectorSampler>& out) {
    return AlembicScans::readPointPositions(*this, schema().getPositionsProperty(), m_interpolate, time, out);
}

bool AlembicPointsVoxel::readRadii(double time, float* out) {
    return AlembicScans::readPointRadii(*this, m_radius, m_halveRadius, pointWidth(), m_interpolate, time,
                                        out);
}

float AlembicPointsVoxel::largestRadius(double time) {
    return AlembicScans::largestPointRadius(*this, m_radius, m_halveRadius, pointWidth(), m_interpolate,
                                            time);
}

// Velocities are displacements over the whole interval, so the factor is the share of it that has
// passed: an offset of 0.01 in an interval of 0.04 gives 0.25. Interpolated frames already have
// their points in place, and a zero interval would divide by zero.
bool AlembicPointsVoxel::shiftAlong(double alpha, float interval, float& factor) const {
    if (m_interpolate || interval == 0.0f || !(m_shiftsAnyOffset || AlembicScans::movesAlong(alpha)))
        return false;
    factor = float(alpha / double(interval));
    return true;
}

void AlembicPointsVoxel::addRadiusChannel(AlembicScans::ChannelList& list, MeshChannel& c,
                                          const PointChannels& ids, double time) {
    if (!MeshVoxel::initChannel(c, 4, pointCount, ids.radii, ids.counts, ids.flag, true)) return;
    // A file without usable radii still gets a full channel, with every point at pointWidth.
    if (!readRadii(time, c.as<float>())) std::fill_n(c.as<float>(), pointCount, pointWidth());
    list.add(c);
}

// The object id is one value for the whole voxel, while idBase is repeated for each of count
// elements.
void AlembicPointsVoxel::addIdChannels(AlembicScans::ChannelList& list, MeshChannel& c,
                                       const PointChannels& ids, int32_t count, uint32_t flag) {
    AlembicScans::addIntChannel(list, ids.objectId, objectId);
    if (!MeshVoxel::initChannel(c, 4, count, ids.idBase, 0, flag, true)) return;
    std::fill_n(c.as<int32_t>(), count, idBase);
    list.add(c);
}

// Velocities are read from the positions first and the points moved last. On false the points are
// unmoved and the list is unchanged.
bool AlembicPointsVoxel::addVelocityChannels(AlembicScans::ChannelList& list, MeshChannel& velocity,
                                             MeshChannel& c, const PointChannels& ids,
                                             const VectorSampler& positions, float* points,
                                             const SampleSelection& s, double time, float interval) {
    if (!MeshVoxel::initChannel(velocity, 12, pointCount, ids.velocities, ids.counts, ids.flag, true))
        return false;
    if (!readVelocities(time, interval, positions, velocity.as<float>())) {
        // The channel is not in the list yet, so its data has to be dropped here.
        MeshVoxel::dropData(velocity);
        return false;
    }
    list.add(velocity);
    if (AlembicScans::makeVelocityMapChannel(*this, c, velocity)) list.add(c);
    float f;
    if (shiftAlong(s.alpha, interval, f)) {
        const float* v = velocity.as<float>();
        // The channel keeps the full displacement; only the points move. A displacement of 2 with
        // a factor of 0.25 moves a point by 0.5.
        for (int64_t i = 0; i < 3 * int64_t(pointCount); ++i) points[i] += v[i] * f;
    }
    return true;
}

// Each point widens the box twice, at its start under the transform of time and at its end under
// that of time + interval, so both the object's motion and the points' own are covered.
MeshBox AlembicPointsVoxel::computedBox(double time, float interval) {
    using namespace AlembicScans;
    MeshBox box;
    const TsUtils::Transform t0 = getWorldTransform(time);
    const TsUtils::Transform t1 = getWorldTransform(time + double(interval));
    SamplerPtr<VectorSampler> positions;
    if (!readPositions(time, positions)) return box;
    const int32_t n = pointCount;
    std::vector<float> v(3 * size_t(n));
    if (readVelocities(time, interval, *positions.get(), v.data())) {
        float shift = 0.0f;
        // shift stays 0 when shiftAlong declines, and the points then start where the sample has
        // them.
        shiftAlong(select(time).alpha, interval, shift);
        float p[3], q[3];
        for (int32_t i = 0; i < n; ++i) {
            positions->getValue(i, p);
            for (int k = 0; k < 3; ++k) p[k] += v[3 * i + k] * shift;
            if (m_strictBox && !finite3(p)) continue;
            transformPoint(t0, p, q);
            widenBox(box, q);
            // p already includes the shift, so adding the whole displacement gives the point's
            // place at the end of the interval.
            for (int k = 0; k < 3; ++k) p[k] += v[3 * i + k];
            transformPoint(t1, p, q);
            widenBox(box, q);
        }
    } else {
        widenWithoutVelocities(box, *positions.get(), t0, t1, time, interval);
    }
    const float r = largestRadius(time);
    // With no finite point found, min is still above max, and the box goes back as empty.
    if (m_strictBox && box.min[0] > box.max[0]) return box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] -= r;
        box.max[k] += r;
    }
    return box;
}

template <class Schema>
AlembicSchemaPointsVoxel<Schema>::AlembicSchemaPointsVoxel(AlembicMeshFile* owner,
                                                           const kxabc::IObject& object, uint32_t kind)
    : AlembicPointsVoxel(owner, object, kind), m_file(owner), m_schema(object) {}

// Uses the transform at time alone, so motion over the interval is not in this box; adjustBox
// learns of that through computed being false.
template <class Schema>
MeshBox AlembicSchemaPointsVoxel<Schema>::storedBox(double time) {
    return AlembicScans::transformBox(
        AlembicScans::selectedBounds(m_schema, select(time), m_interpolate != 0).data(),
        getWorldTransform(time));
}

template <class Schema>
MeshBox AlembicSchemaPointsVoxel<Schema>::getBBox(double time, float interval) {
    if (const MeshBox* cached = findBox(time, interval)) return *cached;
    const bool computed = AlembicScans::computesPointBounds(file->boundsFlags, radiusUsable(), pointWidth());
    MeshBox box = computed ? computedBox(time, interval) : storedBox(time);
    // Runs before insertBox, so a cached box is already adjusted and must not be adjusted again.
    adjustBox(box, computed, time, interval);
    insertBox(time, interval, box);
    return box;
}

// The member templates are defined in this source file only, so a further schema needs its own
// line here to link.
template class AlembicSchemaPointsVoxel<kxabc::ICurvesSchema>;
template class AlembicSchemaPointsVoxel<kxabc::IPointsSchema>;
